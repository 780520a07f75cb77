#pragma once

#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace UI::impl {

// A modal form of named fields typed in hidden, with "Ok" and "Cancel". Its result is 0
// after Ok and 1 otherwise (Cancel, or the window closed).
class InputFormImpl : public WindowImpl {
public:
    InputFormImpl() = default;
    ~InputFormImpl() override;

    using WindowImpl::Create;
    void Create(const std::u16string& title, int width, int height) override;
    // A labelled edit whose characters show as "*"; the key names its text in Values.
    void AddPasswordField(const std::string& key, const std::string& label, const std::string& text);
    // The fields' texts by key, filled by Ok.
    std::unordered_map<std::string, std::string>& Values() { return m_values; }
    // Overwrites the kept texts and the fields' windows, then forgets them.
    void WipeValues();

    HWND GetOkHandle() const { return m_ok ? m_ok->GetHandle() : nullptr; }
    HWND GetCancelHandle() const { return m_cancel ? m_cancel->GetHandle() : nullptr; }
    HWND GetFieldHandle(const std::string& key) const;

private:
    struct Field {
        StackLayout Row;
        HwndControl Edit;
        HwndControl Label;
    };
    void Finish(int result);
    void UpdateHeight();

    std::optional<StackLayout> m_root;
    std::optional<StackLayout> m_fields;
    std::optional<StackLayout> m_buttons;
    std::optional<HwndControl> m_ok;
    std::optional<HwndControl> m_cancel;
    std::unordered_map<std::string, Field> m_entries;
    std::vector<std::string> m_order;
    std::unordered_map<std::string, std::string> m_values;
    int m_labelWidth = 70;
};

} // namespace UI::impl
