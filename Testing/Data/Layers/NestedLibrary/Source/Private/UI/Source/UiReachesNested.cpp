#include <Hidden.h>
