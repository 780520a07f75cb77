/*
 * Reads the data-source catalogue, either straight from its database over ODBC or through the
 * services of the module instance, and turns each entry into a DataSource with its connection
 * document and metadata. Data access mode 1 selects the database road and every other mode the
 * services road; both end in the same types and share the name tables and the choice between
 * source and target connection. Enum values travel as text, so the name tables must keep the
 * numeric order of the enums. On the database road a Session opens the connection, picks the SQL
 * dialect and disconnects at the end of its scope, and rows are read by column position. The later
 * functions read typed fields out of a connection document and apply a source's name, schema,
 * aliases and style to a shape layer.
 */
#include "CatalogueDatabase.h"
#include "Json/JsonReading.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>
#include <Data/Schema.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <Data/VariantDictionary.h>
#include <Platform/Logger.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Json/DataCatalogueJson.h>
#include <ZR/Data/Exports.h>
#include <ZR/Database/Odbc/OdbcDialect.h>
#include <ZR/Interfaces/IDatabaseObject.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace Tarsel::Modules::DataSources {

namespace {

// Passed to the logger as the file of each record, beside a function name written out by hand.
constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/DataSources/DataSources.cpp";

// The position of a name is the numeric value of its SourceType: "Span" stands at index 8, so
// FromName returns value 8 and NameOf(8) returns "Span". A name added in the middle shifts all
// that follow. The same texts are bound as parameters against the Type column, so they must match
// the stored spelling exactly.
constexpr std::array<std::string_view, 20> SourceTypeNames = {"None",
                                                              "Test",
                                                              "Restriction",
                                                              "PowerlineSystemAxis",
                                                              "TransmissionTower",
                                                              "ExclusionZone",
                                                              "Conductor",
                                                              "ConductorSpan",
                                                              "Span",
                                                              "ElectricalSubstation",
                                                              "InfrastructureCenter",
                                                              "LidarFishnet2014",
                                                              "LandCadastre",
                                                              "Clearances",
                                                              "ForestComposition",
                                                              "SoilMap",
                                                              "AirTemperature",
                                                              "MeanAnnualPrecipitation",
                                                              "MeanBrightSunshineDuration",
                                                              "Cost"};
// Indexed by the value of ConnectionType, and matched case-sensitively when text is turned back
// into the enum.
constexpr std::array<std::string_view, 7> ConnectionTypeNames = {
    "None", "Wfs", "Url", "ArcGisRestServices", "Database", "File", "InlineGeoJson"};
// Indexed by the value of DatabaseConnectionType. That value is also handed on as a plain integer
// by CreateConnectionInfo, so order matters beyond the text conversion.
constexpr std::array<std::string_view, 6> DatabaseConnectionTypeNames = {"Unknown", "Postgres",   "MSSQL",
                                                                         "SQLite",  "Geopackage", "DDA"};
// Indexed by the value of InternalLayerType. For catalogue lookups use CatalogueNameOf instead,
// since "SpanClearances" has no name of its own there.
constexpr std::array<std::string_view, 6> InternalLayerTypeNames = {"Lidar", "Restrictions", "Clearances",
                                                                    "Dtm",   "Chm",          "SpanClearances"};

// The columns of the sources statement, in its order.
enum Column : std::int16_t {
    // Numbering starts at 0, as nanodbc counts columns, and runs to 11 for ColGeometryStyle. A
    // column added to the sources statements must be added here at the same position.
    ColName,
    ColType,
    ColIsValid,
    ColLastUpdate,
    ColRefreshSpan,
    ColSourceConnectionType,
    ColTargetConnectionType,
    ColSourceConnection,
    ColTargetConnection,
    ColAttributeMap,
    ColAttributeSchema,
    ColGeometryStyle,
};

// One set of statements per SQL dialect. The rows are read by position, so a statement must select
// the same columns in the same order in both sets.
struct Statements {
    // Does not filter on IsValid, unlike the statement by types, so a source marked invalid can
    // still be found by name and comes back with IsValid false.
    const char* SourceByName;
    // The sources of the listed types; the placeholder takes one "?" per type.
    const char* SourcesOfTypes;
    // Read by position as 0 key, 1 type, 2 connection string, 3 driver; only the driver may be
    // NULL.
    const char* Databases;
    // Here the map, schema and style columns sit at 2, 3 and 4, not at the Column values, which
    // belong to the sources statements.
    const char* LayerMetadata;
};

// The initializers follow the member order of Statements, and nothing but that order ties a text
// to its purpose.
constexpr Statements SqlServer = {
    "SELECT [Name], [Type], [IsValid], [LastUpdate], [RefreshSpan], [SourceConnectionType], "
    "[TargetConnectionType], [SourceConnection], [TargetConnection], [AttributeMap], [AttributeSchema], "
    "[GeometryStyle] FROM [dbo].[Sources] WHERE Name = ? AND Enabled = 1",
    "SELECT [Name], [Type], [IsValid], [LastUpdate], [RefreshSpan], [SourceConnectionType], "
    "[TargetConnectionType], [SourceConnection], [TargetConnection], [AttributeMap], [AttributeSchema], "
    "[GeometryStyle] FROM [dbo].[Sources] WHERE Type IN ({}) AND Enabled = 1 AND IsValid = 1",
    "SELECT [Key], [Type], [ConnectionString], [Driver] FROM [dbo].[Databases]",
    "SELECT [Name], [Type], [AttributeMap], [AttributeSchema], [GeometryStyle] FROM [dbo].[Layers] WHERE Type IN "
    "(?)",
};

// Postgres folds unquoted identifiers to lower case, so the mixed-case table and column names must
// stay in double quotes.
constexpr Statements Postgres = {
    "SELECT \"Name\", \"Type\", \"IsValid\", \"LastUpdate\", \"RefreshSpan\", \"SourceConnectionType\", "
    "\"TargetConnectionType\", \"SourceConnection\", \"TargetConnection\", \"AttributeMap\", \"AttributeSchema\", "
    "\"GeometryStyle\" FROM dbo.\"Sources\" WHERE \"Name\" = ? AND \"Enabled\" = 1",
    "SELECT \"Name\", \"Type\", \"IsValid\", \"LastUpdate\", \"RefreshSpan\", \"SourceConnectionType\", "
    "\"TargetConnectionType\", \"SourceConnection\", \"TargetConnection\", \"AttributeMap\", \"AttributeSchema\", "
    "\"GeometryStyle\" FROM dbo.\"Sources\" WHERE \"Type\" IN ({}) AND \"Enabled\" = 1 AND \"IsValid\" = 1",
    "SELECT \"Key\", \"Type\", \"ConnectionString\", \"Driver\" FROM dbo.\"Databases\"",
    "SELECT \"Name\", \"Type\", \"AttributeMap\", \"AttributeSchema\", \"GeometryStyle\" FROM dbo.\"Layers\" WHERE "
    "\"Type\" IN (?)",
};

// Being noreturn, it lets FromName and TakesSource end with a call to it instead of a return
// value.
[[noreturn]] void Fatal(const char* function, std::int32_t line, const std::string& message) {
    // The message is passed as an argument to "%s", so a percent sign in it, for example from
    // catalogue text, is not read as a format.
    Platform::Logger::LogRecord(Platform::Logger::LevelFatal, function, SourceFile, line, "%s", message.c_str());
    Platform::Logger::LogStackTrace(2, 64);
    throw std::runtime_error(message);
}

// Asks the live connection for its DBMS name, so it must be connected already. The reference
// points to a namespace constant and therefore outlives any connection.
const Statements& StatementsOf(nanodbc::connection& connection) {
    if (ZR::Database::OdbcDialectOf(connection.source().dbms_name()) == ZR::Database::OdbcDialect::Postgres)
        return Postgres;
    // Every other system is spoken to in the catalogue's own dialect.
    return SqlServer;
}

// Ties an open connection to the statements of its dialect for one scope. Declare it before the
// results read through it: locals are destroyed in reverse order, so the results go first and the
// disconnect comes last.
struct Session {
    nanodbc::connection Connection;
    // Points to one of the two constant statement sets and owns nothing.
    const Statements* Sql;

    // Connection has to stay declared ahead of Sql, because members are initialized in declaration
    // order and the dialect is read from the finished connection.
    Session(const std::string& connectionString, const Internal::Connector& connector)
        : Connection(connector(connectionString)), Sql(&StatementsOf(Connection)) {}
    // Also runs when reading a row throws, so callers need no cleanup of their own.
    ~Session() { Connection.disconnect(); }
    // A copy would disconnect a second time through the same connection handle, so copying is
    // ruled out.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// Values go in as bound parameters and never become part of the SQL text. The statement must hold
// exactly as many "?" as there are parameters.
nanodbc::result Run(nanodbc::connection& connection, const std::string& sql,
                    const std::vector<std::string>& parameters) {
    nanodbc::statement statement(connection, nanodbc::to_utf16(sql));
    // Parameter indexes start at 0 in nanodbc, so the first "?" takes parameters[0]. Text is bound
    // as UTF-16.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        statement.bind_strings(static_cast<short>(i), {nanodbc::to_utf16(parameters[i])});
    return statement.execute();
}

// Gives an empty view for a value outside the table instead of failing. The view refers to a
// string literal, so it stays valid after the call.
template <std::size_t N>
std::string_view NameOf(const std::array<std::string_view, N>& names, std::int32_t value) {
    // The sign is tested before the cast, since a negative value would turn into a huge unsigned
    // index.
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[static_cast<std::size_t>(value)]
                                                             : std::string_view();
}

// The inverse of NameOf, by linear search with an exact, case-sensitive match: "Wfs" gives value 1
// of ConnectionTypeNames, while "wfs" is fatal. The caller passes its own function name so that
// the log shows which conversion failed.
template <class Enum, std::size_t N>
Enum FromName(const std::array<std::string_view, N>& names, const std::string& text, const char* function,
              const char* enumName) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text)
            return static_cast<Enum>(i);
    // Reached only when no name matched. The logged line is the one in this template, the same for
    // all enums, so the function and enum names are what tell them apart.
    Fatal(function, __LINE__, Core::StringFormat("%s Enum not supported for string %s", enumName, text.c_str()));
}

// Compares without regard to ASCII case, so "None" and "NONE" both count. The sizes are compared
// first because std::equal takes the length from the first range alone and would otherwise run
// past the second.
bool IsNoneText(std::string_view text) {
    constexpr std::string_view none = "none";
    return text.size() == none.size() && std::equal(text.begin(), text.end(), none.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
           });
}

// True when the source pair is taken.
bool TakesSource(DataSourceConnection connection, std::string_view targetType, bool targetMissing,
                 const char* message) {
    // Only Default looks at the data. With target type "Wfs" and a target connection present it
    // takes the target; with target type "None", or with no target connection, it falls back to
    // the source.
    switch (connection) {
    case DataSourceConnection::Source: return true;
    case DataSourceConnection::Target: return false;
    case DataSourceConnection::Default: return IsNoneText(targetType) || targetMissing;
    }
    // A value outside the three enumerators gets here, for example one cast from an integer.
    Fatal("Tarsel::Modules::DataSources::Internal::GetDataSourceFromTable", __LINE__, message);
}

// Covers both an absent document and one whose text is empty; callers treat the two alike.
bool IsMissingDocument(const Data::JsonDocument& document) { return document.IsEmpty() || document.ToString().empty(); }

// Parse reports bad input through IsValid, so the check turns it into an exception before anyone
// reads the document.
Data::JsonDocument DocumentOfText(const std::string& text) {
    Data::JsonDocument document = Data::JsonDocument::Parse(text);
    if (!document.IsValid())
        throw std::runtime_error("Json document is not valid!");
    return document;
}

// Callers leave out NULL columns, so a missing schema stays a null pointer and does not get here.
Core::Ptr<Data::Interfaces::ISchema> ParseSchema(const std::string& text) {
    const Data::JsonDocument document = Data::JsonDocument::Parse(text);
    Core::Ptr<Data::Interfaces::ISchema> schema;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_ParseSchema(document.GetInterface().GetRaw(), schema.GetAddressOf(), error);
    });
    return schema;
}

// Keeps NULL apart from an empty string: NULL gives nullopt, an empty text gives an engaged
// optional holding "". The test must come first because nanodbc throws when a NULL is read as a
// value.
std::optional<std::string> OptionalText(nanodbc::result& row, std::int16_t column) {
    if (row.is_null(column))
        return std::nullopt;
    return row.get<std::string>(column);
}

// The positions are parameters because the sources statements hold these columns at 9 to 11 and
// the layers statement at 2 to 4. A NULL column leaves its part empty, and metadata is created
// even when all three are NULL.
Core::Ptr<ZR::Interfaces::IDataSourceMetadata> MetadataOfColumns(nanodbc::result& row, std::int16_t mapColumn,
                                                                 std::int16_t schemaColumn, std::int16_t styleColumn) {
    AttributeMap map;
    if (const auto text = OptionalText(row, mapColumn))
        map = Internal::GetAttributeMapFromJson(DocumentOfText(*text));
    Core::Ptr<Data::Interfaces::ISchema> schema;
    if (const auto text = OptionalText(row, schemaColumn))
        schema = ParseSchema(*text);
    Data::JsonDocument style;
    if (const auto text = OptionalText(row, styleColumn))
        style = DocumentOfText(*text);
    return Internal::CreateMetadata(map, std::move(schema), std::move(style));
}

template <class Task>
Data::Variant WaitFor(const Task& task, std::string* error) {
    task.WaitAlertable();
    if (task.IsFailed() || task.IsCancelled()) {
        *error = task.GetErrorMessage();
        return {};
    }
    return task.GetResult();
}

// Stops on an instance without services, so callers can use the result without a null check of
// their own.
Core::Ptr<ITarselServices> ServicesOf(IModuleInstance* instance) {
    Core::Ptr<ITarselServices> services = instance->GetServices();
    if (services.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ITarselServices>());
    return services;
}

// The document of a finished request, or empty with the error text.
Data::JsonDocument DocumentOf(const ITarselServices::JsonTask& task, std::string& error) {
    // The state of the task is only looked at after this wait. It stands outside the try block, so
    // an exception thrown by the wait itself goes to the caller instead of into the error text.
    task.WaitAlertable();
    try {
        // Failure and cancellation end the same way, as an empty document, which is what callers
        // test for.
        if (task.IsFailed() || task.IsCancelled()) {
            error = task.GetErrorMessage();
            return {};
        }
        // Reading the value may still throw; the handler turns that into the same empty document
        // and error text.
        return Data::JsonDocument(task.GetValue());
    } catch (const std::exception& failure) {
        error = failure.what();
        return {};
    }
}

// The connector used by the overloads that take a module instance; the others receive theirs from
// the caller.
Internal::Connector DriverManager() { return Authorization::Database::DefaultConnector(); }

} // namespace

// Like the overloads below, gives an empty view for a value that has no name in its table.
std::string_view ToString(SourceType value) { return NameOf(SourceTypeNames, static_cast<std::int32_t>(value)); }
std::string_view ToString(ConnectionType value) {
    return NameOf(ConnectionTypeNames, static_cast<std::int32_t>(value));
}
std::string_view ToString(DatabaseConnectionType value) {
    return NameOf(DatabaseConnectionTypeNames, static_cast<std::int32_t>(value));
}
std::string_view ToString(InternalLayerType value) {
    return NameOf(InternalLayerTypeNames, static_cast<std::int32_t>(value));
}
// Span clearances share the catalogue entry of the clearances: SpanClearances and Clearances both
// give "Clearances", while Dtm gives "Dtm".
std::string_view CatalogueNameOf(InternalLayerType value) {
    return value == InternalLayerType::SpanClearances ? std::string_view("Clearances") : ToString(value);
}

// The keyword enum is needed because the member ConnectionType hides the type of the same name
// inside the class scope. Metadata is built even from an empty map, schema and style.
DataSource::DataSource(std::string name, SourceType type, enum ConnectionType connectionType,
                       Data::JsonDocument connection, const AttributeMap& attributeMap,
                       Core::Ptr<Data::Interfaces::ISchema> attributeSchema, Data::JsonDocument geometryStyle)
    : Name(std::move(name)), Type(type), ConnectionType(connectionType), Connection(std::move(connection)),
      Metadata(Internal::CreateMetadata(attributeMap, std::move(attributeSchema), std::move(geometryStyle))) {}

namespace Internal {

// Throws through Fatal on an unknown name, as do the two conversions below, so one unknown type
// text stops the read that met it.
SourceType StringToSourceType(const std::string& text) {
    return FromName<SourceType>(SourceTypeNames, text, "Tarsel::Modules::DataSources::Internal::StringToSourceType",
                                "SourceType");
}
ConnectionType StringToConnectionType(const std::string& text) {
    return FromName<ConnectionType>(ConnectionTypeNames, text,
                                    "Tarsel::Modules::DataSources::Internal::StringToConnectionType", "ConnectionType");
}
DatabaseConnectionType StringToDatabaseConnectionType(const std::string& text) {
    return FromName<DatabaseConnectionType>(DatabaseConnectionTypeNames, text,
                                            "Tarsel::Modules::DataSources::Internal::StringToDatabaseConnectionType",
                                            "DatabaseConnectionType");
}

// Turns an array of alias and attributeName pairs into a map from alias to attribute.
// [{"alias":"h","attributeName":"Height"},{"alias":"w","attributeName":""}] gives the single entry
// h to Height. A missing document gives an empty map, an invalid one throws.
AttributeMap GetAttributeMapFromJson(const Data::JsonDocument& document) {
    AttributeMap map;
    if (IsMissingDocument(document))
        return map;
    if (!document.IsValid())
        throw std::runtime_error("Json document is not valid!");
    const Data::JsonObject tree = Json::impl::Parse(document);
    const rapidjson::Value& root = tree.GetValue();
    // Valid JSON of another shape, such as an object, is logged and treated as no mapping, so the
    // source stays usable.
    if (!root.IsArray()) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Tarsel::Modules::DataSources::Internal::GetAttributeMapFromJson", SourceFile,
                                    __LINE__, "AttributeMap is invalid! %s", document.ToString().c_str());
        return map;
    }
    for (const rapidjson::Value& element : root.GetArray()) {
        // Both keys are required before the attribute is tested, so an element with an empty
        // attribute must still carry its alias.
        std::string alias = Json::impl::LenientText(Json::impl::Require(element, "alias"));
        std::string attribute = Json::impl::LenientText(Json::impl::Require(element, "attributeName"));
        // An empty attribute means that the alias is not mapped.
        if (attribute.empty())
            continue;
        // Assignment through the index lets a later element with the same alias replace the
        // earlier one.
        map[std::move(alias)] = std::move(attribute);
    }
    return map;
}

// Stores the alias as key and the attribute as value; SetSourceInformationToLayer relies on that
// direction when it reads the dictionary back. The schema may be null.
Core::Ptr<ZR::Interfaces::IDataSourceMetadata> CreateMetadata(const AttributeMap& attributeMap,
                                                              Core::Ptr<Data::Interfaces::ISchema> schema,
                                                              Data::JsonDocument geometryStyle) {
    Data::VariantDictionary values;
    for (const auto& [alias, attribute] : attributeMap)
        values.SetValue(Data::Variant::FromString(alias), Data::Variant::FromString(attribute));
    Core::Ptr<ZR::Interfaces::IDataSourceMetadata> metadata;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_CreateDataSourceMetadata(values.GetInterface().GetRaw(), schema.GetRaw(),
                                               geometryStyle.GetInterface().GetRaw(), metadata.GetAddressOf(), error);
    });
    return metadata;
}

// The connection text is handed over as a SecureString interface and not as plain characters,
// while the type goes across as its integer value.
Core::Ptr<ZR::Interfaces::IDatabaseConnectionInfo> CreateConnectionInfo(const std::string& key,
                                                                        const Data::SecureString& connectionText,
                                                                        const std::string& driver,
                                                                        DatabaseConnectionType type) {
    Core::Ptr<ZR::Interfaces::IDatabaseConnectionInfo> info;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_CreateDatabaseConnectionInfo(key.c_str(), connectionText.GetInterface().GetRaw(), driver.c_str(),
                                                   static_cast<std::int32_t>(type), info.GetAddressOf(), error);
    });
    return info;
}

// Expects the cursor on a row of a sources statement and does not move it. Only the connection
// type that is chosen gets converted, so an unknown name in the other column does no harm.
DataSource GetDataSourceFromTable(nanodbc::result& row, DataSourceConnection connection) {
    std::string name = row.get<std::string>(ColName);
    const SourceType type = StringToSourceType(row.get<std::string>(ColType));
    // Read as a number, so any value other than 0 counts as valid.
    const bool isValid = row.get<std::int64_t>(ColIsValid) != 0;
    std::optional<std::int32_t> refreshSpan;
    if (!row.is_null(ColRefreshSpan)) {
        const std::int64_t span = row.get<std::int64_t>(ColRefreshSpan);
        // Zero and negative spans mean that there is no refresh span and leave the optional empty,
        // as NULL does.
        if (span > 0)
            refreshSpan = static_cast<std::int32_t>(span);
    }
    std::optional<Data::DateTime> lastUpdate;
    // NULL and an empty text both leave the time unset, so FromIso8601 never sees an empty string.
    if (const auto text = OptionalText(row, ColLastUpdate); text && !text->empty())
        lastUpdate = Data::DateTime::FromIso8601(*text);
    const std::string sourceType = row.get<std::string>(ColSourceConnectionType);
    const std::string targetType = row.get<std::string>(ColTargetConnectionType);
    // The NULL test has to come first, because get throws on NULL. An empty text counts as missing
    // as well.
    const bool targetMissing = row.is_null(ColTargetConnection) || row.get<std::string>(ColTargetConnection).empty();
    const bool source = TakesSource(connection, targetType, targetMissing, "Unsupported DataSourceConnection");
    const enum ConnectionType connectionType = StringToConnectionType(source ? sourceType : targetType);
    // The same flag picks type and document, so the two always come from the same side. The chosen
    // column must hold valid JSON, or the row fails.
    const Data::JsonDocument document =
        DocumentOfText(row.get<std::string>(source ? ColSourceConnection : ColTargetConnection));
    // The constructor creates metadata from empty parts here; the assignment below replaces it
    // with what the row holds in columns 9 to 11.
    DataSource result(std::move(name), type, connectionType, document, {}, {}, {});
    result.Metadata = MetadataOfColumns(row, ColAttributeMap, ColAttributeSchema, ColGeometryStyle);
    result.IsValid = isValid;
    result.LastUpdate = std::move(lastUpdate);
    result.RefreshSpan = refreshSpan;
    return result;
}

// The counterpart of GetDataSourceFromTable for entries that came from the services, with the same
// rules for choosing a side and for empty values.
DataSource GetDataSourceFromDataSourceModel(const DataSourceModel& model, DataSourceConnection connection) {
    const bool targetMissing = IsMissingDocument(model.targetConnection);
    // This call and the next get the same arguments and so agree; only the error text differs. An
    // unsupported value already stops at the first one.
    const bool typeFromSource =
        TakesSource(connection, model.targetConnectionType, targetMissing, "Unsupported DataSourceConnectionType");
    const bool connectionFromSource =
        TakesSource(connection, model.targetConnectionType, targetMissing, "Unsupported DataSourceConnection");
    DataSource result(model.name, StringToSourceType(model.sourceType),
                      StringToConnectionType(typeFromSource ? model.sourceConnectionType : model.targetConnectionType),
                      connectionFromSource ? model.sourceConnection : model.targetConnection,
                      GetAttributeMapFromJson(model.attributeMap), model.attributeSchema, model.geometryStyle);
    result.IsValid = model.isValid;
    // Zero or less leaves the span unset, the same rule as for a database row.
    if (model.refreshSpan > 0)
        result.RefreshSpan = static_cast<std::int32_t>(model.refreshSpan);
    if (!model.lastUpdate.IsEmpty())
        result.LastUpdate = model.lastUpdate;
    return result;
}

// Takes the first row if several share the name, and uses the Default choice between source and
// target. Nothing found is logged and gives nullopt, whereas a row that cannot be converted
// throws.
std::optional<DataSource> FindDataSourceByNameFromDatabase(const std::string& connectionString,
                                                           const Connector& connector, const std::string& name) {
    Session session(connectionString, connector);
    nanodbc::result rows = Run(session.Connection, session.Sql->SourceByName, {name});
    if (rows.next()) {
        DataSource found = GetDataSourceFromTable(rows, DataSourceConnection::Default);
        // Uses up the remaining rows before the result is destroyed and the session disconnects.
        rows.drain();
        return found;
    }
    rows.drain();
    Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                "Tarsel::Modules::DataSources::Internal::FindDataSourceByNameFromDatabase", SourceFile,
                                __LINE__, "DataSource not found: %s", name.c_str());
    return std::nullopt;
}

std::optional<DataSource> FindDataSourceByNameFromDatabase(IModuleInstance* instance, const std::string& name) {
    return FindDataSourceByNameFromDatabase(instance->GetDatabaseConnectionString(), DriverManager(), name);
}

// A failed request and an unknown name both end as nullopt with a log record; the error text in
// that record tells them apart. A document that does arrive but holds an unknown type still
// throws.
std::optional<DataSource> FindDataSourceByNameFromServices(IModuleInstance* instance, const std::string& name,
                                                           DataSourceConnection connection) {
    std::string error;
    const Data::JsonDocument document = DocumentOf(ServicesOf(instance)->GetDataSource(name), error);
    if (document.IsEmpty()) {
        Platform::Logger::LogRecord(
            Platform::Logger::LevelError, "Tarsel::Modules::DataSources::Internal::FindDataSourceByNameFromServices",
            SourceFile, __LINE__, "DataSource '%s' not found. Error: %s", name.c_str(), error.c_str());
        return std::nullopt;
    }
    return GetDataSourceFromDataSourceModel(Json::ToDataSource(document), connection);
}

std::vector<DataSource> GetDataSourcesFromDatabase(const std::string& connectionString, const Connector& connector,
                                                   const std::vector<std::string>& types,
                                                   DataSourceConnection connection) {
    std::vector<DataSource> result;
    // Returns before a connection is opened. Without types the list would become "IN ()", which is
    // not valid SQL.
    if (types.empty())
        return result;
    Session session(connectionString, connector);
    std::string marks;
    // Builds one mark per type: three types give "?, ?, ?". The count matches the bound parameters
    // because both come from the same vector.
    for (std::size_t i = 0; i < types.size(); ++i)
        marks += i == 0 ? "?" : ", ?";
    std::string sql = session.Sql->SourcesOfTypes;
    // Both dialects must keep exactly one "{}" in this statement: find would return npos without
    // it and replace would then throw.
    sql.replace(sql.find("{}"), 2, marks);
    nanodbc::result rows = Run(session.Connection, sql, types);
    // A row that cannot be converted throws and ends the whole call; no partial list is returned.
    while (rows.next())
        result.push_back(GetDataSourceFromTable(rows, connection));
    rows.drain();
    return result;
}

std::vector<DataSource> GetDataSourcesFromDatabase(IModuleInstance* instance, const std::vector<std::string>& types,
                                                   DataSourceConnection connection) {
    return GetDataSourcesFromDatabase(instance->GetDatabaseConnectionString(), DriverManager(), types, connection);
}

// Applies in memory the filter that the database road has in its WHERE clause: a listed type,
// valid and enabled. The sources keep the order of the document.
std::vector<DataSource> SelectDataSources(const Data::JsonDocument& document, const std::vector<std::string>& types,
                                          DataSourceConnection connection) {
    std::vector<DataSource> result;
    for (const DataSourceModel& model : Json::ToDataSources(document)) {
        if (std::find(types.begin(), types.end(), model.sourceType) == types.end() || !model.isValid || !model.enabled)
            continue;
        result.push_back(GetDataSourceFromDataSourceModel(model, connection));
    }
    return result;
}

std::vector<DataSource> GetDataSourcesFromServices(IModuleInstance* instance, const std::vector<std::string>& types,
                                                   DataSourceConnection connection) {
    // No types means no possible match, so the request is not sent at all.
    if (types.empty())
        return {};
    std::string error;
    const Data::JsonDocument document = DocumentOf(ServicesOf(instance)->GetDataSources(), error);
    if (document.IsEmpty())
        return {};
    return SelectDataSources(document, types, connection);
}

// The first record with a key wins: keys a, b, a give two entries and a log record for the third.
DatabaseConnections ToConnectionMap(const std::vector<DatabaseConnection>& records) {
    DatabaseConnections map;
    for (const DatabaseConnection& record : records) {
        // The info is built before the key is tried, so an unknown type name throws even in a
        // record that would be skipped as a duplicate.
        auto info = CreateConnectionInfo(record.key, record.connectionString, record.driver,
                                         StringToDatabaseConnectionType(record.type));
        if (!map.emplace(record.key, std::move(info)).second)
            Platform::Logger::LogRecord(
                Platform::Logger::LevelError, "Tarsel::Modules::DataSources::Internal::GetDatabaseConnections",
                SourceFile, __LINE__, "Duplicate database key found! Entry will be skipped! %s", record.key.c_str());
    }
    return map;
}

// Collects plain records first and builds the map afterwards, so that both roads share
// ToConnectionMap and its handling of duplicates.
DatabaseConnections GetDatabaseConnectionsFromDatabase(const std::string& connectionString,
                                                       const Connector& connector) {
    std::vector<DatabaseConnection> records;
    {
        // The inner scope ends the session, so the database is already disconnected when the map
        // is built.
        Session session(connectionString, connector);
        nanodbc::result rows = Run(session.Connection, session.Sql->Databases, {});
        while (rows.next()) {
            DatabaseConnection record;
            record.key = rows.get<std::string>(0);
            record.type = rows.get<std::string>(1);
            // Called only for its exception: an unknown type stops the reading at this row. The
            // value is dropped, and ToConnectionMap converts the text again.
            StringToDatabaseConnectionType(record.type);
            // The text moves into a SecureString as soon as it is read, and the record carries it
            // in that form.
            record.connectionString = Data::SecureString(rows.get<std::string>(2));
            // The driver is optional; NULL becomes an empty string.
            record.driver = OptionalText(rows, 3).value_or(std::string());
            records.push_back(std::move(record));
        }
        rows.drain();
    }
    return ToConnectionMap(records);
}

DatabaseConnections GetDatabaseConnectionsFromDatabase(IModuleInstance* instance) {
    return GetDatabaseConnectionsFromDatabase(instance->GetDatabaseConnectionString(), DriverManager());
}

// An empty document gives an empty map, so a failed request looks like a catalogue without
// databases to the caller.
DatabaseConnections GetDatabaseConnectionsFromServices(IModuleInstance* instance) {
    std::string error;
    const Data::JsonDocument document = DocumentOf(ServicesOf(instance)->GetDatabaseConnections(), error);
    if (document.IsEmpty())
        return {};
    return ToConnectionMap(Json::ToDatabaseConnections(document));
}

// The source must carry a database connection document. All connections are loaded on each call,
// and the one it names is picked out.
Core::Ptr<ZR::Interfaces::IDatabaseConnectionInfo> GetDatabaseConnectionInfo(IModuleInstance* instance,
                                                                             const DataSource& source) {
    const DatabaseTableConnection connection = ReadDatabaseConnection(source);
    const DatabaseConnections map = instance->GetDataAccessMode() == 1 ? GetDatabaseConnectionsFromDatabase(instance)
                                                                       : GetDatabaseConnectionsFromServices(instance);
    // Throws std::out_of_range if the catalogue has no database under that key.
    return map.at(connection.Database);
}

// Works on a connection that the caller has opened and leaves it open. No row for the layer gives
// nullopt, while a row with NULL columns gives metadata with empty parts.
std::optional<Core::Ptr<ZR::Interfaces::IDataSourceMetadata>>
GetInternalDataSourceMetadataFromDatabase(nanodbc::connection& connection, InternalLayerType type) {
    nanodbc::result rows =
        Run(connection, StatementsOf(connection).LayerMetadata, {std::string(CatalogueNameOf(type))});
    std::optional<Core::Ptr<ZR::Interfaces::IDataSourceMetadata>> result;
    // Positions in the layers statement: 2 attribute map, 3 schema, 4 style. Name and type, at 0
    // and 1, are not needed.
    if (rows.next())
        result = MetadataOfColumns(rows, 2, 3, 4);
    rows.drain();
    return result;
}

// Opens a session just for this lookup. The metadata is built from texts already read, so it can
// be used after the disconnect.
std::optional<Core::Ptr<ZR::Interfaces::IDataSourceMetadata>>
GetInternalDataSourceMetadataFromDatabase(const std::string& connectionString, const Connector& connector,
                                          InternalLayerType type) {
    Session session(connectionString, connector);
    return GetInternalDataSourceMetadataFromDatabase(session.Connection, type);
}

// The services have no layer lookup here, so the layer is fetched as a data source under its
// catalogue name and only its metadata is kept.
Core::Ptr<ZR::Interfaces::IDataSourceMetadata> GetInternalDataSourceMetadataFromServices(IModuleInstance* instance,
                                                                                         InternalLayerType type) {
    const std::string name(CatalogueNameOf(type));
    // Source is asked for explicitly, so a target connection on the entry plays no part.
    const std::optional<DataSource> source =
        FindDataSourceByNameFromServices(instance, name, DataSourceConnection::Source);
    // The lookup has already logged why nothing came back; this adds the layer name and throws,
    // which makes the dereference below valid.
    if (!source)
        Fatal("Tarsel::Modules::DataSources::Internal::GetInternalDataSourceMetadataFromServices", __LINE__,
              Core::StringFormat("Metadata does not exists for layer %s", name.c_str()));
    return source->Metadata;
}

Core::Ptr<ZR::Interfaces::IDataSourceMetadata> GetInternalDataSourceMetadata(IModuleInstance* instance,
                                                                             InternalLayerType type) {
    // On the database road value() throws std::bad_optional_access when the layer has no row, so
    // neither road returns without an entry.
    if (instance->GetDataAccessMode() == 1)
        return GetInternalDataSourceMetadataFromDatabase(instance->GetDatabaseConnectionString(), DriverManager(), type)
            .value();
    return GetInternalDataSourceMetadataFromServices(instance, type);
}

// Unlike the catalogue names, the tables are separate: SpanClearances has its own table here
// although it shares the entry "Clearances". The result is never null.
const ZR::Interfaces::IDatabaseObject* GetInternalTable(IModuleInstance* instance, InternalLayerType type) {
    const Core::Ptr<ITarselDatabase> database = instance->GetDatabase();
    const ZR::Interfaces::IDatabaseObject* table = nullptr;
    switch (type) {
    case InternalLayerType::Lidar: table = database->GetLidarTable(); break;
    case InternalLayerType::Restrictions: table = database->GetRestrictionsTable(); break;
    case InternalLayerType::Clearances: table = database->GetClearancesTable(); break;
    case InternalLayerType::Dtm: table = database->GetDtmTable(); break;
    case InternalLayerType::Chm: table = database->GetChmTable(); break;
    case InternalLayerType::SpanClearances: table = database->GetSpanClearancesTable(); break;
    default: Fatal("Tarsel::Modules::DataSources::Internal::GetInternalTable", __LINE__, "Not supported!");
    }
    // The database may know the layer kind and still hand back no table; that ends here instead of
    // at the caller's first use.
    if (table == nullptr)
        throw std::runtime_error("Object is not a table!");
    return table;
}

namespace {

// The connection document's tree; an empty document has no keys.
Data::JsonObject ConnectionTree(const DataSource& source) {
    // Returning an empty object sends a missing document through the same key lookup as a document
    // that lacks the key.
    if (source.Connection.IsEmpty())
        return Data::JsonObject::CreateObject();
    if (!source.Connection.IsValid())
        throw std::runtime_error("Json document is not valid!");
    return Json::impl::Parse(source.Connection);
}

// The common way to read a mandatory field, used by the four readers below.
std::string RequiredText(const rapidjson::Value& root, std::string_view key) {
    return Json::impl::LenientText(Json::impl::Require(root, key));
}

} // namespace

FileConnection ReadFileConnection(const DataSource& source) {
    const Data::JsonObject tree = ConnectionTree(source);
    FileConnection connection;
    connection.FileName = RequiredText(tree.GetValue(), "fileName");
    connection.Format = RequiredText(tree.GetValue(), "format");
    return connection;
}

UrlConnection ReadUrlConnection(const DataSource& source) {
    const Data::JsonObject tree = ConnectionTree(source);
    UrlConnection connection;
    connection.ServerUrl = RequiredText(tree.GetValue(), "serverUrl");
    connection.Format = RequiredText(tree.GetValue(), "format");
    return connection;
}

// Server and layer name are mandatory, the key is optional.
ArcGisConnection ReadArcGisConnection(const DataSource& source) {
    const Data::JsonObject tree = ConnectionTree(source);
    ArcGisConnection connection;
    connection.ServerUrl = RequiredText(tree.GetValue(), "serverUrl");
    connection.LayerName = RequiredText(tree.GetValue(), "layerName");
    // Find gives null for an absent key, where Require would not accept that. An empty key text is
    // treated like an absent one, so ApiKey is left alone.
    if (const rapidjson::Value* key = Json::impl::Find(tree.GetValue(), "apiKey")) {
        const std::string text = Json::impl::LenientText(*key);
        if (!text.empty())
            connection.ApiKey = Data::SecureString(text);
    }
    return connection;
}

// Database is a key into the map of database connections, not a connection string;
// GetDatabaseConnectionInfo resolves it.
DatabaseTableConnection ReadDatabaseConnection(const DataSource& source) {
    const Data::JsonObject tree = ConnectionTree(source);
    DatabaseTableConnection connection;
    connection.Database = RequiredText(tree.GetValue(), "database");
    connection.Schema = RequiredText(tree.GetValue(), "schema");
    connection.Table = RequiredText(tree.GetValue(), "table");
    return connection;
}

// Changes the layer step by step without undoing anything, so after an exception it may be left
// with only some of the settings. Both pointers are checked before the first change.
void SetSourceInformationToLayer(IModuleInstance* instance, const std::string& name, const std::string& typeText,
                                 ZR::Interfaces::IDataSourceMetadata* metadata, ZR::Interfaces::IShapeLayer* layer) {
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    if (metadata == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IDataSourceMetadata>());
    layer->SetName(name.c_str());
    layer->SetLayerKind(typeText.c_str());
    // Set ahead of the alias loop, because the loop looks up attribute headers on the layer.
    // Metadata without a schema leaves the layer's own schema in place.
    if (Data::Interfaces::ISchema* schema = metadata->GetSchema())
        Core::CallChecked([&](Core::IErrorCode** error) { return layer->SetAttributeSchema(schema, error); });
    Core::Ptr<Data::Interfaces::IVariantDictionary> values;
    Core::CallChecked([&](Core::IErrorCode** error) { return metadata->GetValues(values.GetAddressOf(), error); });
    // Holds the map that CreateMetadata stored, alias as key and attribute as value.
    const Data::VariantDictionary dictionary(values);
    const Data::VariantList keys = dictionary.GetKeys();
    for (std::size_t i = 0; i < keys.GetCount(); ++i) {
        const std::string alias = keys.GetAt(i).ToString();
        const std::string attribute = dictionary.GetValue(Data::Variant::FromString(alias)).ToString();
        // With the entry h to Height, the header "Height" is looked up and gets the alias "h". An
        // attribute the layer lacks is logged and skipped, so one outdated entry does not block
        // the others; a refused alias throws.
        if (ZR::Interfaces::IAttributeHeader* header = layer->GetAttributeHeader(attribute.c_str())) {
            if (!layer->AddAlias(header, alias.c_str()))
                throw std::runtime_error("Failed to add alias. Check log for more information.");
        } else {
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "Tarsel::Modules::DataSources::Internal::SetSourceInformationToLayer",
                                        SourceFile, __LINE__,
                                        "Attribute %s does not exists in datasource %s and cannot be mapped to the "
                                        "alias %s. Fix attribute map in the system management app!",
                                        attribute.c_str(), name.c_str(), alias.c_str());
        }
    }
    // The local pointer holds the reference system while its raw pointer is handed to the layer.
    const Core::Ptr<ZR::Interfaces::ICrs> crs = instance->GetCrs();
    layer->SetTargetCrs(crs.GetRaw());
    // The style is optional, and without one the layer keeps its present look.
    if (Data::Interfaces::IJsonDocument* style = metadata->GetGeometryStyle())
        Core::CallChecked([&](Core::IErrorCode** error) { return layer->ApplyStyleDocument(style, error); });
}

// Uses the name of the source type as the layer kind, so the texts in SourceTypeNames end up on
// the layer too.
void SetSourceInformationToLayer(IModuleInstance* instance, const DataSource& source,
                                 ZR::Interfaces::IShapeLayer* layer) {
    SetSourceInformationToLayer(instance, source.Name, std::string(ToString(source.Type)), source.Metadata.GetRaw(),
                                layer);
}

} // namespace Internal

// Wraps the type in a list of one, so that a single type and several types share the same query
// and filter.
std::vector<DataSource> GetDataSources(IModuleInstance* instance, SourceType type, DataSourceConnection connection) {
    const std::vector<std::string> names{std::string(ToString(type))};
    return instance->GetDataAccessMode() == 1 ? Internal::GetDataSourcesFromDatabase(instance, names, connection)
                                              : Internal::GetDataSourcesFromServices(instance, names, connection);
}

// Offers no choice of connection: each source decides by the Default rule whether its target or
// its source is used. An empty list of types gives an empty result on both roads.
std::vector<DataSource> GetDataSources(IModuleInstance* instance, const std::vector<SourceType>& types) {
    std::vector<std::string> names;
    for (SourceType type : types)
        names.emplace_back(ToString(type));
    return instance->GetDataAccessMode() == 1
               ? Internal::GetDataSourcesFromDatabase(instance, names, DataSourceConnection::Default)
               : Internal::GetDataSourcesFromServices(instance, names, DataSourceConnection::Default);
}

} // namespace Tarsel::Modules::DataSources
