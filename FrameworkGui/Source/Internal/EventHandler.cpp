#include "EventHandler.h"

#include <UI/ControlBase.h>

#include <Core/LogRecord.h>
#include <Outside/Gdi/Utf16.h>
#include <UI/Theme.h>

#include <dlfcn.h>

#include <exception>
#include <mutex>

namespace UI::Internal {

namespace {
constexpr const char* Source = "FrameworkGui/Source/Internal/EventHandler";
}

EventHandler& EventHandler::Current() {
    thread_local EventHandler handler;
    return handler;
}

EventHandler::Entry EventHandler::MakeEntry(IControl* control) {
    Entry entry;
    entry.Control = control;
    if (auto* base = dynamic_cast<impl::ControlBaseImpl*>(control))
        entry.Life = base->GetLife();
    return entry;
}

bool EventHandler::HandleEvents(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    auto found = m_registry.find(window);
    if (found == m_registry.end())
        return false;
    // A copy: a handler may unregister the window meanwhile.
    const Entry entry = found->second;
    const LifeScope life(entry.Life.get());
    if (!life.Entered())
        return false;
    try {
        return entry.Control->HandleEvents(message, wParam, lParam, result);
    } catch (const std::exception& e) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "UI::Internal::EventHandler::HandleEvents", Source,
                                    __LINE__, "UI (%d) Exception: %s", static_cast<int>(message), e.what());
    } catch (...) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "UI::Internal::EventHandler::HandleEvents", Source,
                                    __LINE__, "UI (%d) Exception: Unknown exception", static_cast<int>(message));
    }
    return false;
}

void EventHandler::Register(HWND window, IControl* control) { m_registry[window] = MakeEntry(control); }

bool EventHandler::IsRegistered(HWND window) const { return m_registry.count(window) != 0; }

bool EventHandler::Unregister(HWND window) {
    auto found = m_registry.find(window);
    if (found == m_registry.end())
        return false;
    if (IsWindow(window) && m_previous.count(window) == 0)
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    m_registry.erase(found);
    return true;
}

bool EventHandler::Subclass(HWND window, IControl* control) {
    if (m_previous.count(window) != 0)
        return false;
    const LONG_PTR previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProcedure));
    if (previous == 0)
        return false;
    m_previous[window] = reinterpret_cast<WNDPROC>(previous);
    m_registry[window] = MakeEntry(control);
    return true;
}

bool EventHandler::Unsubclass(HWND window) {
    auto found = m_previous.find(window);
    if (found == m_previous.end())
        return false;
    m_registry.erase(window);
    if (IsWindow(window))
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(found->second));
    m_previous.erase(found);
    return true;
}

bool EventHandler::IsSubclassed(HWND window) const { return m_previous.count(window) != 0; }

std::int64_t EventHandler::GetDialogCode(HWND window) {
    auto found = m_registry.find(window);
    if (found == m_registry.end())
        return 0;
    const Entry entry = found->second;
    const LifeScope life(entry.Life.get());
    if (!life.Entered())
        return 0;
    return entry.Control->GetDialogCode();
}

std::int64_t EventHandler::GetDialogCodeMask(HWND window) {
    auto found = m_registry.find(window);
    if (found == m_registry.end())
        return 0;
    const Entry entry = found->second;
    const LifeScope life(entry.Life.get());
    if (!life.Entered())
        return 0;
    return entry.Control->GetDialogCodeMask();
}

WNDPROC EventHandler::GetPreviousProcedure(HWND window) const {
    auto found = m_previous.find(window);
    return found == m_previous.end() ? &DefWindowProcW : found->second;
}

LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    EventHandler& handler = EventHandler::Current();
    switch (message) {
    case WM_CREATE: {
        if (IsDarkMode()) {
            if (GetDarkModeFunctions().AllowDarkModeForWindow != nullptr)
                GetDarkModeFunctions().AllowDarkModeForWindow(window, true);
            RefreshTitleBarTheme(window);
        }
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (create != nullptr && create->lpCreateParams != nullptr) {
            const auto* control = static_cast<const Core::Ptr<IControl>*>(create->lpCreateParams);
            if (!control->IsEmpty())
                handler.Register(window, control->GetRaw());
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    case WM_DESTROY:
    case WM_NCDESTROY: return DefWindowProcW(window, message, wParam, lParam);
    case WM_GETDLGCODE: return static_cast<LRESULT>(handler.GetDialogCode(window));
    case DetachMessage: handler.Unregister(window); return DefWindowProcW(window, message, wParam, lParam);
    case WM_SETTINGCHANGE:
        if (IsColorSchemeChangeMessage(lParam)) {
            const DarkModeFunctions& functions = GetDarkModeFunctions();
            SetDarkMode(functions.ShouldAppsUseDarkMode != nullptr && functions.ShouldAppsUseDarkMode() &&
                        !IsHighContrast());
            RefreshTitleBarTheme(window);
        }
        break;
    default: break;
    }
    LRESULT result = 0;
    if (handler.HandleEvents(window, message, wParam, lParam, result))
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT SubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    EventHandler& handler = EventHandler::Current();
    if (message == WM_GETDLGCODE) {
        const std::int64_t code = handler.GetDialogCode(window);
        if (code != 0)
            return static_cast<LRESULT>(code);
        const LRESULT own = CallWindowProcW(handler.GetPreviousProcedure(window), window, message, wParam, lParam);
        return own & ~static_cast<LRESULT>(handler.GetDialogCodeMask(window));
    }
    if (message == DetachMessage)
        handler.Unsubclass(window);
    LRESULT result = 0;
    if (handler.HandleEvents(window, message, wParam, lParam, result))
        return result;
    return CallWindowProcW(handler.GetPreviousProcedure(window), window, message, wParam, lParam);
}

HINSTANCE GetModuleInstance() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&GetModuleInstance), &info) == 0)
        return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

std::u16string RegisterWindowClass(const std::u16string& name) {
    const std::u16string className = IsDarkMode() ? name + u"_DarkMode" : name;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    HINSTANCE instance = GetModuleInstance();
    WNDCLASSEXW existing{};
    if (GetClassInfoExW(instance, className.c_str(), &existing))
        return className;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
    wc.lpfnWndProc = &WindowProcedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Kept for the life of the process.
    wc.hbrBackground = CreateSolidBrush(GetThemeColors().windowBackground.ToColorRef());
    wc.lpszClassName = className.c_str();
    RegisterClassExW(&wc);
    return className;
}

} // namespace UI::Internal
