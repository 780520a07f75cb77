// ShowWindow(SW_MAXIMIZE) on a real X server: the whole screen without a window manager,
// the manager's work area and its maximised state with one.

#include "TestWindows.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>

#include <X11/Xatom.h>

#include <cstdlib>
#include <utility>
#include <vector>

using namespace OutsideTests;
using ZrTesting::PumpUntil;

namespace {

class MaximizeOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("ZR_WINDOW_BACKEND", "x11", 1);
        setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
        s_server = new ZrTesting::XvfbServer("800x600x24");
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_server->Ready());
        m_display = XOpenDisplay(s_server->Display().c_str());
        ASSERT_NE(m_display, nullptr);
        m_root = DefaultRootWindow(m_display);
    }
    void TearDown() override {
        // Leaves the root as it was: no manager for the next test.
        XDeleteProperty(m_display, m_root, Intern("_NET_SUPPORTING_WM_CHECK"));
        XDeleteProperty(m_display, m_root, Intern("_NET_WORKAREA"));
        if (m_check != 0)
            XDestroyWindow(m_display, m_check);
        XSync(m_display, False);
        XCloseDisplay(m_display);
    }

    Atom Intern(const char* name) { return XInternAtom(m_display, name, False); }

    // What a window manager publishes (EWMH): its check window on the root and on itself, and
    // the area its panels leave (here a 40-pixel panel at the top).
    void PretendWindowManager() {
        m_check = XCreateSimpleWindow(m_display, m_root, -10, -10, 1, 1, 0, 0, 0);
        const long check = static_cast<long>(m_check);
        XChangeProperty(m_display, m_root, Intern("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
        XChangeProperty(m_display, m_check, Intern("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
        const long area[4] = {0, 40, 800, 560};
        XChangeProperty(m_display, m_root, Intern("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(area), 4);
        XSync(m_display, False);
    }

    std::vector<Atom> StateOf(::Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Atom> atoms;
        if (XGetWindowProperty(m_display, window, Intern("_NET_WM_STATE"), 0, 16, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr)
            for (unsigned long i = 0; i < count; ++i)
                atoms.push_back(static_cast<Atom>(reinterpret_cast<const long*>(data)[i]));
        if (data != nullptr)
            XFree(data);
        return atoms;
    }

    ::Display* m_display = nullptr;
    ::Window m_root = 0;
    ::Window m_check = 0;

private:
    static inline ZrTesting::XvfbServer* s_server = nullptr;
};

struct SizeLog {
    std::vector<std::pair<int, int>> Sizes;
    Handler Procedure = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_SIZE)
            Sizes.emplace_back(LOWORD(lp), HIWORD(lp));
        return DefWindowProcW(w, m, wp, lp);
    };
};

TEST_F(MaximizeOnX, WithoutAWindowManagerTheWindowFillsTheScreen) {
    SizeLog log;
    HWND top = MakeWindow(&log.Procedure, 300, 200);
    ASSERT_NE(top, nullptr);
    ShowWindow(top, SW_MAXIMIZE);
    EXPECT_TRUE(IsWindowVisible(top));
    RECT rect{};
    GetWindowRect(top, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 800);
    EXPECT_EQ(rect.bottom, 600);
    ASSERT_FALSE(log.Sizes.empty());
    EXPECT_EQ(log.Sizes.back(), std::make_pair(800, 600));
    EXPECT_NE(GetWindowLongPtrW(top, GWL_STYLE) & WS_MAXIMIZE, 0);
    // The server's window follows.
    const ::Window native = ZRUser_GetNativeWindow(top);
    ASSERT_NE(native, 0u);
    XWindowAttributes attributes{};
    EXPECT_TRUE(PumpUntil([&] {
        XGetWindowAttributes(m_display, native, &attributes);
        return attributes.width == 800 && attributes.height == 600;
    }));
    EXPECT_TRUE(StateOf(native).empty());
    DestroyWindow(top);
}

TEST_F(MaximizeOnX, UnderAWindowManagerTheWorkAreaAndTheMaximisedState) {
    PretendWindowManager();
    SizeLog log;
    HWND top = MakeWindow(&log.Procedure, 300, 200);
    ASSERT_NE(top, nullptr);
    ShowWindow(top, SW_MAXIMIZE);
    RECT rect{};
    GetWindowRect(top, &rect);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.bottom - rect.top, 560);
    EXPECT_EQ(rect.right - rect.left, 800);
    const std::vector<Atom> state = StateOf(ZRUser_GetNativeWindow(top));
    EXPECT_EQ(state,
              (std::vector<Atom>{Intern("_NET_WM_STATE_MAXIMIZED_VERT"), Intern("_NET_WM_STATE_MAXIMIZED_HORZ")}));
    DestroyWindow(top);
}

TEST_F(MaximizeOnX, AStaleManagerPropertyCountsAsNoManager) {
    // The check window named on the root is gone: the manager has exited.
    PretendWindowManager();
    XDestroyWindow(m_display, m_check);
    m_check = 0;
    XSync(m_display, False);
    HWND top = MakeWindow(nullptr, 300, 200);
    ASSERT_NE(top, nullptr);
    ShowWindow(top, SW_MAXIMIZE);
    RECT rect{};
    GetWindowRect(top, &rect);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.bottom, 600);
    EXPECT_TRUE(StateOf(ZRUser_GetNativeWindow(top)).empty());
    DestroyWindow(top);
}

TEST_F(MaximizeOnX, AChildWindowIsNotMaximised) {
    HWND top = MakeWindow(nullptr, 300, 200);
    HWND child = MakeWindow(nullptr, 50, 40, top);
    ASSERT_NE(child, nullptr);
    ShowWindow(top, SW_SHOW);
    ShowWindow(child, SW_MAXIMIZE);
    RECT rect{};
    GetWindowRect(child, &rect);
    EXPECT_EQ(rect.right - rect.left, 50);
    EXPECT_EQ(rect.bottom - rect.top, 40);
    EXPECT_TRUE(IsWindowVisible(child));
    DestroyWindow(top);
}

} // namespace
