#include <Tarsel/Json/DataCatalogueJson.h>

#include "JsonReading.h"

#include <Core/Utf.h>
#include <Data/Schema.h>

#include <utility>

namespace Tarsel::Json {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Json/DataCatalogueJson.cpp";

using Modules::DataSources::DataSourceModel;
using namespace impl;

// Records whose defaults that every successful read replaces are not made (the required
// dates; the schema until it is known whether one was sent). The members not named keep
// their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
DataSourceModel UnreadDataSource() { return DataSourceModel{.attributeSchema = {}, .inserted = {}, .updated = {}}; }
DatabaseConnection UnreadDatabaseConnection() { return DatabaseConnection{.inserted = {}, .updated = {}}; }
#pragma GCC diagnostic pop

DataSourceModel ReadDataSource(const rapidjson::Value& object) {
    RequireObject(object, "id");
    Members members(object);
    DataSourceModel record = UnreadDataSource();
    ReadRequired(members, "id", record.id, Int64);
    ReadRequired(members, "name", record.name, StrictText);
    ReadRequired(members, "description", record.description, StrictText);
    ReadRequired(members, "sourceType", record.sourceType, StrictText);
    ReadRequired(members, "sourceConnectionType", record.sourceConnectionType, StrictText);
    ReadOptional(members, "sourceConnection", record.sourceConnection, Document);
    ReadRequired(members, "targetConnectionType", record.targetConnectionType, StrictText);
    ReadOptional(members, "targetConnection", record.targetConnection, Document);
    ReadOptional(members, "attributeMap", record.attributeMap, Document);
    // Held as a document until the other keys are read, then parsed.
    Data::JsonDocument schema;
    ReadOptional(members, "attributeSchema", schema, Document);
    ReadOptional(members, "geometryStyle", record.geometryStyle, Document);
    ReadOptional(members, "refreshSpan", record.refreshSpan, Int64);
    ReadOptional(members, "lastUpdate", record.lastUpdate, DateTime);
    ReadRequired(members, "isValid", record.isValid, Bool);
    ReadRequired(members, "enabled", record.enabled, Bool);
    ReadRequired(members, "inserted", record.inserted, DateTime);
    ReadRequired(members, "updated", record.updated, DateTime);
    ReadRequired(members, "userId", record.userId, StrictText);
    record.attributeSchema =
        schema.IsEmpty() ? Data::Schema().GetInterface() : Data::Schema::Parse(schema).GetInterface();
    return record;
}

LidarDataSource ReadLidarDataSource(const rapidjson::Value& object) {
    RequireObject(object, "name");
    Members members(object);
    LidarDataSource record;
    ReadRequired(members, "name", record.name, StrictText);
    std::string rootPath;
    ReadRequired(members, "rootPath", rootPath, StrictText);
    record.rootPath = std::filesystem::path(Core::Utf::ToUtf16(rootPath));
    ReadRequired(members, "scanRecursively", record.scanRecursively, Bool);
    ReadRequired(members, "readOnly", record.readOnly, Bool);
    record.kind = 0;
    return record;
}

DatabaseConnection ReadDatabaseConnection(const rapidjson::Value& object) {
    RequireObject(object, "id");
    Members members(object);
    DatabaseConnection record = UnreadDatabaseConnection();
    ReadRequired(members, "id", record.id, Int64);
    ReadRequired(members, "name", record.name, StrictText);
    ReadRequired(members, "description", record.description, StrictText);
    {
        // The plain text lives only for the moment it takes to protect it.
        std::string plain = StrictText(members.Require("connectionString"));
        record.connectionString = Data::SecureString(plain);
        std::fill(plain.begin(), plain.end(), '\0');
    }
    ReadOptional(members, "driver", record.driver, StrictText);
    ReadRequired(members, "key", record.key, StrictText);
    ReadRequired(members, "type", record.type, StrictText);
    ReadRequired(members, "inserted", record.inserted, DateTime);
    ReadRequired(members, "updated", record.updated, DateTime);
    ReadRequired(members, "userId", record.userId, StrictText);
    return record;
}

// The list rule: an object root is one record, an array root one per element in order.
template <class Record, class Read>
std::vector<Record> ReadList(const Data::JsonDocument& document, Read read, const char* format, const char* function,
                             std::int32_t line, bool showText) {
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
        FailListRoot(format, showText ? document.ToString() : std::string("**********"), function, SourceFile, line);
    }
    return records;
}

} // namespace

std::vector<DataSourceModel> ToDataSources(Data::JsonDocument document) {
    return ReadList<DataSourceModel>(document, ReadDataSource,
                                     "DataSource JsonDocument is not JsonArray or JsonObject! Got: %s",
                                     "Tarsel::Json::ToDataSources", __LINE__, true);
}

DataSourceModel ToDataSource(Data::JsonDocument document) {
    const Data::JsonObject root = Parse(document);
    return ReadDataSource(root.GetValue());
}

std::vector<LidarDataSource> ToLidarDataSources(Data::JsonDocument document) {
    return ReadList<LidarDataSource>(document, ReadLidarDataSource,
                                     "LidarDataSource JsonDocument is not JsonArray or JsonObject! Got: %s",
                                     "Tarsel::Json::ToLidarDataSources", __LINE__, true);
}

LidarDataSource ToLidarDataSource(Data::JsonDocument document) {
    const Data::JsonObject root = Parse(document);
    return ReadLidarDataSource(root.GetValue());
}

// A scalar root may be a connection string: the FATAL line never shows it.
std::vector<DatabaseConnection> ToDatabaseConnections(Data::JsonDocument document) {
    return ReadList<DatabaseConnection>(document, ReadDatabaseConnection,
                                        "DatabaseConection JsonDocument is not JsonArray or JsonObject! Got: %s",
                                        "Tarsel::Json::ToDatabaseConnections", __LINE__, false);
}

DatabaseConnection ToDatabaseConnection(Data::JsonObject object) { return ReadDatabaseConnection(object.GetValue()); }

} // namespace Tarsel::Json
