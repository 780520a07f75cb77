// Top-level windows placed by the program under openbox, whose configure events can come after
// a newer placement: an event that tells of the window as it stood before that placement
// changes nothing, and a size the manager holds the window to still comes through.

#include "TestWindows.h"

#include <ZrTesting/XServerTest.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>

#include "StoppedManager.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

using namespace OutsideTests;

namespace {

::Window NativeOf(HWND window) { return static_cast<::Window>(ZRUser_GetNativeWindow(window)); }

std::pair<int, int> SizeOf(const RECT& rect) { return {rect.right - rect.left, rect.bottom - rect.top}; }

std::pair<int, int> WindowSize(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return SizeOf(rect);
}

class PlacementUnderOpenbox : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.screen = "800x600x24", .fonts = ZR_TEST_FONTS_CONF}); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        // A window of the program's whose moves the test sends, to know when the program has
        // read every event sent before.
        m_marker = MakeWindow(nullptr, 120, 80, nullptr, 600, 420);
        ASSERT_NE(m_marker, nullptr);
        ASSERT_TRUE(Shown(m_marker));
    }
    void TearDown() override {
        if (m_marker != nullptr)
            DestroyWindow(m_marker);
        XServerTest::TearDown();
    }

    // Shown and framed by the manager.
    bool Shown(HWND window) {
        ShowWindow(window, SW_SHOW);
        const ::Window native = NativeOf(window);
        return ZrTesting::PumpUntil(
            [&] { return ZrTesting::Viewable(m_display, native) && ZrTesting::FrameOf(m_display, native) != native; });
    }

    std::pair<int, int> ServerSize(::Window native) { return SizeOf(ZrTesting::PlacedOnScreen(m_display, native)); }

    // A manager's synthetic configure event: the window at that size, where it stands on the screen.
    void SendConfigure(::Window native, int width, int height) {
        const RECT placed = ZrTesting::PlacedOnScreen(m_display, native);
        SendConfigure(native, placed.left, placed.top, width, height);
    }
    void SendConfigure(::Window native, int x, int y, int width, int height) {
        XEvent event{};
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.event = native;
        event.xconfigure.window = native;
        event.xconfigure.x = x;
        event.xconfigure.y = y;
        event.xconfigure.width = width;
        event.xconfigure.height = height;
        event.xconfigure.above = 0;
        event.xconfigure.override_redirect = False;
        XSendEvent(m_display, native, False, StructureNotifyMask, &event);
        XSync(m_display, False);
    }

    // Moves the marker by a synthetic event sent after everything the test sent before, and
    // runs the program's events until the move is in: the program has read all that came first.
    ::testing::AssertionResult EventsRead() {
        const ::Window native = NativeOf(m_marker);
        RECT before{};
        GetWindowRect(m_marker, &before);
        const int x = before.left == 600 ? 610 : 600;
        SendConfigure(native, x, before.top, before.right - before.left, before.bottom - before.top);
        if (!ZrTesting::PumpUntil([&] {
                RECT rect{};
                GetWindowRect(m_marker, &rect);
                return rect.left == x;
            }))
            return ::testing::AssertionFailure() << "the marker's move never came in";
        return ::testing::AssertionSuccess();
    }

    // Asks the manager to move and size the window, as a user's drag does (EWMH).
    void ManagerPlaces(::Window native, int width, int height) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = native;
        event.xclient.message_type = XInternAtom(m_display, "_NET_MOVERESIZE_WINDOW", False);
        event.xclient.format = 32;
        // Gravity of the window, width and height given, from a user (source 2).
        event.xclient.data.l[0] = (1 << 10) | (1 << 11) | (2 << 12);
        event.xclient.data.l[3] = width;
        event.xclient.data.l[4] = height;
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(m_display, False);
    }

    // Asks the manager to maximise the window, as its title bar's button does.
    void ManagerMaximises(::Window native) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = native;
        event.xclient.message_type = XInternAtom(m_display, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // add
        event.xclient.data.l[1] = static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        event.xclient.data.l[2] = static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        event.xclient.data.l[3] = 2;
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(m_display, False);
    }

    // Waits for the server's size without running the program's events.
    bool ServerReaches(::Window native, std::pair<int, int> size) {
        for (int i = 0; i < 3000; ++i) {
            if (ServerSize(native) == size)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    HWND m_marker = nullptr;
};

enum class Late {
    AfterTheNewerAnswer,  // the manager answered the newer placement first
    BeforeTheNewerAnswer, // the manager has not read the newer placement yet
    ManagersOwnResize     // the manager's own resize, made before the newer placement reached it
};

// Two placements in a row, 260 then 180 wide: an event that tells of the window before the
// second changes nothing, and the window is never told of the older size again.
TEST_F(PlacementUnderOpenbox, AnEventOvertakenByANewerPlacementChangesNothing) {
    struct Case {
        const char* Name;
        Late When;
        DWORD Style;
    };
    const DWORD fixed = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const Case cases[] = {
        {"a fixed dialog, the manager's late answer after its newer one", Late::AfterTheNewerAnswer, fixed},
        {"a fixed dialog, the manager's late answer before its newer one", Late::BeforeTheNewerAnswer, fixed},
        {"a resizable window, the manager's late answer before its newer one", Late::BeforeTheNewerAnswer,
         WS_OVERLAPPEDWINDOW},
        {"a resizable window, the manager's own resize", Late::ManagersOwnResize, WS_OVERLAPPEDWINDOW},
    };
    const std::pair<int, int> older{260, 150}, newer{180, 100};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SizeLog log;
        HWND window = CreateWindowExW(0, TestClass(), u"Placed", c.Style, 40, 40, 200, 120, nullptr, nullptr, nullptr,
                                      &log.Procedure);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(Shown(window));
        const ::Window native = NativeOf(window);
        SetWindowPos(window, nullptr, 0, 0, older.first, older.second, SWP_NOMOVE | SWP_NOZORDER);
        ASSERT_TRUE(ZrTesting::PumpUntil([&] { return ServerSize(native) == older; }));
        ASSERT_TRUE(EventsRead());
        if (c.When == Late::ManagersOwnResize) {
            // The manager sizes the window; the program places it anew before it reads of it.
            ManagerPlaces(native, 230, 140);
            ASSERT_TRUE(ServerReaches(native, {230, 140}));
        }
        log.Sizes.clear();
        if (c.When == Late::BeforeTheNewerAnswer) {
            Stopped slow(OurOpenbox());
            SetWindowPos(window, nullptr, 0, 0, newer.first, newer.second, SWP_NOMOVE | SWP_NOZORDER);
            SendConfigure(native, older.first, older.second);
            ASSERT_TRUE(EventsRead());
            EXPECT_EQ(WindowSize(window), newer);
        } else {
            SetWindowPos(window, nullptr, 0, 0, newer.first, newer.second, SWP_NOMOVE | SWP_NOZORDER);
            ASSERT_TRUE(ZrTesting::PumpUntil([&] { return ServerSize(native) == newer; }));
            if (c.When == Late::AfterTheNewerAnswer)
                SendConfigure(native, older.first, older.second);
        }
        ASSERT_TRUE(ZrTesting::PumpUntil([&] { return ServerSize(native) == newer; }));
        ASSERT_TRUE(EventsRead());
        EXPECT_EQ(WindowSize(window), newer);
        // The program's own WM_SIZE for the newer size, and none after it.
        ASSERT_FALSE(log.Sizes.empty());
        EXPECT_EQ(log.Sizes.size(), 1u);
        for (const auto& size : log.Sizes)
            EXPECT_EQ(size.first, newer.first);
        DestroyWindow(window);
    }
}

// A size the manager keeps the window at, whatever the program asks: the window takes it.
TEST_F(PlacementUnderOpenbox, AWindowTheManagerHoldsTakesTheSizeItIsHeldTo) {
    struct Case {
        const char* Name;
        bool Maximised; // else held by size hints another program wrote
    };
    for (const Case& c : {Case{"maximised by the manager", true}, Case{"held by its size hints", false}}) {
        SCOPED_TRACE(c.Name);
        HWND window = MakeWindow(nullptr, 200, 120, nullptr, 40, 40);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(Shown(window));
        const ::Window native = NativeOf(window);
        if (c.Maximised) {
            ManagerMaximises(native);
            ASSERT_TRUE(ZrTesting::PumpUntil([&] { return ServerSize(native).first > 600; }));
        } else {
            XSizeHints* hints = XAllocSizeHints();
            long supplied = 0;
            XGetWMNormalHints(m_display, native, hints, &supplied);
            hints->flags |= PMinSize | PMaxSize;
            hints->min_width = hints->max_width = 200;
            hints->min_height = hints->max_height = 120;
            XSetWMNormalHints(m_display, native, hints);
            XFree(hints);
            XSync(m_display, False);
        }
        ASSERT_TRUE(EventsRead());
        const std::pair<int, int> held = ServerSize(native);
        SetWindowPos(window, nullptr, 0, 0, 300, 160, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_TRUE(ZrTesting::PumpUntil([&] { return WindowSize(window) == held; }))
            << WindowSize(window).first << "x" << WindowSize(window).second;
        EXPECT_EQ(ServerSize(native), held);
        DestroyWindow(window);
    }
}

} // namespace
