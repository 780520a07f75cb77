#pragma once

// The server's planning documents: activities with their work-order links, archive
// snapshots and the results of a transfer.

#include <Data/JsonDocument.h>
#include <Tarsel/Activity.h>
#include <Tarsel/ResultItem.h>
#include <Tarsel/SnapshotMetadata.h>

#include <vector>

namespace Data {
// Declared only, so that RapidJSON stays out of this header: callers that pass or take a
// JSON object include <Data/JsonObject.h>.
class JsonObject;
} // namespace Data

namespace Tarsel::Json {

// An array root gives one record per element, an object root a list of one record.
std::vector<Activity> ToActivities(Data::JsonDocument document);
Activity ToActivity(Data::JsonObject object);
// A new JSON object; optional members only when set, the links last and only when present.
Data::JsonObject FromActivity(const Activity& activity);

ActivityLink ToActivityLink(Data::JsonObject object);
Data::JsonObject FromActivityLink(const ActivityLink& link);

// A root that is no array is logged at ERROR and gives an empty list.
std::vector<SnapshotMetadata> ToSnapshotMetadata(Data::JsonDocument document);

std::vector<ResultItem> ToResultItems(Data::JsonDocument document);
ResultItem ToResultItem(Data::JsonObject object);

} // namespace Tarsel::Json
