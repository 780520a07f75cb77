#include <UI/ControlBase.h>

#include "Internal/EventHandler.h"

#include <Core/LogRecord.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/System/ThreadContext.h>
#include <Outside/User/WindowText.h>
#include <Platform/RichError.h>
#include <UI/Theme.h>

#include <exception>
#include <stdexcept>

namespace UI::impl {

namespace {

constexpr const char* Source = "FrameworkGui/Source/ControlBase";

// Handler ids count per thread and per kind.
thread_local std::uint64_t t_messageHandlerIds = 0;
thread_local std::uint64_t t_commandHandlerIds = 0;
thread_local std::uint64_t t_notifyHandlerIds = 0;

template <class... Args>
void LogError(const char* function, int line, const char* format, const Args&... args) {
    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, Source, line, format, args...);
}

template <class T, class F>
std::shared_ptr<const std::vector<T>> Changed(const std::shared_ptr<const std::vector<T>>& list, F&& change) {
    auto copy = list != nullptr ? std::make_shared<std::vector<T>>(*list) : std::make_shared<std::vector<T>>();
    change(*copy);
    return copy;
}

LPCWSTR CursorResource(int kind) {
    switch (kind) {
    case Cross: return IDC_CROSS;
    case Hand: return IDC_HAND;
    case IBeam: return IDC_IBEAM;
    case No: return IDC_NO;
    case SizeAll: return IDC_SIZEALL;
    case SizeNS: return IDC_SIZENS;
    case SizeNWSE: return IDC_SIZENWSE;
    case SizeNESW: return IDC_SIZENESW;
    case SizeWE: return IDC_SIZEWE;
    case UpArrow: return IDC_UPARROW;
    case Wait: return IDC_WAIT;
    default: return IDC_ARROW;
    }
}

} // namespace

// ---- WindowClassImpl

WindowClassImpl::WindowClassImpl(const std::u16string& name, COLORREF color, const Core::Ptr<Core::IObject>& icon)
    : m_name(name), m_color(color) {
    HINSTANCE instance = Internal::GetModuleInstance();
    WNDCLASSEXW existing{};
    if (GetClassInfoExW(instance, name.c_str(), &existing))
        throw std::runtime_error("Class name already exists: " + Outside::ToUtf8(name));
    if (icon != nullptr)
        m_icon = Core::Ptr<IIcon>(Core::PtrCast<IIcon>(icon));
    m_class.cbSize = sizeof m_class;
    m_class.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    m_class.lpfnWndProc = &Internal::WindowProcedure;
    m_class.hInstance = instance;
    m_class.hbrBackground = CreateSolidBrush(color);
    m_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    m_class.hIcon = m_icon != nullptr ? m_icon->GetHandle() : LoadIconW(nullptr, IDI_APPLICATION);
    m_class.hIconSm = m_class.hIcon;
    m_class.lpszClassName = m_name.c_str();
    if (RegisterClassExW(&m_class) == 0) {
        DeleteObject(m_class.hbrBackground);
        Platform::Windows::RichError::ThrowLastWin32("Window class could not be registered");
    }
}

WindowClassImpl::WindowClassImpl(const std::u16string& name, const Core::Ptr<Core::IObject>& icon)
    : WindowClassImpl(name, GetThemeColors().windowBackground.ToColorRef(), icon) {}

WindowClassImpl::~WindowClassImpl() {
    DeleteObject(m_class.hbrBackground);
    UnregisterClassW(m_name.c_str(), m_class.hInstance);
}

// ---- ControlBaseImpl

ControlBaseImpl::ControlBaseImpl() = default;

ControlBaseImpl::~ControlBaseImpl() {
    // Messages still on their way find the control gone.
    m_life->End();
    if (m_window != nullptr && GetWindowThreadProcessId(m_window, nullptr) == ZRSystem_GetCurrentThreadId())
        RemoveAllTimers();
    for (HBRUSH brush : {m_windowBrush, m_staticBrush, m_editBrush})
        if (brush != nullptr)
            DeleteObject(brush);
}

bool ControlBaseImpl::HandleEvents(std::uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    auto found = m_messages.find(static_cast<int>(message));
    if (found == m_messages.end() || found->second == nullptr)
        return false;
    const List<MessageEntry> list = found->second;
    bool handled = false;
    for (const MessageEntry& entry : *list) {
        const MessageHandler handler = entry.Handler;
        if (!handler)
            continue;
        try {
            if (handler(GetHandle(), wParam, lParam, result))
                handled = true;
        } catch (const std::exception& e) {
            LogError("UI::impl::ControlBaseImpl::HandleEvents", __LINE__, "UI (%d) Handler: %d, Exception: %s",
                     static_cast<int>(message), static_cast<int>(entry.Id), e.what());
            OnHandleErrors(Core::MakeError(0, e.what()).GetRaw());
        } catch (...) {
            LogError("UI::impl::ControlBaseImpl::HandleEvents", __LINE__,
                     "UI (%d) Handler: %d, Exception: Unknown exception", static_cast<int>(message),
                     static_cast<int>(entry.Id));
            OnHandleErrors(Core::MakeError(0, "Unknown exception").GetRaw());
        }
    }
    return handled;
}

bool ControlBaseImpl::Show(int command) {
    const bool result = ShowWindow(m_window, command) != 0;
    if (command != SW_HIDE)
        SetForeground();
    return result;
}

void ControlBaseImpl::SetParent(IControl* parent) {
    ::SetParent(m_window, parent != nullptr ? parent->GetHandle() : nullptr);
}

void ControlBaseImpl::SetOwner(IControl* owner) {
    SetWindowLongPtrW(m_window, GWLP_HWNDPARENT, owner != nullptr ? reinterpret_cast<LONG_PTR>(owner->GetHandle()) : 0);
}

void ControlBaseImpl::SetForeground() { SetForegroundWindow(m_window); }
void ControlBaseImpl::SetFocus() { ::SetFocus(m_window); }

void ControlBaseImpl::AddStyle(DWORD bits) {
    SetWindowLongPtrW(m_window, GWL_STYLE, GetWindowLongPtrW(m_window, GWL_STYLE) | static_cast<LONG_PTR>(bits));
}
void ControlBaseImpl::RemoveStyle(DWORD bits) {
    SetWindowLongPtrW(m_window, GWL_STYLE, GetWindowLongPtrW(m_window, GWL_STYLE) & ~static_cast<LONG_PTR>(bits));
}
bool ControlBaseImpl::HasStyle(DWORD bits) {
    return (static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_STYLE)) & bits) == bits;
}
void ControlBaseImpl::AddExStyle(DWORD bits) {
    SetWindowLongPtrW(m_window, GWL_EXSTYLE, GetWindowLongPtrW(m_window, GWL_EXSTYLE) | static_cast<LONG_PTR>(bits));
}
void ControlBaseImpl::RemoveExStyle(DWORD bits) {
    SetWindowLongPtrW(m_window, GWL_EXSTYLE, GetWindowLongPtrW(m_window, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(bits));
}

void ControlBaseImpl::SetPosition(int x, int y) { SetWindowPos(m_window, nullptr, x, y, 0, 0, SWP_NOSIZE); }

void ControlBaseImpl::CenterAt(int x, int y) {
    const auto [width, height] = GetClientSize();
    SetPosition(x - width / 2, y - height / 2);
}

void ControlBaseImpl::SetSize(int width, int height) {
    SetWindowPos(m_window, nullptr, 0, 0, width, height, SWP_NOMOVE);
}

void ControlBaseImpl::SetOpacity(std::uint8_t alpha) {
    AddExStyle(WS_EX_LAYERED);
    SetLayeredWindowAttributes(m_window, 0, alpha, LWA_ALPHA);
}

bool ControlBaseImpl::IsVisible() { return IsWindowVisible(m_window) != 0; }
void ControlBaseImpl::Enable(bool enable) { EnableWindow(m_window, enable ? TRUE : FALSE); }

bool ControlBaseImpl::IsDpiAware() {
    const DPI_AWARENESS_CONTEXT context = GetWindowDpiAwarenessContext(m_window);
    return context == DPI_AWARENESS_CONTEXT_SYSTEM_AWARE || context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE ||
           context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
}

int ControlBaseImpl::GetDpi() { return GetWindowDpi(m_window); }

std::uint64_t ControlBaseImpl::AddMessageHandler(int message, MessageHandler handler) {
    const std::uint64_t id = ++t_messageHandlerIds;
    auto& list = m_messages[message];
    list = Changed(list, [&](std::vector<MessageEntry>& v) { v.push_back({id, std::move(handler)}); });
    return id;
}

void ControlBaseImpl::RemoveMessageHandler(int message, std::uint64_t handlerId) {
    auto found = m_messages.find(message);
    if (found == m_messages.end())
        return;
    found->second = Changed(found->second, [&](std::vector<MessageEntry>& v) {
        std::erase_if(v, [&](const MessageEntry& e) { return e.Id == handlerId; });
    });
}

void ControlBaseImpl::RemoveMessageHandlers(int message) {
    auto found = m_messages.find(message);
    if (found != m_messages.end())
        found->second = std::make_shared<const std::vector<MessageEntry>>();
}

std::uint64_t ControlBaseImpl::AddCommandHandler(int commandId, std::function<void()> handler) {
    const std::uint64_t id = ++t_commandHandlerIds;
    auto& list = m_commands[commandId];
    list = Changed(list, [&](std::vector<CommandEntry>& v) { v.push_back({id, std::move(handler)}); });
    return id;
}

std::uint64_t ControlBaseImpl::AddNotifyHandler(int code, int controlId, NotifyHandler handler) {
    const std::uint64_t id = ++t_notifyHandlerIds;
    auto& list = m_notifications[code][controlId];
    list = Changed(list, [&](std::vector<NotifyEntry>& v) { v.push_back({id, std::move(handler)}); });
    return id;
}

int ControlBaseImpl::AddTimer(std::uint32_t interval, std::function<void()> handler) {
    const std::uint64_t id = m_timerCounter + 1;
    m_timerCounter = id;
    ::SetTimer(m_window, static_cast<UINT_PTR>(id), interval, nullptr);
    m_timers[id] = std::move(handler);
    return static_cast<int>(id);
}

bool ControlBaseImpl::SetTimerInterval(std::uint64_t timerId, std::uint32_t interval) {
    if (m_timers.count(timerId) == 0)
        return false;
    ::SetTimer(m_window, static_cast<UINT_PTR>(timerId), interval, nullptr);
    return true;
}

void ControlBaseImpl::RemoveTimer(std::uint64_t timerId) {
    ::KillTimer(m_window, static_cast<UINT_PTR>(timerId));
    m_timers.erase(timerId);
}

void ControlBaseImpl::RemoveAllTimers() {
    const auto timers = m_timers;
    for (const auto& entry : timers)
        RemoveTimer(entry.first);
}

void ControlBaseImpl::AddErrorHandler(int key, ErrorHandler handler) { m_errorHandlers[key] = std::move(handler); }

void ControlBaseImpl::OnHandleErrors(Core::IErrorCode* error) {
    const auto handlers = m_errorHandlers;
    for (const auto& [key, handler] : handlers) {
        if (!handler)
            continue;
        try {
            handler(Core::ErrorCode(Core::Ptr<Core::IErrorCode>(error)));
        } catch (const std::exception& e) {
            LogError("UI::impl::ControlBaseImpl::OnHandleErrors", __LINE__, "UI Error Handler: %d, Exception: %s", key,
                     e.what());
        } catch (...) {
            LogError("UI::impl::ControlBaseImpl::OnHandleErrors", __LINE__,
                     "UI Error Handler: %d, Exception: Unknown exception", key);
        }
    }
}

void ControlBaseImpl::SetDefaultEvents(bool dialogItem) {
    AddMessageHandler(WM_COMMAND, [this](HWND, WPARAM wParam, LPARAM, LRESULT&) {
        auto found = m_commands.find(static_cast<int>(LOWORD(wParam)));
        if (found == m_commands.end() || found->second == nullptr)
            return false;
        const List<CommandEntry> list = found->second;
        bool handled = false;
        for (const CommandEntry& entry : *list) {
            const std::function<void()> handler = entry.Handler;
            if (!handler)
                continue;
            try {
                handler();
                handled = true;
            } catch (const std::exception& e) {
                LogError("UI::impl::ControlBaseImpl::SetDefaultEvents", __LINE__, "WM_COMMAND Exception: %s", e.what());
                OnHandleErrors(Core::MakeError(0, e.what()).GetRaw());
            } catch (...) {
                LogError("UI::impl::ControlBaseImpl::SetDefaultEvents", __LINE__, "WM_COMMAND Exception: %s",
                         "Unknown exception");
                OnHandleErrors(Core::MakeError(0, "Unknown exception").GetRaw());
            }
        }
        return handled;
    });
    AddMessageHandler(WM_TIMER, [this](HWND, WPARAM wParam, LPARAM, LRESULT&) {
        auto found = m_timers.find(static_cast<std::uint64_t>(wParam));
        if (found == m_timers.end())
            return false;
        // A copy: the handler may remove its own timer.
        const std::function<void()> handler = found->second;
        try {
            if (handler)
                handler();
            return true;
        } catch (const std::exception& e) {
            LogError("UI::impl::ControlBaseImpl::SetDefaultEvents", __LINE__, "WM_TIMER Exception: %s", e.what());
            OnHandleErrors(Core::MakeError(0, e.what()).GetRaw());
        } catch (...) {
            LogError("UI::impl::ControlBaseImpl::SetDefaultEvents", __LINE__, "WM_TIMER Exception: Unknown exception");
            OnHandleErrors(Core::MakeError(0, "Unknown exception").GetRaw());
        }
        return false;
    });
    AddMessageHandler(WM_NOTIFY, [this](HWND window, WPARAM, LPARAM lParam, LRESULT& result) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header == nullptr)
            return false;
        auto code = m_notifications.find(static_cast<int>(header->code));
        if (code == m_notifications.end())
            return false;
        auto found = code->second.find(static_cast<int>(static_cast<std::uint32_t>(header->idFrom)));
        if (found == code->second.end() || found->second == nullptr)
            return false;
        const List<NotifyEntry> list = found->second;
        bool handled = false;
        for (const NotifyEntry& entry : *list) {
            const NotifyHandler handler = entry.Handler;
            if (handler && handler(window, header, result))
                handled = true;
        }
        return handled;
    });
    AddMessageHandler(WM_USER_DISPATCH, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        std::function<void()> function;
        while (m_dispatchQueue.TryPop(function)) {
            try {
                if (function)
                    function();
            } catch (const std::exception& e) {
                LogError("UI::impl::ControlBaseImpl::SetDefaultEvents", __LINE__, "WM_USER_DISPATCH Exception: %s",
                         e.what());
                OnHandleErrors(Core::MakeError(0, e.what()).GetRaw());
            } catch (...) {
                LogError("UI::impl::ControlBaseImpl::SetDefaultEvents", __LINE__,
                         "WM_USER_DISPATCH Exception: Unknown exception");
                OnHandleErrors(Core::MakeError(0, "Unknown exception").GetRaw());
            }
            function = nullptr;
        }
        return false;
    });
    if (dialogItem)
        return;
    const auto color = [this](int kind) {
        return [this, kind](HWND, WPARAM wParam, LPARAM, LRESULT& result) {
            HBRUSH brush = kind == 0 ? m_windowBrush : kind == 1 ? m_staticBrush : m_editBrush;
            COLORREF background = kind == 0 ? m_windowBackground : kind == 1 ? m_staticBackground : m_editBackground;
            return OnColorMessage(reinterpret_cast<HDC>(wParam), brush, background, result);
        };
    };
    AddMessageHandler(WM_CTLCOLORDLG, color(0));
    AddMessageHandler(WM_CTLCOLORSTATIC, color(1));
    AddMessageHandler(WM_CTLCOLORBTN, color(0));
    AddMessageHandler(WM_CTLCOLOREDIT, color(2));
    AddMessageHandler(WM_CTLCOLORSCROLLBAR, color(0));
    AddMessageHandler(WM_CTLCOLORLISTBOX, color(0));
    AddMessageHandler(WM_DPICHANGED, [this](HWND window, WPARAM, LPARAM lParam, LRESULT&) {
        UpdateDefaultFont();
        if (m_font != nullptr)
            SendToDescendants(m_font->GetHandle());
        if (const auto* suggested = reinterpret_cast<const RECT*>(lParam))
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return false;
    });
}

bool ControlBaseImpl::OnColorMessage(HDC dc, HBRUSH brush, COLORREF color, LRESULT& result) {
    ::SetTextColor(dc, m_textColor);
    if (m_backgroundMode == 0)
        SetBkMode(dc, OPAQUE);
    else if (m_backgroundMode == 1)
        SetBkMode(dc, TRANSPARENT);
    if (brush != nullptr) {
        SetBkColor(dc, color);
        result = reinterpret_cast<LRESULT>(brush);
    }
    return true;
}

void ControlBaseImpl::SetText(const std::u16string& text) { SetWindowTextW(m_window, text.c_str()); }

std::u16string ControlBaseImpl::GetText() { return Outside::WindowText(m_window); }

LRESULT ControlBaseImpl::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(m_window, message, wParam, lParam);
}

void ControlBaseImpl::SendToDescendants(HFONT font) {
    EnumChildWindows(
        m_window,
        [](HWND child, LPARAM lParam) -> BOOL {
            SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(lParam), TRUE);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(font));
}

void ControlBaseImpl::SetFont(IFont* font) {
    IFont* used = font != nullptr ? font : m_font.GetRaw();
    SendMessageW(m_window, WM_SETFONT, reinterpret_cast<WPARAM>(used != nullptr ? used->GetHandle() : nullptr), TRUE);
}

void ControlBaseImpl::UpdateDefaultFont() {
    Core::Ptr<IFont> font;
    CreateDefaultFont(GetDpi(), font.GetAddressOf());
    m_font = font;
    SendMessageW(m_window, WM_SETFONT, reinterpret_cast<WPARAM>(m_font != nullptr ? m_font->GetHandle() : nullptr),
                 TRUE);
}

void ControlBaseImpl::SetTextColor(COLORREF color) {
    m_textColor = color;
    UpdateWindow(m_window);
}

void ControlBaseImpl::SetColors(COLORREF window, COLORREF staticBackground, COLORREF edit) {
    m_windowBackground = window;
    m_staticBackground = staticBackground;
    m_editBackground = edit;
    for (HBRUSH* brush : {&m_windowBrush, &m_staticBrush, &m_editBrush})
        if (*brush != nullptr) {
            DeleteObject(*brush);
            *brush = nullptr;
        }
    m_windowBrush = CreateSolidBrush(window);
    m_staticBrush = CreateSolidBrush(staticBackground);
    m_editBrush = CreateSolidBrush(edit);
    UpdateWindow(m_window);
}

void ControlBaseImpl::SetBackgroundColor(COLORREF color) { SetColors(color, color, color); }
void ControlBaseImpl::SetBackgroundMode(int mode) { m_backgroundMode = mode; }

void ControlBaseImpl::ApplyThemeColors() {
    const ThemeColors palette = GetThemeColors();
    SetColors(palette.windowBackground.ToColorRef(), palette.staticBackground.ToColorRef(),
              palette.editBackground.ToColorRef());
    m_textColor = palette.text.ToColorRef();
    UpdateWindow(m_window);
}

void ControlBaseImpl::RefreshDarkMode(bool allow) {
    if (Internal::GetDarkModeFunctions().AllowDarkModeForWindow != nullptr)
        Internal::GetDarkModeFunctions().AllowDarkModeForWindow(m_window, allow);
    SendMessageW(m_window, WM_THEMECHANGED, 0, 0);
    RefreshTitleBarTheme(m_window);
    UpdateWindow(m_window);
}

void ControlBaseImpl::SetCursorType(int kind) {
    m_cursor = kind;
    ::SetCursor(LoadCursorW(nullptr, CursorResource(kind)));
}

std::pair<int, int> ControlBaseImpl::ClientToScreen(int x, int y) {
    POINT point{x, y};
    ::ClientToScreen(m_window, &point);
    return {point.x, point.y};
}

std::pair<int, int> ControlBaseImpl::GetOffsetTo(HWND other) {
    POINT mine{0, 0}, theirs{0, 0};
    ::ClientToScreen(m_window, &mine);
    ::ClientToScreen(other, &theirs);
    return {mine.x - theirs.x, mine.y - theirs.y};
}

std::pair<int, int> ControlBaseImpl::GetPositionInParent() { return GetOffsetTo(::GetParent(m_window)); }

std::pair<int, int> ControlBaseImpl::GetClientSize() {
    RECT client{};
    GetClientRect(m_window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

std::vector<HWND> ControlBaseImpl::FindChildWindows(const std::u16string& className, const std::u16string& text) {
    struct Search {
        const std::u16string* ClassName;
        const std::u16string* Text;
        std::vector<HWND> Found;
    } search{&className, &text, {}};
    if (m_window == nullptr)
        return {};
    EnumChildWindows(
        m_window,
        [](HWND child, LPARAM lParam) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(lParam);
            char16_t name[256] = {};
            RealGetWindowClassW(child, name, 256);
            if (!s.ClassName->empty() && *s.ClassName != name)
                return TRUE;
            if (!s.Text->empty()) {
                const int length = GetWindowTextLengthW(child);
                std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
                text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), length + 1)));
                if (*s.Text != text)
                    return TRUE;
            }
            s.Found.push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

void ControlBaseImpl::CenterOver(IControl* other) {
    if (other == nullptr)
        return;
    RECT client{};
    GetClientRect(other->GetHandle(), &client);
    POINT center{(client.right - client.left) / 2, (client.bottom - client.top) / 2};
    ::ClientToScreen(other->GetHandle(), &center);
    CenterAt(center.x, center.y);
}

// ---- BasicControlImpl

BasicControlImpl::~BasicControlImpl() {
    if (m_window == nullptr)
        return;
    if (!Internal::EventHandler::Current().Unregister(m_window))
        PostMessageW(m_window, Internal::DetachMessage, 0, 0);
}

void BasicControlImpl::CreateWindowOf(DWORD exStyle, const std::u16string& className, const std::u16string& title,
                                      DWORD style, int x, int y, int width, int height, HWND parent) {
    // The control lives at least until its window has been made.
    Core::Ptr<IControl> self(static_cast<IControl*>(this));
    HWND window = CreateWindowExW(exStyle, className.c_str(), title.c_str(), style, x, y, width, height, parent,
                                  nullptr, nullptr, &self);
    if (window == nullptr)
        Platform::Windows::RichError::ThrowWin32(static_cast<std::int32_t>(GetLastError()),
                                                 "Window could not be created");
    m_window = window;
    ApplyThemeColors();
    SetDefaultEvents(false);
    UpdateDefaultFont();
}

void BasicControlImpl::Create(const Core::Ptr<Core::IObject>& windowClass, const std::u16string& title, int width,
                              int height) {
    CreateEx(0, windowClass, title, WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CW_USEDEFAULT,
             CW_USEDEFAULT, width, height, nullptr);
}

void BasicControlImpl::Create(const std::u16string& title, int width, int height) {
    CreateEx(0, title, WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, width,
             height, nullptr);
}

void BasicControlImpl::CreateHost(IControl* parent) { CreateHost(parent != nullptr ? parent->GetHandle() : nullptr); }

void BasicControlImpl::AttachDialogItem(IControl* parent, int id) {
    AttachDialogItem(parent != nullptr ? parent->GetHandle() : nullptr, id);
}

void BasicControlImpl::CreateEx(DWORD exStyle, const Core::Ptr<Core::IObject>& windowClass, const std::u16string& title,
                                DWORD style, int x, int y, int width, int height, HWND parent) {
    m_windowClass = windowClass.Cast<WindowClassImpl>();
    const DpiScale scale(GetSystemDpi());
    CreateWindowOf(exStyle, m_windowClass->GetName(), title, style, x, y, scale.Scale(width), scale.Scale(height),
                   parent);
}

void BasicControlImpl::CreateEx(DWORD exStyle, const std::u16string& title, DWORD style, int x, int y, int width,
                                int height, HWND parent) {
    const std::u16string className = Internal::RegisterWindowClass(u"HalvernWin32");
    const DpiScale scale(GetSystemDpi());
    CreateWindowOf(exStyle, className, title, style, x, y, scale.Scale(width), scale.Scale(height), parent);
}

void BasicControlImpl::Create(HWND parent, int width, int height) {
    const std::u16string className = Internal::RegisterWindowClass(u"HalvernWin32");
    const DpiScale scale(GetWindowDpi(parent));
    CreateWindowOf(0, className, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                   scale.Scale(width), scale.Scale(height), parent);
}

void BasicControlImpl::CreateHost(HWND parent) {
    const std::u16string className = Internal::RegisterWindowClass(u"HalvernWin32");
    if (parent != nullptr) {
        RECT client{};
        GetClientRect(parent, &client);
        CreateWindowOf(0, className, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                       client.right - client.left, client.bottom - client.top, parent);
    } else {
        CreateWindowOf(0, className, u"", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CW_USEDEFAULT,
                       CW_USEDEFAULT, 800, 600, nullptr);
    }
}

void BasicControlImpl::AttachDialogItem(HWND dialog, int id) {
    HWND item = dialog != nullptr ? GetDlgItem(dialog, id) : nullptr;
    if (item == nullptr)
        Platform::Windows::RichError::ThrowWin32(static_cast<std::int32_t>(GetLastError()),
                                                 "Window could not be created");
    m_window = item;
    m_dialogItemId = id;
    SetDefaultEvents(true);
}

} // namespace UI::impl
