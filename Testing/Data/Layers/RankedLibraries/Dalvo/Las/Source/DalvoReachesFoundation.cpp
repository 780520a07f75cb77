// Dalvo includes no library of the framework.
#include <Data/Variant.h>
