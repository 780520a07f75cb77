#include "ComponentHost.h"

#include <ZrTesting/Xvfb.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>

#include <X11/keysym.h>

#include <memory>
#include <string>

namespace {

using ComponentTests::ComponentHost;
using ComponentTests::RecordingComponent;
using ZrTesting::PixelAt;
using ComponentTests::RunUntil;

// One X server for the suite; the host fills its screen.
class ComponentsXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
        s_server = new ZrTesting::XvfbServer("1280x800x24");
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_server->Ready());
        ZRUser_SetSystemDpi(96);
        m_display = XOpenDisplay(s_server->Display().c_str());
        ASSERT_NE(m_display, nullptr);
        host = std::make_unique<ComponentHost>(true);
        m_native = ZRUser_GetNativeWindow(host->Window());
        ASSERT_NE(m_native, 0u);
    }
    void TearDown() override {
        component.Reset();
        host.reset();
        if (m_display != nullptr)
            XCloseDisplay(m_display);
        ZRUser_SetSystemDpi(0);
    }

    void Key(unsigned keysym) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), False, CurrentTime);
        XFlush(m_display);
    }
    // Whether a pixel of that colour shows in the middle row of the status bar.
    bool BarShows(unsigned long color) {
        const int y = ComponentHost::Height - 15;
        for (int x = 0; x < ComponentHost::Width; x += 2)
            if (PixelAt(m_display, m_native, x, y) == color)
                return true;
        return false;
    }

    static inline ZrTesting::XvfbServer* s_server = nullptr;
    std::unique_ptr<ComponentHost> host;
    Core::Ptr<RecordingComponent> component;
    ::Display* m_display = nullptr;
    unsigned long m_native = 0;
};

TEST_F(ComponentsXvfb, TheSelectKeyShowsAndHidesTheModeItem) {
    component = host->Make();
    host->Select(component);
    ASSERT_TRUE(RunUntil([&] { return component->Count("DefaultZoom") == 1; }));
    const unsigned long selectColor = 0xD6C884;
    EXPECT_FALSE(BarShows(selectColor));
    Key(XK_s);
    ASSERT_TRUE(RunUntil([&] { return BarShows(selectColor); })) << "the select-objects item";
    EXPECT_EQ(component->GetShapeDrawing()->GetDrawingMode(), 2);
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/select_mode.png");
    Key(XK_s);
    ASSERT_TRUE(RunUntil([&] { return !BarShows(selectColor); }));
    EXPECT_EQ(component->GetShapeDrawing()->GetDrawingMode(), 0);
}

} // namespace
