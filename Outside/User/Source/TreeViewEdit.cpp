// The tree view's label editing: an edit control over the label, its keys, and the
// parent's say on the new text.
#include "TreeViewDetail.h"

#include <algorithm>
#include <string>

namespace Outside::User::TreeViewDetail {

namespace {

const char16_t* const PreviousProcedure = u"ZRTreeEditPrevious";

// The label's edit control: Return takes the text, Escape drops it, and so does leaving it
// (the text is taken).
LRESULT EditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    // The property holds the procedure the control had before BeginEdit replaced it. Messages not
    // consumed here go on to that one.
    const auto previous = reinterpret_cast<WNDPROC>(GetPropW(edit, PreviousProcedure));
    HWND tree = GetParent(edit);
    auto* data = tree != nullptr ? StateOf<TreeData>(tree) : nullptr;
    // Ties the special keys to a live edit. EndEdit clears Editor before it does anything else, so
    // a WM_KILLFOCUS arriving while the parent is being asked falls through to plain forwarding
    // and does not end the edit twice.
    if (data != nullptr && data->Editor == edit) {
        if (message == WM_GETDLGCODE)
            return DLGC_WANTALLKEYS;
        if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            EndEdit(tree, *data, wParam == VK_ESCAPE);
            return 0;
        }
        if (message == WM_CHAR && (wParam == u'\r' || wParam == 0x1B))
            return 0;
        if (message == WM_KILLFOCUS) {
            // The control handles its focus loss while it still exists. EndEdit destroys it, so
            // the result is saved first.
            const LRESULT result = CallWindowProcW(previous, edit, message, wParam, lParam);
            EndEdit(tree, *data, false);
            return result;
        }
    }
    // Puts the old procedure back and drops the property before the window goes. The local
    // `previous` still serves to forward this message.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        RemovePropW(edit, PreviousProcedure);
    }
    return previous != nullptr ? CallWindowProcW(previous, edit, message, wParam, lParam)
                               : DefWindowProcW(edit, message, wParam, lParam);
}

} // namespace

HWND BeginEdit(HWND window, TreeData& data, Node* node) {
    if (node == nullptr)
        return nullptr;
    // An edit already open is ended first, with its text offered to the parent, because data holds
    // just one Editor.
    EndEdit(window, data, false);
    // The id outlives the node: the parent may delete the item during the notification, so the
    // pointer is looked up anew by id afterwards.
    const std::uintptr_t id = node->Id;
    std::u16string text = TextOfNode(window, data, node);
    text.resize(std::max(text.size() + 1, TextRoom));
    NMTVDISPINFOW note{};
    note.hdr.code = TVN_BEGINLABELEDITW;
    Describe(node, note.item);
    note.item.mask |= TVIF_TEXT;
    note.item.pszText = text.data();
    note.item.cchTextMax = static_cast<int>(text.size());
    if (Notify(window, note.hdr) != 0 || data.Nodes.count(id) == 0 || !IsWindow(window))
        return nullptr;
    node = data.Nodes[id].get();
    // Brought into view before measuring, so that the label rectangle is taken where the item ends
    // up.
    EnsureVisible(window, data, node);
    const int line = LineOf(data, node);
    if (line < 0)
        return nullptr;
    const RECT label = LabelRect(window, data, node, line);
    const RECT client = ClientOf(window);
    // Read again, as the parent may have changed the item while it was being asked.
    const std::u16string shown = TextOfNode(window, data, node);
    // The control reaches the client's right edge, or 40 scaled pixels past the label if that is
    // wider. A label from 30 to 90 in a client 200 wide gives max(60 + 40, 200 - 30) = 170.
    HWND edit = CreateWindowExW(0, u"EDIT", shown.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                                label.left, label.top,
                                std::max<int>(label.right - label.left + Scaled(window, 40), client.right - label.left),
                                label.bottom - label.top, window, nullptr, nullptr, nullptr);
    if (edit == nullptr)
        return nullptr;
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(data, node)), FALSE);
    // Set before the procedure is swapped, since EditProcedure reads it on the first message it
    // gets.
    SetPropW(edit, PreviousProcedure, reinterpret_cast<HANDLE>(GetWindowLongPtrW(edit, GWLP_WNDPROC)));
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProcedure));
    data.Editor = edit;
    data.Edited = id;
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
    return edit;
}

// Ends the editing; the parent's yes to TVN_ENDLABELEDITW sets the new text.
bool EndEdit(HWND window, TreeData& data, bool cancel) {
    HWND edit = data.Editor;
    if (edit == nullptr)
        return false;
    const std::uintptr_t id = data.Edited;
    // Cleared before the parent is told, so that a nested EndEdit, for instance from a focus
    // change, returns false at once.
    data.Editor = nullptr;
    data.Edited = 0;
    // One unit more than the length leaves room for the terminator; the second resize trims the
    // string to what was copied.
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    const bool hadFocus = GetFocus() == edit;
    if (data.Nodes.count(id) != 0) {
        Node* node = data.Nodes[id].get();
        NMTVDISPINFOW note{};
        note.hdr.code = TVN_ENDLABELEDITW;
        Describe(node, note.item);
        note.item.mask |= TVIF_TEXT;
        // A null text tells the parent that the edit was cancelled.
        note.item.pszText = cancel ? nullptr : text.data();
        note.item.cchTextMax = cancel ? 0 : static_cast<int>(text.size() + 1);
        const LRESULT taken = Notify(window, note.hdr);
        if (!cancel && taken != 0 && IsWindow(window) && data.Nodes.count(id) != 0) {
            node = data.Nodes[id].get();
            node->Text = text;
            // The item now has a text of its own, and the width measured for the old one is thrown
            // away.
            node->Callback = false;
            node->Width = -1;
            Changed(window, data);
        }
    }
    if (IsWindow(edit))
        DestroyWindow(edit);
    if (hadFocus && IsWindow(window))
        SetFocus(window);
    if (IsWindow(window))
        InvalidateRect(window, nullptr, TRUE);
    return true;
}

} // namespace Outside::User::TreeViewDetail
