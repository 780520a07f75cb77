#include <Core/Export.h>

// Library loaded by the module tests.
ZR_EXPORT int ZRPlatformTest_Answer() { return 42; }
