/*
 * Turns activity types and internal statuses into fixed names; the switches have no default, so a
 * compiler can warn when a new enumerator lacks its case.
 */
#include <Tarsel/Activity.h>

namespace Tarsel {

std::string_view ToString(ActivityType type) noexcept {
    switch (type) {
    case ActivityType::None: return "None";
    case ActivityType::Finding: return "Finding";
    case ActivityType::Restriction: return "Restriction";
    case ActivityType::Clearance: return "Clearance";
    }
    // A number cast to the enumeration that matches no case ends here as an empty view.
    return {};
}

std::string_view ToString(ActivityInternalStatus status) noexcept {
    switch (status) {
    case ActivityInternalStatus::None: return "None";
    case ActivityInternalStatus::MxQueued: return "MxQueued";
    case ActivityInternalStatus::MxTracked: return "MxTracked";
    case ActivityInternalStatus::MxDone: return "MxDone";
    case ActivityInternalStatus::MxCancelled: return "MxCancelled";
    case ActivityInternalStatus::NotAtRisk: return "NotAtRisk";
    }
    return {};
}

} // namespace Tarsel
