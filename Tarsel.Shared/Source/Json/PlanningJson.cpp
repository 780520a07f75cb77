#include <Tarsel/Json/PlanningJson.h>

#include "JsonReading.h"

#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Platform/AppResult.h>

#include <stdexcept>

namespace Tarsel {

SnapshotMetadata::SnapshotMetadata() {
    if (!Data_NewUuid(&id))
        throw std::runtime_error("A new UUID cannot be made!");
}

std::string_view ToString(ActivityType type) noexcept {
    switch (type) {
    case ActivityType::None: return "None";
    case ActivityType::Finding: return "Finding";
    case ActivityType::Restriction: return "Restriction";
    case ActivityType::Clearance: return "Clearance";
    }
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

namespace Tarsel::Json {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Json/PlanningJson.cpp";
constexpr const char* ListFormat = "Activity JsonDocument is not JsonArray or JsonObject! Got: %s";

using namespace impl;

std::optional<std::string> OptionalText(const rapidjson::Value& value) { return LenientText(value); }
std::optional<std::int64_t> OptionalInt64(const rapidjson::Value& value) { return Int64(value); }
std::optional<std::int32_t> OptionalInt32(const rapidjson::Value& value) { return Int32(value); }
std::optional<bool> OptionalBool(const rapidjson::Value& value) { return Bool(value); }
std::optional<double> OptionalNumber(const rapidjson::Value& value) { return Number(value); }
ActivityType Type(const rapidjson::Value& value) { return static_cast<ActivityType>(Int32(value)); }
ActivityInternalStatus Status(const rapidjson::Value& value) {
    return static_cast<ActivityInternalStatus>(Int32(value));
}
Data::Structures::_UUID LenientUuid(const rapidjson::Value& value) { return Uuid(LenientText(value)); }
Data::Structures::_UUID StrictUuid(const rapidjson::Value& value) { return Uuid(StrictText(value)); }

ActivityLink ReadActivityLink(const rapidjson::Value& object) {
    RequireObject(object, "mxWoNumParent");
    ActivityLink link;
    ReadOptional(object, "mxWoNumParent", link.mxWoNumParent, OptionalText);
    ReadOptional(object, "mxWoNum", link.mxWoNum, OptionalText);
    ReadOptional(object, "mxWorkNumberId", link.mxWorkNumberId, OptionalInt64);
    ReadOptional(object, "mxHref", link.mxHref, OptionalText);
    ReadOptional(object, "mxKey", link.mxKey, OptionalText);
    ReadOptional(object, "mxPriority", link.mxPriority, OptionalInt32);
    ReadOptional(object, "mxStatus", link.mxStatus, OptionalText);
    ReadOptional(object, "mxActualFinishDate", link.mxActualFinishDate, DateTime);
    ReadOptional(object, "mxLastStatusUpdate", link.mxLastStatusUpdate, DateTime);
    ReadOptional(object, "mxIsInternal", link.mxIsInternal, OptionalBool);
    ReadOptional(object, "inserted", link.inserted, DateTime);
    ReadOptional(object, "updated", link.updated, DateTime);
    ReadOptional(object, "userId", link.userId, OptionalText);
    ReadOptional(object, "key", link.key, OptionalText);
    return link;
}

Activity ReadActivity(const rapidjson::Value& object) {
    RequireObject(object, "year");
    Activity activity;
    ReadOptional(object, "year", activity.year, Int32);
    ReadOptional(object, "snapshotId", activity.snapshotId, LenientUuid);
    ReadOptional(object, "powerlineId", activity.powerlineId, Int32);
    ReadOptional(object, "spanId", activity.spanId, Int32);
    ReadOptional(object, "spanName", activity.spanName, LenientText);
    ReadOptional(object, "ledra", activity.ledra, LenientText);
    ReadOptional(object, "type", activity.type, Type);
    ReadOptional(object, "internalStatus", activity.internalStatus, Status);
    ReadOptional(object, "syncStatus", activity.syncStatus, Int32);
    ReadOptional(object, "shortName", activity.shortName, LenientText);
    ReadOptional(object, "description", activity.description, LenientText);
    ReadOptional(object, "mxAssetNum", activity.mxAssetNum, OptionalText);
    ReadOptional(object, "mxLocation", activity.mxLocation, OptionalText);
    ReadOptional(object, "mxSiteId", activity.mxSiteId, OptionalText);
    ReadOptional(object, "costEstimate", activity.costEstimate, OptionalNumber);
    ReadOptional(object, "durationEstimate", activity.durationEstimate, OptionalNumber);
    ReadOptional(object, "detectionDate", activity.detectionDate, DateTime);
    ReadOptional(object, "protocolUrl", activity.protocolUrl, OptionalText);
    ReadOptional(object, "inserted", activity.inserted, DateTime);
    ReadOptional(object, "updated", activity.updated, DateTime);
    ReadOptional(object, "userId", activity.userId, OptionalText);
    ReadOptional(object, "key", activity.key, OptionalText);
    ReadOptional(object, "solveOwnership", activity.solveOwnership, Bool);
    // Only an array holds links; any other value is passed over.
    if (const rapidjson::Value* links = Find(object, "activityLinks"); links != nullptr && links->IsArray()) {
        activity.activityLinks.reserve(links->Size());
        for (const rapidjson::Value& element : links->GetArray())
            activity.activityLinks.push_back(ReadActivityLink(element));
    }
    return activity;
}

ResultItem ReadResultItem(const rapidjson::Value& object) {
    RequireObject(object, "code");
    ResultItem item;
    ReadOptional(object, "code", item.code, Int32);
    ReadOptional(object, "message", item.message, StrictText);
    ReadOptional(object, "reference", item.reference, StrictText);
    return item;
}

template <class Record, class Read>
std::vector<Record> ReadList(const Data::JsonDocument& document, Read read, const char* function, std::int32_t line) {
    const Data::JsonObject root = Parse(document);
    const rapidjson::Value& value = root.GetValue();
    std::vector<Record> records;
    if (value.IsObject()) {
        records.push_back(read(value));
    } else if (value.IsArray()) {
        records.reserve(value.Size());
        for (const rapidjson::Value& element : value.GetArray())
            records.push_back(read(element));
    } else {
        FailListRoot(ListFormat, document.ToString(), function, SourceFile, line);
    }
    return records;
}

void AddText(Data::JsonObject& object, std::string_view name, const std::optional<std::string>& text) {
    if (text)
        object.AddMember(name, *text);
}

void AddDate(Data::JsonObject& object, std::string_view name, const Data::DateTime& date) {
    if (!date.IsEmpty())
        object.AddMember(name, date.ToIso8601());
}

} // namespace

std::vector<Activity> ToActivities(Data::JsonDocument document) {
    return ReadList<Activity>(document, ReadActivity, "Tarsel::Json::ToActivities", __LINE__);
}

Activity ToActivity(Data::JsonObject object) { return ReadActivity(object.GetValue()); }

ActivityLink ToActivityLink(Data::JsonObject object) { return ReadActivityLink(object.GetValue()); }

std::vector<ResultItem> ToResultItems(Data::JsonDocument document) {
    return ReadList<ResultItem>(document, ReadResultItem, "Tarsel::Json::ToResultItems", __LINE__);
}

ResultItem ToResultItem(Data::JsonObject object) { return ReadResultItem(object.GetValue()); }

std::vector<SnapshotMetadata> ToSnapshotMetadata(Data::JsonDocument document) {
    const Data::JsonObject root = Parse(document);
    const rapidjson::Value& value = root.GetValue();
    std::vector<SnapshotMetadata> snapshots;
    if (!value.IsArray()) {
        Platform::Logger::AppResult(Platform::Logger::LevelError, "Tarsel::Json::ToSnapshotMetadata", SourceFile,
                                    __LINE__, "Invalid response: Not array! %s", document.ToString().c_str());
        return snapshots;
    }
    snapshots.reserve(value.Size());
    for (const rapidjson::Value& element : value.GetArray()) {
        RequireObject(element, "id");
        SnapshotMetadata snapshot;
        ReadRequired(element, "id", snapshot.id, StrictUuid);
        ReadRequired(element, "name", snapshot.name, StrictText);
        ReadRequired(element, "description", snapshot.description, StrictText);
        ReadRequired(element, "created", snapshot.created, DateTime);
        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

Data::JsonObject FromActivityLink(const ActivityLink& link) {
    Data::JsonObject object = Data::JsonObject::CreateObject();
    AddText(object, "mxWoNumParent", link.mxWoNumParent);
    AddText(object, "mxWoNum", link.mxWoNum);
    AddText(object, "mxHref", link.mxHref);
    AddText(object, "mxKey", link.mxKey);
    if (link.mxWorkNumberId)
        object.AddMember("mxWorkNumberId", *link.mxWorkNumberId);
    if (link.mxPriority)
        object.AddMember("mxPriority", *link.mxPriority);
    AddText(object, "mxStatus", link.mxStatus);
    AddDate(object, "mxActualFinishDate", link.mxActualFinishDate);
    AddDate(object, "mxLastStatusUpdate", link.mxLastStatusUpdate);
    if (link.mxIsInternal)
        object.AddMember("mxIsInternal", *link.mxIsInternal);
    AddText(object, "key", link.key);
    return object;
}

Data::JsonObject FromActivity(const Activity& activity) {
    Data::JsonObject object = Data::JsonObject::CreateObject();
    object.AddMember("year", activity.year);
    object.AddMember("snapshotId", Data::Uuid(activity.snapshotId).ToString());
    object.AddMember("powerlineId", activity.powerlineId);
    object.AddMember("spanId", activity.spanId);
    object.AddMember("spanName", activity.spanName);
    object.AddMember("ledra", activity.ledra);
    object.AddMember("type", static_cast<std::int32_t>(activity.type));
    object.AddMember("internalStatus", static_cast<std::int32_t>(activity.internalStatus));
    object.AddMember("syncStatus", activity.syncStatus);
    object.AddMember("shortName", activity.shortName);
    object.AddMember("description", activity.description);
    object.AddMember("solveOwnership", activity.solveOwnership);
    AddText(object, "mxAssetNum", activity.mxAssetNum);
    AddText(object, "mxLocation", activity.mxLocation);
    AddText(object, "mxSiteId", activity.mxSiteId);
    // A value that is not finite is written as null.
    if (activity.costEstimate)
        object.AddMember("costEstimate", *activity.costEstimate);
    if (activity.durationEstimate)
        object.AddMember("durationEstimate", *activity.durationEstimate);
    AddDate(object, "detectionDate", activity.detectionDate);
    AddText(object, "protocolUrl", activity.protocolUrl);
    AddText(object, "key", activity.key);
    if (!activity.activityLinks.empty()) {
        Data::JsonObject links = Data::JsonObject::CreateArray();
        for (const ActivityLink& link : activity.activityLinks)
            links.Append(FromActivityLink(link));
        object.AddMember("activityLinks", links);
    }
    return object;
}

} // namespace Tarsel::Json
