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

DataSourceModel ReadDataSource(const rapidjson::Value& object) {
    RequireObject(object, "id");
    DataSourceModel record;
    ReadRequired(object, "id", record.id, Int64);
    ReadRequired(object, "name", record.name, StrictText);
    ReadRequired(object, "description", record.description, StrictText);
    ReadRequired(object, "sourceType", record.sourceType, StrictText);
    ReadRequired(object, "sourceConnectionType", record.sourceConnectionType, StrictText);
    ReadOptional(object, "sourceConnection", record.sourceConnection, Document);
    ReadRequired(object, "targetConnectionType", record.targetConnectionType, StrictText);
    ReadOptional(object, "targetConnection", record.targetConnection, Document);
    ReadOptional(object, "attributeMap", record.attributeMap, Document);
    // Held as a document until the other keys are read, then parsed.
    Data::JsonDocument schema;
    ReadOptional(object, "attributeSchema", schema, Document);
    ReadOptional(object, "geometryStyle", record.geometryStyle, Document);
    ReadOptional(object, "refreshSpan", record.refreshSpan, Int64);
    ReadOptional(object, "lastUpdate", record.lastUpdate, DateTime);
    ReadRequired(object, "isValid", record.isValid, Bool);
    ReadRequired(object, "enabled", record.enabled, Bool);
    ReadRequired(object, "inserted", record.inserted, DateTime);
    ReadRequired(object, "updated", record.updated, DateTime);
    ReadRequired(object, "userId", record.userId, StrictText);
    if (!schema.IsEmpty())
        record.attributeSchema = Data::Schema::Parse(schema).GetInterface();
    return record;
}

LidarDataSource ReadLidarDataSource(const rapidjson::Value& object) {
    RequireObject(object, "name");
    LidarDataSource record;
    ReadRequired(object, "name", record.name, StrictText);
    std::string rootPath;
    ReadRequired(object, "rootPath", rootPath, StrictText);
    record.rootPath = std::filesystem::path(Core::Utf::ToUtf16(rootPath));
    ReadRequired(object, "scanRecursively", record.scanRecursively, Bool);
    ReadRequired(object, "readOnly", record.readOnly, Bool);
    record.kind = 0;
    return record;
}

DatabaseConnection ReadDatabaseConnection(const rapidjson::Value& object) {
    RequireObject(object, "id");
    DatabaseConnection record;
    ReadRequired(object, "id", record.id, Int64);
    ReadRequired(object, "name", record.name, StrictText);
    ReadRequired(object, "description", record.description, StrictText);
    {
        // The plain text lives only for the moment it takes to protect it.
        std::string plain = StrictText(Require(object, "connectionString"));
        record.connectionString = Data::SecureString(plain);
        std::fill(plain.begin(), plain.end(), '\0');
    }
    ReadOptional(object, "driver", record.driver, StrictText);
    ReadRequired(object, "key", record.key, StrictText);
    ReadRequired(object, "type", record.type, StrictText);
    ReadRequired(object, "inserted", record.inserted, DateTime);
    ReadRequired(object, "updated", record.updated, DateTime);
    ReadRequired(object, "userId", record.userId, StrictText);
    return record;
}

// The list rule: an object root is one record, an array root one per element in order.
template <class Record, class Read>
std::vector<Record> ReadList(const Data::JsonDocument& document, Read read, const char* format, const char* function,
                             std::int32_t line, bool showText) {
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
