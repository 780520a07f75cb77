#include <Tarsel/Json/PlanningJson.h>

#include "JsonReading.h"

#include <Data/Uuid.h>
#include <Platform/AppResult.h>

#include <stdexcept>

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

// Records whose two dates start empty: they get the moment of reading only when not sent.
// The members not named keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
ActivityLink UnreadLink() { return ActivityLink{.inserted = {}, .updated = {}}; }
Activity UnreadActivity() { return Activity{.inserted = {}, .updated = {}}; }
#pragma GCC diagnostic pop

// The records' defaults for dates that were not sent: the moment of reading.
void SetNowWhenAbsent(Data::DateTime& inserted, Data::DateTime& updated) {
    if (inserted.IsEmpty())
        inserted = Data::DateTime::Now();
    if (updated.IsEmpty())
        updated = Data::DateTime::Now();
}

ActivityLink ReadActivityLink(const rapidjson::Value& object) {
    RequireObject(object, "mxWoNumParent");
    Members members(object);
    ActivityLink link = UnreadLink();
    ReadOptional(members, "mxWoNumParent", link.mxWoNumParent, OptionalText);
    ReadOptional(members, "mxWoNum", link.mxWoNum, OptionalText);
    ReadOptional(members, "mxWorkNumberId", link.mxWorkNumberId, OptionalInt64);
    ReadOptional(members, "mxHref", link.mxHref, OptionalText);
    ReadOptional(members, "mxKey", link.mxKey, OptionalText);
    ReadOptional(members, "mxPriority", link.mxPriority, OptionalInt32);
    ReadOptional(members, "mxStatus", link.mxStatus, OptionalText);
    ReadOptional(members, "mxActualFinishDate", link.mxActualFinishDate, DateTime);
    ReadOptional(members, "mxLastStatusUpdate", link.mxLastStatusUpdate, DateTime);
    ReadOptional(members, "mxIsInternal", link.mxIsInternal, OptionalBool);
    ReadOptional(members, "inserted", link.inserted, DateTime);
    ReadOptional(members, "updated", link.updated, DateTime);
    ReadOptional(members, "userId", link.userId, OptionalText);
    ReadOptional(members, "key", link.key, OptionalText);
    SetNowWhenAbsent(link.inserted, link.updated);
    return link;
}

Activity ReadActivity(const rapidjson::Value& object) {
    RequireObject(object, "year");
    Members members(object);
    Activity activity = UnreadActivity();
    ReadOptional(members, "year", activity.year, Int32);
    ReadOptional(members, "snapshotId", activity.snapshotId, LenientUuid);
    ReadOptional(members, "powerlineId", activity.powerlineId, Int32);
    ReadOptional(members, "spanId", activity.spanId, Int32);
    ReadOptional(members, "spanName", activity.spanName, LenientText);
    ReadOptional(members, "ledra", activity.ledra, LenientText);
    ReadOptional(members, "type", activity.type, Type);
    ReadOptional(members, "internalStatus", activity.internalStatus, Status);
    ReadOptional(members, "syncStatus", activity.syncStatus, Int32);
    ReadOptional(members, "shortName", activity.shortName, LenientText);
    ReadOptional(members, "description", activity.description, LenientText);
    ReadOptional(members, "mxAssetNum", activity.mxAssetNum, OptionalText);
    ReadOptional(members, "mxLocation", activity.mxLocation, OptionalText);
    ReadOptional(members, "mxSiteId", activity.mxSiteId, OptionalText);
    ReadOptional(members, "costEstimate", activity.costEstimate, OptionalNumber);
    ReadOptional(members, "durationEstimate", activity.durationEstimate, OptionalNumber);
    ReadOptional(members, "detectionDate", activity.detectionDate, DateTime);
    ReadOptional(members, "protocolUrl", activity.protocolUrl, OptionalText);
    ReadOptional(members, "inserted", activity.inserted, DateTime);
    ReadOptional(members, "updated", activity.updated, DateTime);
    ReadOptional(members, "userId", activity.userId, OptionalText);
    ReadOptional(members, "key", activity.key, OptionalText);
    ReadOptional(members, "solveOwnership", activity.solveOwnership, Bool);
    SetNowWhenAbsent(activity.inserted, activity.updated);
    // Only an array holds links; any other value is passed over.
    if (const rapidjson::Value* links = members.Find("activityLinks"); links != nullptr && links->IsArray()) {
        activity.activityLinks.reserve(links->Size());
        for (const rapidjson::Value& element : links->GetArray())
            activity.activityLinks.push_back(ReadActivityLink(element));
    }
    return activity;
}

ResultItem ReadResultItem(const rapidjson::Value& object) {
    RequireObject(object, "code");
    Members members(object);
    ResultItem item;
    ReadOptional(members, "code", item.code, Int32);
    ReadOptional(members, "message", item.message, StrictText);
    ReadOptional(members, "reference", item.reference, StrictText);
    return item;
}

template <class Record, class Read>
std::vector<Record> ReadList(const Data::JsonDocument& document, Read read, const char* function, std::int32_t line) {
    const Data::JsonObject root = ParseForReading(document);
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
        Members members(element);
        SnapshotMetadata snapshot;
        ReadRequired(members, "id", snapshot.id, StrictUuid);
        ReadRequired(members, "name", snapshot.name, StrictText);
        ReadRequired(members, "description", snapshot.description, StrictText);
        ReadRequired(members, "created", snapshot.created, DateTime);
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
