#pragma once

// The nine work modes of the main window and the one table that makes their components from
// the same eight arguments.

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

// The mode's name in the log ("Pregledovalnik" ...).
const char* WorkModeName(WorkMode mode);

// The mode's component, not yet initialised.
MapComponent CreateComponent(WorkMode mode, const ComponentArguments& arguments);

} // namespace Arb::Components
