#pragma once

// The nine work modes of the main window and the one table that makes their components from
// the same eight arguments. A mode whose component is not part of the program yet holds a
// `PendingComponentImpl`: the map base with an empty panel.

#include <Arb/Components/MapComponentBase.h>

#include <array>
#include <string>

namespace Arb::Components {

// In component order.
enum WorkMode : int {
    ViewerMode = 0,
    RestrictionEditorMode,
    LidarMode,
    ClearanceEditorMode,
    DtmEditorMode,
    ChmEditorMode,
    PrePlanningMode,
    PostPlanningMode,
    SimulationMode,
    WorkModeCount
};

// The main window's view of a component: every work mode stands on the map base.
using MapComponent = Core::Ptr<impl::MapUIComponentBaseImpl>;

// The arguments every component is made with, in their order.
struct ComponentArguments {
    VegetationModuleInstance moduleInstance;
    UI::Control parentControl;
    UI::RibbonFramework ribbon;
    Tasks::TaskManager taskManager;
    ZR::UI::Components::StatusBarD2D statusBar;
    ZR::Renderers::GraphicsEngine::GraphicsDevice rendererDevice;
    Graphics::GraphicsInfrastructure graphicsInfrastructure;
    Graphics::GraphicsDevice graphicsDevice;
};

// The mode's name in the log and on a pending component's panel ("Pregledovalnik" ...).
const char* WorkModeName(WorkMode mode);

// The mode's component, not yet initialised.
MapComponent CreateComponent(WorkMode mode, const ComponentArguments& arguments);

namespace impl {

// A work mode whose component has not landed: the map base with no commands of its own.
class PendingComponentImpl final : public MapUIComponentBaseImpl {
public:
    PendingComponentImpl(WorkMode mode, VegetationModuleInstance moduleInstance, UI::Control parentControl,
                         UI::RibbonFramework ribbon, Tasks::TaskManager taskManager,
                         ZR::UI::Components::StatusBarD2D statusBar,
                         ZR::Renderers::GraphicsEngine::GraphicsDevice engineDevice,
                         Graphics::GraphicsInfrastructure graphicsInfrastructure,
                         Graphics::GraphicsDevice graphicsDevice);

    WorkMode GetMode() const noexcept { return m_mode; }

    void OnSetRibbonExecuteEvents(UI::RibbonFramework) override {}
    void OnSetRibbonUpdateEvents(UI::RibbonFramework) override {}
    void OnInitializeShortcuts(CommandShortcuts*) override {}
    void OnInitializeControls() override {}
    void OnInitializeLayout(UI::StackLayout layout) override;
    void OnFirstTimeActivate() override {}
    void OnActivate() override;
    void OnDeactivate() override {}
    void OnCanvasContextMenu(UI::ContextMenu, Geometry::Point2<int>) override {}
    void OnSelectionChanged() override {}
    void OnViewExtentChanged() override {}
    void SaveChanges() override {}

private:
    ~PendingComponentImpl() override = default;

    WorkMode m_mode;
};

} // namespace impl

} // namespace Arb::Components
