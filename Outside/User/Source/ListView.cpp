// The list view in report mode. Rows of owner data are never stored: the control
// keeps the row count and the states that differ from none, and asks the parent for
// every text it paints (LVN_GETDISPINFOW). Columns are the items of its header.
// With group view on, stored items are laid out in lines: each group that has items
// is a band followed by its items (none while it is collapsed), and items of no known
// group are not shown. Scrolling, hit tests and the keyboard go by these lines.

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

// A line of the grouped layout: a group's band or one of its items.
struct Line {
    int Row = -1;  // -1 for the band
    int Group = 0; // index in the groups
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
    // The grouped layout, built again after items, groups or their states change.
    mutable bool LayoutDirty = true;
    mutable std::vector<Line> Lines;
    mutable std::vector<int> LineOfRow; // -1: not shown
    mutable std::vector<int> BandOfRow; // the band of the row's group, -1 without one
};

bool OwnerData(HWND window) { return (StyleOf(window) & LVS_OWNERDATA) != 0; }

// Owner data has no groups of its own: such a list stays flat.
bool Grouped(HWND window, const ListData& data) { return data.GroupView && !OwnerData(window); }

const ListData& Layout(const ListData& data) {
    if (!data.LayoutDirty)
        return data;
    data.Lines.clear();
    data.LineOfRow.assign(data.Items.size(), -1);
    data.BandOfRow.assign(data.Items.size(), -1);
    std::map<int, std::size_t> byId;
    for (std::size_t g = 0; g < data.Groups.size(); ++g)
        byId.emplace(data.Groups[g].Id, g);
    std::vector<std::vector<int>> members(data.Groups.size());
    for (std::size_t row = 0; row < data.Items.size(); ++row)
        if (auto it = byId.find(data.Items[row].Group); it != byId.end())
            members[it->second].push_back(static_cast<int>(row));
    for (std::size_t g = 0; g < members.size(); ++g) {
        if (members[g].empty())
            continue;
        const int band = static_cast<int>(data.Lines.size());
        data.Lines.push_back({-1, static_cast<int>(g)});
        const bool collapsed = (data.Groups[g].State & LVGS_COLLAPSED) != 0;
        for (int row : members[g]) {
            data.BandOfRow[static_cast<std::size_t>(row)] = band;
            if (collapsed)
                continue;
            data.LineOfRow[static_cast<std::size_t>(row)] = static_cast<int>(data.Lines.size());
            data.Lines.push_back({row, static_cast<int>(g)});
        }
    }
    data.LayoutDirty = false;
    return data;
}

int LineCount(HWND window, const ListData& data) {
    return Grouped(window, data) ? static_cast<int>(Layout(data).Lines.size()) : data.Count;
}

// The line of a row, -1 when it is not shown.
int LineOf(HWND window, const ListData& data, int row) {
    if (!Grouped(window, data))
        return row;
    const auto& lines = Layout(data).LineOfRow;
    return row >= 0 && static_cast<std::size_t>(row) < lines.size() ? lines[static_cast<std::size_t>(row)] : -1;
}

// The row on a line, -1 on a band.
int RowAt(HWND window, const ListData& data, int line) {
    if (!Grouped(window, data))
        return line;
    const auto& lines = Layout(data).Lines;
    return line >= 0 && static_cast<std::size_t>(line) < lines.size() ? lines[static_cast<std::size_t>(line)].Row : -1;
}

// The row nearest a line, looking first the given way, -1 when no row is shown.
int RowNear(HWND window, const ListData& data, int line, bool forward) {
    const int count = LineCount(window, data);
    for (int pass = 0; pass < 2; ++pass, forward = !forward)
        for (int l = line; l >= 0 && l < count; l += forward ? 1 : -1)
            if (const int row = RowAt(window, data, l); row >= 0)
                return row;
    return -1;
}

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

RECT LineRect(HWND window, const ListData& data, int line) {
    const RECT client = Client(window);
    const int y = HeaderHeight(window, data) + (line - data.Top) * RowHeight(data);
    const auto edges = ColumnEdges(data);
    const int right = edges.empty() ? client.right : std::max<int>(edges.back().second, 0);
    return {0, y, right, y + RowHeight(data)};
}

RECT RowRect(HWND window, const ListData& data, int row) { return LineRect(window, data, LineOf(window, data, row)); }

void InvalidateRow(HWND window, const ListData& data, int row) {
    const int line = LineOf(window, data, row);
    if (line < 0 || line < data.Top || line > data.Top + RowsPerPage(window, data))
        return;
    RECT r = LineRect(window, data, line);
    r.right = Client(window).right;
    InvalidateRect(window, &r, TRUE);
}

void UpdateScrollBar(HWND window, const ListData& data) {
    SCROLLINFO info{sizeof(SCROLLINFO),
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    std::max(0, LineCount(window, data) - 1),
                    static_cast<UINT>(RowsPerPage(window, data)),
                    data.Top,
                    0};
    SetScrollInfo(window, SB_VERT, &info, TRUE);
}

void ScrollTo(HWND window, ListData& data, int top) {
    top = std::clamp(top, 0, std::max(0, LineCount(window, data) - RowsPerPage(window, data)));
    if (top == data.Top)
        return;
    data.Top = top;
    UpdateScrollBar(window, data);
    InvalidateRect(window, nullptr, TRUE);
}

void EnsureVisible(HWND window, ListData& data, int row) {
    const int rows = RowsPerPage(window, data);
    const int line = LineOf(window, data, row);
    if (line < 0)
        return;
    if (line < data.Top)
        // The first row of a group comes into view with its band.
        ScrollTo(window, data, line > 0 && RowAt(window, data, line - 1) < 0 ? line - 1 : line);
    else if (line >= data.Top + rows)
        ScrollTo(window, data, line - rows + 1);
}

// After items, groups or group states change.
void Relayout(HWND window, ListData& data) {
    data.LayoutDirty = true;
    if (!Grouped(window, data))
        return;
    ScrollTo(window, data, data.Top);
    UpdateScrollBar(window, data);
    InvalidateRect(window, nullptr, TRUE);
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
    if (Grouped(window, data)) {
        // The rows between the two in the order shown.
        int first = LineOf(window, data, from);
        int last = LineOf(window, data, to);
        if (first >= 0 && last >= 0) {
            if (first > last)
                std::swap(first, last);
            std::vector<int> range;
            for (int line = first; line <= last; ++line)
                if (const int row = RowAt(window, data, line); row >= 0)
                    range.push_back(row);
            std::sort(range.begin(), range.end());
            std::vector<int> rows;
            for (const auto& [r, s] : data.States)
                if ((s & LVIS_SELECTED) != 0 && !std::binary_search(range.begin(), range.end(), r))
                    rows.push_back(r);
            for (int r : rows)
                SetOne(window, data, r, 0, LVIS_SELECTED);
            for (int r : range)
                SetOne(window, data, r, LVIS_SELECTED, LVIS_SELECTED);
            return;
        }
    }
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
    int Group = -1; // index of the group whose band is hit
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
    const int line = data.Top + (point.y - header) / RowHeight(data);
    if (line >= LineCount(window, data))
        return hit;
    const int row = RowAt(window, data, line);
    if (row < 0) {
        // A band is no item.
        hit.Group = Layout(data).Lines[static_cast<std::size_t>(line)].Group;
        return hit;
    }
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

// A group's band: its header, a line to the right and, when it can collapse, an arrow
// that points down while open and right while collapsed.
void PaintBand(HDC dc, const ListData& data, const Group& group, const RECT& band, bool dark) {
    const COLORREF color = dark ? RGB(140, 180, 255) : RGB(30, 57, 145);
    const COLORREF rule = dark ? RGB(90, 110, 150) : RGB(200, 210, 230);
    const bool collapsible = (group.State & LVGS_COLLAPSIBLE) != 0;
    const int arrow = 9;
    const int right = band.right - CellPadding - (collapsible ? arrow + CellPadding : 0);
    const int width = MeasureText(data.Font, group.Header).cx;
    DrawLabel(dc, group.Header, {band.left + CellPadding, band.top, right, band.bottom},
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, color);
    const int middle = (band.top + band.bottom) / 2;
    const int from = band.left + CellPadding + width + CellPadding;
    if (from < right)
        FillColor(dc, {from, middle, right, middle + 1}, rule);
    if (!collapsible)
        return;
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ previous = SelectObject(dc, pen);
    const int x = band.right - CellPadding - arrow;
    if ((group.State & LVGS_COLLAPSED) != 0) {
        MoveToEx(dc, x + 2, middle - 4, nullptr);
        LineTo(dc, x + 6, middle);
        LineTo(dc, x + 2, middle + 4);
    } else {
        MoveToEx(dc, x, middle - 2, nullptr);
        LineTo(dc, x + 4, middle + 2);
        LineTo(dc, x + 8, middle - 2);
    }
    SelectObject(dc, previous);
    DeleteObject(pen);
}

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
    const int last = std::min(LineCount(window, data), data.Top + RowsPerPage(window, data) + 1);
    for (int line = data.Top; line < last; ++line) {
        const int y = header + (line - data.Top) * rowHeight;
        if (y >= client.bottom)
            break;
        const int row = RowAt(window, data, line);
        if (row < 0) {
            const RECT band{client.left, y, client.right, y + rowHeight};
            if (paint.rcPaint.bottom > band.top && paint.rcPaint.top < band.bottom)
                PaintBand(dc, data,
                          data.Groups[static_cast<std::size_t>(data.Lines[static_cast<std::size_t>(line)].Group)], band,
                          dark);
            continue;
        }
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

int GroupIndex(const ListData& data, int id) {
    for (std::size_t g = 0; g < data.Groups.size(); ++g)
        if (data.Groups[g].Id == id)
            return static_cast<int>(g);
    return -1;
}

// A click on the band of a group that can collapse opens or closes it.
void ToggleGroup(HWND window, ListData& data, int group) {
    Group& g = data.Groups[static_cast<std::size_t>(group)];
    if ((g.State & LVGS_COLLAPSIBLE) == 0)
        return;
    g.State ^= LVGS_COLLAPSED;
    Relayout(window, data);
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
    // Moves go by lines; a focused row of a collapsed group stands on its band.
    const int lines = LineCount(window, data);
    int from = LineOf(window, data, at);
    if (from < 0 && at >= 0 && Grouped(window, data))
        from = Layout(data).BandOfRow[static_cast<std::size_t>(at)];
    int to;
    bool forward = true;
    switch (key) {
    case VK_UP:
        to = from < 0 ? 0 : from - 1;
        forward = from < 0;
        break;
    case VK_DOWN: to = from + 1; break;
    case VK_PRIOR:
        to = from <= data.Top ? from - rows + 1 : data.Top;
        forward = false;
        break;
    case VK_NEXT: {
        const int bottom = std::min(lines - 1, data.Top + rows - 1);
        to = from >= bottom ? from + rows - 1 : bottom;
        break;
    }
    case VK_HOME: to = 0; break;
    case VK_END:
        to = lines - 1;
        forward = false;
        break;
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
    if (lines == 0)
        return;
    to = RowNear(window, data, std::clamp(to, 0, lines - 1), forward);
    if (to < 0)
        return;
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
        if ((info.mask & LVIF_GROUPID) != 0 && item.Group != info.iGroupId) {
            item.Group = info.iGroupId;
            Relayout(window, data);
        }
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
        case SB_BOTTOM: top = LineCount(window, *data); break;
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
        if (hit.Group >= 0)
            ToggleGroup(window, *data, hit.Group); // the second press of two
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
        data->LayoutDirty = true;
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
        data->LayoutDirty = true;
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
        data->LayoutDirty = true;
        ShiftStates(*data, row, -1);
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
    case LVM_GETTOPINDEX:
        if (Grouped(window, *data))
            return std::max(0, RowNear(window, *data, data->Top, true));
        return data->Top;
    case LVM_GETCOUNTPERPAGE: return RowsPerPage(window, *data);
    case LVM_ENSUREVISIBLE:
        if (LineOf(window, *data, static_cast<int>(wParam)) < 0 || static_cast<int>(wParam) >= data->Count)
            return FALSE;
        EnsureVisible(window, *data, static_cast<int>(wParam));
        return TRUE;
    case LVM_SCROLL: ScrollTo(window, *data, data->Top + static_cast<int>(lParam) / RowHeight(*data)); return TRUE;
    case LVM_REDRAWITEMS: {
        if (Grouped(window, *data)) {
            InvalidateRect(window, nullptr, TRUE);
            return TRUE;
        }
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
        data->LayoutDirty = true;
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
        data->Items[static_cast<std::size_t>(row)].Group = static_cast<int>(lParam);
        Relayout(window, *data);
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User
