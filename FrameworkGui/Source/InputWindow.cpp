#include <UI/InputWindow.h>

#include <Outside/Gdi/Gdi.h>
#include <Outside/Gdi/TextMetrics.h>
#include <Outside/Gdi/Utf16.h>
#include <UI/Theme.h>

#include <algorithm>

namespace UI {
namespace impl {

namespace {

// A text's extent in a control's font; its height is at least the font's line height.
SIZE TextExtent(HWND control, const std::u16string& text) {
    SIZE extent{};
    HDC dc = GetDC(control);
    if (dc == nullptr)
        return extent;
    const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(dc, &metrics))
        extent.cy = metrics.tmHeight + metrics.tmExternalLeading;
    SIZE measured{};
    if (!text.empty() && GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &measured)) {
        extent.cx = measured.cx;
        extent.cy = std::max(extent.cy, measured.cy);
    }
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return extent;
}

} // namespace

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

    m_row.emplace(Horizontal);
    (*m_row)->AddWindow(m_edit->GetHandle());
    (*m_row)->AddWindowSized(m_acceptButton->GetHandle(), Scaled, 20);
    m_root.emplace(Control(Core::Ptr<WindowImpl>(this)), Vertical);
    (*m_root)->AddWindowSized(m_label->GetHandle(), Scaled, 20);
    (*m_root)->AddLayout(*m_row);
    (*m_root)->SetMargins(3, 0, 3, 3);
    (*m_root)->Update();
}

SIZE InputWindowImpl::FitToContent(int width, int height) {
    const DpiScale scale(GetDpi());
    const SIZE label = TextExtent(m_label->GetHandle(), HwndControl(m_label->GetHandle())->GetText());
    const SIZE mark = TextExtent(m_acceptButton->GetHandle(), u"\u2713");
    // The field holds its text, or a year and a few digits more, within the edit's inner margins.
    const std::u16string text = HwndControl(m_edit->GetHandle())->GetText();
    const SIZE field = TextExtent(m_edit->GetHandle(), text.size() > 8 ? text : u"00000000");
    // The root's margins come off each of its rows: 3 below each, 3 on either side.
    const int margin = scale.Scale(3);
    const int labelRow = std::max<int>(scale.Scale(20), label.cy + scale.Scale(2) + margin);
    const int fieldRow = std::max<int>(scale.Scale(20), field.cy + scale.Scale(6) + margin);
    const int buttonWidth = std::max<int>(scale.Scale(20), mark.cx + scale.Scale(10));
    const int fieldWidth = field.cx + scale.Scale(12);
    const SIZE size{
        std::max<int>(width, 2 * margin + std::max<int>(label.cx + scale.Scale(8), fieldWidth + buttonWidth)),
        std::max<int>(height, labelRow + fieldRow)};
    (*m_root)->SetWindowSize(m_label->GetHandle(), Pixels, labelRow);
    (*m_row)->SetWindowSize(m_acceptButton->GetHandle(), Pixels, buttonWidth);
    return size;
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
    const SIZE size = m_window->FitToContent(scale.Scale(width), scale.Scale(height));
    m_window->SetSize(size.cx, size.cy);
    m_window->SetPosition(x, y);
    // A layout passes over hidden windows: the field and the button have their places only
    // once the window shows (a top-level window's WS_VISIBLE comes with ShowWindow alone).
    ShowWindow(m_window->GetHandle(), SW_SHOWNOACTIVATE);
    m_window->UpdateLayout();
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
