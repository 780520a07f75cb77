#include "DdaResults.h"

#include "../Network/UrlText.h"
#include <ZR/Services/HttpReaders.h>
#include <ZR/Services/JsonUtilities.h>

#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Core/UuidText.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/JsonDocument.h>
#include <Data/ObjectList.h>
#include <Platform/Interfaces/IHttpResponseStream.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace Dda {

namespace {

// The answer document and its text, kept for messages.
struct Answer {
    Data::JsonObject Root;
    std::string Text;
};

Answer ReadAnswer(const Data::Variant& answer) {
    Data::Interfaces::IJsonDocument* document = answer.GetJsonDocument();
    const Data::JsonDocument wrapped{Core::Ptr<Data::Interfaces::IJsonDocument>(document)};
    Answer result{Json::FromJsonDocument(wrapped), wrapped.ToString()};
    if (!result.Root.GetValue().IsArray())
        throw std::runtime_error(
            Core::StringFormat("Response is not of type json array. Received response: %s", result.Text));
    return result;
}

[[noreturn]] void FailWithAnswer(const char* format, const Answer& answer) {
    throw std::runtime_error(Core::StringFormat(format, answer.Text));
}

const rapidjson::Value& Member(const Data::JsonObject& object, std::string_view name) {
    return Json::GetMember(object, name).GetValue();
}

// Texts are read as texts: a name that looks like a date stays a name.
std::string ReadString(const Data::JsonObject& object, std::string_view name) {
    const rapidjson::Value& value = Member(object, name);
    if (value.IsNull())
        return {};
    if (value.IsString())
        return std::string(value.GetString(), value.GetStringLength());
    // Any other value gives the text-type error of the variant.
    return Json::ToVariant(value).GetString();
}

// Booleans and numbers: true 1, false 0, numbers truncated toward zero to their low
// 32 bits, null 0; anything else is not a value.
std::int32_t ReadInteger(const Data::JsonObject& object, std::string_view name) {
    const rapidjson::Value& value = Member(object, name);
    if (value.IsNull())
        return 0;
    if (value.IsBool())
        return value.GetBool() ? 1 : 0;
    if (value.IsInt64())
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.GetInt64())));
    if (value.IsUint64())
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value.GetUint64()));
    if (value.IsDouble()) {
        const double truncated = std::trunc(value.GetDouble());
        // Beyond the 64-bit range the value saturates before its low bits are taken.
        constexpr double Limit = 9223372036854775808.0;
        std::int64_t whole = 0;
        if (truncated >= Limit)
            whole = std::numeric_limits<std::int64_t>::max();
        else if (truncated < -Limit)
            whole = std::numeric_limits<std::int64_t>::min();
        else
            whole = static_cast<std::int64_t>(truncated);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
    }
    throw std::runtime_error("Must be value type!");
}

bool ReadBool(const Data::JsonObject& object, std::string_view name) { return ReadInteger(object, name) != 0; }

std::string ReadDatabaseType(const Data::JsonObject& object) {
    const rapidjson::Value& value = Member(object, "type");
    std::string type =
        value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : Json::ToVariant(value).ToString();
    return type == "GeoPackage" ? std::string("Geopackage") : type;
}

// "urn:uuid:" prefixed, braced or plain; null is the nil identifier. A text that is
// not an identifier fails.
Data::Structures::_UUID ReadDataSourceId(const Data::JsonObject& object) {
    const rapidjson::Value& value = Member(object, "dataSourceId");
    Data::Structures::_UUID id{};
    if (value.IsNull())
        return id;
    std::string text =
        value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : Json::ToVariant(value).ToString();
    const std::string_view view = Core::UuidTextCore(text);
    if (view.empty() || !Data_UuidFromString1(view.data(), view.size(), &id))
        throw std::runtime_error("Data source identifier is not a valid UUID: " + text);
    return id;
}

// Each element of the answer as a document of its own; objects only.
template <class F>
void ForEachObject(const Data::JsonObject& array, const Answer& answer, F&& visit) {
    for (const rapidjson::Value& element : array.GetValue().GetArray()) {
        if (!element.IsObject())
            FailWithAnswer("Json array must contain only objects. Received response: %s", answer);
        visit(Json::FromValue(element));
    }
}

Data::Properties ReadColumn(const Data::JsonObject& column) {
    const bool isJson = ReadBool(column, "isJson");
    const bool isGeometry = ReadBool(column, "isGeometry");
    const bool isPrimaryKey = ReadBool(column, "isPrimaryKey");
    const std::string type = ReadString(column, "type");
    const std::string name = ReadString(column, "name");
    return CreateColumnProperties(name, type, isPrimaryKey, isGeometry, isJson);
}

Data::Properties ReadTable(const Data::JsonObject& table, const std::vector<Data::Properties>& columns) {
    const std::string geometryColumnName = ReadString(table, "geometryColumnName");
    const std::string primaryKeyColumnName = ReadString(table, "primaryKeyColumnName");
    const bool hasPrimaryKey = ReadBool(table, "hasPrimaryKey");
    const bool containsGeometry = ReadBool(table, "containsGeometry");
    const std::int32_t type = ReadInteger(table, "type");
    const std::string schemaName = ReadString(table, "schemaName");
    const std::string name = ReadString(table, "name");
    return CreateTableProperties(name, schemaName, type, containsGeometry, hasPrimaryKey, primaryKeyColumnName,
                                 geometryColumnName, columns);
}

Data::Variant ListOf(const std::vector<Data::Properties>& items) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    if (!Data_CreateObjectList(list.GetAddressOf()) || list.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IObjectList>());
    for (const Data::Properties& item : items)
        list->Add(item.GetInterface().GetRaw());
    return Data::Variant(list);
}

} // namespace

Data::Properties CreateColumnProperties(const std::string& name, const std::string& type, bool isPrimaryKey,
                                        bool isGeometry, bool isJson) {
    Data::Properties properties;
    properties.Register("Name", Data::Variant::FromString(name), "");
    properties.Register("Type", Data::Variant::FromString(type), "");
    properties.Register("IsPrimaryKey", Data::Variant(isPrimaryKey), "");
    properties.Register("IsGeometry", Data::Variant(isGeometry), "");
    properties.Register("IsJson", Data::Variant(isJson), "");
    return properties;
}

Data::Properties CreateTableProperties(const std::string& name, const std::string& schemaName, std::int32_t type,
                                       bool containsGeometry, bool hasPrimaryKey,
                                       const std::string& primaryKeyColumnName, const std::string& geometryColumnName,
                                       const std::vector<Data::Properties>& columns) {
    Data::Properties properties;
    properties.Register("Name", Data::Variant::FromString(name), "");
    properties.Register("SchemaName", Data::Variant::FromString(schemaName), "");
    properties.Register("Type", Data::Variant(type), "");
    properties.Register("ContainsGeometry", Data::Variant(containsGeometry), "");
    properties.Register("HasPrimaryKey", Data::Variant(hasPrimaryKey), "");
    properties.Register("PrimaryKeyColumnName", Data::Variant::FromString(primaryKeyColumnName), "");
    properties.Register("GeometryColumnName", Data::Variant::FromString(geometryColumnName), "");
    properties.Register("Columns", ListOf(columns), "");
    return properties;
}

Data::Properties CreateDatabaseProperties(const std::string& name, const std::string& type, bool isReadOnly,
                                          const Data::Structures::_UUID& dataSourceId,
                                          const std::vector<Data::Properties>& tables) {
    Data::Properties properties;
    properties.Register("Name", Data::Variant::FromString(name), "");
    properties.Register("Type", Data::Variant::FromString(type), "");
    properties.Register("IsReadOnly", Data::Variant(isReadOnly), "");
    properties.Register("DataSourceId", Data::Variant(dataSourceId), "");
    properties.Register("Tables", ListOf(tables), "");
    return properties;
}

Data::Variant ToDatabaseNames(const Data::Variant& answer) {
    const Answer read = ReadAnswer(answer);
    Core::Ptr<Data::Interfaces::IVariantList> names;
    if (!Data_CreateVariantList(names.GetAddressOf()) || names.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IVariantList>());
    for (const rapidjson::Value& element : read.Root.GetValue().GetArray()) {
        if (!element.IsString())
            FailWithAnswer("Json array must contain only string objects. Received response: %s", read);
        const Data::Variant name =
            Data::Variant::FromString(std::string_view(element.GetString(), element.GetStringLength()));
        names->Add(&name);
    }
    return Data::Variant::FromObject(Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(names.GetRaw())));
}

Data::Variant ToDatabases(const Data::Variant& answer) {
    const Answer read = ReadAnswer(answer);
    std::vector<Data::Properties> databases;
    ForEachObject(read.Root, read, [&](const Data::JsonObject& database) {
        const Data::JsonObject tables = Json::GetMember(database, "tables");
        if (!tables.GetValue().IsArray())
            FailWithAnswer("Tables object must be array. Received response: %s", read);
        std::vector<Data::Properties> tableList;
        ForEachObject(tables, read, [&](const Data::JsonObject& table) {
            const rapidjson::Value& value = table.GetValue();
            const auto member = value.FindMember("columns");
            if (member == value.MemberEnd())
                FailWithAnswer("Columns key missing!. Received response: %s", read);
            if (!member->value.IsArray())
                FailWithAnswer("Columns object must be array. Received response: %s", read);
            std::vector<Data::Properties> columns;
            ForEachObject(Json::GetMember(table, "columns"), read,
                          [&](const Data::JsonObject& column) { columns.push_back(ReadColumn(column)); });
            tableList.push_back(ReadTable(table, columns));
        });
        const std::string type = ReadDatabaseType(database);
        const Data::Structures::_UUID dataSourceId = ReadDataSourceId(database);
        const bool isReadOnly = ReadBool(database, "isReadOnly");
        const std::string name = ReadString(database, "name");
        databases.push_back(CreateDatabaseProperties(name, type, isReadOnly, dataSourceId, tableList));
    });
    return ListOf(databases);
}

Data::Variant ToTables(const Data::Variant& answer) {
    const Answer read = ReadAnswer(answer);
    std::vector<Data::Properties> tables;
    ForEachObject(read.Root, read, [&](const Data::JsonObject& table) { tables.push_back(ReadTable(table, {})); });
    return ListOf(tables);
}

Data::Variant ToColumns(const Data::Variant& answer) {
    const Answer read = ReadAnswer(answer);
    std::vector<Data::Properties> columns;
    ForEachObject(read.Root, read, [&](const Data::JsonObject& column) { columns.push_back(ReadColumn(column)); });
    return ListOf(columns);
}

Data::Variant ToDatabaseStream(const Data::Variant& answer, const Platform::Network::Url& serviceUrl) {
    Core::IObject* object = answer.GetKind() == Data::Structures::ValueKind::Reference ? answer.GetObject() : nullptr;
    auto* stream = dynamic_cast<Platform::Interfaces::IHttpResponseStream*>(object);
    if (stream == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IHttpResponseStream>());
    if (stream->GetStatusCode() != 200)
        throw std::runtime_error(
            Core::StringFormat("Failed to open database stream for %s", ZR::Network::UrlText::ToString(serviceUrl)));
    const Core::Ptr<Platform::Interfaces::IAsyncStream> body = ZR::Network::Http::GetAsyncStream(stream);
    return Data::Variant::FromObject(Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(body.GetRaw())));
}

} // namespace Dda
