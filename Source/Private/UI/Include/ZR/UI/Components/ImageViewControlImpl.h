#pragma once

// A panel that keeps a list of named grids and steps through them with "< Previous" and
// "Next >" while a label shows the current grid's name.

#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/Window.h>

#include <ZR/Extensions/CVGrid.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZR::UI::Components::impl {

class ImageViewControlImpl : public ::UI::impl::BasicControlImpl {
public:
    static constexpr int NextCommand = 15;
    static constexpr int PreviousCommand = 16;

    ImageViewControlImpl() = default;
    ~ImageViewControlImpl() override;

    using BasicControlImpl::CreateHost;
    // The window as a child of the parent, then its label and buttons.
    void CreateHost(::UI::IControl* parent) override;

    // A deep copy of the grid, min-max stretched to [0, 1] with normalise; a grid without
    // cells is refused with the logged "Invalid image size!". The label does not change.
    void AddImage(const std::string& name, const ZR::Extensions::CVGrid& grid, bool normalise);
    // Shows the current image's name when the index lies within the list.
    void ShowImage(std::int32_t index);
    void Next();
    void Previous();

    std::int32_t GetCurrentIndex() const noexcept { return m_currentIndex; }
    void SetCurrentIndex(std::int32_t index) noexcept { m_currentIndex = index; }
    const std::string& GetIdentifier() const noexcept { return m_identifier; }
    HWND GetLabel() const { return m_nameLabel ? m_nameLabel->GetHandle() : nullptr; }
    HWND GetButton(int command) const;

    // Owners empty both directly before refilling them.
    std::vector<ZR::Extensions::CVGrid> images;
    std::vector<std::string> names;

private:
    void InitControls();

    std::int32_t m_currentIndex = 0;
    std::optional<::UI::HwndControl> m_nextButton;
    std::optional<::UI::HwndControl> m_previousButton;
    std::optional<::UI::HwndControl> m_hostedWindow;
    std::optional<::UI::HwndControl> m_nameLabel;
    std::optional<::UI::StackLayout> m_buttonRow;
    std::optional<::UI::StackLayout> m_mainLayout;
    std::string m_identifier = "random";
};

} // namespace ZR::UI::Components::impl
