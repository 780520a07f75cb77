// The list view in report mode. Rows of owner data are never stored: the control
// keeps the row count and the states that differ from none, and asks the parent for
// every text it paints (LVN_GETDISPINFOW). Columns are the items of its header.
// With group view on, stored items are laid out in lines: each group that has items
// is a band followed by its items (none while it is collapsed), and items of no known
// group are not shown. Scrolling, hit tests and the keyboard go by these lines.

#include "ListViewData.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace Outside::User {

namespace {

using namespace ListViews;

// Moves the states of the rows after an inserted row (by 1) or a deleted one (by -1).
void ShiftStates(ListData& data, int at, int by) {
    // The map is keyed by row number, so it is rebuilt with new keys. With states on rows 2 and 5,
    // deleting row 2 drops its entry and leaves 4; inserting at 2 gives 3 and 6.
    std::map<int, UINT> moved;
    for (const auto& [r, s] : data.States) {
        if (r < at)
            moved[r] = s;
        else if (by > 0)
            moved[r + by] = s;
        else if (r > at)
            moved[r + by] = s;
    }
    // A new row starts with no state (an unchecked box under LVS_EX_CHECKBOXES), whatever
    // every other row has.
    const UINT fresh = (data.ExStyle & LVS_EX_CHECKBOXES) != 0 ? INDEXTOSTATEIMAGEMASK(1) : 0;
    // States names only rows that differ from EveryRow, so the new row gets an entry just when its
    // starting state is another one.
    if (by > 0 && data.EveryRow != fresh)
        moved[at] = fresh;
    data.States = std::move(moved);
    // The focus stays with its row, not with its number: an insertion at or above it moves it
    // down, and deleting the focused row leaves no focus.
    if (data.Focus == at && by < 0)
        data.Focus = -1;
    else if (data.Focus >= at)
        data.Focus += by;
    // The anchor is dropped instead of moved, so LVM_GETSELECTIONMARK answers -1 after any
    // insertion or deletion.
    data.Anchor = -1;
}

// Fills just the fields that the mask names. Text and state are answered for both kinds of list;
// image, parameter and group come from stored items, and for owner data those fields stay as the
// caller passed them.
void ItemOut(HWND window, ListData& data, LVITEMW& info) {
    const int row = info.iItem;
    if ((info.mask & LVIF_TEXT) != 0)
        CopyText(CellText(window, data, row, info.iSubItem), info.pszText, info.cchTextMax);
    // State bits outside stateMask come back as 0, even if the row has them.
    if ((info.mask & LVIF_STATE) != 0)
        info.state = StateOfRow(data, row) & info.stateMask;
    if (!OwnerData(window) && row >= 0 && row < data.Count) {
        const Item& item = data.Items[static_cast<std::size_t>(row)];
        if ((info.mask & LVIF_IMAGE) != 0)
            info.iImage = item.Image;
        if ((info.mask & LVIF_PARAM) != 0)
            info.lParam = item.Param;
        if ((info.mask & LVIF_GROUPID) != 0)
            info.iGroupId = item.Group;
    }
}

// The writing side of ItemOut, shared by insertion, LVM_SETITEMW and LVM_SETITEMTEXTW. With owner
// data only the state part has an effect, as there is no Item to write to.
void ItemIn(HWND window, ListData& data, const LVITEMW& info) {
    const int row = info.iItem;
    if (!OwnerData(window) && row >= 0 && row < data.Count) {
        Item& item = data.Items[static_cast<std::size_t>(row)];
        if ((info.mask & LVIF_TEXT) != 0) {
            // LPSTR_TEXTCALLBACKW is a marker, not the address of a string, so it has to be
            // recognized before pszText is read as text.
            const bool callback = info.pszText == LPSTR_TEXTCALLBACKW;
            const std::u16string text = callback || info.pszText == nullptr ? std::u16string() : info.pszText;
            if (info.iSubItem == 0) {
                item.Callback = callback;
                item.Text = text;
            } else {
                item.SubTexts[info.iSubItem] = text;
            }
        }
        if ((info.mask & LVIF_IMAGE) != 0)
            item.Image = info.iImage;
        if ((info.mask & LVIF_PARAM) != 0)
            item.Param = info.lParam;
        // A change of group moves the item to another band and shifts the lines after it, so the
        // layout is redone; setting the same group again costs nothing.
        if ((info.mask & LVIF_GROUPID) != 0 && item.Group != info.iGroupId) {
            item.Group = info.iGroupId;
            Relayout(window, data);
        }
        InvalidateRow(window, data, row);
    }
    // Stands outside the block for stored items because rows of owner data have states too, kept
    // in the list's own map.
    if ((info.mask & LVIF_STATE) != 0)
        SetRowState(window, data, row, info.state, info.stateMask);
}

// Begins with the whole row and narrows it to one column for a subitem or for LVIR_LABEL. Column 0
// with any other part gives the full row, as does a column number the header does not have.
RECT CellRect(HWND window, const ListData& data, int row, int subItem, int part) {
    RECT r = RowRect(window, data, row);
    const auto edges = ColumnEdges(data);
    if (subItem > 0 || part == LVIR_LABEL) {
        if (subItem >= 0 && static_cast<std::size_t>(subItem) < edges.size()) {
            r.left = edges[static_cast<std::size_t>(subItem)].first;
            r.right = edges[static_cast<std::size_t>(subItem)].second;
        }
    }
    return r;
}

// The width that shows every cell of the column whole in the list's font (LVSCW_AUTOSIZE).
int FittedColumnWidth(HWND window, ListData& data, int column) {
    const HFONT font = data.Font != nullptr ? data.Font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // The check box takes the place of one padding in column 0: with the two paddings added at the
    // end, the column is the text plus CheckSize + 8 + CellPadding wide.
    const int box = column == 0 && (data.ExStyle & LVS_EX_CHECKBOXES) != 0 ? CheckSize + 8 - CellPadding : 0;
    int width = 0;
    // Asks for the text of every row, visible or not. For owner data that means going to the
    // parent for each, so the cost grows with the row count. An empty list gives just the paddings
    // and the box.
    for (int row = 0; row < data.Count; ++row)
        width = std::max(width, MeasureText(font, CellText(window, data, row, column)).cx);
    return width + 2 * CellPadding + box;
}

// Window messages: creation, size, focus, notifications of the header, scrolling, keys and mouse.
std::optional<LRESULT> WindowMessage(HWND window, ListData* data, UINT message, WPARAM wParam, LPARAM lParam) {
    // The scroll bars' mouse handling goes first, and a message it takes never reaches the rows.
    // An empty result from this function means the message is still open: a case that ends in
    // break, such as WM_SIZE, does its work and still goes on to DefWindowProcW.
    if (WindowBarMouse(window, message, lParam))
        return 0;
    switch (message) {
    case WM_CREATE: {
        const RECT r = Client(window);
        // The height is provisional, measured without a font; PlaceHeader sets the real one on
        // WM_SIZE, on WM_SETFONT and when painting finds a difference. If creation fails, Header
        // stays null, which is why the column messages test it.
        data->Header = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | WS_VISIBLE | HDS_BUTTONS | HDS_HORZ, 0, 0,
                                       r.right, LineHeight(nullptr) + 8, window,
                                       reinterpret_cast<HMENU>(static_cast<std::intptr_t>(HeaderId)), nullptr, nullptr);
        // Hidden, not left out: the header holds the columns, so a list without visible titles
        // needs it for widths and order.
        if (data->Header != nullptr && (StyleOf(window) & LVS_NOCOLUMNHEADER) != 0)
            ShowWindow(data->Header, SW_HIDE);
        return 0;
    }
    case WM_SIZE:
        // The header goes first because it takes its height from the rows. Scrolling to the
        // present offsets then fits them to the new size, and the scroll bar is updated last from
        // the result.
        PlaceHeader(window, *data);
        ScrollXTo(window, *data, data->ScrollX);
        ScrollTo(window, *data, data->Top);
        UpdateScrollBar(window, *data);
        break;
    // The state goes away here, so nothing later in this message may use data. The other two
    // message functions have no case for WM_NCDESTROY and do not touch it.
    case WM_NCDESTROY: DetachData(window); break;
    // Reports the background as erased, which leaves Paint to cover the whole client area.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
        if (data->Header != nullptr && IsWindowVisible(data->Header)) {
            // A filter bar turned on or off changes the header's height.
            RECT placed{};
            GetClientRect(data->Header, &placed);
            if (placed.bottom - placed.top != HeaderHeight(window, *data)) {
                PlaceHeader(window, *data);
                UpdateScrollBar(window, *data);
                InvalidateRect(window, nullptr, TRUE);
            }
        }
        Paint(window, *data);
        return 0;
    // Turning drawing on again invalidates everything, as any row may have changed in the
    // meantime.
    case WM_SETREDRAW:
        data->Redraw = wParam != 0;
        if (data->Redraw)
            InvalidateRect(window, nullptr, TRUE);
        return 0;
    // Inside a dialog the arrow keys would otherwise move the focus to another control instead of
    // reaching KeyDown.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        data->Focused = message == WM_SETFOCUS;
        InvalidateRect(window, nullptr, TRUE);
        NMHDR header{};
        header.code = data->Focused ? NM_SETFOCUS : NM_KILLFOCUS;
        SendNotify(window, header);
        return 0;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Only the list's own header is answered here; notifications from other windows go on to
        // the default procedure.
        if (header == nullptr || header->hwndFrom != data->Header)
            break;
        if (header->code == HDN_ITEMCHANGEDW) {
            // A changed column width changes the total width, so the horizontal offset is applied
            // again to fit it.
            ScrollXTo(window, *data, data->ScrollX);
            InvalidateRect(window, nullptr, TRUE);
        } else if (header->code == HDN_ENDDRAG) {
            // The header's notifications stay with the list (whoever subclasses it answers
            // them first); the cells follow the columns' new order.
            InvalidateRect(window, nullptr, TRUE);
        } else if (header->code == HDN_ITEMCLICKW) {
            // A click on a title reaches the list's parent as LVN_COLUMNCLICK, with the column in
            // iSubItem and -1 for the item, since no row is involved.
            NMLISTVIEW click{};
            click.hdr.code = LVN_COLUMNCLICK;
            click.iItem = -1;
            click.iSubItem = reinterpret_cast<const NMHEADERW*>(lParam)->iItem;
            SendNotify(window, click.hdr);
        }
        return 0;
    }
    case WM_VSCROLL: {
        const int rows = RowsPerPage(window, *data);
        // Counted in lines, so group bands take part as well as rows. An empty answer means no new
        // position, and the present top is kept.
        const std::optional<int> top = ScrolledTop(window, wParam, data->Top, rows, LineCount(window, *data));
        ScrollTo(window, *data, top.value_or(data->Top));
        return 0;
    }
    case WM_HSCROLL: {
        const int page = static_cast<int>(Client(window).right);
        int x = data->ScrollX;
        // Horizontal scrolling goes by pixels. The sums may run below 0 or past the end, as
        // SB_BOTTOM does by asking for the full width of the columns; keeping x in range is left
        // to ScrollXTo.
        switch (LOWORD(wParam)) {
        case SB_LINELEFT: x -= 20; break;
        case SB_LINERIGHT: x += 20; break;
        case SB_PAGELEFT: x -= page; break;
        case SB_PAGERIGHT: x += page; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: x = static_cast<short>(HIWORD(wParam)); break;
        case SB_TOP: x = 0; break;
        case SB_BOTTOM: x = ColumnsWidth(*data); break;
        default: break;
        }
        ScrollXTo(window, *data, x);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // Only the sign of the wheel movement counts: three lines up for a positive one, three
        // down otherwise.
        ScrollTo(window, *data, data->Top + (static_cast<short>(HIWORD(wParam)) > 0 ? -3 : 3));
        return 0;
    case WM_KEYDOWN: KeyDown(window, *data, wParam); return 0;
    case WM_CHAR: return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(window);
        const Hit hit = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // A press does one thing: it folds a group's band, switches a check box or changes the
        // selection, so checking a row leaves the selection alone. Click comes last, so the parent
        // finds the new state when it handles NM_CLICK.
        if (hit.Group >= 0) {
            ToggleGroup(window, *data, hit.Group);
        } else if (hit.Row >= 0 && (hit.Flags & LVHT_ONITEMSTATEICON) != 0) {
            ToggleCheck(window, *data, hit.Row);
        } else {
            MouseSelect(window, *data, hit, wParam);
        }
        Click(window, NM_CLICK, hit.Row, hit.SubItem, lParam);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        const Hit hit = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // The second of two quick presses arrives as this message instead of WM_LBUTTONDOWN.
        // Without a toggle here, two quick clicks on a band would count as one.
        if (hit.Group >= 0)
            ToggleGroup(window, *data, hit.Group); // the second press of two
        Click(window, NM_DBLCLK, hit.Row, hit.SubItem, lParam);
        return 0;
    }
    case WM_RBUTTONDOWN: {
        SetFocus(window);
        const Hit hit = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // Pressing on a row that is already selected keeps the whole selection, so a command from
        // a context menu can apply to all of it; an unselected row becomes the only one.
        if (hit.Row >= 0 && (StateOfRow(*data, hit.Row) & LVIS_SELECTED) == 0)
            SelectOnly(window, *data, hit.Row);
        data->RightPressed = hit.Row;
        return 0;
    }
    case WM_RBUTTONUP: {
        // The right click is reported when the button is released.
        if (data->RightPressed == -2)
            return 0;
        // -2 means no press is waiting, while -1 is a press outside the rows, which is still
        // reported. It is reset before Click because the parent's handler may run a message loop
        // of its own, for a menu, before it returns.
        data->RightPressed = -2;
        const Hit hit = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        Click(window, NM_RCLICK, hit.Row, hit.SubItem, lParam);
        return 0;
    }
    default: break;
    }
    return std::nullopt;
}

// Colours, items, their states and texts, scrolling and item rectangles, hit tests.
std::optional<LRESULT> ItemMessage(HWND window, ListData* data, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case LVM_GETBKCOLOR: return data->Back;
    case LVM_SETBKCOLOR:
        data->Back = static_cast<COLORREF>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case LVM_GETTEXTCOLOR: return data->Text;
    case LVM_SETTEXTCOLOR:
        data->Text = static_cast<COLORREF>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case LVM_GETTEXTBKCOLOR: return data->TextBack;
    case LVM_SETTEXTBKCOLOR:
        data->TextBack = static_cast<COLORREF>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case LVM_GETITEMCOUNT: return data->Count;
    case LVM_SETITEMCOUNT: {
        const int count = std::max(0, static_cast<int>(wParam));
        // Only owner data takes its row count from this message. A list that stores items treats
        // the number as a hint, held to 65,536 so that a huge one does not claim memory at once,
        // and Count stays as it is.
        if (!OwnerData(window)) {
            // Room only, as the platform does for lists that keep their items.
            data->Items.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), 1u << 16));
            return TRUE;
        }
        data->Count = count;
        // States past the new end are erased, so they do not reappear when the list grows again.
        // LVM_GETSELECTEDCOUNT also relies on no entry lying at or beyond Count.
        data->States.erase(data->States.lower_bound(count), data->States.end());
        if (data->Focus >= count)
            data->Focus = -1;
        if (data->Anchor >= count)
            data->Anchor = -1;
        // Keeps the last page full: 100 rows with 20 to a page allow a top of at most 80, and 10
        // rows only 0.
        data->Top = std::clamp(data->Top, 0, std::max(0, count - RowsPerPage(window, *data)));
        UpdateScrollBar(window, *data);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case LVM_DELETEALLITEMS:
        data->LayoutDirty = true;
        data->Items.clear();
        data->States.clear();
        // With the common state back at 0, each row inserted later under LVS_EX_CHECKBOXES gets
        // its own entry with the unchecked image from ShiftStates. The groups are kept.
        data->EveryRow = 0;
        data->Count = 0;
        data->Focus = data->Anchor = -1;
        data->Top = 0;
        UpdateScrollBar(window, *data);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case LVM_INSERTITEMW: {
        const auto* info = reinterpret_cast<const LVITEMW*>(lParam);
        if (info == nullptr || OwnerData(window) || info->iSubItem != 0)
            return -1;
        // An index past the end appends and a negative one inserts at the front. The index really
        // used is the return value.
        const int at = std::clamp(info->iItem, 0, data->Count);
        data->Items.insert(data->Items.begin() + at, Item{});
        ++data->Count;
        data->LayoutDirty = true;
        // The order matters: the item and the new Count must exist before ItemIn, which ignores
        // rows outside the range, and the old states must have moved before ItemIn sets the new
        // row's state, or that state would be shifted to the next row.
        ShiftStates(*data, at, 1);
        // Works on a copy because the caller's structure is const and its index may have been
        // clamped.
        LVITEMW set = *info;
        set.iItem = at;
        ItemIn(window, *data, set);
        UpdateScrollBar(window, *data);
        InvalidateRect(window, nullptr, TRUE);
        return at;
    }
    case LVM_DELETEITEM: {
        const int row = static_cast<int>(wParam);
        if (OwnerData(window) || row < 0 || row >= data->Count)
            return FALSE;
        data->Items.erase(data->Items.begin() + row);
        --data->Count;
        data->LayoutDirty = true;
        ShiftStates(*data, row, -1);
        // The list is now shorter, so the present top may lie too far down; scrolling to it again
        // brings it back into range.
        ScrollTo(window, *data, data->Top);
        UpdateScrollBar(window, *data);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETITEMW: {
        auto* info = reinterpret_cast<LVITEMW*>(lParam);
        if (info == nullptr || info->iItem < 0 || info->iItem >= data->Count)
            return FALSE;
        ItemOut(window, *data, *info);
        return TRUE;
    }
    case LVM_SETITEMW: {
        const auto* info = reinterpret_cast<const LVITEMW*>(lParam);
        if (info == nullptr || info->iItem < 0 || info->iItem >= data->Count)
            return FALSE;
        ItemIn(window, *data, *info);
        return TRUE;
    }
    case LVM_SETITEMTEXTW: {
        auto* info = reinterpret_cast<LVITEMW*>(lParam);
        if (info == nullptr || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= data->Count)
            return FALSE;
        // The row comes from wParam, and callers of this message usually fill in only iSubItem and
        // pszText. Forcing the mask to LVIF_TEXT keeps the other fields, perhaps never set, from
        // being read.
        LVITEMW set = *info;
        set.mask = LVIF_TEXT;
        set.iItem = static_cast<int>(wParam);
        ItemIn(window, *data, set);
        return TRUE;
    }
    case LVM_GETITEMTEXTW: {
        auto* info = reinterpret_cast<LVITEMW*>(lParam);
        if (info == nullptr || info->pszText == nullptr || info->cchTextMax <= 0)
            return 0;
        const std::u16string text = CellText(window, *data, static_cast<int>(wParam), info->iSubItem);
        CopyText(text, info->pszText, info->cchTextMax);
        // Counts the characters that fit without the terminator: a text of 10 in a buffer of 5
        // returns 4.
        return static_cast<LRESULT>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(info->cchTextMax) - 1));
    }
    case LVM_SETITEMSTATE: {
        const auto* info = reinterpret_cast<const LVITEMW*>(lParam);
        if (info == nullptr)
            return FALSE;
        const int row = static_cast<int>(wParam);
        // -1 addresses all rows at once and is let through; other numbers outside the list are
        // refused. The anchor below moves only when a single row is selected.
        if (row != -1 && (row < 0 || row >= data->Count))
            return FALSE;
        SetRowState(window, *data, row, info->state, info->stateMask);
        if ((info->state & info->stateMask & LVIS_SELECTED) != 0 && row >= 0)
            data->Anchor = row;
        return TRUE;
    }
    case LVM_GETITEMSTATE: return static_cast<LRESULT>(StateOfRow(*data, static_cast<int>(wParam)) & lParam);
    case LVM_GETNEXTITEM: {
        const int start = static_cast<int>(wParam);
        const UINT flags = static_cast<UINT>(lParam);
        // The search starts after the given row, so -1 finds the first match. With both flags set,
        // a row must be selected and focused to count.
        if ((flags & LVNI_SELECTED) != 0 || (flags & LVNI_FOCUSED) != 0) {
            const UINT wanted =
                ((flags & LVNI_SELECTED) != 0 ? LVIS_SELECTED : 0) | ((flags & LVNI_FOCUSED) != 0 ? LVIS_FOCUSED : 0);
            if ((data->EveryRow & wanted) == wanted) {
                // Every row has it but those named apart without it.
                for (int row = std::max(start + 1, 0); row < data->Count; ++row)
                    if ((StateOfRow(*data, row) & wanted) == wanted)
                        return row;
                return -1;
            }
            // The common state lacks a wanted bit, so only rows named in States can match. The map
            // is sorted by row, so its first match is the nearest one, and the search costs as
            // much as there are entries, not rows, which matters for long owner data lists.
            for (auto it = data->States.upper_bound(start); it != data->States.end(); ++it)
                if ((it->second & wanted) == wanted)
                    return it->first;
            return -1;
        }
        // With neither flag any row will do, so the answer is simply the next one, or -1 after the
        // last.
        return start + 1 < data->Count ? start + 1 : -1;
    }
    case LVM_GETSELECTEDCOUNT: {
        // When the common state is selected, rows without an entry count as selected too: of 1000
        // rows with 3 named, one of them selected, the result is 1000 - 3 + 1 = 998.
        const auto named = std::count_if(data->States.begin(), data->States.end(),
                                         [](const auto& entry) { return (entry.second & LVIS_SELECTED) != 0; });
        if ((data->EveryRow & LVIS_SELECTED) == 0)
            return named;
        return static_cast<LRESULT>(data->Count) - static_cast<LRESULT>(data->States.size()) + named;
    }
    case LVM_GETSELECTIONMARK: return data->Anchor;
    case LVM_GETTOPINDEX:
        // In group view Top is a line and may be a band, while the caller expects a row, so a row
        // near that line is looked up.
        if (Grouped(window, *data))
            return std::max(0, RowNear(window, *data, data->Top, true));
        return data->Top;
    case LVM_GETCOUNTPERPAGE: return RowsPerPage(window, *data);
    case LVM_ENSUREVISIBLE:
        // LineOf is negative for a row that has no line, such as one in a collapsed group; that
        // row cannot be scrolled to, and the message fails.
        if (LineOf(window, *data, static_cast<int>(wParam)) < 0 || static_cast<int>(wParam) >= data->Count)
            return FALSE;
        EnsureVisible(window, *data, static_cast<int>(wParam));
        return TRUE;
    // The distance comes in pixels and is cut to whole rows: 50 with a row height of 20 moves two
    // lines, and less than one row height moves nothing.
    case LVM_SCROLL: ScrollTo(window, *data, data->Top + static_cast<int>(lParam) / RowHeight(*data)); return TRUE;
    case LVM_REDRAWITEMS: {
        // Neighbouring row numbers may lie in different groups, far apart on screen, so no single
        // rectangle covers the range and the whole window is repainted.
        if (Grouped(window, *data)) {
            InvalidateRect(window, nullptr, TRUE);
            return TRUE;
        }
        // The range is cut to what is on screen: rows 0 to 5000 with a top of 100 and 20 to a page
        // become 100 to 120. The one row beyond the page covers a row partly visible at the
        // bottom.
        const int first = std::max(static_cast<int>(wParam), data->Top);
        const int last = std::min(static_cast<int>(lParam), data->Top + RowsPerPage(window, *data));
        if (first <= last) {
            RECT r = RowRect(window, *data, first);
            r.bottom = RowRect(window, *data, last).bottom;
            r.right = Client(window).right;
            InvalidateRect(window, &r, TRUE);
        }
        return TRUE;
    }
    case LVM_GETITEMRECT: {
        // The rectangle is input as well: left carries the LVIR_ part, and for LVM_GETSUBITEMRECT
        // top carries the column. Both are read as arguments before the result overwrites them.
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr || LineOf(window, *data, static_cast<int>(wParam)) < 0 ||
            static_cast<int>(wParam) >= data->Count)
            return FALSE;
        *rect = CellRect(window, *data, static_cast<int>(wParam), 0, rect->left);
        return TRUE;
    }
    case LVM_GETSUBITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr || LineOf(window, *data, static_cast<int>(wParam)) < 0 ||
            static_cast<int>(wParam) >= data->Count)
            return FALSE;
        *rect = CellRect(window, *data, static_cast<int>(wParam), rect->top, rect->left);
        return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (info == nullptr)
            return -1;
        const Hit hit = HitTest(window, *data, info->pt);
        info->iItem = hit.Row;
        info->flags = hit.Flags;
        // LVM_HITTEST leaves iSubItem as the caller passed it.
        if (message == LVM_SUBITEMHITTEST)
            info->iSubItem = hit.SubItem;
        return hit.Row;
    }
    default: break;
    }
    return std::nullopt;
}

// Columns, extended styles and groups.
std::optional<LRESULT> ColumnAndGroupMessage(HWND window, ListData* data, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case LVM_INSERTCOLUMNW: {
        const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (column == nullptr || data->Header == nullptr)
            return -1;
        HDITEMW item{};
        item.mask = HDI_FORMAT | HDI_WIDTH;
        // The alignment values of list columns and header items are the same numbers, so the bits
        // are carried over under the mask and other column flags are dropped. A column given
        // without a width starts at 0.
        item.fmt = HDF_STRING | ((column->mask & LVCF_FMT) != 0 ? (column->fmt & HDF_JUSTIFYMASK) : HDF_LEFT);
        item.cxy = (column->mask & LVCF_WIDTH) != 0 ? std::max(0, column->cx) : 0;
        if ((column->mask & LVCF_TEXT) != 0) {
            item.mask |= HDI_TEXT;
            item.pszText = column->pszText;
        }
        const LRESULT at = SendMessageW(data->Header, HDM_INSERTITEMW, wParam, reinterpret_cast<LPARAM>(&item));
        InvalidateRect(window, nullptr, TRUE);
        return at;
    }
    case LVM_DELETECOLUMN: {
        if (data->Header == nullptr)
            return FALSE;
        const LRESULT done = SendMessageW(data->Header, HDM_DELETEITEM, wParam, 0);
        InvalidateRect(window, nullptr, TRUE);
        return done;
    }
    case LVM_GETCOLUMNWIDTH: {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        if (data->Header == nullptr ||
            SendMessageW(data->Header, HDM_GETITEMW, wParam, reinterpret_cast<LPARAM>(&item)) == 0)
            return 0;
        return item.cxy;
    }
    case LVM_SETCOLUMNWIDTH: {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        // The width is the low word read as signed, so that the negative LVSCW_AUTOSIZE is
        // recognized when it arrives as 0xFFFF.
        const int asked = static_cast<short>(LOWORD(lParam));
        item.cxy =
            asked == LVSCW_AUTOSIZE ? FittedColumnWidth(window, *data, static_cast<int>(wParam)) : std::max(0, asked);
        return data->Header != nullptr
                   ? SendMessageW(data->Header, HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&item))
                   : FALSE;
    }
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(data->Header);
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return data->ExStyle;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD previous = data->ExStyle;
        // A mask of 0 means that all styles are replaced. Otherwise only masked bits change: 0x21
        // with mask 0x20 and value 0 becomes 0x01.
        const DWORD mask = wParam == 0 ? 0xFFFFFFFFu : static_cast<DWORD>(wParam);
        data->ExStyle = (previous & ~mask) | (static_cast<DWORD>(lParam) & mask);
        if (((previous ^ data->ExStyle) & LVS_EX_CHECKBOXES) != 0 && !OwnerData(window)) {
            // Check boxes on: every stored row without a state image gets the unchecked one;
            // off: the rows lose their state images. Owner data keeps what the parent set.
            const bool on = (data->ExStyle & LVS_EX_CHECKBOXES) != 0;
            const auto images = [on](UINT state) {
                if (!on)
                    return state & ~LVIS_STATEIMAGEMASK;
                return (state & LVIS_STATEIMAGEMASK) == 0 ? state | INDEXTOSTATEIMAGEMASK(1) : state;
            };
            // The common state is converted first because the entries are then compared with the
            // new one. Switching on turns a common 0 into 0x1000, and a selected row's 0x2 into
            // 0x1002, which keeps its entry. Switching off turns a checked row's 0x2000 into 0,
            // equal to the common state, and its entry goes.
            data->EveryRow = images(data->EveryRow);
            std::map<int, UINT> states;
            for (const auto& [r, s] : data->States)
                if (const UINT now = images(s); now != data->EveryRow)
                    states.emplace_hint(states.end(), r, now);
            data->States.swap(states);
        }
        if (((previous ^ data->ExStyle) & LVS_EX_HEADERDRAGDROP) != 0 && data->Header != nullptr) {
            // Dragging titles is done by the header itself, so the list's extended style is passed
            // on as the header's window style.
            const LONG_PTR style = GetWindowLongPtrW(data->Header, GWL_STYLE);
            SetWindowLongPtrW(data->Header, GWL_STYLE,
                              (data->ExStyle & LVS_EX_HEADERDRAGDROP) != 0
                                  ? style | HDS_DRAGDROP
                                  : style & ~static_cast<LONG_PTR>(HDS_DRAGDROP));
        }
        InvalidateRect(window, nullptr, TRUE);
        return previous;
    }
    case LVM_GETCOLUMNORDERARRAY:
        return data->Header != nullptr ? SendMessageW(data->Header, HDM_GETORDERARRAY, wParam, lParam) : FALSE;
    case LVM_SETCOLUMNORDERARRAY: {
        const LRESULT set =
            data->Header != nullptr ? SendMessageW(data->Header, HDM_SETORDERARRAY, wParam, lParam) : FALSE;
        if (set != FALSE)
            InvalidateRect(window, nullptr, TRUE);
        return set;
    }
    case LVM_ENABLEGROUPVIEW: {
        const bool on = wParam != 0;
        // The result tells whether anything changed: 0 when the view was already in the wanted
        // mode, 1 after a switch.
        if (on == data->GroupView)
            return 0;
        data->GroupView = on;
        data->LayoutDirty = true;
        // Top counts lines, and bands have just been added or removed, so the old value may be out
        // of range. LayoutDirty is set before this so that the scroll goes by the new lines.
        ScrollTo(window, *data, data->Top);
        UpdateScrollBar(window, *data);
        InvalidateRect(window, nullptr, TRUE);
        return 1;
    }
    case LVM_ISGROUPVIEWENABLED: return data->GroupView ? TRUE : FALSE;
    case LVM_INSERTGROUP: {
        const auto* info = reinterpret_cast<const LVGROUP*>(lParam);
        if (info == nullptr || (info->mask & LVGF_GROUPID) == 0)
            return -1;
        // Items and messages refer to a group by its Id, so a second group with the same one is
        // refused.
        for (const Group& g : data->Groups)
            if (g.Id == info->iGroupId)
                return -1;
        Group group;
        group.Id = info->iGroupId;
        if ((info->mask & LVGF_HEADER) != 0 && info->pszHeader != nullptr)
            group.Header = info->pszHeader;
        if ((info->mask & LVGF_STATE) != 0)
            group.State = info->state & info->stateMask;
        // A negative index or one past the end appends the group.
        const int index = static_cast<int>(wParam);
        const std::size_t at = index < 0 || static_cast<std::size_t>(index) > data->Groups.size()
                                   ? data->Groups.size()
                                   : static_cast<std::size_t>(index);
        data->Groups.insert(data->Groups.begin() + static_cast<std::ptrdiff_t>(at), std::move(group));
        // Items may already carry this Id from before the group existed; the new layout is what
        // brings them into view.
        Relayout(window, *data);
        return static_cast<LRESULT>(at);
    }
    case LVM_GETGROUPCOUNT: return static_cast<LRESULT>(data->Groups.size());
    case LVM_HASGROUP: return GroupIndex(*data, static_cast<int>(wParam)) >= 0 ? TRUE : FALSE;
    case LVM_GETGROUPSTATE: {
        const int g = GroupIndex(*data, static_cast<int>(wParam));
        return g < 0 ? 0 : static_cast<LRESULT>(data->Groups[static_cast<std::size_t>(g)].State & lParam);
    }
    case LVM_GETGROUPINFO: {
        auto* info = reinterpret_cast<LVGROUP*>(lParam);
        const int g = GroupIndex(*data, static_cast<int>(wParam));
        if (info == nullptr || g < 0)
            return -1;
        const Group& group = data->Groups[static_cast<std::size_t>(g)];
        if ((info->mask & LVGF_HEADER) != 0)
            CopyText(group.Header, info->pszHeader, info->cchHeader);
        if ((info->mask & LVGF_STATE) != 0)
            info->state = group.State & info->stateMask;
        if ((info->mask & LVGF_GROUPID) != 0)
            info->iGroupId = group.Id;
        return group.Id;
    }
    case LVM_SETGROUPINFO: {
        const auto* info = reinterpret_cast<const LVGROUP*>(lParam);
        const int g = GroupIndex(*data, static_cast<int>(wParam));
        if (info == nullptr || g < 0)
            return -1;
        Group& group = data->Groups[static_cast<std::size_t>(g)];
        if ((info->mask & LVGF_HEADER) != 0)
            group.Header = info->pszHeader != nullptr ? std::u16string(info->pszHeader) : std::u16string();
        // Bits outside stateMask keep their value: state 1 with mask 8 and value 8 becomes 9. A
        // change of the collapsed bit alters which lines exist, hence the new layout below.
        if ((info->mask & LVGF_STATE) != 0)
            group.State = (group.State & ~info->stateMask) | (info->state & info->stateMask);
        Relayout(window, *data);
        InvalidateRect(window, nullptr, TRUE);
        return group.Id;
    }
    case LVM_REMOVEGROUP: {
        const int g = GroupIndex(*data, static_cast<int>(wParam));
        if (g < 0)
            return -1;
        // Only the group goes. Its items keep the Id and are not shown in group view until they
        // are moved or a group with that Id is inserted again.
        data->Groups.erase(data->Groups.begin() + g);
        Relayout(window, *data);
        return g;
    }
    case LVM_REMOVEALLGROUPS:
        data->Groups.clear();
        Relayout(window, *data);
        return TRUE;
    case LVM_MOVEITEMTOGROUP: {
        const int row = static_cast<int>(wParam);
        if (OwnerData(window) || row < 0 || row >= data->Count)
            return 0;
        // The Id is stored without looking for the group; a row given an unknown one drops out of
        // the grouped layout.
        data->Items[static_cast<std::size_t>(row)].Group = static_cast<int>(lParam);
        Relayout(window, *data);
        return 0;
    }
    default: break;
    }
    return std::nullopt;
}

} // namespace

// Offers each message to the font handling and then to the three message functions in turn; the
// first that answers ends it, and what none answers goes to DefWindowProcW.
LRESULT ListViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The state has to exist before WM_CREATE, whose handler stores the header in it. Messages
    // that arrive even earlier find no state and get the default handling.
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<ListData>());
    if (FontMessage(window, message, wParam, lParam, result)) {
        // The header gets the list's font too. Its height depends on the font, so it is placed
        // again afterwards. The null test is needed here because this runs ahead of the general
        // one below.
        if (message == WM_SETFONT)
            if (auto* data = StateOf<ListData>(window); data != nullptr && data->Header != nullptr) {
                SendMessageW(data->Header, WM_SETFONT, wParam, lParam);
                PlaceHeader(window, *data);
            }
        return result;
    }
    auto* data = StateOf<ListData>(window);
    if (data == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // The test is for the presence of an answer, not for its value, so a result of 0 also ends the
    // message.
    if (const std::optional<LRESULT> handled = WindowMessage(window, data, message, wParam, lParam))
        return *handled;
    if (const std::optional<LRESULT> handled = ItemMessage(window, data, message, wParam, lParam))
        return *handled;
    if (const std::optional<LRESULT> handled = ColumnAndGroupMessage(window, data, message, wParam, lParam))
        return *handled;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User
