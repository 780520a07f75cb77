#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cstdlib>

namespace {

// Before any window exists: the offscreen back end and the pinned fonts.
const int g_environment = [] {
    setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
    return 0;
}();

// The font caches of the main thread are let go at the end, so that the leak check sees only ours.
class FontCaches : public ::testing::Environment {
public:
    void TearDown() override {
        pango_cairo_font_map_set_default(nullptr);
        cairo_debug_reset_static_data();
        FcFini();
    }
};
const auto* g_fontCaches = ::testing::AddGlobalTestEnvironment(new FontCaches());

} // namespace
