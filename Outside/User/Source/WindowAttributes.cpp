// A window's attributes beside its place in the tree: its class name and id, whether it takes
// input, its text, properties and visual style, and the registered message numbers.

#include "WindowState.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

using namespace Outside::User;
using Outside::Utf16Length;

namespace {

// The value of a window's property, taken away with `remove`; null where there is none.
HANDLE PropertyValue(HWND window, LPCWSTR name, bool remove) {
    // A stale handle and a null name both end in null. A property stored with a null value gives
    // the same answer, so the result alone doesn't tell whether the name was present.
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || name == nullptr)
        return nullptr;
    // SetPropW stores under the same ClassKey form, so lookups ignore case and also find names
    // given as integer atoms. A raw name used here would miss entries.
    auto it = w->Properties.find(ClassKey(name));
    if (it == w->Properties.end())
        return nullptr;
    HANDLE value = it->second;
    if (remove)
        w->Properties.erase(it);
    return value;
}

} // namespace

extern "C" {

// Copies at most size - 1 units and then a terminator, and returns the count without it: a 6-unit
// name with size 4 gives 3 units and returns 3.
int GetClassNameW(HWND window, LPWSTR buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    const std::size_t length = std::min<std::size_t>(w->ClassName.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(w->ClassName.data(), length, buffer);
    buffer[length] = 0;
    return static_cast<int>(length);
}

// The size is capped before the cast because a larger UINT would turn negative as an int, and
// GetClassNameW would refuse it.
UINT RealGetWindowClassW(HWND window, LPWSTR buffer, UINT size) {
    return static_cast<UINT>(GetClassNameW(window, buffer, static_cast<int>(std::min<UINT>(size, 0x7FFFFFFF))));
}

// Searches direct children only, in list order from bottom to top, so of two children with one id
// the lower is returned.
HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard lock(g_lock);
    Window* w = Find(dialog);
    if (w == nullptr)
        return nullptr;
    for (HWND child : w->Children)
        if (Window* c = Find(child); c != nullptr && c->Id == id)
            return child;
    errno = ENOENT;
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    return w == nullptr ? 0 : static_cast<int>(w->Id);
}

// Returns whether the window was disabled before, not whether the call worked. Enabling a window
// that is already enabled compares false with false and returns early, so no WM_ENABLE is sent.
BOOL EnableWindow(HWND window, BOOL enable) {
    bool wasDisabled;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr)
            return FALSE;
        wasDisabled = w->Disabled();
        if (wasDisabled == !enable)
            return wasDisabled;
        if (enable)
            w->Style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->Style |= WS_DISABLED;
    }
    // Sent after the lock is dropped and the style bit is set, so the handler already sees the new
    // state.
    CallProcedure(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    return w != nullptr && !w->Disabled();
}

// The text travels as a message, so a window procedure can keep its own; DefWindowProcW stores it
// in the window and updates the native title.
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!IsWindow(window))
        return FALSE;
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int size) {
    if (buffer == nullptr || size <= 0 || !IsWindow(window))
        return 0;
    return static_cast<int>(
        SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) {
    if (!IsWindow(window))
        return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetLayeredWindowAttributes(HWND window, COLORREF, BYTE alpha, DWORD flags) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || (w->ExStyle & WS_EX_LAYERED) == 0) {
        errno = EINVAL;
        return FALSE;
    }
    if ((flags & LWA_ALPHA) != 0) {
        w->Alpha = alpha;
        if (w->Native != 0)
            GetBackend().SetOpacity(w->Native, alpha);
    }
    return TRUE;
}

BOOL SetPropW(HWND window, LPCWSTR name, HANDLE value) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || name == nullptr)
        return FALSE;
    w->Properties[ClassKey(name)] = value;
    return TRUE;
}

HANDLE GetPropW(HWND window, LPCWSTR name) { return PropertyValue(window, name, false); }

HANDLE RemovePropW(HWND window, LPCWSTR name) { return PropertyValue(window, name, true); }

// The same name in any case gets the same number for the life of the process. New numbers stop
// after 0xFFFE, so the 16-bit counter can't wrap round to ordinary message numbers.
UINT RegisterWindowMessageW(LPCWSTR name) {
    if (name == nullptr || name[0] == 0) {
        errno = EINVAL;
        return 0;
    }
    const std::u16string key = Lower(std::u16string_view(name, Utf16Length(name)));
    std::lock_guard lock(g_lock);
    if (auto found = g_messages.find(key); found != g_messages.end())
        return found->second;
    if (g_nextAtom == 0xFFFF) {
        errno = ENOSPC;
        return 0;
    }
    const UINT number = g_nextAtom++;
    g_messages.emplace(key, number);
    return number;
}

LONG SetWindowTheme(HWND window, LPCWSTR subAppName, LPCWSTR) {
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr)
            return static_cast<LONG>(0x80070006); // E_HANDLE
        // A null name leaves the window unthemed, while an empty one sets Themed with an empty
        // Theme, so the two stay distinguishable.
        w->Themed = subAppName != nullptr;
        w->Theme = subAppName != nullptr ? std::u16string(subAppName, Utf16Length(subAppName)) : std::u16string();
    }
    SendMessageW(window, WM_THEMECHANGED, 0, 0);
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

// Returns the theme's full length even when the copy is cut: 8 units into a buffer of 5 writes 4
// and a terminator and returns 8. A null buffer just asks for the length.
int ZRUser_GetWindowTheme(HWND window, LPWSTR buffer, int size) {
    std::lock_guard lock(g_lock);
    const Window* w = Find(window);
    if (w == nullptr)
        return 0;
    if (buffer != nullptr && size > 0) {
        const std::size_t count = std::min<std::size_t>(w->Theme.size(), static_cast<std::size_t>(size) - 1);
        std::copy_n(w->Theme.data(), count, buffer);
        buffer[count] = 0;
    }
    return static_cast<int>(w->Theme.size());
}

} // extern "C"
