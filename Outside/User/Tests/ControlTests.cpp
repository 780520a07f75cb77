/*
 * Drives the standard controls through messages and injected input, then checks their text, state,
 * notifications and drawn pixels. A test typically builds a Host, makes child controls in it, and
 * either sends a control messages directly or injects keys and mouse events into the top-level
 * window and pumps the queue. Results come back through the control's own query messages, the
 * notifications Host has recorded, or pixels read from the top-level window. Where a call runs its
 * own loop, as a message box or a tracked menu does, a timer acts from inside it; its callback
 * cannot capture, so it shares file-level or static variables with the test.
 */
#include "TestWindows.h"

#include <ZrTesting/Xvfb.h>

#include <Outside/Gdi/Utf16.h>
#include <Outside/User/Language.h>

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace OutsideTests;

namespace {

// xkb key codes of the evdev layout.
constexpr UINT KeyA = 38, KeyB = 56, KeyC = 54, KeyV = 55, KeyZ = 52, KeyShift = 50, KeyControl = 37, KeyLeft = 113,
               KeyRight = 114, KeyBack = 22, KeyDelete = 119, KeyReturn = 36, KeyDown = 116, KeyF4 = 70, KeySpace = 65,
               KeyHome = 110, KeyUp = 111;

// A top-level window that records the notifications of its children.
struct Host {
    // In order of arrival and not cleared, so counts add up over the life of one Host: a test that
    // clicks twice with checks between expects 1 and then 2.
    std::vector<std::pair<int, UINT>> Commands; // control id, code
    std::vector<UINT> Notes;
    // The window is given the address of this member, so a Host must not be copied or moved. A
    // test may assign another handler to Procedure later and the window then calls that one, but
    // nothing more is recorded in Commands or Notes unless the new handler does it.
    Handler Procedure = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_COMMAND)
            Commands.emplace_back(LOWORD(wp), HIWORD(wp));
        // The code is copied out at once because the NMHDR belongs to the sender and need not
        // outlive the message.
        if (m == WM_NOTIFY)
            Notes.push_back(reinterpret_cast<const NMHDR*>(lp)->code);
        return DefWindowProcW(w, m, wp, lp);
    };
    // Initialised after Procedure and the two vectors, as members are set up in the order of
    // declaration: messages sent while the window is being created already run the handler. The
    // handler uses its own w because Top has no value yet at that time.
    HWND Top = MakeWindow(&Procedure, 400, 300);
    // The destructor body runs before the members go, so messages sent during destruction still
    // find Procedure and the vectors alive. The child controls are destroyed together with Top.
    ~Host() { DestroyWindow(Top); }

    // Position and size are in the client area of Top. For a child window the menu parameter
    // carries the control id, which comes back in the low word of WM_COMMAND and is what Count
    // looks for.
    HWND Make(const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h, int id) {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, Top,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    }
    int Count(int id, UINT code) const {
        int n = 0;
        for (const auto& c : Commands)
            n += c.first == id && c.second == code ? 1 : 0;
        return n;
    }
    // The key goes to the top-level window, not to a control, so it reaches whichever child has
    // the focus. Set the focus, or click a control that takes it, before calling this.
    void Key(UINT code) {
        ZRUser_InjectKey(Top, code, TRUE);
        ZRUser_InjectKey(Top, code, FALSE);
        Pump();
    }
    // The modifier must stay down until Key has pumped, since the control handles the key during
    // that pump. Releasing it earlier would queue the release before the key is handled.
    void Chord(UINT modifier, UINT code) {
        ZRUser_InjectKey(Top, modifier, TRUE);
        Key(code);
        ZRUser_InjectKey(Top, modifier, FALSE);
        Pump();
    }
    // Coordinates are those of Top's client area, not of the control. Press and release are both
    // queued before the pump; a test that needs the press handled first injects the two itself.
    void Click(int x, int y) {
        ZRUser_InjectMouse(Top, WM_LBUTTONDOWN, x, y);
        ZRUser_InjectMouse(Top, WM_LBUTTONUP, x, y);
        Pump();
    }
};

// Reads up to 511 UTF-16 units plus the terminator; a longer text comes back cut.
std::u16string Text(HWND window) {
    char16_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

// Reads the positions through the two pointers, as the packed return value of EM_GETSEL has 16
// bits for each. Equal values mean a bare caret without a selection.
std::pair<DWORD, DWORD> Selection(HWND edit) {
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
}

// Sends straight to the window, so neither the focus nor the queue matters and the text is in
// place on return. One message goes out per UTF-16 unit, so a character outside the basic plane
// arrives as two.
void Chars(HWND window, std::u16string_view text) {
    for (char16_t c : text)
        SendMessageW(window, WM_CHAR, c, 0);
}

// With the variable unset the expected back end is "offscreen"; otherwise its value must match the
// reported name exactly.
TEST(StandardControls, RunOnTheBackEndAskedFor) {
    const char* wanted = std::getenv("ZR_WINDOW_BACKEND");
    EXPECT_STREQ(ZRUser_GetBackendName(), wanted != nullptr ? wanted : "offscreen");
}

TEST(StandardControls, ClassesExistAndCreateFromTheirNames) {
    // The names are in mixed case on purpose of the lookup: window class names compare without
    // regard to case, so "BUTTON" and "edit" must be found as well.
    for (const char16_t* name : {u"Static", u"BUTTON", u"edit", u"ListBox", u"ComboBox", u"msctls_progress32",
                                 u"ScrollBar", u"SysDateTimePick32"}) {
        WNDCLASSEXW found{};
        EXPECT_TRUE(GetClassInfoExW(nullptr, name, &found)) << Outside::ToUtf8(name);
    }
    Host host;
    HWND label = host.Make(u"Static", u"Name:", SS_CENTERIMAGE, 0, 0, 80, 20, 0);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(Text(label), u"Name:");
    EXPECT_EQ(SendMessageW(label, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

// The caret is followed through typing, selecting and deleting. After "ab" it stands at 2, so
// Shift+Left selects from 1 to 2 and a typed A replaces the b. Home and Delete then take the first
// letter, which leaves the caret at 0, where Backspace has nothing to remove.
TEST(StandardControls, EditTypingNotifiesAndKeysMoveAndSelect) {
    Host host;
    HWND edit = host.Make(u"Edit", u"", WS_TABSTOP | ES_AUTOHSCROLL, 10, 10, 200, 24, 7);
    SetFocus(edit);
    host.Key(KeyA);
    host.Key(KeyB);
    EXPECT_EQ(Text(edit), u"ab");
    EXPECT_EQ(host.Count(7, EN_CHANGE), 2);
    EXPECT_EQ(host.Count(7, EN_SETFOCUS), 1);
    host.Chord(KeyShift, KeyLeft);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{1}, DWORD{2}));
    host.Chord(KeyShift, KeyA);
    EXPECT_EQ(Text(edit), u"aA") << "typing replaces the selection";
    host.Key(KeyHome);
    host.Key(KeyDelete);
    EXPECT_EQ(Text(edit), u"A");
    host.Key(KeyBack);
    EXPECT_EQ(Text(edit), u"A") << "nothing before the caret";
    // An end of -1 stands for the end of the text; with "A" left that is position 1.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{0}, DWORD{1}));
    EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, 0) << "Enter and Escape go to the dialog";
}

// Positions count UTF-16 units. In the text typed first, a is at 0, the halves of the pair at 1
// and 2, and b at 3. From the end at 4 two Left keys go to 3 and then to 1, as 2 would lie inside
// the pair; Right goes back from 1 to 3.
TEST(StandardControls, EditKeepsSurrogatePairsWhole) {
    Host host;
    HWND edit = host.Make(u"Edit", u"", 0, 0, 0, 200, 24, 1);
    SetFocus(edit);
    // U+1F332 arrives as two WM_CHAR messages, its halves.
    Chars(edit, u"a\U0001F332b");
    EXPECT_EQ(Text(edit), u"a\U0001F332b");
    host.Key(KeyLeft);
    host.Key(KeyLeft);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{1}, DWORD{1})) << "one step over the pair";
    host.Key(KeyRight);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{3}, DWORD{3}));
    host.Key(KeyBack);
    EXPECT_EQ(Text(edit), u"ab") << "backspace takes both halves";
    // The caret is at 1 after the backspace, so the pair goes in between a and b. Left steps back
    // over it, and Delete must take both halves forwards as Backspace took them backwards.
    Chars(edit, u"\U0001F332");
    host.Key(KeyLeft);
    host.Key(KeyDelete);
    EXPECT_EQ(Text(edit), u"ab");
    SetWindowTextW(edit, u"x\U0001F332");
    // The pair fills positions 1 and 2, so 2 falls between its halves and the start moves back to
    // 1.
    SendMessageW(edit, EM_SETSEL, 2, 2);
    EXPECT_EQ(Selection(edit).first, 1u) << "a selection never splits a pair";
    // A lone low half is dropped, a lone high half replaced by what follows.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    // The old text is still selected here, so a final text of just z shows both that the selection
    // was replaced and that neither lone half was kept.
    Chars(edit, std::u16string(1, char16_t(0xDC00)));
    Chars(edit, std::u16string(1, char16_t(0xD83C)) + u"z");
    EXPECT_EQ(Text(edit), u"z");
}

// Undo holds one step, and undoing swaps it: the text goes from ">start one" to "start one", back
// to ">start one", and Ctrl+Z removes the ">" once more. EM_UNDO, WM_UNDO and the key must all
// work on the same step.
TEST(StandardControls, EditUndoesTheLastEditAndUndoAgainRedoes) {
    Host host;
    HWND edit = host.Make(u"Edit", u"start", 0, 0, 0, 200, 24, 1);
    EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0)) << "setting the text leaves nothing to undo";
    SendMessageW(edit, EM_SETSEL, 5, 5);
    Chars(edit, u" one");
    // Moves the caret away from the typed " one", so the ">" is an edit of its own and the first
    // undo leaves " one" standing.
    SendMessageW(edit, EM_SETSEL, 0, 0);
    Chars(edit, u">");
    EXPECT_EQ(Text(edit), u">start one");
    SendMessageW(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(Text(edit), u"start one") << "only the last edit";
    SendMessageW(edit, WM_UNDO, 0, 0);
    EXPECT_EQ(Text(edit), u">start one");
    SetFocus(edit);
    host.Chord(KeyControl, KeyZ);
    EXPECT_EQ(Text(edit), u"start one");
    // An undo could be undone again at this point, so the buffer is not empty before the message;
    // afterwards EM_CANUNDO must answer no.
    SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
    EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0));
}

TEST(StandardControls, EditClipboardPasswordNumberAndLimit) {
    Host host;
    HWND lines = host.Make(u"Edit", u"line one\r\nline two", ES_MULTILINE, 0, 120, 200, 50, 5);
    // Positions 5 to 13 cover "one", the line break at 8 and 9, and "lin" of the second line. The
    // paste into a single-line edit has to stop at the break and give "one".
    SendMessageW(lines, EM_SETSEL, 5, 13);
    SendMessageW(lines, WM_COPY, 0, 0);
    HWND edit = host.Make(u"Edit", u"", ES_AUTOHSCROLL, 0, 0, 200, 24, 1);
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit), u"one") << "a single line takes the first line of the clipboard";
    SetWindowTextW(edit, u"first");
    SetFocus(edit);
    // Copies "fir" by key and pastes it at the end, which gives "firstfir". That clipboard text is
    // also what the password checks further down compare against.
    SendMessageW(edit, EM_SETSEL, 0, 3);
    host.Chord(KeyControl, KeyC);
    SendMessageW(edit, EM_SETSEL, 5, 5);
    host.Chord(KeyControl, KeyV);
    EXPECT_EQ(Text(edit), u"firstfir");

    HWND secret = host.Make(u"Edit", u"", ES_PASSWORD, 0, 30, 200, 24, 2);
    EXPECT_NE(SendMessageW(secret, EM_GETPASSWORDCHAR, 0, 0), 0);
    Chars(secret, u"hunter2");
    EXPECT_EQ(Text(secret), u"hunter2") << "the text itself is kept";
    // The whole password is selected first, so that copy and cut have something they could take;
    // without a selection the checks would pass for the wrong reason.
    SendMessageW(secret, EM_SETSEL, 0, -1);
    SendMessageW(secret, WM_COPY, 0, 0);
    SendMessageW(secret, WM_CUT, 0, 0);
    EXPECT_EQ(Text(secret), u"hunter2") << "a password cannot be cut";
    // Replaces all of "firstfir" by the clipboard. The result "fir" shows that neither the copy
    // nor the cut of the password reached it.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit), u"fir") << "nor copied: the clipboard still holds the earlier text";
    SendMessageW(secret, EM_SETPASSWORDCHAR, '*', 0);
    EXPECT_EQ(SendMessageW(secret, EM_GETPASSWORDCHAR, 0, 0), '*');

    HWND number = host.Make(u"Edit", u"", ES_NUMBER, 0, 60, 200, 24, 3);
    // Of "1a2-345" the letter and the hyphen are refused by ES_NUMBER and do not raise EN_MAXTEXT.
    // The digits 1 to 4 fill the limit, and the 5 is the one character that goes over it, hence a
    // single notification.
    SendMessageW(number, EM_LIMITTEXT, 4, 0);
    Chars(number, u"1a2-345");
    EXPECT_EQ(Text(number), u"1234");
    EXPECT_EQ(host.Count(3, EN_MAXTEXT), 1);

    // The clipboard still holds "fir", so an accepted paste would show in the text.
    HWND shown = host.Make(u"Edit", u"fixed", ES_READONLY, 0, 90, 200, 24, 4);
    Chars(shown, u"x");
    SendMessageW(shown, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(shown), u"fixed");
}

// Keys that are already queued must follow the focus as it stands when they are taken from the
// queue, not when they were injected. All three are in the queue before the loop starts, yet B has
// to land in the second field because the Tab ahead of it moves the focus.
TEST(StandardControls, KeysTypedAheadOfATabReachTheNextField) {
    Host host;
    HWND first = host.Make(u"Edit", u"", WS_TABSTOP, 0, 0, 100, 24, 1);
    HWND second = host.Make(u"Edit", u"", WS_TABSTOP, 0, 30, 100, 24, 2);
    ShowWindow(host.Top, SW_SHOW);
    SetFocus(first);
    for (UINT code : {KeyA, 23u /* Tab */, KeyB}) {
        ZRUser_InjectKey(host.Top, code, TRUE);
        ZRUser_InjectKey(host.Top, code, FALSE);
    }
    // Unlike an injected key this message names its window, so it stays with the first field
    // although the focus leaves it.
    PostMessageW(first, WM_CHAR, u'c', 0);
    MSG msg;
    // The dialog manager sees every message first, which is how Tab becomes a move of focus. What
    // it has handled must not be translated and dispatched again, or a key would be processed
    // twice.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessageW(host.Top, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    EXPECT_EQ(Text(first), u"ac") << "what the program posts keeps its window";
    EXPECT_EQ(Text(second), u"b");
    EXPECT_EQ(GetFocus(), second);
}

// A key through the dialog manager, as a dialog's loop takes it.
void DialogKey(HWND dialog, UINT code) {
    ZRUser_InjectKey(dialog, code, TRUE);
    ZRUser_InjectKey(dialog, code, FALSE);
    MSG msg;
    // Ends when the queue is empty instead of waiting for more. Characters that TranslateMessage
    // posts are picked up by a later turn of the same loop, so the typed text is there on return.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
}

TEST(StandardControls, RadioButtonsAreRound) {
    Host host;
    HWND radio = host.Make(u"Button", u"Oak", BS_AUTORADIOBUTTON, 10, 10, 100, 20, 3);
    SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    Pump();
    // Measures the text height with the device context of the control itself, as the size of the
    // mark depends on it.
    const int line = [&] {
        HDC dc = GetDC(radio);
        SIZE size{};
        GetTextExtentPoint32W(dc, u"Ag", 2, &size);
        ReleaseDC(radio, dc);
        return static_cast<int>(size.cy);
    }();
    // The side of the mark is the text height less 2, held between 9 and 20. With text 16 high it
    // is 14, and the mark is centred in the 20 high control: its top is 10 + (20 - 14) / 2 = 13.
    // The pixels checked below all follow from these values.
    const int box = std::max(9, std::min(line - 2, 20));
    const int left = 10, top = 10 + (20 - box) / 2;
    const COLORREF background = ZRUser_ReadPixel(host.Top, left + box + 2, top); // between mark and label
    // Within a little of the background (the ring's edge is smoothed), or far from it.
    const auto distance = [&](COLORREF c) {
        // The largest difference in one of the three colour channels. The checks leave a gap
        // between "background", at most 24, and "drawn", above 64, so that smoothing does not
        // decide the outcome.
        return std::max({std::abs(GetRValue(c) - GetRValue(background)), std::abs(GetGValue(c) - GetGValue(background)),
                         std::abs(GetBValue(c) - GetBValue(background))});
    };
    // The corners of the mark's square are background; the middle of each side and the centre are not.
    for (const auto& [x, y] : {std::pair{left, top}, std::pair{left + box - 1, top}, std::pair{left, top + box - 1},
                               std::pair{left + 1, top + 1}, std::pair{left + box - 2, top + box - 2}})
        EXPECT_LE(distance(ZRUser_ReadPixel(host.Top, x, y)), 24) << x - left << "," << y - top;
    // Taken with the corner checks this tells a ring from a square: a square mark would be drawn
    // at its corners too. The centre counts as drawn because the button was checked first.
    for (const auto& [x, y] :
         {std::pair{left + box / 2, top}, std::pair{left, top + box / 2}, std::pair{left + box / 2, top + box / 2}})
        EXPECT_GT(distance(ZRUser_ReadPixel(host.Top, x, y)), 64) << x - left << "," << y - top;
}

TEST(StandardControls, DialogKeysMoveOnPressTheDefaultAndWalkRadioGroups) {
    constexpr UINT KeyTab = 23;
    Host host;
    HWND notes = host.Make(u"Edit", u"", ES_MULTILINE | WS_TABSTOP, 0, 0, 200, 60, 1);
    HWND lines = host.Make(u"Edit", u"", ES_MULTILINE | ES_WANTRETURN | WS_TABSTOP, 0, 70, 200, 60, 2);
    // WS_GROUP here and on the OK button bounds the group to oak, pine and ash, and the arrow keys
    // wrap within it. Oak alone of the three is made with WS_TABSTOP, yet Tab must land on
    // whichever button is checked.
    HWND oak = host.Make(u"Button", u"Oak", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 0, 140, 80, 20, 3);
    HWND pine = host.Make(u"Button", u"Pine", BS_AUTORADIOBUTTON, 0, 165, 80, 20, 4);
    HWND ash = host.Make(u"Button", u"Ash", BS_AUTORADIOBUTTON, 0, 190, 80, 20, 5);
    HWND ok = host.Make(u"Button", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 100, 140, 80, 24, IDOK);
    ShowWindow(host.Top, SW_SHOW);

    // A multi-line edit keeps Tab and Enter for the dialog, unless it asks for Enter.
    SetFocus(notes);
    DialogKey(host.Top, KeyA);
    DialogKey(host.Top, KeyTab);
    EXPECT_EQ(GetFocus(), lines);
    EXPECT_EQ(Text(notes), u"a") << "no tab typed";
    // The A typed earlier is the whole text, so an unchanged "a" shows that Enter went to the
    // default button and not into the edit.
    SetFocus(notes);
    DialogKey(host.Top, KeyReturn);
    EXPECT_EQ(Text(notes), u"a") << "no line break";
    EXPECT_EQ(host.Count(IDOK, BN_CLICKED), 1) << "Enter presses the default button";
    SetFocus(lines);
    DialogKey(host.Top, KeyReturn);
    EXPECT_EQ(Text(lines), u"\r\n") << "ES_WANTRETURN";
    // Still 1: the Enter that made the line break must not press the default button as well.
    EXPECT_EQ(host.Count(IDOK, BN_CLICKED), 1);

    // Tabbing into a radio group lands on its checked button; out of it from any of them.
    SendMessageW(pine, BM_CLICK, 0, 0);
    // An assertion that stops the test, because the Tab checks below mean something only while
    // pine is the checked button.
    ASSERT_EQ(SendMessageW(pine, BM_GETCHECK, 0, 0), BST_CHECKED);
    SetFocus(lines);
    DialogKey(host.Top, KeyTab);
    EXPECT_EQ(GetFocus(), pine);
    DialogKey(host.Top, KeyTab);
    EXPECT_EQ(GetFocus(), ok);
    // GetNextDlgTabItem is asked directly, from members of the group that are not tab stops by
    // their style. Forwards it leaves the group for OK, from pine and from ash alike; backwards
    // from pine it gives oak.
    EXPECT_EQ(GetNextDlgTabItem(host.Top, pine, FALSE), ok);
    EXPECT_EQ(GetNextDlgTabItem(host.Top, pine, TRUE), oak) << "the tab stop before it";
    EXPECT_EQ(GetNextDlgTabItem(host.Top, ash, FALSE), ok);

    // Arrows move round the group and choose the button they reach.
    SetFocus(pine);
    DialogKey(host.Top, KeyDown);
    EXPECT_EQ(GetFocus(), ash);
    EXPECT_EQ(SendMessageW(ash, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(pine, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // Ash is the last of its group, so Down wraps to oak, and Up from oak wraps back to ash.
    // Neither step may leave for the OK button, which starts the next group.
    DialogKey(host.Top, KeyDown);
    EXPECT_EQ(GetFocus(), oak);
    DialogKey(host.Top, KeyUp);
    EXPECT_EQ(GetFocus(), ash);
    EXPECT_EQ(SendMessageW(ash, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST(StandardControls, MultiLineEditTakesEnterAndCountsLines) {
    Host host;
    HWND edit = host.Make(u"Edit", u"one\ntwo", ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 200, 80, 1);
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 2);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 3, 3);
    host.Key(KeyReturn);
    EXPECT_EQ(Text(edit), u"one\r\n\ntwo");
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 2, 0), 6);
    EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, 7, 0), 2);
    host.Key(KeyDown);
    host.Key(KeyDown);
    // A character index of -1 asks for the line that holds the caret.
    EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 2);
    // Home puts the caret at 6, the start of "two", and Backspace then removes the line feed at 5.
    // The break that Enter inserted at 3 and 4 stays.
    host.Key(KeyHome);
    host.Key(KeyBack);
    EXPECT_EQ(Text(edit), u"one\r\ntwo") << "a line break goes as one";
    // The query can carry the message in question. For Escape the edit must not claim the key, so
    // that a dialog can close on it, though it claims all keys when asked without a message.
    MSG escape{edit, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, VK_ESCAPE, reinterpret_cast<LPARAM>(&escape)) & DLGC_WANTALLKEYS, 0);
    EXPECT_NE(SendMessageW(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, 0);
}

TEST(StandardControls, ButtonsClickCheckAndKeepRadioGroupsExclusive) {
    Host host;
    HWND push = host.Make(u"Button", u"OK", BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 80, 24, IDOK);
    host.Click(20, 20);
    EXPECT_EQ(host.Count(IDOK, BN_CLICKED), 1);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONDOWN, 20, 20);
    Pump(); // the press takes the capture
    // The pointer leaves the button, which covers 10,10 to 90,34, while the button has the
    // capture. The release therefore still goes to the button, which has to see that it lies
    // outside and send no click.
    ZRUser_InjectMouse(host.Top, WM_MOUSEMOVE, 200, 200);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONUP, 200, 200);
    Pump();
    EXPECT_EQ(host.Count(IDOK, BN_CLICKED), 1) << "released outside: no click";
    EXPECT_EQ(GetFocus(), push);
    // Space reaches the button because the earlier press gave it the focus.
    host.Key(KeySpace);
    EXPECT_EQ(host.Count(IDOK, BN_CLICKED), 2);

    HWND check = host.Make(u"Button", u"Check", BS_AUTOCHECKBOX, 10, 40, 100, 20, 5);
    SendMessageW(check, BM_CLICK, 0, 0);

    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The point is inside the check box at 10,40. BM_CLICK and the mouse must behave alike: each
    // toggles the mark and sends one BN_CLICKED, which makes two.
    host.Click(15, 50);
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(host.Count(5, BN_CLICKED), 2);
    HWND plain = host.Make(u"Button", u"Manual", BS_CHECKBOX, 10, 60, 100, 20, 6);
    SendMessageW(plain, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "a plain check box leaves it to its owner";
    // BS_CHECKBOX has no third state, so the indeterminate value is stored as checked.
    SendMessageW(plain, BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), BST_CHECKED) << "two states only";

    HWND r1 = host.Make(u"Button", u"One", BS_AUTORADIOBUTTON | WS_GROUP, 10, 90, 100, 20, 11);
    HWND r2 = host.Make(u"Button", u"Two", BS_AUTORADIOBUTTON, 10, 110, 100, 20, 12);
    HWND r3 = host.Make(u"Button", u"Other group", BS_AUTORADIOBUTTON | WS_GROUP, 10, 130, 100, 20, 13);
    // The button of the other group is checked first. If choosing r1 or r2 cleared more than its
    // own group, r3 would have lost its mark by the time it is read.
    SendMessageW(r3, BM_CLICK, 0, 0);
    SendMessageW(r1, BM_CLICK, 0, 0);
    SendMessageW(r2, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(r2, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(r3, BM_GETCHECK, 0, 0), BST_CHECKED) << "another group is left alone";
    EXPECT_EQ(SendMessageW(r2, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_RADIOBUTTON);
}

// A button that loses the focus because a window around it hides is told, as with SetFocus: it
// stops drawing its focus frame, and keeps the pushed look BM_SETSTATE gave it.
TEST(StandardControls, AButtonLosesItsFocusFrameWhenItsParentHides) {
    Host host;
    HWND panel = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 150, 300, 100, host.Top, nullptr, nullptr,
                                 nullptr);
    HWND first = CreateWindowExW(0, u"Button", u"First", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_LEFT, 10, 10, 120,
                                 30, host.Top, nullptr, nullptr, nullptr);
    HWND second = CreateWindowExW(0, u"Button", u"Second", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_LEFT, 10, 50, 120,
                                  30, host.Top, nullptr, nullptr, nullptr);
    HWND inner = CreateWindowExW(0, u"Button", u"Inner", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24, panel,
                                 nullptr, nullptr, nullptr);
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    Pump();
    // One pixel in from the left edge of the second button, at half its height, read before any
    // button has had the focus. The same point is compared at the end, where a leftover focus
    // frame would change it.
    const COLORREF edge = ZRUser_ReadPixel(host.Top, 11, 65);

    // As the main window does on a switch of its work mode: the window hides and shows again
    // around the button that was just pressed, which keeps its pushed look.
    host.Click(50, 25);
    ASSERT_EQ(GetFocus(), first);
    SendMessageW(first, BM_SETSTATE, BST_PUSHED, 0);
    ShowWindow(host.Top, SW_HIDE);
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    Pump();
    // Hiding the window takes the focus away, and showing it again does not give it back.
    EXPECT_EQ(GetFocus(), nullptr);
    // Compared without a mask: the pushed bit must be there and the focus bit must not.
    EXPECT_EQ(SendMessageW(first, BM_GETSTATE, 0, 0), BST_PUSHED);
    host.Click(50, 65);
    Pump();
    EXPECT_EQ(GetFocus(), second);
    // Moving the focus to another button must leave the pushed look of the first as BM_SETSTATE
    // set it.
    EXPECT_EQ(SendMessageW(first, BM_GETSTATE, 0, 0), BST_PUSHED);
    EXPECT_EQ(SendMessageW(second, BM_GETSTATE, 0, 0) & BST_FOCUS, BST_FOCUS);
    ShowWindow(host.Top, SW_HIDE);
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    Pump();
    EXPECT_EQ(SendMessageW(second, BM_GETSTATE, 0, 0) & BST_FOCUS, 0u);
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, 11, 65), edge) << "no focus frame left on the screen";

    // A hidden parent takes the focus from its child the same way.
    SetFocus(inner);
    // Makes sure the button had the focus bit, since the check after hiding the panel would
    // otherwise prove nothing.
    ASSERT_EQ(SendMessageW(inner, BM_GETSTATE, 0, 0) & BST_FOCUS, BST_FOCUS);
    ShowWindow(panel, SW_HIDE);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(SendMessageW(inner, BM_GETSTATE, 0, 0) & BST_FOCUS, 0u);
}

TEST(StandardControls, PushButtonsKeepTheirImageAndPlaceTheirTextLeft) {
    Host host;
    HWND left = host.Make(u"Button", u"Ab", BS_PUSHBUTTON | BS_LEFT, 10, 10, 200, 24, 7);
    host.Make(u"Button", u"Ab", BS_PUSHBUTTON, 10, 40, 200, 24, 8);
    HICON first = LoadIconW(nullptr, IDI_APPLICATION);
    // A made-up handle that differs from the first, as these checks just compare the value the
    // button returns.
    HICON second = reinterpret_cast<HICON>(static_cast<std::intptr_t>(2));
    // BM_SETIMAGE answers with the image it replaces: 0 at first, then the first icon.
    EXPECT_EQ(SendMessageW(left, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(first)), 0);
    EXPECT_EQ(SendMessageW(left, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(second)),
              reinterpret_cast<LRESULT>(first));
    EXPECT_EQ(SendMessageW(left, BM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(second));
    // An image type the button does not know must return 0 and leave the icon that is set
    // untouched.
    EXPECT_EQ(SendMessageW(left, BM_SETIMAGE, 7, reinterpret_cast<LPARAM>(first)), 0) << "no image of that kind";
    EXPECT_EQ(SendMessageW(left, BM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(second));
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    Pump();
    // The label's ink: in the first quarter of the left button, in the middle of the other.
    const auto inked = [&](int top, int from, int to) {
        // The face colour is sampled two pixels in from the left edge at half height, a point that
        // must stay clear of the label and the border. The rows searched leave out the top and
        // bottom four of the 24, so the frame is not taken for ink.
        const COLORREF face = ZRUser_ReadPixel(host.Top, 12, top + 12);
        for (int x = from; x < to; ++x)
            for (int y = top + 4; y < top + 20; ++y)
                if (ZRUser_ReadPixel(host.Top, x, y) != face)
                    return true;
        return false;
    };
    // Both buttons run from x 10 to 210. The left-aligned label must show between 12 and 60 with
    // nothing from 80 on; the centred one must show around the middle at 110 and leave the left
    // part blank.
    EXPECT_TRUE(inked(10, 12, 60));
    EXPECT_FALSE(inked(10, 80, 200));
    EXPECT_FALSE(inked(40, 12, 60));
    EXPECT_TRUE(inked(40, 80, 140));
}

TEST(StandardControls, ListBoxKeepsItemsSortedAndSelects) {
    Host host;
    HWND list = host.Make(u"ListBox", u"", LBS_NOTIFY | LBS_SORT, 10, 10, 120, 100, 3);
    // Added out of order: sorted they are Ash, oak and pine, which gives the indexes 0, 1 and 2
    // used below.
    for (const char16_t* item : {u"pine", u"Ash", u"oak"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    char16_t buffer[32] = {};
    SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(buffer));
    EXPECT_EQ(std::u16string(buffer), u"oak");
    // A start of -1 searches from the first item. LB_FINDSTRING matches a beginning and
    // LB_FINDSTRINGEXACT the whole text, both without regard to case.
    EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"P")), 2);
    EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"OAK")), 1);
    // An index past the end is refused, and there is still no selection afterwards.
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 7, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
    const int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    // Aims at the middle of the second row: 10 is the top of the list and 1 its border. With rows
    // 16 high that is 10 + 1 + 16 + 8 = 35.
    host.Click(20, 10 + 1 + row + row / 2);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(host.Count(3, LBN_SELCHANGE), 1);
    host.Key(KeyDown);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    // LB_DELETESTRING answers with the number of items left. The selected pine moves from index 2
    // to 1 as Ash goes, and the selection must move with it.
    EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1) << "the selection follows its item";
    EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 5, 0), LB_ERR);
}

TEST(StandardControls, DropDownListChoosesByKeysAndByTheListsMouse) {
    Host host;
    HWND combo = host.Make(u"ComboBox", u"", CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_TABSTOP, 10, 10, 150, 24, 4);
    // The box has no CBS_SORT, so the items keep this order: Willow is 2 and Poplar 3.
    for (const char16_t* item : {u"Birch", u"Alder", u"Willow", u"Poplar", u"Maple"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 5);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    SetFocus(combo);
    // On a closed list Down chooses at once and notifies; from no selection it takes the first
    // item.
    host.Key(KeyDown);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Text(combo), u"Birch");
    EXPECT_EQ(host.Count(4, CBN_SELCHANGE), 1);
    host.Key(KeyF4);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_NE(SendMessageW(combo, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, 0)
        << "Enter closes the list, not the dialog";
    // In the open list the keys move a highlight from 0 to 2, and the selection changes to Willow
    // only when Enter accepts it.
    host.Key(KeyDown);
    host.Key(KeyDown);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0) << "moving in the open list chooses nothing yet";
    host.Key(KeyReturn);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(Text(combo), u"Willow");
    EXPECT_EQ(host.Count(4, CBN_CLOSEUP), 1);

    // The mouse: a press opens the list below the box; a release on an item chooses it.
    host.Click(50, 20);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // The height of a list row is the text height plus 4. With text 16 high a row is 20, and the
    // click below goes to 10 + 24 + 1 + 60 + 10 = 105, the middle of the fourth row.
    const int row = [&] {
        HDC dc = GetDC(combo);
        SIZE size{};
        GetTextExtentPoint32W(dc, u"Ag", 2, &size);
        ReleaseDC(combo, dc);
        return static_cast<int>(size.cy) + 4;
    }();
    // Through the capture of the open list: a point of the host below the box.
    host.Click(50, 10 + 24 + 1 + 3 * row + row / 2);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(Text(combo), u"Poplar");
    host.Click(50, 20);
    // A point inside the 400 by 300 host but away from the box and its list. The choice must stay
    // at Poplar and the closing count as cancelled, which has not happened earlier in this test.
    host.Click(390, 290);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) << "a press elsewhere closes the list";
    EXPECT_EQ(Text(combo), u"Poplar");
    EXPECT_EQ(host.Count(4, CBN_SELENDCANCEL), 1);
}

TEST(StandardControls, DropDownComboBoxesAreAsHighAsTheirField) {
    Host host;
    // Sized as Win32 programs size them: the height counts the list below.
    HWND list = host.Make(u"ComboBox", u"", CBS_DROPDOWNLIST, 10, 10, 150, 200, 4);
    HWND edit = host.Make(u"ComboBox", u"", CBS_DROPDOWN, 10, 50, 150, 200, 5);
    HWND simple = host.Make(u"ComboBox", u"", CBS_SIMPLE, 200, 10, 150, 120, 6);
    // One row is the text height plus 4, and the closed box adds 4 more. With text 16 high that
    // gives 20 and 24, whatever height was asked for.
    const int row = [&] {
        HDC dc = GetDC(list);
        SIZE size{};
        GetTextExtentPoint32W(dc, u"Ag", 2, &size);
        ReleaseDC(list, dc);
        return static_cast<int>(size.cy) + 4;
    }();
    for (HWND combo : {list, edit}) {
        RECT rect{};
        GetWindowRect(combo, &rect);
        EXPECT_EQ(rect.right - rect.left, 150);
        EXPECT_EQ(rect.bottom - rect.top, row + 4);
        EXPECT_LT(rect.bottom - rect.top, 30) << "about the height of an edit";
        // The new height of 180 again counts the list and must be reduced in the same way when a
        // program lays its window out anew.
        MoveWindow(combo, 10, 90, 120, 180, TRUE);
        GetWindowRect(combo, &rect);
        EXPECT_EQ(rect.bottom - rect.top, row + 4) << "also when moved";
    }
    RECT rect{};
    GetWindowRect(simple, &rect);
    EXPECT_EQ(rect.bottom - rect.top, 120) << "a simple combo box shows its list inside";
    // The list still drops below the field.
    SetFocus(list);
    host.Key(KeyF4);
    EXPECT_TRUE(SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0));
}

// A simple combo box is its field of one line with the list open below it, and no arrow.
TEST(StandardControls, ASimpleComboBoxShowsItsListOpenBelowAFieldOfOneLine) {
    Host host;
    HWND combo = host.Make(u"ComboBox", u"", CBS_SIMPLE | CBS_HASSTRINGS | CBS_AUTOHSCROLL, 10, 10, 150, 225, 4);
    for (const char16_t* item : {u"Id", u"Name", u"Species", u"Height", u"Owner"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    // Row height as the list draws it, from which the positions of the rows below are worked out.
    // With text 16 high it is 20, the list's first row starts at 37 and the middle of row 3 is at
    // 107.
    const int row = [&] {
        HDC dc = GetDC(combo);
        SIZE size{};
        GetTextExtentPoint32W(dc, u"Ag", 2, &size);
        ReleaseDC(combo, dc);
        return static_cast<int>(size.cy) + 4;
    }();
    RECT rect{};
    GetWindowRect(combo, &rect);
    EXPECT_EQ(rect.bottom - rect.top, 225);
    // The field is a child edit of the combo box and is found by its id, 1001.
    HWND edit = GetDlgItem(combo, 1001);
    ASSERT_NE(edit, nullptr);
    GetWindowRect(edit, &rect);
    EXPECT_EQ(rect.bottom - rect.top, row + 2) << "the field is one line high";
    EXPECT_GT(rect.right - rect.left, 140) << "and as wide as the box: no button beside it";
    EXPECT_EQ(Text(edit), u"Id");
    // Every item's text stands in its row of the open list (the list starts below the field).
    const int listTop = 10 + row + 4 + 2 + 1;
    // Counts dark pixels in a strip one row high, from x 14 to 69, as a sign that text is drawn
    // there. The red channel alone serves as the measure.
    const auto dark = [&](int top) {
        int count = 0;
        for (int y = top; y < top + row; ++y)
            for (int x = 14; x < 70; ++x)
                count += GetRValue(ZRUser_ReadPixel(host.Top, x, y)) < 0x80 ? 1 : 0;
        return count;
    };
    // Starts at 1 and leaves out row 0, which is the current selection.
    for (int i = 1; i < 5; ++i)
        EXPECT_GT(dark(listTop + i * row), 5) << "row " << i;
    EXPECT_EQ(dark(listTop + 7 * row), 0) << "below the items the list is empty";
    // A press on a row chooses it; the list never drops.
    host.Click(40, listTop + 3 * row + row / 2);
    // The list of a simple box is part of the box, so it does not count as dropped down, neither
    // after a press nor when CB_SHOWDROPDOWN asks for it.
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(Text(edit), u"Height");
    EXPECT_EQ(host.Count(4, CBN_SELCHANGE), 1);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
}

// Another X client takes the keyboard focus, as a click on another program does.
class OtherClient {
public:
    // Opens a connection of its own, so the server sees a client separate from the one under test.
    // If that fails m_display stays null and no window is made; check Ok() before TakeFocus(),
    // which does not test for it.
    OtherClient() : m_display(XOpenDisplay(nullptr)) {
        if (m_display == nullptr)
            return;
        XSetWindowAttributes attributes{};
        // Without this mask the server would send no MapNotify, and the loop below would wait for
        // ever.
        attributes.event_mask = StructureNotifyMask;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), 300, 300, 50, 50, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWEventMask, &attributes);
        XMapWindow(m_display, m_window);
        // Waits until the window is mapped, because XSetInputFocus on a window that cannot be
        // viewed is an error.
        for (XEvent event; XNextEvent(m_display, &event), event.type != MapNotify;) {
        }
    }
    // Closing the connection also destroys the window. The object owns the connection, so a copy
    // would close it twice.
    ~OtherClient() {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    bool Ok() const { return m_display != nullptr; }
    void TakeFocus() {
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        // Waits until the server has processed the request, so the focus has moved when the call
        // returns. Without it the request could sit in the client's output buffer.
        XSync(m_display, False);
    }

private:
    ::Display* m_display;
    ::Window m_window = 0;
};

TEST(StandardControls, MenusAndOpenListsCloseWhenAnotherProgramTakesTheFocus) {
    // The test needs a real X server with a second client, so it is skipped on other back ends.
    if (std::string(ZRUser_GetBackendName()) != "x11")
        GTEST_SKIP() << "needs the X11 back end";
    Host host;
    HWND combo = host.Make(u"ComboBox", u"", CBS_DROPDOWNLIST | CBS_HASSTRINGS, 10, 10, 150, 200, 4);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Birch"));
    ShowWindow(host.Top, SW_SHOW);
    SetForegroundWindow(host.Top);
    SetFocus(combo);
    OtherClient other;
    ASSERT_TRUE(other.Ok());
    // The X server works asynchronously, so both this and the closing of the list are awaited by
    // pumping rather than checked once.
    ASSERT_TRUE(ZrTesting::PumpUntil([&] { return IsWindowVisible(host.Top); }));
    host.Key(KeyF4);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    other.TakeFocus();
    EXPECT_TRUE(ZrTesting::PumpUntil([&] { return !SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0); }))
        << "the open list closes";

    // A menu being tracked ends without a choice.
    SetForegroundWindow(host.Top);
    HMENU menu = CreatePopupMenu();
    char16_t text[] = u"Item";
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_STRING;
    item.wID = 7;
    item.dwTypeData = text;
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &item);
    // The timer callback is a plain function and cannot capture, so it reaches the other client
    // through a static pointer. The pointer is used while TrackPopupMenuEx runs, when the client
    // is still alive.
    static OtherClient* s_other = nullptr;
    s_other = &other;
    // TrackPopupMenuEx does not return until the menu ends, so the focus has to be taken from a
    // timer that fires in its loop. The timer is killed first and therefore acts once.
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        s_other->TakeFocus();
    });
    const auto started = std::chrono::steady_clock::now();
    // With TPM_RETURNCMD the result is the id of the chosen item. The one item has id 7, so 0 can
    // only mean that nothing was chosen.
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 20, 20, host.Top, nullptr), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    DestroyMenu(menu);
}

TEST(StandardControls, EditableComboBoxTypesAndDeletesItems) {
    Host host;
    HWND combo = host.Make(u"ComboBox", u"", CBS_DROPDOWN | CBS_AUTOHSCROLL, 10, 10, 150, 24, 4);
    for (const char16_t* item : {u"a", u"b", u"c", u"d", u"e", u"f"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SetFocus(combo);
    host.Key(KeyA);
    host.Key(KeyB);
    EXPECT_EQ(Text(combo), u"ab");
    EXPECT_EQ(host.Count(4, CBN_EDITCHANGE), 2);
    host.Key(KeyDown);
    EXPECT_EQ(Text(combo), u"a") << "the arrows choose an item";
    // Deletes index 2 three times, because the items after it move up: c goes first, then d, then
    // e. That leaves a, b and f, with f at index 2.
    for (int i = 0; i < 3; ++i)
        SendMessageW(combo, CB_DELETESTRING, 2, 0);
    char16_t buffer[8] = {};
    SendMessageW(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buffer));
    EXPECT_EQ(std::u16string(buffer), u"f") << "items 2, 3 and 4 are gone";
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
}

// A box made narrow, its caret at the end of its text, then widened: the text shows from its
// start, as in a box that was wide from the first.
TEST(StandardControls, AWidenedEditShowsItsTextFromTheStart) {
    Host host;
    HWND wide = host.Make(u"Edit", u"", ES_AUTOHSCROLL, 0, 0, 200, 24, 1);
    // Two pixels wide, so the caret at the end of the text forces the field to scroll. After
    // widening, that scroll must be taken back.
    HWND widened = host.Make(u"Edit", u"", ES_AUTOHSCROLL, 0, 30, 2, 24, 2);
    for (HWND edit : {wide, widened}) {
        SetWindowTextW(edit, u"0000");
        SendMessageW(edit, EM_SETSEL, 4, 4);
    }
    MoveWindow(widened, 0, 30, 200, 24, TRUE);
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    // Counts the dark pixels of one edit, 24 rows by 60 columns. Equal counts for both edits mean
    // that the same digits are visible; a field still scrolled would show fewer.
    const auto dark = [&](int top) {
        int count = 0;
        for (int y = top; y < top + 24; ++y)
            for (int x = 0; x < 60; ++x)
                count += GetRValue(ZRUser_ReadPixel(host.Top, x, y)) < 0x80 ? 1 : 0;
        return count;
    };
    EXPECT_GT(dark(0), 20) << "the digits show";
    EXPECT_EQ(dark(30), dark(0));
}

// CB_SETEDITSEL with a start of -1 drops the selection of the box's text.
TEST(StandardControls, AnEditableComboBoxDropsItsSelectionForAStartOfMinusOne) {
    Host host;
    HWND combo = host.Make(u"ComboBox", u"", CBS_DROPDOWN, 0, 0, 150, 24, 1);
    SetWindowTextW(combo, u"30");
    // The low word is the start and the high word the end. An end of 0xFFFF is -1, the end of the
    // text, so "30" is selected from 0 to 2.
    SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, 0xFFFF));
    DWORD start = 0, end = 0;
    SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(DWORD{0}, DWORD{2}));
    SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0xFFFF, 0));
    SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Compares the two ends with each other, so the test asks for an empty selection and not for a
    // particular caret position.
    EXPECT_EQ(start, end);
    EXPECT_EQ(Text(combo), u"30");
}

TEST(StandardControls, ProgressBarClampsStepsAndRunsTheMarquee) {
    Host host;
    HWND bar = host.Make(u"msctls_progress32", u"", 0, 0, 0, 100, 10, 1);
    // The answer is the range that was replaced, low and high packed in one value: the default of
    // 0 to 100.
    EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE32, 10, 20), MAKELONG(0, 100));
    // PBM_SETPOS returns the position before it: 10, because the new range had already raised the
    // initial 0 to its lower end. The 50 is held to 20, as the 5 further down is held to 10.
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 50, 0), 10);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 20);
    SendMessageW(bar, PBM_SETPOS, 5, 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 10);
    SendMessageW(bar, PBM_SETSTEP, 4, 0);
    // From 10 the steps of 4 give 14, 18 and then 22. That is 2 past the end, so the bar starts
    // over at 10 + 2 = 12.
    for (int i = 0; i < 3; ++i)
        SendMessageW(bar, PBM_STEPIT, 0, 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 12) << "past the end it starts over";
    PBRANGE range{};
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range)), 20);
    EXPECT_EQ(range.iLow, 10);

    SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(200, 0, 0));
    SendMessageW(bar, PBM_SETBKCOLOR, 0, RGB(0, 0, 200));
    // 15 is half way through the range of 10 to 20, so the 100 wide bar is filled to about x 50.
    // The pixel at 30 must have the bar colour and the one at 70 the background.
    SendMessageW(bar, PBM_SETPOS, 15, 0);
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, 30, 5), RGB(200, 0, 0));
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, 70, 5), RGB(0, 0, 200));

    HWND marquee = host.Make(u"msctls_progress32", u"", PBS_MARQUEE, 0, 20, 100, 10, 2);
    EXPECT_TRUE(SendMessageW(marquee, PBM_SETMARQUEE, TRUE, 1));
    MSG msg;
    int ticks = 0;
    // GetMessageW blocks until something arrives, so the loop ends once three timer messages for
    // the marquee have come. They are dispatched as well, so the control handles its own ticks.
    while (ticks < 3 && GetMessageW(&msg, nullptr, 0, 0)) {
        ticks += msg.message == WM_TIMER && msg.hwnd == marquee ? 1 : 0;
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(ticks, 3);
    SendMessageW(marquee, PBM_SETMARQUEE, FALSE, 0);
}

TEST(StandardControls, ScrollInfoIsClampedToRangeAndPage) {
    Host host;
    HWND bar = host.Make(u"ScrollBar", u"", SBS_VERT, 0, 0, 16, 100, 9);
    // Range 0 to 99, page 10, position 500. The highest position leaves a full page in view, 99 -
    // 10 + 1 = 90, and SetScrollInfo returns that value and not the one asked for.
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 99, 10, 500, 0};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, TRUE), 90);
    SCROLLINFO read{sizeof read, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &read));
    EXPECT_EQ(read.nMax, 99);
    EXPECT_EQ(read.nPage, 10u);
    EXPECT_EQ(read.nPos, 90);
    SCROLLINFO window{sizeof window, SIF_RANGE | SIF_POS, 0, 10, 0, -3, 0};
    // A window's own bar follows the same rule: -3 is raised to the minimum of 0. The horizontal
    // bar was not set up, so asking for it must fail.
    EXPECT_EQ(SetScrollInfo(host.Top, SB_VERT, &window, FALSE), 0);
    EXPECT_FALSE(GetScrollInfo(host.Top, SB_HORZ, &read));
    // A press on the lower arrow asks the parent to scroll a line.
    std::vector<WPARAM> scrolls;
    // This window gets its own handler, which refers to locals of the test; the window is
    // destroyed at the end, before they go out of scope.
    Handler parent = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_VSCROLL)
            scrolls.push_back(wp);
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&parent, 100, 120);
    HWND child = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 16, 100, top, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // The point is near the lower end of the 16 by 100 bar, on its arrow. The press sends
    // SB_LINEDOWN and the release SB_ENDSCROLL, hence two messages.
    ZRUser_InjectMouse(top, WM_LBUTTONDOWN, 8, 95);
    ZRUser_InjectMouse(top, WM_LBUTTONUP, 8, 95);
    Pump();
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(LOWORD(scrolls[0]), SB_LINEDOWN);
    EXPECT_EQ(LOWORD(scrolls[1]), SB_ENDSCROLL);
    DestroyWindow(top);
}

TEST(StandardControls, DatePickerEditsTheDateAndRefusesInvalidOnes) {
    Host host;
    HWND picker = host.Make(u"SysDateTimePick32", u"", DTS_SHORTDATECENTURYFORMAT | DTS_APPCANPARSE, 0, 0, 120, 24, 8);
    // The third field is the day of the week, left at 0. The control works it out from the date,
    // as the check for Thursday shows.
    SYSTEMTIME date{2024, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_TRUE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&date)));
    EXPECT_EQ(Text(picker), u"2024-02-29");
    // 2023 is no leap year, so 29 February does not exist and the message must fail.
    SYSTEMTIME wrong{2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&wrong)));
    EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_NONE, 0)) << "only with DTS_SHOWNONE";
    SetFocus(picker);
    // The key acts on the day here. February 2024 has 29 days, so Up goes from 29 to 1 and leaves
    // the month as it is.
    host.Key(KeyUp);
    SYSTEMTIME read{};
    EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&read)), GDT_VALID);
    EXPECT_EQ(read.wDay, 1) << "the day wraps within its month";
    EXPECT_EQ(read.wDayOfWeek, 4) << "1 February 2024 was a Thursday";
    // Two steps left go from the day over the month to the year, which Down lowers from 2024 to
    // 2023.
    host.Key(KeyLeft);
    host.Key(KeyLeft);
    host.Key(KeyDown);
    SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.wYear, 2023);
    // One notification for each of the two keys that changed the date. Setting it by message sent
    // none.
    EXPECT_EQ(host.Notes.size(), 2u);
    EXPECT_EQ(host.Notes.back(), DTN_DATETIMECHANGE);
}

TEST(StandardControls, MessageBoxAnswersWithTheButtonChosen) {
    struct Case {
        UINT Type;
        UINT Key;
        int Expected;
    };
    // Escape answers IDOK in a box whose one button is OK, and IDCANCEL where there is a Cancel
    // button. Enter takes the default button: the first, unless MB_DEFBUTTON2 moves it.
    const Case cases[] = {{MB_OK, KeyReturn, IDOK},
                          {MB_OK | MB_ICONINFORMATION, 9 /* Escape */, IDOK},
                          {MB_OKCANCEL, 9, IDCANCEL},
                          {MB_YESNO | MB_ICONQUESTION, KeyReturn, IDYES},
                          {MB_YESNO | MB_DEFBUTTON2, KeyReturn, IDNO},
                          {MB_YESNOCANCEL | MB_ICONWARNING, 9, IDCANCEL}};
    for (const Case& c : cases) {
        // Static, so that the timer callback can read it without a capture. It is assigned on a
        // line of its own because the initialiser of a static runs just once.
        static UINT key;
        key = c.Key;
        // The box runs its own loop: the key comes from a timer inside it.
        const UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
            HWND box = GetForegroundWindow();
            // A timer repeats until it is killed, and a second turn would inject the key again.
            KillTimer(nullptr, id);
            ZRUser_InjectKey(box, key, TRUE);
            ZRUser_InjectKey(box, key, FALSE);
        });
        ASSERT_NE(timer, 0u);
        EXPECT_EQ(MessageBoxW(nullptr, u"Delete the layer?\nIt cannot be undone.", u"Arborist", c.Type), c.Expected)
            << c.Type;
    }
    // No timer is set for this call: it must return 0 without showing a box, as nothing here would
    // close one.
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", 0x7), 0) << "an unknown set of buttons";
}

// The buttons a box was shown with, read inside its loop; the box is then closed.
std::vector<std::u16string> g_boxButtons;

TEST(StandardControls, MessageBoxButtonsFollowTheInterfaceLanguage) {
    struct Case {
        LANGID Language;
        UINT Type;
        std::vector<std::u16string> Buttons;
    };
    const LANGID slovenian = MAKELANGID(LANG_SLOVENIAN, SUBLANG_DEFAULT), english = MAKELANGID(LANG_ENGLISH, 1);
    const Case cases[] = {{slovenian, MB_OK, {u"V redu"}},
                          {slovenian, MB_OKCANCEL, {u"V redu", u"Prekliči"}},
                          {slovenian, MB_YESNO, {u"Da", u"Ne"}},
                          {slovenian, MB_YESNOCANCEL, {u"Da", u"Ne", u"Prekliči"}},
                          {slovenian, MB_RETRYCANCEL, {u"Poskusi znova", u"Prekliči"}},
                          {slovenian, MB_ABORTRETRYIGNORE, {u"Prekini", u"Poskusi znova", u"Prezri"}},
                          {english, MB_YESNOCANCEL, {u"Yes", u"No", u"Cancel"}},
                          {english, MB_OK, {u"OK"}}};
    for (const Case& c : cases) {
        // The language is a property of the thread and must be set before the box is made, since
        // that is when its buttons get their text.
        SetThreadUILanguage(c.Language);
        // The callback appends to a list shared by all cases, so what the previous box left must
        // go first.
        g_boxButtons.clear();
        const UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
            HWND box = GetForegroundWindow();
            KillTimer(nullptr, id);
            // Visits the children in the order of the windows, and the expected lists give the
            // buttons in that same order. Returning TRUE keeps the enumeration going to the last
            // child.
            EnumChildWindows(
                box,
                [](HWND child, LPARAM) -> BOOL {
                    char16_t name[16] = {}, text[64] = {};
                    GetClassNameW(child, name, 16);
                    GetWindowTextW(child, text, 64);
                    if (std::u16string(name) == u"Button") {
                        g_boxButtons.emplace_back(text);
                        // Each label is whole inside its button.
                        RECT rect{};
                        GetClientRect(child, &rect);
                        HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
                        HDC dc = CreateCompatibleDC(nullptr);
                        // The text must be measured with the button's own font, as a new device
                        // context starts with another. The previous object is selected back before
                        // the context is deleted.
                        HGDIOBJ previous = SelectObject(dc, font);
                        SIZE size{};
                        GetTextExtentPoint32W(dc, text, static_cast<int>(std::u16string(text).size()), &size);
                        SelectObject(dc, previous);
                        DeleteDC(dc);
                        EXPECT_LT(size.cx, rect.right) << Outside::ToUtf8(text);
                    }
                    return TRUE;
                },
                0);
            // The sets of buttons have no answer in common, so several are tried: a Yes/No box has
            // IDNO, and Abort/Retry/Ignore has IDABORT. IsWindow skips the rest once the box is
            // gone.
            for (const int answer : {IDCANCEL, IDOK, IDNO, IDABORT})
                if (IsWindow(box))
                    SendMessageW(box, WM_COMMAND, answer, 0);
        });
        ASSERT_NE(timer, 0u);
        MessageBoxW(nullptr, u"Osvežim podatke?", u"Osveževanje podatkov", c.Type);
        EXPECT_EQ(g_boxButtons, c.Buttons) << c.Type;
    }
    // The setting would otherwise carry over into later tests on this thread.
    SetThreadUILanguage(0);
}

// The box a timer found in front, and whether it still stood when its owner was enabled again.
HWND g_frontBox = nullptr;
// Gets one entry for each WM_ENABLE that enables the owner, so its length shows how often that
// happened and its value whether the box still existed.
std::vector<bool> g_boxStoodAtEnable;

// The owner takes input again before its box goes, whether the box is closed or answered: a
// close that reaches the owner as soon as the box is gone is not refused as a disabled one's.
TEST(StandardControls, AMessageBoxEnablesItsOwnerBeforeItGoes) {
    Host host;
    // Replaces the recording handler of Host; the window calls through the same address and uses
    // the new one from here on.
    host.Procedure = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_ENABLE && wp == TRUE)
            g_boxStoodAtEnable.push_back(IsWindow(g_frontBox) != FALSE);
        return DefWindowProcW(w, m, wp, lp);
    };
    ShowWindow(host.Top, SW_SHOW);
    // The two ways out of a box: WM_CLOSE, and the command of its OK button. Both must return
    // IDOK, as the box has no Cancel.
    for (const UINT answer : {UINT(WM_CLOSE), UINT(WM_COMMAND)}) {
        SCOPED_TRACE(answer);
        g_boxStoodAtEnable.clear();
        static UINT s_answer;
        s_answer = answer;
        const UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            g_frontBox = GetForegroundWindow();
            // Posted and not sent, so the callback has returned before the box starts to close.
            PostMessageW(g_frontBox, s_answer, s_answer == WM_COMMAND ? IDOK : 0, 0);
        });
        ASSERT_NE(timer, 0u);
        EXPECT_EQ(MessageBoxW(host.Top, u"Saved.", u"Arborist", MB_OK), IDOK);
        EXPECT_FALSE(IsWindow(g_frontBox));
        EXPECT_TRUE(IsWindowEnabled(host.Top));
        // Exactly one entry, and true: the owner was enabled once, while the box was still a
        // window.
        EXPECT_EQ(g_boxStoodAtEnable, std::vector<bool>{true});
    }
}

TEST(StandardControls, ControlsAskTheirParentForColours) {
    Host host;
    // Static because the control draws with the brush after the handler has returned, so it must
    // outlive the message.
    static HBRUSH dark = CreateSolidBrush(RGB(32, 32, 32));
    host.Procedure = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_CTLCOLORSTATIC) {
            SetTextColor(reinterpret_cast<HDC>(wp), RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(dark);
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND check = host.Make(u"Button", u"Dark", BS_AUTOCHECKBOX, 0, 0, 100, 20, 1);
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    // Near the right end of the control, past the short label, so the pixel shows the background.
    // The check box asks with WM_CTLCOLORSTATIC, the one message the handler answers.
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, 95, 10), RGB(32, 32, 32)) << "the parent's brush";
    // A point in the mark itself, which must not be painted over with the parent's brush.
    EXPECT_NE(ZRUser_ReadPixel(host.Top, 4, 10), RGB(32, 32, 32)) << "the checked box";
}

// A scroll-bar control takes its look from its parent's colours, from a dark visual style and
// from the scroll-bar test: a test that says light keeps the bar light under a dark parent.
int g_barLook = ZRUSER_BARS_OWN;

TEST(StandardControls, AScrollBarsLookComesFromItsParentItsStyleAndTheTest) {
    // The cases give the order of precedence. A light answer from the test overrules a dark
    // parent, but not the dark visual style: the last case stays dark although the test says
    // light.
    struct Case {
        bool DarkParent;
        const char16_t* Style;
        int Look;
        COLORREF Ground;
    };
    const Case cases[] = {
        {false, nullptr, ZRUSER_BARS_OWN, RGB(240, 240, 240)},
        {true, nullptr, ZRUSER_BARS_OWN, RGB(23, 23, 23)},
        {false, u"DarkMode_Explorer", ZRUSER_BARS_OWN, RGB(23, 23, 23)},
        {false, nullptr, ZRUSER_BARS_DARK, RGB(23, 23, 23)},
        {true, nullptr, ZRUSER_BARS_LIGHT, RGB(240, 240, 240)},
        {false, nullptr, ZRUSER_BARS_LIGHT, RGB(240, 240, 240)},
        {true, u"DarkMode_Explorer", ZRUSER_BARS_LIGHT, RGB(23, 23, 23)},
    };
    // The callback cannot capture, so it reads the look of the current case from g_barLook. It is
    // set for the whole program, not for one window.
    ZRUser_SetDarkScrollBarTest([](HWND) { return g_barLook; });
    for (const Case& c : cases) {
        Host host;
        static HBRUSH dark = CreateSolidBrush(RGB(32, 32, 32));
        const bool darkParent = c.DarkParent;
        host.Procedure = [darkParent](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            // The brush is 32 in each channel, while the dark ground expected above is 23. The
            // parent's answer thus decides that the bar is dark, and the bar then uses its own
            // colours.
            if (m == WM_CTLCOLORSCROLLBAR && darkParent)
                return reinterpret_cast<LRESULT>(dark);
            return DefWindowProcW(w, m, wp, lp);
        };
        g_barLook = c.Look;
        HWND bar = host.Make(u"ScrollBar", u"", SBS_VERT, 0, 0, 17, 100, 9);
        // Position 0 keeps the thumb at the upper end, so the pixel read at y 80 is track and not
        // thumb.
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 100, 20, 0, 0};
        SetScrollInfo(bar, SB_CTL, &info, FALSE);
        if (c.Style != nullptr)
            SetWindowTheme(bar, c.Style, nullptr);
        ShowWindow(host.Top, SW_SHOW);
        // Marks the whole bar for repainting, so that the pixel read below shows the look chosen
        // after the style was set.
        InvalidateRect(bar, nullptr, TRUE);
        UpdateWindow(host.Top);
        UpdateWindow(bar);
        // Below the thumb, which stands two pixels in: the bar's own ground.
        EXPECT_EQ(ZRUser_ReadPixel(host.Top, 1, 80), c.Ground)
            << c.DarkParent << " " << c.Look << " " << (c.Style != nullptr);
    }
    // Puts back what the cases changed for the whole program, as later tests would otherwise draw
    // their scroll bars by this callback.
    ZRUser_SetDarkScrollBarTest(nullptr);
    g_barLook = ZRUSER_BARS_OWN;
}

} // namespace
