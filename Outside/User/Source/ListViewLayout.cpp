/*
 * Maps the rows of a list to lines on screen and works out where lines, columns, the header and
 * the scroll ranges stand. In a grouped list the lines come from a layout cached in the list data,
 * which is rebuilt on the first question after LayoutDirty is set; in a flat list a line is simply
 * a row. The geometry is computed afresh from the font, the header control, Top and ScrollX.
 * Scrolling clamps the wanted position, stores it, then brings the bar, the header and the picture
 * into step. Code that changes items or groups must call Relayout, because the cache is otherwise
 * believed.
 */
#include "ListViewData.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

namespace Outside::User::ListViews {

namespace {

// Without a header control there are no columns, and the column functions below then give empty
// results.
int ColumnCount(const ListData& data) {
    return data.Header != nullptr ? static_cast<int>(SendMessageW(data.Header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

RECT LineRect(HWND window, const ListData& data, int line) {
    const RECT client = Client(window);
    const int y = HeaderHeight(window, data) + (line - data.Top) * RowHeight(data);
    const auto edges = ColumnEdges(data);
    const int right = edges.empty() ? client.right : std::max<int>(ColumnsRight(edges), 0);
    return {0, y, right, y + RowHeight(data)};
}

} // namespace

bool OwnerData(HWND window) { return (StyleOf(window) & LVS_OWNERDATA) != 0; }

// Owner data has no groups of its own: such a list stays flat.
bool Grouped(HWND window, const ListData& data) { return data.GroupView && !OwnerData(window); }

// The list data is const here, yet the cached layout inside it is rewritten, so plain readers can
// ask for it. With groups A and B and rows 0 in B, 1 in A, 2 in B, the lines are band A, row 1,
// band B, row 0, row 2; LineOfRow becomes 3, 1, 4 and BandOfRow 2, 0, 2.
const ListData& Layout(const ListData& data) {
    if (!data.LayoutDirty)
        return data;
    data.Lines.clear();
    // A row keeps -1 here when its group is unknown or collapsed, which is how it counts as not
    // shown.
    data.LineOfRow.assign(data.Items.size(), -1);
    data.BandOfRow.assign(data.Items.size(), -1);
    std::map<int, std::size_t> byId;
    // emplace keeps the first group of a repeated Id; a later one gets no members and so no band.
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
            // Set before the collapsed test, so that a hidden row still knows its band.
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
    // A flat list hands the number back unchecked, so a row out of range gives a line out of
    // range.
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
    // A filter bar's cells stand under the titles.
    return (LineHeight(data.Font) + 8) * ((StyleOf(data.Header) & HDS_FILTERBAR) != 0 ? 2 : 1);
}

// The second operand keeps room for the check box when the font is small.
int RowHeight(const ListData& data) { return std::max(LineHeight(data.Font) + 6, CheckSize + 4); }

RECT Client(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    r.right = std::max(r.left, r.right - WindowBarWidth(window)); // the vertical bar's strip
    return r;
}

// Counts whole rows only, and at least one, so that page arithmetic works in a tiny window. A
// client height of 205 with a header of 24 and rows of 20 gives 9.
int RowsPerPage(HWND window, const ListData& data) {
    const RECT r = Client(window);
    return std::max(1, static_cast<int>(r.bottom - r.top - HeaderHeight(window, data)) / RowHeight(data));
}

// Left and right edge of each column, placed in the header's order.
std::vector<std::pair<int, int>> ColumnEdges(const ListData& data) {
    const int count = ColumnCount(data);
    // Indexed by column number, while order lists the column numbers from left to right.
    std::vector<std::pair<int, int>> edges(static_cast<std::size_t>(count));
    std::vector<int> order(static_cast<std::size_t>(count));
    // If the header cannot give its order, columns stand in the order of their numbers.
    if (count > 0 && SendMessageW(data.Header, HDM_GETORDERARRAY, static_cast<WPARAM>(count),
                                  reinterpret_cast<LPARAM>(order.data())) == FALSE)
        for (int c = 0; c < count; ++c)
            order[static_cast<std::size_t>(c)] = c;
    // Starting left of zero puts the edges in client coordinates. With ScrollX 30, widths 100 and
    // 50 and order 1, 0, column 1 spans -30 to 20 and column 0 spans 20 to 120.
    int x = -data.ScrollX;
    for (int c : order) {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        SendMessageW(data.Header, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item));
        edges[static_cast<std::size_t>(c)] = {x, x + item.cxy};
        x += item.cxy;
    }
    return edges;
}

// Columns can be reordered, so the last number need not be the rightmost; each edge is compared.
int ColumnsRight(const std::vector<std::pair<int, int>>& edges) {
    int right = edges.empty() ? 0 : edges.front().second;
    for (const auto& edge : edges)
        right = std::max(right, edge.second);
    return right;
}

// Adding ScrollX back undoes the shift in the edges, so the width does not depend on the scroll
// position.
int ColumnsWidth(const ListData& data) {
    const auto edges = ColumnEdges(data);
    return edges.empty() ? 0 : ColumnsRight(edges) + data.ScrollX;
}

// The header follows the horizontal scroll.
void PlaceHeader(HWND window, const ListData& data) {
    if (data.Header == nullptr)
        return;
    const RECT client = Client(window);
    // Moved left by ScrollX and widened by as much, so its right end stays at the client's edge.
    MoveWindow(data.Header, -data.ScrollX, 0, client.right + data.ScrollX, HeaderHeight(window, data), TRUE);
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
    // Set before the comparison below, because the range or page may have changed though the
    // position has not.
    SetScrollInfo(window, SB_HORZ, &info, TRUE);
    if (x == data.ScrollX)
        return;
    data.ScrollX = x;
    PlaceHeader(window, data);
    InvalidateRect(window, nullptr, TRUE);
}

RECT RowRect(HWND window, const ListData& data, int row) { return LineRect(window, data, LineOf(window, data, row)); }

void InvalidateRow(HWND window, const ListData& data, int row) {
    const int line = LineOf(window, data, row);
    // The line at Top + RowsPerPage is let through, as it may be partly visible at the bottom.
    if (line < 0 || line < data.Top || line > data.Top + RowsPerPage(window, data))
        return;
    RECT r = LineRect(window, data, line);
    // LineRect ends at the last column; the repaint reaches across the client area.
    r.right = Client(window).right;
    InvalidateRect(window, &r, TRUE);
}

void UpdateScrollBar(HWND window, ListData& data) {
    SCROLLINFO info{sizeof(SCROLLINFO),
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    std::max(0, LineCount(window, data) - 1),
                    static_cast<UINT>(RowsPerPage(window, data)),
                    data.Top,
                    0};
    // Setting the range can show or hide the bar, so its width is compared before and after.
    const int before = WindowBarWidth(window);
    SetScrollInfo(window, SB_VERT, &info, TRUE);
    if (WindowBarWidth(window) != before) {
        // The bar came or went: the header and the sideways range follow the width left.
        PlaceHeader(window, data);
        // Passing the present position clamps it again to the new width and refreshes the
        // horizontal range.
        ScrollXTo(window, data, data.ScrollX);
        InvalidateRect(window, nullptr, TRUE);
    }
}

void ScrollTo(HWND window, ListData& data, int top) {
    // The last page stays full: 50 lines at 9 a page allow a Top of 41 at most.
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
    // Marked even for a flat list, so the layout is rebuilt if grouping is turned on later.
    data.LayoutDirty = true;
    if (!Grouped(window, data))
        return;
    ScrollTo(window, data, data.Top);
    // Needed besides ScrollTo, which returns without touching the bar when Top stays the same.
    UpdateScrollBar(window, data);
    InvalidateRect(window, nullptr, TRUE);
}

// A row without an entry of its own has the state in EveryRow, so one value can cover the whole
// list.
UINT StateOfRow(const ListData& data, int row) {
    auto it = data.States.find(row);
    return it == data.States.end() ? data.EveryRow : it->second;
}

// The header must be the first member of its notification structure, with the code already set.
// The parent can write its answers into that structure, and callers read them back. Without a
// parent the result is 0, which custom drawing takes as the default.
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

} // namespace Outside::User::ListViews
