// List boxes and combo boxes (editable, a drop-down list, or simple with its list always
// open below the field), with their drop-down list as a pop-up window.

#include "StandardControls.h"

#include "WindowState.h"

#include <algorithm>
#include <vector>

namespace Outside::User {

namespace {

constexpr int ComboEditId = 1001;
constexpr int VisibleDropItems = 8;

// Searching and sorting fold both sides, so they ignore case.
std::u16string Fold(std::u16string_view text) { return Lower(text); }

// The items and selection behind list boxes, combo boxes and the drop-down list, without a window
// of its own. Items and Values run in parallel and must change together. Selected is -1 or a valid
// index, and Top is the first row shown. Callers repaint and notify.
struct ListCore {
    std::vector<std::u16string> Items;
    std::vector<LONG_PTR> Values;
    int Selected = -1;
    int Top = 0;

    int Count() const { return static_cast<int>(Items.size()); }
    // The cast turns a WPARAM of -1 back into a negative number, which fails like an index past
    // the end.
    bool Valid(WPARAM index) const { return static_cast<int>(index) >= 0 && static_cast<int>(index) < Count(); }

    // An index out of range, such as the -1 of LB_INSERTSTRING, appends.
    int Insert(int at, std::u16string text) {
        if (at < 0 || at > Count())
            at = Count();
        Items.insert(Items.begin() + at, std::move(text));
        Values.insert(Values.begin() + at, 0);
        // The selection stays with its text: with row 2 selected, an insertion at 1 makes it row
        // 3.
        if (Selected >= at)
            ++Selected;
        return at;
    }

    // Searches from the row after the given one, wraps round and tests the given row last. With 4
    // items and after 1 the order is 2, 3, 0, 1; after -1 starts at row 0. An empty list never
    // enters the loop.
    int Find(int after, std::u16string_view text, bool exact) const {
        const std::u16string wanted = Fold(text);
        for (int k = 1; k <= Count(); ++k) {
            const int i = (after + k + Count()) % std::max(1, Count());
            const std::u16string item = Fold(Items[static_cast<std::size_t>(i)]);
            // Without exact, the item need only begin with the wanted text.
            if (exact ? item == wanted : item.compare(0, wanted.size(), wanted) == 0)
                return i;
        }
        return LB_ERR;
    }

    // The list messages, with LB_ codes; false for others.
    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, bool sorted, LRESULT& result) {
        // For many messages lParam is no pointer, so text is used only in the cases that take a
        // string.
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        switch (message) {
        case LB_ADDSTRING: {
            std::u16string item = text != nullptr ? std::u16string(text) : std::u16string();
            int at = Count();
            // The scan relies on the items already being in order. Equal texts go after those
            // present: "apple" added to "Apple", "Pear" lands at 1.
            if (sorted) {
                const std::u16string key = Fold(item);
                at = 0;
                while (at < Count() && Fold(Items[static_cast<std::size_t>(at)]) <= key)
                    ++at;
            }
            result = Insert(at, std::move(item));
            return true;
        }
        case LB_INSERTSTRING:
            // Accepts -1 and Count() as the end. Other indexes are refused here, because Insert
            // would quietly append them. Sorting is not applied to this message.
            if (static_cast<int>(wParam) != -1 && !Valid(wParam) && static_cast<int>(wParam) != Count()) {
                result = LB_ERR;
                return true;
            }
            result = Insert(static_cast<int>(wParam), text != nullptr ? std::u16string(text) : std::u16string());
            return true;
        case LB_DELETESTRING:
            if (!Valid(wParam)) {
                result = LB_ERR;
                return true;
            }
            Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(wParam));
            Values.erase(Values.begin() + static_cast<std::ptrdiff_t>(wParam));
            // Deleting the selected row clears the selection; deleting one above it moves the
            // index down with its text.
            if (Selected == static_cast<int>(wParam))
                Selected = -1;
            else if (Selected > static_cast<int>(wParam))
                --Selected;
            // Deleting rows near the end can leave Top past the last item.
            Top = std::clamp(Top, 0, std::max(0, Count() - 1));
            result = Count();
            return true;
        case LB_RESETCONTENT:
            Items.clear();
            Values.clear();
            Selected = -1;
            Top = 0;
            result = 0;
            return true;
        case LB_INITSTORAGE:
            // Room only: the count is a hint, capped so that a wild one cannot exhaust memory.
            Items.reserve(std::min<std::size_t>(static_cast<std::size_t>(wParam) + Items.size(), 1u << 16));
            Values.reserve(Items.capacity());
            result = static_cast<LRESULT>(Items.capacity());
            return true;
        case LB_SETCURSEL:
            // An invalid index also clears the selection. The result is -1 then, whether or not
            // the caller asked for that.
            Selected = Valid(wParam) ? static_cast<int>(wParam) : -1;
            result = Selected == -1 && static_cast<int>(wParam) != -1 ? LB_ERR : Selected;
            return true;
        case LB_GETCURSEL: result = Selected; return true;
        case LB_GETCOUNT: result = Count(); return true;
        case LB_GETTEXTLEN: result = Valid(wParam) ? static_cast<LRESULT>(Items[wParam].size()) : LB_ERR; return true;
        case LB_GETTEXT: {
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            if (!Valid(wParam) || buffer == nullptr) {
                result = LB_ERR;
                return true;
            }
            const std::u16string& item = Items[wParam];
            // The message carries no buffer size: the caller must have room for the length from
            // LB_GETTEXTLEN and a closing zero.
            std::copy(item.begin(), item.end(), buffer);
            buffer[item.size()] = 0;
            result = static_cast<LRESULT>(item.size());
            return true;
        }
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
            result = text == nullptr ? LB_ERR : Find(static_cast<int>(wParam), text, message == LB_FINDSTRINGEXACT);
            return true;
        case LB_SELECTSTRING: {
            // Matches by prefix, starting after wParam; when nothing is found the old selection
            // stays.
            const int found = text == nullptr ? LB_ERR : Find(static_cast<int>(wParam), text, false);
            if (found != LB_ERR)
                Selected = found;
            result = found;
            return true;
        }
        case LB_GETITEMDATA: result = Valid(wParam) ? Values[wParam] : LB_ERR; return true;
        case LB_SETITEMDATA:
            if (!Valid(wParam)) {
                result = LB_ERR;
                return true;
            }
            Values[wParam] = lParam;
            result = 0;
            return true;
        case LB_GETTOPINDEX: result = Top; return true;
        case LB_SETTOPINDEX:
            if (!Valid(wParam)) {
                result = LB_ERR;
                return true;
            }
            Top = static_cast<int>(wParam);
            result = 0;
            return true;
        default: return false;
        }
    }

    // Scrolls as little as needed. With Top 0 and 8 rows, index 10 gives Top 3. The last clamp
    // pulls Top back if the page would run past the end, and a negative index leaves Top as it is.
    void KeepVisible(int index, int rows) {
        if (index < 0)
            return;
        rows = std::max(1, rows);
        if (index < Top)
            Top = index;
        if (index >= Top + rows)
            Top = index - rows + 1;
        Top = std::clamp(Top, 0, std::max(0, Count() - rows));
    }
};

int RowHeight(HFONT font) { return LineHeight(font) + 4; }

// The highlighted row is a parameter because the drop-down list marks the hot row, while the other
// lists mark the selected one; -1 marks none. The last row may reach below the area.
void PaintItems(HDC dc, const ListCore& list, HFONT font, const RECT& area, int highlighted, const Palette& p,
                bool enabled) {
    const int row = RowHeight(font);
    int y = area.top;
    for (int i = list.Top; i < list.Count() && y < area.bottom; ++i, y += row) {
        const RECT r{area.left, y, area.right, y + row};
        const bool on = i == highlighted;
        if (on)
            FillColor(dc, r, p.Accent);
        DrawLabel(dc, list.Items[static_cast<std::size_t>(i)], {r.left + 3, r.top, r.right - 2, r.bottom},
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                  on        ? p.AccentText
                  : enabled ? p.Text
                            : p.Disabled);
    }
}

// List box.

struct ListBoxData : ControlData {
    ListCore List;
    bool Focused = false;
    // Set from the button press to its release, so that moving the mouse selects only during a
    // drag.
    bool Tracking = false;
};

// The 2 is the frame, one pixel above and one below. At least one row is reported, which keeps
// paging and clamping meaningful in a very small window.
int RowsOf(HWND window, HFONT font) {
    RECT r{};
    GetClientRect(window, &r);
    return std::max(1, static_cast<int>(r.bottom - r.top - 2) / RowHeight(font));
}

// The y >= 1 test matters because division rounds toward zero: y 0 would give (0 - 1) / 20 = 0 and
// hit the top row. There is no lower limit but the item count, so a drag below the window reaches
// later rows, which UserSelects then scrolls into view.
int ItemAt(HWND window, const ListBoxData& data, int y) {
    const int index = data.List.Top + (y - 1) / RowHeight(data.Font);
    (void)window;
    return y >= 1 && index < data.List.Count() ? index : -1;
}

// With WS_VSCROLL the window's vertical bar follows the rows (GetScrollInfo reads it).
void SyncBar(HWND window, const ListBoxData& data) {
    if ((StyleOf(window) & WS_VSCROLL) == 0)
        return;
    // The range is inclusive, hence the count less one. This must run after a change to the rows,
    // Top, the font or the size, or the bar shows old values.
    SCROLLINFO info{sizeof info,
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    std::max(0, data.List.Count() - 1),
                    static_cast<UINT>(RowsOf(window, data.Font)),
                    data.List.Top,
                    0};
    SetScrollInfo(window, SB_VERT, &info, TRUE);
}

// The path for mouse and keyboard. It alone sends LBN_SELCHANGE; selections made by message go
// through ListCore::Handle and stay silent. Returning on an unchanged index keeps a drag within
// one row from notifying again and again.
void UserSelects(HWND window, ListBoxData& data, int index) {
    if (index < 0 || index >= data.List.Count() || index == data.List.Selected)
        return;
    data.List.Selected = index;
    data.List.KeepVisible(index, RowsOf(window, data.Font));
    SyncBar(window, data);
    InvalidateRect(window, nullptr, TRUE);
    if ((StyleOf(window) & LBS_NOTIFY) != 0)
        NotifyParent(window, LBN_SELCHANGE);
}

// Combo box.

struct ComboData : ControlData {
    ListCore List;
    // Null for a drop-down list without an editable field. Much of the code below tests this to
    // decide who owns the text, the keys and the focus.
    HWND Edit = nullptr;
    // Set while the drop-down list is open; a null value is what the code takes as closed.
    HWND Popup = nullptr;
    // The row marked in the open drop-down list. It becomes List.Selected only when CloseDrop
    // accepts it, so cancelling leaves the selection alone.
    int Hot = -1;
    bool Focused = false;
    bool Updating = false; // the edit's text is being set by the combo box
};

// The two lowest style bits hold the kind of combo box as a number, so they are compared as a
// whole and not tested bit by bit.
bool Editable(HWND combo) { return (StyleOf(combo) & 0x3) != CBS_DROPDOWNLIST; }
bool Simple(HWND combo) { return (StyleOf(combo) & 0x3) == CBS_SIMPLE; }
int FieldHeight(const ComboData& data) { return RowHeight(data.Font) + 4; }

// A simple combo box's list: the rest of its window below the field.
RECT OpenListArea(HWND combo, const ComboData& data) {
    RECT r{};
    GetClientRect(combo, &r);
    // In a window shorter than the field, the top is held at the bottom edge and the area is
    // empty.
    return {r.left, std::min<LONG>(r.bottom, r.top + FieldHeight(data) + 2), r.right, r.bottom};
}

int OpenListRows(HWND combo, const ComboData& data) {
    const RECT area = OpenListArea(combo, data);
    return std::max(1, static_cast<int>(area.bottom - area.top - 2) / RowHeight(data.Font));
}

// A drop-down combo box is as high as its selection field: the height a program gives it
// counts the list below as well, as Win32 sizes it.
void FitHeight(HWND combo, const ComboData& data) {
    if ((StyleOf(combo) & 0x3) == CBS_SIMPLE)
        return;
    RECT r{};
    GetWindowRect(combo, &r);
    const int field = FieldHeight(data);
    // Resizing sends WM_SIZE, whose handler calls this function again. The comparison ends that
    // round once the height fits.
    if (r.bottom - r.top != field)
        SetWindowPos(combo, nullptr, 0, 0, r.right - r.left, field, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int ButtonWidth(HWND combo) {
    if (Simple(combo))
        return 0;
    RECT r{};
    GetClientRect(combo, &r);
    // Square with the field inside its frame, at least 16 wide but never wider than the window. A
    // height of 24 gives 22.
    return std::min<int>(r.right - r.left, std::max<int>(16, r.bottom - r.top - 2));
}

void PlaceEdit(HWND combo, const ComboData& data) {
    if (data.Edit == nullptr)
        return;
    RECT r{};
    GetClientRect(combo, &r);
    // In a simple combo box the edit covers only the field line, leaving the rest to the list.
    const int height = Simple(combo) ? std::min<int>(FieldHeight(data), r.bottom - r.top) : r.bottom - r.top;
    MoveWindow(data.Edit, 2, 1, std::max<int>(0, r.right - r.left - ButtonWidth(combo) - 3),
               std::max<int>(0, height - 2), TRUE);
}

// Makes the window text and the edit agree with the selection; no selection gives empty text. It
// must run after List.Selected changes and before the parent is notified, so that the parent reads
// the new text.
void ShowItemText(HWND combo, ComboData& data) {
    const std::u16string text =
        data.List.Selected >= 0 ? data.List.Items[static_cast<std::size_t>(data.List.Selected)] : std::u16string();
    // Goes straight to the default procedure, so the combo box's own WM_SETTEXT handling does not
    // set the edit as well.
    DefWindowProcW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (Simple(combo))
        data.List.KeepVisible(data.List.Selected, OpenListRows(combo, data));
    if (data.Edit != nullptr) {
        // Setting the text makes the edit report EN_CHANGE during the call. The flag keeps that
        // from reaching the parent as typing by the user.
        data.Updating = true;
        SetWindowTextW(data.Edit, text.c_str());
        SendMessageW(data.Edit, EM_SETSEL, 0, -1);
        data.Updating = false;
    }
    InvalidateRect(combo, nullptr, TRUE);
}

// Ends the drop-down, taking the hot row if accept is true. The parent hears CBN_SELCHANGE if the
// selection changed, then CBN_SELENDOK or CBN_SELENDCANCEL, then CBN_CLOSEUP. With no list open it
// does nothing, so callers need not check.
void CloseDrop(HWND combo, ComboData& data, bool accept) {
    if (data.Popup == nullptr)
        return;
    HWND popup = data.Popup;
    // Cleared before the capture is released and the window destroyed. Both send messages to the
    // pop-up at once, and its procedure ignores them when Popup no longer names it; otherwise
    // WM_CAPTURECHANGED would close the list a second time.
    data.Popup = nullptr;
    if (GetCapture() == popup)
        ReleaseCapture();
    DestroyWindow(popup);
    if (accept && data.Hot >= 0 && data.Hot != data.List.Selected) {
        data.List.Selected = data.Hot;
        ShowItemText(combo, data);
        NotifyParent(combo, CBN_SELCHANGE);
    }
    NotifyParent(combo, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
    NotifyParent(combo, CBN_CLOSEUP);
    InvalidateRect(combo, nullptr, TRUE);
}

void OpenDrop(HWND combo, ComboData& data) {
    // A simple combo box's list is always open.
    if (data.Popup != nullptr || Simple(combo))
        return;
    // Sent before the items are counted, so a parent that fills the list in answer gets a pop-up
    // of the right height.
    NotifyParent(combo, CBN_DROPDOWN);
    RECT r{};
    GetClientRect(combo, &r);
    POINT corner{0, r.bottom};
    // A pop-up window is placed in screen coordinates, so the field's lower left corner is
    // converted.
    MapWindowPoints(combo, nullptr, &corner, 1);
    // An empty list still opens with the height of one row, and a long one stops at
    // VisibleDropItems and scrolls.
    const int rows = std::clamp(data.List.Count(), 1, VisibleDropItems);
    data.Hot = data.List.Selected;
    data.List.KeepVisible(data.Hot, rows);
    // The combo box is passed as owner and also as the creation parameter, from which
    // ComboListProcedure finds its data. Popup is still null while the window is being created, so
    // those messages get default handling.
    data.Popup = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"ComboLBox", u"", WS_POPUP, corner.x, corner.y,
                                 r.right - r.left, rows * RowHeight(data.Font) + 2, combo, nullptr, nullptr, combo);
    if (data.Popup == nullptr)
        return;
    // Shown without activation, so the keyboard focus stays with the combo box.
    ShowWindow(data.Popup, SW_SHOWNA);
    // With the capture the pop-up also receives presses outside itself, which is how it knows to
    // close.
    SetCapture(data.Popup);
    InvalidateRect(combo, nullptr, TRUE);
}

// While the list is open this moves only the hot row and tells the parent nothing. While closed it
// changes the selection at once, updates the text and notifies.
void MoveSelection(HWND combo, ComboData& data, int index) {
    if (data.List.Count() == 0)
        return;
    // Callers may pass an index past either end: from row 3 of 10, Page Down asks for 11 and gets
    // 9.
    index = std::clamp(index, 0, data.List.Count() - 1);
    if (data.Popup != nullptr) {
        data.Hot = index;
        data.List.KeepVisible(index, VisibleDropItems);
        InvalidateRect(data.Popup, nullptr, TRUE);
        return;
    }
    if (index == data.List.Selected)
        return;
    data.List.Selected = index;
    ShowItemText(combo, data);
    NotifyParent(combo, CBN_SELCHANGE);
    NotifyParent(combo, CBN_SELENDOK);
}

// Returns true when the key is used up; on false the caller goes on to default handling.
bool ComboKey(HWND combo, ComboData& data, WPARAM key) {
    const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    // Steps count from the hot row while the list is open, otherwise from the selection.
    const int at = data.Popup != nullptr ? data.Hot : data.List.Selected;
    switch (key) {
    case VK_F4: data.Popup != nullptr ? CloseDrop(combo, data, true) : OpenDrop(combo, data); return true;
    case VK_DOWN:
        if (alt)
            data.Popup != nullptr ? CloseDrop(combo, data, true) : OpenDrop(combo, data);
        else
            MoveSelection(combo, data, at + 1);
        return true;
    case VK_UP:
        if (alt)
            CloseDrop(combo, data, true);
        else
            MoveSelection(combo, data, at < 0 ? 0 : at - 1);
        return true;
    case VK_PRIOR: MoveSelection(combo, data, at - VisibleDropItems); return true;
    case VK_NEXT: MoveSelection(combo, data, at + VisibleDropItems); return true;
    case VK_HOME:
        // With an edit, Home and End are left alone, as they move its caret.
        if (data.Edit != nullptr)
            return false;
        MoveSelection(combo, data, 0);
        return true;
    case VK_END:
        if (data.Edit != nullptr)
            return false;
        MoveSelection(combo, data, data.List.Count() - 1);
        return true;
    case VK_RETURN:
    case VK_ESCAPE:
        // On a closed list Enter and Escape are not used up, so they keep their ordinary meaning.
        if (data.Popup == nullptr)
            return false;
        CloseDrop(combo, data, key == VK_RETURN);
        return true;
    default: return false;
    }
}

void PaintCombo(HWND combo, ComboData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(combo, &paint);
    if (dc == nullptr)
        return;
    const bool enabled = IsWindowEnabled(combo) != 0;
    const Palette p = AskPalette(combo, dc, WM_CTLCOLOREDIT);
    RECT client{};
    GetClientRect(combo, &client);
    HGDIOBJ previousFont = SelectObject(dc, data.Font != nullptr ? data.Font : GetStockObject(DEFAULT_GUI_FONT));
    FillColor(dc, client, p.Background);
    const COLORREF frame = (data.Focused || data.Popup != nullptr) && enabled ? p.Accent : p.Border;
    if (Simple(combo)) {
        // The field of one line, the list open below it; no arrow.
        FrameColor(dc, {client.left, client.top, client.right, std::min<LONG>(client.bottom, FieldHeight(data))},
                   frame);
        const RECT list = OpenListArea(combo, data);
        // Only an area higher than its own frame has room for rows.
        if (list.bottom - list.top > 2) {
            FrameColor(dc, list, p.Border);
            PaintItems(dc, data.List, data.Font, {list.left + 1, list.top + 1, list.right - 1, list.bottom - 1},
                       data.List.Selected, p, enabled);
        }
        SelectObject(dc, previousFont);
        EndPaint(combo, &paint);
        return;
    }
    FrameColor(dc, client, frame);
    const int button = ButtonWidth(combo);
    // An edit paints its own text, so the field is drawn here only without one.
    if (data.Edit == nullptr) {
        const std::u16string text =
            data.List.Selected >= 0 ? data.List.Items[static_cast<std::size_t>(data.List.Selected)] : std::u16string();
        RECT area{client.left + 2, client.top + 2, client.right - button - 1, client.bottom - 2};
        COLORREF color = enabled ? p.Text : p.Disabled;
        // The field is highlighted only while closed; in an open list the hot row carries the
        // highlight.
        if (data.Focused && data.Popup == nullptr && enabled) {
            FillColor(dc, area, p.Accent);
            color = p.AccentText;
        }
        DrawLabel(dc, text, {area.left + 2, area.top, area.right, area.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                  color);
    }
    // The arrow: a small triangle of lines.
    const int cx = client.right - button / 2 - 1, cy = (client.top + client.bottom) / 2;
    const int half = std::max(2, button / 5);
    HPEN pen = CreatePen(PS_SOLID, 1, enabled ? p.Text : p.Disabled);
    HGDIOBJ previousPen = SelectObject(dc, pen);
    // Each line is one pixel shorter at both ends than the one above. A button of 22 gives half 4
    // and lines of 9, 7, 5, 3 and 1 pixels; LineTo leaves out its end point, hence the + 1.
    for (int k = 0; k <= half; ++k) {
        MoveToEx(dc, cx - half + k, cy - half / 2 + k, nullptr);
        LineTo(dc, cx + half - k + 1, cy - half / 2 + k);
    }
    SelectObject(dc, previousPen);
    DeleteObject(pen);
    SelectObject(dc, previousFont);
    EndPaint(combo, &paint);
}

} // namespace

// Handles one list box window. Its data is attached at WM_NCCREATE; a message that finds no data
// gets default handling. Font messages come first, then the LB_ messages through ListCore, then
// the bar's mouse handling, and only then the window's own input and painting.
LRESULT ListBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<ListBoxData>());
    if (FontMessage(window, message, wParam, lParam, result))
        return result;
    auto* data = StateOf<ListBoxData>(window);
    if (data == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    if (data->List.Handle(message, wParam, lParam, (StyleOf(window) & LBS_SORT) != 0, result)) {
        // A selection made by message is scrolled into view too, though the parent gets no
        // notification.
        if (message == LB_SETCURSEL || message == LB_SELECTSTRING)
            data->List.KeepVisible(data->List.Selected, RowsOf(window, data->Font));
        SyncBar(window, *data);
        InvalidateRect(window, nullptr, TRUE);
        return result;
    }
    // Asked before the switch, so that a mouse message it takes does not also select a row.
    if (WindowBarMouse(window, message, lParam))
        return 0;
    switch (message) {
    case WM_CREATE:
    case WM_SIZE: SyncBar(window, *data); break;
    case WM_VSCROLL: {
        const int rows = RowsOf(window, data->Font);
        const std::optional<int> top = ScrolledTop(window, wParam, data->List.Top, rows, data->List.Count());
        // No value means the scroll request leaves the position alone.
        if (!top)
            return 0;
        data->List.Top = std::clamp(*top, 0, std::max(0, data->List.Count() - rows));
        SyncBar(window, *data);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_NCDESTROY: DetachData(window); break;
    // Reports the background as erased, because WM_PAINT fills the whole client area; erasing
    // first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (dc == nullptr)
            return 0;
        const Palette p = AskPalette(window, dc, WM_CTLCOLORLISTBOX);
        RECT client{};
        GetClientRect(window, &client);
        HGDIOBJ previousFont = SelectObject(dc, data->Font != nullptr ? data->Font : GetStockObject(DEFAULT_GUI_FONT));
        FillColor(dc, client, p.Background);
        FrameColor(dc, client, data->Focused ? p.Accent : p.Border);
        // The rows stop inside the frame and left of the bar's strip.
        PaintItems(dc, data->List, data->Font,
                   {client.left + 1, client.top + 1, client.right - 1 - WindowBarWidth(window), client.bottom - 1},
                   data->List.Selected, p, IsWindowEnabled(window) != 0);
        PaintWindowBar(window, dc, p);
        SelectObject(dc, previousFont);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        data->Focused = message == WM_SETFOCUS;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(window);
        // The capture keeps moves and the release coming here when the mouse leaves the window
        // during a drag.
        SetCapture(window);
        data->Tracking = true;
        UserSelects(window, *data, ItemAt(window, *data, GET_Y_LPARAM(lParam)));
        return 0;
    case WM_MOUSEMOVE:
        if (data->Tracking)
            UserSelects(window, *data, ItemAt(window, *data, GET_Y_LPARAM(lParam)));
        return 0;
    case WM_LBUTTONUP:
        if (data->Tracking) {
            data->Tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        // A double click on the blank space below the rows is not reported.
        if (ItemAt(window, *data, GET_Y_LPARAM(lParam)) >= 0 && (StyleOf(window) & LBS_NOTIFY) != 0)
            NotifyParent(window, LBN_DBLCLK);
        return 0;
    case WM_MOUSEWHEEL: {
        const int rows = RowsOf(window, data->Font);
        // Three rows for each wheel message, whatever its size. Only the view moves, not the
        // selection.
        const int step = static_cast<short>(HIWORD(wParam)) > 0 ? -3 : 3;
        data->List.Top = std::clamp(data->List.Top + step, 0, std::max(0, data->List.Count() - rows));
        SyncBar(window, *data);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_KEYDOWN: {
        const int rows = RowsOf(window, data->Font);
        const int at = data->List.Selected;
        int to = at;
        switch (wParam) {
        case VK_UP: to = at <= 0 ? 0 : at - 1; break;
        case VK_DOWN: to = at + 1; break;
        case VK_PRIOR: to = at - rows; break;
        case VK_NEXT: to = at + rows; break;
        case VK_HOME: to = 0; break;
        case VK_END: to = data->List.Count() - 1; break;
        default: return DefWindowProcW(window, message, wParam, lParam);
        }
        // In an empty list this gives 0, which UserSelects turns away. With 8 rows a page and 10
        // items, Page Down from 3 asks for 11 and lands on 9.
        UserSelects(window, *data, std::clamp(to, 0, std::max(0, data->List.Count() - 1)));
        return 0;
    }
    case WM_CHAR: {
        const char16_t c = static_cast<char16_t>(wParam);
        if (c >= 0x20) {
            // The search begins after the selection, so pressing a letter repeatedly steps through
            // the items that start with it and wraps round.
            const int found = data->List.Find(data->List.Selected, std::u16string_view(&c, 1), false);
            if (found >= 0)
                UserSelects(window, *data, found);
        }
        return 0;
    }
    case LB_GETITEMHEIGHT: return RowHeight(data->Font);
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Handles the combo box itself. List messages are translated and handed to ListCore; text and
// focus are shared with the edit when there is one; opening, choosing and closing go through
// OpenDrop, MoveSelection and CloseDrop, which send the notifications.
LRESULT ComboBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<ComboData>());
    if (FontMessage(window, message, wParam, lParam, result)) {
        if (message == WM_SETFONT)
            if (auto* data = StateOf<ComboData>(window); data != nullptr) {
                // The edit must use the same font as the field, and the field's height follows
                // from the font, so both are updated.
                if (data->Edit != nullptr)
                    SendMessageW(data->Edit, WM_SETFONT, wParam, lParam);
                FitHeight(window, *data);
            }
        return result;
    }
    auto* data = StateOf<ComboData>(window);
    if (data == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // The combo box's own messages are the list's, with other numbers.
    static const std::pair<UINT, UINT> listOf[] = {
        {CB_ADDSTRING, LB_ADDSTRING},       {CB_INSERTSTRING, LB_INSERTSTRING},
        {CB_DELETESTRING, LB_DELETESTRING}, {CB_RESETCONTENT, LB_RESETCONTENT},
        {CB_INITSTORAGE, LB_INITSTORAGE},   {CB_SETCURSEL, LB_SETCURSEL},
        {CB_GETCURSEL, LB_GETCURSEL},       {CB_GETCOUNT, LB_GETCOUNT},
        {CB_GETLBTEXT, LB_GETTEXT},         {CB_GETLBTEXTLEN, LB_GETTEXTLEN},
        {CB_FINDSTRING, LB_FINDSTRING},     {CB_FINDSTRINGEXACT, LB_FINDSTRINGEXACT},
        {CB_SELECTSTRING, LB_SELECTSTRING}, {CB_GETITEMDATA, LB_GETITEMDATA},
        {CB_SETITEMDATA, LB_SETITEMDATA}};
    for (const auto& [combo, list] : listOf)
        if (message == combo) {
            // Compared after a deletion: the shown text is refreshed only if the selection was
            // removed or shifted.
            const int before = data->List.Selected;
            data->List.Handle(list, wParam, lParam, (StyleOf(window) & CBS_SORT) != 0, result);
            if (message == CB_SETCURSEL || message == CB_SELECTSTRING || message == CB_RESETCONTENT ||
                (message == CB_DELETESTRING && before != data->List.Selected))
                ShowItemText(window, *data);
            // The drop-down list draws from the same items, so an open one must be repainted too.
            if (data->Popup != nullptr)
                InvalidateRect(data->Popup, nullptr, TRUE);
            InvalidateRect(window, nullptr, TRUE);
            return result;
        }
    switch (message) {
    case WM_CREATE:
        if (Editable(window)) {
            data->Edit =
                CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 0, 0, window,
                                reinterpret_cast<HMENU>(static_cast<std::intptr_t>(ComboEditId)), nullptr, nullptr);
            // The edit is created with no size and gets its place here.
            PlaceEdit(window, *data);
        }
        FitHeight(window, *data);
        return 0;
    case WM_SIZE:
        // The height is settled first, because PlaceEdit measures the window.
        FitHeight(window, *data);
        PlaceEdit(window, *data);
        break;
    case WM_DESTROY: CloseDrop(window, *data, false); break;
    case WM_NCDESTROY: DetachData(window); break;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintCombo(window, *data); return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
        // Color questions that reach the combo box go on to its own parent, which can then color
        // the parts as well.
        if (HWND parent = GetParent(window))
            return SendMessageW(parent, message, wParam, lParam);
        return 0;
    // While the list is open all keys are asked for; a dialog would otherwise take Enter and
    // Escape before ComboKey could close the list.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (data->Popup != nullptr ? DLGC_WANTALLKEYS : 0);
    case WM_SETTEXT:
        if (data->Edit != nullptr) {
            // As in ShowItemText, a text set by the program must not be reported as an edit by the
            // user.
            data->Updating = true;
            SetWindowTextW(data->Edit, reinterpret_cast<LPCWSTR>(lParam));
            data->Updating = false;
        }
        result = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
    case WM_COMMAND:
        // The null test matters: a menu or accelerator command has lParam 0, which would equal a
        // missing edit.
        if (reinterpret_cast<HWND>(lParam) == data->Edit && data->Edit != nullptr) {
            const UINT code = HIWORD(wParam);
            if (code == EN_CHANGE) {
                const std::u16string text = TextOf(data->Edit);
                // Copies what was typed into the combo box's own window text, so asking either
                // window gives the same answer. This happens for program changes as well; only the
                // notifications are held back.
                DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
                if (!data->Updating) {
                    NotifyParent(window, CBN_EDITUPDATE);
                    NotifyParent(window, CBN_EDITCHANGE);
                }
            } else if (code == EN_SETFOCUS || code == EN_KILLFOCUS) {
                HWND focus = GetFocus();
                // The combo box and its edit count as one for the focus. Moving between them
                // changes nothing, and the parent hears only of entering or leaving the pair.
                const bool inside = focus == window || focus == data->Edit;
                if (inside != data->Focused) {
                    data->Focused = inside;
                    NotifyParent(window, inside ? CBN_SETFOCUS : CBN_KILLFOCUS);
                    if (!inside)
                        CloseDrop(window, *data, false);
                }
                InvalidateRect(window, nullptr, TRUE);
            }
            return 0;
        }
        break;
    case WM_SETFOCUS:
        if (data->Edit != nullptr) {
            // The edit takes the keyboard, and its EN_SETFOCUS then leads to CBN_SETFOCUS, so
            // nothing is sent from here.
            SetFocus(data->Edit);
            SendMessageW(data->Edit, EM_SETSEL, 0, -1);
            return 0;
        }
        data->Focused = true;
        NotifyParent(window, CBN_SETFOCUS);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_KILLFOCUS:
        // The focus is only moving on to the edit, so the list stays as it is and no loss is
        // reported.
        if (data->Edit != nullptr && reinterpret_cast<HWND>(wParam) == data->Edit)
            return 0;
        data->Focused = false;
        CloseDrop(window, *data, false);
        NotifyParent(window, CBN_KILLFOCUS);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (data->Edit == nullptr)
            SetFocus(window);
        else if (GetFocus() != data->Edit)
            SetFocus(data->Edit);
        if (Simple(window)) {
            // A press on a row of the open list chooses it.
            const RECT list = OpenListArea(window, *data);
            const int y = GET_Y_LPARAM(lParam);
            // Leaves out the one-pixel frame at the top and bottom of the open list.
            if (y > list.top && y < list.bottom - 1) {
                const int index = data->List.Top + (y - list.top - 1) / RowHeight(data->Font);
                if (index < data->List.Count())
                    MoveSelection(window, *data, index);
            }
            return 0;
        }
        RECT r{};
        GetClientRect(window, &r);
        // Without an edit a press anywhere in the field opens or closes the list; with one, only a
        // press on the arrow button does. Closing this way cancels.
        if (data->Edit == nullptr || GET_X_LPARAM(lParam) >= r.right - ButtonWidth(window))
            data->Popup != nullptr ? CloseDrop(window, *data, false) : OpenDrop(window, *data);
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (Simple(window)) {
            const int step = static_cast<short>(HIWORD(wParam)) > 0 ? -1 : 1;
            data->List.Top =
                std::clamp(data->List.Top + step, 0, std::max(0, data->List.Count() - OpenListRows(window, *data)));
            // On a closed drop-down combo box the wheel changes the selection itself, one row for
            // each message, and the parent is notified.
            InvalidateRect(window, nullptr, TRUE);
        } else if (data->Popup == nullptr)
            MoveSelection(window, *data, data->List.Selected + (static_cast<short>(HIWORD(wParam)) > 0 ? -1 : 1));
        return 0;
    case WM_KEYDOWN:
        if (ComboKey(window, *data, wParam))
            return 0;
        break;
    case WM_SYSKEYDOWN:
        // Alt with an arrow arrives as a system key. Only the arrows are passed on, because
        // ComboKey would also take F4 and so swallow Alt+F4.
        if ((wParam == VK_DOWN || wParam == VK_UP) && ComboKey(window, *data, wParam))
            return 0;
        break;
    case WM_CHAR:
        if (data->Edit == nullptr && wParam >= 0x20) {
            const char16_t c = static_cast<char16_t>(wParam);
            // Typing moves on from the hot row while the list is open, and from the selection
            // while it is closed.
            const int from = data->Popup != nullptr ? data->Hot : data->List.Selected;
            const int found = data->List.Find(from, std::u16string_view(&c, 1), false);
            if (found >= 0)
                MoveSelection(window, *data, found);
        }
        return 0;
    // Hiding the list by message cancels, so the hot row is not taken.
    case CB_SHOWDROPDOWN: wParam != 0 ? OpenDrop(window, *data) : CloseDrop(window, *data, false); return TRUE;
    case CB_GETDROPPEDSTATE: return data->Popup != nullptr ? TRUE : FALSE;
    case CB_GETEDITSEL:
    case CB_SETEDITSEL:
        if (data->Edit == nullptr)
            return CB_ERR;
        // The new selection comes as two 16-bit halves. Going through short keeps the sign, so
        // 0xFFFF becomes -1, which EM_SETSEL reads as the end of the text.
        return message == CB_GETEDITSEL
                   ? SendMessageW(data->Edit, EM_GETSEL, wParam, lParam)
                   : SendMessageW(data->Edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                                  static_cast<short>(HIWORD(lParam)));
    case CB_LIMITTEXT:
        if (data->Edit == nullptr)
            return CB_ERR;
        SendMessageW(data->Edit, EM_LIMITTEXT, wParam, 0);
        return TRUE;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Handles the drop-down list's window, which holds nothing but the handle of its combo box; items,
// hot row and scroll position are in the ComboData there.
LRESULT ComboListProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    const auto combo = reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_USERDATA));
    auto* data = StateOf<ComboData>(combo);
    // True during creation, before OpenDrop has stored the handle, and again once CloseDrop has
    // cleared it. The window then gets default handling only.
    if (data == nullptr || data->Popup != window)
        return DefWindowProcW(window, message, wParam, lParam);
    RECT client{};
    GetClientRect(window, &client);
    const int row = RowHeight(data->Font);
    // Gives a row's index, -1 for blank space inside the list, or -2 for the frame and anything
    // beyond it. The two negatives differ because only a press outside closes the list.
    const auto itemAt = [&](LPARAM point) {
        const int x = GET_X_LPARAM(point), y = GET_Y_LPARAM(point);
        if (x < client.left || x >= client.right || y < client.top + 1 || y >= client.bottom - 1)
            return -2; // outside
        const int index = data->List.Top + (y - 1) / row;
        return index < data->List.Count() ? index : -1;
    };
    switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (dc == nullptr)
            return 0;
        const Palette p = AskPalette(combo, dc, WM_CTLCOLORLISTBOX);
        HGDIOBJ previousFont = SelectObject(dc, data->Font != nullptr ? data->Font : GetStockObject(DEFAULT_GUI_FONT));
        FillColor(dc, client, p.Background);
        FrameColor(dc, client, p.Border);
        PaintItems(dc, data->List, data->Font, {client.left + 1, client.top + 1, client.right - 1, client.bottom - 1},
                   data->Hot, p, true);
        SelectObject(dc, previousFont);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_MOUSEMOVE:
        // Leaving the rows keeps the last hot row, so the keyboard can go on from there.
        if (const int at = itemAt(lParam); at >= 0 && at != data->Hot) {
            data->Hot = at;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (itemAt(lParam) == -2) {
            // A press outside the list closes it.
            CloseDrop(combo, *data, false);
        }
        return 0;
    case WM_LBUTTONUP:
        // Choosing happens on release, so one can press, drag and let go on a row. A release
        // elsewhere does nothing; the click that opened the list ends this way, as the pop-up has
        // the capture by then.
        if (const int at = itemAt(lParam); at >= 0) {
            data->Hot = at;
            CloseDrop(combo, *data, true);
        }
        return 0;
    case WM_MOUSEWHEEL: {
        const int step = static_cast<short>(HIWORD(wParam)) > 0 ? -1 : 1;
        data->List.Top = std::clamp(data->List.Top + step, 0, std::max(0, data->List.Count() - VisibleDropItems));
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the mouse, so presses outside would no longer be seen here; the list
        // closes without choosing.
        if (reinterpret_cast<HWND>(lParam) != window)
            CloseDrop(combo, *data, false);
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User
