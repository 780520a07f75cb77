#pragma once
// The tree view's items, its state and the helpers its painting shares with the rest of the
// control (TreeView.cpp: items, layout and the control's messages; TreeViewMessages.cpp: the
// window procedure and window messages; TreeViewPaint.cpp: painting; TreeViewInput.cpp: hit
// tests and keys; TreeViewEdit.cpp: label editing).
#include "StandardControls.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Outside::User::TreeViewDetail {

constexpr COLORREF DefaultColor = 0xFFFFFFFF; // CLR_NONE/-1: the theme's colour
constexpr std::size_t TextRoom = 512;

struct Node {
    std::uintptr_t Id = 0;
    std::u16string Text;
    bool Callback = false;
    LPARAM Param = 0;
    UINT State = 0;
    int Children = I_CHILDRENAUTO; // cChildren as given; auto: by the children present
    int Image = 0;
    int SelectedImage = 0;
    Node* Parent = nullptr; // null for roots
    Node* First = nullptr;
    Node* Last = nullptr;
    Node* Next = nullptr;
    Node* Previous = nullptr;
    int Level = 0;
    int Width = -1; // of the label's text, -1 until measured
    // Where the node is in the lines, valid while Stamp is the layout's.
    int Line = -1;
    std::uint64_t Stamp = 0;
};

struct TreeData : ControlData {
    std::unordered_map<std::uintptr_t, std::unique_ptr<Node>> Nodes;
    std::uintptr_t NextId = 1;
    Node* FirstRoot = nullptr;
    Node* LastRoot = nullptr;
    Node* Selected = nullptr;
    Node* DropHilite = nullptr;
    int Top = 0;     // first line shown
    int ScrollX = 0; // pixels scrolled out on the left
    int Indent = -1; // pixels; -1: the default for the DPI
    int ItemHeight = -1;
    COLORREF Back = DefaultColor;
    COLORREF Text = DefaultColor;
    COLORREF LineColor = DefaultColor;
    bool Redraw = true;
    bool Focused = false;
    HFONT Bold = nullptr;
    HFONT BoldOf = nullptr; // the font Bold was made from
    int WidestText = 0;
    // The image lists of TVSIL_NORMAL and TVSIL_STATE (the caller's: never destroyed here).
    HIMAGELIST Images = nullptr;
    HIMAGELIST StateImages = nullptr;
    // The label being edited and its edit control; the click that edits the caret's label
    // waits for the double-click time.
    HWND Editor = nullptr;
    std::uintptr_t Edited = 0;
    bool EditWaiting = false;
    Node* RightPressed = nullptr;
    bool RightPending = false;
    // The lines: built again when Dirty.
    bool Dirty = true;
    bool BarsDirty = true; // the scroll position and bars follow the lines at the next use
    std::uint64_t Stamp = 1;
    std::vector<Node*> Lines;
    ~TreeData() override {
        if (Bold != nullptr)
            DeleteObject(Bold);
    }
};

// The visual style: "Explorer" and "DarkMode_Explorer" draw chevrons, dark the latter;
// without one the buttons are boxes with + and -.
struct Look {
    bool Explorer = false;
    bool Dark = false;
};

DWORD Style(HWND window);
int Scaled(HWND window, int pixels);
HTREEITEM HandleOf(const Node* node);
RECT ClientOf(HWND window);
int RowsPerPage(HWND window, const TreeData& data);
int IndentOf(HWND window, const TreeData& data);
Look LookOf(HWND window);
bool IsDarkColor(COLORREF c);
COLORREF BackOf(const TreeData& data, const Look& look);
COLORREF TextOf(const TreeData& data, const Look& look);
LRESULT Notify(HWND window, NMHDR& header);
bool HasChildren(HWND window, TreeData& data, Node* node);
bool Expanded(const Node* node);
const std::vector<Node*>& Lines(TreeData& data);
// Where the item starts after its indent (its check box, with TVS_CHECKBOXES, or its state
// image), its image and its text.
int ItemLeft(HWND window, const TreeData& data, const Node* node);
int CheckRoom(HWND window, const TreeData& data);
int ImageRoom(HWND window, const TreeData& data);
int ImageLeft(HWND window, const TreeData& data, const Node* node);
// The image index the item shows, selected or not (-1: none).
int ImageOf(HWND window, TreeData& data, Node* node);
int TextLeft(HWND window, const TreeData& data, const Node* node);
// The state image index: 1 unchecked, 2 checked (0 none).
UINT CheckOf(const Node* node);
void ToggleCheck(HWND window, TreeData& data, Node* node);
HFONT FontFor(TreeData& data, const Node* node);
std::u16string TextOfNode(HWND window, TreeData& data, Node* node);
RECT LineRect(HWND window, TreeData& data, int line);
RECT LabelRect(HWND window, TreeData& data, Node* node, int line);
void UpdateBars(HWND window, TreeData& data);
void Settle(HWND window, TreeData& data);
int RowHeightOf(HWND window, const TreeData& data);
int LineOf(TreeData& data, const Node* node);
bool CanExpand(HWND window, TreeData& data, Node* node);
bool Expand(HWND window, TreeData& data, Node* node, UINT code, bool byUser);
bool Select(HWND window, TreeData& data, Node* node, UINT cause);
bool EnsureVisible(HWND window, TreeData& data, Node* node);
void Changed(HWND window, TreeData& data);
void ScrollTo(HWND window, TreeData& data, int top);
void ScrollXTo(HWND window, TreeData& data, int x);
void InvalidateNode(HWND window, TreeData& data, const Node* node);
void Describe(const Node* node, TVITEMW& item);
LRESULT SendClick(HWND window, UINT code);

// Label editing: the click that edits the caret's label waits on this timer.
constexpr UINT_PTR EditTimer = 0x7E1;
HWND BeginEdit(HWND window, TreeData& data, Node* node);
bool EndEdit(HWND window, TreeData& data, bool cancel);

// The control's own messages (TVM_*), then the window's; nullopt for messages they leave.
std::optional<LRESULT> TreeMessage(HWND window, TreeData& data, UINT message, WPARAM wParam, LPARAM lParam);
std::optional<LRESULT> WindowMessage(HWND window, TreeData& data, UINT message, WPARAM wParam, LPARAM lParam);

// Paints the visible lines, with the parent's custom draw.
void Paint(HWND window, TreeData& data);

struct Hit {
    Node* Item = nullptr;
    UINT Flags = TVHT_NOWHERE;
};

// What lies under a client point: the item and the TVHT_* flags.
Hit HitTest(HWND window, TreeData& data, POINT point);
// The keyboard: TVN_KEYDOWN, then the caret's move or the item's expansion.
void KeyDown(HWND window, TreeData& data, WPARAM key);

} // namespace Outside::User::TreeViewDetail
