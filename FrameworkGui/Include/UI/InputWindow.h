#pragma once

#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>

#include <functional>
#include <optional>
#include <string>

namespace UI {
namespace impl {

// A small pop-up asking for one line of text: a label, an edit field and an accept button.
class InputWindowImpl : public WindowImpl {
public:
    InputWindowImpl() = default;

    void Create(const std::u16string& label, const std::u16string& text, int x, int y);
    void SetAcceptCallback(std::function<void(std::string)> callback) { m_accept = std::move(callback); }
    HWND GetEditHandle() const { return m_edit ? m_edit->GetHandle() : nullptr; }
    HWND GetLabelHandle() const { return m_label ? m_label->GetHandle() : nullptr; }
    HWND GetAcceptHandle() const { return m_acceptButton ? m_acceptButton->GetHandle() : nullptr; }
    // The window size for the one asked (in pixels), grown where the label, the field's text
    // or the button's mark in the controls' present fonts need more; the rows sized to match.
    SIZE FitToContent(int width, int height);
    void UpdateLayout() { (*m_root)->Update(); }

protected:
    void InitEvents();

private:
    std::optional<StackLayout> m_root;
    std::optional<StackLayout> m_row;
    std::optional<HwndControl> m_edit;
    std::optional<HwndControl> m_acceptButton;
    std::optional<HwndControl> m_label;
    std::function<void(std::string)> m_accept;
};

} // namespace impl

class InputWindow {
public:
    InputWindow(const std::u16string& label, const std::u16string& text)
        : m_window(Core::MakeObject<impl::InputWindowImpl>()) {
        m_window->Create(label, text, 0, 0);
    }
    impl::InputWindowImpl* operator->() const { return m_window.operator->(); }
    operator Control() const { return Control(m_window); }

    // The text accepted, or nothing when the window was closed otherwise. The window is the
    // size asked for (in 96-DPI units), or larger where its content needs more.
    std::optional<std::string> GetUserInput(int x, int y, int width, int height, bool thisWindowOnly) const;
    std::optional<std::string> GetUserInputAtCursor(int width, int height) const;

private:
    Core::Ptr<impl::InputWindowImpl> m_window;
};

} // namespace UI
