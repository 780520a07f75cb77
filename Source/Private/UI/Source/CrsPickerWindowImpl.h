#pragma once

#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/ListView.h>
#include <UI/TextControl.h>
#include <UI/Window.h>

#include <ZR/Interfaces/IEpsg.h>
#include <ZR/UI/Components/TextTable.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZR::UI::Components::impl {

// The modal picker window: filter edit (id 100), the owner-data list of the matching codes
// (id 101), the definition pane, Ok (1) and Cancel (2). Ok stays disabled until a row with
// a system has been selected; the result is 1 (no pick) unless Ok closes the window.
class CrsPickerWindowImpl : public ::UI::impl::WindowImpl {
public:
    static constexpr int FilterId = 100;
    static constexpr int ListId = 101;

    CrsPickerWindowImpl();
    ~CrsPickerWindowImpl() override;

    void SetLanguage(const std::string& language);
    const Core::Ptr<ZR::Interfaces::IEpsg>& GetCatalogue() const;
    using ::UI::impl::WindowImpl::Create;
    void Create(const std::u16string& title, int width, int height) override;

    // 0 after Ok, 1 otherwise.
    std::int32_t GetResult() const noexcept { return m_result; }
    std::int32_t GetSelectedCode() const noexcept { return m_selectedCode; }

    void FilterEntries(const std::string& text);
    const std::vector<std::int32_t>& GetCodes() const noexcept { return m_codes; }
    // The texts of a cell as the list shows them.
    std::string ItemText(int column, int row);

    HWND GetFilterHandle() const;
    HWND GetListHandle() const;
    HWND GetDefinitionHandle() const;
    HWND GetOkHandle() const;
    HWND GetCancelHandle() const;

private:
    void InitControls();
    void OnSelectionChanged(int row, ::UI::ItemSelectionState state);
    void Finish(std::int32_t result);

    TextTable m_texts{"en"};
    Core::Ptr<ZR::Interfaces::IEpsg> m_catalogue;
    Core::Ptr<::UI::IFont> m_monospace;
    std::optional<::UI::HwndControl> m_label;
    std::optional<::UI::HwndControl> m_filter;
    Core::Ptr<::UI::impl::ListViewImpl> m_list;
    Core::Ptr<::UI::impl::TextControlImpl> m_definition;
    std::optional<::UI::HwndControl> m_ok;
    std::optional<::UI::HwndControl> m_cancel;
    std::optional<::UI::StackLayout> m_layout;
    std::vector<std::int32_t> m_codes;
    bool m_loaded = false;
    std::int32_t m_result = 1;
    std::int32_t m_selectedCode = 0;
};

} // namespace ZR::UI::Components::impl
