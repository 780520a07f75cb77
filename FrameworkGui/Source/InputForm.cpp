#include <UI/InputForm.h>

#include <Outside/Gdi/Utf16.h>
#include <Outside/User/WindowText.h>
#include <UI/Theme.h>

#include <cstring>

namespace UI::impl {

namespace {

void Wipe(std::string& text) {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

void Wipe(std::u16string& text) {
    volatile char16_t* units = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        units[i] = 0;
    text.clear();
}

std::u16string TextOf(HWND window) { return Outside::WindowText(window); }

} // namespace

InputFormImpl::~InputFormImpl() { WipeValues(); }

void InputFormImpl::Create(const std::u16string& title, int width, int height) {
    WindowImpl::Create(title, width, height);
    m_ok.emplace(Button, m_window, u"Ok", 1, WS_TABSTOP);
    m_cancel.emplace(Button, m_window, u"Cancel", 2, WS_TABSTOP);
    m_root.emplace(Control(Core::Ptr<WindowImpl>(this)), Vertical);
    m_fields.emplace(Vertical);
    m_buttons.emplace(Horizontal);
    (*m_buttons)->AddWindowSized(m_ok->GetHandle(), Scaled, 50);
    (*m_buttons)->AddWindowSized(m_cancel->GetHandle(), Scaled, 50);
    (*m_root)->AddLayout(*m_fields);
    (*m_root)->AddLayoutSized(*m_buttons, Scaled, 40);
    for (const StackLayout* layout : {&*m_root, &*m_fields, &*m_buttons})
        (*layout)->SetMargins(3, 3, 3, 3);
    AddCommandHandler(1, [this] {
        for (const std::string& key : m_order) {
            std::u16string text = TextOf(m_entries.at(key).Edit.GetHandle());
            std::string& value = m_values[key];
            Wipe(value);
            value = Outside::ToUtf8(text);
            Wipe(text);
        }
        Finish(Ok);
    });
    AddCommandHandler(2, [this] { Finish(Cancel); });
    (*m_root)->Update();
}

void InputFormImpl::Finish(int result) {
    SetModalResult(result);
    SendMessageW(m_window, WM_CLOSE, 0, 0);
    m_modal = false;
}

void InputFormImpl::AddPasswordField(const std::string& key, const std::string& label, const std::string& text) {
    StackLayout row(Horizontal);
    row->SetMargins(3, 1, 3, 1);
    HwndControl caption(Static, m_window, Outside::ToUtf16(label), 0, 0);
    HwndControl edit(Edit, m_window, Outside::ToUtf16(text), NextControlId(), WS_TABSTOP | ES_AUTOHSCROLL);
    edit->AddStyle(ES_PASSWORD);
    SendMessageW(edit.GetHandle(), EM_SETPASSWORDCHAR, 42, 0);
    row->AddWindowSized(caption.GetHandle(), Scaled, m_labelWidth);
    row->AddWindow(edit.GetHandle());
    (*m_fields)->AddLayout(row);
    if (m_entries.find(key) == m_entries.end())
        m_order.push_back(key);
    m_entries.insert_or_assign(key, Field{row, edit, caption});
    UpdateHeight();
    ::SetFocus(m_entries.at(m_order.front()).Edit.GetHandle());
    // Tab order: the edits in the order of adding, then Ok, then Cancel.
    HWND previous = nullptr;
    std::vector<HWND> chain;
    for (const std::string& each : m_order)
        chain.push_back(m_entries.at(each).Edit.GetHandle());
    chain.push_back(m_ok->GetHandle());
    chain.push_back(m_cancel->GetHandle());
    for (HWND window : chain) {
        if (previous != nullptr)
            SetWindowPos(window, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        previous = window;
    }
    (*m_root)->Update();
}

void InputFormImpl::UpdateHeight() {
    const int dpi = GetDpi();
    const int height = static_cast<int>(m_order.size()) * (30 * dpi / 96) + 46 * dpi / 96;
    RECT client{};
    GetClientRect(m_window, &client);
    SetClientSize(client.right - client.left, height);
}

HWND InputFormImpl::GetFieldHandle(const std::string& key) const {
    const auto found = m_entries.find(key);
    return found != m_entries.end() ? found->second.Edit.GetHandle() : nullptr;
}

void InputFormImpl::WipeValues() {
    for (auto& [key, value] : m_values)
        Wipe(value);
    m_values.clear();
    for (auto& [key, field] : m_entries)
        if (IsWindow(field.Edit.GetHandle())) {
            std::u16string text = TextOf(field.Edit.GetHandle());
            std::u16string blank(text.size(), u' ');
            SetWindowTextW(field.Edit.GetHandle(), blank.c_str());
            SetWindowTextW(field.Edit.GetHandle(), u"");
            Wipe(text);
        }
}

} // namespace UI::impl
