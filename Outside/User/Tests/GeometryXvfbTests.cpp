// Where top-level windows stand on a real X server, with openbox and without a window
// manager: the rectangle a program reads is the one it asked for, before and after the
// manager's answer; the desktop window's rectangle is the screen; a frame offers only what
// the window's styles allow.

#include "TestWindows.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace OutsideTests;
using ZrTesting::FrameOf;
using ZrTesting::PlacedOnScreen;
using ZrTesting::PumpUntil;

namespace {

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
        HWND window = CreateWindowExW(0, TestClass(), u"placed", kind.Style, 100, 120, 300, 200, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        const auto native = static_cast<::Window>(ZRUser_GetNativeWindow(window));
        ASSERT_NE(native, 0u);
        Settle();
        const RECT shown = WindowRect(window);
        EXPECT_TRUE(Same(PlacedOnScreen(display, native), shown))
            << Text(PlacedOnScreen(display, native)) << " " << Text(shown);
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
            EXPECT_TRUE(PumpUntil([&] { return Same(PlacedOnScreen(display, native), asked); }))
                << Text(PlacedOnScreen(display, native)) << " asked " << Text(asked);
            Settle();
            EXPECT_TRUE(Same(WindowRect(window), asked)) << Text(WindowRect(window)) << " asked " << Text(asked);
            EXPECT_TRUE(Same(PlacedOnScreen(display, native), asked))
                << Text(PlacedOnScreen(display, native)) << " asked " << Text(asked);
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
        s_frame = PlacedOnScreen(s_display, FrameOf(s_display, native));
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

// A window's 32-bit property as longs (empty where it has none of the type).
std::vector<long> Longs(::Display* display, ::Window window, const char* name, Atom wanted) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 64, False, wanted == 0 ? property : wanted, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32)
        values.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
    if (data != nullptr)
        XFree(data);
    return values;
}

std::vector<std::string> AtomNames(::Display* display, const std::vector<long>& atoms) {
    std::vector<std::string> names;
    for (long atom : atoms)
        if (char* name = XGetAtomName(display, static_cast<Atom>(atom)); name != nullptr) {
            names.emplace_back(name);
            XFree(name);
        }
    return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Saves the frame's picture for a look, where the run asks for pictures.
void Shoot(::Display* display, ::Window native, const std::string& name) {
    const char* folder = std::getenv("ZR_TEST_SHOTS");
    if (folder == nullptr)
        return;
    if (cairo_surface_t* shot = ZrTesting::Screenshot(display, FrameOf(display, native))) {
        cairo_surface_write_to_png(shot, (std::string(folder) + "/frame-" + name + ".png").c_str());
        cairo_surface_destroy(shot);
    }
}

// What a framed window tells the manager of its frame, from its styles: the Motif hints'
// functions and decorations, its type and owner; and what openbox then allows (it offers
// minimising whatever the hints say, and takes maximising away with sizing only).
TEST_F(GeometryUnderOpenbox, AFrameOffersWhatTheWindowsStylesAllow) {
    HWND owner = CreateWindowExW(0, TestClass(), u"owner", WS_OVERLAPPEDWINDOW, 20, 20, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    ShowWindow(owner, SW_SHOW);
    const auto ownerNative = static_cast<::Window>(ZRUser_GetNativeWindow(owner));
    const struct {
        const char* Name;
        DWORD Style;
        bool Owned;
        std::array<long, 3> Motif; // flags, functions, decorations
        const char* Type;          // the dialog type, or none
        bool Resize, Maximize;
    } cases[] = {
        {"main", WS_OVERLAPPEDWINDOW, false, {2, 0, 1}, nullptr, true, true},
        {"minimise only",
         WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
         false,
         {3, 4 | 8 | 32, 2 | 8 | 16 | 32},
         nullptr,
         false,
         false},
        {"sizing dialog",
         WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
         true,
         {3, 2 | 4 | 32, 2 | 4 | 8 | 16},
         "_NET_WM_WINDOW_TYPE_DIALOG",
         true,
         true},
        {"fixed dialog",
         WS_POPUP | WS_CAPTION | WS_SYSMENU,
         true,
         {3, 4 | 32, 2 | 8 | 16},
         "_NET_WM_WINDOW_TYPE_DIALOG",
         false,
         false},
        {"fixed without close",
         WS_POPUP | WS_CAPTION,
         false,
         {3, 4, 2 | 8 | 16},
         "_NET_WM_WINDOW_TYPE_DIALOG",
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        HWND window = CreateWindowExW(0, TestClass(), u"Frame", c.Style, 60, 60, 300, 150, c.Owned ? owner : nullptr,
                                      nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        const auto native = static_cast<::Window>(ZRUser_GetNativeWindow(window));
        ASSERT_NE(native, 0u);
        std::vector<long> motif = Longs(m_display, native, "_MOTIF_WM_HINTS", 0);
        if (motif.empty())
            motif = {2, 0, 1, 0, 0}; // none: the manager's whole frame
        ASSERT_EQ(motif.size(), 5u);
        EXPECT_EQ(motif[0], c.Motif[0]);
        if ((c.Motif[0] & 1) != 0) {
            EXPECT_EQ(motif[1], c.Motif[1]);
        }
        EXPECT_EQ(motif[2], c.Motif[2]);
        const std::vector<std::string> type =
            AtomNames(m_display, Longs(m_display, native, "_NET_WM_WINDOW_TYPE", XA_ATOM));
        EXPECT_EQ(Has(type, "_NET_WM_WINDOW_TYPE_DIALOG"), c.Type != nullptr);
        ::Window transientFor = 0;
        XGetTransientForHint(m_display, native, &transientFor);
        EXPECT_EQ(transientFor, c.Owned ? ownerNative : 0u);
        std::vector<std::string> allowed;
        ASSERT_TRUE(PumpUntil([&] {
            allowed = AtomNames(m_display, Longs(m_display, native, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM));
            return !allowed.empty();
        }));
        EXPECT_EQ(Has(allowed, "_NET_WM_ACTION_RESIZE"), c.Resize);
        EXPECT_EQ(Has(allowed, "_NET_WM_ACTION_MAXIMIZE_HORZ"), c.Maximize);
        EXPECT_TRUE(Has(allowed, "_NET_WM_ACTION_CLOSE"));
        Settle();
        Shoot(m_display, native, c.Name);
        DestroyWindow(window);
    }
    DestroyWindow(owner);
}

// A style change tells the manager again: a fixed dialog given a sizing border and both boxes
// becomes a main window, and back.
TEST_F(GeometryUnderOpenbox, AStyleChangeChangesWhatTheFrameOffers) {
    HWND window = CreateWindowExW(0, TestClass(), u"Frame", WS_POPUP | WS_CAPTION | WS_SYSMENU, 60, 60, 300, 150,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    const auto native = static_cast<::Window>(ZRUser_GetNativeWindow(window));
    const auto allowed = [&] {
        return AtomNames(m_display, Longs(m_display, native, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM));
    };
    ASSERT_TRUE(PumpUntil([&] { return !allowed().empty(); }));
    EXPECT_FALSE(Has(allowed(), "_NET_WM_ACTION_RESIZE"));
    // The hints come over the program's own connection: the test's reads them once the server
    // has taken them.
    const auto hints = [&](std::vector<long> expected) {
        return PumpUntil([&] { return Longs(m_display, native, "_MOTIF_WM_HINTS", 0) == expected; });
    };
    SetWindowLongPtrW(window, GWL_STYLE, WS_OVERLAPPEDWINDOW);
    EXPECT_TRUE(hints({2, 0, 1, 0, 0}));
    EXPECT_TRUE(PumpUntil(
        [&] { return Has(allowed(), "_NET_WM_ACTION_RESIZE") && Has(allowed(), "_NET_WM_ACTION_MAXIMIZE_HORZ"); }));
    SetWindowLongPtrW(window, GWL_STYLE, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_TRUE(hints({3, 4 | 8 | 32, 2 | 8 | 16 | 32, 0, 0}));
    EXPECT_TRUE(PumpUntil([&] { return !Has(allowed(), "_NET_WM_ACTION_RESIZE"); }));
    DestroyWindow(window);
}

} // namespace
