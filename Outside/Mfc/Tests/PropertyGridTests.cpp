// The property grid without a display: values shown and parsed without the locale, rows
// added and deleted, alphabetic mode, and changes committed through the in-place editor.

#include "GridScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct OffscreenGrid : ::testing::Test {
    static void SetUpTestSuite() { setenv("ZR_WINDOW_BACKEND", "offscreen", 1); }
};

// Builds an empty value of a given type. Zeroing the eight-byte member clears the whole payload:
// numbers and dates become 0, a BSTR becomes a null string, a boolean becomes false.
COleVariant Typed(VARTYPE type) {
    COleVariant value;
    value.vt = type;
    value.ullVal = 0;
    return value;
}

TEST_F(OffscreenGrid, ValuesShowAndParseWithoutTheLocale) {
    // Shown is read only when Parses is true, so the refused texts leave it null.
    struct Case {
        VARTYPE Type;
        const char16_t* Text;
        bool Parses;
        const char16_t* Shown;
    };
    // The number cases sit on the edges of each type: 32768 is one more than VT_I2 holds and is
    // refused, not wrapped to -32768. Spaces around a number are dropped, but a trailing letter or
    // a decimal comma refuses the text. The dates include 29 February in a leap year and in an
    // ordinary one.
    const Case cases[] = {
        {VT_I2, u"-32768", true, u"-32768"},
        {VT_I2, u"32768", false, nullptr},
        {VT_UI2, u"65535", true, u"65535"},
        {VT_UI2, u"-1", false, nullptr},
        {VT_I4, u" 42 ", true, u"42"},
        {VT_I4, u"abc", false, nullptr},
        {VT_I4, u"4x", false, nullptr},
        {VT_I4, u"", false, nullptr},
        {VT_I8, u"-9223372036854775808", true, u"-9223372036854775808"},
        {VT_UI8, u"18446744073709551615", true, u"18446744073709551615"},
        {VT_UI8, u"18446744073709551616", false, nullptr},
        {VT_R8, u"2.5", true, u"2.5"},
        {VT_R8, u"2,5", false, nullptr},
        {VT_R8, u"1e-7", true, u"1e-07"},
        {VT_R8, u"nan", false, nullptr},
        {VT_R8, u"0.1", true, u"0.1"},
        {VT_BSTR, u"Žale 1", true, u"Žale 1"},
        {VT_BOOL, u"false", true, u"False"},
        {VT_BOOL, u"maybe", false, nullptr},
        {VT_DATE, u"2025-01-01", true, u"2025-01-01"},
        {VT_DATE, u"2025-02-29", false, nullptr},
        {VT_DATE, u"2024-02-29T13:45:10", true, u"2024-02-29 13:45:10"},
        {VT_DATE, u"01.01.2025", false, nullptr},
    };
    for (const Case& c : cases) {
        // A new row for each case, so no value is left over from the case before.
        CMFCPropertyGridProperty row(u"Row", Typed(c.Type));
        EXPECT_EQ(row.TextToVar(c.Text) != FALSE, c.Parses) << CString(c.Text).ToUtf8();
        if (c.Parses) {
            // Parsing must keep the row's type: "42" in a VT_I4 row stays a VT_I4 and does not
            // turn into text.
            EXPECT_EQ(row.GetValue().vt, c.Type);
            EXPECT_EQ(row.FormatProperty(), c.Shown) << CString(c.Text).ToUtf8();
        }
    }
}

TEST_F(OffscreenGrid, RowsAreDeletedWithTheirSelectionAndRemovedAll) {
    MfcTests::GridScene scene(false);
    EXPECT_EQ(scene.Grid.GetPropertyCount(), 2);
    scene.Grid.SetCurSel(scene.Count);
    // DeleteProperty takes the pointer by reference and sets it to null, so a copy is handed over.
    // scene.Count itself keeps the old address and must not be followed any more.
    CMFCPropertyGridProperty* count = scene.Count;
    EXPECT_TRUE(scene.Grid.DeleteProperty(count));
    EXPECT_EQ(count, nullptr);
    EXPECT_EQ(scene.Grid.GetCurSel(), nullptr);
    // General began with four rows and has lost Count.
    EXPECT_EQ(scene.General->GetSubItemsCount(), 3);
    EXPECT_EQ(scene.Grid.FindItemByData(4), scene.Visible);
    CMFCPropertyGridProperty* dates = scene.Dates;
    // The two flags switch off the redraw and the new layout; the row must leave the count all the
    // same.
    EXPECT_TRUE(scene.Grid.DeleteProperty(dates, FALSE, FALSE));
    EXPECT_EQ(scene.Grid.GetPropertyCount(), 1);
    CMFCPropertyGridProperty* stranger = nullptr;
    EXPECT_FALSE(scene.Grid.DeleteProperty(stranger));
    // Deletes the remaining rows, so from here on the scene's row pointers are all dangling.
    scene.Grid.RemoveAll();
    EXPECT_EQ(scene.Grid.GetPropertyCount(), 0);
    EXPECT_EQ(scene.Grid.FindItemByData(4), nullptr);
}

TEST_F(OffscreenGrid, AlphabeticModeListsTheValueRowsByName) {
    MfcTests::GridScene scene(false);
    scene.Grid.SetAlphabeticMode();
    // Count, Height, Name, Surveyed, Visible, from the top without groups.
    const int row = scene.Grid.GetRowHeight();
    // Each row must start exactly one row height below the one before it, which proves the order
    // and that no group row stands between them.
    EXPECT_LT(scene.Count->GetRect().top, scene.Height->GetRect().top);
    EXPECT_EQ(scene.Height->GetRect().top - scene.Count->GetRect().top, row);
    EXPECT_EQ(scene.Name->GetRect().top - scene.Height->GetRect().top, row);
    EXPECT_EQ(scene.Surveyed->GetRect().top - scene.Name->GetRect().top, row);
    EXPECT_EQ(scene.Visible->GetRect().top - scene.Surveyed->GetRect().top, row);
    // A row that is not listed has an empty rectangle; here that is the group.
    EXPECT_TRUE(scene.General->GetRect().IsRectEmpty());
    scene.Grid.SetAlphabeticMode(FALSE);
    EXPECT_FALSE(scene.General->GetRect().IsRectEmpty());
}

TEST_F(OffscreenGrid, ACommittedEditTellsTheOwnerOnceAndResetGoesBack) {
    MfcTests::GridScene scene(false);
    ASSERT_TRUE(scene.Grid.EditItem(scene.Height));
    CWnd* editor = scene.Grid.GetInPlaceWnd();
    ASSERT_NE(editor, nullptr);
    CString shown;
    editor->GetWindowText(shown);
    EXPECT_EQ(shown, u"12.5");
    // Writes back the text already shown. The commit succeeds, but the value is equal, so the
    // owner hears nothing.
    editor->SetWindowText(u"12.5");
    EXPECT_TRUE(scene.Grid.EndEditItem());
    EXPECT_TRUE(scene.Host.Changes.empty()) << "no change, no message";
    ASSERT_TRUE(scene.Grid.EditItem(scene.Height));
    scene.Grid.GetInPlaceWnd()->SetWindowText(u"7.25");
    EXPECT_TRUE(scene.Grid.EndEditItem());
    ASSERT_EQ(scene.Host.Changes.size(), 1u);
    // 7.25 and 12.5 are exact in binary, so comparing doubles with == is sound here.
    EXPECT_EQ(scene.Host.Changes[0].Value.dblVal, 7.25);
    EXPECT_TRUE(scene.Height->IsModified());
    // Goes back to the 12.5 given to the constructor, not to the last committed value.
    scene.Height->ResetOriginalValue();
    EXPECT_EQ(scene.Height->GetValue().dblVal, 12.5);
    EXPECT_FALSE(scene.Height->IsModified());
    // Disabled rows and plain groups open no editor; a row with editing off opens one
    // that is read-only, so its text can still be selected and copied.
    scene.Name->Enable(FALSE);
    EXPECT_FALSE(scene.Grid.EditItem(scene.Name));
    // Other than Enable(FALSE), this still lets EditItem succeed.
    scene.Count->AllowEdit(FALSE);
    ASSERT_TRUE(scene.Grid.EditItem(scene.Count));
    EXPECT_NE(scene.Grid.GetInPlaceWnd()->GetStyle() & ES_READONLY, 0u);
    EXPECT_TRUE(scene.Grid.EndEditItem(TRUE));
    EXPECT_FALSE(scene.Count->IsModified());
    EXPECT_FALSE(scene.Grid.EditItem(scene.General));
    // A yes/no row edits through a two-entry list.
    ASSERT_TRUE(scene.Grid.EditItem(scene.Visible));
    CWnd* list = scene.Grid.GetInPlaceWnd();
    EXPECT_EQ(list->SendMessage(CB_GETCOUNT), 2);
    // Visible starts as true and entry 0 is selected, so the true entry comes first in the list.
    EXPECT_EQ(list->SendMessage(CB_GETCURSEL), 0);
    // FALSE closes the editor without taking its value.
    EXPECT_TRUE(scene.Grid.EndEditItem(FALSE));
}

TEST_F(OffscreenGrid, ColourRowsShowAndParseHexadecimal) {
    CMFCPropertyGridColorProperty colour(u"Line colour", RGB(0x12, 0x34, 0x56));
    // The text runs red, green, blue, while a COLORREF keeps red in its lowest byte: this colour
    // is 0x563412 as a number but shows as 123456.
    EXPECT_EQ(colour.FormatProperty(), u"123456");
    EXPECT_TRUE(colour.TextToVar(u"#A0B0C0"));
    EXPECT_EQ(colour.GetColor(), RGB(0xA0, 0xB0, 0xC0));
    EXPECT_FALSE(colour.TextToVar(u"red"));
    colour.SetColor(RGB(1, 2, 3));
    // The value holds the COLORREF as a LONG: RGB(1, 2, 3) is 0x030201, or 197121.
    EXPECT_EQ(colour.GetValue().lVal, static_cast<LONG>(RGB(1, 2, 3)));
    EXPECT_TRUE(colour.IsModified());
    EXPECT_TRUE(colour.HasButton());
}

// Clicks the palette's cell of the given column and row (or beyond it) once it has the capture.
POINT g_paletteClick{};
// A timer callback, because the palette runs its own message loop inside OnClickButton and the
// test cannot act until that returns. While no window has the capture it does nothing and waits
// for the next tick.
void ClickPalette(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND popup = GetCapture();
    if (popup == nullptr)
        return;
    // Stopped before the clicks are sent: they may open a dialog whose loop runs timers too, and
    // this callback would then be entered again.
    KillTimer(nullptr, timer);
    const LPARAM at = MAKELPARAM(g_paletteClick.x, g_paletteClick.y);
    SendMessageW(popup, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(popup, WM_LBUTTONUP, 0, at);
}

// Fills the "Other" dialog once it has the focus: red, green and blue, then OK.
void FillOther(HWND, UINT, UINT_PTR timer, DWORD) {
    // The focus is in one of the dialog's fields, so its parent is the dialog. The check for field
    // 1101 keeps the callback from writing into some other window that has the focus first.
    HWND dialog = GetParent(GetFocus());
    if (dialog == nullptr || GetDlgItem(dialog, 1101) == nullptr)
        return;
    KillTimer(nullptr, timer);
    SetDlgItemTextW(dialog, 1101, u"300"); // out of range: the dialog stays
    // Field 1101 still has to exist after this OK; if the dialog closed on 300, the values below
    // would have no fields to go to.
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    SetDlgItemTextW(dialog, 1101, u"18");
    SetDlgItemTextW(dialog, 1102, u"52");
    SetDlgItemTextW(dialog, 1103, u"86");
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
}

TEST_F(OffscreenGrid, TheOtherButtonAsksForRedGreenAndBlue) {
    MfcTests::GridScene scene(false);
    auto* colour = new CMFCPropertyGridColorProperty(u"Line colour", RGB(1, 2, 3), nullptr, u"", 9);
    colour->EnableOtherButton(u"Other...");
    scene.Grid.AddProperty(colour);
    // The cells start 4 pixels in and are 18 high, so five rows end at 4 + 90 = 94. After a gap of
    // 4, 10 more pixels give y = 108, on the button.
    g_paletteClick = {40, 4 + 5 * 18 + 4 + 10}; // below the five rows of cells
    // Both timers start before OnClickButton, which returns only when the palette is done. The
    // first opens the dialog, the second keeps looking until it is there.
    SetTimer(nullptr, 0, 10, &ClickPalette);
    SetTimer(nullptr, 0, 30, &FillOther);
    colour->OnClickButton(CPoint(0, 0));
    EXPECT_EQ(colour->GetColor(), RGB(18, 52, 86));
    // One message for the whole trip through palette and dialog.
    EXPECT_EQ(scene.Host.Changes.size(), 1u);
}

TEST_F(OffscreenGrid, TheColourButtonOpensAPaletteWhoseCellSetsTheColour) {
    MfcTests::GridScene scene(false);
    auto* colour = new CMFCPropertyGridColorProperty(u"Line colour", RGB(0, 0, 0), nullptr, u"", 9);
    colour->EnableOtherButton(u"Other...");
    scene.Grid.AddProperty(colour);
    // Column 5, row 1: blue.
    g_paletteClick = {4 + 5 * 18 + 9, 4 + 1 * 18 + 9};
    SetTimer(nullptr, 0, 10, &ClickPalette);
    colour->OnClickButton(CPoint(0, 0));
    EXPECT_EQ(colour->GetColor(), RGB(0, 0, 255));
    ASSERT_EQ(scene.Host.Changes.size(), 1u);
    EXPECT_EQ(scene.Host.Changes[0].Row, colour);
    EXPECT_FALSE(colour->m_bButtonIsDown);
    // A click outside closes it and keeps the colour.
    g_paletteClick = {-20, -20};
    // Started anew, since ClickPalette stopped the earlier timer when it fired.
    SetTimer(nullptr, 0, 10, &ClickPalette);
    colour->OnClickButton(CPoint(0, 0));
    EXPECT_EQ(colour->GetColor(), RGB(0, 0, 255));
    // Still the one change from the blue cell; closing the palette without a choice sends none.
    EXPECT_EQ(scene.Host.Changes.size(), 1u);
}

} // namespace

namespace {

TEST_F(OffscreenGrid, SpinRowsStayInTheirRangeAndStepWithTheirButtonsAndKeys) {
    MfcTests::GridScene scene(false);
    // Limits Count to 1 through 10, both included.
    scene.Count->EnableSpinControl(TRUE, 1, 10);
    EXPECT_TRUE(scene.Count->HasButton()) << "the spin buttons";
    // Types a text into Count's editor and returns whether the grid accepted it. On FALSE the
    // editor is still open, and the caller has to close it.
    const auto commit = [&](const char16_t* text) {
        EXPECT_TRUE(scene.Grid.EditItem(scene.Count));
        scene.Grid.GetInPlaceWnd()->SetWindowText(text);
        return scene.Grid.EndEditItem();
    };
    struct Case {
        const char16_t* Typed;
        LONG Value;
    };
    // Numbers outside the range are moved to its nearer end and accepted: 25 becomes 10 and -3
    // becomes 1. Only text that is no number is refused.
    for (const Case& c : {Case{u"7", 7}, Case{u"25", 10}, Case{u"-3", 1}, Case{u" 4 ", 4}}) {
        EXPECT_TRUE(commit(c.Typed));
        EXPECT_EQ(scene.Count->GetValue().lVal, c.Value) << CString(c.Typed).ToUtf8();
    }
    EXPECT_FALSE(commit(u"many")) << "text that is no number keeps the editor";
    EXPECT_TRUE(scene.Grid.EndEditItem(FALSE));
    // The buttons step the value and tell the owner; the top stops at the maximum.
    scene.Host.Changes.clear();
    // SetValue sends no message of its own. The first step goes from 9 to 10 and is reported; the
    // second stays at 10 and is not, which leaves one change.
    scene.Count->SetValue(COleVariant(static_cast<LONG>(9)));
    scene.Count->SpinBy(1);
    scene.Count->SpinBy(1);
    EXPECT_EQ(scene.Count->GetValue().lVal, 10);
    EXPECT_EQ(scene.Host.Changes.size(), 1u) << "only a step that changed the value";
    // Up and Down in the open editor step its text.
    ASSERT_TRUE(scene.Grid.EditItem(scene.Count));
    CWnd* editor = scene.Grid.GetInPlaceWnd();
    // Two steps down from 10 give the 8 read back below.
    editor->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    editor->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    CString shown;
    editor->GetWindowText(shown);
    EXPECT_EQ(shown, u"8");
    EXPECT_TRUE(scene.Grid.EndEditItem());
    EXPECT_EQ(scene.Count->GetValue().lVal, 8);
    scene.Count->EnableSpinControl(FALSE);
    EXPECT_TRUE(commit(u"25"));
    EXPECT_EQ(scene.Count->GetValue().lVal, 25) << "without the spin no range";
}

TEST_F(OffscreenGrid, OptionRowsThatAllowEditingTakeTypedText) {
    MfcTests::GridScene scene(false);
    // The empty text counts as an option too, which makes three entries.
    scene.Name->AddOption(u"");
    scene.Name->AddOption(u"Ground");
    scene.Name->AddOption(u"Water");
    ASSERT_TRUE(scene.Grid.EditItem(scene.Name));
    CWnd* box = scene.Grid.GetInPlaceWnd();
    // The two lowest style bits hold the kind of combo box as a number from 1 to 3, so they are
    // masked and compared as a whole. CBS_DROPDOWNLIST is 3 and contains the bit of CBS_DROPDOWN,
    // so testing a single bit would not tell them apart.
    EXPECT_EQ(box->GetStyle() & 0x3, static_cast<DWORD>(CBS_DROPDOWN)) << "an editable box";
    EXPECT_EQ(box->SendMessage(CB_GETCOUNT), 3);
    CString shown;
    box->GetWindowText(shown);
    EXPECT_EQ(shown, u"Line 7") << "a value outside the list shows as typed text";
    // "Wat" is only the start of the option "Water"; it must be stored as typed, not completed.
    box->SetWindowText(u"Wat");
    EXPECT_TRUE(scene.Grid.EndEditItem());
    EXPECT_EQ(scene.Name->FormatProperty(), u"Wat");
    // Editing off: a list to choose from only.
    scene.Name->AllowEdit(FALSE);
    ASSERT_TRUE(scene.Grid.EditItem(scene.Name, nullptr));
    EXPECT_EQ(scene.Grid.GetInPlaceWnd()->GetStyle() & 0x3, static_cast<DWORD>(CBS_DROPDOWNLIST));
    EXPECT_TRUE(scene.Grid.EndEditItem(FALSE));
    // A disabled colour row opens no palette.
    auto* colour = new CMFCPropertyGridColorProperty(u"Ground", RGB(150, 75, 0), nullptr);
    colour->Enable(FALSE);
    // The row joins a group that is already in the grid, so AdjustLayout follows to give it a
    // place before it is used.
    scene.General->AddSubItem(colour);
    scene.Grid.AdjustLayout();
    EXPECT_FALSE(scene.Grid.EditItem(colour));
    EXPECT_EQ(scene.Grid.GetInPlaceWnd(), nullptr);
}

} // namespace
