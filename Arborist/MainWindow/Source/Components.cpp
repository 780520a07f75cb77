#include <Arb/Components/ViewerComponent.h>
// The post-planning work mode.
#include <Arb/Components/PostPlanningComponent.h>
#include <Arb/MainWindow/Components.h>

#include <stdexcept>
#include <utility>

namespace Arb::Components {

const char* WorkModeName(WorkMode mode) {
    switch (mode) {
    case ViewerMode: return "Pregledovalnik";
    case RestrictionEditorMode: return "Omejitve";
    case LidarMode: return "Upravljanje snemanj";
    case ClearanceEditorMode: return "Posegi v vegetacijo";
    case DtmEditorMode: return "Teren";
    case ChmEditorMode: return "Vegetacija";
    case PrePlanningMode: return "Načrtovani posegi";
    case PostPlanningMode: return "Izvedeni posegi";
    case SimulationMode: return "Simulacija rasti";
    default: return "";
    }
}

namespace {

template <class T>
MapComponent Make(const ComponentArguments& a) {
    return MapComponent(Core::MakeObject<T>(a.moduleInstance, a.parentControl, a.ribbon, a.taskManager, a.statusBar,
                                            a.rendererDevice, a.graphicsInfrastructure, a.graphicsDevice));
}

template <WorkMode Mode>
MapComponent MakePending(const ComponentArguments& a) {
    return MapComponent(Core::MakeObject<impl::PendingComponentImpl>(Mode, a.moduleInstance, a.parentControl, a.ribbon,
                                                                     a.taskManager, a.statusBar, a.rendererDevice,
                                                                     a.graphicsInfrastructure, a.graphicsDevice));
}

using Factory = MapComponent (*)(const ComponentArguments&);
using PostPlanning = impl::PostPlanningComponentImpl;

// One line per work mode, in component order; a mode's component replaces its pending one here.
constexpr Factory Factories[WorkModeCount] = {
    &Make<impl::ViewerComponentImpl>,    // ViewerComponentImpl
    &MakePending<RestrictionEditorMode>, // RestrictionEditorComponentImpl
    &MakePending<LidarMode>,             // LidarComponentImpl
    &MakePending<ClearanceEditorMode>,   // ClearanceEditorComponentImpl
    &MakePending<DtmEditorMode>,         // DtmEditorComponentImpl
    &MakePending<ChmEditorMode>,         // ChmEditorComponentImpl
    &MakePending<PrePlanningMode>,       // PrePlanningComponentImpl
    &Make<PostPlanning>,                 // PostPlanningComponentImpl
    &MakePending<SimulationMode>,        // SimulationComponentImpl
};

} // namespace

MapComponent CreateComponent(WorkMode mode, const ComponentArguments& arguments) {
    if (mode < 0 || mode >= WorkModeCount)
        throw std::out_of_range("Unknown work mode");
    return Factories[mode](arguments);
}

namespace impl {

PendingComponentImpl::PendingComponentImpl(WorkMode mode, VegetationModuleInstance moduleInstance,
                                           UI::Control parentControl, UI::RibbonFramework ribbon,
                                           Tasks::TaskManager taskManager, ZR::UI::Components::StatusBarD2D statusBar,
                                           ZR::Renderers::GraphicsEngine::GraphicsDevice engineDevice,
                                           Graphics::GraphicsInfrastructure graphicsInfrastructure,
                                           Graphics::GraphicsDevice graphicsDevice)
    : MapUIComponentBaseImpl(std::move(moduleInstance), std::move(parentControl), std::move(ribbon),
                             std::move(taskManager), std::move(statusBar), std::move(engineDevice),
                             std::move(graphicsInfrastructure), std::move(graphicsDevice)),
      m_mode(mode) {}

void PendingComponentImpl::OnInitializeLayout(UI::StackLayout layout) {
    layout->AddWindow(GetCanvasControl()->GetHandle());
    layout->Update();
}

void PendingComponentImpl::OnActivate() { ShowWindow(GetCanvasControl()->GetHandle(), SW_SHOW); }

} // namespace impl

} // namespace Arb::Components
