/*
 * Runs small windows and dialogs inside the test process and checks the messages, return values,
 * focus and geometry they produce. Where messages matter, a Handler records them into locals and
 * hands the rest to DefWindowProcW; injected input is then read by Pump or by a dialog's modal
 * loop. The dialog tests share RecordingProcedure, which writes into the DialogRecord that
 * g_record points at, so that pointer must be set before a dialog is made and its record must
 * outlive the dialog. Dialog resources 300 and 301 have to exist in the test module, and 399 must
 * not.
 */
#include "TestWindows.h"

#include <Outside/Resources/Resources.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace OutsideTests;

namespace {

// Key numbers as ZRUser_InjectKey takes them. They are not VK_ codes (VK_RETURN is 13, VK_ESCAPE
// 27), so the two kinds must not be mixed.
constexpr UINT KeyReturn = 36, KeyEscape = 9, KeyShift = 50, KeyF10 = 76, KeyA = 38;

TEST(Messages, ChildrenTellTheirParentOfTheirCreationAndDestruction) {
    std::vector<std::tuple<WORD, WORD, HWND>> notes;
    // The window is given this handler's address and the handler refers to notes, so both have to
    // live until DestroyWindow(top) has run.
    Handler procedure = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // WM_PARENTNOTIFY packs the event into the low word of wParam and the child's identifier
        // into the high word; lParam is the child's handle.
        if (m == WM_PARENTNOTIFY)
            notes.emplace_back(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&procedure, 200, 100);
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top, reinterpret_cast<HMENU>(3),
                                nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    // Asserted rather than expected, because the next line indexes the vector and must not run
    // when it is empty.
    ASSERT_EQ(notes.size(), 1u);
    // Event 1 is WM_CREATE and 3 is the identifier passed in the menu argument of CreateWindowExW.
    EXPECT_EQ(notes[0], std::make_tuple(WORD{1}, WORD{3}, edit));
    DestroyWindow(edit);
    ASSERT_EQ(notes.size(), 2u);
    // Event 2 is WM_DESTROY, with the same identifier and handle as at creation.
    EXPECT_EQ(notes[1], std::make_tuple(WORD{2}, WORD{3}, edit));
    HWND quiet = CreateWindowExW(WS_EX_NOPARENTNOTIFY, u"Edit", u"", WS_CHILD, 0, 0, 50, 20, top,
                                 reinterpret_cast<HMENU>(4), nullptr, nullptr);
    DestroyWindow(quiet);
    EXPECT_EQ(notes.size(), 2u) << "not with WS_EX_NOPARENTNOTIFY";
    // Children destroyed with their parent do not tell it.
    CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 0, 50, 20, top, reinterpret_cast<HMENU>(5), nullptr, nullptr);
    // The third note is the creation of control 5. Destroying the parent must leave the count
    // there, where a note from the dying child would make it 4.
    EXPECT_EQ(notes.size(), 3u);
    DestroyWindow(top);
    EXPECT_EQ(notes.size(), 3u);
}

TEST(Messages, RightClicksAndShiftF10AskForTheContextMenu) {
    std::vector<std::pair<WPARAM, LPARAM>> menus;
    Handler parentProcedure = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_CONTEXTMENU) {
            menus.emplace_back(wp, lp);
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    // Handles nothing itself: DefWindowProcW turns the right button's release into WM_CONTEXTMENU
    // and then sends that on to the parent, where it is recorded.
    Handler childProcedure = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); };
    HWND top = MakeWindow(&parentProcedure, 300, 200);
    HWND child = MakeWindow(&childProcedure, 100, 80, top, 40, 30, 9);
    ShowWindow(top, SW_SHOW);
    Pump();
    // The point is in the top window's client area. The child starts at (40, 30), so (50, 40) hits
    // it at its own (10, 10).
    ZRUser_InjectMouse(top, WM_RBUTTONDOWN, 50, 40);
    ZRUser_InjectMouse(top, WM_RBUTTONUP, 50, 40);
    Pump();
    ASSERT_EQ(menus.size(), 1u) << "the child's default handling passes it up";
    // wParam names the window that was clicked, not the parent that finally handles the message.
    EXPECT_EQ(menus[0].first, reinterpret_cast<WPARAM>(child));
    POINT screen{10, 10}; // the click in the child's client area
    ClientToScreen(child, &screen);
    // lParam holds screen coordinates. The signed X and Y macros are needed, since a plain LOWORD
    // would turn a negative coordinate into a large positive one.
    EXPECT_EQ(GET_X_LPARAM(menus[0].second), screen.x);
    EXPECT_EQ(GET_Y_LPARAM(menus[0].second), screen.y);
    // Keys go to the window with the focus, so the child needs it to be the source of the second
    // menu request.
    SetFocus(child);
    // Shift goes down before F10 and comes up after it, so that it is held while F10 is handled;
    // F10 alone is not a request for the context menu.
    ZRUser_InjectKey(top, KeyShift, TRUE);
    ZRUser_InjectKey(top, KeyF10, TRUE);
    ZRUser_InjectKey(top, KeyF10, FALSE);
    ZRUser_InjectKey(top, KeyShift, FALSE);
    Pump();
    ASSERT_EQ(menus.size(), 2u);
    // A request from the keyboard has no click position and carries -1, -1 in its place.
    EXPECT_EQ(GET_X_LPARAM(menus[1].second), -1);
    EXPECT_EQ(GET_Y_LPARAM(menus[1].second), -1);
    DestroyWindow(top);
}

TEST(Messages, OneNameRegistersOneNumber) {
    const UINT changed = RegisterWindowMessageW(u"AFX_WM_PROPERTY_CHANGED");
    // Registered messages lie in 0xC000 to 0xFFFF, above the WM_USER and WM_APP ranges, so they
    // cannot collide with a window's private numbers.
    EXPECT_GE(changed, 0xC000u);
    EXPECT_LE(changed, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(u"afx_wm_property_changed"), changed) << "names are compared without case";
    UINT fromThread = 0;
    // Joining at once makes the write to fromThread visible before it is compared, so the local
    // needs no lock.
    std::thread([&] { fromThread = RegisterWindowMessageW(u"AFX_WM_PROPERTY_CHANGED"); }).join();
    EXPECT_EQ(fromThread, changed);
    const UINT other = RegisterWindowMessageW(u"ZR.Test.Other");
    EXPECT_NE(other, changed);
    EXPECT_GE(other, 0xC000u);
    // Zero is the failure result, given for an empty name as well as for a null one.
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST(Messages, SetWindowThemeKeepsTheNameAndTellsTheWindow) {
    int changes = 0;
    Handler procedure = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_THEMECHANGED)
            ++changes;
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&procedure);
    EXPECT_EQ(SetWindowTheme(top, u"DarkMode_Explorer", nullptr), 0);
    EXPECT_EQ(changes, 1);
    char16_t name[32] = {};
    // The result is the length without the terminator: "DarkMode_Explorer" has 17 characters.
    EXPECT_EQ(ZRUser_GetWindowTheme(top, name, 32), 17);
    EXPECT_EQ(std::u16string(name), u"DarkMode_Explorer");
    SetWindowTheme(top, u"Explorer", nullptr);
    // Reuses the buffer that holds the longer name, so the comparison below also shows that the
    // shorter name is terminated.
    ZRUser_GetWindowTheme(top, name, 32);
    EXPECT_EQ(std::u16string(name), u"Explorer");
    EXPECT_EQ(changes, 2);
    DestroyWindow(top);
    EXPECT_NE(SetWindowTheme(top, u"Explorer", nullptr), 0) << "no such window";
}

// A dialog procedure that records its messages and ends as the test asks.
struct DialogRecord {
    int Inits = 0;
    LPARAM InitParam = 0;
    HWND Dialog = nullptr;
    HWND InitFocus = nullptr;
    // -100 marks "stay open", so it cannot itself be tested as a dialog result. Any other value
    // wins over Key.
    INT_PTR EndWith = -100; // ended at once from WM_INITDIALOG unless -100
    UINT Key = 0;           // pressed from a timer inside the modal loop
};
// A dialog procedure is a plain function pointer and cannot capture locals, so the running test
// hands over its record here.
DialogRecord* g_record = nullptr;

INT_PTR RecordingProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        ++g_record->Inits;
        g_record->InitParam = lParam;
        g_record->Dialog = dialog;
        // wParam of WM_INITDIALOG is the control that is due to get the focus.
        g_record->InitFocus = reinterpret_cast<HWND>(wParam);
        if (g_record->EndWith != -100) {
            EndDialog(dialog, g_record->EndWith);
        } else if (g_record->Key != 0) {
            // DialogBoxParamW does not return to the test until the dialog ends, so the key has to
            // come from inside its loop. The timer fires once that loop reads messages.
            SetTimer(dialog, 1, 1, nullptr);
        }
        // TRUE lets the dialog manager give the focus to the control named in wParam; FALSE would
        // mean the procedure had set it.
        return TRUE;
    case WM_TIMER:
        // Timers repeat until killed, so this comes first to make the key go down and up once.
        KillTimer(dialog, 1);
        ZRUser_InjectKey(dialog, g_record->Key, TRUE);
        ZRUser_InjectKey(dialog, g_record->Key, FALSE);
        return TRUE;
    case WM_COMMAND:
        // Enter and Escape arrive here as the commands IDOK and IDCANCEL, and the identifier
        // becomes the dialog's result.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

TEST(DialogBoxes, ATemplateRunsModallyAndEndsWithTheKeysResult) {
    HINSTANCE module = reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr));
    Handler ownerProcedure = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); };
    HWND owner = MakeWindow(&ownerProcedure, 400, 300);
    ShowWindow(owner, SW_SHOW);
    // The first two cases leave the dialog open and press a key; the third presses none and ends
    // from WM_INITDIALOG, so 5 goes in and 5 comes back.
    const struct {
        UINT Key;
        INT_PTR EndWith;
        INT_PTR Expected;
    } cases[] = {{KeyReturn, -100, IDOK}, {KeyEscape, -100, IDCANCEL}, {0, 5, 5}};
    for (const auto& c : cases) {
        DialogRecord record;
        record.Key = c.Key;
        record.EndWith = c.EndWith;
        g_record = &record;
        // 77 is an arbitrary marker that must reach the procedure as lParam of WM_INITDIALOG.
        const INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(300), owner, &RecordingProcedure, 77);
        EXPECT_EQ(result, c.Expected);
        EXPECT_EQ(record.Inits, 1);
        EXPECT_EQ(record.InitParam, 77);
        EXPECT_FALSE(IsWindow(record.Dialog)) << "the modal dialog is gone";
        EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
    }
    // The record was local to the loop and is gone. The next call can do with a null pointer
    // because no dialog is created and the procedure does not run.
    g_record = nullptr;
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(399), owner, &RecordingProcedure, 0), -1) << "no template";
    DestroyWindow(owner);
}

TEST(DialogBoxes, ControlsAreMadeInDialogUnitsOfTheTemplatesFont) {
    HINSTANCE module = reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr));
    DialogRecord record;
    g_record = &record;
    HWND dialog = CreateDialogParamW(module, MAKEINTRESOURCEW(300), nullptr, &RecordingProcedure, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(record.Inits, 1);
    HWND edit = GetDlgItem(dialog, 1001);
    HWND check = GetDlgItem(dialog, 1002);
    HWND tree = GetDlgItem(dialog, 1003);
    HWND ok = GetDlgItem(dialog, IDOK);
    ASSERT_TRUE(edit && check && tree && ok && GetDlgItem(dialog, IDCANCEL));
    EXPECT_EQ(record.InitFocus, edit) << "the first tab stop";
    EXPECT_EQ(GetFocus(), edit);
    // The button's kind is a number in the low style bits, not a set of flags, so it is masked out
    // and compared whole.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(check, GWL_STYLE)) & BS_TYPEMASK,
              static_cast<DWORD>(BS_AUTOCHECKBOX));
    // The edit's rectangle is its template's (50, 7, 120 x 12) in dialog units.
    RECT units{50, 7, 50 + 120, 7 + 12};
    // Converts in place: x by a quarter of the font's base width, y by an eighth of its base
    // height.
    ASSERT_TRUE(MapDialogRect(dialog, &units));
    RECT placed{};
    GetWindowRect(edit, &placed);
    // GetWindowRect answers in screen coordinates, so the dialog's client origin is subtracted
    // before comparing.
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    EXPECT_EQ(placed.left - origin.x, units.left);
    EXPECT_EQ(placed.top - origin.y, units.top);
    EXPECT_EQ(placed.right - placed.left, units.right - units.left);
    EXPECT_GT(units.left, 50) << "a 9-point font's units are more than a pixel";
    const auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), font);
    LOGFONTW logical{};
    GetObjectW(font, sizeof logical, &logical);
    EXPECT_EQ(std::u16string(logical.lfFaceName), u"Segoe UI");
    // Points to pixels, with half of 72 added for rounding: at 96 DPI (9 * 96 + 36) / 72 gives 12,
    // so the height is -12. The minus sign asks for character height rather than cell height.
    EXPECT_EQ(logical.lfHeight, -(9 * static_cast<int>(GetDpiForSystem()) + 36) / 72);
    // Dialog keys work in a modeless dialog through IsDialogMessageW.
    CheckDlgButton(dialog, 1002, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1002), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(SetDlgItemTextW(dialog, 1001, u"Trees"));
    char16_t text[16] = {};
    EXPECT_EQ(GetDlgItemTextW(dialog, 1001, text, 16), 5u);
    EXPECT_EQ(std::u16string(text), u"Trees");
    EXPECT_FALSE(MapDialogRect(ok, &units)) << "not a dialog";
    DestroyWindow(dialog);
    g_record = nullptr;
}

TEST(DialogBoxes, IndirectTemplatesWithoutAFontUseTheDefaultUnits) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(301), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    // The pointer leads into the module's own resource data, so there is nothing to free.
    const auto* data = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module, found)));
    DialogRecord record;
    record.EndWith = 9;
    g_record = &record;
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, data, nullptr, &RecordingProcedure, 0), 9);
    // Puts EndWith back to -100; with 9 still in it the modeless dialog would end during
    // WM_INITDIALOG.
    record = DialogRecord{};
    HWND dialog = CreateDialogIndirectParamW(nullptr, data, nullptr, &RecordingProcedure, 0);
    ASSERT_NE(dialog, nullptr);
    // Four by eight dialog units are exactly one base unit each way, so the mapped corner must
    // equal the two words of GetDialogBaseUnits.
    RECT r{0, 0, 4, 8};
    ASSERT_TRUE(MapDialogRect(dialog, &r));
    const LONG base = GetDialogBaseUnits();
    EXPECT_EQ(r.right, LOWORD(base));
    EXPECT_EQ(r.bottom, HIWORD(base));
    DestroyWindow(dialog);
    g_record = nullptr;
}

// A key read for the owner's focus before its modal box opened, and taken once the box is up,
// reaches the box's focus (a slow program meets such keys); nothing under the box takes the
// focus from it meanwhile.
TEST(DialogBoxes, KeysTypedAheadOfAModalBoxReachTheBox) {
    Handler plain = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); };
    const auto text = [](HWND w) {
        char16_t buffer[16] = {};
        GetWindowTextW(w, buffer, 16);
        return std::u16string(buffer);
    };
    HWND owner = MakeWindow(&plain, 300, 200);
    HWND behind = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 24, owner,
                                  reinterpret_cast<HMENU>(1), nullptr, nullptr);
    ShowWindow(owner, SW_SHOW);
    SetFocus(behind);
    // No message is read between here and Pump, so both key events still wait when the focus has
    // moved to the box.
    ZRUser_InjectKey(owner, KeyA, TRUE);
    ZRUser_InjectKey(owner, KeyA, FALSE);
    HWND box =
        CreateWindowExW(0, TestClass(), u"box", WS_POPUP | WS_CAPTION, 0, 0, 200, 100, owner, nullptr, nullptr, &plain);
    HWND field = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 24, box,
                                 reinterpret_cast<HMENU>(2), nullptr, nullptr);
    // Same order as a modal dialog: the owner is disabled before the box is shown, and enabled
    // again before the box is destroyed.
    EnableWindow(owner, FALSE);
    ShowWindow(box, SW_SHOW);
    SetForegroundWindow(box);
    SetFocus(field);
    Pump();
    EXPECT_EQ(text(field), u"a");
    EXPECT_EQ(text(behind), u"");
    // SetFocus returns null when it refuses; on success it would return the window that had the
    // focus, here field.
    EXPECT_EQ(SetFocus(behind), nullptr) << "a control of the disabled owner";
    EXPECT_EQ(SetFocus(owner), nullptr) << "the disabled owner";
    EXPECT_EQ(GetFocus(), field);
    EnableWindow(owner, TRUE);
    DestroyWindow(box);
    SetFocus(behind);
    EXPECT_EQ(GetFocus(), behind) << "enabled again, it takes the focus";
    DestroyWindow(owner);
}

} // namespace
