#pragma once

// The risk assessment of one span: its yearly figures and restrictions in a dialog, and the
// distributions of one vegetation class's features in the attribute statistics window.

#include <Graphics/GraphicsWrappers.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/Modules/Assessment/Risk/SpanFeatures.h>
#include <Tarsel/Modules/Assessment/Risk/YearFeatures.h>
#include <UI/Window.h>

#include <Core/Ptr.h>

#include <string>
#include <vector>

namespace Arb::Controls {

// "Ocena ogroženosti": the yearly records of both vegetation classes, the restrictions with
// the areas inside them (computed on the planning worker while the window is open), two
// buttons to the feature statistics and the span's status bar. Returns when the window is
// closed. A span or power line without an attribute the status bar reads throws before any
// window is shown. The module instance is not used.
void ShowSpanStatsDialog(Core::Ptr<Tarsel::IModuleInstance> moduleInstance, UI::Control parent,
                         Graphics::GraphicsInfrastructure infrastructure, Graphics::GraphicsDevice device,
                         Tarsel::Modules::Assessment::Risk::SpanFeatures features);

// The statistics window over the pooled tables of the records (canopy, risk, trees, costs)
// and their canopy years; returns when the window is closed.
void ShowFeatureStatistics(const std::string& title,
                           const std::vector<Tarsel::Modules::Assessment::Risk::YearFeatures>& records,
                           Graphics::GraphicsInfrastructure infrastructure, Graphics::GraphicsDevice device);

} // namespace Arb::Controls
