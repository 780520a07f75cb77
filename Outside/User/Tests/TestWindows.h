#pragma once

#include <Outside/User/User.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace OutsideTests {

// A window class whose procedure forwards to a per-window std::function kept in GWLP_USERDATA.
using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

inline LRESULT CALLBACK_Forward(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (handler != nullptr && *handler)
        return (*handler)(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

inline const char16_t* TestClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CALLBACK_Forward;
        wc.hbrBackground = CreateSolidBrush(RGB(10, 20, 30));
        wc.lpszClassName = u"OutsideTestWindow";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return u"OutsideTestWindow";
}

inline HWND MakeWindow(Handler* handler, int width = 200, int height = 100, HWND parent = nullptr, int x = 0, int y = 0,
                       int id = 0) {
    const DWORD style = parent != nullptr ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
    return CreateWindowExW(0, TestClass(), u"test", style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, handler);
}

// The sizes a window was told of (WM_SIZE), in order.
struct SizeLog {
    std::vector<std::pair<int, int>> Sizes;
    Handler Procedure = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_SIZE)
            Sizes.emplace_back(LOWORD(lp), HIWORD(lp));
        return DefWindowProcW(w, m, wp, lp);
    };
};

// A menu item's description: its text, command id and state.
inline MENUITEMINFOW StringItem(const char16_t* text, UINT id, UINT state = MFS_ENABLED) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE;
    info.dwTypeData = const_cast<LPWSTR>(text);
    info.wID = id;
    info.fState = state;
    return info;
}

// A menu item at the end of the menu: its text, command id and state.
inline void AddMenuItem(HMENU menu, const char16_t* text, UINT id, UINT state = MFS_ENABLED) {
    const MENUITEMINFOW info = StringItem(text, id, state);
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &info);
}

// A submenu at the end of the menu, under its text.
inline void AddSubmenu(HMENU menu, const char16_t* text, HMENU sub) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_SUBMENU | MIIM_STRING;
    info.hSubMenu = sub;
    info.dwTypeData = const_cast<LPWSTR>(text);
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &info);
}

// Dispatches every message waiting now (no waiting).
inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace OutsideTests
