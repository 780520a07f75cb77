#include "ListViewData.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

namespace Outside::User::ListViews {

namespace {

// With LVS_EX_AUTOCHECKSELECT a row's check box follows its selection, and checking a row
// selects it: a change of either bit carries the other. Returns the bits it added.
UINT TieCheckToSelection(const ListData& data, UINT& state, UINT& mask) {
    if ((data.ExStyle & LVS_EX_AUTOCHECKSELECT) == 0 || (data.ExStyle & LVS_EX_CHECKBOXES) == 0)
        return 0;
    if ((mask & LVIS_SELECTED) != 0) {
        const UINT added = LVIS_STATEIMAGEMASK & ~mask;
        mask |= LVIS_STATEIMAGEMASK;
        state = (state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK((state & LVIS_SELECTED) != 0 ? 2u : 1u);
        return added;
    }
    if ((mask & LVIS_STATEIMAGEMASK) != 0) {
        mask |= LVIS_SELECTED;
        state = (state & ~LVIS_SELECTED) | (((state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? LVIS_SELECTED : 0u);
        return LVIS_SELECTED;
    }
    return 0;
}

// The change of a row as the parent hears it: the bits asked for first, then those the tie
// carried along in a notification of their own, so that a selection handler and a check
// handler each see their change.
void NotifyTied(HWND window, int row, UINT before, UINT after, UINT tied) {
    const UINT asked = (before & tied) | (after & ~tied);
    if (tied == 0 || asked == before || asked == after) {
        NotifyChange(window, row, before, after);
        return;
    }
    NotifyChange(window, row, before, asked);
    NotifyChange(window, row, asked, after);
}

// Sets state bits of one row, keeping one focused row and, with LVS_SINGLESEL, one
// selected row; each change is notified.
// The bits a caller tied already are passed on; by default the row ties its own.
constexpr UINT TieHere = ~0u;

void SetOne(HWND window, ListData& data, int row, UINT state, UINT mask, UINT tied = TieHere) {
    if (row < 0 || row >= data.Count)
        return;
    if (tied == TieHere)
        tied = TieCheckToSelection(data, state, mask);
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
    if (now == data.EveryRow)
        data.States.erase(row);
    else
        data.States[row] = now;
    if ((now & LVIS_FOCUSED) != 0)
        data.Focus = row;
    else if (data.Focus == row)
        data.Focus = -1;
    InvalidateRow(window, data, row);
    NotifyTied(window, row, before, now, tied);
}

void SelectRange(HWND window, ListData& data, int from, int to) {
    if ((data.EveryRow & LVIS_SELECTED) != 0)
        SetRowState(window, data, -1, 0, LVIS_SELECTED);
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
    if (OwnerData(window)) {
        // The parent of owner data hears of the range at once (LVN_ODSTATECHANGED).
        bool changed = false;
        auto at = data.States.lower_bound(from);
        for (int r = from; r <= to; ++r) {
            while (at != data.States.end() && at->first < r)
                ++at;
            const bool named = at != data.States.end() && at->first == r;
            const UINT before = named ? at->second : data.EveryRow;
            if ((before & LVIS_SELECTED) != 0)
                continue;
            changed = true;
            const UINT now = before | LVIS_SELECTED;
            if (named && now == data.EveryRow)
                at = data.States.erase(at);
            else if (named)
                at->second = now;
            else if (now != data.EveryRow)
                at = data.States.emplace_hint(at, r, now);
        }
        if (!changed)
            return;
        InvalidateRect(window, nullptr, TRUE);
        NMLVODSTATECHANGE range{};
        range.hdr.code = LVN_ODSTATECHANGED;
        range.iFrom = from;
        range.iTo = to;
        range.uNewState = LVIS_SELECTED;
        range.uOldState = 0;
        SendNotify(window, range.hdr);
        return;
    }
    for (int r = from; r <= to; ++r)
        SetOne(window, data, r, LVIS_SELECTED, LVIS_SELECTED);
}

} // namespace

void SetRowState(HWND window, ListData& data, int row, UINT state, UINT mask) {
    if (row != -1) {
        SetOne(window, data, row, state, mask);
        return;
    }
    const UINT tied = TieCheckToSelection(data, state, mask);
    // Every row at once, in one pass, with one notification for all of them (iItem -1), as
    // Win32 sends it; focus stays on one row and a single-selection list keeps one row.
    const bool focusing = (state & mask & LVIS_FOCUSED) != 0;
    const bool single = (state & mask & LVIS_SELECTED) != 0 && (StyleOf(window) & LVS_SINGLESEL) != 0;
    if (!focusing && !single) {
        // The state of every row changes once; the rows named apart keep their own bits.
        const UINT every = (data.EveryRow & ~mask) | (state & mask);
        bool changed = every != data.EveryRow && data.Count > static_cast<int>(data.States.size());
        std::map<int, UINT> states;
        for (const auto& [r, s] : data.States) {
            const UINT now = (s & ~mask) | (state & mask);
            changed = changed || now != s;
            if (now != every)
                states.emplace_hint(states.end(), r, now);
        }
        data.EveryRow = every;
        data.States.swap(states);
        if (!changed)
            return;
        if ((mask & LVIS_FOCUSED) != 0)
            data.Focus = -1;
        InvalidateRect(window, nullptr, TRUE);
        NotifyTied(window, -1, mask & ~state, mask & state, tied);
        return;
    }
    if ((state & mask) == 0) {
        // Clearing bits of every row touches the rows that have them.
        std::vector<int> rows;
        for (const auto& [r, s] : data.States)
            if ((s & mask) != 0)
                rows.push_back(r);
        for (int r : rows)
            SetOne(window, data, r, state, mask, tied);
        return;
    }
    for (int r = 0; r < data.Count; ++r)
        SetOne(window, data, r, state, mask, tied);
}

void SelectOnly(HWND window, ListData& data, int row) {
    if ((data.EveryRow & LVIS_SELECTED) != 0)
        SetRowState(window, data, -1, 0, LVIS_SELECTED);
    std::vector<int> rows;
    for (const auto& [r, s] : data.States)
        if (r != row && (s & LVIS_SELECTED) != 0)
            rows.push_back(r);
    for (int r : rows)
        SetOne(window, data, r, 0, LVIS_SELECTED);
    if (row >= 0)
        SetOne(window, data, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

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
    if (key == VK_RETURN) {
        NMHDR enter{};
        enter.code = NM_RETURN;
        SendNotify(window, enter);
        return;
    }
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

} // namespace Outside::User::ListViews
