// The X keyboard under a window manager that hands it around behind the program's back: a
// loaded openbox may give it to no window after a box closes (its own check window), or to the
// disabled owner of a box still shown. The program's active window takes it back; another
// program's window keeps what it has.

#include "TestWindows.h"

#include <ZrTesting/XServerTest.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>

#include "StoppedManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

using namespace OutsideTests;
using namespace std::chrono_literals;
using ZrTesting::HoldsKeyboard;
using ZrTesting::PumpAlertably;

namespace {

::Window NativeOf(HWND window) { return static_cast<::Window>(ZRUser_GetNativeWindow(window)); }

// The message box in front, if one is.
HWND BoxInFront() {
    HWND box = GetForegroundWindow();
    char16_t name[64] = {};
    if (box == nullptr || GetClassNameW(box, name, 64) == 0 || std::u16string(name) != u"ZR.MessageBox")
        return nullptr;
    return box;
}

// What a timer inside a box's loop saw and did: its phase and its ticks in that phase.
struct BoxVisit {
    HWND Owner = nullptr;
    int Phase = 0;
    int Ticks = 0;
};

class FocusUnderOpenbox : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.screen = "800x600x24", .fonts = ZR_TEST_FONTS_CONF}); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        s_display = m_display;
        m_owner = MakeWindow(nullptr, 320, 200);
        ASSERT_NE(m_owner, nullptr);
        ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, m_owner));
        ASSERT_TRUE(PumpAlertably([&] { return HoldsKeyboard(m_display, NativeOf(m_owner)); }, 10s));
    }
    void TearDown() override {
        if (m_owner != nullptr)
            DestroyWindow(m_owner);
        XServerTest::TearDown();
    }

    // The manager's own check window (_NET_SUPPORTING_WM_CHECK), where openbox puts the
    // keyboard when it gives it to no client.
    ::Window ManagersWindow() const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ::Window check = 0;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display),
                               XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr && count == 1)
            check = *reinterpret_cast<::Window*>(data);
        if (data != nullptr)
            XFree(data);
        return check;
    }

    // Hands the X keyboard to a window from the test's connection, as the manager does.
    void GiveKeyboardTo(::Window window) const {
        XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);
    }

    // The manager's move from the test's connection: the keyboard to the box's disabled owner.
    static void GiveKeyboardToOwner() {
        XSetInputFocus(s_display, NativeOf(s_visit.Owner), RevertToPointerRoot, CurrentTime);
        XSync(s_display, False);
    }

    // The override-redirect windows the server shows (menus, the manager's popups).
    std::set<::Window> ShownPopups() const {
        std::set<::Window> shown;
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count) == 0)
            return shown;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(m_display, children[i], &attributes) != 0 && attributes.override_redirect &&
                attributes.map_state == IsViewable)
                shown.insert(children[i]);
        }
        if (children != nullptr)
            XFree(children);
        return shown;
    }

    static inline ::Display* s_display = nullptr;
    static inline BoxVisit s_visit;
    HWND m_owner = nullptr;
};

TEST_F(FocusUnderOpenbox, AKeyboardGivenToNoWindowAfterABoxComesBackToItsOwner) {
    const ::Window manager = ManagersWindow();
    ASSERT_NE(manager, 0u);
    // The box is answered from its own loop once it holds the keyboard.
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
        if (HWND box = BoxInFront(); box != nullptr && HoldsKeyboard(s_display, NativeOf(box)))
            SendMessageW(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(MessageBoxW(m_owner, u"Shranim spremembe?", u"Arborist", MB_OK), IDOK);
    KillTimer(nullptr, timer);
    ASSERT_TRUE(PumpAlertably([&] { return HoldsKeyboard(m_display, NativeOf(m_owner)); }, 10s));
    ZrTesting::PumpFor(200ms);

    // The manager's late fallback: the keyboard on its own window, no client's.
    GiveKeyboardTo(manager);
    EXPECT_TRUE(PumpAlertably([&] { return HoldsKeyboard(m_display, NativeOf(m_owner)); }, 10s))
        << "the owner, still the active window, takes the keyboard back";
}

TEST_F(FocusUnderOpenbox, AKeyboardGivenToTheDisabledOwnerOfABoxGoesToTheBox) {
    // Phase 0: the box holds the keyboard, and the test gives it to the owner; phase 1: the box
    // takes it back (OK) or the time runs out (Cancel).
    s_visit = {m_owner};
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND box = BoxInFront();
        if (box == nullptr)
            return;
        const bool held = HoldsKeyboard(s_display, NativeOf(box));
        if (s_visit.Phase == 0 && held) {
            GiveKeyboardToOwner();
            s_visit.Phase = 1;
        } else if (s_visit.Phase == 1 && held) {
            SendMessageW(box, WM_COMMAND, IDOK, 0);
        } else if (s_visit.Phase == 1 && ++s_visit.Ticks > 200) {
            SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
        }
    });
    EXPECT_EQ(MessageBoxW(m_owner, u"Shranim spremembe?", u"Arborist", MB_OKCANCEL), IDOK)
        << "the box took the keyboard back from its owner";
    KillTimer(nullptr, timer);
    EXPECT_EQ(s_visit.Phase, 1);
}

// A key pressed after the manager gave the keyboard to the disabled owner, before the program
// has handed it back (a click behind the box on a slow machine), reaches the box.
TEST_F(FocusUnderOpenbox, AKeyPressedAtTheDisabledOwnerOfABoxGoesToTheBox) {
    s_visit = {m_owner};
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND box = BoxInFront();
        if (box == nullptr)
            return;
        if (s_visit.Phase == 0 && HoldsKeyboard(s_display, NativeOf(box))) {
            // The server sends the key to the owner: the program reads both only afterwards.
            GiveKeyboardToOwner();
            ZrTesting::PressKey(s_display, XK_Return);
            XSync(s_display, False);
            s_visit.Phase = 1;
        } else if (s_visit.Phase == 1 && ++s_visit.Ticks > 100) {
            SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
        }
    });
    EXPECT_EQ(MessageBoxW(m_owner, u"Shranim spremembe?", u"Arborist", MB_OKCANCEL), IDOK)
        << "Return reached the box's default button";
    KillTimer(nullptr, timer);
    EXPECT_EQ(s_visit.Phase, 1);
}

// Nor does the wheel turned over the disabled owner reach it (a map behind the box would zoom).
TEST_F(FocusUnderOpenbox, TheWheelOverTheDisabledOwnerOfABoxDoesNotReachIt) {
    static int s_wheels = 0;
    s_wheels = 0;
    Handler counting = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_MOUSEWHEEL)
            ++s_wheels;
        return DefWindowProcW(window, message, wParam, lParam);
    };
    HWND owner = MakeWindow(&counting, 400, 300);
    ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, owner));
    static HWND s_owner = nullptr;
    static int s_ticks = 0;
    s_owner = owner;
    s_ticks = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND box = BoxInFront();
        if (box == nullptr || !HoldsKeyboard(s_display, NativeOf(box)))
            return;
        if (s_ticks++ == 0) {
            POINT corner{5, 5};
            ClientToScreen(s_owner, &corner);
            XTestFakeMotionEvent(s_display, -1, corner.x, corner.y, CurrentTime);
            for (const unsigned button : {4u, 5u}) {
                XTestFakeButtonEvent(s_display, button, True, CurrentTime);
                XTestFakeButtonEvent(s_display, button, False, CurrentTime);
            }
            XSync(s_display, False);
        } else if (s_ticks > 20) {
            SendMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
    EXPECT_EQ(MessageBoxW(owner, u"Shranim spremembe?", u"Arborist", MB_OK), IDOK);
    KillTimer(nullptr, timer);
    EXPECT_GT(s_ticks, 20);
    EXPECT_EQ(s_wheels, 0);
    DestroyWindow(owner);
}

// Another program's window that holds the keyboard keeps it: the program's moves inside its
// own window ask for nothing.
TEST_F(FocusUnderOpenbox, AnotherProgramsWindowKeepsTheKeyboard) {
    const ::Window other = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 400, 300, 200, 120, 0, 0, 0);
    XMapRaised(m_display, other);
    XSync(m_display, False);
    ASSERT_TRUE(PumpAlertably([&] { return ZrTesting::Viewable(m_display, other); }, 10s));
    GiveKeyboardTo(other);
    HWND child = MakeWindow(nullptr, 100, 40, m_owner);
    ASSERT_NE(child, nullptr);
    SetFocus(child);
    ZrTesting::PumpFor(500ms);
    EXPECT_TRUE(HoldsKeyboard(m_display, other));
    EXPECT_FALSE(HoldsKeyboard(m_display, NativeOf(m_owner)));
    XDestroyWindow(m_display, other);
    XSync(m_display, False);
}

// A window given the keys before the server shows it (its manager slow to map it) takes them
// once it shows, though the manager would not give them to a box whose owner is not in front.
TEST_F(FocusUnderOpenbox, AWindowAskedForTheKeyboardBeforeItShowsTakesItOnceShown) {
    const pid_t manager = OurOpenbox();
    ASSERT_NE(manager, 0);
    HWND owner = CreateWindowExW(0, TestClass(), u"owner", WS_OVERLAPPEDWINDOW, 420, 40, 240, 140, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, owner));
    ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, m_owner));
    ASSERT_TRUE(PumpAlertably([&] { return HoldsKeyboard(m_display, NativeOf(m_owner)); }, 10s));
    HWND owned = CreateWindowExW(0, TestClass(), u"owned", WS_OVERLAPPEDWINDOW, 440, 260, 200, 100, owner, nullptr,
                                 nullptr, nullptr);
    {
        Stopped slow(manager);
        ShowWindow(owned, SW_SHOW);
        SetForegroundWindow(owned);
        ASSERT_FALSE(ZrTesting::Viewable(m_display, NativeOf(owned))) << "shown before the manager mapped it";
    }
    EXPECT_TRUE(PumpAlertably([&] { return HoldsKeyboard(m_display, NativeOf(owned)); }, 10s));
    DestroyWindow(owned);
    DestroyWindow(owner);
}

// The manager's Alt+Tab takes Alt's release in its grab: the program lets go of Alt as the
// keyboard leaves it and as it comes back, before any key of its own.
TEST_F(FocusUnderOpenbox, AnAltLetGoInTheManagersAltTabIsNotHeld) {
    int altsDown = 0, menus = 0;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_SYSKEYDOWN && wp == VK_MENU)
            ++altsDown;
        if (m == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_KEYMENU) {
            ++menus;
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND other = MakeWindow(&recorder, 320, 200);
    ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, other));
    HWND main = MakeWindow(&recorder, 320, 200);
    ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, main));
    const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L), tab = XKeysymToKeycode(m_display, XK_Tab);
    const auto altUp = [] { return (GetAsyncKeyState(VK_MENU) & 0x8000) == 0 && (GetKeyState(VK_MENU) & 0x8000) == 0; };
    for (HWND to : {other, main}) {
        const int before = altsDown;
        XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
        XSync(m_display, False);
        ASSERT_TRUE(PumpAlertably([&] { return altsDown > before; }, 10s)) << "the program holds Alt";
        const std::set<::Window> shown = ShownPopups();
        XTestFakeKeyEvent(m_display, tab, True, CurrentTime);
        XTestFakeKeyEvent(m_display, tab, False, CurrentTime);
        XSync(m_display, False);
        // Alt goes up once the manager's cycle holds the keyboard (its popup shows), as a hand lets
        // it go: a release ahead of that grab would reach the window.
        ASSERT_TRUE(PumpAlertably([&] { return ShownPopups() != shown; }, 10s)) << "the manager's Alt+Tab";
        XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
        XSync(m_display, False);
        ASSERT_TRUE(PumpAlertably([&] { return HoldsKeyboard(m_display, NativeOf(to)); }, 10s))
            << "Alt+Tab moved the keyboard";
        EXPECT_TRUE(PumpAlertably(altUp, 10s)) << "Alt, let go inside the manager's grab, is up";
    }
    EXPECT_EQ(menus, 0);
    DestroyWindow(main);
    DestroyWindow(other);
}

// A close from the window manager queued behind the Enter that answers a box is read after it:
// the box is gone and its owner enabled by then, and takes the close. A close queued behind
// nothing, while the box is still up, is not taken.
TEST_F(FocusUnderOpenbox, AManagersCloseIsTakenInOrderWithTheKeysBeforeIt) {
    static int closes = 0;
    closes = 0;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_CLOSE) {
            ++closes;
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND main = MakeWindow(&recorder, 320, 200);
    ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, main));
    struct Case {
        KeySym Key;
        int Answer;
        int Closes;
    };
    for (const Case c : {Case{XK_Return, IDOK, 1}, Case{XK_Escape, IDCANCEL, 0}}) {
        closes = 0;
        s_visit = {main};
        static KeySym s_key = 0;
        s_key = c.Key;
        // The key answers the box: Enter ahead of the close, Escape behind it.
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
            HWND box = BoxInFront();
            if (box == nullptr)
                return;
            if (s_visit.Phase == 0 && HoldsKeyboard(s_display, NativeOf(box))) {
                if (s_key == XK_Return)
                    ZrTesting::PressKey(s_display, s_key);
                ZrTesting::SendClose(s_display, NativeOf(s_visit.Owner));
                if (s_key != XK_Return)
                    ZrTesting::PressKey(s_display, s_key);
                XSync(s_display, False);
                s_visit.Phase = 1;
            } else if (s_visit.Phase == 1 && ++s_visit.Ticks > 300) {
                SendMessageW(box, WM_COMMAND, IDABORT, 0);
            }
        });
        EXPECT_EQ(MessageBoxW(main, u"Shranim spremembe?", u"Arborist", MB_OKCANCEL), c.Answer);
        KillTimer(nullptr, timer);
        EXPECT_EQ(s_visit.Phase, 1);
        if (c.Closes > 0)
            EXPECT_TRUE(PumpAlertably([&] { return closes == c.Closes; }, 10s))
                << "the close read after the Enter reached the enabled owner";
        else
            EXPECT_EQ(closes, 0) << "the close read while the box was up";
    }
    DestroyWindow(main);
}

} // namespace
