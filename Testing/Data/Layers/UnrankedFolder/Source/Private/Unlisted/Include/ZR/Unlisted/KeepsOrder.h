#pragma once
// A public header outside the listed folders is checked by its own prefix.
#include <Core/Ptr.h>
