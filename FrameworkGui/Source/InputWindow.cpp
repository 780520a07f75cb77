#include <UI/InputWindow.h>

#include <Outside/Gdi/Utf16.h>
#include <UI/Theme.h>

namespace UI {
namespace impl {

void InputWindowImpl::Create(const std::u16string& label, const std::u16string& text, int x, int y) {
    const DpiScale scale(GetSystemDpi());
    CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"Input", WS_POPUP, x, y, scale.Scale(60), scale.Scale(20), nullptr);
    m_label.emplace(Static, m_window, label, 0, SS_CENTER);
    m_edit.emplace(Edit, m_window, u"Edit", 0, ES_AUTOHSCROLL | ES_NOHIDESEL);
    (*m_edit)->RemoveExStyle(WS_EX_CLIENTEDGE);
    m_acceptButton.emplace(Button, m_window, u"\u2713", 1, BS_FLAT);
    InitEvents();
    SetWindowTextW(m_edit->GetHandle(), text.c_str());
    SendMessageW(m_edit->GetHandle(), EM_SETSEL, 0, -1);
    ::SetFocus(m_edit->GetHandle());

    StackLayout row(Horizontal);
    row->AddWindow(m_edit->GetHandle());
    row->AddWindowSized(m_acceptButton->GetHandle(), Scaled, 20);
    m_root.emplace(Control(Core::Ptr<WindowImpl>(this)), Vertical);
    (*m_root)->AddWindowSized(m_label->GetHandle(), Scaled, 20);
    (*m_root)->AddLayout(row);
    (*m_root)->SetMargins(3, 0, 3, 3);
    (*m_root)->Update();
}

void InputWindowImpl::InitEvents() {
    AddCommandHandler(1, [this] {
        if (m_accept)
            m_accept(Outside::ToUtf8(HwndControl(m_edit->GetHandle())->GetText()));
        PostMessageW(m_window, WM_CLOSE, 0, 0);
    });
    AddCommandHandler(IDCANCEL, [this] { PostMessageW(m_window, WM_CLOSE, 0, 0); });
}

} // namespace impl

std::optional<std::string> InputWindow::GetUserInput(int x, int y, int width, int height, bool thisWindowOnly) const {
    std::optional<std::string> result;
    m_window->SetAcceptCallback([&result](std::string text) { result = std::move(text); });
    m_window->AddStyle(WS_VISIBLE);
    const DpiScale scale(m_window->GetDpi());
    m_window->SetSize(scale.Scale(width), scale.Scale(height));
    m_window->SetPosition(x, y);
    m_window->ShowModal(true, !thisWindowOnly);
    m_window->SetAcceptCallback(nullptr);
    return result;
}

std::optional<std::string> InputWindow::GetUserInputAtCursor(int width, int height) const {
    POINT cursor{};
    GetCursorPos(&cursor);
    return GetUserInput(cursor.x, cursor.y, width, height, false);
}

} // namespace UI
