#pragma once

// A top-level window for editing a long text: a label, a rich-text editor in a monospaced
// font, and "Save" and "Cancel". The owner reads Cancelled and Text after the modal loop.

#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/TextControl.h>

#include <UI/IFont.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ZR::UI::Components::impl {

class TextEditorWindowImpl : public ::UI::impl::WindowImpl {
public:
    TextEditorWindowImpl() = default;
    ~TextEditorWindowImpl() override;

    using WindowImpl::Create;
    void Create(const std::u16string& title, int width, int height) override;
    // Shows exactly the text in the editor, with the caret after it.
    void SetText(const std::string& text);

    // 1 until an accepted Save, so a window closed by its frame reads as cancelled.
    std::int32_t Cancelled = 1;
    std::function<bool(const std::string&)> Validator;
    std::string Text;

    const Core::Ptr<::UI::impl::TextControlImpl>& GetEditor() const { return m_editor; }
    const Core::Ptr<::UI::IFont>& GetEditorFont() const { return m_font; }
    HWND GetLabelHandle() const { return m_label ? m_label->GetHandle() : nullptr; }
    HWND GetSaveHandle() const { return m_save ? m_save->GetHandle() : nullptr; }
    HWND GetCancelHandle() const { return m_cancel ? m_cancel->GetHandle() : nullptr; }

protected:
    void InitControls();

private:
    void Save();
    void Cancel();

    std::optional<::UI::HwndControl> m_label;
    Core::Ptr<::UI::impl::TextControlImpl> m_editor;
    std::optional<::UI::StackLayout> m_mainLayout;
    std::optional<::UI::StackLayout> m_buttonRow;
    std::optional<::UI::HwndControl> m_save;
    std::optional<::UI::HwndControl> m_cancel;
    Core::Ptr<::UI::IFont> m_font;
};

} // namespace ZR::UI::Components::impl
