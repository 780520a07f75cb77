// Keys from a real X server: the keypad follows the server's Num Lock, also when it was locked
// before the program saw any key.

#include "TestWindows.h"

#include <ZrTesting/XServerTest.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

using namespace OutsideTests;
using ZrTesting::PumpUntil;

namespace {

class KeyboardOnX : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.screen = "640x480x24", .fonts = ZR_TEST_FONTS_CONF}); }
    void TearDown() override {
        SetNumLock(false);
        XServerTest::TearDown();
    }

    // Locks or unlocks the server's Num Lock modifier, as another program (or the desktop) would.
    void SetNumLock(bool on) {
        const unsigned mask = XkbKeysymToModifiers(m_display, XK_Num_Lock);
        XkbLockModifiers(m_display, XkbUseCoreKbd, mask, on ? mask : 0);
        XSync(m_display, False);
    }
    void Press(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
    }
};

TEST_F(KeyboardOnX, TheKeypadFollowsTheServersNumLock) {
    std::vector<std::pair<UINT, WPARAM>> keys;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR)
            keys.emplace_back(m, wp);
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&recorder, 200, 100);
    ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, top));

    // Locked before the program's first key: digits and their characters.
    SetNumLock(true);
    Press(XK_KP_7);
    const std::vector<std::pair<UINT, WPARAM>> digit{
        {WM_KEYDOWN, VK_NUMPAD0 + 7}, {WM_CHAR, u'7'}, {WM_KEYUP, VK_NUMPAD0 + 7}};
    ASSERT_TRUE(PumpUntil([&] { return keys.size() >= digit.size(); }));
    EXPECT_EQ(keys, digit);

    keys.clear();
    SetNumLock(false);
    Press(XK_KP_7);
    const std::vector<std::pair<UINT, WPARAM>> move{{WM_KEYDOWN, VK_HOME}, {WM_KEYUP, VK_HOME}};
    ASSERT_TRUE(PumpUntil([&] { return keys.size() >= move.size(); }));
    EXPECT_EQ(keys, move);
    DestroyWindow(top);
}

TEST_F(KeyboardOnX, AnAltLetGoAfterItsWindowClosedDoesNotStayHeld) {
    std::vector<std::pair<UINT, WPARAM>> keys;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_CHAR || m == WM_SYSCHAR)
            keys.emplace_back(m, wp);
        return DefWindowProcW(w, m, wp, lp);
    };
    const auto focus = [&](HWND window) { ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, window)); };
    // Alt goes down in a box that closes before it goes up, as Alt+F4 closes it.
    HWND box = MakeWindow(&recorder, 200, 100);
    focus(box);
    const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L);
    XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
    XFlush(m_display);
    ASSERT_TRUE(PumpUntil([&] { return !keys.empty(); }));
    DestroyWindow(box);
    XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
    XSync(m_display, False);

    // The next window takes plain keys and characters.
    keys.clear();
    HWND next = MakeWindow(&recorder, 200, 100);
    focus(next);
    Press(XK_a);
    const std::vector<std::pair<UINT, WPARAM>> plain{{WM_KEYDOWN, 'A'}, {WM_CHAR, u'a'}};
    ASSERT_TRUE(PumpUntil([&] { return keys.size() >= plain.size(); }));
    EXPECT_EQ(keys, plain);
    EXPECT_EQ(GetAsyncKeyState(VK_MENU) & 0x8000, 0);
    // The thread's own key state, as of the key it has read, lets go of the Alt as well.
    EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);
    BYTE state[256] = {};
    ASSERT_TRUE(GetKeyboardState(state));
    EXPECT_EQ(state[VK_MENU] & 0x80, 0);
    DestroyWindow(next);
}

// Alt let go after a key the program never saw, taken by a grab (another program's shortcut,
// the manager's Alt+F4 on a window that stays open), is not Alt alone: no menu key asked for.
TEST_F(KeyboardOnX, AnAltWithAKeyAGrabTookIsNotAltAlone) {
    int menus = 0, altsUp = 0, closes = 0;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_KEYMENU) {
            ++menus;
            return 0;
        }
        if (m == WM_CLOSE) {
            ++closes;
            return 0; // a window that stays open (it asks first)
        }
        if (m == WM_SYSKEYUP && wp == VK_MENU)
            ++altsUp;
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&recorder, 200, 100);
    ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, top));
    const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L);
    const auto withAlt = [&](KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
        if (symbol != NoSymbol) {
            XTestFakeKeyEvent(m_display, code, True, CurrentTime);
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        }
        XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
        XFlush(m_display);
        const int before = altsUp;
        return PumpUntil([&] { return altsUp > before; });
    };
    ASSERT_TRUE(withAlt(NoSymbol));
    EXPECT_EQ(menus, 1) << "Alt alone";

    // Another program's shortcut: a passive grab of Alt+F12 on the root.
    const KeyCode f12 = XKeysymToKeycode(m_display, XK_F12);
    XGrabKey(m_display, f12, Mod1Mask, DefaultRootWindow(m_display), True, GrabModeAsync, GrabModeAsync);
    XSync(m_display, False);
    ASSERT_TRUE(withAlt(XK_F12));
    XUngrabKey(m_display, f12, Mod1Mask, DefaultRootWindow(m_display));
    XSync(m_display, False);
    EXPECT_EQ(menus, 1) << "Alt+F12, the F12 another program's";

    // The manager's Alt+F4: it asks the window to close, the window stays.
    ASSERT_TRUE(withAlt(XK_F4));
    ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
    EXPECT_EQ(menus, 1) << "Alt+F4, the F4 the manager's";

    ASSERT_TRUE(withAlt(NoSymbol));
    EXPECT_EQ(menus, 2) << "Alt alone again";

    // The manager's Alt+Tab: its grab takes the Tab and Alt's release too; the next Alt alone is
    // Alt alone.
    XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
    XSync(m_display, False);
    ASSERT_EQ(XGrabKeyboard(m_display, DefaultRootWindow(m_display), True, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    Press(XK_Tab);
    XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
    XUngrabKeyboard(m_display, CurrentTime);
    XSync(m_display, False);
    ASSERT_TRUE(withAlt(NoSymbol));
    EXPECT_EQ(menus, 3) << "Alt alone after Alt+Tab";
    DestroyWindow(top);
}

// The same Alt's release read for a window that a box has disabled since goes to the box, and is
// no Alt alone there either.
TEST_F(KeyboardOnX, AnAltWithAKeyAGrabTookIsNotAltAloneInTheBoxOpenedBeforeItIsRead) {
    int menus = 0, altsDown = 0;
    HWND altUpAt = nullptr;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_KEYMENU) {
            ++menus;
            return 0;
        }
        if (m == WM_SYSKEYDOWN && wp == VK_MENU)
            ++altsDown;
        if (m == WM_SYSKEYUP && wp == VK_MENU)
            altUpAt = w;
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&recorder, 200, 100);
    ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, top));
    const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L), f12 = XKeysymToKeycode(m_display, XK_F12);
    XGrabKey(m_display, f12, Mod1Mask, DefaultRootWindow(m_display), True, GrabModeAsync, GrabModeAsync);
    XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
    XTestFakeKeyEvent(m_display, f12, True, CurrentTime);
    XTestFakeKeyEvent(m_display, f12, False, CurrentTime);
    XSync(m_display, False);
    ASSERT_TRUE(PumpUntil([&] { return altsDown == 1; }));
    XUngrabKey(m_display, f12, Mod1Mask, DefaultRootWindow(m_display));
    XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
    XSync(m_display, False);
    // The release is read from the server for the window, not yet taken from the queue.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((GetAsyncKeyState(VK_MENU) & 0x8000) != 0 && std::chrono::steady_clock::now() < end) {
        MSG none;
        PeekMessageW(&none, nullptr, WM_APP + 99, WM_APP + 99, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(GetAsyncKeyState(VK_MENU) & 0x8000, 0);
    HWND box = CreateWindowExW(0, TestClass(), u"box", WS_POPUP | WS_CAPTION, 20, 20, 120, 80, top, nullptr, nullptr,
                               &recorder);
    ASSERT_NE(box, nullptr);
    EnableWindow(top, FALSE);
    ShowWindow(box, SW_SHOW);
    SetFocus(box);
    ASSERT_TRUE(PumpUntil([&] { return altUpAt != nullptr; }));
    EXPECT_EQ(altUpAt, box);
    EXPECT_EQ(menus, 0);
    EnableWindow(top, TRUE);
    DestroyWindow(box);
    DestroyWindow(top);
}

} // namespace
