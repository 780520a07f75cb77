/*
 * Fetches the activities of a year and centre, orders them for the overview and shows them in a
 * dialog. ShowActivities waits for the service's JSON, passes the parsed activities through
 * OrderActivitiesForOverview and hands the result to the dialog set by SetActivitiesDialog, or to
 * the built-in one if none is set.
 */
#include <Arb/Components/PlanningActivities.h>

#include <Arb/Controls/PlanningControls.h>
#include <Arb/VegetationModuleInstanceImpl.h>
#include <Data/JsonDocument.h>
#include <Data/Uuid.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Json/PlanningJson.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

namespace Arb::Components::impl {

namespace {

// A local static is built on first use, so a dialog can be set even during the start-up of other
// static objects.
ActivitiesDialog& DialogFunction() {
    static ActivitiesDialog dialog;
    return dialog;
}

// The instant of a detection date; an activity without one is the oldest.
std::int64_t DetectionTicks(const Tarsel::Activity& activity) {
    // The smallest value sorts last, because the newest date comes first.
    return activity.detectionDate.IsEmpty() ? std::numeric_limits<std::int64_t>::min()
                                            : activity.detectionDate->GetTicks();
}

} // namespace

void SetActivitiesDialog(ActivitiesDialog dialog) { DialogFunction() = std::move(dialog); }

// Groups activities by span, the span with the newest finding first, and within a span puts
// findings before other activities. Given findings for span 3 (June) and span 7 (May) and other
// activities for spans 7 (July) and 9, the result is the finding of 3, the finding of 7, then the
// July activity of 7. Span 9 has no finding and drops out, as do findings marked NotAtRisk.
std::vector<Tarsel::Activity> OrderActivitiesForOverview(std::vector<Tarsel::Activity> activities) {
    std::vector<std::pair<std::int64_t, std::size_t>> keys;
    keys.reserve(activities.size());
    for (std::size_t i = 0; i < activities.size(); ++i)
        keys.emplace_back(DetectionTicks(activities[i]), i);
    // Equal dates keep the server's order, whatever the sort does with them elsewhere.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    // The spans in the order in which they get their list; the map only finds the list.
    std::vector<std::vector<std::size_t>> lists;
    std::unordered_map<std::int32_t, std::size_t> listOf;
    for (const auto& [ticks, index] : keys) {
        const Tarsel::Activity& activity = activities[index];
        if (activity.type != Tarsel::ActivityType::Finding ||
            activity.internalStatus == Tarsel::ActivityInternalStatus::NotAtRisk)
            continue;
        // lists.size() is the index the new list will have; for a span already known, try_emplace
        // keeps the old index.
        const auto [found, added] = listOf.try_emplace(activity.spanId, lists.size());
        if (added)
            lists.emplace_back();
        lists[found->second].push_back(index);
    }
    // Needs its own pass: an activity newer than its span's finding comes earlier in keys, when
    // the span has no list yet.
    for (const auto& [ticks, index] : keys) {
        const Tarsel::Activity& activity = activities[index];
        if (activity.type == Tarsel::ActivityType::Finding)
            continue;
        if (const auto found = listOf.find(activity.spanId); found != listOf.end())
            lists[found->second].push_back(index);
    }

    std::vector<Tarsel::Activity> ordered;
    for (const std::vector<std::size_t>& list : lists)
        for (const std::size_t index : list)
            ordered.push_back(activities[index]);
    return ordered;
}

std::optional<Data::Uuid> ActivityArchiveId(const VegetationModuleInstance& moduleInstance) {
    return Arb::impl::OpenArchiveOf(moduleInstance.GetPtr().GetRaw());
}

void ShowActivities(const VegetationModuleInstance& moduleInstance, const UI::Control& parent, std::int32_t year,
                    const std::string& centre, const ZR::Spatial::Shape::ShapeLayer& powerlines) {
    const Core::Ptr<Tarsel::ITarselServices> services = moduleInstance->GetServices();
    const std::optional<Data::Uuid> archive = ActivityArchiveId(moduleInstance);
    const auto task = services->GetActivities(year, archive, centre);
    // Blocks the calling thread until the answer is there, though queued asynchronous calls can
    // still run on it.
    task.WaitAlertable();
    const std::vector<Tarsel::Activity> ordered =
        OrderActivitiesForOverview(Tarsel::Json::ToActivities(Data::JsonDocument(task.GetValue())));
    if (const ActivitiesDialog& dialog = DialogFunction()) {
        dialog(parent, year, centre, powerlines, ordered);
        return;
    }
    Arb::Controls::ShowActivitiesDialog(parent, year, centre, powerlines, ordered);
}

} // namespace Arb::Components::impl
