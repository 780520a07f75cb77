// The tree view's input: what lies under a point, and the keyboard.
#include "TreeViewDetail.h"

#include <algorithm>

namespace Outside::User::TreeViewDetail {

Hit HitTest(HWND window, TreeData& data, POINT point) {
    Hit hit;
    const RECT client = ClientOf(window);
    // Several flags can be set together: the point (-5, -2) gives TVHT_ABOVE and TVHT_TOLEFT, with
    // no item.
    if (point.x < 0 || point.y < 0 || point.x >= client.right || point.y >= client.bottom) {
        hit.Flags = (point.y < 0 ? TVHT_ABOVE : 0) | (point.y >= client.bottom ? TVHT_BELOW : 0) |
                    (point.x < 0 ? TVHT_TOLEFT : 0) | (point.x >= client.right ? TVHT_TORIGHT : 0);
        return hit;
    }
    Settle(window, data);
    const auto& lines = Lines(data);
    // With Top 4, rows 20 high and y 45, the line is 4 + 45 / 20 = 6.
    const int line = data.Top + point.y / RowHeightOf(window, data);
    if (line < 0 || line >= static_cast<int>(lines.size()))
        return hit;
    Node* node = lines[static_cast<std::size_t>(line)];
    hit.Item = node;
    const RECT label = LabelRect(window, data, node, line);
    const int indent = IndentOf(window, data);
    // The button's column is one indent wide and ends 3 scaled pixels before the item. With
    // ItemLeft 60, an indent of 20 and no scaling it runs from 37 up to 57.
    const int buttonRight = ItemLeft(window, data, node) - Scaled(window, 3);
    const int box = ItemLeft(window, data, node);
    const bool buttons =
        (Style(window) & TVS_HASBUTTONS) != 0 && (node->Level > 0 || (Style(window) & TVS_LINESATROOT) != 0);
    // The order of the tests matters. Once the label and the space right of it are ruled out, the
    // point lies left of the label, and the state box, image and button are tried there; what
    // remains is indent.
    if (point.x >= label.left && point.x < label.right)
        hit.Flags = TVHT_ONITEMLABEL;
    else if (point.x >= label.right)
        hit.Flags = TVHT_ONITEMRIGHT;
    else if (CheckRoom(window, data) != 0 && point.x >= box && point.x < box + CheckRoom(window, data))
        hit.Flags = TVHT_ONITEMSTATEICON;
    else if (ImageRoom(window, data) != 0 && point.x >= ImageLeft(window, data, node) && point.x < label.left)
        hit.Flags = TVHT_ONITEMICON;
    else if (buttons && point.x >= buttonRight - indent && point.x < buttonRight && HasChildren(window, data, node))
        hit.Flags = TVHT_ONITEMBUTTON;
    else
        hit.Flags = TVHT_ONITEMINDENT;
    return hit;
}

// Tells the parent first, then turns the key into a target item, which is selected at the end. The
// cases that call Expand leave target null, so the line list is not read again after the tree has
// changed.
void KeyDown(HWND window, TreeData& data, WPARAM key) {
    NMTVKEYDOWN note{};
    note.hdr.code = TVN_KEYDOWN;
    note.wVKey = static_cast<WORD>(key);
    Notify(window, note.hdr);
    Settle(window, data);
    const auto& lines = Lines(data);
    if (lines.empty())
        return;
    Node* current = data.Selected;
    const int line = current != nullptr ? LineOf(data, current) : -1;
    const int count = static_cast<int>(lines.size());
    const int page = RowsPerPage(window, data);
    // Clamping makes Up on the first line and Down on the last stay where they are.
    const auto at = [&](int l) { return lines[static_cast<std::size_t>(std::clamp(l, 0, count - 1))]; };
    Node* target = nullptr;
    switch (key) {
    case VK_UP: target = line < 0 ? at(0) : at(line - 1); break;
    case VK_DOWN: target = line < 0 ? at(0) : at(line + 1); break;
    case VK_HOME: target = at(0); break;
    case VK_END: target = at(count - 1); break;
    case VK_PRIOR: target = at(line < 0 ? 0 : line - (page - 1)); break;
    case VK_NEXT: target = at(line < 0 ? 0 : line + (page - 1)); break;
    // Left closes an open item and otherwise goes to its parent. A root has none, so target stays
    // null and the selection is kept.
    case VK_LEFT:
        if (current == nullptr)
            target = at(0);
        else if (Expanded(current) && CanExpand(window, data, current))
            Expand(window, data, current, TVE_COLLAPSE, true);
        else
            target = current->Parent;
        break;
    case VK_BACK:
        if (current != nullptr)
            target = current->Parent;
        break;
    // The mirror of Left: a closed item opens, and an open one passes the selection to its first
    // child.
    case VK_RIGHT:
        if (current == nullptr)
            target = at(0);
        else if (!Expanded(current) && CanExpand(window, data, current))
            Expand(window, data, current, TVE_EXPAND, true);
        else
            target = current->First;
        break;
    case VK_ADD:
        if (current != nullptr && !Expanded(current))
            Expand(window, data, current, TVE_EXPAND, true);
        break;
    case VK_SUBTRACT:
        if (current != nullptr && Expanded(current))
            Expand(window, data, current, TVE_COLLAPSE, true);
        break;
    default: break;
    }
    if (target != nullptr)
        Select(window, data, target, TVC_BYKEYBOARD);
    // Runs even when nothing new was selected, so a key press brings a caret that was scrolled
    // away back into view.
    if (data.Selected != nullptr)
        EnsureVisible(window, data, data.Selected);
}

} // namespace Outside::User::TreeViewDetail
