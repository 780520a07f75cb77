#include <UI/Window.h>

#include "Internal/EventHandler.h"

#include <UI/Theme.h>

#include <stdexcept>

namespace UI::impl {

WindowImpl::~WindowImpl() {
    if (m_window == nullptr)
        return;
    if (!Internal::EventHandler::Current().Unregister(m_window))
        PostMessageW(m_window, Internal::DetachMessage, 0, 0);
    for (HWND child : m_takenOver) {
        std::erase_if(m_anchored, [child](const Anchor& anchor) { return anchor.Window == child; });
        if (!Internal::EventHandler::Current().Unsubclass(child))
            PostMessageW(child, Internal::DetachMessage, 0, 0);
    }
    m_takenOver.clear();
    HWND parent = GetParent(m_window);
    if (!IsChild(parent, m_window) || parent == GetDesktopWindow())
        DestroyWindow(m_window);
    // The base must not unregister a second time.
    m_window = nullptr;
}

void WindowImpl::Create(const Core::Ptr<Core::IObject>& windowClass, const std::u16string& title, int width,
                        int height) {
    m_frontWhenCreated = GetForegroundWindow();
    BasicControlImpl::Create(windowClass, title, width, height);
    HandleOnSize();
}

void WindowImpl::Create(const std::u16string& title, int width, int height) {
    m_frontWhenCreated = GetForegroundWindow();
    BasicControlImpl::Create(title, width, height);
    HandleOnSize();
}

void WindowImpl::CreateEx(DWORD exStyle, const Core::Ptr<Core::IObject>& windowClass, const std::u16string& title,
                          DWORD style, int x, int y, int width, int height, HWND parent) {
    m_frontWhenCreated = GetForegroundWindow();
    BasicControlImpl::CreateEx(exStyle, windowClass, title, style, x, y, width, height, parent);
    HandleOnSize();
}

void WindowImpl::CreateEx(DWORD exStyle, const std::u16string& title, DWORD style, int x, int y, int width, int height,
                          HWND parent) {
    m_frontWhenCreated = GetForegroundWindow();
    BasicControlImpl::CreateEx(exStyle, title, style, x, y, width, height, parent);
    HandleOnSize();
}

void WindowImpl::HandleOnSize() {
    GetClientRect(m_window, &m_initialClient);
    m_lastClient = m_initialClient;
    AddMessageHandler(WM_SIZE, [this](HWND, WPARAM, LPARAM lParam, LRESULT&) { return OnSize(lParam); });
    AddMessageHandler(WM_CLOSE, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        m_modal = false;
        return false;
    });
}

bool WindowImpl::OnSize(LPARAM lParam) {
    if (m_anchored.empty())
        return false;
    const int width = LOWORD(lParam), height = HIWORD(lParam);
    if (width < m_initialClient.right - m_initialClient.left || height < m_initialClient.bottom - m_initialClient.top)
        return false;
    const int dx = width - (m_lastClient.right - m_lastClient.left);
    const int dy = height - (m_lastClient.bottom - m_lastClient.top);
    for (const Anchor& anchor : m_anchored) {
        RECT rect{};
        if (!GetWindowRect(anchor.Window, &rect))
            continue;
        MapWindowPoints(nullptr, GetParent(anchor.Window), reinterpret_cast<POINT*>(&rect), 2);
        SetWindowPos(anchor.Window, nullptr, static_cast<int>(rect.left + dx * anchor.X),
                     static_cast<int>(rect.top + dy * anchor.Y),
                     static_cast<int>(rect.right - rect.left + dx * anchor.Width),
                     static_cast<int>(rect.bottom - rect.top + dy * anchor.Height), 0);
    }
    InvalidateRect(m_window, nullptr, TRUE);
    GetClientRect(m_window, &m_lastClient);
    return true;
}

void WindowImpl::AddAnchoredChild(HWND child, double x, double y, double width, double height) {
    m_anchored.push_back({child, x, y, width, height});
}

namespace {

// The top-level window a modal window is shown over: its owner, else the program's window in
// front as it was made (or as it shows), never itself, which becomes its owner.
HWND ModalOwner(HWND modal, HWND frontWhenCreated) {
    if ((GetWindowLongPtrW(modal, GWL_STYLE) & WS_CHILD) != 0)
        return nullptr;
    HWND owner = reinterpret_cast<HWND>(GetWindowLongPtrW(modal, GWLP_HWNDPARENT));
    if (owner == nullptr) {
        for (HWND front : {frontWhenCreated, GetForegroundWindow()}) {
            front = front != nullptr && IsWindow(front) ? GetAncestor(front, GA_ROOT) : nullptr;
            if (front != nullptr && front != modal && IsWindowVisible(front)) {
                owner = front;
                break;
            }
        }
        if (owner == nullptr)
            return nullptr;
        SetWindowLongPtrW(modal, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    }
    return GetAncestor(owner, GA_ROOT);
}

} // namespace

int WindowImpl::ShowModal(bool waitAlertably, bool allWindows) {
    HWND owner = ModalOwner(m_window, m_frontWhenCreated);
    const bool ownerEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerEnabled)
        EnableWindow(owner, FALSE);
    Show(SW_SHOW);
    m_modal = true;
    HWND filter = allWindows ? nullptr : m_window;
    // The window may go while its handlers run; keep the object for the loop.
    Core::Ptr<IControl> self(static_cast<IControl*>(this));
    do {
        MSG msg{};
        bool fetched = false;
        if (waitAlertably) {
            const DWORD rc =
                MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, 0x1CFF, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
            if (rc == WAIT_FAILED)
                break; // the display is gone: no input will come
            if (rc == WAIT_OBJECT_0)
                fetched = PeekMessageW(&msg, filter, 0, 0, PM_REMOVE) != 0;
        } else {
            const BOOL got = GetMessageW(&msg, filter, 0, 0);
            if (got == -1 && IsWindow(m_window))
                break; // the display is gone: no input will come
            fetched = got != -1;
        }
        if (!fetched)
            continue;
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!IsDialogMessageW(m_window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } while (m_modal && IsWindow(m_window));
    if (ownerEnabled && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
        SetForegroundWindow(owner);
    }
    return m_modalResult;
}

void WindowImpl::SetClientSize(int width, int height) {
    RECT rect{0, 0, width, height};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_EXSTYLE));
    // The window system draws scroll bars inside the client area: the frame is all there
    // is to add.
    if (!AdjustWindowRectExForDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(GetDpi())))
        throw std::runtime_error("Could not set get adjusted size of window");
    SetSize(rect.right - rect.left, rect.bottom - rect.top);
}

LRESULT WindowImpl::Close() {
    const LRESULT result = SendMessageW(m_window, WM_CLOSE, 0, 0);
    m_modal = false;
    return result;
}

} // namespace UI::impl
