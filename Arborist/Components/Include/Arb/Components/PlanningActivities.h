#pragma once

// The overview of a centre's activities of one year (ribbon command 138 of both planning work
// modes): the server's activities ordered and grouped per span, shown in the activities dialog.

#include <Arb/Components/VegetationModuleInstance.h>
#include <Data/Uuid.h>
#include <Tarsel/Activity.h>
#include <UI/Window.h>
#include <ZR/Api/Spatial/Shape.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Arb::Components::impl {

// The dialog the overview opens (parent, year, centre name, power-line layer, activities).
// Tests put their own in front of the program's; an empty function restores it.
using ActivitiesDialog = std::function<void(const UI::Control& parent, std::int32_t year, const std::string& centre,
                                            const ZR::Spatial::Shape::ShapeLayer& powerlines,
                                            const std::vector<Tarsel::Activity>& activities)>;
void SetActivitiesDialog(ActivitiesDialog dialog);

// The activities of the overview: the latest detection date first (equal dates keep the
// server's order); per span, first its span-state findings (type 1) that are not "NotAtRisk"
// (internal status 5), then its other activities, each in that order; only spans with such a
// span-state finding, in the order in which they first get one.
std::vector<Tarsel::Activity> OrderActivitiesForOverview(std::vector<Tarsel::Activity> activities);

// The open archive's id as the server's activity queries take it; none without an archive.
std::optional<Data::Uuid> ActivityArchiveId(const VegetationModuleInstance& moduleInstance);

// Asks the server for the centre's activities of the year (the open archive's, when one is
// open), waits, and opens the dialog with them ordered for the overview. A failed request or
// answer leaves with its exception, and no dialog opens.
void ShowActivities(const VegetationModuleInstance& moduleInstance, const UI::Control& parent, std::int32_t year,
                    const std::string& centre, const ZR::Spatial::Shape::ShapeLayer& powerlines);

} // namespace Arb::Components::impl
