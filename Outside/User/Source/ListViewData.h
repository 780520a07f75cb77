#pragma once

// The list view's state and the helpers its parts share: layout and scrolling
// (ListViewLayout.cpp), selection and input (ListViewInput.cpp), painting
// (ListViewPainting.cpp); ListView.cpp handles its messages.

#include "StandardControls.h"

#include <map>
#include <string>
#include <vector>

namespace Outside::User::ListViews {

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
    std::map<int, UINT> States; // rows whose state is not that of every row
    UINT EveryRow = 0;          // the state of the rows States does not name (set for all rows at once)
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

struct Hit {
    int Row = -1;
    int SubItem = -1;
    UINT Flags = LVHT_NOWHERE;
    int Group = -1; // index of the group whose band is hit
};

bool OwnerData(HWND window);

// Owner data has no groups of its own: such a list stays flat.
bool Grouped(HWND window, const ListData& data);
const ListData& Layout(const ListData& data);
int LineCount(HWND window, const ListData& data);

// The line of a row, -1 when it is not shown.
int LineOf(HWND window, const ListData& data, int row);

// The row on a line, -1 on a band.
int RowAt(HWND window, const ListData& data, int line);

// The row nearest a line, looking first the given way, -1 when no row is shown.
int RowNear(HWND window, const ListData& data, int line, bool forward);
int HeaderHeight(HWND window, const ListData& data);
int RowHeight(const ListData& data);
RECT Client(HWND window);
int RowsPerPage(HWND window, const ListData& data);

// Left and right edge of each column (by index), placed in the header's order.
std::vector<std::pair<int, int>> ColumnEdges(const ListData& data);
// The right edge of the rightmost column.
int ColumnsRight(const std::vector<std::pair<int, int>>& edges);
int ColumnsWidth(const ListData& data);

// The header follows the horizontal scroll.
void PlaceHeader(HWND window, const ListData& data);
void ScrollXTo(HWND window, ListData& data, int x);
RECT RowRect(HWND window, const ListData& data, int row);
void InvalidateRow(HWND window, const ListData& data, int row);
void UpdateScrollBar(HWND window, ListData& data);
void ScrollTo(HWND window, ListData& data, int top);
void EnsureVisible(HWND window, ListData& data, int row);

// After items, groups or group states change.
void Relayout(HWND window, ListData& data);
UINT StateOfRow(const ListData& data, int row);
LRESULT SendNotify(HWND window, NMHDR& header);
void NotifyChange(HWND window, int row, UINT oldState, UINT newState);
void SetRowState(HWND window, ListData& data, int row, UINT state, UINT mask);
void SelectOnly(HWND window, ListData& data, int row);
int SubItemOf(int column);

// The text of a cell: stored, or asked from the parent.
std::u16string CellText(HWND window, ListData& data, int row, int subItem);
void CopyText(const std::u16string& text, LPWSTR out, int room);
Hit HitTest(HWND window, const ListData& data, POINT point);
void Paint(HWND window, ListData& data);
void Click(HWND window, UINT code, int row, int subItem, LPARAM point);
int GroupIndex(const ListData& data, int id);

// A click on the band of a group that can collapse opens or closes it.
void ToggleGroup(HWND window, ListData& data, int group);
void ToggleCheck(HWND window, ListData& data, int row);
void KeyDown(HWND window, ListData& data, WPARAM key);
void MouseSelect(HWND window, ListData& data, const Hit& hit, WPARAM keys);

} // namespace Outside::User::ListViews
