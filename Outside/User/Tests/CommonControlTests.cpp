/*
 * Tests list views, headers, scroll bars, menus, rich edit, the clipboard and storage through the
 * Windows-style calls that programs use. Many tests build a Host, whose window procedure records
 * what its child controls report, then send messages or inject input and compare the record with
 * the control's own answers. Injected input takes effect when Pump runs, while sent messages act
 * before SendMessageW returns. Tests that read pixels show and update the window first. Menu tests
 * queue their input with WhenInsideLoop, because TrackPopupMenuEx does not return until the menu
 * closes.
 */
#include "TestWindows.h"

#include <Outside/Com/Storage.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/Resources/GlobalMemory.h>
#include <Outside/User/RichEdit.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace OutsideTests;

namespace {

// Key codes for ZRUser_InjectKey. They are numbered differently from the VK_ constants that other
// tests send with WM_KEYDOWN, so the two kinds can't be swapped.
constexpr UINT KeyEscape = 9, KeyDown = 116, KeyReturn = 36;

// A top-level window that records its notifications and commands.
struct Host {
    // Whole copies of the notification structures, in order of arrival. The pointer in lParam is
    // good only while the message is handled, so keeping the pointers instead would leave them
    // dangling.
    std::vector<NMLISTVIEW> Changes;
    std::vector<NMLVODSTATECHANGE> Ranges;
    std::vector<std::pair<UINT, int>> Headers; // code, item
    std::vector<WPARAM> Commands;
    std::vector<UINT> Codes; // of every notification
    // Must be declared before Top, as members are initialised in order and MakeWindow is given
    // this member's address. The lambda also holds `this`, so a Host has to stay where it was
    // built and can't be copied or moved to another place.
    Handler Procedure = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_COMMAND)
            Commands.push_back(wp);
        if (m == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lp);
            Codes.push_back(header->code);
            if (header->code == LVN_ITEMCHANGED)
                Changes.push_back(*reinterpret_cast<const NMLISTVIEW*>(lp));
            if (header->code == LVN_ODSTATECHANGED)
                Ranges.push_back(*reinterpret_cast<const NMLVODSTATECHANGE*>(lp));
            // An owner-data list asks for its text here, and the answer comes from the row number
            // alone: row 7 reads "row 7". The text goes into the list's own buffer with a closing
            // null, so nothing needs to outlive the call.
            if (header->code == LVN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMLVDISPINFOW*>(lp);
                const std::u16string text = u"row " + Outside::ToUtf16(std::to_string(info->item.iItem));
                std::copy(text.begin(), text.end(), info->item.pszText);
                info->item.pszText[text.size()] = 0;
            }
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND Top = MakeWindow(&Procedure, 400, 300);
    // The window goes while the vectors and the handler still exist, since a destructor's body
    // runs before the members are destroyed. Messages sent during the destruction can therefore
    // still be recorded.
    ~Host() { DestroyWindow(Top); }
    // Creates a report list at 0,0 of Top, so a point in the list has the same coordinates in the
    // host, which the pixel and mouse tests rely on. It starts with one column 100 wide; tests add
    // their own rows and any further columns. The list is a child of Top and is destroyed with it.
    HWND List(DWORD style) {
        HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 0, 0, 380, 280,
                                    Top, reinterpret_cast<HMENU>(static_cast<intptr_t>(3)), nullptr, nullptr);
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = 100;
        column.pszText = const_cast<LPWSTR>(u"A");
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        return list;
    }
};

// Changes only the bits named in `mask` and leaves the others as they are. A row of -1 stands for
// all rows at once.
void SetState(HWND list, int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::vector<int> Selected(HWND list) {
    std::vector<int> rows;
    // The search starts after the given row, so -1 begins at row 0 and each hit is the start of
    // the next search. The loop ends when the list answers -1. It visits only selected rows, which
    // keeps it quick on a list of two billion.
    for (int row = -1;
         (row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) != -1;)
        rows.push_back(row);
    return rows;
}

// Two billion rows still fit a signed 32-bit index, but storing a state for each would not be
// practical. The test marks two distant rows and checks that both selections are kept while the
// focus exists only once.
TEST(ListViewControl, OwnerDataRowsKeepOnlyTheirStatesAndOneFocus) {
    Host host;
    HWND list = host.List(LVS_OWNERDATA);
    SendMessageW(list, LVM_SETITEMCOUNT, 2000000000, 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2000000000);
    SetState(list, 5, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetState(list, 1999999999, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(Selected(list), (std::vector<int>{5, 1999999999}));
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1999999999) << "focus moves";
    // The first call gives one change, for row 5. The second gives two: row 5 loses the focus,
    // then row 1999999999 gains both bits. Entry 1 is therefore the loss, going from selected and
    // focused to selected alone.
    ASSERT_EQ(host.Changes.size(), 3u);
    EXPECT_EQ(host.Changes[1].iItem, 5);
    EXPECT_EQ(host.Changes[1].uOldState, static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(host.Changes[1].uNewState, static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(host.Changes[1].uChanged, static_cast<UINT>(LVIF_STATE));
    // One call for all rows takes both bits from the two marked rows.
    SetState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    char16_t text[32] = {};
    LVITEMW item{};
    item.pszText = text;
    item.cchTextMax = 32;
    // The result is the length without the null: "row " has 4 characters and the number 10,
    // together 14. The list has no text of its own and gets it from the host through
    // LVN_GETDISPINFOW.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, 1999999999, reinterpret_cast<LPARAM>(&item)), 14);
    EXPECT_EQ(std::u16string(text), u"row 1999999999");
    SetState(list, 7, LVIS_SELECTED, LVIS_SELECTED);
    // With a count of 6 the valid rows are 0 to 5, so the selection on row 7 has to disappear with
    // its row.
    SendMessageW(list, LVM_SETITEMCOUNT, 6, 0);
    EXPECT_TRUE(Selected(list).empty()) << "rows past the end lose their states";
    EXPECT_FALSE(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)) >= 0)
        << "an owner-data list stores no items";
}

// Selecting all of two billion rows must neither visit each row nor send a notification for each.
// The steps then make a single exception, undo it and clear everything, checking the count each
// time.
TEST(ListViewControl, EveryRowChangesAtOnceWithOneNotification) {
    Host host;
    HWND list = host.List(LVS_OWNERDATA);
    SendMessageW(list, LVM_SETITEMCOUNT, 2000000000, 0);
    // Drops whatever the setup reported, so that the sizes checked below count only the calls made
    // here.
    host.Changes.clear();
    SetState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_EQ(host.Changes.size(), 1u) << "one notification for all rows";
    EXPECT_EQ(host.Changes[0].iItem, -1);
    EXPECT_EQ(host.Changes[0].uNewState, static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(host.Changes[0].uOldState, 0u);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 2000000000);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1999999999, LVIS_SELECTED), LVIS_SELECTED);
    // Takes one row out of a selection that covers everything. The count falls by exactly one, and
    // the search from row 4 has to step over 5 and land on 6.
    SetState(list, 5, 0, LVIS_SELECTED);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1999999999);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, 4, LVNI_SELECTED), 6) << "row 5 was let go";
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    // Selecting everything again must also cover the single row let go before, or the count would
    // stay at 1999999999.
    SetState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 2000000000) << "row 5 too";
    host.Changes.clear();
    SetState(list, -1, 0, LVIS_SELECTED);
    ASSERT_EQ(host.Changes.size(), 1u);
    EXPECT_EQ(host.Changes[0].iItem, -1);
    EXPECT_EQ(host.Changes[0].uOldState, static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    SetState(list, -1, 0, LVIS_SELECTED);
    EXPECT_EQ(host.Changes.size(), 1u) << "no change, no notification";
}

// Uses its own parent handler and sends WM_KEYDOWN straight to the list, so neither the keyboard
// focus nor Pump is needed. Other notifications may arrive too; the test asks only that NM_RETURN
// is among them.
TEST(ListViewControl, EnterTellsTheParent) {
    Host host;
    std::vector<UINT> codes;
    Handler parent = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_NOTIFY)
            codes.push_back(reinterpret_cast<const NMHDR*>(lp)->code);
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&parent, 300, 200);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA, 0, 0, 280,
                                180, top, reinterpret_cast<HMENU>(static_cast<intptr_t>(3)), nullptr, nullptr);
    SendMessageW(list, LVM_SETITEMCOUNT, 10, 0);
    SendMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_NE(std::find(codes.begin(), codes.end(), static_cast<UINT>(NM_RETURN)), codes.end());
    // The handler and `codes` are locals that the window refers to, so the window is destroyed
    // before they go out of scope.
    DestroyWindow(top);
}

// The list's header notifies the list; of the header's notifications the list's parent hears
// only what the list itself sends (a column click as LVN_COLUMNCLICK).
TEST(ListViewControl, TheHeadersNotificationsStayWithTheList) {
    Host host;
    std::vector<UINT>& codes = host.Codes;
    HWND list = host.List(0);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    // Plays the header's part: it sends the list the WM_NOTIFY that the header would send, with
    // the header's own handle and id, so that the list takes it for one of its own header's. The
    // result is the list's answer.
    const auto notify = [&](UINT code) {
        HDITEMW item{};
        NMHEADERW note{};
        note.hdr = {header, static_cast<UINT_PTR>(GetDlgCtrlID(header)), code};
        note.pitem = &item;
        return SendMessageW(list, WM_NOTIFY, note.hdr.idFrom, reinterpret_cast<LPARAM>(&note));
    };
    for (UINT code : {HDN_BEGINDRAG, HDN_ENDDRAG, HDN_FILTERCHANGE, HDN_FILTERBTNCLICK}) {
        codes.clear();
        EXPECT_EQ(notify(code), 0) << code;
        EXPECT_TRUE(codes.empty()) << code << " reached the list's parent";
    }
    codes.clear();
    notify(HDN_ITEMCLICKW);
    // Comparing the whole vector asks for exactly one notification. It fails if the header's own
    // code gets through as well, or if the column click is told twice.
    EXPECT_EQ(codes, std::vector<UINT>{static_cast<UINT>(LVN_COLUMNCLICK)});
}

// Selects rows by Shift+click and then by Shift+End, and checks that each range reaches the parent
// as a single LVN_ODSTATECHANGED instead of one change for every row.
TEST(ListViewControl, AShiftRangeOfOwnerDataIsOneNotification) {
    Host host;
    HWND list = host.List(LVS_OWNERDATA);
    SendMessageW(list, LVM_SETITEMCOUNT, 1000000, 0);
    RECT row{};
    // The rectangle carries the request in: `left` holds the LVIR_ code of the part wanted and is
    // overwritten with the answer. Row 1 serves as the base from which the other click positions
    // are worked out.
    row.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    const int height = row.bottom - row.top;
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, row.top + height / 2));
    SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(50, row.top + height / 2));
    // The plain click on row 1 set the anchor and reported its own change, which is dropped here.
    // Ranges is not cleared, so the check for one entry also shows that a plain click reports no
    // range.
    host.Changes.clear();
    // Five heights below row 1 is row 6, so the range runs from 1 to 6 with both ends included.
    // Half a height more puts the point in the middle of the row, away from its edges.
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(50, row.top + 5 * height + height / 2));
    SendMessageW(list, WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(50, row.top + 5 * height + height / 2));
    ASSERT_EQ(host.Ranges.size(), 1u) << "the range in one LVN_ODSTATECHANGED";
    EXPECT_EQ(host.Ranges[0].iFrom, 1);
    EXPECT_EQ(host.Ranges[0].iTo, 6);
    EXPECT_EQ(host.Ranges[0].uNewState, static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(host.Ranges[0].uOldState, 0u);
    EXPECT_EQ(Selected(list), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // Single changes may still arrive, for example when the focus moves. What they must not do is
    // report the selection bit as changed, since the range notification has already told that.
    for (const NMLISTVIEW& change : host.Changes)
        EXPECT_EQ(change.uNewState & LVIS_SELECTED, change.uOldState & LVIS_SELECTED)
            << "no row of the range is told apart, row " << change.iItem;
    // Shift+End from there: the rows before the anchor let go, the new range in one.
    host.Ranges.clear();
    // Three heights below row 1 is row 4. The plain click drops the old range and makes row 4 the
    // new anchor.
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, row.top + 3 * height + height / 2));
    SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(50, row.top + 3 * height + height / 2));
    EXPECT_EQ(Selected(list), std::vector<int>{4});
    HWND top = host.Top;
    // Keys are injected at the top-level window and go to whichever window has the focus, so
    // without this the list would not get them.
    SetFocus(list);
    // Shift stays down while End is pressed and released, and comes up only after the list has
    // handled End. Released earlier, End would be a plain move that selects one row.
    ZRUser_InjectKey(top, 50, TRUE); // Shift
    Pump();
    ZRUser_InjectKey(top, 115, TRUE); // End
    ZRUser_InjectKey(top, 115, FALSE);
    Pump();
    ZRUser_InjectKey(top, 50, FALSE);
    Pump();
    ASSERT_EQ(host.Ranges.size(), 1u);
    EXPECT_EQ(host.Ranges[0].iFrom, 4);
    EXPECT_EQ(host.Ranges[0].iTo, 999999);
    // Rows 4 to 999999 with both ends: 999999 - 4 + 1 = 999996.
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 999996);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 999999);
}

// Runs once with stored rows and once with owner data. For owner data only row 1 is ever given a
// state, so the boxes of rows 0 and 2 must be drawn although no state was set for them.
TEST(ListViewControl, CheckBoxesShowForUncheckedRowsToo) {
    for (const bool ownerData : {false, true}) {
        Host host;
        HWND list = host.List(ownerData ? LVS_OWNERDATA : 0);
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
        if (ownerData) {
            SendMessageW(list, LVM_SETITEMCOUNT, 3, 0);
        } else {
            for (int r = 0; r < 3; ++r) {
                LVITEMW item{};
                item.mask = LVIF_TEXT;
                item.iItem = r;
                item.pszText = const_cast<LPWSTR>(u"x");
                SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            }
            // The state image index sits in bits 12 to 15 of the item state. Index 1 (0x1000) is
            // an empty box and index 2 (0x2000) a ticked one, while 0 means there is no box.
            EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1))
                << "a stored row starts unchecked";
        }
        SetState(list, 1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
        ShowWindow(host.Top, SW_SHOW);
        UpdateWindow(host.Top);
        Pump();
        for (int r = 0; r < 3; ++r) {
            RECT row{};
            row.left = LVIR_BOUNDS;
            SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&row));
            const int middle = (row.top + row.bottom) / 2;
            // The box's left edge is drawn in the text colour, its inside is the background.
            EXPECT_EQ(ZRUser_ReadPixel(host.Top, row.left + 4, middle), RGB(0, 0, 0))
                << "the box of row " << r << (ownerData ? " (owner data)" : "");
            // Samples a point 15 pixels from the row's left edge and 5 above its middle. The
            // colour expected is the background for all three rows, the ticked row 1 included.
            EXPECT_EQ(ZRUser_ReadPixel(host.Top, row.left + 4 + 11, middle - 5), RGB(255, 255, 255)) << r;
        }
        if (!ownerData) {
            // Removing the style has to take the state images away as well, so even the ticked row
            // 1 reads 0 and not 2 or 1.
            SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, 0);
            EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK), 0)
                << "without check boxes no state image";
        }
    }
}

// With LVS_EX_AUTOCHECKSELECT a row's box follows its selection and checking a row selects it,
// one row at a time and all rows at once.
TEST(ListViewControl, AutoCheckSelectTiesTheBoxToTheSelection) {
    for (const bool ownerData : {false, true}) {
        Host host;
        HWND list = host.List(ownerData ? LVS_OWNERDATA : 0);
        const DWORD styles = LVS_EX_CHECKBOXES | LVS_EX_AUTOCHECKSELECT;
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, styles, styles);
        if (ownerData) {
            SendMessageW(list, LVM_SETITEMCOUNT, 3, 0);
        } else {
            for (int r = 0; r < 3; ++r) {
                LVITEMW item{};
                item.mask = LVIF_TEXT;
                item.iItem = r;
                item.pszText = const_cast<LPWSTR>(u"x");
                SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            }
        }
        // Shifting by 12 turns the masked state into the plain index: 0x2000 becomes 2, ticked,
        // and 0x1000 becomes 1, unticked.
        auto image = [&](int row) { return SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) >> 12; };
        auto selected = [&](int row) { return SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_SELECTED) != 0; };
        SetState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
        EXPECT_EQ(image(1), 2) << (ownerData ? "owner data" : "stored");
        // Asks only that row 0 is not ticked. An owner-data row that was never touched may answer
        // either 0 or 1 here without failing the test.
        EXPECT_NE(image(0), 2);
        // The tie also works the other way: only the box is set, and the selection must follow.
        SetState(list, 2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
        EXPECT_TRUE(selected(2));
        // Letting a row go leaves an empty box, index 1, and does not remove the box, which would
        // read 0.
        SetState(list, 1, 0, LVIS_SELECTED);
        EXPECT_EQ(image(1), 1);
        // Row 2 is already selected and ticked while rows 0 and 1 are not, so the change for all
        // rows starts from a mixed state and must end with the same image in each row.
        SetState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(image(r), 2) << r;
        SetState(list, -1, 0, LVIS_SELECTED);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(image(r), 1) << r;
        // Without the style the box keeps its own state.
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_AUTOCHECKSELECT, 0);
        // The step before left row 0 with an empty box. It is selected now, and since the tie is
        // gone the box must still read 1.
        SetState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
        EXPECT_EQ(image(0), 1);
    }
}

// The tie is told in two notifications, the bit asked for first and then the bit it carried, so
// that the parent's selection handler and its check handler each hear their own change.
TEST(ListViewControl, AutoCheckSelectNotifiesTheCarriedBitApart) {
    Host host;
    HWND list = host.List(0);
    const DWORD styles = LVS_EX_CHECKBOXES | LVS_EX_AUTOCHECKSELECT;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, styles, styles);
    for (int r = 0; r < 3; ++r) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = r;
        item.pszText = const_cast<LPWSTR>(u"x");
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // The exclusive or leaves just the bits that differ. Going from an empty box to a ticked one
    // gives 0x1000 ^ 0x2000 = 0x3000, so both image bits show up as changed.
    const auto changed = [](const NMLISTVIEW& change) { return change.uOldState ^ change.uNewState; };
    host.Changes.clear();
    SetState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_EQ(host.Changes.size(), 2u);
    EXPECT_EQ(host.Changes[0].iItem, 1);
    EXPECT_EQ(changed(host.Changes[0]), static_cast<UINT>(LVIS_SELECTED));
    // The second notification must not report the selection again. Its old state already holds the
    // selected bit, so that bit cancels out in the exclusive or.
    EXPECT_EQ(changed(host.Changes[1]) & LVIS_SELECTED, 0u);
    EXPECT_EQ(host.Changes[1].uNewState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2u));
    // A value equals itself with a bit added only if it had that bit already, so this checks that
    // LVIS_SELECTED is set in the second notification's new state.
    EXPECT_EQ(host.Changes[1].uNewState, host.Changes[1].uNewState | LVIS_SELECTED) << "the final state";

    // A tick selects: the box's change first, then the selection.
    host.Changes.clear();
    SetState(list, 2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    ASSERT_EQ(host.Changes.size(), 2u);
    EXPECT_EQ(changed(host.Changes[0]),
              static_cast<UINT>(LVIS_STATEIMAGEMASK & (INDEXTOSTATEIMAGEMASK(1) ^ INDEXTOSTATEIMAGEMASK(2))));
    EXPECT_EQ(changed(host.Changes[1]), static_cast<UINT>(LVIS_SELECTED));

    // A click on a row: it is selected and ticked, the row that loses the selection loses its tick.
    host.Changes.clear();
    RECT row{};
    row.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    // An x of 60 lies inside the 100-wide column and to the right of the check box. The press
    // therefore counts as a click on the row and not on its box.
    const LPARAM at = MAKELPARAM(60, (row.top + row.bottom) / 2);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
    // Rows 1 and 2 were both selected and ticked by the steps above. A plain click leaves row 0 as
    // the only selection, and the boxes of the other two must follow.
    EXPECT_EQ(Selected(list), std::vector<int>{0});
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK) >> 12, 2);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK) >> 12, 1);
    // Counts only notifications that changed a box. The selection changes are recorded too, so the
    // total size of Changes would not give the number of ticks.
    int ticks = 0;
    for (const NMLISTVIEW& change : host.Changes)
        if ((changed(change) & LVIS_STATEIMAGEMASK) != 0) {
            ++ticks;
            EXPECT_EQ(changed(change) & LVIS_SELECTED, 0u) << "the box apart from the selection";
        }
    EXPECT_EQ(ticks, 3) << "rows 1 and 2 unticked, row 0 ticked";
}

// The vertical bar of a list: drawn along the right edge (arrows, the thumb at the position),
// and driven by presses on its track and by dragging its thumb, past 16-bit positions.
TEST(WindowScrollBars, AHugeListShowsItsBarAndScrollsByIt) {
    Host host;
    HWND list = host.List(LVS_OWNERDATA);
    SendMessageW(list, LVM_SETITEMCOUNT, 1000000, 0);
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    Pump();
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    // The range counts rows from 0, so a million rows end at 999999.
    EXPECT_EQ(info.nMax, 999999);
    RECT client{};
    GetClientRect(list, &client); // the list sits at 0,0 of the host
    // The tests take 17 pixels both for the bar's width and for the length of each arrow. Integer
    // division gives 8, so x falls near the middle of the bar.
    const int x = client.right - 17 / 2;
    // The thumb's true share of a million rows would be less than one pixel. Finding its colour 3
    // pixels below the arrow shows that a least size is applied.
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, x, 17 + 3), RGB(192, 192, 192)) << "the thumb at the top, 8 px at least";
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, x, client.bottom / 2), RGB(240, 240, 240)) << "the track";
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, x, 17 / 2), RGB(96, 96, 96)) << "the upper arrow";
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, x, client.bottom - 17 / 2), RGB(96, 96, 96)) << "the lower arrow";

    const int page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    // Half way down is well below the thumb and still on the track, so the press moves by one
    // page. The release is injected as well, or the press would still be held when the next one
    // comes.
    ZRUser_InjectMouse(host.Top, WM_LBUTTONDOWN, x, client.bottom / 2);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONUP, x, client.bottom / 2);
    Pump();
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), page) << "a press below the thumb pages down";
    ZRUser_InjectMouse(host.Top, WM_LBUTTONDOWN, x, client.bottom - 3);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONUP, x, client.bottom - 3);
    Pump();
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), page + 1) << "the lower arrow, one row";
    EXPECT_TRUE(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) == 0) << "presses on the bar select nothing";

    // Dragging the thumb to the middle of the track.
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    // Four pixels into the thumb. The list has moved by a page and a row, but out of a million
    // rows that shifts the thumb by less than a pixel, so it is still just under the upper arrow.
    const int thumb = 17 + 4;
    ZRUser_InjectMouse(host.Top, WM_LBUTTONDOWN, x, thumb);
    Pump();
    // Moves by half the track. For a client height of 280 the track is 246 and the move 123; with
    // a thumb of 8 that is 123 of 238 free pixels, or about row 517000. This is also far above
    // 65535, the largest position that 16 bits can carry.
    ZRUser_InjectMouse(host.Top, WM_MOUSEMOVE, x, thumb + (client.bottom - 2 * 17) / 2);
    Pump();
    const auto dragged = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    EXPECT_GT(dragged, 400000) << "the rows follow the thumb while it moves";
    EXPECT_LT(dragged, 600000);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONUP, x, thumb + (client.bottom - 2 * 17) / 2);
    Pump();
    // The button came up where the last move ended, so the release must not shift the rows again
    // or put them back to where the drag began.
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), dragged);
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    EXPECT_EQ(info.nPos, dragged);
}

// Checks that the range, page and position of a list box's bar follow as rows are added, selected,
// scrolled and removed. The expected positions are worked out from the page size that the box
// itself reports.
TEST(WindowScrollBars, AListBoxKeepsItsBarInStepWithItsRows) {
    Host host;
    HWND box = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 200, 150, host.Top,
                               nullptr, nullptr, nullptr);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    for (int i = 0; i < 50; ++i)
        SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
    ASSERT_TRUE(GetScrollInfo(box, SB_VERT, &info)) << "a list box with WS_VSCROLL has its bar";
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 49);
    const int rows = static_cast<int>(info.nPage);
    EXPECT_GT(rows, 2);
    EXPECT_LT(rows, 50);
    SendMessageW(box, LB_SETCURSEL, 40, 0);
    ASSERT_TRUE(GetScrollInfo(box, SB_VERT, &info));
    EXPECT_EQ(info.nPos, static_cast<int>(SendMessageW(box, LB_GETTOPINDEX, 0, 0)));
    // The box scrolls just far enough to make row 40 its last visible row, so the top row is 40 -
    // rows + 1. With 9 visible rows that is 32.
    EXPECT_EQ(info.nPos, 41 - rows);
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    Pump();
    const int x = 200 - 17 / 2;
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, x, 17 / 2), RGB(96, 96, 96)) << "the upper arrow";
    ZRUser_InjectMouse(host.Top, WM_LBUTTONDOWN, x, 3);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONUP, x, 3);
    Pump();
    // One row less than before, which puts row 40 just below the visible part. The selection must
    // stay on it although it can no longer be seen.
    EXPECT_EQ(SendMessageW(box, LB_GETTOPINDEX, 0, 0), 40 - rows) << "the upper arrow scrolls a row";
    EXPECT_EQ(SendMessageW(box, LB_GETCURSEL, 0, 0), 40) << "and leaves the selection";
    SendMessageW(box, LB_RESETCONTENT, 0, 0);
    ASSERT_TRUE(GetScrollInfo(box, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 0);
    UpdateWindow(host.Top);
    Pump();
    // The point that showed the upper arrow a moment ago is read again after a repaint. Only a
    // change of colour is asked for, not a particular one.
    EXPECT_NE(ZRUser_ReadPixel(host.Top, x, 17 / 2), RGB(96, 96, 96)) << "an empty list hides its bar";
}

// A multi-line edit scrolls by lines of text. The test reads the range from the line count, pages
// down once with the mouse and looks for the thumb's old place to turn into track.
TEST(WindowScrollBars, AMultiLineEditShowsItsBarAndScrollsByIt) {
    Host host;
    std::u16string text;
    for (int i = 0; i < 40; ++i)
        text += u"line " + Outside::ToUtf16(std::to_string(i)) + u"\r\n";
    text += u"end";
    HWND edit = CreateWindowExW(0, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, 0, 0, 200,
                                150, host.Top, nullptr, nullptr, nullptr);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &info));
    // Forty numbered lines each end with a line break and "end" follows the last one. That makes
    // 41 lines, with indices 0 to 40.
    EXPECT_EQ(info.nMax, 40);
    EXPECT_EQ(info.nPos, 0);
    const int page = static_cast<int>(info.nPage);
    EXPECT_GT(page, 2);
    ShowWindow(host.Top, SW_SHOW);
    UpdateWindow(host.Top);
    Pump();
    const int x = 200 - 17 / 2;
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, x, 150 - 17 / 2), RGB(96, 96, 96)) << "the lower arrow";
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, x, 17 + 3), RGB(192, 192, 192)) << "the thumb at the top";
    // At a height of 150 the lower arrow begins at 150 - 17 = 133. A press at 120 is therefore on
    // the track and below the thumb, but not yet on the arrow.
    ZRUser_InjectMouse(host.Top, WM_LBUTTONDOWN, x, 120);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONUP, x, 120);
    Pump();
    ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &info));
    EXPECT_EQ(info.nPos, page) << "a press below the thumb pages down";
    UpdateWindow(host.Top);
    Pump();
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, x, 17 + 3), RGB(240, 240, 240)) << "the thumb moved down";
}

// Follows one selected row while others are inserted and deleted before it. Its selection, text
// and lParam must move together, whatever index the row has at the time.
TEST(ListViewControl, SingleSelectionAndStoredItemsMoveWithInsertions) {
    Host host;
    HWND list = host.List(LVS_SINGLESEL);
    for (int i = 0; i < 3; ++i) {
        // This string ends with each pass of the loop. Reading "item2" back at the end shows that
        // the list kept a copy of its own.
        std::u16string text = u"item" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = text.data();
        item.lParam = 100 + i;
        EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), i);
    }
    SetState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    // With LVS_SINGLESEL a new selection replaces the old one, so row 0 lets go without being
    // asked to.
    SetState(list, 2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Selected(list), std::vector<int>{2}) << "one selected row";
    LVITEMW first{};
    first.mask = LVIF_TEXT;
    first.iItem = 0;
    first.pszText = const_cast<LPWSTR>(u"new");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&first));
    EXPECT_EQ(Selected(list), std::vector<int>{3}) << "the state moves with its row";
    // The rows are now new, item0, item1 and item2. Removing index 1 takes item0 away and brings
    // item2 from 3 back to 2.
    SendMessageW(list, LVM_DELETEITEM, 1, 0);
    EXPECT_EQ(Selected(list), std::vector<int>{2});
    char16_t text[16] = {};
    LVITEMW read{};
    read.mask = LVIF_TEXT | LVIF_PARAM;
    read.iItem = 2;
    read.pszText = text;
    read.cchTextMax = 16;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)));
    EXPECT_EQ(std::u16string(text), u"item2");
    // The lParam was 100 + i when item2 went in as the third row, so it still reads 102 after the
    // row has changed its index twice.
    EXPECT_EQ(read.lParam, 102);
}

// Drags the right edge of the only column by 25 pixels and reads the new width from the list, not
// from the header, so the result has to pass from one control to the other.
TEST(ListViewControl, DraggingAHeaderDividerResizesTheColumn) {
    Host host;
    HWND list = host.List(LVS_OWNERDATA);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    RECT r{};
    SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    const int y = (r.top + r.bottom) / 2;
    // The header's points are used in the host unchanged, because the header lies at the top left
    // of the list and the list at the top left of the host.
    ZRUser_InjectMouse(host.Top, WM_LBUTTONDOWN, r.right, y);
    ZRUser_InjectMouse(host.Top, WM_MOUSEMOVE, r.right + 25, y);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONUP, r.right + 25, y);
    Pump();
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 125);
    HDHITTESTINFO hit{};
    hit.pt = {10, y};
    EXPECT_EQ(SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
    EXPECT_EQ(hit.flags, static_cast<UINT>(HHT_ONHEADER));
    // The column now ends at 125. At 300 there is still header but no item, and the hit test
    // answers -1.
    hit.pt = {300, y};
    EXPECT_EQ(SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
}

// A header of three items (100, 60 and 80 wide) that may be dragged; the parent may veto.
TEST(HeaderControl, ADraggedItemMovesToThePlaceItIsDroppedOn) {
    bool veto = false;
    std::vector<std::pair<UINT, int>> notes;
    Handler procedure = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_NOTIFY) {
            const auto* note = reinterpret_cast<const NMHEADERW*>(lp);
            if (note->hdr.code == HDN_BEGINDRAG || note->hdr.code == HDN_ENDDRAG) {
                // The two codes carry different facts. For the start the item's index is kept, and
                // for the end the place it is about to take, so the second number of an entry has
                // to be read by its code.
                notes.emplace_back(note->hdr.code, note->hdr.code == HDN_ENDDRAG ? note->pitem->iOrder : note->iItem);
                // A result of TRUE to HDN_ENDDRAG refuses the drop, while FALSE lets the header
                // reorder. The test switches between the two through `veto`.
                return note->hdr.code == HDN_ENDDRAG && veto;
            }
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&procedure, 400, 100);
    HWND header = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | WS_VISIBLE | HDS_DRAGDROP, 0, 0, 380, 24, top,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(4)), nullptr, nullptr);
    for (int width : {100, 60, 80}) {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        item.cxy = width;
        // Index 99 is past the end each time, so the item is appended. The widths therefore belong
        // to items 0, 1 and 2 in the order of the loop.
        SendMessageW(header, HDM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item));
    }
    const auto order = [&] {
        // Starts at -1, which is no item, so an entry the header failed to fill would show up in
        // the comparison.
        std::vector<int> out(3, -1);
        EXPECT_TRUE(SendMessageW(header, HDM_GETORDERARRAY, 3, reinterpret_cast<LPARAM>(out.data())));
        return out;
    };
    const auto left = [&](int item) {
        RECT r{};
        SendMessageW(header, HDM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&r));
        return r.left;
    };
    // Takes x positions inside the header and turns them into points of the top-level window,
    // where the mouse is injected. The move half way makes it a drag in steps and not a single
    // jump. Pump at the end handles the whole sequence before the caller checks the order.
    const auto drag = [&](int from, int to) {
        POINT start{from, 12}, end{to, 12};
        MapWindowPoints(header, top, &start, 1);
        MapWindowPoints(header, top, &end, 1);
        ZRUser_InjectMouse(top, WM_LBUTTONDOWN, start.x, start.y);
        ZRUser_InjectMouse(top, WM_MOUSEMOVE, (start.x + end.x) / 2, end.y);
        ZRUser_InjectMouse(top, WM_MOUSEMOVE, end.x, end.y);
        ZRUser_InjectMouse(top, WM_LBUTTONUP, end.x, end.y);
        Pump();
    };
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
    // The first item dropped past the middle of the last goes to the end.
    drag(50, 220);
    // The items began at 0, 100 and 160, so the middle of the last, 80 wide, was at 200, and the
    // drop at 220 lies beyond it. Item 0 now follows the other two at 60 + 80 = 140.
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(left(0), 140);
    EXPECT_EQ(left(1), 0);
    // Exactly one start and one end, however many moves lay between them. The end names place 2,
    // the last of three.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], std::make_pair(HDN_BEGINDRAG, 0));
    EXPECT_EQ(notes[1], std::make_pair(HDN_ENDDRAG, 2));
    HDHITTESTINFO hit{};
    // In the new order 150 lies in item 0, which covers 140 to 240. In the old order it would have
    // been item 1, from 100 to 160.
    hit.pt = {150, 12};
    EXPECT_EQ(SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0) << "hits follow the order";
    EXPECT_EQ(SendMessageW(header, HDM_ORDERTOINDEX, 0, 0), 1);
    HDITEMW info{};
    info.mask = HDI_ORDER;
    SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.iOrder, 2);
    // A move of a few pixels is a press, not a drag; a vetoed drop leaves the order.
    drag(20, 23);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 0}));
    veto = true;
    drag(150, 10);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 0}));
    veto = false;
    drag(200, 10); // away from the last press: not a double click
    // Item 0 was taken at 200 and dropped at 10, before the middle of item 1, which lay from 0 to
    // 60. That puts it first again.
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
    // The order array set whole; anything but every item once is refused.
    const int reversed[] = {2, 1, 0}, twice[] = {0, 0, 1};
    EXPECT_TRUE(SendMessageW(header, HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(reversed)));
    EXPECT_EQ(left(2), 0);
    EXPECT_FALSE(SendMessageW(header, HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(twice)));
    EXPECT_FALSE(SendMessageW(header, HDM_SETORDERARRAY, 2, reinterpret_cast<LPARAM>(reversed)));
    // Both refused arrays, one naming item 0 twice and one too short, must leave the last good
    // order whole and not partly changed.
    EXPECT_EQ(order(), (std::vector<int>{2, 1, 0}));
    // Deleting an item keeps the others in their places.
    SendMessageW(header, HDM_DELETEITEM, 1, 0);
    std::vector<int> left2(2, -1);
    EXPECT_TRUE(SendMessageW(header, HDM_GETORDERARRAY, 2, reinterpret_cast<LPARAM>(left2.data())));
    // Without item 1 the order 2, 1, 0 becomes 2, 0. The old item 2 is then renumbered to 1, which
    // gives 1, 0.
    EXPECT_EQ(left2, (std::vector<int>{1, 0}));
    DestroyWindow(top);
}

// Five columns of 100 make 500 pixels in a list 380 wide, so 120 can be scrolled. Cells, header,
// scroll position and hit test all have to agree on the same offset.
TEST(ListViewControl, ColumnsWiderThanTheListScrollSidewaysWithTheirHeader) {
    Host host;
    HWND list = host.List(LVS_OWNERDATA);
    for (int c = 1; c < 5; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH;
        column.cx = 100;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    SendMessageW(list, LVM_SETITEMCOUNT, 10, 0);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const auto cellLeft = [&](int column) {
        RECT r{};
        // For LVM_GETSUBITEMRECT the rectangle carries two requests in: `top` is the column and
        // `left` the part wanted. Both are overwritten by the answer.
        r.top = column;
        r.left = LVIR_LABEL;
        SendMessageW(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
        return static_cast<int>(r.left);
    };
    const auto headerLeft = [&] {
        POINT p{0, 0};
        MapWindowPoints(header, list, &p, 1);
        return static_cast<int>(p.x);
    };
    EXPECT_EQ(cellLeft(3), 300);
    SendMessageW(list, WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_EQ(cellLeft(3), 280);
    EXPECT_EQ(headerLeft(), -20) << "the header moves with the cells";
    SendMessageW(list, WM_HSCROLL, SB_BOTTOM, 0);
    // Column 4 starts at 400, less the 120 scrolled is 280, and its width of 100 takes it to 380.
    EXPECT_EQ(cellLeft(4) + 100, 380) << "the last column ends at the right edge";
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_HORZ, &info));
    EXPECT_EQ(info.nPos, 120);
    SendMessageW(list, WM_HSCROLL, SB_TOP, 0);
    EXPECT_EQ(headerLeft(), 0);
    LVHITTESTINFO hit{};
    // Scrolled back to the start, 250 lies in column 2, which covers 200 to 300, and a y of 40 is
    // below the header.
    hit.pt = {250, 40};
    SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_EQ(hit.iSubItem, 2);
}

// ---- List-view groups

// A list in groups: "Alpha" (rows 1 and 3), "Beta" collapsible (rows 0 and 6), "Empty"
// without rows and "Gamma" collapsible (row 5); row 2 has no group and row 4 one that
// does not exist. Shown: Alpha, 1, 3, Beta, 0, 6, Gamma, 5.
struct GroupedList {
    // `host` comes before List, since List is created from it. The constructor fills the list and
    // then measures Header and Row, on which the line positions in the tests are based.
    Host host;
    HWND List = host.List(0);
    int Header = 0; // height of the column header
    int Row = 0;    // height of a line

    GroupedList() {
        const std::pair<const char16_t*, int> groups[] = {
            {u"Alpha", 10}, {u"Beta", 20}, {u"Empty", 30}, {u"Gamma", 40}};
        for (const auto& [name, id] : groups) {
            LVGROUP group{};
            group.cbSize = sizeof group;
            group.mask = LVGF_HEADER | LVGF_GROUPID;
            group.pszHeader = const_cast<LPWSTR>(name);
            group.iGroupId = id;
            // Only Beta and Gamma get a state. Alpha and Empty are inserted without one, which
            // later lets a click on Alpha's band show that a plain group stays open.
            if (id == 20 || id == 40) {
                group.mask |= LVGF_STATE;
                group.stateMask = 0xFFFFFFFFu;
                group.state = LVGS_COLLAPSIBLE;
            }
            SendMessageW(List, LVM_ENABLEGROUPVIEW, TRUE, 0);
            SendMessageW(List, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&group));
        }
        // The group id of each row by index. 99 was never inserted as a group, so row 4 is stored
        // but has no place to be shown.
        const int ids[] = {20, 10, I_GROUPIDNONE, 10, 99, 40, 20};
        for (int i = 0; i < 7; ++i) {
            std::u16string text = u"item" + std::u16string(1, static_cast<char16_t>(u'0' + i));
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_GROUPID;
            item.iItem = i;
            item.pszText = text.data();
            item.iGroupId = ids[i];
            SendMessageW(List, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        RECT header{};
        GetWindowRect(reinterpret_cast<HWND>(SendMessageW(List, LVM_GETHEADER, 0, 0)), &header);
        Header = static_cast<int>(header.bottom - header.top);
        // Measured on row 1 because it is in view; a hidden row such as 2 has no rectangle and
        // would give 0. Bands are taken to be as high as rows, and the line arithmetic depends on
        // that.
        Row = Height(1);
    }
    int Height(int row) const {
        RECT r{};
        r.left = LVIR_BOUNDS;
        SendMessageW(List, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        return static_cast<int>(r.bottom - r.top);
    }
    // The top of a row, -1 when it is not shown.
    int Top(int row) const {
        RECT r{};
        r.left = LVIR_BOUNDS;
        if (SendMessageW(List, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)) == 0)
            return -1;
        return static_cast<int>(r.top);
    }
    // The middle of a line, counted from the first shown.
    int LineY(int line) const { return Header + line * Row + Row / 2; }
    // Sent straight to the list, so it takes effect without Pump. `keys` goes with both the press
    // and the release, as a held Shift would.
    void Click(int y, WPARAM keys = 0) {
        SendMessageW(List, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(50, y));
        SendMessageW(List, WM_LBUTTONUP, keys, MAKELPARAM(50, y));
    }
    // Returns the row that has the focus after the key, or -1 when none has, so that a test can
    // check each step as it makes it.
    int Key(WPARAM key) {
        SendMessageW(List, WM_KEYDOWN, key, 0);
        return static_cast<int>(SendMessageW(List, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    }
    // The upper end of the scroll range is the index of the last line, so it is one less than the
    // number of bands and rows shown.
    int LastLine() const {
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(List, SB_VERT, &info);
        return info.nMax;
    }
    UINT State(int id, UINT mask = 0xFFFFFFFFu) const {
        return static_cast<UINT>(SendMessageW(List, LVM_GETGROUPSTATE, static_cast<WPARAM>(id), mask));
    }
    // Sets the state of a group by its id and is hidden behind the object; the free SetState of
    // the same name works on rows. A test that wants a row has to pass the list window, as in
    // SetState(list.List, ...).
    void SetState(int id, UINT state, UINT mask) {
        LVGROUP group{};
        group.cbSize = sizeof group;
        group.mask = LVGF_STATE;
        group.stateMask = mask;
        group.state = state;
        SendMessageW(List, LVM_SETGROUPINFO, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&group));
    }
};

TEST(ListViewGroups, GroupsFollowInInsertionOrderEachBelowItsBand) {
    GroupedList list;
    ASSERT_GT(list.Row, 0);
    const int lines[] = {4, 1, -1, 2, -1, 7, 5}; // line of each row, -1 not shown
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(list.Top(row), lines[row] < 0 ? -1 : list.Header + lines[row] * list.Row) << "row " << row;
    RECT cell{};
    cell.top = 0;
    cell.left = LVIR_LABEL;
    EXPECT_FALSE(SendMessageW(list.List, LVM_GETSUBITEMRECT, 2, reinterpret_cast<LPARAM>(&cell)));
    EXPECT_FALSE(SendMessageW(list.List, LVM_ENSUREVISIBLE, 4, FALSE)) << "an item of no group is not shown";
    EXPECT_EQ(list.LastLine(), 7) << "three bands and five rows; the empty group is not shown";
    EXPECT_EQ(SendMessageW(list.List, LVM_GETGROUPCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageW(list.List, LVM_GETTOPINDEX, 0, 0), 1) << "the first row shown";

    SendMessageW(list.List, LVM_ENABLEGROUPVIEW, FALSE, 0);
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(list.Top(row), list.Header + row * list.Row) << "without group view every row in order";
    EXPECT_EQ(list.LastLine(), 6);
    SendMessageW(list.List, LVM_ENABLEGROUPVIEW, TRUE, 0);
    EXPECT_EQ(list.Top(0), list.Header + 4 * list.Row);

    // Moving items and removing groups lay the list out again.
    SendMessageW(list.List, LVM_MOVEITEMTOGROUP, 2, 30);
    EXPECT_EQ(list.Top(2), list.Header + 7 * list.Row) << "the empty group now shows with its row";
    EXPECT_EQ(list.Top(5), list.Header + 9 * list.Row);
    EXPECT_EQ(SendMessageW(list.List, LVM_REMOVEGROUP, 20, 0), 1);
    EXPECT_FALSE(SendMessageW(list.List, LVM_HASGROUP, 20, 0));
    EXPECT_TRUE(SendMessageW(list.List, LVM_HASGROUP, 40, 0));
    EXPECT_EQ(list.Top(0), -1) << "the rows of a removed group are not shown";
    EXPECT_EQ(list.Top(2), list.Header + 4 * list.Row);
    EXPECT_EQ(SendMessageW(list.List, LVM_REMOVEGROUP, 20, 0), -1);
    SendMessageW(list.List, LVM_REMOVEALLGROUPS, 0, 0);
    EXPECT_EQ(SendMessageW(list.List, LVM_GETGROUPCOUNT, 0, 0), 0);
    EXPECT_EQ(list.Top(1), -1);
    // The items still exist but none belongs to a group any more, so nothing is shown and the
    // scroll range shrinks to 0.
    EXPECT_EQ(list.LastLine(), 0);
}

// An owner-data list has no group for any row, even when group view is on and a group has been
// inserted. Rows 0 to 4 must follow one another without a gap, so row 4 lies four row heights
// below row 0.
TEST(ListViewGroups, OwnerDataStaysFlatInGroupView) {
    Host host;
    HWND list = host.List(LVS_OWNERDATA);
    SendMessageW(list, LVM_SETITEMCOUNT, 5, 0);
    LVGROUP group{};
    group.cbSize = sizeof group;
    group.mask = LVGF_HEADER | LVGF_GROUPID;
    group.pszHeader = const_cast<LPWSTR>(u"All");
    group.iGroupId = 1;
    SendMessageW(list, LVM_ENABLEGROUPVIEW, TRUE, 0);
    SendMessageW(list, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&group));
    RECT first{}, fifth{};
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&fifth)));
    EXPECT_EQ(fifth.top - first.top, 4 * (first.bottom - first.top));
}

TEST(ListViewGroups, ABandCollapsesByClickOrState) {
    GroupedList list;
    // Row 0 is in Beta. It is marked first so that the test can see whether collapsing its group
    // takes the selection away.
    SetState(list.List, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.Click(list.LineY(3)); // Beta's band
    EXPECT_EQ(list.State(20), static_cast<UINT>(LVGS_COLLAPSIBLE | LVGS_COLLAPSED));
    EXPECT_EQ(list.Top(0), -1);
    EXPECT_EQ(list.Top(6), -1);
    EXPECT_EQ(list.Top(5), list.Header + 5 * list.Row) << "collapsed, only the band is left";
    EXPECT_EQ(list.LastLine(), 5);
    EXPECT_EQ(Selected(list.List), std::vector<int>{0}) << "a band click leaves the selection";
    list.Click(list.LineY(3));
    EXPECT_EQ(list.State(20, LVGS_COLLAPSED), 0u);
    EXPECT_EQ(list.Top(6), list.Header + 5 * list.Row);
    // A double click is two presses, the second one reported as a double click.
    SendMessageW(list.List, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, list.LineY(3)));
    // Checked before any release is sent, so it is the press itself that toggles the group. The
    // double-click message then counts as the second press and opens it again.
    EXPECT_EQ(list.State(20, LVGS_COLLAPSED), static_cast<UINT>(LVGS_COLLAPSED));
    SendMessageW(list.List, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, list.LineY(3)));
    EXPECT_EQ(list.State(20, LVGS_COLLAPSED), 0u);
    list.Click(list.LineY(0)); // Alpha cannot collapse
    EXPECT_EQ(list.State(10), 0u);
    EXPECT_EQ(list.Top(1), list.Header + list.Row);

    list.SetState(40, LVGS_COLLAPSED, LVGS_COLLAPSED);
    EXPECT_EQ(list.Top(5), -1);
    LVGROUP read{};
    // Room for 8 characters is enough for "Gamma" and its null.
    char16_t header[8] = {};
    read.cbSize = sizeof read;
    read.mask = LVGF_HEADER | LVGF_STATE | LVGF_GROUPID;
    read.pszHeader = header;
    read.cchHeader = 8;
    read.stateMask = 0xFFFFFFFFu;
    EXPECT_EQ(SendMessageW(list.List, LVM_GETGROUPINFO, 40, reinterpret_cast<LPARAM>(&read)), 40);
    EXPECT_EQ(std::u16string(header), u"Gamma");
    EXPECT_EQ(read.state, static_cast<UINT>(LVGS_COLLAPSIBLE | LVGS_COLLAPSED));
    EXPECT_EQ(read.iGroupId, 40);
    EXPECT_EQ(SendMessageW(list.List, LVM_GETGROUPINFO, 77, reinterpret_cast<LPARAM>(&read)), -1);
    // Only LVGS_COLLAPSED is in the mask, so LVGS_COLLAPSIBLE has to survive the change.
    list.SetState(40, 0, LVGS_COLLAPSED);
    EXPECT_EQ(list.Top(5), list.Header + 7 * list.Row);
    EXPECT_EQ(list.State(40), static_cast<UINT>(LVGS_COLLAPSIBLE)) << "other bits are kept";
}

TEST(ListViewGroups, HitTestsFindRowsAndNothingOnBands) {
    GroupedList list;
    // Asks with either hit test message and checks on the way that the result and the iItem field
    // name the same row. Returning the flags with the row lets one comparison cover both.
    const auto hit = [&](int y, UINT message) {
        LVHITTESTINFO info{};
        info.pt = {50, y};
        info.iSubItem = -5;
        const int row = static_cast<int>(SendMessageW(list.List, message, 0, reinterpret_cast<LPARAM>(&info)));
        EXPECT_EQ(row, info.iItem);
        return std::make_pair(row, info.flags);
    };
    for (UINT message : {LVM_HITTEST, LVM_SUBITEMHITTEST}) {
        EXPECT_EQ(hit(list.LineY(0), message), std::make_pair(-1, static_cast<UINT>(LVHT_NOWHERE)));
        EXPECT_EQ(hit(list.LineY(3), message), std::make_pair(-1, static_cast<UINT>(LVHT_NOWHERE)));
        EXPECT_EQ(hit(list.LineY(2), message), std::make_pair(3, static_cast<UINT>(LVHT_ONITEMLABEL)));
        EXPECT_EQ(hit(list.LineY(4), message), std::make_pair(0, static_cast<UINT>(LVHT_ONITEMLABEL)));
        EXPECT_EQ(hit(list.LineY(7), message).first, 5);
        EXPECT_EQ(hit(list.LineY(8), message).first, -1) << "below the last line";
    }
    list.Click(list.LineY(2));
    EXPECT_EQ(Selected(list.List), std::vector<int>{3});
    list.Click(list.LineY(4), MK_SHIFT);
    EXPECT_EQ(Selected(list.List), (std::vector<int>{0, 3})) << "a range goes by the order shown";
}

// The rows are shown as 1, 3, 0, 6, 5, so a walk by index would give other answers at nearly every
// step. Collapsing Beta then leaves 1, 3, 5.
TEST(ListViewGroups, KeysMoveInTheOrderShownAndOverCollapsedGroups) {
    GroupedList list;
    EXPECT_EQ(list.Key(VK_DOWN), 1) << "from no focus to the first row shown";
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        order.push_back(list.Key(VK_DOWN));
    // The last two entries are equal, because Down on the last row shown stays there and does not
    // wrap round.
    EXPECT_EQ(order, (std::vector<int>{3, 0, 6, 5, 5}));
    EXPECT_EQ(list.Key(VK_UP), 6);
    EXPECT_EQ(list.Key(VK_HOME), 1);
    EXPECT_EQ(list.Key(VK_END), 5);
    EXPECT_EQ(Selected(list.List), std::vector<int>{5});

    list.SetState(20, LVGS_COLLAPSED, LVGS_COLLAPSED);
    EXPECT_EQ(list.Key(VK_UP), 3) << "over the collapsed group";
    EXPECT_EQ(list.Key(VK_DOWN), 5);
    // Three rows and three bands fit in one page, so Page Up and Page Down reach the first and the
    // last row shown.
    EXPECT_EQ(list.Key(VK_PRIOR), 1);
    EXPECT_EQ(list.Key(VK_NEXT), 5);
    // A focused row that collapses away moves on from its band.
    SetState(list.List, 6, LVIS_FOCUSED, LVIS_FOCUSED);
    // Row 6 is hidden in the collapsed Beta. Down goes on from that band to Gamma's row 5, and Up
    // from the hidden row 0 goes to Alpha's row 3.
    EXPECT_EQ(list.Key(VK_DOWN), 5);
    SetState(list.List, 0, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_EQ(list.Key(VK_UP), 3);
}

TEST(ListViewGroups, ScrollingCoversBandsAndRows) {
    Host host;
    HWND list = host.List(0);
    SendMessageW(list, LVM_ENABLEGROUPVIEW, TRUE, 0);
    for (int id = 1; id <= 2; ++id) {
        LVGROUP group{};
        group.cbSize = sizeof group;
        group.mask = LVGF_HEADER | LVGF_GROUPID;
        group.pszHeader = const_cast<LPWSTR>(id == 1 ? u"First" : u"Second");
        group.iGroupId = id;
        SendMessageW(list, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&group));
    }
    for (int i = 0; i < 40; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_GROUPID;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(u"x");
        item.iGroupId = i < 20 ? 1 : 2;
        SendMessageW(list, LVM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 41) << "two bands and forty rows";
    const int page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_LT(page, 20);
    EXPECT_EQ(static_cast<int>(info.nPage), page);
    SendMessageW(list, WM_VSCROLL, SB_BOTTOM, 0);
    GetScrollInfo(list, SB_VERT, &info);
    EXPECT_EQ(info.nPos, 42 - page);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 40 - page) << "the row on the top line";
    RECT client{}, last{};
    GetClientRect(list, &client);
    SendMessageW(list, LVM_GETITEMRECT, 39, reinterpret_cast<LPARAM>(&last));
    EXPECT_LE(last.bottom, client.bottom);
    // Together with the line above, the last row ends within one row height of the bottom: it is
    // not cut off, and no whole empty line is left below it.
    EXPECT_GT(last.bottom, client.bottom - (last.bottom - last.top));

    SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
    GetScrollInfo(list, SB_VERT, &info);
    EXPECT_EQ(info.nPos, 0) << "the first row comes into view with its band";
    EXPECT_TRUE(SendMessageW(list, LVM_ENSUREVISIBLE, 25, FALSE));
    RECT row{};
    SendMessageW(list, LVM_GETITEMRECT, 25, reinterpret_cast<LPARAM>(&row));
    EXPECT_LE(row.bottom, client.bottom);
    EXPECT_GE(row.top, last.bottom - last.top);
    SendMessageW(list, WM_KEYDOWN, VK_NEXT, 0);
    const int focus = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(focus), reinterpret_cast<LPARAM>(&row));
    EXPECT_GT(focus, 0);
    EXPECT_LE(row.bottom, client.bottom) << "page down stays in view";
}

TEST(ListViewGroups, ABandIsDrawnWithItsRule) {
    GroupedList list;
    ShowWindow(list.host.Top, SW_SHOW);
    UpdateWindow(list.host.Top);
    const int middle = list.Header + list.Row / 2;
    // An x of 250 is far to the right of the short title and beyond the 100-wide column, so the
    // rule must run on there. The same x one line lower shows plain background.
    EXPECT_EQ(ZRUser_ReadPixel(list.host.Top, 250, middle), RGB(200, 210, 230)) << "the rule of Alpha";
    EXPECT_EQ(ZRUser_ReadPixel(list.host.Top, 250, middle + list.Row), RGB(255, 255, 255)) << "row 1";
}

// ---- Menus

std::function<void()> g_inside;
void WhenInsideLoop(std::function<void()> user) {
    g_inside = std::move(user);
    SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        // Timers repeat, so this one is stopped before the function runs. The function is also
        // moved to a local first, which lets it call WhenInsideLoop again without overwriting
        // itself while it runs.
        KillTimer(nullptr, id);
        auto user = std::move(g_inside);
        if (user)
            user();
    });
}

TEST(Menus, ItemsByPositionOrIdAndSubmenusGoWithTheirMenu) {
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    MENUITEMINFOW a = StringItem(u"Alpha", 10), b = StringItem(u"Beta", 20, MFS_CHECKED);
    ASSERT_TRUE(InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &a));
    // With FALSE the number is an item id and not a position, so Beta goes in front of Alpha. The
    // order is then Beta, Alpha and, once it is appended, the submenu.
    ASSERT_TRUE(InsertMenuItemW(menu, 10, FALSE, &b)) << "before the item with id 10";
    MENUITEMINFOW submenu{};
    submenu.cbSize = sizeof submenu;
    submenu.fMask = MIIM_SUBMENU | MIIM_STRING;
    submenu.hSubMenu = sub;
    submenu.dwTypeData = const_cast<LPWSTR>(u"More");
    ASSERT_TRUE(InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &submenu));
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    char16_t text[3] = {};
    MENUITEMINFOW read{};
    read.cbSize = sizeof read;
    read.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE;
    read.dwTypeData = text;
    // The room counts the closing null: 3 gives two letters of "Beta" and the null.
    read.cch = 3;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &read));
    EXPECT_EQ(std::u16string(text), u"Be") << "cut to the room given";
    EXPECT_EQ(read.wID, 20u);
    EXPECT_EQ(read.fState, static_cast<UINT>(MFS_CHECKED));
    EXPECT_FALSE(GetMenuItemInfoW(menu, 99, FALSE, &read));
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(sub)) << "a submenu is destroyed with its menu";
    // The handle stopped being valid with the first call, so destroying the menu again is refused.
    EXPECT_FALSE(DestroyMenu(menu));
}

TEST(Menus, TrackingNotifiesTheOwnerOrReturnsTheChoice) {
    Host host;
    HMENU menu = CreatePopupMenu();
    MENUITEMINFOW a = StringItem(u"Grey", 5, MFS_GRAYED), b = StringItem(u"Go", 6);
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &a);
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &b);
    // Queued before the call that opens the menu, because that call blocks until the menu is
    // closed. Capturing by reference works since this function is still waiting in it when the
    // keys are injected.
    WhenInsideLoop([&] {
        ZRUser_InjectKey(host.Top, KeyDown, TRUE);
        ZRUser_InjectKey(host.Top, KeyReturn, TRUE);
    });
    EXPECT_TRUE(TrackPopupMenuEx(menu, 0, 20, 20, host.Top, nullptr));
    // Without TPM_RETURNCMD the choice comes as a WM_COMMAND to the owner, and Pump gives it the
    // chance to arrive before the check.
    Pump();
    EXPECT_EQ(host.Commands, std::vector<WPARAM>{6}) << "the grey item is passed over";
    WhenInsideLoop([] { EndMenu(); });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 20, 20, host.Top, nullptr), 0);
    WhenInsideLoop([] { PostQuitMessage(3); });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 20, 20, host.Top, nullptr), 0);
    MSG msg{};
    // The menu's own loop took the quit message and must put it back for the outer loop with its
    // code of 3. Removing it here also keeps it from ending a loop in a later test.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is posted again";
    EXPECT_EQ(msg.wParam, 3u);
    WhenInsideLoop([&] { ZRUser_InjectKey(host.Top, KeyEscape, TRUE); });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 20, 20, host.Top, nullptr), 0);
    // No function is queued, because a handle that is no menu must be refused at once and never
    // enter the loop.
    EXPECT_FALSE(TrackPopupMenuEx(reinterpret_cast<HMENU>(0x1234), TPM_RETURNCMD, 0, 0, host.Top, nullptr));
    DestroyMenu(menu);
    HMENU empty = CreatePopupMenu();
    // Down and Return have nothing to act on and must do no harm; it is Escape that closes the
    // menu and lets the call return.
    WhenInsideLoop([&] {
        for (UINT key : {KeyDown, KeyReturn, KeyEscape})
            ZRUser_InjectKey(host.Top, key, TRUE);
    });
    EXPECT_EQ(TrackPopupMenuEx(empty, TPM_RETURNCMD, 20, 20, host.Top, nullptr), 0) << "an empty menu";
    DestroyMenu(empty);
}

TEST(Menus, TheOwnerHearsOfTheLoopAndPreparesEachLevel) {
    std::vector<UINT> heard;
    std::vector<WPARAM> commands;
    HMENU menu = CreatePopupMenu();
    Handler owner = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_ENTERMENULOOP || m == WM_EXITMENULOOP || m == WM_INITMENUPOPUP)
            heard.push_back(m);
        if (m == WM_INITMENUPOPUP) {
            // The message carries the menu about to open and its position in the parent menu,
            // which is 0 here. It comes while the menu can still be changed, so the state set
            // below already counts for the first key.
            EXPECT_EQ(reinterpret_cast<HMENU>(wp), menu);
            EXPECT_EQ(LOWORD(lp), 0);
            // Programs grey what does not apply just before the menu shows.
            MENUITEMINFOW grey{};
            grey.cbSize = sizeof grey;
            grey.fMask = MIIM_STATE;
            grey.fState = MFS_GRAYED;
            SetMenuItemInfoW(menu, 5, FALSE, &grey);
        }
        if (m == WM_COMMAND)
            commands.push_back(wp);
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND top = MakeWindow(&owner, 300, 200);
    MENUITEMINFOW a = StringItem(u"Cut", 5), b = StringItem(u"Copy", 6);
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &a);
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &b);
    WhenInsideLoop([&] {
        ZRUser_InjectKey(top, KeyDown, TRUE);
        ZRUser_InjectKey(top, KeyReturn, TRUE);
    });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 20, 20, top, nullptr), 6)
        << "the item greyed on opening is passed over";
    // The whole sequence is compared, so the popup message must come once and between the two loop
    // messages.
    EXPECT_EQ(heard, (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_EXITMENULOOP}));
    Pump();
    EXPECT_TRUE(commands.empty()) << "the choice is returned, not posted";
    DestroyMenu(menu);
    DestroyWindow(top);
}

// The size of the menu window and the colour at a point inside it, read while it is open.
struct MenuLook {
    SIZE Size{};
    // Stays CLR_INVALID if the function inside the loop never ran, and no expected colour matches
    // that.
    COLORREF Background = CLR_INVALID;
};
MenuLook LookAtMenu(HWND owner) {
    HMENU menu = CreatePopupMenu();
    MENUITEMINFOW a = StringItem(u"Cut\tCtrl+X", 5), b = StringItem(u"Copy", 6);
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &a);
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &b);
    MenuLook look;
    WhenInsideLoop([&] {
        // An open menu holds the mouse capture, which is how its window is found, as the call that
        // opens it does not hand out a handle.
        HWND level = GetCapture();
        RECT r{};
        GetWindowRect(level, &r);
        look.Size = {r.right - r.left, r.bottom - r.top};
        // Paints at once, so that the pixel read next is the menu's and not what was there before.
        // Escape has to come last, since it closes the window being measured.
        UpdateWindow(level);
        look.Background = ZRUser_ReadPixel(level, look.Size.cx - 6, look.Size.cy / 2);
        ZRUser_InjectKey(owner, KeyEscape, TRUE);
    });
    TrackPopupMenuEx(menu, TPM_RETURNCMD, 20, 20, owner, nullptr);
    DestroyMenu(menu);
    return look;
}

TEST(Menus, MenusFollowTheOwnersDpiAndDarkSetting) {
    Handler plain;
    HWND top = MakeWindow(&plain, 300, 200);
    const MenuLook normal = LookAtMenu(top);
    EXPECT_EQ(normal.Background, RGB(249, 249, 249));
    ZRUser_SetSystemDpi(144);
    // A window takes its DPI awareness from the thread at the moment it is created. This must
    // therefore come before MakeWindow, and the old setting is put back once the menu has been
    // measured.
    const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    HWND aware = MakeWindow(&plain, 300, 200);
    const MenuLook large = LookAtMenu(aware);
    SetThreadDpiAwarenessContext(previous);
    ZRUser_SetSystemDpi(0);
    // 144 is one and a half times 96, and the tenth allows for rounding and font steps: a normal
    // width of 120 may give 168 to 192.
    EXPECT_NEAR(large.Size.cx, normal.Size.cx * 3 / 2, normal.Size.cx / 10) << "at 144 DPI half as large again";
    EXPECT_NEAR(large.Size.cy, normal.Size.cy * 3 / 2, normal.Size.cy / 10);
    // The dark setting is a property of the owner window. The same window is used as for the first
    // menu, so the width must stay the same and only the colours may differ.
    SetPropW(top, u"UseImmersiveDarkModeColors", reinterpret_cast<HANDLE>(1));
    const MenuLook dark = LookAtMenu(top);
    EXPECT_EQ(dark.Background, RGB(43, 43, 43)) << "the dark palette";
    EXPECT_EQ(dark.Size.cx, normal.Size.cx);
    DestroyWindow(aware);
    DestroyWindow(top);
}

// ---- Rich text, the clipboard and storage

TEST(RichEdit, ColoursFollowTheTextAndParagraphsEndWithOneReturn) {
    Host host;
    HWND edit = CreateWindowExW(0, MSFTEDIT_CLASS, u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 200, 100, host.Top,
                                nullptr, nullptr, nullptr);
    const auto color = [&](COLORREF value, WPARAM scope) {
        CHARFORMAT2W format{};
        format.cbSize = sizeof format;
        format.dwMask = CFM_COLOR;
        format.crTextColor = value;
        SendMessageW(edit, EM_SETCHARFORMAT, scope, reinterpret_cast<LPARAM>(&format));
    };
    const auto select = [&](LONG from, LONG to) {
        CHARRANGE range{from, to};
        SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    };
    color(RGB(1, 2, 3), SCF_SELECTION);
    // Both kinds of line break are stored as a single return, so the text becomes 8 characters
    // long: "ab" at 0, "cd" at 3 and "ef" at 6. The positions used below count on this.
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"ab\r\ncd\nef"));
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
    char16_t text[32] = {};
    GetWindowTextW(edit, text, 32);
    EXPECT_EQ(std::u16string(text), u"ab\rcd\ref");
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 2, 0), 6);
    select(3, 5);
    color(RGB(9, 9, 9), SCF_SELECTION);
    CHARFORMAT2W read{};
    read.cbSize = sizeof read;
    select(0, 8);
    // The returned mask names the attributes that are the same throughout the range. Over the
    // whole text the colour differs, so CFM_COLOR is missing and the result is 0.
    EXPECT_EQ(SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&read)), 0)
        << "mixed colours";
    select(3, 5);
    EXPECT_EQ(SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&read)), CFM_COLOR);
    EXPECT_EQ(read.crTextColor, RGB(9, 9, 9));
    // An empty selection right after "cd", which has the new colour, while the return behind it
    // still has the old one. The inserted letter takes position 5 and must match the text before
    // it.
    select(5, 5);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"X"));
    select(5, 6);
    SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.crTextColor, RGB(9, 9, 9)) << "typed text takes the colour before it";

    struct Callback final : IRichEditOleCallback {
        // Starts at 0 and not at 1, so the count shows only the control's references. The object
        // lives on the stack and Release never deletes it.
        int Count = 0;
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return static_cast<ULONG>(++Count); }
        ULONG Release() override { return static_cast<ULONG>(--Count); }
        HRESULT GetNewStorage(IStorage**) override { return E_NOTIMPL; }
        HRESULT GetInPlaceContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, OLEINPLACEFRAMEINFO*) override {
            return E_NOTIMPL;
        }
        HRESULT ShowContainerUI(BOOL) override { return S_OK; }
        HRESULT QueryInsertObject(CLSID*, IStorage*, LONG) override { return S_OK; }
        HRESULT DeleteObject(IOleObject*) override { return S_OK; }
        HRESULT QueryAcceptData(IDataObject*, CLIPFORMAT*, DWORD, BOOL, HANDLE) override { return S_OK; }
        HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
        HRESULT GetClipboardData(CHARRANGE*, DWORD, IDataObject**) override { return E_NOTIMPL; }
        HRESULT GetDragDropEffect(BOOL, DWORD, DWORD*) override { return S_OK; }
        HRESULT GetContextMenu(WORD, IOleObject*, CHARRANGE*, HMENU*) override { return E_NOTIMPL; }
    } callback;
    SendMessageW(edit, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&callback));
    EXPECT_EQ(callback.Count, 1);
    // Destroyed here and not left to the host, because `callback` goes out of scope before `host`
    // does and the control would then release an object that no longer exists.
    DestroyWindow(edit);
    EXPECT_EQ(callback.Count, 0) << "the control lets go of it";
}

TEST(Clipboard, TextGoesInAMovableBlockAndComesBack) {
    // The clipboard has not been opened yet, so setting data must fail.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "open once";
    EXPECT_TRUE(EmptyClipboard());
    // A block with no null at its end: the text stops at the block's end.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::copy_n(u"a\u00E9b", 3, static_cast<char16_t*>(GlobalLock(block)));
    GlobalUnlock(block);
    // On success the block belongs to the clipboard, which is why the test never frees it.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr);
    HANDLE back = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(back, nullptr);
    // Building the string from a plain pointer needs a null at the end, so the block handed back
    // must have one although the block put in had none.
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(back))), u"a\u00E9b");
    GlobalUnlock(back);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
}

TEST(Storage, ATemporaryStorageHoldsStreamsAndSubStorages) {
    IStorage* root = nullptr;
    EXPECT_EQ(StgCreateDocfile(u"file.doc", STGM_CREATE | STGM_READWRITE, 0, &root), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(StgCreateDocfile(nullptr, STGM_READ, 0, &root), STG_E_INVALIDFLAG);
    ASSERT_EQ(
        StgCreateDocfile(nullptr, STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, &root),
        S_OK);
    const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    IStorage* first = nullptr;
    ASSERT_EQ(root->CreateStorage(u"", mode, 0, 0, &first), S_OK);
    IStorage* again = nullptr;
    // Without STGM_CREATE an element that already exists is an error. With it, as in the next
    // call, the old one is replaced.
    EXPECT_EQ(root->CreateStorage(u"", STGM_READWRITE, 0, 0, &again), STG_E_FILEALREADYEXISTS);
    ASSERT_EQ(root->CreateStorage(u"", mode, 0, 0, &again), S_OK) << "STGM_CREATE replaces";
    IStream* stream = nullptr;
    ASSERT_EQ(first->CreateStream(u"data", mode, 0, 0, &stream), S_OK) << "a replaced storage still works";
    ULONG done = 0;
    EXPECT_EQ(stream->Write("12345", 5, &done), S_OK);
    LARGE_INTEGER move{};
    // Two back from the end of 5 bytes is position 3, so the bytes left to read are "45".
    move.QuadPart = -2;
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 3u);
    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    stream->Release();
    char buffer[8] = {};
    // The clone starts at the position of its source and works on after the source is released. It
    // asks for 8 bytes and gets 2, which is what S_FALSE reports. The next check uses `done` as
    // the length, since the buffer's other bytes were not read.
    EXPECT_EQ(clone->Read(buffer, 8, &done), S_FALSE);
    EXPECT_EQ(std::string(buffer, done), "45");
    clone->Release();
    EXPECT_EQ(first->RenameElement(u"data", u"moved"), S_OK);
    EXPECT_EQ(first->OpenStream(u"data", nullptr, STGM_READ, 0, &stream), STG_E_FILENOTFOUND);
    ASSERT_EQ(first->OpenStream(u"moved", nullptr, STGM_READ, 0, &stream), S_OK);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    // All five bytes are still there under the new name, so renaming moved the stream without
    // touching its contents.
    EXPECT_EQ(stat.cbSize.QuadPart, 5u);
    stream->Release();
    EXPECT_EQ(first->DestroyElement(u"moved"), S_OK);
    EXPECT_EQ(first->DestroyElement(u"moved"), STG_E_FILENOTFOUND);
    first->Release();
    again->Release();
    root->Release();
}

} // namespace
