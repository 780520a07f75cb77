#pragma once

// The cross-section view's window: the view buttons, the shape view of the path layer, the
// list of point classes and a content area showing the plot page or the "Features" page.
// It builds and arranges its controls and switches pages; the controller fills them and
// handles what the user does through the handlers it registers on them.

#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/ListView.h>
#include <UI/Window.h>
#include <ZR/UI/Components/ImageViewControlImpl.h>
#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <ZR/UI/Components/Mfc/ShapeViewControl.h>
#include <ZR/UI/Components/TextTable.h>

#include <Core/Ptr.h>
#include <Graphics/GraphicsWrappers.h>
#include <Graphics/Interfaces.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace ZR::UI::Components::Graphics {

namespace impl {

class CrossSectionUIImpl : public ::UI::impl::WindowImpl {
public:
    // Command ids of the buttons: the three views, the two point paths, the features page.
    static constexpr int XZViewCommand = 1;
    static constexpr int YZViewCommand = 2;
    static constexpr int XYViewCommand = 3;
    static constexpr int Direct2DCommand = 4;
    static constexpr int Direct3D11Command = 5;
    static constexpr int FeaturesCommand = 6;

    explicit CrossSectionUIImpl(const std::string& language);
    ~CrossSectionUIImpl() override;

    // The top-level window (not shown), its controls and the window's own handlers.
    void CreateAndInitialize(const ::Graphics::GraphicsInfrastructure& infrastructure,
                             const ::Graphics::GraphicsDevice& device, const ::Graphics::DeviceContext& context);
    void InitControls(const ::Graphics::GraphicsInfrastructure& infrastructure,
                      const ::Graphics::GraphicsDevice& device, const ::Graphics::DeviceContext& context);
    void SetDefaultEvents();
    // The view buttons' own reactions, then the controller's handlers for commands 1 to 3.
    void AddButtonEvents(std::function<void()> first, std::function<void()> second, std::function<void()> third);
    void ShowPlotPage();
    void ShowFeaturesPage();
    // Every layout arranged again, outer ones first.
    void ArrangeAll();
    // The shape view's and the class list's widths (96-DPI units) beside the plot.
    static constexpr int ShapeViewWidth = 350;
    static constexpr int ClassListWidth = 200;
    // The class list's count column ("#"): at least this wide (96-DPI units), wider where a
    // count needs it.
    static constexpr int CountColumnWidth = 38;
    void FitCountColumn();
    ZR::UI::Components::ShapeViewControl GetShapeView() const;

    // Pushed (4) or released (0) look, and the state a button reports.
    void SetButtonPushed(int command, bool pushed);
    bool IsButtonPushed(int command) const;
    HWND GetButton(int command) const;

    TextTable texts;
    Core::Ptr<::UI::impl::BasicControlImpl> drawingHost;
    Core::Ptr<::UI::impl::BasicControlImpl> featuresHost;
    Core::Ptr<::UI::impl::BasicControlImpl> mainPanel;
    Core::Ptr<::UI::impl::BasicControlImpl> contentPanel;
    Core::Ptr<::UI::impl::BasicControlImpl> buttonBar;
    Core::Ptr<ZR::UI::Components::impl::StatisticsControlImpl> featuresWindow;
    Core::Ptr<ZR::UI::Components::impl::ImageViewControlImpl> imageView;
    std::optional<ZR::UI::Components::ShapeViewControl> shapeView;
    std::optional<::UI::StackLayout> windowLayout;
    std::optional<::UI::StackLayout> mainLayout;
    std::optional<::UI::StackLayout> buttonLayout;
    std::optional<::UI::StackLayout> contentLayout;
    std::optional<::UI::StackLayout> featuresLayout;
    std::array<std::optional<::UI::HwndControl>, 6> buttons;
    Core::Ptr<::UI::impl::ListViewImpl> classList;
    Core::Ptr<::Graphics::ISwapChain> swapChain;

private:
    void InitializeTexts();
    // Puts the page into the content area, hides the other one and arranges again.
    void ShowPage(::UI::impl::BasicControlImpl* shown, ::UI::impl::BasicControlImpl* hidden);
    void PushOnly(int command);
    // The side panels' rules for the main panel's width: their own widths while the plot keeps
    // at least half of the panel, else the class list's own width and the shape view the rest
    // of that half.
    void FitSidePanels(int width);
    // The rules last given to the side panels; a rule that differs was dragged by the user.
    std::array<::UI::SizeRule, 2> m_sideRules{::UI::SizeRule{ShapeViewWidth, ::UI::Scaled},
                                              ::UI::SizeRule{ClassListWidth, ::UI::Scaled}};
};

} // namespace impl

// The window as a value, made with its language; the caller initialises it.
class CrossSectionUI {
public:
    explicit CrossSectionUI(const std::string& language)
        : m_window(Core::MakeObject<impl::CrossSectionUIImpl>(language)) {}
    impl::CrossSectionUIImpl* operator->() const { return m_window.operator->(); }
    const Core::Ptr<impl::CrossSectionUIImpl>& GetPtr() const noexcept { return m_window; }

private:
    Core::Ptr<impl::CrossSectionUIImpl> m_window;
};

} // namespace ZR::UI::Components::Graphics
