// The tree view. Items are nodes linked to their parent and siblings, found by handle (a
// number of the control, never an address). The expanded part of the tree is laid out in
// lines, built again lazily after items or their expansion change; scrolling, hit tests,
// painting and the keyboard go by these lines. Sizes follow the window's DPI.

#include "TreeViewDetail.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Outside::User {

namespace TreeViewDetail {

// The id travels as a handle and is looked up again on its way back, so a handle that outlives its
// item is simply not found.
HTREEITEM HandleOf(const Node* node) { return node != nullptr ? reinterpret_cast<HTREEITEM>(node->Id) : nullptr; }

// Null for a handle that names no item; the callers turn that into a failure.
Node* NodeOf(TreeData& data, HTREEITEM item) {
    auto it = data.Nodes.find(reinterpret_cast<std::uintptr_t>(item));
    return it == data.Nodes.end() ? nullptr : it->second.get();
}

// Null counts as the root as well, so a parent may be left out.
bool IsRoot(HTREEITEM item) { return item == nullptr || item == TVI_ROOT; }

// The node of an id while it exists: the parent may delete items inside any notification.
Node* Alive(TreeData& data, std::uintptr_t id) {
    auto it = data.Nodes.find(id);
    return it == data.Nodes.end() ? nullptr : it->second.get();
}

DWORD Style(HWND window) { return StyleOf(window); }

// At least 96, also when GetDpiForWindow answers 0 for a window it does not find.
int Dpi(HWND window) { return static_cast<int>(std::max<UINT>(96, GetDpiForWindow(window))); }

// Rounds to the nearest pixel by adding half the divisor: 19 at 144 DPI is 28.5 and gives 29.
int Scaled(HWND window, int pixels) { return (pixels * Dpi(window) + 48) / 96; }

// A width set by message is taken as it is, in pixels; the default follows the DPI.
int IndentOf(HWND window, const TreeData& data) { return data.Indent > 0 ? data.Indent : Scaled(window, 19); }

// A height set by message wins. Otherwise the tallest of text, minimum and images decides: at 96
// DPI a line of 15 pixels gives 19, and a list of 32 pixel images raises that to 34.
int RowHeightOf(HWND window, const TreeData& data) {
    if (data.ItemHeight > 0)
        return data.ItemHeight;
    int height = std::max(LineHeight(data.Font) + Scaled(window, 4), Scaled(window, 16));
    for (HIMAGELIST list : {data.Images, data.StateImages}) {
        int width = 0, high = 0;
        if (list != nullptr && ImageList_GetIconSize(list, &width, &high))
            height = std::max(height, high + Scaled(window, 2));
    }
    return height;
}

RECT ClientOf(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    // The scroll bar is drawn inside the client area, so its width comes off. The max keeps the
    // rectangle from turning inside out in a narrow window.
    r.right = std::max(r.left, r.right - WindowBarWidth(window));
    return r;
}

// Whole rows: 100 pixels at a height of 19 make 5, and the part of a sixth does not count. At
// least 1, so that paging and scrolling still move in a window lower than a row.
int RowsPerPage(HWND window, const TreeData& data) {
    const RECT r = ClientOf(window);
    return std::max(1, static_cast<int>(r.bottom - r.top) / RowHeightOf(window, data));
}

Look LookOf(HWND window) {
    char16_t name[64] = {};
    ZRUser_GetWindowTheme(window, name, 64);
    const std::u16string theme = name;
    Look look;
    // With position 0, rfind tests just the start of the name, while Explorer may stand anywhere:
    // "DarkMode_Explorer" sets both.
    look.Dark = theme.rfind(u"DarkMode", 0) == 0;
    look.Explorer = theme.find(u"Explorer") != std::u16string::npos;
    return look;
}

// Weighted brightness from 0 to 255, in whole numbers. Pure yellow gives 225 and is light; pure
// blue gives 29 and is dark.
bool IsDarkColor(COLORREF c) { return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000 < 128; }

// DefaultColor stands for no colour set, and the theme's own then applies.
COLORREF BackOf(const TreeData& data, const Look& look) {
    return data.Back != DefaultColor ? data.Back : (look.Dark ? RGB(25, 25, 25) : RGB(255, 255, 255));
}

COLORREF TextOf(const TreeData& data, const Look& look) {
    return data.Text != DefaultColor ? data.Text : (look.Dark ? RGB(255, 255, 255) : RGB(0, 0, 0));
}

// Fills in the sender and returns the parent's answer. Without a parent the answer is 0, which
// callers of the refusable notifications take as consent.
LRESULT Notify(HWND window, NMHDR& header) {
    HWND parent = GetParent(window);
    if (parent == nullptr)
        return 0;
    header.hwndFrom = window;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window));
    return SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// A null node gives an empty record with a null handle, so the other side can tell that there is
// no item.
void Describe(const Node* node, TVITEMW& item) {
    item.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    item.hItem = HandleOf(node);
    item.state = node != nullptr ? node->State : 0;
    item.stateMask = 0xFFFF;
    item.lParam = node != nullptr ? node->Param : 0;
}

// TVN_SELCHANGING, TVN_ITEMEXPANDING and the like with the old and new item.
LRESULT NotifyTree(HWND window, UINT code, UINT action, const Node* oldNode, const Node* newNode,
                   std::optional<TVITEMW> oldItem = std::nullopt) {
    NMTREEVIEWW note{};
    note.hdr.code = code;
    note.action = action;
    // A ready record goes before the node: Delete uses it to report an item that no longer exists.
    if (oldItem)
        note.itemOld = *oldItem;
    else if (oldNode != nullptr)
        Describe(oldNode, note.itemOld);
    if (newNode != nullptr)
        Describe(newNode, note.itemNew);
    POINT cursor{};
    // The pointer's place when the notification is sent, turned into client coordinates, not the
    // place of the click behind it.
    GetCursorPos(&cursor);
    ScreenToClient(window, &cursor);
    note.ptDrag = cursor;
    return Notify(window, note.hdr);
}

bool HasChildren(HWND window, TreeData& data, Node* node) {
    // Without a claim by the parent, the children that are really there decide.
    if (node->Children == I_CHILDRENAUTO)
        return node->First != nullptr;
    // The parent is asked anew each time and its answer is not stored, so it may change from call
    // to call.
    if (node->Children == I_CHILDRENCALLBACK) {
        NMTVDISPINFOW info{};
        info.hdr.code = TVN_GETDISPINFOW;
        info.item.mask = TVIF_CHILDREN;
        info.item.hItem = HandleOf(node);
        info.item.lParam = node->Param;
        info.item.state = node->State;
        Notify(window, info.hdr);
        // Only the record is read after the notification, because the handler may have deleted the
        // node.
        return info.item.cChildren != 0;
    }
    return node->Children != 0;
}

// An item opens when it says it has children or has some.
bool CanExpand(HWND window, TreeData& data, Node* node) {
    // Existing children settle it, so a parent with callbacks is asked just about items that have
    // none yet.
    return node->First != nullptr || HasChildren(window, data, node);
}

// Shown when every ancestor is open.
bool Reachable(const Node* node) {
    // The node's own expansion does not matter here, just that of the nodes above it.
    for (const Node* up = node->Parent; up != nullptr; up = up->Parent)
        if ((up->State & TVIS_EXPANDED) == 0)
            return false;
    return true;
}

bool Expanded(const Node* node) { return (node->State & TVIS_EXPANDED) != 0; }

// The lines in display order, rebuilt if Dirty is set. With A open over B and C, followed by its
// sibling D, the order is A 0, B 1, C 2, D 3. The reference and its pointers hold until items or
// their expansion change.
const std::vector<Node*>& Lines(TreeData& data) {
    if (!data.Dirty)
        return data.Lines;
    data.Lines.clear();
    // Marks the nodes reached in this pass. Those inside closed branches keep an older stamp,
    // which tells LineOf that their line number is out of date.
    ++data.Stamp;
    // Depth first without recursion: the next line after a node is its first child when
    // it is expanded, else the next sibling of it or of its nearest ancestor that has one.
    for (Node* node = data.FirstRoot; node != nullptr;) {
        node->Line = static_cast<int>(data.Lines.size());
        node->Stamp = data.Stamp;
        data.Lines.push_back(node);
        if (Expanded(node) && node->First != nullptr) {
            node = node->First;
            continue;
        }
        // Climbs until a node with a next sibling is found. Past the last root there is no parent
        // left, and the null ends the loop.
        while (node != nullptr && node->Next == nullptr)
            node = node->Parent;
        if (node != nullptr)
            node = node->Next;
    }
    data.Dirty = false;
    return data.Lines;
}

// -1 for null and for a node in a closed branch. The lines must be brought up to date before the
// stamps are compared.
int LineOf(TreeData& data, const Node* node) {
    Lines(data);
    return node != nullptr && node->Stamp == data.Stamp ? node->Line : -1;
}

// The left end of the item's row content. One more step of indent makes room for lines or buttons
// at the roots: at 96 DPI, level 2 with an indent of 19 gives 3 * 19 + 3 = 60, less the horizontal
// scroll.
int ItemLeft(HWND window, const TreeData& data, const Node* node) {
    const bool atRoot =
        (Style(window) & TVS_LINESATROOT) != 0 && (Style(window) & (TVS_HASLINES | TVS_HASBUTTONS)) != 0;
    return (node->Level + (atRoot ? 1 : 0)) * IndentOf(window, data) + Scaled(window, 3) - data.ScrollX;
}

namespace {

// 0 without a list or when its size cannot be had, so the callers reserve no room.
int ListWidth(HIMAGELIST list) {
    int width = 0, height = 0;
    return list != nullptr && ImageList_GetIconSize(list, &width, &height) ? width : 0;
}

} // namespace

// A list of state images goes before the check boxes the style asks for, and its width is then the
// room taken.
int CheckRoom(HWND window, const TreeData& data) {
    if (data.StateImages != nullptr)
        return ListWidth(data.StateImages);
    return (Style(window) & TVS_CHECKBOXES) != 0 ? Scaled(window, 18) : 0;
}

// The gap after the image is added only when there is an image, so text without one starts right
// after the check box.
int ImageRoom(HWND window, const TreeData& data) {
    const int width = ListWidth(data.Images);
    return width > 0 ? width + Scaled(window, 3) : 0;
}

int ImageLeft(HWND window, const TreeData& data, const Node* node) {
    return ItemLeft(window, data, node) + CheckRoom(window, data);
}

// Last in a chain from ItemLeft over the check box and the image. Code that places or hits one of
// these parts must use the same chain, or drawing and clicks drift apart.
int TextLeft(HWND window, const TreeData& data, const Node* node) {
    return ImageLeft(window, data, node) + ImageRoom(window, data);
}

// The index to draw, or -1 for none.
int ImageOf(HWND window, TreeData& data, Node* node) {
    if (data.Images == nullptr)
        return -1;
    const bool selected = (node->State & TVIS_SELECTED) != 0;
    int image = selected ? node->SelectedImage : node->Image;
    if (image == I_IMAGECALLBACK) {
        NMTVDISPINFOW info{};
        info.hdr.code = TVN_GETDISPINFOW;
        info.item.mask = selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE;
        info.item.hItem = HandleOf(node);
        info.item.state = node->State;
        info.item.lParam = node->Param;
        // Both fields start with the callback marker. If the parent leaves it there, the range
        // check below finds no image.
        info.item.iImage = I_IMAGECALLBACK;
        info.item.iSelectedImage = I_IMAGECALLBACK;
        Notify(window, info.hdr);
        image = selected ? info.item.iSelectedImage : info.item.iImage;
    }
    // An index beyond the list is treated like no image, so it does not reach the drawing.
    return image >= 0 && image < ImageList_GetImageCount(data.Images) ? image : -1;
}

// The number of the state image from bits 12 to 15: 0x2000 gives 2. For check boxes 1 is
// unchecked, 2 is checked and 0 is no box.
UINT CheckOf(const Node* node) { return (node->State & TVIS_STATEIMAGEMASK) >> 12; }

HFONT FontFor(TreeData& data, const Node* node) {
    HFONT font = data.Font != nullptr ? data.Font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    if ((node->State & TVIS_BOLD) == 0)
        return font;
    // The bold font is made on first use and kept with the font it came from; when the control's
    // font changes, the comparison fails and it is made again.
    if (data.Bold == nullptr || data.BoldOf != font) {
        if (data.Bold != nullptr)
            DeleteObject(data.Bold);
        LOGFONTW logical{};
        GetObjectW(font, sizeof logical, &logical);
        logical.lfWeight = FW_BOLD;
        data.Bold = CreateFontIndirectW(&logical);
        data.BoldOf = font;
    }
    // If no bold font could be made, the text is drawn in the normal one.
    return data.Bold != nullptr ? data.Bold : font;
}

// The stored text, or for a callback item the one the parent supplies now. The result is a copy,
// so it stays valid whatever happens to the node.
std::u16string TextOfNode(HWND window, TreeData& data, Node* node) {
    if (!node->Callback)
        return node->Text;
    char16_t buffer[TextRoom];
    // An empty string to begin with, in case the parent answers nothing.
    buffer[0] = 0;
    NMTVDISPINFOW info{};
    info.hdr.code = TVN_GETDISPINFOW;
    info.item.mask = TVIF_TEXT;
    info.item.hItem = HandleOf(node);
    info.item.state = node->State;
    info.item.lParam = node->Param;
    info.item.pszText = buffer;
    info.item.cchTextMax = static_cast<int>(TextRoom);
    Notify(window, info.hdr);
    // The parent may fill the buffer or point the record to a string of its own, so the pointer is
    // read back from the record.
    const char16_t* text = info.item.pszText;
    if (text == nullptr || text == LPSTR_TEXTCALLBACKW)
        return {};
    // Closes a text that filled the whole buffer. A string of the parent's is not written to.
    if (text == buffer)
        buffer[TextRoom - 1] = 0;
    return text;
}

int TextWidth(HWND window, TreeData& data, Node* node) {
    // A callback text may differ at each call, so its width is not kept.
    if (node->Callback)
        return static_cast<int>(MeasureText(FontFor(data, node), TextOfNode(window, data, node)).cx);
    // -1 means not measured yet. ItemIn sets it again when the text or the bold state changes,
    // because the width depends on both.
    if (node->Width < 0)
        node->Width = static_cast<int>(MeasureText(FontFor(data, node), node->Text).cx);
    return node->Width;
}

RECT LineRect(HWND window, TreeData& data, int line) {
    const int height = RowHeightOf(window, data);
    const int y = (line - data.Top) * height;
    return {0, y, ClientOf(window).right, y + height};
}

// The label: the text with a little room on either side.
RECT LabelRect(HWND window, TreeData& data, Node* node, int line) {
    // Top and bottom come from the row; only left and right are fitted to the text.
    RECT r = LineRect(window, data, line);
    const int pad = Scaled(window, 2);
    r.left = TextLeft(window, data, node) - pad;
    r.right = r.left + TextWidth(window, data, node) + 2 * pad;
    return r;
}

void InvalidateNode(HWND window, TreeData& data, const Node* node) {
    const int line = LineOf(data, node);
    // A hidden node has line -1 and falls below Top as well. The comparison is > and not >=, so
    // that the partly visible row at the bottom is still repainted.
    if (line < data.Top || line > data.Top + RowsPerPage(window, data))
        return;
    RECT r = LineRect(window, data, line);
    InvalidateRect(window, &r, TRUE);
}

void ToggleCheck(HWND window, TreeData& data, Node* node) {
    // Checked becomes unchecked; anything else, also an item without a box, becomes checked.
    const UINT next = CheckOf(node) == 2 ? 1 : 2;
    node->State = (node->State & ~static_cast<UINT>(TVIS_STATEIMAGEMASK)) | INDEXTOSTATEIMAGEMASK(next);
    InvalidateNode(window, data, node);
}

void UpdateBars(HWND window, TreeData& data) {
    const int count = static_cast<int>(Lines(data).size());
    // Cleared after the lines are counted and before the bars are set, also when the style wants
    // no bars, so Settle has nothing left to do.
    data.BarsDirty = false;
    if ((Style(window) & TVS_NOSCROLL) != 0)
        return;
    // Measured before and after: when the bar comes or goes, the width left for the rows changes
    // and all of them need painting.
    const int before = WindowBarWidth(window);
    // The upper end of the range is the last line, not the count: 30 lines give 0 to 29, and the
    // page is the number of whole rows.
    SCROLLINFO info{sizeof(SCROLLINFO),
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    std::max(0, count - 1),
                    static_cast<UINT>(RowsPerPage(window, data)),
                    data.Top,
                    0};
    SetScrollInfo(window, SB_VERT, &info, FALSE);
    if (WindowBarWidth(window) != before && data.Redraw)
        InvalidateRect(window, nullptr, TRUE); // the bar came or went
    if ((Style(window) & TVS_NOHSCROLL) == 0) {
        // Taken after the vertical bar is set, since that bar may have narrowed the client area
        // that serves as the page here.
        const RECT client = ClientOf(window);
        SCROLLINFO across{sizeof(SCROLLINFO),
                          SIF_RANGE | SIF_PAGE | SIF_POS,
                          0,
                          std::max(0, data.WidestText - 1),
                          static_cast<UINT>(std::max<LONG>(0, client.right)),
                          data.ScrollX,
                          0};
        SetScrollInfo(window, SB_HORZ, &across, FALSE);
    }
}

// Items or their expansion changed: the lines, the scroll position and the bars follow
// when next used (a fill of many items lays them out once).
void Changed(HWND window, TreeData& data) {
    data.Dirty = true;
    data.BarsDirty = true;
    // While redraw is off just the two flags are noted, which keeps filling the tree cheap.
    if (data.Redraw)
        InvalidateRect(window, nullptr, TRUE);
}

// Brings the position and the bars up to date after changes. Call it before relying on Top, which
// may point past the end once items have gone.
void Settle(HWND window, TreeData& data) {
    if (!data.BarsDirty)
        return;
    const int count = static_cast<int>(Lines(data).size());
    // The last page stays full: 30 lines with 10 rows allow a top of 0 to 20. With fewer lines
    // than rows it is 0.
    data.Top = std::clamp(data.Top, 0, std::max(0, count - RowsPerPage(window, data)));
    UpdateBars(window, data);
}

void ScrollTo(HWND window, TreeData& data, int top) {
    // Pending changes come first, so that the new top is limited by the current number of lines.
    Settle(window, data);
    const int count = static_cast<int>(Lines(data).size());
    top = std::clamp(top, 0, std::max(0, count - RowsPerPage(window, data)));
    // No move, no repaint; a scroll against either end stops here.
    if (top == data.Top)
        return;
    data.Top = top;
    UpdateBars(window, data);
    if (data.Redraw)
        InvalidateRect(window, nullptr, TRUE);
}

void ScrollXTo(HWND window, TreeData& data, int x) {
    const RECT client = ClientOf(window);
    // The text can move as far as its widest line sticks out: 500 pixels in a client width of 300
    // allow 0 to 200.
    x = std::clamp(x, 0, std::max<int>(0, data.WidestText - client.right));
    if (x == data.ScrollX)
        return;
    data.ScrollX = x;
    UpdateBars(window, data);
    if (data.Redraw)
        InvalidateRect(window, nullptr, TRUE);
}

// Declared ahead because the two need each other: EnsureVisible opens ancestors through Expand,
// and Expand may move the selection, which calls EnsureVisible again.
bool Expand(HWND window, TreeData& data, Node* node, UINT code, bool byUser);

// Every collapsed ancestor opens, then the lines scroll to show the node.
bool EnsureVisible(HWND window, TreeData& data, Node* node) {
    std::vector<Node*> closed;
    for (Node* up = node->Parent; up != nullptr; up = up->Parent)
        if (!Expanded(up))
            closed.push_back(up);
    // Collected from the node upwards, so going backwards opens the outermost ancestor first.
    for (auto it = closed.rbegin(); it != closed.rend(); ++it)
        Expand(window, data, *it, TVE_EXPAND, false);
    Settle(window, data);
    const int line = LineOf(data, node);
    // Still no line when an ancestor stayed closed, for instance because the parent refused to
    // open it.
    if (line < 0)
        return false;
    const int rows = RowsPerPage(window, data);
    if (line < data.Top)
        ScrollTo(window, data, line);
    else if (line >= data.Top + rows)
        ScrollTo(window, data, line - rows + 1);
    return true;
}

// A node counts as within itself, which Delete relies on when the selected item is the one to go.
bool IsWithin(const Node* node, const Node* ancestor) {
    for (; node != nullptr; node = node->Parent)
        if (node == ancestor)
            return true;
    return false;
}

// The caret moves: TVN_SELCHANGING (which may refuse), the states, TVN_SELCHANGED.
bool Select(HWND window, TreeData& data, Node* node, UINT cause) {
    // Selecting the same item again succeeds without notifications.
    if (node == data.Selected)
        return true;
    // Ids instead of pointers, since the handler of the notification may delete either item.
    const std::uintptr_t newId = node != nullptr ? node->Id : 0;
    const std::uintptr_t oldId = data.Selected != nullptr ? data.Selected->Id : 0;
    if (NotifyTree(window, TVN_SELCHANGINGW, cause, data.Selected, node) != 0)
        return false;
    Node* old = Alive(data, oldId);
    // The handler may also have changed the selection itself. The old item is then left alone and
    // the later notification names none.
    if (old != nullptr && old == data.Selected) {
        old->State &= ~static_cast<UINT>(TVIS_SELECTED);
        InvalidateNode(window, data, old);
    } else {
        old = nullptr;
    }
    node = Alive(data, newId); // null also when the parent deleted it meanwhile
    data.Selected = node;
    if (node != nullptr) {
        node->State |= TVIS_SELECTED;
        // Opens and scrolls first: an item without a line has no row to invalidate.
        EnsureVisible(window, data, node);
        InvalidateNode(window, data, node);
    }
    NotifyTree(window, TVN_SELCHANGEDW, cause, old, node);
    return true;
}

// Opens or closes an item. The parent hears TVN_ITEMEXPANDING (TRUE refuses) and
// TVN_ITEMEXPANDED; a TVM_EXPAND of an item expanded once before changes it silently, as
// the platform does, until TVE_COLLAPSERESET.
bool Expand(HWND window, TreeData& data, Node* node, UINT code, bool byUser) {
    UINT action = code & TVE_ACTIONMASK;
    // A toggle is settled at once into one of the two actions, so the notifications name what
    // really happens.
    if (action == TVE_TOGGLE)
        action = Expanded(node) ? TVE_COLLAPSE : TVE_EXPAND;
    if (action != TVE_EXPAND && action != TVE_COLLAPSE)
        return false;
    const bool opening = action == TVE_EXPAND;
    if (opening && !CanExpand(window, data, node))
        return false;
    // Already in the state asked for: a success for a message, but false for the user's input,
    // since nothing happened. A collapse with reset goes on even for a closed item, because its
    // children still have to be removed.
    if (opening == Expanded(node) && (code & TVE_COLLAPSERESET) == 0)
        return byUser ? false : true;
    // Judged before the flag is set below; otherwise the first opening would be silent as well.
    const bool silent = !byUser && (node->State & TVIS_EXPANDEDONCE) != 0;
    const std::uintptr_t id = node->Id;
    if (!silent && NotifyTree(window, TVN_ITEMEXPANDINGW, action, nullptr, node) != 0)
        return false;
    // The handler may have deleted the item, and the pointer must not be used after that.
    if (Alive(data, id) == nullptr)
        return false;
    if (opening) {
        // The second flag stays when the item closes and makes later messages silent; a collapse
        // with reset clears it.
        node->State |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
        node->State &= ~static_cast<UINT>(TVIS_EXPANDED);
        if ((code & TVE_COLLAPSERESET) != 0)
            node->State &= ~static_cast<UINT>(TVIS_EXPANDEDONCE);
    }
    Changed(window, data);
    // The selection moves up to the closed item when it was somewhere below it; the item itself
    // may stay selected.
    if (!opening && data.Selected != nullptr && data.Selected != node && IsWithin(data.Selected, node))
        Select(window, data, node, TVC_UNKNOWN); // the caret cannot hide in a closed branch
    if (!silent && Alive(data, id) != nullptr)
        NotifyTree(window, TVN_ITEMEXPANDEDW, action, nullptr, node);
    if (Alive(data, id) != nullptr && !opening && (code & TVE_COLLAPSERESET) != 0) {
        // Children go too.
        while (node->First != nullptr) {
            // Goes through the control's own message, so each child is reported and cleaned up
            // like any deleted item. The deletion unlinks it, and First moves on until none is
            // left.
            HTREEITEM child = HandleOf(node->First);
            SendMessageW(window, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(child));
        }
    }
    return true;
}

void Unlink(TreeData& data, Node* node) {
    // References to the ends of the sibling list, the parent's or the control's own, so that roots
    // need no separate code.
    Node*& first = node->Parent != nullptr ? node->Parent->First : data.FirstRoot;
    Node*& last = node->Parent != nullptr ? node->Parent->Last : data.LastRoot;
    if (node->Previous != nullptr)
        node->Previous->Next = node->Next;
    else
        first = node->Next;
    if (node->Next != nullptr)
        node->Next->Previous = node->Previous;
    else
        last = node->Previous;
    // Parent and children keep their links; only the place among the siblings is given up.
    node->Next = node->Previous = nullptr;
}

// The nodes of a subtree, parents before children, without recursion.
void SubtreeOf(Node* top, std::vector<Node*>& out) {
    out.push_back(top);
    // The vector is its own queue: the loop starts at the node just added and reaches what it
    // appends itself. Earlier entries from other subtrees are left alone. Indexes are used because
    // push_back may move the storage.
    for (std::size_t i = out.size() - 1; i < out.size(); ++i)
        for (Node* child = out[i]->First; child != nullptr; child = child->Next)
            out.push_back(child);
}

// Removes a subtree, or everything for null. The order matters: note what is needed later, report
// each item while it exists, unlink, erase, and only then move the selection.
void Delete(HWND window, TreeData& data, Node* top) {
    std::vector<Node*> gone;
    if (top == nullptr) {
        for (Node* root = data.FirstRoot; root != nullptr; root = root->Next)
            SubtreeOf(root, gone);
    } else {
        SubtreeOf(top, gone);
    }
    // Where the caret goes when it is in what goes: the next sibling, else the previous,
    // else the parent.
    Node* successor = nullptr;
    const bool caretGoes = data.Selected != nullptr && (top == nullptr || IsWithin(data.Selected, top));
    // Clearing the whole tree leaves no item to move the selection to.
    if (caretGoes && top != nullptr)
        successor = top->Next != nullptr ? top->Next : top->Previous != nullptr ? top->Previous : top->Parent;
    const std::uintptr_t successorId = successor != nullptr ? successor->Id : 0;
    std::optional<TVITEMW> oldItem;
    // The description is taken now, because the notifications about the selection go out after the
    // node has been erased.
    if (caretGoes) {
        TVITEMW item{};
        Describe(data.Selected, item);
        oldItem = item;
    }
    std::vector<std::uintptr_t> ids;
    // From here on the nodes are known by id: a handler may delete some of them, and the pointers
    // in gone could then be stale.
    ids.reserve(gone.size());
    for (const Node* node : gone)
        ids.push_back(node->Id);
    const std::uintptr_t topId = top != nullptr ? top->Id : 0;
    // The parent hears of each item, children first, while it still exists.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        auto found = data.Nodes.find(*it);
        if (found == data.Nodes.end())
            continue;
        NMTREEVIEWW note{};
        note.hdr.code = TVN_DELETEITEMW;
        Describe(found->second.get(), note.itemOld);
        Notify(window, note.hdr);
    }
    // Only the top is taken out of its sibling list, since the links below it disappear with their
    // nodes. It may already be gone if a handler deleted it.
    if (top == nullptr)
        data.FirstRoot = data.LastRoot = nullptr;
    else if (data.Nodes.count(topId) != 0)
        Unlink(data, top);

    for (std::uintptr_t id : ids) {
        auto found = data.Nodes.find(id);
        if (found == data.Nodes.end())
            continue;
        // Each pointer the control keeps to this node is cleared before the erase, or it would
        // dangle.
        if (data.DropHilite == found->second.get())
            data.DropHilite = nullptr;
        if (data.RightPressed == found->second.get())
            data.RightPressed = nullptr;
        if (data.Selected == found->second.get())
            data.Selected = nullptr;
        if (data.Edited == id && data.Editor != nullptr) {
            // The label being edited goes with its item, unheard.
            HWND edit = data.Editor;
            data.Editor = nullptr;
            // Editor and id are cleared before the window is destroyed, so that whatever its
            // destruction sets off finds no edit in progress.
            data.Edited = 0;
            DestroyWindow(edit);
        }
        data.Nodes.erase(found);
    }
    successor = Alive(data, successorId);
    // An empty tree starts again at the left edge; otherwise the old widest text would keep the
    // range wide.
    if (data.Nodes.empty()) {
        data.WidestText = 0;
        data.ScrollX = 0;
    }
    Changed(window, data);
    if (caretGoes && successor != nullptr) {
        // One change of selection, from the item that went.
        NotifyTree(window, TVN_SELCHANGINGW, TVC_UNKNOWN, nullptr, successor, oldItem);
        // The handler may have deleted the successor or selected another item itself; in the
        // second case its choice stays.
        successor = Alive(data, successorId);
        if (successor != nullptr && data.Selected == nullptr) {
            data.Selected = successor;
            successor->State |= TVIS_SELECTED;
            EnsureVisible(window, data, successor);
            InvalidateNode(window, data, successor);
            NotifyTree(window, TVN_SELCHANGEDW, TVC_UNKNOWN, nullptr, successor, oldItem);
        }
    }
}

// Takes over the fields named in the mask and leaves the others. Insert and TVM_SETITEMW share it,
// so the node may not be in the table yet.
void ItemIn(HWND window, TreeData& data, Node* node, const TVITEMW& item) {
    if ((item.mask & TVIF_TEXT) != 0) {
        node->Callback = item.pszText == LPSTR_TEXTCALLBACKW;
        // A null text is stored as an empty one, and so is the callback marker, which must not be
        // read as a string.
        node->Text = node->Callback || item.pszText == nullptr ? std::u16string() : std::u16string(item.pszText);
        node->Width = -1;
    }
    if ((item.mask & TVIF_PARAM) != 0)
        node->Param = item.lParam;
    if ((item.mask & TVIF_IMAGE) != 0)
        node->Image = item.iImage;
    if ((item.mask & TVIF_SELECTEDIMAGE) != 0)
        node->SelectedImage = item.iSelectedImage;
    // The two special values are kept, any other number but 0 becomes 1.
    if ((item.mask & TVIF_CHILDREN) != 0)
        node->Children = item.cChildren == I_CHILDRENCALLBACK ? I_CHILDRENCALLBACK
                         : item.cChildren == I_CHILDRENAUTO   ? I_CHILDRENAUTO
                         : item.cChildren != 0                ? 1
                                                              : 0;
    if ((item.mask & TVIF_STATE) != 0) {
        // The selection and expansion are the control's: set through their messages.
        const UINT own = TVIS_SELECTED;
        const UINT mask = item.stateMask & ~own;
        const UINT before = node->State;
        // Only bits in the mask change: with a mask of 0xF000, 0x2000 turns a state of 0x1041 into
        // 0x2041, which checks the box and keeps the rest.
        node->State = (node->State & ~mask) | (item.state & mask);
        // Expansion changes the lines and bold the width, so the layout is marked for renewal.
        // Other bits need just a repaint, which TVM_SETITEMW asks for.
        if (((before ^ node->State) & (TVIS_EXPANDED | TVIS_BOLD)) != 0) {
            node->Width = -1;
            Changed(window, data);
        }
    }
}

void ItemOut(HWND window, TreeData& data, Node* node, TVITEMW& item) {
    if ((item.mask & TVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
        const std::u16string text = TextOfNode(window, data, node);
        // One place is kept for the terminator: with room for 5, "Folder" is cut to "Fold".
        const std::size_t count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
        std::copy_n(text.begin(), count, item.pszText);
        item.pszText[count] = 0;
    }
    if ((item.mask & TVIF_PARAM) != 0)
        item.lParam = node->Param;
    // Bits outside the caller's mask come back as 0.
    if ((item.mask & TVIF_STATE) != 0)
        item.state = node->State & item.stateMask;
    // The stored value, so a callback marker is returned as such without asking the parent.
    if ((item.mask & TVIF_IMAGE) != 0)
        item.iImage = node->Image;
    if ((item.mask & TVIF_SELECTEDIMAGE) != 0)
        item.iSelectedImage = node->SelectedImage;
    // The automatic setting is answered from the children that exist; the callback marker goes out
    // unchanged.
    if ((item.mask & TVIF_CHILDREN) != 0)
        item.cChildren = node->Children == I_CHILDRENAUTO ? (node->First != nullptr ? 1 : 0) : node->Children;
}

// Makes the node, finds the sibling it follows and links it in. Null when the parent or that
// sibling is unknown, and the tree stays as it was.
HTREEITEM Insert(HWND window, TreeData& data, const TVINSERTSTRUCTW& insert) {
    Node* parent = nullptr;
    if (!IsRoot(insert.hParent)) {
        parent = NodeOf(data, insert.hParent);
        if (parent == nullptr)
            return nullptr;
    }
    // References, so that linking at either end below updates the parent or the control directly.
    Node*& first = parent != nullptr ? parent->First : data.FirstRoot;
    Node*& last = parent != nullptr ? parent->Last : data.LastRoot;
    Node* after = nullptr; // null: first
    const HTREEITEM where = insert.hInsertAfter;
    auto node = std::make_unique<Node>();
    // Ids count upwards and are not handed out again after a deletion, so an old handle does not
    // come to mean a new item.
    node->Id = data.NextId++;
    node->Parent = parent;
    node->Level = parent != nullptr ? parent->Level + 1 : 0;
    ItemIn(window, data, node.get(), insert.item);
    // With check boxes every item has one, unchecked unless the item says otherwise.
    if ((Style(window) & TVS_CHECKBOXES) != 0 && CheckOf(node.get()) == 0)
        node->State |= INDEXTOSTATEIMAGEMASK(1);
    if (where == TVI_FIRST) {
        after = nullptr;
    } else if (where == TVI_LAST || where == nullptr || where == TVI_ROOT) {
        // Null and the root marker also append at the end.
        after = last;
    } else if (where == TVI_SORT) {
        after = nullptr;
        const std::u16string text = TextOfNode(window, data, node.get());
        for (Node* sibling = first; sibling != nullptr; sibling = sibling->Next) {
            // Stops at the first greater text, so equal ones keep the order in which they came.
            // The comparison goes by code units: "Zebra" comes before "apple". Siblings are
            // expected to be in order already.
            if (TextOfNode(window, data, sibling) > text)
                break;
            after = sibling;
        }
    } else {
        after = NodeOf(data, where);
        // The sibling must have the same parent. On this return the unlinked node is freed by its
        // owner.
        if (after == nullptr || after->Parent != parent)
            return nullptr;
    }
    // The table takes ownership, but the node keeps its address, so this pointer and the links
    // between nodes remain valid as the table grows.
    Node* made = node.get();
    data.Nodes.emplace(made->Id, std::move(node));
    made->Previous = after;
    // Placing X after A in the list A, B gives X the neighbours A and B; without a node before, X
    // becomes the first.
    made->Next = after != nullptr ? after->Next : first;
    if (made->Previous != nullptr)
        made->Previous->Next = made;
    else
        first = made;
    if (made->Next != nullptr)
        made->Next->Previous = made;
    else
        last = made;
    // Only what can be seen needs the lines again; a closed parent may show a button now.
    if (parent == nullptr || (Expanded(parent) && Reachable(parent)))
        Changed(window, data);
    else if (parent->First == made && parent->Last == made && Reachable(parent))
        InvalidateNode(window, data, parent);
    return HandleOf(made);
}

HTREEITEM NextItem(HWND window, TreeData& data, Node* node, UINT code) {
    // Also brings the layout up to date, which the cases for visible items rely on.
    const auto& lines = Lines(data);
    switch (code) {
    case TVGN_ROOT: return HandleOf(data.FirstRoot);
    case TVGN_CARET: return HandleOf(data.Selected);
    case TVGN_DROPHILITE: return HandleOf(data.DropHilite);
    case TVGN_FIRSTVISIBLE:
        // Top may still be from before a deletion that left fewer lines, hence the check.
        return data.Top < static_cast<int>(lines.size()) ? HandleOf(lines[static_cast<std::size_t>(data.Top)])
                                                         : nullptr;
    // The last line of the expanded tree, whether or not it is scrolled into view.
    case TVGN_LASTVISIBLE: return lines.empty() ? nullptr : HandleOf(lines.back());
    // Without an item the first root is the child.
    case TVGN_CHILD: return node != nullptr ? HandleOf(node->First) : HandleOf(data.FirstRoot);
    default: break;
    }
    if (node == nullptr)
        return nullptr;
    switch (code) {
    case TVGN_NEXT: return HandleOf(node->Next);
    case TVGN_PREVIOUS: return HandleOf(node->Previous);
    case TVGN_PARENT: return HandleOf(node->Parent);
    case TVGN_NEXTVISIBLE: {
        const int line = LineOf(data, node);
        // The next line on the screen, whatever its level: a child, a sibling or an ancestor's
        // sibling. A hidden item has no line and gives null.
        return line >= 0 && line + 1 < static_cast<int>(lines.size())
                   ? HandleOf(lines[static_cast<std::size_t>(line) + 1])
                   : nullptr;
    }
    case TVGN_PREVIOUSVISIBLE: {
        const int line = LineOf(data, node);
        // Rules out both the first line, which has none before it, and a hidden item with -1.
        return line > 0 ? HandleOf(lines[static_cast<std::size_t>(line) - 1]) : nullptr;
    }
    default: return nullptr;
    }
}

LRESULT SendClick(HWND window, UINT code) {
    NMHDR header{};
    header.code = code;
    return Notify(window, header);
}

// An empty result means that the message is not one of the tree's and the caller must deal with
// it; 0 is an answer like any other.
std::optional<LRESULT> TreeMessage(HWND window, TreeData& data, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case TVM_INSERTITEMW: {
        const auto* insert = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
        return insert != nullptr ? reinterpret_cast<LRESULT>(Insert(window, data, *insert)) : 0;
    }
    case TVM_DELETEITEM: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        // Null or the root marker clears the whole tree and succeeds even when it is empty.
        if (IsRoot(item)) {
            Delete(window, data, nullptr);
            return TRUE;
        }
        Node* node = NodeOf(data, item);
        if (node == nullptr)
            return FALSE;
        Delete(window, data, node);
        return TRUE;
    }
    case TVM_EXPAND: {
        Node* node = NodeOf(data, reinterpret_cast<HTREEITEM>(lParam));
        return node != nullptr && Expand(window, data, node, static_cast<UINT>(wParam), false) ? TRUE : FALSE;
    }
    case TVM_GETNEXTITEM: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        Node* node = IsRoot(item) ? nullptr : NodeOf(data, item);
        // A handle that is no longer known fails here, instead of being taken for the root further
        // on.
        if (!IsRoot(item) && node == nullptr)
            return 0;
        return reinterpret_cast<LRESULT>(NextItem(window, data, node, static_cast<UINT>(wParam)));
    }
    case TVM_SELECTITEM: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        // Null is allowed and takes the selection or the highlight away; a handle that is not
        // found is refused.
        Node* node = item == nullptr ? nullptr : NodeOf(data, item);
        if (item != nullptr && node == nullptr)
            return FALSE;
        // The low byte names the action; higher bits are ignored.
        switch (wParam & 0xFF) {
        case TVGN_CARET: return Select(window, data, node, TVC_UNKNOWN) ? TRUE : FALSE;
        case TVGN_DROPHILITE:
            // Both the item that loses the highlight and the one that gets it need painting.
            if (data.DropHilite != nullptr)
                InvalidateNode(window, data, data.DropHilite);
            data.DropHilite = node;
            if (node != nullptr)
                InvalidateNode(window, data, node);
            return TRUE;
        case TVGN_FIRSTVISIBLE:
            if (node == nullptr || !EnsureVisible(window, data, node))
                return FALSE;
            // ScrollTo keeps the last page full, so an item near the end may land further down
            // than the first row.
            ScrollTo(window, data, LineOf(data, node));
            return TRUE;
        default: return FALSE;
        }
    }
    case TVM_GETITEMW: {
        auto* item = reinterpret_cast<TVITEMW*>(lParam);
        Node* node = item != nullptr ? NodeOf(data, item->hItem) : nullptr;
        if (node == nullptr)
            return FALSE;
        ItemOut(window, data, node, *item);
        return TRUE;
    }
    case TVM_SETITEMW: {
        const auto* item = reinterpret_cast<const TVITEMW*>(lParam);
        Node* node = item != nullptr ? NodeOf(data, item->hItem) : nullptr;
        if (node == nullptr)
            return FALSE;
        ItemIn(window, data, node, *item);
        InvalidateNode(window, data, node);
        if (node->Parent != nullptr)
            InvalidateNode(window, data, node->Parent);
        return TRUE;
    }
    case TVM_EDITLABELW:
        return reinterpret_cast<LRESULT>(BeginEdit(window, data, NodeOf(data, reinterpret_cast<HTREEITEM>(lParam))));
    case TVM_ENDEDITLABELNOW: return EndEdit(window, data, wParam != 0) ? TRUE : FALSE;
    case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(data.Editor);
    case TVM_GETITEMSTATE: {
        // Here the handle is in wParam and the mask in lParam, unlike most of the messages above.
        Node* node = NodeOf(data, reinterpret_cast<HTREEITEM>(wParam));
        return node != nullptr ? static_cast<LRESULT>(node->State & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_ENSUREVISIBLE: {
        Node* node = NodeOf(data, reinterpret_cast<HTREEITEM>(lParam));
        return node != nullptr && EnsureVisible(window, data, node) ? TRUE : FALSE;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (info == nullptr)
            return 0;
        const Hit hit = HitTest(window, data, info->pt);
        info->flags = hit.Flags;
        info->hItem = HandleOf(hit.Item);
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr)
            return FALSE;
        HTREEITEM item;
        // The caller puts the item's handle into the first bytes of the rectangle that receives
        // the answer. It must be read before the rectangle is written, and memcpy reads it without
        // treating the RECT as a handle.
        std::memcpy(&item, rect, sizeof item);
        Node* node = NodeOf(data, item);
        // Top must be valid for the current lines, or the rectangle would be off by whole rows.
        Settle(window, data);
        const int line = node != nullptr ? LineOf(data, node) : -1;
        if (line < 0)
            return FALSE;
        *rect = wParam != 0 ? LabelRect(window, data, node, line) : LineRect(window, data, line);
        return TRUE;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(data.Nodes.size());
    // The number of rows that fit in the window, not of the items shown.
    case TVM_GETVISIBLECOUNT: return RowsPerPage(window, data);
    case TVM_GETINDENT: return IndentOf(window, data);
    case TVM_SETINDENT:
        // A lower limit keeps the levels distinguishable: at 96 DPI an indent of 2 becomes 5.
        data.Indent = std::max(static_cast<int>(wParam), Scaled(window, 5));
        Changed(window, data);
        return 0;
    case TVM_GETITEMHEIGHT: return RowHeightOf(window, data);
    case TVM_SETITEMHEIGHT: {
        const int previous = RowHeightOf(window, data);
        // Read as a signed number, so that -1 arrives as -1 and asks for the default height.
        const int asked = static_cast<short>(LOWORD(wParam));
        // Odd heights are rounded up unless the style allows them: 21 becomes 22, and 22 stays.
        data.ItemHeight = asked <= 0 ? -1 : ((Style(window) & TVS_NONEVENHEIGHT) != 0 ? asked : (asked + 1) & ~1);
        Changed(window, data);
        return previous;
    }
    // Through LONG the sign is extended, so a colour with all bits set comes back as -1.
    case TVM_GETBKCOLOR: return static_cast<LRESULT>(static_cast<LONG>(data.Back));
    case TVM_SETBKCOLOR: {
        const COLORREF previous = data.Back;
        // Storing DefaultColor hands the choice back to the theme, as BackOf reads it.
        data.Back = static_cast<COLORREF>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return static_cast<LRESULT>(static_cast<LONG>(previous));
    }
    case TVM_GETTEXTCOLOR: return static_cast<LRESULT>(static_cast<LONG>(data.Text));
    case TVM_SETTEXTCOLOR: {
        const COLORREF previous = data.Text;
        data.Text = static_cast<COLORREF>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return static_cast<LRESULT>(static_cast<LONG>(previous));
    }
    case TVM_GETLINECOLOR: return static_cast<LRESULT>(static_cast<LONG>(data.LineColor));
    case TVM_SETLINECOLOR: {
        const COLORREF previous = data.LineColor;
        data.LineColor = static_cast<COLORREF>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return static_cast<LRESULT>(static_cast<LONG>(previous));
    }
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == TVSIL_NORMAL  ? data.Images
                                         : wParam == TVSIL_STATE ? data.StateImages
                                                                 : nullptr);
    case TVM_SETIMAGELIST: {
        if (wParam != TVSIL_NORMAL && wParam != TVSIL_STATE)
            return 0;
        HIMAGELIST& slot = wParam == TVSIL_NORMAL ? data.Images : data.StateImages;
        HIMAGELIST previous = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        // Images shift the text, so the widest extent measured so far no longer holds; the bars
        // follow at the next Settle.
        data.WidestText = 0;
        data.BarsDirty = true;
        InvalidateRect(window, nullptr, TRUE);
        // The list before goes back to the caller; it is not destroyed here.
        return reinterpret_cast<LRESULT>(previous);
    }
    default: return std::nullopt;
    }
}

} // namespace TreeViewDetail

} // namespace Outside::User
