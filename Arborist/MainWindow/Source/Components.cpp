/*
 * Names the work modes for the user and makes the map component behind each one. CreateComponent
 * checks the mode and uses it as an index into a table of factory functions, which all take the
 * same ComponentArguments and give back a MapComponent. The table and the WorkMode enumerators
 * therefore have to stay in the same order. Pre-planning has a factory of its own, because its
 * component also needs a flag and a callback that opens the restriction window.
 */
#include <Arb/Components/Editors/ClearanceEditorComponent.h>
#include <Arb/Components/Editors/DtmEditorComponent.h>
#include <Arb/Components/Editors/RestrictionEditorComponent.h>
#include <Arb/Components/LidarComponent.h>
#include <Arb/Components/PostPlanningComponent.h>
#include <Arb/Components/PrePlanningComponent.h>
#include <Arb/Components/Restriction/AttributeDisplayWindow.h>
#include <Arb/Components/SimulationComponent.h>
#include <Arb/Components/ViewerComponent.h>
#include <Arb/MainWindow/Components.h>
#include <Arb/VegetationModuleInstanceImpl.h>

#include <stdexcept>
#include <utility>
#include <vector>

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
    // An empty text rather than nullptr, so a caller can build a string from the result even for a
    // value outside the cases above.
    default: return "";
    }
}

namespace {

template <class T>
MapComponent Make(const ComponentArguments& a) {
    return MapComponent(Core::MakeObject<T>(a));
}

// Pre-planning also takes the server's "manageActivitiesWithMx" flag from the module instance.
MapComponent MakePrePlanning(const ComponentArguments& a) {
    // The archive, user and addresses are kept by the program's own instance only; the interface does not
    // carry them (a test's instance names its archive by its optional id).
    const auto* module = Arb::AsVegetationModuleInstanceImpl(a.moduleInstance.GetPtr().GetRaw());
    // The flag falls back to false when the module instance is of another class, as module is then
    // null.
    auto component =
        Core::MakeObject<impl::PrePlanningComponentImpl>(a, module != nullptr && module->ManagesActivitiesWithMx());
    // "Uredi omejitev" opens the restriction window over the selected shapes.
    const HWND owner = a.parentControl ? a.parentControl.GetHandle() : nullptr;
    // The callback outlives this call, so it captures the window handle by value and nothing of
    // the arguments, which come in by reference.
    component->EditRestrictions = [owner](const impl::PrePlanningComponentImpl::Objects& shapes,
                                          const Core::Ptr<Data::Interfaces::ISchema>& schema) {
        std::vector<ZR::Spatial::Shape::ShapeObject> wrapped;
        for (const auto& shape : shapes)
            wrapped.emplace_back(static_cast<ZR::Interfaces::IShapeObject*>(shape.GetRaw()));
        Restriction::AttributeDisplayWindow window(std::move(wrapped), Data::Schema(schema));
        if (owner != nullptr) {
            RECT over{}, own{};
            GetWindowRect(owner, &over);
            GetWindowRect(window.GetWindow(), &own);
            // Centres the window over its owner: with an owner from 100 to 1300 and a window 400
            // wide, left is 100 + (1200 - 400) / 2 = 500. The flags make the call ignore the zero
            // size and the null insert-after handle.
            SetWindowPos(
                window.GetWindow(), nullptr, over.left + ((over.right - over.left) - (own.right - own.left)) / 2,
                over.top + ((over.bottom - over.top) - (own.bottom - own.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        window.ShowModal();
    };
    return MapComponent(component);
}

using Factory = MapComponent (*)(const ComponentArguments&);

// One line per work mode, in component order.
constexpr Factory Factories[WorkModeCount] = {
    &Make<impl::ViewerComponentImpl>,
    &Make<impl::RestrictionEditorComponentImpl>,
    &Make<impl::LidarComponentImpl>,
    &Make<impl::ClearanceEditorComponentImpl>,
    &Make<impl::DtmEditorComponentImpl>,
    &Make<impl::ChmEditorComponentImpl>,
    &MakePrePlanning,
    &Make<impl::PostPlanningComponentImpl>,
    &Make<impl::SimulationComponentImpl>,
};

} // namespace

MapComponent CreateComponent(WorkMode mode, const ComponentArguments& arguments) {
    // Checked by hand because a built-in array does no bounds check, and a WorkMode can be cast
    // from an int, as MainInstance::CreateComponents does.
    if (mode < 0 || mode >= WorkModeCount)
        throw std::out_of_range("Unknown work mode");
    return Factories[mode](arguments);
}

} // namespace Arb::Components
