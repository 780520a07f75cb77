#include "WindowState.h"

#include <vector>

namespace {

// The dialog's descendants in creation order, depth first: the tab order.
void Collect(HWND parent, std::vector<HWND>& out) {
    struct Walk {
        HWND Parent;
        std::vector<HWND>* Out;
    } walk{parent, &out};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(data);
            if (GetParent(child) == w->Parent) {
                w->Out->push_back(child);
                Collect(child, *w->Out);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
}

bool IsTabStop(HWND window) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    return (style & WS_TABSTOP) != 0 && IsWindowVisible(window) && IsWindowEnabled(window);
}

// Enter presses the focused push button, else the dialog's default push button, else OK.
int EnterCommand(HWND dialog, HWND focus, LRESULT focusCode) {
    if ((focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0 && IsWindowEnabled(focus))
        return GetDlgCtrlID(focus);
    std::vector<HWND> items;
    Collect(dialog, items);
    for (HWND item : items)
        if ((SendMessageW(item, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0 && IsWindowEnabled(item) &&
            IsWindowVisible(item))
            return GetDlgCtrlID(item);
    return IDOK;
}

// Where `control` (or the item holding it) is in the dialog's items; the size when nowhere.
std::size_t PlaceOf(const std::vector<HWND>& items, HWND control) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == control || IsChild(items[i], control))
            return i;
    return items.size();
}

DWORD StyleOfItem(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }

// The siblings of the group an item belongs to: from the one with WS_GROUP at or before
// it up to the next one with WS_GROUP.
std::vector<HWND> GroupOf(const std::vector<HWND>& items, std::size_t at) {
    HWND parent = GetParent(items[at]);
    std::vector<HWND> siblings;
    std::size_t mine = 0;
    for (HWND item : items)
        if (GetParent(item) == parent) {
            if (item == items[at])
                mine = siblings.size();
            siblings.push_back(item);
        }
    std::size_t first = mine;
    while (first > 0 && (StyleOfItem(siblings[first]) & WS_GROUP) == 0)
        --first;
    std::size_t end = mine + 1;
    while (end < siblings.size() && (StyleOfItem(siblings[end]) & WS_GROUP) == 0)
        ++end;
    return {siblings.begin() + static_cast<std::ptrdiff_t>(first), siblings.begin() + static_cast<std::ptrdiff_t>(end)};
}

bool IsRadioButton(HWND window) { return (SendMessageW(window, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0; }

// Tabbing into a group of radio buttons lands on the checked one.
HWND CheckedInGroup(HWND dialog, HWND reached) {
    if (reached == nullptr || !IsRadioButton(reached))
        return reached;
    std::vector<HWND> items;
    Collect(dialog, items);
    const std::size_t at = PlaceOf(items, reached);
    if (at == items.size())
        return reached;
    for (HWND item : GroupOf(items, at))
        if (IsRadioButton(item) && SendMessageW(item, BM_GETCHECK, 0, 0) == BST_CHECKED && IsWindowVisible(item) &&
            IsWindowEnabled(item))
            return item;
    return reached;
}

// The next (or previous) visible, enabled item of the control's group, round the group.
HWND NextInGroup(HWND dialog, HWND control, bool previous) {
    std::vector<HWND> items;
    Collect(dialog, items);
    const std::size_t at = PlaceOf(items, control);
    if (at == items.size())
        return nullptr;
    const std::vector<HWND> group = GroupOf(items, at);
    std::size_t mine = 0;
    for (std::size_t i = 0; i < group.size(); ++i)
        if (group[i] == items[at])
            mine = i;
    for (std::size_t step = 1; step < group.size(); ++step) {
        const std::size_t i = previous ? (mine + group.size() - step) % group.size() : (mine + step) % group.size();
        if (IsWindowVisible(group[i]) && IsWindowEnabled(group[i]))
            return group[i];
    }
    return nullptr;
}

} // namespace

extern "C" {

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog))
        return nullptr;
    std::vector<HWND> items;
    Collect(dialog, items);
    std::vector<HWND> stops;
    for (HWND item : items)
        if (IsTabStop(item))
            stops.push_back(item);
    if (stops.empty())
        return nullptr;
    // From the control's place among all items, tab stop or not (a radio button reached by
    // a click or an arrow key has none of its own).
    const std::size_t at = PlaceOf(items, control);
    if (at == items.size())
        return previous ? stops.back() : stops.front();
    for (std::size_t step = 1; step <= items.size(); ++step) {
        const std::size_t i = previous ? (at + items.size() - step) % items.size() : (at + step) % items.size();
        if (IsTabStop(items[i]) && !IsChild(items[at], items[i]))
            return items[i];
    }
    return nullptr;
}

BOOL IsDialogMessageW(HWND dialog, MSG* message) {
    if (message == nullptr || !IsWindow(dialog))
        return FALSE;
    if (message->hwnd != dialog && !IsChild(dialog, message->hwnd))
        return FALSE;
    const bool keyDown = message->message == WM_KEYDOWN;
    const bool character = message->message == WM_CHAR;
    if (keyDown || character) {
        const auto key = static_cast<UINT>(message->wParam);
        const bool tab = keyDown ? key == VK_TAB : key == u'\t';
        const bool enter = keyDown ? key == VK_RETURN : key == u'\r';
        const bool escape = keyDown ? key == VK_ESCAPE : key == 0x1B;
        if (tab || enter || escape) {
            const LRESULT code =
                SendMessageW(message->hwnd, WM_GETDLGCODE, message->wParam, reinterpret_cast<LPARAM>(message));
            const bool wanted = (code & DLGC_WANTALLKEYS) != 0 || (tab && (code & DLGC_WANTTAB) != 0);
            if (!wanted) {
                if (character)
                    return TRUE; // the key's character is part of the navigation already done
                if (tab) {
                    const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
                    if (HWND next = CheckedInGroup(dialog, GetNextDlgTabItem(dialog, GetFocus(), back ? TRUE : FALSE));
                        next != nullptr) {
                        SetFocus(next);
                        // A field reached by the keyboard has its text selected.
                        if ((SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0)
                            SendMessageW(next, EM_SETSEL, 0, -1);
                    }
                } else {
                    const int id = enter ? EnterCommand(dialog, message->hwnd, code) : IDCANCEL;
                    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
                }
                return TRUE;
            }
        }
    }
    // Arrow keys move within a group of controls that do not take them themselves; an
    // automatic radio button reached so is chosen.
    if (keyDown && message->wParam >= VK_LEFT && message->wParam <= VK_DOWN) {
        const LRESULT code =
            SendMessageW(message->hwnd, WM_GETDLGCODE, message->wParam, reinterpret_cast<LPARAM>(message));
        if ((code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)) == 0 && (code & (DLGC_BUTTON | DLGC_RADIOBUTTON)) != 0) {
            const bool back = message->wParam == VK_LEFT || message->wParam == VK_UP;
            if (HWND next = NextInGroup(dialog, message->hwnd, back); next != nullptr) {
                SetFocus(next);
                if ((SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0 &&
                    (StyleOfItem(next) & 0x0F) == BS_AUTORADIOBUTTON)
                    SendMessageW(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
    }
    TranslateMessage(message);
    DispatchMessageW(message);
    return TRUE;
}

} // extern "C"
