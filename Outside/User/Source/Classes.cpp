#include "WindowState.h"

#include <cerrno>

namespace Outside::User {

std::u16string Lower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

std::u16string ClassKey(LPCWSTR name) {
    if (name == nullptr)
        return {};
    if (IS_INTRESOURCE(name))
        return u"#" + ToUtf16(std::to_string(reinterpret_cast<std::uintptr_t>(name)));
    return Lower(std::u16string_view(name, Utf16Length(name)));
}

} // namespace Outside::User

using namespace Outside::User;
using Outside::ToUtf16;
using Outside::Utf16Length;

extern "C" {

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) || windowClass->lpszClassName == nullptr ||
        IS_INTRESOURCE(windowClass->lpszClassName) || windowClass->lpfnWndProc == nullptr) {
        errno = EINVAL;
        return 0;
    }
    GetBackend(); // the standard classes first
    std::lock_guard lock(g_lock);
    const std::u16string key = ClassKey(windowClass->lpszClassName);
    if (g_classes.count(key) != 0) {
        errno = EEXIST;
        return 0;
    }
    WindowClass& entry = g_classes[key];
    entry.Name.assign(windowClass->lpszClassName, Utf16Length(windowClass->lpszClassName));
    entry.Class = *windowClass;
    entry.Class.lpszClassName = entry.Name.c_str();
    entry.Class.lpszMenuName = nullptr;
    entry.Atom = g_nextAtom++;
    return entry.Atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    std::lock_guard lock(g_lock);
    const std::u16string key = ClassKey(className);
    auto it = g_classes.find(key);
    if (it == g_classes.end()) {
        errno = ENOENT;
        return FALSE;
    }
    bool used = false;
    g_windows.ForEach([&](std::uintptr_t, const Window& w) { used = used || Lower(w.ClassName) == key; });
    if (used) {
        errno = EBUSY;
        return FALSE;
    }
    g_classes.erase(it);
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* windowClass) {
    GetBackend();
    std::lock_guard lock(g_lock);
    auto it = g_classes.find(ClassKey(className));
    if (it == g_classes.end()) {
        errno = ENOENT;
        return FALSE;
    }
    if (windowClass != nullptr)
        *windowClass = it->second.Class;
    return TRUE;
}

} // extern "C"
