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
    std::size_t at = stops.size();
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (stops[i] == control || IsChild(stops[i], control))
            at = i;
    if (at == stops.size())
        return previous ? stops.back() : stops.front();
    const std::size_t next = previous ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
    return stops[next];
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
                    if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), back ? TRUE : FALSE); next != nullptr) {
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
    TranslateMessage(message);
    DispatchMessageW(message);
    return TRUE;
}

} // extern "C"
