/*
 * Turns JSON text into a flat map of strings that a test can compare entry by entry. DocumentOf
 * wraps the text in a document, Convert runs the named converter on it, FieldsOf walks the
 * resulting record or vector, and the Add overloads write the fields, mostly through Text.
 * Prefixes build the keys, so a field of a nested link becomes [0].links[1].mxKey. An unset
 * optional and an empty date or document have marker texts, which keeps them apart from an empty
 * string.
 */
#pragma once

// Text forms of the server records for the tests: one "field=value" entry per field, so a
// case names the fields it checks.

#include <Data/Exports.h>
#include <Data/JsonDocument.h>
#include <Data/Uuid.h>
#include <Tarsel/Json/DataCatalogueJson.h>
#include <Tarsel/Json/PlanningJson.h>
#include <Tarsel/Json/TaskJson.h>

#include <charconv>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TarselTests {

using Fields = std::map<std::string, std::string>;

// A document over the text as the client receives it: parsed, valid or not.
inline Data::JsonDocument DocumentOf(const std::string& text) {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    Data_CreateJsonDocument(document.GetAddressOf());
    // The pointer is filled through its address above, so it is checked before SetText
    // dereferences it.
    if (document.IsEmpty())
        throw std::runtime_error("no JSON document");
    document->SetText(text.data(), text.size());
    // Moving hands the reference over to the wrapper; the local pointer is not used afterwards.
    return Data::JsonDocument(std::move(document));
}

inline std::string Text(const Data::DateTime& date) { return date.IsEmpty() ? "<empty>" : date.ToIso8601(); }
inline std::string Text(const Data::JsonDocument& document) {
    return document.IsEmpty() ? "<empty>" : document.GetCompactText();
}
// As a non-template this wins over the integer template for bool, which would otherwise print 1 or
// 0.
inline std::string Text(bool value) { return value ? "true" : "false"; }
inline std::string Text(const std::string& text) { return text; }
// Needed for string literals: a pointer converts to bool more readily than to std::string, so
// without this overload Text("abc") would give true.
inline std::string Text(const char* text) { return text; }
inline std::string Text(const Data::Structures::_UUID& uuid) { return Data::Uuid(uuid).ToString(); }
// std::to_chars writes the shortest text that reads back as the same double, whatever the locale:
// 0.1 gives 0.1, 2.0 gives 2 and 100000.0 gives 1e+05. Expected values have to be written in that
// form. The buffer gets no terminating null, so the string is built from the two pointers.
inline std::string Text(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}
// The constraint keeps types that are not integral out of this template. Small character types are
// printed as numbers, for instance 65 for 'A'.
template <class Integer>
requires std::is_integral_v<Integer> std::string Text(Integer value) { return std::to_string(value); }
template <class T>
std::string Text(const std::optional<T>& value) {
    // The inner call finds overloads for standard and Data types only if they are declared above
    // this template, so a new one for such a type belongs before it. An optional holding an empty
    // string gives an empty text, not the marker.
    return value ? Text(*value) : "<none>";
}

// Needs a record whose attributeSchema is set, as it is dereferenced without a check. The schema
// contributes its title and description.
inline void Add(Fields& fields, const std::string& prefix, const Tarsel::Modules::DataSources::DataSourceModel& r) {
    // Joins prefix and name, so "[0]." and "id" make the key [0].id. Assigning through operator[]
    // replaces an entry of the same key, which is why records sharing a map need different
    // prefixes.
    auto set = [&](const char* name, std::string value) { fields[prefix + name] = std::move(value); };
    set("id", Text(r.id));
    set("name", r.name);
    set("description", r.description);
    set("sourceType", r.sourceType);
    set("sourceConnectionType", r.sourceConnectionType);
    set("sourceConnection", Text(r.sourceConnection));
    set("targetConnectionType", r.targetConnectionType);
    set("targetConnection", Text(r.targetConnection));
    set("attributeMap", Text(r.attributeMap));
    set("schemaTitle", r.attributeSchema->GetTitle());
    set("schemaDescription", r.attributeSchema->GetDescription());
    set("geometryStyle", Text(r.geometryStyle));
    set("refreshSpan", Text(r.refreshSpan));
    set("lastUpdate", Text(r.lastUpdate));
    set("isValid", Text(r.isValid));
    set("enabled", Text(r.enabled));
    set("inserted", Text(r.inserted));
    set("updated", Text(r.updated));
    set("userId", r.userId);
}

inline void Add(Fields& fields, const std::string& prefix, const Tarsel::LidarDataSource& r) {
    fields[prefix + "name"] = r.name;
    fields[prefix + "kind"] = Text(r.kind);
    fields[prefix + "rootPath"] = r.rootPath.string();
    fields[prefix + "scanRecursively"] = Text(r.scanRecursively);
    fields[prefix + "readOnly"] = Text(r.readOnly);
}

inline void Add(Fields& fields, const std::string& prefix, const Tarsel::DatabaseConnection& r) {
    fields[prefix + "id"] = Text(r.id);
    fields[prefix + "key"] = r.key;
    fields[prefix + "name"] = r.name;
    fields[prefix + "description"] = r.description;
    fields[prefix + "type"] = r.type;
    fields[prefix + "connectionString"] = r.connectionString.GetText();
    fields[prefix + "driver"] = r.driver;
    fields[prefix + "inserted"] = Text(r.inserted);
    fields[prefix + "updated"] = Text(r.updated);
    fields[prefix + "userId"] = r.userId;
}

// The times started, inserted and updated are passed on as the record holds them, so an empty one
// shows as an empty string and not as the marker used for empty dates.
inline void Add(Fields& fields, const std::string& prefix, const Tarsel::Task& r) {
    auto set = [&](const char* name, std::string value) { fields[prefix + name] = std::move(value); };
    set("id", Text(r.id));
    set("instanceId", r.instanceId);
    set("taskId", r.taskId);
    set("parentTaskId", r.parentTaskId);
    set("moduleName", r.moduleName);
    set("commandLine", r.commandLine);
    set("logFile", r.logFile);
    set("started", r.started);
    set("processId", Text(r.processId));
    set("status", r.status);
    set("inserted", r.inserted);
    set("updated", r.updated);
    set("userId", r.userId);
    set("progressMessage", r.progressMessage);
    set("errorMessage", r.errorMessage);
    set("progressStep", Text(r.progressStep));
    set("progressCount", Text(r.progressCount));
    set("taskType", Text(r.taskType));
}

// Forwards the prefix unchanged, so the entries have the same keys as those of a plain task;
// nothing besides the inner task is shown.
inline void Add(Fields& fields, const std::string& prefix, const Tarsel::RunningTask& r) {
    Add(fields, prefix, r.task);
}

inline void Add(Fields& fields, const std::string& prefix, const Tarsel::ActivityLink& r) {
    auto set = [&](const char* name, std::string value) { fields[prefix + name] = std::move(value); };
    set("key", Text(r.key));
    set("mxWoNumParent", Text(r.mxWoNumParent));
    set("mxWoNum", Text(r.mxWoNum));
    set("mxHref", Text(r.mxHref));
    set("mxKey", Text(r.mxKey));
    set("mxWorkNumberId", Text(r.mxWorkNumberId));
    set("mxPriority", Text(r.mxPriority));
    set("mxStatus", Text(r.mxStatus));
    set("mxIsInternal", Text(r.mxIsInternal));
    set("mxLastStatusUpdate", Text(r.mxLastStatusUpdate));
    set("mxActualFinishDate", Text(r.mxActualFinishDate));
    set("userId", Text(r.userId));
}

// Both type and internalStatus are cast to int, so a case has to expect their numbers and not
// names.
inline void Add(Fields& fields, const std::string& prefix, const Tarsel::Activity& r) {
    auto set = [&](const char* name, std::string value) { fields[prefix + name] = std::move(value); };
    set("year", Text(r.year));
    set("snapshotId", Text(r.snapshotId));
    set("powerlineId", Text(r.powerlineId));
    set("spanId", Text(r.spanId));
    set("ledra", r.ledra);
    set("spanName", r.spanName);
    set("type", Text(static_cast<int>(r.type)));
    set("internalStatus", Text(static_cast<int>(r.internalStatus)));
    set("syncStatus", Text(r.syncStatus));
    set("shortName", r.shortName);
    set("description", r.description);
    set("mxAssetNum", Text(r.mxAssetNum));
    set("mxLocation", Text(r.mxLocation));
    set("mxSiteId", Text(r.mxSiteId));
    set("costEstimate", Text(r.costEstimate));
    set("durationEstimate", Text(r.durationEstimate));
    set("detectionDate", Text(r.detectionDate));
    set("protocolUrl", Text(r.protocolUrl));
    set("userId", Text(r.userId));
    set("key", Text(r.key));
    set("solveOwnership", Text(r.solveOwnership));
    set("links", Text(r.activityLinks.size()));
    // The links entry above holds the number of links, so an activity without any shows 0 and has
    // no nested keys. For the second link of the first activity the prefix grows from [0]. to
    // [0].links[1]. before the link's own fields are added.
    for (std::size_t i = 0; i < r.activityLinks.size(); ++i)
        Add(fields, prefix + "links[" + std::to_string(i) + "].", r.activityLinks[i]);
}

inline void Add(Fields& fields, const std::string& prefix, const Tarsel::SnapshotMetadata& r) {
    fields[prefix + "id"] = Text(r.id);
    fields[prefix + "name"] = r.name;
    fields[prefix + "description"] = r.description;
    fields[prefix + "created"] = Text(r.created);
}

inline void Add(Fields& fields, const std::string& prefix, const Tarsel::ResultItem& r) {
    fields[prefix + "code"] = Text(r.code);
    fields[prefix + "message"] = r.message;
    fields[prefix + "reference"] = r.reference;
}

// Chosen for vectors because it is more specialised than the single-record template below. Both
// find Add for the record types by the declarations above them, so a new Add overload has to stand
// before this point.
template <class Record>
Fields FieldsOf(const std::vector<Record>& records) {
    Fields fields;
    // Written even for an empty vector, so a case can tell an empty answer by count being 0.
    fields["count"] = std::to_string(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        Add(fields, "[" + std::to_string(i) + "].", records[i]);
    return fields;
}

template <class Record>
Fields FieldsOf(const Record& record) {
    Fields fields;
    // The empty prefix leaves bare keys such as id, and there is no count entry.
    Add(fields, "", record);
    return fields;
}

// The fields a converter's answer shows, by the converter's name.
inline Fields Convert(const std::string& converter, const Data::JsonDocument& document) {
    using namespace Tarsel::Json;
    // Names are compared exactly, including case. The converter's return type then selects the
    // FieldsOf template: a vector gives count and indexed keys, a single record gives bare ones.
    if (converter == "ToDataSources")
        return FieldsOf(ToDataSources(document));
    if (converter == "ToDataSource")
        return FieldsOf(ToDataSource(document));
    if (converter == "ToLidarDataSources")
        return FieldsOf(ToLidarDataSources(document));
    if (converter == "ToLidarDataSource")
        return FieldsOf(ToLidarDataSource(document));
    if (converter == "ToDatabaseConnections")
        return FieldsOf(ToDatabaseConnections(document));
    if (converter == "ToRunningTasks")
        return FieldsOf(ToRunningTasks(document));
    if (converter == "ToTasks")
        return FieldsOf(ToTasks(document));
    if (converter == "ToActivities")
        return FieldsOf(ToActivities(document));
    if (converter == "ToSnapshotMetadata")
        return FieldsOf(ToSnapshotMetadata(document));
    if (converter == "ToResultItems")
        return FieldsOf(ToResultItems(document));
    // A misspelt name raises an error here, where returning an empty map could pass for a
    // converter's answer.
    throw std::invalid_argument("unknown converter " + converter);
}

} // namespace TarselTests
