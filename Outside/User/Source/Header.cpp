// The header control: column items with text, width, format and sort arrows, resized
// by dragging a divider, clicked as buttons and (with HDS_DRAGDROP) dragged to another
// place with a marker where it will go; with HDS_FILTERBAR a filter cell under each item,
// edited in place. Notifications go to the parent.

#include "StandardControls.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace Outside::User {

namespace {

// Reaches both ways from an item's right edge, ends included: an edge at x = 100 is grabbed from
// 96 to 104.
constexpr int DividerSlack = 4;
constexpr int DragSlack = 5; // how far a pressed item moves before it is dragged
constexpr int FilterButtonWidth = 14;
// Tells the filter's delay apart from other timers in WM_TIMER. Setting a timer again under the
// same id restarts it instead of adding a second.
constexpr UINT_PTR FilterTimer = 0x7E2;
// Milliseconds without typing before the parent hears of a changed filter, until
// HDM_SETFILTERCHANGETIMEOUT sets another value.
constexpr UINT DefaultFilterTimeout = 1000;
// The window property in which a filter's edit control keeps the window procedure it had before
// FilterEditProcedure took its place.
const char16_t* const PreviousEditProcedure = u"ZRHeaderFilterPrevious";

struct HeaderItem {
    int Width = 100;
    std::u16string Text;
    int Format = HDF_LEFT | HDF_STRING;
    LPARAM Param = 0;
    std::u16string Filter;
};

// Items is indexed by the item number that messages and notifications carry, Order by the place on
// screen: with Order {2, 0, 1} item 2 stands leftmost. Order must hold each index of Items exactly
// once, because painting, hit testing and ItemRect use its entries as indexes without a check.
// Inserting and deleting therefore renumber it along with Items.
struct HeaderData : ControlData {
    std::vector<HeaderItem> Items;
    std::vector<int> Order; // the item at each place from the left
    // -1 when no divider is held. A button press sets either this or Pressed, and the release, a
    // lost capture or a deleted item clears both.
    int Tracking = -1;      // the item whose divider is dragged
    int TrackStartX = 0;
    int TrackStartWidth = 0;
    int Pressed = -1;
    int PressX = 0;
    int PressLeft = 0; // the pressed item's left edge when pressed
    bool Dragging = false;
    int DragX = 0; // the pointer while an item is dragged
    // The filter being edited: its edit control, its item, its text when the editing began and
    // as the parent last heard it.
    HWND FilterEdit = nullptr;
    // -1 when nothing is edited. AnnounceFilter and EndFilterEdit find the filter through this
    // index, so clearing it beforehand makes them leave the item alone and say nothing.
    int Editing = -1;
    // Escape brings this text back. Announced can run ahead of it when the timer told the parent
    // of a filter still being typed.
    std::u16string Original;
    std::u16string Announced;
    UINT FilterTimeout = DefaultFilterTimeout;
};

bool FilterBar(HWND window) { return (StyleOf(window) & HDS_FILTERBAR) != 0; }

// With a filter bar the title takes the upper half of an item and the filter cell the lower.
int Middle(const RECT& r) { return (r.top + r.bottom) / 2; }

// An item {0, 0, 100, 40} has its middle at 20, which gives the cell {2, 21, 83, 37} and the
// button {84, 21, 97, 37}, with one pixel between them.
RECT FilterCell(const RECT& item) {
    return {item.left + 2, Middle(item) + 1, item.right - 3 - FilterButtonWidth, item.bottom - 3};
}

RECT FilterButton(const RECT& item) {
    return {item.right - 2 - FilterButtonWidth, Middle(item) + 1, item.right - 3, item.bottom - 3};
}

// Turns an item's index into its place from the left, or -1 when Order does not hold it.
int PlaceOf(const HeaderData& data, int index) {
    const auto at = std::find(data.Order.begin(), data.Order.end(), index);
    return at == data.Order.end() ? -1 : static_cast<int>(at - data.Order.begin());
}

// The place is counted with the item already taken out, as DropPlace counts it. Moving item 0 to
// place 2 in {0, 1, 2, 3} first leaves {1, 2, 3} and then gives {1, 2, 0, 3}.
void MoveTo(HeaderData& data, int index, int place) {
    const int from = PlaceOf(data, index);
    if (from < 0)
        return;
    // The highest place is one less than the size before the erase, which is the end of the
    // shortened list. A larger or negative place lands at the nearest end.
    place = std::clamp(place, 0, static_cast<int>(data.Order.size()) - 1);
    data.Order.erase(data.Order.begin() + from);
    data.Order.insert(data.Order.begin() + place, index);
}

// The index goes through int so that a -1 widened to WPARAM, as callers pass an unset Editing or
// Pressed, becomes negative again and is refused.
bool Valid(const HeaderData& data, WPARAM index) {
    return static_cast<int>(index) >= 0 && static_cast<std::size_t>(static_cast<int>(index)) < data.Items.size();
}

// Nothing stores positions: the left edge is the sum of the widths standing before the item in
// Order, so a changed width or order moves the later items by itself. The index must be valid, as
// Items is read without a check.
RECT ItemRect(HWND window, const HeaderData& data, std::size_t index) {
    RECT client{};
    GetClientRect(window, &client);
    int x = 0;
    for (int i : data.Order) {
        if (static_cast<std::size_t>(i) == index)
            break;
        x += data.Items[static_cast<std::size_t>(i)].Width;
    }
    return {x, client.top, x + data.Items[index].Width, client.bottom};
}

// Sends synchronously, so the parent has answered when this returns. Without a parent the answer
// is 0, which callers take as consent. The parent gets a pointer to the caller's own structure and
// can change it: SetWidth and the start of tracking read the width back from there.
LRESULT Notify(HWND window, UINT code, int item, HDITEMW* changed) {
    HWND parent = GetParent(window);
    if (parent == nullptr)
        return 0;
    NMHEADERW header{};
    header.hdr = {window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), code};
    header.iItem = item;
    header.pitem = changed;
    return SendMessageW(parent, WM_NOTIFY, header.hdr.idFrom, reinterpret_cast<LPARAM>(&header));
}

// The item and the part of it under a client point.
int HitTest(HWND window, const HeaderData& data, POINT point, UINT& flags) {
    RECT client{};
    GetClientRect(window, &client);
    flags = HHT_NOWHERE;
    if (point.y < client.top || point.y >= client.bottom)
        return -1;
    // The lower half belongs to the filters, and dividers cannot be grabbed there.
    const bool inFilter = FilterBar(window) && point.y >= Middle(client);
    int x = 0;
    for (int index : data.Order) {
        const std::size_t i = static_cast<std::size_t>(index);
        const int right = x + data.Items[i].Width;
        // Tested before the item's body, so the last pixels of an item and the first few of its
        // right neighbour count as this divider. With an edge at 100, x = 102 resizes the left
        // item although it lies within the right one.
        if (!inFilter && point.x >= right - DividerSlack && point.x <= right + DividerSlack) {
            // The divider belongs to the item on its left, unless the next begins wider.
            flags = HHT_ONDIVIDER;
            return static_cast<int>(i);
        }
        if (point.x >= x && point.x < right) {
            const RECT button = FilterButton({x, client.top, right, client.bottom});
            // Everything from the button's left edge to the item's end counts as the button,
            // including the thin strip right of what is painted.
            flags = !inFilter ? HHT_ONHEADER : point.x >= button.left ? HHT_ONFILTERBUTTON : HHT_ONFILTER;
            return static_cast<int>(i);
        }
        x = right;
    }
    flags = HHT_NOWHERE | HHT_TORIGHT;
    return -1;
}

// Tells the parent of the editing item's filter when it has changed since it last heard.
void AnnounceFilter(HWND window, HeaderData& data) {
    // Stops the repeating timer, so that one pause in typing leads to one announcement.
    KillTimer(window, FilterTimer);
    if (!Valid(data, static_cast<WPARAM>(data.Editing)))
        return;
    const std::u16string& filter = data.Items[static_cast<std::size_t>(data.Editing)].Filter;
    if (filter == data.Announced)
        return;
    // Recorded before the parent is told: should the notification lead back here, the filter
    // already equals Announced and is not sent twice.
    data.Announced = filter;
    Notify(window, HDN_FILTERCHANGE, data.Editing, nullptr);
}

// Ends the editing of a filter, keeping what was typed or going back to the filter as it was;
// the parent hears of a filter that is not what it last heard.
bool EndFilterEdit(HWND window, HeaderData& data, bool discard) {
    HWND edit = data.FilterEdit;
    if (edit == nullptr)
        return false;
    KillTimer(window, FilterTimer);
    // Cleared before the window is destroyed. Destroying a focused edit sends it WM_KILLFOCUS, and
    // FilterEditProcedure would otherwise end the same editing a second time from inside this
    // call.
    data.FilterEdit = nullptr;
    const int index = data.Editing;
    if (discard && Valid(data, static_cast<WPARAM>(index)))
        data.Items[static_cast<std::size_t>(index)].Filter = data.Original;
    // Asked while the edit still exists, since destroying it takes the focus away. The focus is
    // handed on only if the edit had it, so a focus already moved elsewhere stays there.
    const bool hadFocus = GetFocus() == edit;
    if (IsWindow(edit))
        DestroyWindow(edit);
    if (hadFocus && IsWindow(window))
        SetFocus(GetParent(window) != nullptr ? GetParent(window) : window);
    // Editing must still name the item here, because AnnounceFilter finds the filter through it.
    // It is reset just afterwards.
    AnnounceFilter(window, data);
    data.Editing = -1;
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

// The filter's edit control: Return keeps the text and tells the parent at once, Escape goes
// back to the filter as it was, leaving it keeps the text.
LRESULT FilterEditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto previous = reinterpret_cast<WNDPROC>(GetPropW(edit, PreviousEditProcedure));
    HWND header = GetParent(edit);
    auto* data = header != nullptr ? StateOf<HeaderData>(header) : nullptr;
    if (data != nullptr && data->FilterEdit == edit) {
        // In a dialog, Return and Escape would otherwise be taken for the default and cancel
        // buttons and not arrive here.
        if (message == WM_GETDLGCODE)
            return DLGC_WANTALLKEYS;
        // The edit no longer exists after EndFilterEdit, so the key must not be passed on to its
        // previous procedure.
        if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            EndFilterEdit(header, *data, wParam == VK_ESCAPE);
            return 0;
        }
        // A single-line edit has no use for these characters and would beep.
        if (message == WM_CHAR && (wParam == u'\r' || wParam == 0x1B))
            return 0;
        if (message == WM_KILLFOCUS) {
            // The edit handles its loss of focus first, because EndFilterEdit destroys it.
            const LRESULT result = CallWindowProcW(previous, edit, message, wParam, lParam);
            EndFilterEdit(header, *data, false);
            return result;
        }
    }
    // The last message of the window: its own procedure goes back and the property is removed, as
    // window properties must be before the window is gone. The pointer read at the top still
    // serves for the call below.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        RemovePropW(edit, PreviousEditProcedure);
    }
    return previous != nullptr ? CallWindowProcW(previous, edit, message, wParam, lParam)
                               : DefWindowProcW(edit, message, wParam, lParam);
}

// The discard flag concerns an edit that is already open, not the new one: true drops what was
// typed there, false keeps it. Returns false without a filter bar, for an invalid index or when
// the edit cannot be created.
bool BeginFilterEdit(HWND window, HeaderData& data, int index, bool discard) {
    if (!FilterBar(window) || !Valid(data, static_cast<WPARAM>(index)))
        return false;
    // One edit at a time, since FilterEdit, Editing, Original and Announced describe a single one.
    EndFilterEdit(window, data, discard);
    const RECT cell = FilterCell(ItemRect(window, data, static_cast<std::size_t>(index)));
    const std::u16string& filter = data.Items[static_cast<std::size_t>(index)].Filter;
    // The edit is at least 8 pixels wide even in a narrow column: an item 20 wide has a cell from
    // 2 to 3, a single pixel. The filter's text is given at creation, before FilterEdit is set, so
    // WM_COMMAND does not take it for typing.
    HWND edit = CreateWindowExW(0, u"EDIT", filter.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                                cell.left, cell.top, std::max<int>(cell.right - cell.left, 8), cell.bottom - cell.top,
                                window, nullptr, nullptr, nullptr);
    if (edit == nullptr)
        return false;
    SendMessageW(edit, WM_SETFONT,
                 reinterpret_cast<WPARAM>(data.Font != nullptr ? data.Font : GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // The property goes in before the procedure is replaced, because FilterEditProcedure looks it
    // up on every message, the first included.
    SetPropW(edit, PreviousEditProcedure, reinterpret_cast<HANDLE>(GetWindowLongPtrW(edit, GWLP_WNDPROC)));
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FilterEditProcedure));
    data.FilterEdit = edit;
    data.Editing = index;
    // Both start as the present filter, so ending the edit without a change tells the parent
    // nothing.
    data.Original = data.Announced = filter;
    SendMessageW(edit, EM_SETSEL, 0, -1);
    // Comes last, when the state is complete, as moving the focus sends messages to the edit and
    // to the window that loses it.
    SetFocus(edit);
    return true;
}

// Where a dragged item would go: the place whose middle the pointer passed, counted without
// the dragged item.
int DropPlace(const HeaderData& data, int pressed, int x) {
    int place = 0, left = 0;
    for (int index : data.Order) {
        if (index == pressed)
            continue;
        const int width = data.Items[static_cast<std::size_t>(index)].Width;
        if (x >= left + width / 2)
            ++place;
        left += width;
    }
    return place;
}

// The edge, among the items as they stand, where the dragged item would go.
int DropEdge(HWND window, const HeaderData& data, int pressed, int place) {
    int seen = 0, right = 0;
    for (int index : data.Order) {
        const RECT r = ItemRect(window, data, static_cast<std::size_t>(index));
        if (index == pressed)
            continue;
        if (seen == place)
            return r.left;
        ++seen;
        right = r.right;
    }
    return right;
}

// One step of a divider drag. The parent is asked first and may refuse with a nonzero answer; then
// the width is stored, and HDN_TRACK and HDN_ITEMCHANGED report it.
void SetWidth(HWND window, HeaderData& data, int index, int width) {
    HDITEMW change{};
    change.mask = HDI_WIDTH;
    // A pointer dragged left of the item's start gives a negative width, which is proposed as 0.
    change.cxy = std::max(0, width);
    if (Notify(window, HDN_ITEMCHANGINGW, index, &change) != 0)
        return;
    // Takes the width from the structure and not from the parameter, so a parent that changed it
    // while being asked, to keep a minimum for instance, gets its own value.
    data.Items[static_cast<std::size_t>(index)].Width = change.cxy;
    Notify(window, HDN_TRACKW, index, &change);
    Notify(window, HDN_ITEMCHANGEDW, index, &change);
    InvalidateRect(window, nullptr, TRUE);
}

// Draws a triangle of four strokes, 1, 3, 5 and 7 pixels wide, with the tip at the top for up and
// at the bottom for down. The strokes span 13 to 7 pixels from the right edge, within the 18 that
// Paint keeps clear of text.
void PaintArrow(HDC dc, const RECT& r, bool up, COLORREF color) {
    const int cx = r.right - 10, cy = (r.top + r.bottom) / 2;
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ previous = SelectObject(dc, pen);
    for (int k = 0; k <= 3; ++k) {
        const int y = up ? cy - 2 + k : cy + 1 - k;
        MoveToEx(dc, cx - k, y, nullptr);
        // LineTo leaves out its end point, hence the extra one.
        LineTo(dc, cx + k + 1, y);
    }
    // The pen has to be out of the device context before it can be deleted.
    SelectObject(dc, previous);
    DeleteObject(pen);
}

// A filter cell: the filter's text on the edit ground, and its button with a funnel.
void PaintFilter(HDC dc, const RECT& item, const std::u16string& filter, const Palette& p) {
    const RECT cell = FilterCell(item);
    const COLORREF ground = p.Dark ? RGB(51, 51, 51) : RGB(255, 255, 255);
    FillColor(dc, cell, ground);
    FrameColor(dc, cell, p.Border);
    DrawLabel(dc, filter, {cell.left + 3, cell.top, cell.right - 2, cell.bottom},
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, p.Text);
    const RECT button = FilterButton(item);
    const int cx = (button.left + button.right) / 2, top = Middle(button) - 3;
    // The funnel's mouth: rows 9, 7, 5 and 3 pixels wide, followed by a stem one pixel wide and
    // three high. The seven rows together are centred on the button by the 3 taken from its
    // middle.
    for (int k = 0; k < 4; ++k)
        FillColor(dc, {cx - 4 + k, top + k, cx + 5 - k, top + k + 1}, p.Text);
    FillColor(dc, {cx, top + 4, cx + 1, top + 7}, p.Text);
}

// Paints from the back to the front: ground, items in screen order, bottom line, then the dragged
// item and its marker above everything. The parent can take part through NM_CUSTOMDRAW.
void Paint(HWND window, HeaderData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    Palette p = AskPalette(window, dc, WM_CTLCOLORSTATIC);
    // The parent's colours win when they are already dark; these apply when the palette came back
    // light under a dark visual style.
    if (!p.Dark && DarkVisualStyle(window)) {
        p.Background = RGB(43, 43, 43);
        p.Text = RGB(240, 240, 240);
        p.Face = RGB(70, 70, 70);
        p.Border = RGB(99, 99, 99);
        p.Dark = true;
    }
    RECT client{};
    GetClientRect(window, &client);
    HGDIOBJ previousFont = SelectObject(dc, data.Font != nullptr ? data.Font : GetStockObject(DEFAULT_GUI_FONT));
    FillColor(dc, client, p.Background);
    HWND parent = GetParent(window);
    NMCUSTOMDRAW draw{};
    draw.hdr = {window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), NM_CUSTOMDRAW};
    draw.hdc = dc;
    draw.dwDrawStage = CDDS_PREPAINT;
    draw.rc = client;
    // Holds draw by reference, so each call sends the stage, rectangle and item that were filled
    // in just before it.
    const auto send = [&] {
        return parent != nullptr ? SendMessageW(parent, WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw))
                                 : 0;
    };
    const LRESULT whole = send();
    for (int index : data.Order) {
        const std::size_t i = static_cast<std::size_t>(index);
        const HeaderItem& item = data.Items[i];
        const RECT r = ItemRect(window, data, i);
        COLORREF color = p.Text;
        LRESULT drawn = CDRF_DODEFAULT;
        // The parent is asked about single items only if it requested that in its answer to the
        // first stage.
        if ((whole & CDRF_NOTIFYITEMDRAW) != 0) {
            // Set before asking, so that GetTextColor below returns the normal colour if the
            // parent chose a font but no colour.
            SetTextColor(dc, p.Text);
            draw.dwDrawStage = CDDS_ITEMPREPAINT;
            draw.rc = r;
            draw.dwItemSpec = i;
            draw.lItemlParam = item.Param;
            drawn = send();
            // The parent drew the item itself: text, divider, filter cell and the stage after
            // painting are all left out.
            if ((drawn & CDRF_SKIPDEFAULT) != 0)
                continue;
            if ((drawn & CDRF_NEWFONT) != 0)
                color = GetTextColor(dc);
        }
        const bool filters = FilterBar(window);
        const RECT title = filters ? RECT{r.left, r.top, r.right, Middle(r)} : r;
        // Only the title half shows as pressed; the filter cell keeps its look.
        if (static_cast<int>(i) == data.Pressed && (StyleOf(window) & HDS_BUTTONS) != 0)
            FillColor(dc, title, p.Face);
        FillColor(dc, {r.right - 1, r.top + 3, r.right, r.bottom - 3}, p.Border);
        if (filters)
            PaintFilter(dc, r, item.Filter, p);
        // The masked bits are compared as one value, as the justifications are numbers within the
        // mask and not separate flags.
        const UINT align = (item.Format & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                           : (item.Format & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                           : DT_LEFT;
        const bool arrow = (item.Format & (HDF_SORTUP | HDF_SORTDOWN)) != 0;
        DrawLabel(dc, item.Text, {title.left + 6, title.top, title.right - (arrow ? 18 : 6), title.bottom},
                  align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, color);
        if (arrow)
            PaintArrow(dc, title, (item.Format & HDF_SORTUP) != 0, color);
        if ((drawn & CDRF_NOTIFYPOSTPAINT) != 0) {
            draw.dwDrawStage = CDDS_ITEMPOSTPAINT;
            send();
        }
    }
    FillColor(dc, {client.left, client.bottom - 1, client.right, client.bottom}, p.Border);
    if (data.Dragging && Valid(data, static_cast<WPARAM>(data.Pressed))) {
        // The item under the pointer, and a marker at the edge where it would go.
        const HeaderItem& item = data.Items[static_cast<std::size_t>(data.Pressed)];
        // Keeps the pointer at the same spot of the item: one whose left edge was 100, pressed at
        // 130 with the pointer now at 180, is drawn from 150.
        const int left = data.PressLeft + data.DragX - data.PressX;
        const RECT ghost{left, client.top, left + item.Width, client.bottom};
        FillColor(dc, ghost, p.Face);
        FrameColor(dc, ghost, p.Border);
        DrawLabel(dc, item.Text,
                  {ghost.left + 6, ghost.top, ghost.right - 6, FilterBar(window) ? Middle(ghost) : ghost.bottom},
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, p.Text);
        // Uses the same DropPlace as the button's release, so the marker stands where the item
        // would land.
        const int edge = DropEdge(window, data, data.Pressed, DropPlace(data, data.Pressed, data.DragX));
        FillColor(dc, {edge - 1, client.top, edge + 1, client.bottom}, p.Accent);
    }
    // The caller's font goes back before EndPaint gives up the device context.
    SelectObject(dc, previousFont);
    EndPaint(window, &paint);
}

// Fills just the fields named in the mask. The place is passed in because an item does not know
// it; it lives in HeaderData::Order.
void CopyOut(const HeaderItem& item, int order, HDITEMW& info) {
    if ((info.mask & HDI_WIDTH) != 0)
        info.cxy = item.Width;
    if ((info.mask & HDI_FORMAT) != 0)
        info.fmt = item.Format;
    if ((info.mask & HDI_LPARAM) != 0)
        info.lParam = item.Param;
    if ((info.mask & HDI_ORDER) != 0)
        info.iOrder = order;
    // Copies into the caller's buffer and always ends it with a zero, cutting the text if need be:
    // "Width" with cchTextMax 4 becomes "Wid". A buffer of size 0 is left untouched, which also
    // keeps the subtraction below from wrapping round.
    if ((info.mask & HDI_TEXT) != 0 && info.pszText != nullptr && info.cchTextMax > 0) {
        const std::size_t count =
            std::min<std::size_t>(item.Text.size(), static_cast<std::size_t>(info.cchTextMax) - 1);
        std::copy_n(item.Text.begin(), count, info.pszText);
        info.pszText[count] = 0;
    }
    // HDFT_HASNOVALUE is a flag beside the type, so it is masked out before comparing. Filters of
    // other types are not answered.
    if ((info.mask & HDI_FILTER) != 0 && (info.type & ~HDFT_HASNOVALUE) == HDFT_ISSTRING) {
        auto* filter = static_cast<HD_TEXTFILTERW*>(info.pvFilter);
        if (filter != nullptr && filter->pszText != nullptr && filter->cchTextMax > 0) {
            const std::size_t count =
                std::min<std::size_t>(item.Filter.size(), static_cast<std::size_t>(filter->cchTextMax) - 1);
            std::copy_n(item.Filter.begin(), count, filter->pszText);
            filter->pszText[count] = 0;
        }
        // Written even without a usable buffer, so a caller can ask merely whether a filter is
        // set.
        info.type = item.Filter.empty() ? HDFT_ISSTRING | HDFT_HASNOVALUE : HDFT_ISSTRING;
    }
}

// Takes over the fields named in the mask and leaves the others as they were. HDI_ORDER is not
// handled here, as the place belongs to HeaderData::Order; the insert and set messages see to it
// themselves.
void CopyIn(HeaderItem& item, const HDITEMW& info) {
    if ((info.mask & HDI_WIDTH) != 0)
        item.Width = std::max(0, info.cxy);
    if ((info.mask & HDI_FORMAT) != 0)
        item.Format = info.fmt;
    if ((info.mask & HDI_LPARAM) != 0)
        item.Param = info.lParam;
    // LPSTR_TEXTCALLBACKW is a marker and not an address that can be read, so it must be caught
    // before the string is built. Like null, it gives an empty text.
    if ((info.mask & HDI_TEXT) != 0)
        item.Text = info.pszText != nullptr && info.pszText != LPSTR_TEXTCALLBACKW ? std::u16string(info.pszText)
                                                                                   : std::u16string();
    // An empty filter results from HDFT_HASNOVALUE as well as from a missing structure or text.
    if ((info.mask & HDI_FILTER) != 0 && (info.type & ~HDFT_HASNOVALUE) == HDFT_ISSTRING) {
        const auto* filter = static_cast<const HD_TEXTFILTERW*>(info.pvFilter);
        item.Filter = (info.type & HDFT_HASNOVALUE) == 0 && filter != nullptr && filter->pszText != nullptr
                          ? std::u16string(filter->pszText)
                          : std::u16string();
    }
}

} // namespace

// Handles the control's messages. The mouse messages form a small state machine over Tracking,
// Pressed and Dragging: the press sets them, moves act on them, and the release or a lost capture
// clears them.
LRESULT HeaderProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The state is attached with the first of the creation messages, so the lookup below finds it
    // from here on.
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<HeaderData>());
    if (FontMessage(window, message, wParam, lParam, result))
        return result;
    // Null for messages that arrive before WM_NCCREATE or after WM_NCDESTROY; those get the
    // default treatment.
    auto* data = StateOf<HeaderData>(window);
    if (data == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    // The state must not be touched after this, so the case goes straight to the default
    // procedure.
    case WM_NCDESTROY: DetachData(window); break;
    // Paint fills the whole client area itself; erasing it first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(window, *data); return 0;
    case HDM_GETITEMCOUNT: return static_cast<LRESULT>(data->Items.size());
    case HDM_INSERTITEMW: {
        const auto* info = reinterpret_cast<const HDITEMW*>(lParam);
        if (info == nullptr)
            return -1;
        HeaderItem item;
        CopyIn(item, *info);
        // A negative index appends, and one beyond the end is brought back to the end.
        const std::size_t at = std::min<std::size_t>(
            static_cast<std::size_t>(static_cast<int>(wParam) < 0 ? data->Items.size() : wParam), data->Items.size());
        data->Items.insert(data->Items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
        // Makes room in the numbering before the new index enters Order. Inserting at 1 with Order
        // {1, 0} first gives {2, 0}; without HDI_ORDER the new item takes place 1, for {2, 1, 0}.
        for (int& i : data->Order)
            i += i >= static_cast<int>(at) ? 1 : 0;
        const int place = (info->mask & HDI_ORDER) != 0 && info->iOrder >= 0
                              ? std::min(info->iOrder, static_cast<int>(data->Order.size()))
                              : static_cast<int>(std::min(at, data->Order.size()));
        data->Order.insert(data->Order.begin() + place, static_cast<int>(at));
        InvalidateRect(window, nullptr, TRUE);
        return static_cast<LRESULT>(at);
    }
    case HDM_DELETEITEM:
        if (!Valid(*data, wParam))
            return FALSE;
        if (data->Editing >= 0) {
            // The edit goes with its item unheard; the items after it move down one.
            if (data->Editing == static_cast<int>(wParam)) {
                // With no valid index EndFilterEdit neither restores nor announces a filter and
                // just removes the edit.
                data->Editing = -1;
                EndFilterEdit(window, *data, true);
            } else {
                // Ended before the erase, while Editing still names the right item, so the typed
                // text is kept and announced under its old index.
                EndFilterEdit(window, *data, false);
            }
        }
        data->Items.erase(data->Items.begin() + static_cast<std::ptrdiff_t>(wParam));
        // PlaceOf searches for the old number, so this must come before the renumbering. Deleting
        // item 0 from {2, 0, 1} leaves {2, 1}, which the loop turns into {1, 0}.
        data->Order.erase(data->Order.begin() + PlaceOf(*data, static_cast<int>(wParam)));
        for (int& i : data->Order)
            i -= i > static_cast<int>(wParam) ? 1 : 0;
        // A drag in progress is dropped, as its index may now mean another item.
        data->Tracking = data->Pressed = -1;
        data->Dragging = false;
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case HDM_GETITEMW: {
        auto* info = reinterpret_cast<HDITEMW*>(lParam);
        if (info == nullptr || !Valid(*data, wParam))
            return FALSE;
        CopyOut(data->Items[wParam], PlaceOf(*data, static_cast<int>(wParam)), *info);
        return TRUE;
    }
    case HDM_SETITEMW: {
        const auto* info = reinterpret_cast<const HDITEMW*>(lParam);
        if (info == nullptr || !Valid(*data, wParam))
            return FALSE;
        // The parent is shown a copy: fields it changes there do not reach the item, which is
        // filled from the caller's structure. Its nonzero answer refuses the whole change.
        HDITEMW change = *info;
        if (Notify(window, HDN_ITEMCHANGINGW, static_cast<int>(wParam), &change) != 0)
            return FALSE;
        CopyIn(data->Items[wParam], *info);
        // CopyIn leaves the order out; MoveTo brings a place outside the range to the nearest end.
        if ((info->mask & HDI_ORDER) != 0)
            MoveTo(*data, static_cast<int>(wParam), info->iOrder);
        Notify(window, HDN_ITEMCHANGEDW, static_cast<int>(wParam), &change);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case HDM_ORDERTOINDEX:
        // An index outside the range comes back unchanged.
        return static_cast<int>(wParam) >= 0 && wParam < data->Order.size() ? data->Order[wParam]
                                                                            : static_cast<LRESULT>(wParam);
    case HDM_GETORDERARRAY: {
        auto* out = reinterpret_cast<int*>(lParam);
        // The count must match exactly, since the full order is written whatever the caller's
        // array holds.
        if (out == nullptr || wParam != data->Order.size())
            return FALSE;
        std::copy(data->Order.begin(), data->Order.end(), out);
        return TRUE;
    }
    case HDM_SETORDERARRAY: {
        // Every item once: anything else is refused and the order stays.
        const auto* in = reinterpret_cast<const int*>(lParam);
        if (in == nullptr || wParam != data->Order.size())
            return FALSE;
        // Sorted, a valid order reads 0, 1, 2 and so on. {2, 0, 2} becomes {0, 2, 2} and fails at
        // the second entry, so neither a duplicate nor an index out of range gets into Order.
        std::vector<int> order(in, in + wParam), sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            if (sorted[i] != static_cast<int>(i))
                return FALSE;
        data->Order = std::move(order);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case HDM_SETFILTERCHANGETIMEOUT: {
        const UINT previous = data->FilterTimeout;
        // Zero or a negative value changes nothing and merely asks for the present timeout.
        if (lParam > 0)
            data->FilterTimeout = static_cast<UINT>(std::min<LPARAM>(lParam, 0x7FFFFFFF));
        return static_cast<LRESULT>(previous);
    }
    case HDM_EDITFILTER: return BeginFilterEdit(window, *data, static_cast<int>(wParam), lParam != 0) ? TRUE : FALSE;
    case HDM_CLEARFILTER: {
        const int index = static_cast<int>(wParam);
        // -1 stands for all items.
        if (index != -1 && !Valid(*data, wParam))
            return FALSE;
        if (data->FilterEdit != nullptr && (index == -1 || index == data->Editing)) {
            // With both texts empty, discarding restores an empty filter that equals what was
            // announced, so EndFilterEdit stays silent and the parent hears once, from the
            // notification below.
            data->Announced = data->Original = std::u16string();
            EndFilterEdit(window, *data, true);
        }
        for (std::size_t i = 0; i < data->Items.size(); ++i)
            if (index == -1 || static_cast<int>(i) == index)
                data->Items[i].Filter.clear();
        InvalidateRect(window, nullptr, TRUE);
        Notify(window, HDN_FILTERCHANGE, index, nullptr);
        return TRUE;
    }
    case WM_COMMAND:
        // Reacts only to typing in the open filter edit; commands from other sources are
        // swallowed.
        if (data->FilterEdit != nullptr && reinterpret_cast<HWND>(lParam) == data->FilterEdit &&
            HIWORD(wParam) == EN_CHANGE && Valid(*data, static_cast<WPARAM>(data->Editing))) {
            HWND edit = data->FilterEdit;
            // One more than the length leaves room for the closing zero, and the resize then cuts
            // the string to what was really copied.
            std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, u'\0');
            text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
            data->Items[static_cast<std::size_t>(data->Editing)].Filter = std::move(text);
            // Every change restarts the wait. With 1000 ms and changes at 0, 400 and 800, the
            // parent hears at about 1800, once, with the final text.
            SetTimer(window, FilterTimer, data->FilterTimeout, nullptr);
        }
        return 0;
    case WM_TIMER:
        if (wParam == FilterTimer) {
            AnnounceFilter(window, *data);
            return 0;
        }
        break;
    case HDM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr || !Valid(*data, wParam))
            return FALSE;
        *rect = ItemRect(window, *data, wParam);
        return TRUE;
    }
    case HDM_HITTEST: {
        auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
        if (info == nullptr)
            return -1;
        info->iItem = HitTest(window, *data, info->pt, info->flags);
        return info->iItem;
    }
    case WM_LBUTTONDOWN: {
        UINT flags = 0;
        const int at = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, flags);
        if (at < 0)
            return 0;
        if ((flags & HHT_ONFILTER) != 0) {
            // Text typed in another filter is kept when the click moves the editing here.
            BeginFilterEdit(window, *data, at, false);
            return 0;
        }
        if ((flags & HHT_ONFILTERBUTTON) != 0) {
            // Ended before the button is reported, so the parent knows the typed filter by the
            // time it hears of the click.
            EndFilterEdit(window, *data, false);
            NMHDFILTERBTNCLICK click{};
            click.hdr = {window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), HDN_FILTERBTNCLICK};
            click.iItem = at;
            click.rc = FilterButton(ItemRect(window, *data, static_cast<std::size_t>(at)));
            HWND parent = GetParent(window);
            // A nonzero answer means that the parent changed the filter, and HDN_FILTERCHANGE
            // follows.
            if (parent != nullptr &&
                SendMessageW(parent, WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click)) != 0)
                Notify(window, HDN_FILTERCHANGE, at, nullptr);
            return 0;
        }
        if ((flags & HHT_ONDIVIDER) != 0) {
            HDITEMW info{};
            info.mask = HDI_WIDTH;
            info.cxy = data->Items[static_cast<std::size_t>(at)].Width;
            // A nonzero answer forbids the resizing: nothing is tracked and the mouse is not
            // captured.
            if (Notify(window, HDN_BEGINTRACKW, at, &info) != 0)
                return 0;
            data->Tracking = at;
            data->TrackStartX = GET_X_LPARAM(lParam);
            // Read back from the structure, so the parent may have set another starting width.
            data->TrackStartWidth = info.cxy;
        } else if ((StyleOf(window) & (HDS_BUTTONS | HDS_DRAGDROP)) != 0) {
            data->Pressed = at;
            data->PressX = data->DragX = GET_X_LPARAM(lParam);
            // Remembered for painting the dragged item, which follows the pointer from here.
            data->PressLeft = ItemRect(window, *data, static_cast<std::size_t>(at)).left;
            data->Dragging = false;
            InvalidateRect(window, nullptr, TRUE);
        }
        // Moves and the release arrive even when the pointer leaves the control.
        SetCapture(window);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (data->Tracking >= 0 && static_cast<std::size_t>(data->Tracking) < data->Items.size()) {
            // Reckoned from the start of the drag and not from the last move, so clamped or
            // refused steps do not add up to an offset: width 100 grabbed at x = 200 is 130 at x =
            // 230.
            const int width = data->TrackStartWidth + GET_X_LPARAM(lParam) - data->TrackStartX;
            if (width != data->Items[static_cast<std::size_t>(data->Tracking)].Width)
                SetWidth(window, *data, data->Tracking, width);
        } else if (data->Pressed >= 0 && !data->Dragging && (StyleOf(window) & HDS_DRAGDROP) != 0 &&
                   std::abs(GET_X_LPARAM(lParam) - data->PressX) > DragSlack) {
            // The parent may keep the item where it is.
            data->Dragging = Notify(window, HDN_BEGINDRAG, data->Pressed, nullptr) == 0;
        }
        // Also runs for the move that began the drag, so the item shows at the pointer at once.
        if (data->Dragging) {
            data->DragX = GET_X_LPARAM(lParam);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONUP: {
        const int tracked = data->Tracking, pressed = data->Pressed;
        const bool dragged = data->Dragging;
        // Cleared before the capture is released. ReleaseCapture sends WM_CAPTURECHANGED right
        // away, and the copies above keep what the rest of this case needs.
        data->Tracking = data->Pressed = -1;
        data->Dragging = false;
        if (GetCapture() == window)
            ReleaseCapture();
        if (tracked >= 0 && static_cast<std::size_t>(tracked) < data->Items.size()) {
            HDITEMW info{};
            info.mask = HDI_WIDTH;
            info.cxy = data->Items[static_cast<std::size_t>(tracked)].Width;
            Notify(window, HDN_ENDTRACKW, tracked, &info);
        } else if (pressed >= 0 && dragged && static_cast<std::size_t>(pressed) < data->Items.size()) {
            const int place = DropPlace(*data, pressed, GET_X_LPARAM(lParam));
            HDITEMW info{};
            info.mask = HDI_ORDER;
            info.iOrder = place;
            // A nonzero answer leaves the order as it was. The repaint follows in either case, to
            // remove the dragged item and the marker.
            if (Notify(window, HDN_ENDDRAG, pressed, &info) == 0)
                MoveTo(*data, pressed, place);
            InvalidateRect(window, nullptr, TRUE);
        } else if (pressed >= 0) {
            InvalidateRect(window, nullptr, TRUE);
            UINT flags = 0;
            // Counts as a click only if the button is let go over the same item's title; releasing
            // on a divider, a filter or another item does nothing.
            if ((StyleOf(window) & HDS_BUTTONS) != 0 &&
                HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, flags) == pressed &&
                (flags & HHT_ONHEADER) != 0)
                Notify(window, HDN_ITEMCLICKW, pressed, nullptr);
        }
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        UINT flags = 0;
        const int at = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, flags);
        if (at >= 0 && (flags & HHT_ONDIVIDER) != 0)
            Notify(window, HDN_DIVIDERDBLCLICKW, at, nullptr);
        else if (at >= 0 && (flags & (HHT_ONFILTER | HHT_ONFILTERBUTTON)) != 0)
            return HeaderProcedure(window, WM_LBUTTONDOWN, wParam, lParam); // each click counts there
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the mouse: the drag is abandoned without a notification. An item
        // stays in its place, while a width already dragged remains as it is.
        if (reinterpret_cast<HWND>(lParam) != window && (data->Tracking >= 0 || data->Pressed >= 0)) {
            data->Tracking = data->Pressed = -1;
            data->Dragging = false;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_RBUTTONUP: {
        NMHDR header{window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), NM_RCLICK};
        if (HWND parent = GetParent(window))
            SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
        // Not passed on, so the default procedure does not make a WM_CONTEXTMENU out of it.
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User
