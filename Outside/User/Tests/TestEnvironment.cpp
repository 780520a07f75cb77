#include <cstdlib>

namespace {

// Before any window exists: the offscreen back end and the pinned fonts.
const int g_environment = [] {
    setenv("ZR_WINDOW_BACKEND", "offscreen", 0); // unless a test run asks for x11
    setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
    return 0;
}();

} // namespace
