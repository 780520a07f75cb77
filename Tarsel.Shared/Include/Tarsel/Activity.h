#pragma once

#include <Data/DateTime.h>
#include <Data/Structures/Uuid.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarsel {

// What an activity records on its span.
enum class ActivityType : std::int32_t {
    None = 0,
    Finding = 1,
    Restriction = 2,
    Clearance = 3,
};

// Where the activity's work stands in the asset-management system.
enum class ActivityInternalStatus : std::int32_t {
    None = 0,
    MxQueued = 1,
    MxTracked = 2,
    MxDone = 3,
    MxCancelled = 4,
    NotAtRisk = 5,
};

// The names; a value without one gives the empty text.
std::string_view ToString(ActivityType type) noexcept;
std::string_view ToString(ActivityInternalStatus status) noexcept;

// The link of an activity to one work order of the asset-management system. The two
// work-order dates are empty until the server sends them.
struct ActivityLink {
    std::optional<std::string> key;
    std::optional<std::string> mxWoNumParent;
    std::optional<std::string> mxWoNum;
    std::optional<std::string> mxHref;
    std::optional<std::string> mxKey;
    std::optional<std::int64_t> mxWorkNumberId;
    std::optional<std::int32_t> mxPriority;
    std::optional<std::string> mxStatus;
    std::optional<bool> mxIsInternal;
    Data::DateTime mxLastStatusUpdate;
    Data::DateTime mxActualFinishDate;
    Data::DateTime inserted = Data::DateTime::Now();
    Data::DateTime updated = Data::DateTime::Now();
    std::optional<std::string> userId;
};

// One planning finding, restriction or clearance on one span of one power line in one
// year. The detection date is empty until the server sends one.
struct Activity {
    std::int32_t year = 0;
    Data::Structures::_UUID snapshotId{};
    std::int32_t powerlineId = 0;
    std::int32_t spanId = 0;
    // The power line's code in the operator's asset register.
    std::string ledra;
    std::string spanName;
    ActivityType type = ActivityType::None;
    ActivityInternalStatus internalStatus = ActivityInternalStatus::None;
    std::int32_t syncStatus = 0;
    std::string shortName;
    std::string description;
    std::optional<std::string> mxAssetNum;
    std::optional<std::string> mxLocation;
    std::optional<std::string> mxSiteId;
    std::optional<double> costEstimate;
    std::optional<double> durationEstimate;
    Data::DateTime detectionDate;
    std::optional<std::string> protocolUrl;
    Data::DateTime inserted = Data::DateTime::Now();
    Data::DateTime updated = Data::DateTime::Now();
    std::optional<std::string> userId;
    std::optional<std::string> key;
    bool solveOwnership = false;
    std::vector<ActivityLink> activityLinks;
};

} // namespace Tarsel
