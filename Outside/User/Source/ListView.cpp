// The list view in report mode. Rows of owner data are never stored: the control
// keeps the row count and the states that differ from none, and asks the parent for
// every text it paints (LVN_GETDISPINFOW). Columns are the items of its header.

#include "StandardControls.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

namespace Outside::User {

namespace {

constexpr int HeaderId = 0;
constexpr int CellPadding = 6;
constexpr int CheckSize = 13;
constexpr COLORREF DefaultColor = 0xFF000000; // CLR_DEFAULT
constexpr std::size_t TextRoom = 512;

struct Item {
    std::u16string Text;
    bool Callback = false;
    int Image = 0;
    LPARAM Param = 0;
    int Group = I_GROUPIDNONE;
    std::map<int, std::u16string> SubTexts;
};

struct Group {
    std::u16string Header;
    int Id = 0;
    UINT State = 0;
};

struct ListData : ControlData {
    HWND Header = nullptr;
    int Count = 0;
    std::vector<Item> Items;    // without owner data
    std::map<int, UINT> States; // rows whose state is not 0
    int Focus = -1;
    int Anchor = -1;
    int Top = 0;
    int ScrollX = 0; // pixels of the columns scrolled out on the left
    DWORD ExStyle = 0;
    COLORREF Back = RGB(255, 255, 255);
    COLORREF Text = RGB(0, 0, 0);
    COLORREF TextBack = DefaultColor;
    bool GroupView = false;
    std::vector<Group> Groups;
    bool Redraw = true;
    bool Focused = false;
    int RightPressed = -2;
};

bool OwnerData(HWND window) { return (StyleOf(window) & LVS_OWNERDATA) != 0; }

int HeaderHeight(HWND window, const ListData& data) {
    if (data.Header == nullptr || (StyleOf(window) & LVS_NOCOLUMNHEADER) != 0)
        return 0;
    return LineHeight(data.Font) + 8;
}

int RowHeight(const ListData& data) { return std::max(LineHeight(data.Font) + 6, CheckSize + 4); }

RECT Client(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r;
}

int RowsPerPage(HWND window, const ListData& data) {
    const RECT r = Client(window);
    return std::max(1, static_cast<int>(r.bottom - r.top - HeaderHeight(window, data)) / RowHeight(data));
}

int ColumnCount(const ListData& data) {
    return data.Header != nullptr ? static_cast<int>(SendMessageW(data.Header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

// Left and right edge of each column.
std::vector<std::pair<int, int>> ColumnEdges(const ListData& data) {
    std::vector<std::pair<int, int>> edges;
    const int count = ColumnCount(data);
    int x = -data.ScrollX;
    for (int c = 0; c < count; ++c) {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        SendMessageW(data.Header, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item));
        edges.emplace_back(x, x + item.cxy);
        x += item.cxy;
    }
    return edges;
}

int ColumnsWidth(const ListData& data) {
    const auto edges = ColumnEdges(data);
    return edges.empty() ? 0 : edges.back().second + data.ScrollX;
}

// The header follows the horizontal scroll.
void PlaceHeader(HWND window, const ListData& data) {
    if (data.Header == nullptr)
        return;
    const RECT client = Client(window);
    MoveWindow(data.Header, -data.ScrollX, 0, std::max<int>(client.right + data.ScrollX, ColumnsWidth(data)),
               HeaderHeight(window, data), TRUE);
}

void ScrollXTo(HWND window, ListData& data, int x) {
    const RECT client = Client(window);
    const int total = ColumnsWidth(data);
    x = std::clamp(x, 0, std::max<int>(0, total - client.right));
    SCROLLINFO info{sizeof(SCROLLINFO),
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    std::max(0, total - 1),
                    static_cast<UINT>(std::max<LONG>(0, client.right)),
                    x,
                    0};
    SetScrollInfo(window, SB_HORZ, &info, TRUE);
    if (x == data.ScrollX)
        return;
    data.ScrollX = x;
    PlaceHeader(window, data);
    InvalidateRect(window, nullptr, TRUE);
}

RECT RowRect(HWND window, const ListData& data, int row) {
    const RECT client = Client(window);
    const int y = HeaderHeight(window, data) + (row - data.Top) * RowHeight(data);
    const auto edges = ColumnEdges(data);
    const int right = edges.empty() ? client.right : std::max<int>(edges.back().second, 0);
    return {0, y, right, y + RowHeight(data)};
}

void InvalidateRow(HWND window, const ListData& data, int row) {
    if (row < data.Top || row > data.Top + RowsPerPage(window, data))
        return;
    RECT r = RowRect(window, data, row);
    r.right = Client(window).right;
    InvalidateRect(window, &r, TRUE);
}

void UpdateScrollBar(HWND window, const ListData& data) {
    SCROLLINFO info{sizeof(SCROLLINFO),
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    std::max(0, data.Count - 1),
                    static_cast<UINT>(RowsPerPage(window, data)),
                    data.Top,
                    0};
    SetScrollInfo(window, SB_VERT, &info, TRUE);
}

void ScrollTo(HWND window, ListData& data, int top) {
    top = std::clamp(top, 0, std::max(0, data.Count - RowsPerPage(window, data)));
    if (top == data.Top)
        return;
    data.Top = top;
    UpdateScrollBar(window, data);
    InvalidateRect(window, nullptr, TRUE);
}

void EnsureVisible(HWND window, ListData& data, int row) {
    const int rows = RowsPerPage(window, data);
    if (row < data.Top)
        ScrollTo(window, data, row);
    else if (row >= data.Top + rows)
        ScrollTo(window, data, row - rows + 1);
}

UINT StateOfRow(const ListData& data, int row) {
    auto it = data.States.find(row);
    return it == data.States.end() ? 0 : it->second;
}

LRESULT SendNotify(HWND window, NMHDR& header) {
    HWND parent = GetParent(window);
    if (parent == nullptr)
        return 0;
    header.hwndFrom = window;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window));
    return SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void NotifyChange(HWND window, int row, UINT oldState, UINT newState) {
    NMLISTVIEW change{};
    change.hdr.code = LVN_ITEMCHANGED;
    change.iItem = row;
    change.uOldState = oldState;
    change.uNewState = newState;
    change.uChanged = LVIF_STATE;
    SendNotify(window, change.hdr);
}

void SetRowState(HWND window, ListData& data, int row, UINT state, UINT mask);

// Sets state bits of one row, keeping one focused row and, with LVS_SINGLESEL, one
// selected row; each change is notified.
void SetOne(HWND window, ListData& data, int row, UINT state, UINT mask) {
    if (row < 0 || row >= data.Count)
        return;
    const UINT before = StateOfRow(data, row);
    const UINT after = (before & ~mask) | (state & mask);
    if (after == before)
        return;
    if ((after & LVIS_FOCUSED) != 0 && data.Focus != row && data.Focus >= 0)
        SetOne(window, data, data.Focus, 0, LVIS_FOCUSED);
    if ((after & LVIS_SELECTED) != 0 && (before & LVIS_SELECTED) == 0 && (StyleOf(window) & LVS_SINGLESEL) != 0) {
        std::vector<int> others;
        for (const auto& [r, s] : data.States)
            if (r != row && (s & LVIS_SELECTED) != 0)
                others.push_back(r);
        for (int r : others)
            SetOne(window, data, r, 0, LVIS_SELECTED);
    }
    const UINT now = (StateOfRow(data, row) & ~mask) | (state & mask);
    if (now == 0)
        data.States.erase(row);
    else
        data.States[row] = now;
    if ((now & LVIS_FOCUSED) != 0)
        data.Focus = row;
    else if (data.Focus == row)
        data.Focus = -1;
    InvalidateRow(window, data, row);
    NotifyChange(window, row, before, now);
}

void SetRowState(HWND window, ListData& data, int row, UINT state, UINT mask) {
    if (row != -1) {
        SetOne(window, data, row, state, mask);
        return;
    }
    if ((state & mask) == 0) {
        // Clearing bits of every row touches the rows that have them.
        std::vector<int> rows;
        for (const auto& [r, s] : data.States)
            if ((s & mask) != 0)
                rows.push_back(r);
        for (int r : rows)
            SetOne(window, data, r, state, mask);
        return;
    }
    for (int r = 0; r < data.Count; ++r)
        SetOne(window, data, r, state, mask);
}

void SelectOnly(HWND window, ListData& data, int row) {
    std::vector<int> rows;
    for (const auto& [r, s] : data.States)
        if (r != row && (s & LVIS_SELECTED) != 0)
            rows.push_back(r);
    for (int r : rows)
        SetOne(window, data, r, 0, LVIS_SELECTED);
    if (row >= 0)
        SetOne(window, data, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void SelectRange(HWND window, ListData& data, int from, int to) {
    if (from > to)
        std::swap(from, to);
    std::vector<int> rows;
    for (const auto& [r, s] : data.States)
        if ((r < from || r > to) && (s & LVIS_SELECTED) != 0)
            rows.push_back(r);
    for (int r : rows)
        SetOne(window, data, r, 0, LVIS_SELECTED);
    for (int r = from; r <= to; ++r)
        SetOne(window, data, r, LVIS_SELECTED, LVIS_SELECTED);
}

int SubItemOf(int column) { return column; }

// The text of a cell: stored, or asked from the parent.
std::u16string CellText(HWND window, ListData& data, int row, int subItem) {
    if (row < 0 || row >= data.Count)
        return {};
    if (!OwnerData(window)) {
        const Item& item = data.Items[static_cast<std::size_t>(row)];
        if (subItem > 0) {
            auto it = item.SubTexts.find(subItem);
            if (it != item.SubTexts.end())
                return it->second;
        } else if (!item.Callback) {
            return item.Text;
        }
        if (subItem > 0 && !item.Callback)
            return {};
    }
    char16_t buffer[TextRoom];
    buffer[0] = 0;
    NMLVDISPINFOW info{};
    info.hdr.code = LVN_GETDISPINFOW;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = row;
    info.item.iSubItem = subItem;
    info.item.pszText = buffer;
    info.item.cchTextMax = static_cast<int>(TextRoom);
    if (!OwnerData(window))
        info.item.lParam = data.Items[static_cast<std::size_t>(row)].Param;
    SendNotify(window, info.hdr);
    const char16_t* text = info.item.pszText;
    if (text == nullptr || text == LPSTR_TEXTCALLBACKW)
        return {};
    if (text == buffer) {
        buffer[TextRoom - 1] = 0;
        return buffer;
    }
    return text; // the parent pointed at a text of its own
}

void CopyText(const std::u16string& text, LPWSTR out, int room) {
    if (out == nullptr || room <= 0)
        return;
    const std::size_t count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(room) - 1);
    std::copy_n(text.begin(), count, out);
    out[count] = 0;
}

struct Hit {
    int Row = -1;
    int SubItem = -1;
    UINT Flags = LVHT_NOWHERE;
};

Hit HitTest(HWND window, const ListData& data, POINT point) {
    Hit hit;
    const int header = HeaderHeight(window, data);
    const RECT client = Client(window);
    if (point.y < header) {
        hit.Flags = LVHT_ABOVE;
        return hit;
    }
    if (point.y >= client.bottom || point.x < 0) {
        hit.Flags = LVHT_BELOW;
        return hit;
    }
    const int row = data.Top + (point.y - header) / RowHeight(data);
    if (row >= data.Count)
        return hit;
    const auto edges = ColumnEdges(data);
    for (std::size_t c = 0; c < edges.size(); ++c)
        if (point.x >= edges[c].first && point.x < edges[c].second) {
            hit.Row = row;
            hit.SubItem = SubItemOf(static_cast<int>(c));
            hit.Flags = LVHT_ONITEMLABEL;
            if (c == 0 && (data.ExStyle & LVS_EX_CHECKBOXES) != 0 && point.x < edges[c].first + CheckSize + 6)
                hit.Flags = LVHT_ONITEMSTATEICON;
            return hit;
        }
    return hit;
}

void PaintCheck(HDC dc, const RECT& cell, bool checked, COLORREF color) {
    const int top = (cell.top + cell.bottom - CheckSize) / 2;
    const RECT box{cell.left + 4, top, cell.left + 4 + CheckSize, top + CheckSize};
    FrameColor(dc, box, color);
    if (!checked)
        return;
    HPEN pen = CreatePen(PS_SOLID, 2, color);
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, box.left + 3, box.top + 6, nullptr);
    LineTo(dc, box.left + 5, box.top + 9);
    LineTo(dc, box.left + 10, box.top + 3);
    SelectObject(dc, previous);
    DeleteObject(pen);
}

bool IsDark(COLORREF c) { return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000 < 128; }

void Paint(HWND window, ListData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    if (!data.Redraw) {
        EndPaint(window, &paint);
        return;
    }
    const RECT client = Client(window);
    HGDIOBJ ownFont = data.Font != nullptr ? data.Font : GetStockObject(DEFAULT_GUI_FONT);
    HGDIOBJ previousFont = SelectObject(dc, ownFont);
    const int header = HeaderHeight(window, data);
    FillColor(dc, {client.left, header, client.right, client.bottom}, data.Back);
    const bool dark = IsDark(data.Back);
    const COLORREF selected =
        data.Focused ? (dark ? RGB(56, 86, 124) : RGB(204, 232, 255)) : (dark ? RGB(70, 70, 70) : RGB(217, 217, 217));
    const COLORREF lines = dark ? RGB(80, 80, 80) : RGB(220, 220, 220);

    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.hdc = dc;
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    draw.nmcd.rc = client;
    draw.clrText = data.Text;
    draw.clrTextBk = data.Back;
    const LRESULT whole = SendNotify(window, draw.nmcd.hdr);
    const auto edges = ColumnEdges(data);
    const int rowHeight = RowHeight(data);
    const int last = std::min(data.Count, data.Top + RowsPerPage(window, data) + 1);
    for (int row = data.Top; row < last; ++row) {
        const int y = header + (row - data.Top) * rowHeight;
        if (y >= client.bottom)
            break;
        const RECT rowRect{0, y, edges.empty() ? 0 : edges.back().second, y + rowHeight};
        if (paint.rcPaint.bottom <= rowRect.top || paint.rcPaint.top >= rowRect.bottom)
            continue;
        const UINT state = StateOfRow(data, row);
        const bool on = (state & LVIS_SELECTED) != 0;
        LRESULT item = CDRF_DODEFAULT;
        if ((whole & CDRF_NOTIFYITEMDRAW) != 0) {
            draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            draw.nmcd.rc = rowRect;
            draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
            draw.nmcd.uItemState = (on ? CDIS_SELECTED : 0) | (row == data.Focus ? CDIS_FOCUS : 0);
            draw.iSubItem = 0;
            draw.clrText = data.Text;
            draw.clrTextBk = data.Back;
            item = SendNotify(window, draw.nmcd.hdr);
            if ((item & CDRF_SKIPDEFAULT) != 0)
                continue;
        }
        if (on)
            FillColor(dc, rowRect, selected);
        for (std::size_t c = 0; c < edges.size(); ++c) {
            const int sub = SubItemOf(static_cast<int>(c));
            const RECT cell{edges[c].first, y, edges[c].second, y + rowHeight};
            COLORREF color = data.Text;
            LRESULT drawn = CDRF_DODEFAULT;
            if ((item & CDRF_NOTIFYSUBITEMDRAW) != 0) {
                draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                draw.nmcd.rc = cell;
                draw.iSubItem = sub;
                draw.dwItemType = 0;
                draw.clrText = data.Text;
                draw.clrTextBk = data.Back;
                drawn = SendNotify(window, draw.nmcd.hdr);
                if ((drawn & CDRF_SKIPDEFAULT) != 0) {
                    SelectObject(dc, ownFont);
                    continue;
                }
                color = draw.clrText;
                if (!on && draw.clrTextBk != data.Back && draw.clrTextBk != DefaultColor &&
                    draw.clrTextBk != 0xFFFFFFFF)
                    FillColor(dc, cell, draw.clrTextBk);
            }
            int left = cell.left + CellPadding;
            if (c == 0 && (data.ExStyle & LVS_EX_CHECKBOXES) != 0) {
                const UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
                if (image > 0)
                    PaintCheck(dc, cell, image == 2, color);
                left = cell.left + CheckSize + 8;
            }
            const std::u16string text = CellText(window, data, row, sub);
            DrawLabel(dc, text, {left, cell.top, cell.right - CellPadding, cell.bottom},
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, color);
            if ((drawn & CDRF_NOTIFYPOSTPAINT) != 0) {
                draw.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT | CDDS_SUBITEM;
                draw.nmcd.rc = cell;
                draw.iSubItem = sub;
                SendNotify(window, draw.nmcd.hdr);
            }
            SelectObject(dc, ownFont);
        }
        if ((data.ExStyle & LVS_EX_GRIDLINES) != 0)
            FillColor(dc, {rowRect.left, rowRect.bottom - 1, rowRect.right, rowRect.bottom}, lines);
        if (row == data.Focus && data.Focused)
            FrameColor(dc, rowRect, dark ? RGB(150, 150, 150) : RGB(102, 167, 232));
        if ((item & CDRF_NOTIFYPOSTPAINT) != 0) {
            draw.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
            draw.nmcd.rc = rowRect;
            draw.iSubItem = 0;
            SendNotify(window, draw.nmcd.hdr);
        }
    }
    if ((whole & CDRF_NOTIFYPOSTPAINT) != 0) {
        draw.nmcd.dwDrawStage = CDDS_POSTPAINT;
        draw.nmcd.rc = client;
        SendNotify(window, draw.nmcd.hdr);
    }
    SelectObject(dc, previousFont);
    EndPaint(window, &paint);
}

void Click(HWND window, UINT code, int row, int subItem, LPARAM point) {
    NMITEMACTIVATE click{};
    click.hdr.code = code;
    click.iItem = row;
    click.iSubItem = subItem;
    click.ptAction = {GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    SendNotify(window, click.hdr);
}

void ToggleCheck(HWND window, ListData& data, int row) {
    const UINT image = (StateOfRow(data, row) & LVIS_STATEIMAGEMASK) >> 12;
    SetOne(window, data, row, INDEXTOSTATEIMAGEMASK(image == 2 ? 1u : 2u), LVIS_STATEIMAGEMASK);
}

void KeyDown(HWND window, ListData& data, WPARAM key) {
    NMHDR header{};
    struct {
        NMHDR hdr;
        WORD wVKey;
        UINT flags;
    } down{header, static_cast<WORD>(key), 0};
    down.hdr.code = LVN_KEYDOWN;
    SendNotify(window, down.hdr);
    if (key == VK_LEFT || key == VK_RIGHT) {
        ScrollXTo(window, data, data.ScrollX + (key == VK_LEFT ? -20 : 20));
        return;
    }
    if (data.Count == 0)
        return;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const int rows = RowsPerPage(window, data);
    const int at = data.Focus;
    int to;
    switch (key) {
    case VK_UP: to = at < 0 ? 0 : at - 1; break;
    case VK_DOWN: to = at + 1; break;
    case VK_PRIOR: to = at <= data.Top ? at - rows + 1 : data.Top; break;
    case VK_NEXT: {
        const int bottom = std::min(data.Count - 1, data.Top + rows - 1);
        to = at >= bottom ? at + rows - 1 : bottom;
        break;
    }
    case VK_HOME: to = 0; break;
    case VK_END: to = data.Count - 1; break;
    case VK_SPACE:
        if (at >= 0) {
            if ((data.ExStyle & LVS_EX_CHECKBOXES) != 0)
                ToggleCheck(window, data, at);
            else if (control)
                SetOne(window, data, at, (StateOfRow(data, at) & LVIS_SELECTED) ^ LVIS_SELECTED, LVIS_SELECTED);
        }
        return;
    default: return;
    }
    to = std::clamp(to, 0, data.Count - 1);
    if (control) {
        SetOne(window, data, to, LVIS_FOCUSED, LVIS_FOCUSED);
    } else if (shift && (StyleOf(window) & LVS_SINGLESEL) == 0) {
        if (data.Anchor < 0)
            data.Anchor = std::max(at, 0);
        SelectRange(window, data, data.Anchor, to);
        SetOne(window, data, to, LVIS_FOCUSED, LVIS_FOCUSED);
    } else {
        SelectOnly(window, data, to);
        data.Anchor = to;
    }
    EnsureVisible(window, data, to);
}

void MouseSelect(HWND window, ListData& data, const Hit& hit, WPARAM keys) {
    if (hit.Row < 0) {
        if ((keys & (MK_CONTROL | MK_SHIFT)) == 0)
            SelectOnly(window, data, -1);
        return;
    }
    if ((keys & MK_CONTROL) != 0 && (StyleOf(window) & LVS_SINGLESEL) == 0) {
        SetOne(window, data, hit.Row, ((StateOfRow(data, hit.Row) & LVIS_SELECTED) ^ LVIS_SELECTED) | LVIS_FOCUSED,
               LVIS_SELECTED | LVIS_FOCUSED);
        data.Anchor = hit.Row;
    } else if ((keys & MK_SHIFT) != 0 && data.Anchor >= 0 && (StyleOf(window) & LVS_SINGLESEL) == 0) {
        SelectRange(window, data, data.Anchor, hit.Row);
        SetOne(window, data, hit.Row, LVIS_FOCUSED, LVIS_FOCUSED);
    } else {
        SelectOnly(window, data, hit.Row);
        data.Anchor = hit.Row;
    }
}

// Moves the states of the rows after an inserted row (by 1) or a deleted one (by -1).
void ShiftStates(ListData& data, int at, int by) {
    std::map<int, UINT> moved;
    for (const auto& [r, s] : data.States) {
        if (r < at)
            moved[r] = s;
        else if (by > 0)
            moved[r + by] = s;
        else if (r > at)
            moved[r + by] = s;
    }
    data.States = std::move(moved);
    if (data.Focus == at && by < 0)
        data.Focus = -1;
    else if (data.Focus >= at)
        data.Focus += by;
    data.Anchor = -1;
}

void ItemOut(HWND window, ListData& data, LVITEMW& info) {
    const int row = info.iItem;
    if ((info.mask & LVIF_TEXT) != 0)
        CopyText(CellText(window, data, row, info.iSubItem), info.pszText, info.cchTextMax);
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

void ItemIn(HWND window, ListData& data, const LVITEMW& info) {
    const int row = info.iItem;
    if (!OwnerData(window) && row >= 0 && row < data.Count) {
        Item& item = data.Items[static_cast<std::size_t>(row)];
        if ((info.mask & LVIF_TEXT) != 0) {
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
        if ((info.mask & LVIF_GROUPID) != 0)
            item.Group = info.iGroupId;
        InvalidateRow(window, data, row);
    }
    if ((info.mask & LVIF_STATE) != 0)
        SetRowState(window, data, row, info.state, info.stateMask);
}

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

} // namespace

LRESULT ListViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<ListData>());
    if (FontMessage(window, message, wParam, lParam, result)) {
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
    switch (message) {
    case WM_CREATE: {
        const RECT r = Client(window);
        data->Header = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | WS_VISIBLE | HDS_BUTTONS | HDS_HORZ, 0, 0,
                                       r.right, LineHeight(nullptr) + 8, window,
                                       reinterpret_cast<HMENU>(static_cast<std::intptr_t>(HeaderId)), nullptr, nullptr);
        if (data->Header != nullptr && (StyleOf(window) & LVS_NOCOLUMNHEADER) != 0)
            ShowWindow(data->Header, SW_HIDE);
        return 0;
    }
    case WM_SIZE:
        PlaceHeader(window, *data);
        ScrollXTo(window, *data, data->ScrollX);
        ScrollTo(window, *data, data->Top);
        UpdateScrollBar(window, *data);
        break;
    case WM_NCDESTROY: DetachData(window); break;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(window, *data); return 0;
    case WM_SETREDRAW:
        data->Redraw = wParam != 0;
        if (data->Redraw)
            InvalidateRect(window, nullptr, TRUE);
        return 0;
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
        if (header == nullptr || header->hwndFrom != data->Header)
            break;
        if (header->code == HDN_ITEMCHANGEDW) {
            ScrollXTo(window, *data, data->ScrollX);
            InvalidateRect(window, nullptr, TRUE);
        } else if (header->code == HDN_ITEMCLICKW) {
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
        int top = data->Top;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= rows; break;
        case SB_PAGEDOWN: top += rows; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: top = static_cast<short>(HIWORD(wParam)); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = data->Count; break;
        default: break;
        }
        ScrollTo(window, *data, top);
        return 0;
    }
    case WM_HSCROLL: {
        const int page = static_cast<int>(Client(window).right);
        int x = data->ScrollX;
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
        ScrollTo(window, *data, data->Top + (static_cast<short>(HIWORD(wParam)) > 0 ? -3 : 3));
        return 0;
    case WM_KEYDOWN: KeyDown(window, *data, wParam); return 0;
    case WM_CHAR: return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(window);
        const Hit hit = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (hit.Row >= 0 && (hit.Flags & LVHT_ONITEMSTATEICON) != 0) {
            ToggleCheck(window, *data, hit.Row);
        } else {
            MouseSelect(window, *data, hit, wParam);
        }
        Click(window, NM_CLICK, hit.Row, hit.SubItem, lParam);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        const Hit hit = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        Click(window, NM_DBLCLK, hit.Row, hit.SubItem, lParam);
        return 0;
    }
    case WM_RBUTTONDOWN: {
        SetFocus(window);
        const Hit hit = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (hit.Row >= 0 && (StateOfRow(*data, hit.Row) & LVIS_SELECTED) == 0)
            SelectOnly(window, *data, hit.Row);
        data->RightPressed = hit.Row;
        return 0;
    }
    case WM_RBUTTONUP: {
        // The right click is reported when the button is released.
        if (data->RightPressed == -2)
            return 0;
        data->RightPressed = -2;
        const Hit hit = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        Click(window, NM_RCLICK, hit.Row, hit.SubItem, lParam);
        return 0;
    }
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
        if (!OwnerData(window)) {
            // Room only, as the platform does for lists that keep their items.
            data->Items.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), 1u << 16));
            return TRUE;
        }
        data->Count = count;
        data->States.erase(data->States.lower_bound(count), data->States.end());
        if (data->Focus >= count)
            data->Focus = -1;
        if (data->Anchor >= count)
            data->Anchor = -1;
        data->Top = std::clamp(data->Top, 0, std::max(0, count - RowsPerPage(window, *data)));
        UpdateScrollBar(window, *data);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case LVM_DELETEALLITEMS:
        data->Items.clear();
        data->States.clear();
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
        const int at = std::clamp(info->iItem, 0, data->Count);
        data->Items.insert(data->Items.begin() + at, Item{});
        ++data->Count;
        ShiftStates(*data, at, 1);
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
        ShiftStates(*data, row, -1);
        ScrollTo(window, *data, data->Top);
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
        return static_cast<LRESULT>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(info->cchTextMax) - 1));
    }
    case LVM_SETITEMSTATE: {
        const auto* info = reinterpret_cast<const LVITEMW*>(lParam);
        if (info == nullptr)
            return FALSE;
        const int row = static_cast<int>(wParam);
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
        if ((flags & LVNI_SELECTED) != 0 || (flags & LVNI_FOCUSED) != 0) {
            const UINT wanted =
                ((flags & LVNI_SELECTED) != 0 ? LVIS_SELECTED : 0) | ((flags & LVNI_FOCUSED) != 0 ? LVIS_FOCUSED : 0);
            for (auto it = data->States.upper_bound(start); it != data->States.end(); ++it)
                if ((it->second & wanted) == wanted)
                    return it->first;
            return -1;
        }
        return start + 1 < data->Count ? start + 1 : -1;
    }
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(data->States.begin(), data->States.end(),
                             [](const auto& entry) { return (entry.second & LVIS_SELECTED) != 0; });
    case LVM_GETSELECTIONMARK: return data->Anchor;
    case LVM_GETTOPINDEX: return data->Top;
    case LVM_GETCOUNTPERPAGE: return RowsPerPage(window, *data);
    case LVM_ENSUREVISIBLE:
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= data->Count)
            return FALSE;
        EnsureVisible(window, *data, static_cast<int>(wParam));
        return TRUE;
    case LVM_SCROLL: ScrollTo(window, *data, data->Top + static_cast<int>(lParam) / RowHeight(*data)); return TRUE;
    case LVM_REDRAWITEMS: {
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
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= data->Count)
            return FALSE;
        *rect = CellRect(window, *data, static_cast<int>(wParam), 0, rect->left);
        return TRUE;
    }
    case LVM_GETSUBITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= data->Count)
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
        if (message == LVM_SUBITEMHITTEST)
            info->iSubItem = hit.SubItem;
        return hit.Row;
    }
    case LVM_INSERTCOLUMNW: {
        const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (column == nullptr || data->Header == nullptr)
            return -1;
        HDITEMW item{};
        item.mask = HDI_FORMAT | HDI_WIDTH;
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
        item.cxy = std::max(0, static_cast<int>(static_cast<short>(LOWORD(lParam))));
        return data->Header != nullptr
                   ? SendMessageW(data->Header, HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&item))
                   : FALSE;
    }
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(data->Header);
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return data->ExStyle;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD previous = data->ExStyle;
        const DWORD mask = wParam == 0 ? 0xFFFFFFFFu : static_cast<DWORD>(wParam);
        data->ExStyle = (previous & ~mask) | (static_cast<DWORD>(lParam) & mask);
        InvalidateRect(window, nullptr, TRUE);
        return previous;
    }
    case LVM_ENABLEGROUPVIEW: {
        const bool on = wParam != 0;
        if (on == data->GroupView)
            return 0;
        data->GroupView = on;
        InvalidateRect(window, nullptr, TRUE);
        return 1;
    }
    case LVM_ISGROUPVIEWENABLED: return data->GroupView ? TRUE : FALSE;
    case LVM_INSERTGROUP: {
        const auto* info = reinterpret_cast<const LVGROUP*>(lParam);
        if (info == nullptr || (info->mask & LVGF_GROUPID) == 0)
            return -1;
        for (const Group& g : data->Groups)
            if (g.Id == info->iGroupId)
                return -1;
        Group group;
        group.Id = info->iGroupId;
        if ((info->mask & LVGF_HEADER) != 0 && info->pszHeader != nullptr)
            group.Header = info->pszHeader;
        if ((info->mask & LVGF_STATE) != 0)
            group.State = info->state & info->stateMask;
        const int index = static_cast<int>(wParam);
        const std::size_t at = index < 0 || static_cast<std::size_t>(index) > data->Groups.size()
                                   ? data->Groups.size()
                                   : static_cast<std::size_t>(index);
        data->Groups.insert(data->Groups.begin() + static_cast<std::ptrdiff_t>(at), std::move(group));
        return static_cast<LRESULT>(at);
    }
    case LVM_GETGROUPCOUNT: return static_cast<LRESULT>(data->Groups.size());
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User
