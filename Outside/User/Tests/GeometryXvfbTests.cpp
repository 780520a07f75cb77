// Where top-level windows stand on a real X server, with openbox and without a window
// manager: the rectangle a program reads is the one it asked for, before and after the
// manager's answer; the desktop window's rectangle is the screen; a frame offers only what
// the window's styles allow.

#include "TestWindows.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <chrono>
#include <cstdlib>
#include <string>

using namespace OutsideTests;
using ZrTesting::PumpUntil;

namespace {

// Where a window's client stands on the screen, and its size, as the server has it.
RECT Placed(::Display* display, ::Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, x + attributes.width, y + attributes.height};
}

std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT WindowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// Lets the window manager's answers to what was asked come in and be handled.
void Settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
}

// The placements a program makes of a shown window, each read at once and after the server
// (and its window manager) has answered, for a framed window and a fixed dialog.
void ExpectPlacementsAsAsked(::Display* display) {
    const struct {
        const char* Name;
        DWORD Style;
    } kinds[] = {{"framed", WS_OVERLAPPEDWINDOW}, {"fixed dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        HWND window =
            CreateWindowExW(0, TestClass(), u"placed", kind.Style, 100, 120, 300, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        const auto native = static_cast<::Window>(ZRUser_GetNativeWindow(window));
        ASSERT_NE(native, 0u);
        Settle();
        const RECT shown = WindowRect(window);
        EXPECT_TRUE(Same(Placed(display, native), shown)) << Text(Placed(display, native)) << " " << Text(shown);
        const struct {
            const char* Name;
            int X, Y, Width, Height;
            UINT Flags;
        } steps[] = {{"resize", 0, 0, 380, 240, SWP_NOMOVE},
                     {"resize again", 0, 0, 340, 260, SWP_NOMOVE},
                     {"move", 150, 160, 0, 0, SWP_NOSIZE},
                     {"move and resize", 130, 110, 320, 220, 0}};
        RECT asked = shown;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.Name);
            if ((step.Flags & SWP_NOMOVE) == 0)
                asked = {step.X, step.Y, step.X + asked.right - asked.left, step.Y + asked.bottom - asked.top};
            if ((step.Flags & SWP_NOSIZE) == 0)
                asked = {asked.left, asked.top, asked.left + step.Width, asked.top + step.Height};
            SetWindowPos(window, nullptr, step.X, step.Y, step.Width, step.Height, step.Flags | SWP_NOZORDER);
            EXPECT_TRUE(Same(WindowRect(window), asked)) << Text(WindowRect(window)) << " asked " << Text(asked);
            EXPECT_TRUE(PumpUntil([&] { return Same(Placed(display, native), asked); }))
                << Text(Placed(display, native)) << " asked " << Text(asked);
            Settle();
            EXPECT_TRUE(Same(WindowRect(window), asked)) << Text(WindowRect(window)) << " asked " << Text(asked);
            EXPECT_TRUE(Same(Placed(display, native), asked)) << Text(Placed(display, native)) << " asked "
                                                              << Text(asked);
        }
        DestroyWindow(window);
    }
}

// The desktop window is the screen (800 by 600 here); the work area stays the screen less
// the manager's panels.
void ExpectDesktopIsTheScreen() {
    RECT desk{1, 1, 1, 1};
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desk));
    EXPECT_TRUE(Same(desk, RECT{0, 0, 800, 600})) << Text(desk);
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_GE(area.left, 0);
    EXPECT_LE(area.right, 800);
    EXPECT_LE(area.bottom, 600);
}

// The root's child that holds the window: a window manager's frame, or the window itself.
::Window FrameOf(::Display* display, ::Window window) {
    for (int depth = 0; depth < 8; ++depth) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return window;
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
    return window;
}

// A message box without an owner stands in the middle of the screen, its frame (where a
// window manager draws one) with it.
void ExpectOwnerlessBoxCentred(::Display* display) {
    static ::Display* s_display;
    static RECT s_frame;
    s_display = display;
    s_frame = {};
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND box = GetForegroundWindow();
        char16_t name[64] = {};
        if (box == nullptr || GetClassNameW(box, name, 64) == 0 || std::u16string(name) != u"ZR.MessageBox")
            return;
        const auto native = static_cast<::Window>(ZRUser_GetNativeWindow(box));
        s_frame = Placed(s_display, FrameOf(s_display, native));
        SendMessageW(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Saved.", u"Arborist", MB_OK), IDOK);
    KillTimer(nullptr, timer);
    ASSERT_GT(s_frame.right, s_frame.left);
    EXPECT_NEAR(s_frame.left + s_frame.right, 800, 2) << Text(s_frame);
    EXPECT_NEAR(s_frame.top + s_frame.bottom, 600, 2) << Text(s_frame);
}

class GeometryWithoutAManager : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        StartXServer(
            {.screen = "800x600x24", .manager = ZrTesting::WindowManager::Absent, .fonts = ZR_TEST_FONTS_CONF});
    }
};

TEST_F(GeometryWithoutAManager, AWindowStandsWhereTheProgramPutsIt) { ExpectPlacementsAsAsked(m_display); }

TEST_F(GeometryWithoutAManager, TheDesktopWindowIsTheScreen) {
    ExpectDesktopIsTheScreen();
    ExpectOwnerlessBoxCentred(m_display);
}

class GeometryUnderOpenbox : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.screen = "800x600x24", .fonts = ZR_TEST_FONTS_CONF}); }
};

TEST_F(GeometryUnderOpenbox, AWindowStandsWhereTheProgramPutsIt) { ExpectPlacementsAsAsked(m_display); }

TEST_F(GeometryUnderOpenbox, TheDesktopWindowIsTheScreen) {
    ExpectDesktopIsTheScreen();
    ExpectOwnerlessBoxCentred(m_display);
}

} // namespace

