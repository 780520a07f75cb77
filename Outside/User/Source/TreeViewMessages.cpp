// The tree view's window procedure and its window messages: painting, focus, scrolling
// and the mouse.
#include "TreeViewDetail.h"

#include <optional>

namespace Outside::User {

namespace TreeViewDetail {

// An empty result lets TreeViewProcedure go on to DefWindowProcW. A value, even 0, ends the
// handling.
std::optional<LRESULT> WindowMessage(HWND window, TreeData& data, UINT message, WPARAM wParam, LPARAM lParam) {
    // The scroll bars get the first look at the message; what they take does not reach the item
    // handling below.
    if (WindowBarMouse(window, message, lParam))
        return 0;
    switch (message) {
    // The state is not touched after the detach; forwarding needs just the window handle.
    case WM_NCDESTROY: DetachData(window); return DefWindowProcW(window, message, wParam, lParam);
    case WM_SIZE:
    case WM_DPICHANGED:
        Changed(window, data);
        Settle(window, data);
        ScrollXTo(window, data, data.ScrollX);
        return 0;
    // Claims the erasing without drawing, because Paint fills the whole background itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(window, data); return 0;
    case WM_SETREDRAW:
        data.Redraw = wParam != 0;
        // Switching drawing back on refreshes the bars and the whole window, to catch up with what
        // changed in the meantime.
        if (data.Redraw) {
            UpdateBars(window, data);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_THEMECHANGED: InvalidateRect(window, nullptr, TRUE); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // Paint chooses the selection's colours by this flag, so the selected row has to be drawn
        // again.
        data.Focused = message == WM_SETFOCUS;
        if (data.Selected != nullptr)
            InvalidateNode(window, data, data.Selected);
        SendClick(window, data.Focused ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    }
    case WM_VSCROLL: {
        const int page = RowsPerPage(window, data);
        const std::optional<int> top =
            ScrolledTop(window, wParam, data.Top, page, static_cast<int>(Lines(data).size()));
        // With no new position from ScrolledTop the present Top is used again.
        ScrollTo(window, data, top.value_or(data.Top));
        return 0;
    }
    case WM_HSCROLL: {
        const int page = static_cast<int>(ClientOf(window).right);
        int x = data.ScrollX;
        switch (LOWORD(wParam)) {
        case SB_LINELEFT: x -= IndentOf(window, data); break;
        case SB_LINERIGHT: x += IndentOf(window, data); break;
        case SB_PAGELEFT: x -= page; break;
        case SB_PAGERIGHT: x += page; break;
        case SB_THUMBPOSITION:
        // The thumb position travels in a signed 16-bit word, so a drag reaches at most 32767
        // pixels.
        case SB_THUMBTRACK: x = static_cast<short>(HIWORD(wParam)); break;
        case SB_TOP: x = 0; break;
        case SB_BOTTOM: x = data.WidestText; break;
        default: break;
        }
        ScrollXTo(window, data, x);
        return 0;
    }
    // Three rows a message, whatever the size of the turn: a delta of 120 and one of 240 both move
    // Top by -3.
    case WM_MOUSEWHEEL: ScrollTo(window, data, data.Top + (static_cast<short>(HIWORD(wParam)) > 0 ? -3 : 3)); return 0;
    case WM_KEYDOWN:
        // Shift+F10 bypasses KeyDown, so the parent gets no TVN_KEYDOWN for it.
        if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) != 0)
            return DefWindowProcW(window, message, wParam, lParam);
        KeyDown(window, data, wParam);
        return 0;
    case WM_CHAR:
        // Space turns the caret item's box over.
        if (wParam == u' ' && (Style(window) & TVS_CHECKBOXES) != 0 && data.Selected != nullptr)
            ToggleCheck(window, data, data.Selected);
        return 0;
    case WM_TIMER:
        if (wParam != EditTimer)
            return std::nullopt;
        // Timers repeat, and the edit should start once, so the timer is removed before BeginEdit
        // runs.
        KillTimer(window, EditTimer);
        if (data.EditWaiting) {
            data.EditWaiting = false;
            BeginEdit(window, data, data.Selected);
        }
        return 0;
    case WM_LBUTTONDOWN: {
        // Comes before the hit test, as taking over an edited text can change the label's width.
        EndEdit(window, data, false);
        // Read before SetFocus, whose WM_SETFOCUS sets data.Focused. Otherwise the click that
        // brings the focus would also start an edit.
        const bool wasFocused = data.Focused;
        SetFocus(window);
        const Hit hit = HitTest(window, data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // The parent may delete the item while it handles the click, so the id is kept and looked
        // up again after SendClick.
        const std::uintptr_t id = hit.Item != nullptr ? hit.Item->Id : 0;
        // A click on the caret's label edits it, unless a second click makes it a double click.
        if ((Style(window) & TVS_EDITLABELS) != 0 && wasFocused && hit.Item != nullptr && hit.Item == data.Selected &&
            hit.Flags == TVHT_ONITEMLABEL) {
            if (SendClick(window, NM_CLICK) == 0 && data.Nodes.count(id) != 0) {
                // Only a wait begins here. WM_TIMER opens the editor unless a double click clears
                // the flag first.
                data.EditWaiting = true;
                SetTimer(window, EditTimer, 500, nullptr); // the double-click time
            }
            return 0;
        }
        if (hit.Item != nullptr && hit.Flags == TVHT_ONITEMBUTTON) {
            Expand(window, data, hit.Item, TVE_TOGGLE, true);
        } else if (hit.Item != nullptr && hit.Flags == TVHT_ONITEMSTATEICON) {
            // The box turns over unless the parent handles the click.
            if (SendClick(window, NM_CLICK) == 0 && data.Nodes.count(id) != 0)
                ToggleCheck(window, data, data.Nodes[id].get());
            return 0;
        } else if (hit.Item != nullptr &&
                   ((hit.Flags & TVHT_ONITEM) != 0 || ((Style(window) & TVS_FULLROWSELECT) != 0 &&
                                                       (hit.Flags & (TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT)) != 0))) {
            if (SendClick(window, NM_CLICK) == 0 && data.Nodes.count(id) != 0)
                Select(window, data, data.Nodes[id].get(), TVC_BYMOUSE);
            return 0;
        }
        SendClick(window, NM_CLICK);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        // Calls off the edit that the first click of the pair may have started to wait for.
        data.EditWaiting = false;
        KillTimer(window, EditTimer);
        const Hit hit = HitTest(window, data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        const std::uintptr_t id = hit.Item != nullptr ? hit.Item->Id : 0;
        // Each press on a button toggles it, so two quick ones leave the item as it was.
        if (hit.Item != nullptr && hit.Flags == TVHT_ONITEMBUTTON) {
            Expand(window, data, hit.Item, TVE_TOGGLE, true); // the second press of two
            return 0;
        }
        if (SendClick(window, NM_DBLCLK) == 0 && hit.Item != nullptr && (hit.Flags & TVHT_ONITEM) != 0 &&
            data.Nodes.count(id) != 0)
            Expand(window, data, data.Nodes[id].get(), TVE_TOGGLE, true);
        return 0;
    }
    case WM_RBUTTONDOWN: {
        SetFocus(window);
        const Hit hit = HitTest(window, data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // Remembers the item under the press, or null beside the labels and images, for
        // WM_RBUTTONUP to compare with.
        data.RightPressed = (hit.Flags & TVHT_ONITEM) != 0 ? hit.Item : nullptr;
        data.RightPending = true;
        if (data.RightPressed != nullptr) {
            data.DropHilite = data.RightPressed; // shown while the button is held
            InvalidateNode(window, data, data.RightPressed);
        }
        return 0;
    }
    case WM_RBUTTONUP: {
        // A release without a press seen here is ignored.
        if (!data.RightPending)
            return 0;
        data.RightPending = false;
        // The mark is removed only if it is still the one set by the press. A drop target chosen
        // by the parent meanwhile stays.
        if (data.DropHilite != nullptr && data.DropHilite == data.RightPressed) {
            InvalidateNode(window, data, data.DropHilite);
            data.DropHilite = nullptr;
        }
        data.RightPressed = nullptr;
        // Unless the parent handles the click, it asks for the context menu.
        if (SendClick(window, NM_RCLICK) == 0 && IsWindow(window)) {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // WM_CONTEXTMENU carries screen coordinates, while the mouse message has client ones.
            ClientToScreen(window, &point);
            SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(point.x, point.y));
        }
        return 0;
    }
    default: return std::nullopt;
    }
}

} // namespace TreeViewDetail

using namespace TreeViewDetail;

// Offers a message to the font handling, then TreeMessage, then WindowMessage, and lastly to
// DefWindowProcW; the first to take it ends the chain. The state is attached on WM_NCCREATE before
// the first lookup.
LRESULT TreeViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<TreeData>());
    if (FontMessage(window, message, wParam, lParam, result)) {
        if (message == WM_SETFONT)
            if (auto* data = StateOf<TreeData>(window)) {
                // Widths measured with the old font no longer hold. WidestText starts again from 0
                // and grows as Paint meets the rows.
                for (auto& [id, node] : data->Nodes)
                    node->Width = -1;
                data->WidestText = 0;
                Changed(window, *data);
            }
        return result;
    }
    auto* data = StateOf<TreeData>(window);
    // Without state there is nothing to work on, so the default procedure answers.
    if (data == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    if (const std::optional<LRESULT> handled = TreeMessage(window, *data, message, wParam, lParam))
        return *handled;
    if (const std::optional<LRESULT> handled = WindowMessage(window, *data, message, wParam, lParam))
        return *handled;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User
