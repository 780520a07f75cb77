// The property control on a real X server.

#include <gtest/gtest.h>
