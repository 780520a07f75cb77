#pragma once

// The modal windows of planning: each one is owned by and centred over the main window and
// returns what the user chose once it is closed.

#include <Data/Uuid.h>
#include <Tarsel/Activity.h>
#include <Tarsel/ResultItem.h>
#include <UI/Window.h>
#include <ZR/Api/Spatial/Shape.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace Arb::Controls {

// What a new planning archive is made of.
struct PlanningInformation {
    Data::Uuid Id;
    std::string Name;
    std::int32_t TargetYear = 0;
    std::vector<std::int32_t> PowerlineIds;

    std::int32_t GetTargetYear() const { return TargetYear; }
};

// The label of an activity's state in the asset-management system; "Neznano" for a value
// without one.
std::string ActivityStatusText(std::int32_t internalStatus);
std::string ActivityStatusText(Tarsel::ActivityInternalStatus internalStatus);
// The label of an activity's kind; "Neznano" for a value without one.
std::string ActivityTypeText(std::int32_t type);
std::string ActivityTypeText(Tarsel::ActivityType type);

// The findings to transfer: (confirmed, the activities of the selected rows in row order, the
// parent work order's number as typed, own staff). Cancelled: (false, {}, "", true).
std::tuple<bool, std::vector<Tarsel::Activity>, std::string, bool>
GetFindingsForSynchronizationDialog(const UI::Control& parent, std::int32_t year, const std::string& name,
                                    const ZR::Spatial::Shape::ShapeLayer& layer,
                                    const std::vector<Tarsel::Activity>& activities);

// The activities of one power line and year, grouped by power line, with a CSV export.
void ShowActivitiesDialog(const UI::Control& parent, std::int32_t year, const std::string& name,
                          const ZR::Spatial::Shape::ShapeLayer& layer, const std::vector<Tarsel::Activity>& activities);

// The server's results of a transfer, successes and failures apart.
void ShowResultItemDialog(const UI::Control& parent, const std::vector<Tarsel::ResultItem>& results);

// A new planning archive over the chosen power-line systems; empty when not confirmed.
std::optional<PlanningInformation> ShowNewPlanningInformationDialog(const UI::Control& parent,
                                                                    const ZR::Spatial::Shape::ShapeLayer& layer);

} // namespace Arb::Controls
