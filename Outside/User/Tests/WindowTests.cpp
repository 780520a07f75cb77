/*
 * Checks the window calls by what the windows hear: handlers note the messages that reach them,
 * and the tests compare those notes, in order, with what is expected. Injected keys and mouse
 * events wait until Pump reads them, so several can be queued first to test what is decided at
 * reading time. A window is created with the address of its Handler, so the handler and what it
 * captures are declared before the window and outlive it. Num Lock, the system DPI and the
 * thread's awareness last longer than a window, so the tests that change them on purpose put them
 * back.
 */
#include "TestWindows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

using namespace OutsideTests;

namespace {

// The procedure that Subclass replaced. A window procedure is a plain function and can capture
// nothing, hence the two globals; this one must be set before Subclass passes a message on.
WNDPROC g_previous = nullptr;
std::vector<UINT> g_subclassed;

// Notes each message before deciding on it, answers WM_USER + 7 itself with 99 and hands the
// others to the earlier procedure. CallWindowProcW is used because a value got from GWLP_WNDPROC
// need not be a function that can be called directly.
LRESULT Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_subclassed.push_back(message);
    if (message == WM_USER + 7)
        return 99;
    return CallWindowProcW(g_previous, window, message, wParam, lParam);
}

TEST(Windows, ClassesAreRegisteredOnceAndFoundWithoutCase) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"Outside.Class.Test";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    // The last error holds errno values here, EEXIST for a name already taken and ENOENT for an
    // unknown class.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EEXIST));
    WNDCLASSEXW found{};
    ASSERT_TRUE(GetClassInfoExW(nullptr, u"OUTSIDE.class.TEST", &found));
    EXPECT_EQ(found.lpfnWndProc, &DefWindowProcW);
    // Names are found without regard to case, so a class left behind would also stand in the way
    // of other spellings of its name.
    EXPECT_TRUE(UnregisterClassW(u"Outside.Class.Test", nullptr));
    EXPECT_FALSE(GetClassInfoExW(nullptr, u"Outside.Class.Test", &found));
}

TEST(Windows, CreationFailsForUnknownClassesAndRefusingProcedures) {
    EXPECT_EQ(CreateWindowExW(0, u"No.Such.Class", u"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    Handler refuse = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // An answer of -1 to WM_CREATE stops the creation, and the caller gets a null handle.
        return m == WM_CREATE ? -1 : DefWindowProcW(w, m, wp, lp);
    };
    EXPECT_EQ(MakeWindow(&refuse), nullptr);
    Handler plain;
    HWND top = MakeWindow(&plain);
    EXPECT_EQ(CreateWindowExW(0, TestClass(), u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr)
        << "a child needs a parent";
    DestroyWindow(top);
}

TEST(Windows, HandlesAreNotReusedAfterDestruction) {
    Handler plain;
    HWND first = MakeWindow(&plain);
    ASSERT_TRUE(IsWindow(first));
    ASSERT_TRUE(DestroyWindow(first));
    EXPECT_FALSE(IsWindow(first));
    HWND second = MakeWindow(&plain);
    // The second window is made right after the first is gone, when a reused handle would be most
    // likely. Were they equal, the calls below with the old handle would act on the new window.
    EXPECT_NE(first, second);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(SetWindowTextW(first, u"x"));
    DestroyWindow(second);
}

TEST(Windows, SubclassedProcedureSeesMessagesAndPassesOthersOn) {
    Handler handler = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return m == WM_USER + 8 ? 8 : DefWindowProcW(w, m, wp, lp);
    };
    HWND window = MakeWindow(&handler);
    g_previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
    // The class of MakeWindow uses this function to pass messages to the Handler, so this also
    // shows that the call returned the procedure it replaced.
    ASSERT_EQ(g_previous, &CALLBACK_Forward);
    // Drops what came in during the swap, so the list below holds the two sent messages alone.
    g_subclassed.clear();
    EXPECT_EQ(SendMessageW(window, WM_USER + 7, 0, 0), 99);
    // This one goes the whole way: Subclass notes it, the forwarding procedure passes it on and
    // the handler answers 8.
    EXPECT_EQ(SendMessageW(window, WM_USER + 8, 0, 0), 8);
    EXPECT_EQ(g_subclassed, (std::vector<UINT>{WM_USER + 7, WM_USER + 8}));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
    // With the old procedure back, the same message reaches DefWindowProcW and gives 0 in place of
    // 99.
    EXPECT_EQ(SendMessageW(window, WM_USER + 7, 0, 0), 0);
    DestroyWindow(window);
}

TEST(Windows, AChildsVisibleStyleShowsAndHidesItWithoutShowWindowMessages) {
    HWND parent =
        CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // The parent is visible from the start, because IsWindowVisible looks at the ancestors too; so
    // only the child's own style decides the answers below.
    HWND child = CreateWindowExW(0, u"STATIC", u"", WS_CHILD, 0, 0, 50, 50, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(IsWindowVisible(child));
    // The style is read, changed in one bit and written back, since the call replaces the whole
    // value and would otherwise drop WS_CHILD.
    SetWindowLongPtrW(child, GWL_STYLE, GetWindowLongPtrW(child, GWL_STYLE) | WS_VISIBLE);
    EXPECT_TRUE(IsWindowVisible(child));
    SetWindowLongPtrW(child, GWL_STYLE, GetWindowLongPtrW(child, GWL_STYLE) & ~WS_VISIBLE);
    EXPECT_FALSE(IsWindowVisible(child));
    // A top-level window keeps its visibility: only ShowWindow changes it.
    SetWindowLongPtrW(parent, GWL_STYLE, GetWindowLongPtrW(parent, GWL_STYLE) & ~WS_VISIBLE);
    EXPECT_TRUE(IsWindowVisible(parent));
    DestroyWindow(parent);
}

TEST(Windows, TextStylesAndProperties) {
    Handler plain;
    HWND window = MakeWindow(&plain);
    EXPECT_TRUE(SetWindowTextW(window, u"Žaga"));
    char16_t buffer[16] = {};
    // Lengths count UTF-16 units without the terminator; the accented letter is one unit, so the
    // text has four.
    EXPECT_EQ(GetWindowTextLengthW(window), 4);
    EXPECT_EQ(GetWindowTextW(window, buffer, 16), 4);
    EXPECT_EQ(std::u16string(buffer), u"Žaga");
    // Room for three units means two letters and the terminator: a long text is cut, and the count
    // returned is of what was copied.
    EXPECT_EQ(GetWindowTextW(window, buffer, 3), 2);
    EXPECT_EQ(std::u16string(buffer), u"Ža");
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_TABSTOP);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_TRUE(SetPropW(window, u"UseImmersiveDarkModeColors", reinterpret_cast<HANDLE>(1)));
    // A property is stored and returned as a bare value; here 1 serves as a flag and no object
    // stands behind it.
    EXPECT_EQ(GetPropW(window, u"UseImmersiveDarkModeColors"), reinterpret_cast<HANDLE>(1));
    EXPECT_FALSE(SetLayeredWindowAttributes(window, 0, 128, LWA_ALPHA)) << "needs WS_EX_LAYERED";
    SetWindowLongPtrW(window, GWL_EXSTYLE, WS_EX_LAYERED);
    EXPECT_TRUE(SetLayeredWindowAttributes(window, 0, 128, LWA_ALPHA));
    DestroyWindow(window);
}

TEST(Windows, EachPlacementGivesOneSizeMessageInOrder) {
    std::vector<std::pair<int, int>> sizes;
    Handler logger = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // WM_SIZE carries the client size, the width in the low word and the height in the high
        // one. The window is a popup without a frame, so this equals the size given to
        // SetWindowPos.
        if (m == WM_SIZE)
            sizes.emplace_back(LOWORD(lp), HIWORD(lp));
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = CreateWindowExW(0, TestClass(), u"sizes", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, &logger);
    ASSERT_NE(top, nullptr);
    ShowWindow(top, SW_SHOW);
    Pump();
    // Showing the window may give sizes of its own, which are not part of this test.
    sizes.clear();
    SetWindowPos(top, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    // Nothing is pumped between the two calls, so answers to the first size can arrive when the
    // window already has the second.
    SetWindowPos(top, nullptr, 0, 0, 250, 150, SWP_NOMOVE | SWP_NOZORDER);
    // What the display answers to both comes back meanwhile, and is no news.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
        // Sleeps for at most 50 ms a round, so the end time is checked often. MWMO_INPUTAVAILABLE
        // makes it return for input already in the queue too, not just for new arrivals.
        MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        Pump();
    }
    // An answer from the display taken as a change would add a third entry, and a late one for the
    // first size could even set the window back to 400 x 300.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{400, 300}, {250, 150}}));
    RECT rect{};
    GetWindowRect(top, &rect);
    EXPECT_EQ(rect.right - rect.left, 250);
    EXPECT_EQ(rect.bottom - rect.top, 150);
    DestroyWindow(top);
}

TEST(Windows, ChildrenPlacementVisibilityAndDestruction) {
    std::vector<std::pair<HWND, UINT>> log;
    Handler logger = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_DESTROY || m == WM_NCDESTROY || m == WM_SIZE)
            log.emplace_back(w, m);
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&logger, 300, 200);
    SetWindowPos(top, nullptr, 50, 60, 0, 0, SWP_NOSIZE);
    // The last arguments are the parent, the position in it and the control's id, so the windows
    // form a chain: top, child 12, grandchild 13.
    HWND child = MakeWindow(&logger, 100, 50, top, 10, 20, 12);
    HWND grandchild = MakeWindow(&logger, 10, 10, child, 1, 2, 13);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), top);
    EXPECT_TRUE(IsChild(top, grandchild));
    EXPECT_EQ(GetDlgItem(top, 12), child);
    EXPECT_EQ(GetDlgCtrlID(grandchild), 13);
    POINT point{0, 0};
    ClientToScreen(grandchild, &point);
    // The origins add up along the chain: 50 + 10 + 1 = 61 across and 60 + 20 + 2 = 82 down.
    EXPECT_EQ(point.x, 50 + 10 + 1);
    EXPECT_EQ(point.y, 60 + 20 + 2);
    std::vector<HWND> all;
    EnumChildWindows(
        top,
        [](HWND w, LPARAM lp) -> BOOL {
            // The lambda captures nothing, so the list comes in through the LPARAM. Returning TRUE
            // goes on to the next window; FALSE would end the walk.
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    // Grandchildren are included, each parent ahead of its own children.
    EXPECT_EQ(all, (std::vector<HWND>{child, grandchild}));
    EXPECT_FALSE(IsWindowVisible(child)) << "its top-level window is hidden";
    ShowWindow(top, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(grandchild));
    log.clear();
    SetWindowPos(child, nullptr, 0, 0, 120, 60, SWP_NOMOVE);
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 120);
    EXPECT_EQ(client.bottom, 60);
    // Only the resized child hears of it: the grandchild keeps its size and gets no message.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].second, static_cast<UINT>(WM_SIZE));
    log.clear();
    DestroyWindow(top);
    // WM_DESTROY goes from the top down, while the children still exist, and WM_NCDESTROY from the
    // bottom up, so a window's last message comes after those of its children.
    const std::vector<std::pair<HWND, UINT>> expected{{top, WM_DESTROY},        {child, WM_DESTROY},
                                                      {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY},
                                                      {child, WM_NCDESTROY},    {top, WM_NCDESTROY}};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(IsWindow(grandchild));
}

TEST(Windows, KeysGoToTheFocusAndTranslateToCharacters) {
    std::vector<std::pair<UINT, WPARAM>> keys;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_KEYDOWN || m == WM_CHAR || m == WM_SETFOCUS || m == WM_KILLFOCUS)
            keys.emplace_back(m, m == WM_KEYDOWN || m == WM_CHAR ? wp : 0);
        return DefWindowProcW(w, m, wp, lp);
    };
    Handler plain;
    HWND top = MakeWindow(&plain, 200, 100);
    HWND edit = MakeWindow(&recorder, 100, 20, top, 5, 5, 12);
    ShowWindow(top, SW_SHOW);
    SetFocus(edit);
    EXPECT_EQ(GetFocus(), edit);
    // xkb key codes (evdev + 8): 50 left Shift, 38 A, 37 left Ctrl, 119 Delete.
    ZRUser_InjectKey(top, 38, TRUE);
    ZRUser_InjectKey(top, 38, FALSE);
    ZRUser_InjectKey(top, 50, TRUE);
    ZRUser_InjectKey(top, 38, TRUE);
    ZRUser_InjectKey(top, 38, FALSE);
    ZRUser_InjectKey(top, 50, FALSE);
    ZRUser_InjectKey(top, 37, TRUE);
    // The keys are read in one go, and yet the first A gives a small letter and the second a
    // capital: Shift must count as it was at each key, not as it is at the end. Releases are not
    // noted, so seven entries remain.
    Pump();
    const std::vector<std::pair<UINT, WPARAM>> expected{{WM_SETFOCUS, 0},        {WM_KEYDOWN, 'A'}, {WM_CHAR, u'a'},
                                                        {WM_KEYDOWN, VK_SHIFT},  {WM_KEYDOWN, 'A'}, {WM_CHAR, u'A'},
                                                        {WM_KEYDOWN, VK_CONTROL}};
    EXPECT_EQ(keys, expected);
    // The high bit means down. Ctrl has been pressed and read but not let go, while the release of
    // Shift was among the messages read.
    EXPECT_NE(GetKeyState(VK_CONTROL) & 0x8000, 0) << "the key state follows the messages read";
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
    ZRUser_InjectKey(top, 37, FALSE);
    Pump();
    EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
    EXPECT_EQ(ZRUser_VirtualKeyOf(119), static_cast<UINT>(VK_DELETE));
    DestroyWindow(top);
    // The focus was on a child of the destroyed window and must not stay on a dead handle.
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST(Windows, KeyMessagesCarryThePcScanCodeAndTheExtendedBit) {
    std::vector<std::pair<UINT, LPARAM>> keys;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // WM_CHAR is left out, so each key gives two entries whether or not it types a character.
        if (m == WM_KEYDOWN || m == WM_KEYUP)
            keys.emplace_back(m, lp);
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&recorder, 200, 100);
    ShowWindow(top, SW_SHOW);
    SetFocus(top);
    // The expected value is built as lParam is: a repeat count of 1 in the low word, the scan code
    // in bits 16 to 23 and the extended mark in bit 24. The Left arrow's 0x014B0001 is extended,
    // scan code 4B, count 1.
    struct Case {
        UINT keycode; // xkb key code (evdev + 8)
        LPARAM down;
    } cases[] = {
        {38, 0x001E0001},  // A
        {9, 0x00010001},   // Escape
        {113, 0x014B0001}, // Left arrow: extended
        {119, 0x01530001}, // Delete: extended
        {104, 0x011C0001}, // keypad Enter: extended
        {36, 0x001C0001},  // Return
        {105, 0x011D0001}, // right Ctrl: extended
        {37, 0x001D0001},  // left Ctrl
        {77, 0x01450001},  // Num Lock: extended
        {65, 0x00390001},  // Space
        {95, 0x00570001},  // F11
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keycode);
        keys.clear();
        ZRUser_InjectKey(top, c.keycode, TRUE);
        ZRUser_InjectKey(top, c.keycode, FALSE);
        Pump();
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0], std::make_pair(static_cast<UINT>(WM_KEYDOWN), c.down));
        // Releases set the previous-state and transition bits.
        EXPECT_EQ(keys[1], std::make_pair(static_cast<UINT>(WM_KEYUP), c.down | (LPARAM{3} << 30)));
    }
    DestroyWindow(top);
}

TEST(Windows, KeypadKeysFollowNumLock) {
    std::vector<std::pair<UINT, WPARAM>> keys;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_KEYDOWN || m == WM_KEYUP)
            keys.emplace_back(m, wp);
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&recorder, 200, 100);
    ShowWindow(top, SW_SHOW);
    SetFocus(top);
    // A full press and release. For Num Lock, key code 77, one such press switches the state over.
    auto press = [&](UINT keycode) {
        ZRUser_InjectKey(top, keycode, TRUE);
        ZRUser_InjectKey(top, keycode, FALSE);
    };
    struct Case {
        UINT keycode; // xkb key code (evdev + 8) of the keypad
        UINT off, on; // the virtual key with Num Lock off and on
    } cases[] = {
        {79, VK_HOME, VK_NUMPAD0 + 7}, {80, VK_UP, VK_NUMPAD0 + 8},    {81, VK_PRIOR, VK_NUMPAD0 + 9},
        {83, VK_LEFT, VK_NUMPAD0 + 4}, {84, VK_CLEAR, VK_NUMPAD0 + 5}, {85, VK_RIGHT, VK_NUMPAD0 + 6},
        {87, VK_END, VK_NUMPAD0 + 1},  {88, VK_DOWN, VK_NUMPAD0 + 2},  {89, VK_NEXT, VK_NUMPAD0 + 3},
        {90, VK_INSERT, VK_NUMPAD0},   {91, VK_DELETE, VK_DECIMAL},    {63, VK_MULTIPLY, VK_MULTIPLY},
    };
    // Earlier tests may have left Num Lock on: start with it off, end as it was.
    press(79);
    Pump();
    // The state is found by trial: keypad 7 gives VK_NUMPAD0 + 7 with Num Lock on and VK_HOME with
    // it off.
    const bool wasOn = !keys.empty() && keys[0].second == VK_NUMPAD0 + 7;
    if (wasOn)
        press(77);
    for (const bool numLock : {false, true}) {
        if (numLock)
            press(77);
        // Reads the Num Lock press before the list is cleared; otherwise its two messages would be
        // counted with the first key.
        Pump();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.keycode << (numLock ? " with Num Lock" : ""));
            keys.clear();
            press(c.keycode);
            Pump();
            const UINT vk = numLock ? c.on : c.off;
            const std::vector<std::pair<UINT, WPARAM>> expected{{WM_KEYDOWN, vk}, {WM_KEYUP, vk}};
            EXPECT_EQ(keys, expected);
        }
        // Switched off again after the second pass, so the last step can put back the state found
        // at the start.
        if (numLock)
            press(77);
    }
    if (wasOn)
        press(77);
    Pump();
    DestroyWindow(top);
}

TEST(Windows, MouseGoesToTheChildUnderItOrToTheCapture) {
    std::vector<std::pair<HWND, LPARAM>> clicks;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_LBUTTONDOWN)
            clicks.emplace_back(w, lp);
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&recorder, 200, 100);
    HWND child = MakeWindow(&recorder, 50, 40, top, 100, 50, 12);
    ShowWindow(top, SW_SHOW);
    ZRUser_InjectMouse(top, WM_LBUTTONDOWN, 110, 55);
    ZRUser_InjectMouse(top, WM_LBUTTONUP, 110, 55);
    ZRUser_InjectMouse(top, WM_LBUTTONDOWN, 10, 5);
    ZRUser_InjectMouse(top, WM_LBUTTONUP, 10, 5);
    // The first two clicks are read before the capture is set, so the place under the mouse
    // decides on them.
    Pump();
    SetCapture(child);
    // The same point that has just gone to the top now belongs to the child, because it holds the
    // capture.
    ZRUser_InjectMouse(top, WM_LBUTTONDOWN, 10, 5);
    Pump();
    ReleaseCapture();
    ASSERT_EQ(clicks.size(), 3u);
    // The child stands at 100, 50, so 110, 55 in the top window is 10, 5 in the child. The next
    // click has the same numbers in the top itself, and only the handle tells them apart.
    EXPECT_EQ(clicks[0], std::make_pair(child, MAKELPARAM(10, 5)));
    EXPECT_EQ(clicks[1], std::make_pair(top, MAKELPARAM(10, 5)));
    EXPECT_EQ(clicks[2].first, child);
    // A captured point may lie outside the window: 10 - 100 = -90 and 5 - 50 = -45. GET_X_LPARAM
    // keeps the sign, where LOWORD would give 65446.
    EXPECT_EQ(GET_X_LPARAM(clicks[2].second), -90);
    EXPECT_EQ(GET_Y_LPARAM(clicks[2].second), -45);
    DestroyWindow(top);
}

// Clicks made before the program reads any of them (a slow program, the server's events read in
// one batch) go to the window under their point when each is read: a click on a row that
// enables a button lets the click after it reach that button, and one that disables it does not.
TEST(Windows, AClickGoesToTheWindowUnderItWhenItIsRead) {
    for (const bool enables : {true, false}) {
        SCOPED_TRACE(enables ? "the row enables the button" : "the row disables the button");
        std::vector<std::pair<HWND, UINT>> clicks;
        // Declared ahead of the handlers, which capture it by reference, and filled in later, once
        // the windows exist.
        HWND button = nullptr;
        Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP)
                clicks.emplace_back(w, m);
            return DefWindowProcW(w, m, wp, lp);
        };
        Handler row = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            // The change is made while the press on the row is handled, before the second click is
            // read.
            if (m == WM_LBUTTONDOWN)
                EnableWindow(button, enables ? TRUE : FALSE);
            return recorder(w, m, wp, lp);
        };
        HWND top = MakeWindow(&recorder, 200, 100);
        HWND list = MakeWindow(&row, 100, 50, top, 0, 0, 11);
        button = MakeWindow(&recorder, 50, 40, top, 100, 50, 12);
        // Starts opposite to what the row will set, so a target chosen at the time of injection
        // would be the wrong one in both passes.
        EnableWindow(button, enables ? FALSE : TRUE);
        ShowWindow(top, SW_SHOW);
        Pump();
        // The first point is on the list, the second on the button, and both clicks are queued
        // before anything is read.
        for (const auto& [x, y] : {std::pair{10, 5}, std::pair{110, 55}}) {
            ZRUser_InjectMouse(top, WM_LBUTTONDOWN, x, y);
            ZRUser_InjectMouse(top, WM_LBUTTONUP, x, y);
        }
        Pump();
        // A disabled child gets no mouse input, so the click falls to its parent.
        HWND second = enables ? button : top;
        const std::vector<std::pair<HWND, UINT>> expected{
            {list, WM_LBUTTONDOWN}, {list, WM_LBUTTONUP}, {second, WM_LBUTTONDOWN}, {second, WM_LBUTTONUP}};
        EXPECT_EQ(clicks, expected);
        DestroyWindow(top);
    }
}

// Moves made before the program reads them go to the capture of when each is read: a drag's
// moves made before its press took the capture reach the capture, not the child under them, and
// those made before its release let go of it reach the window under them.
TEST(Windows, AMoveGoesToTheCaptureOfWhenItIsRead) {
    using Seen = std::tuple<HWND, UINT, LPARAM>;
    std::vector<Seen> seen;
    // Tells whether a press takes the capture. The second half turns it off and sets the capture
    // itself.
    bool takes = true;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP)
            seen.emplace_back(w, m, lp);
        if (m == WM_LBUTTONDOWN && takes)
            SetCapture(w);
        if (m == WM_LBUTTONUP)
            ReleaseCapture();
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&recorder, 200, 100);
    HWND child = MakeWindow(&recorder, 50, 40, top, 100, 50, 12);
    ShowWindow(top, SW_SHOW);
    Pump();
    // The press takes the capture; the move and the release over the child come first.
    ZRUser_InjectMouse(top, WM_LBUTTONDOWN, 10, 5);
    ZRUser_InjectMouse(top, WM_MOUSEMOVE, 110, 55);
    ZRUser_InjectMouse(top, WM_LBUTTONUP, 110, 55);
    Pump();
    // The move and the release are over the child, but the press is read first and takes the
    // capture, so both go to the top in the top's own coordinates.
    EXPECT_EQ(seen, (std::vector<Seen>{{top, WM_LBUTTONDOWN, MAKELPARAM(10, 5)},
                                       {top, WM_MOUSEMOVE, MAKELPARAM(110, 55)},
                                       {top, WM_LBUTTONUP, MAKELPARAM(110, 55)}}));
    EXPECT_EQ(GetCapture(), nullptr);
    // Made while the top held the capture, read after its release let go of it.
    seen.clear();
    takes = false;
    SetCapture(top);
    ZRUser_InjectMouse(top, WM_LBUTTONUP, 10, 5);
    // The release is read first and gives up the capture, so this move goes by its place: 110 -
    // 100 and 55 - 50 make 10, 5 in the child.
    ZRUser_InjectMouse(top, WM_MOUSEMOVE, 110, 55);
    Pump();
    EXPECT_EQ(seen,
              (std::vector<Seen>{{top, WM_LBUTTONUP, MAKELPARAM(10, 5)}, {child, WM_MOUSEMOVE, MAKELPARAM(10, 5)}}));
    DestroyWindow(top);
}

TEST(Windows, QuickSecondPressesAreDoubleClicksForClassesThatAskForThem) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Double clicks are made only for classes with this style. The plain window gets the same
    // presses as ordinary ones.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &CALLBACK_Forward;
    wc.lpszClassName = u"Outside.DoubleClicks";
    RegisterClassExW(&wc);
    std::vector<UINT> seen;
    Handler recorder = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // The range starts just above WM_MOUSEMOVE, so moves are not noted.
        if (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK)
            seen.push_back(m);
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND plain = MakeWindow(&recorder, 50, 50);
    HWND twice = CreateWindowExW(0, u"Outside.DoubleClicks", u"", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, &recorder);
    for (HWND window : {plain, twice})
        for (int i = 0; i < 2; ++i) {
            ZRUser_InjectMouse(window, WM_LBUTTONDOWN, 10, 10);
            ZRUser_InjectMouse(window, WM_LBUTTONUP, 10, 10);
        }
    // This press is 20 pixels off in both directions and follows a double click already complete,
    // so it must count as a new first press.
    ZRUser_InjectMouse(twice, WM_LBUTTONDOWN, 30, 30);
    Pump();
    // The first four entries are the plain window's. The other window's first press is an ordinary
    // one although it follows at the same point, since a pair has to be made in one window.
    const std::vector<UINT> expected{WM_LBUTTONDOWN, WM_LBUTTONUP,     WM_LBUTTONDOWN, WM_LBUTTONUP,  WM_LBUTTONDOWN,
                                     WM_LBUTTONUP,   WM_LBUTTONDBLCLK, WM_LBUTTONUP,   WM_LBUTTONDOWN};
    EXPECT_EQ(seen, expected);
    DestroyWindow(plain);
    DestroyWindow(twice);
}

TEST(Windows, DpiFollowsTheThreadsAwareness) {
    ZRUser_SetSystemDpi(144);
    EXPECT_EQ(GetDpiForSystem(), 144u);
    Handler plain;
    HWND unaware = MakeWindow(&plain);
    // A window keeps the awareness its thread had when it was created: an unaware one is told 96
    // whatever the system has.
    EXPECT_EQ(GetDpiForWindow(unaware), 96u);
    const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    EXPECT_EQ(previous, DPI_AWARENESS_CONTEXT_UNAWARE);
    HWND aware = MakeWindow(&plain);
    EXPECT_EQ(GetDpiForWindow(aware), 144u);
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(aware)),
              DPI_AWARENESS_PER_MONITOR_AWARE);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, 144));
    // Nine points at 144 dots an inch are 9 * 144 / 72 = 18 pixels; negative, as for a character
    // height.
    EXPECT_EQ(metrics.lfMessageFont.lfHeight, -18);
    EXPECT_EQ(std::u16string(metrics.lfMessageFont.lfFaceName), u"Segoe UI");
    metrics.cbSize = 500;
    // A structure size that is not a known one is refused, and nothing is filled in by guess.
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 500, &metrics, 0));
    SetThreadDpiAwarenessContext(previous);
    // Zero takes the set value away, and the default of 96 applies again.
    ZRUser_SetSystemDpi(0);
    EXPECT_EQ(GetDpiForSystem(), 96u);
    DestroyWindow(unaware);
    DestroyWindow(aware);
}

} // namespace

namespace {

TEST(Windows, DeferredMovesApplyAtTheEndAndMapsFollowTheOrigins) {
    using namespace OutsideTests;
    Handler none;
    HWND top = MakeWindow(&none, 300, 200, nullptr, 40, 30);
    HWND child = MakeWindow(&none, 50, 50, top, 10, 20);
    HDWP batch = BeginDeferWindowPos(2);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(DeferWindowPos(batch, child, nullptr, 1, 2, 3, 4, SWP_NOZORDER), batch);
    // The same window is put in the batch twice, and the later entry counts: the width of 7
    // checked below comes from here, not the 3 from above.
    EXPECT_EQ(DeferWindowPos(batch, child, nullptr, 5, 6, 7, 8, SWP_NOZORDER), batch);
    RECT rect{};
    GetWindowRect(child, &rect);
    EXPECT_EQ(rect.right - rect.left, 50); // nothing moves before the end
    EXPECT_TRUE(EndDeferWindowPos(batch));
    // Ending the batch uses up its handle, so neither a second end nor another move is accepted.
    EXPECT_FALSE(EndDeferWindowPos(batch));
    EXPECT_EQ(DeferWindowPos(batch, child, nullptr, 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(BeginDeferWindowPos(-1), nullptr);

    POINT points[2] = {{0, 0}, {7, 8}};
    // A null target means the screen. The points are changed in place, and the shift applied comes
    // back with its horizontal part in the low word.
    const int offset = MapWindowPoints(child, nullptr, points, 2);
    GetWindowRect(child, &rect);
    EXPECT_EQ(points[0].x, rect.left);
    EXPECT_EQ(points[1].y, rect.top + 8);
    EXPECT_EQ(rect.right - rect.left, 7);
    EXPECT_EQ(LOWORD(offset), rect.left);
    // Mapping back with the windows swapped gives the points their first values again.
    MapWindowPoints(nullptr, child, points, 2);
    EXPECT_EQ(points[1].x, 7);
    EXPECT_EQ(MapWindowPoints(reinterpret_cast<HWND>(0x7777), nullptr, points, 2), 0);
    // A return of 0 can also mean that the two origins coincide, so the last error is what marks
    // the unknown window as a failure.
    EXPECT_NE(GetLastError(), 0u);
    DestroyWindow(top);
}

} // namespace
