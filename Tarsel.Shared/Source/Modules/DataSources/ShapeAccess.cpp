/*
 * Turns a data source description into shape access over either an ArcGIS feature service or a
 * database table. The connection type picks the route. On the database route the connection info
 * becomes a checked connection text, the text becomes a database object, and that object is
 * refreshed before the table is looked up in it. Bad settings and failed refreshes end in
 * exceptions, while an unsupported connection type goes to the log.
 */
#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/Modules/DataSources/ShapeAccess.h>
#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Database/Spatial/SpatialDatabases.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ArcGisFeatureService.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessArcgisImpl.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessDatabaseImpl.h>

#include <libpq-fe.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Tarsel::Modules::DataSources {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/DataSources/ShapeAccess.cpp";

// True when the ODBC connection text names a driver or a data source of its own: its keys
// as the driver manager reads them ("key=value;", a value may be braced with "}}" inside).
bool NamesDriverOrSource(std::string_view text) {
    // Each pass handles one "key=value" segment, and "at" is where the next key starts.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        const std::size_t semicolon = text.find(';', at);
        // A segment whose ';' comes before any '=' has no key and is stepped over. In
        // "abc;Driver=x" the semicolon is at 3 and the equals sign at 10, so the scan resumes at 4
        // and still finds the driver key.
        if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
            if (semicolon == std::string_view::npos)
                break;
            at = semicolon + 1;
            continue;
        }
        // Trimming and lower-casing make " DRIVER =" match "driver" as well.
        const std::string key = Core::ToLower(Core::Trim(text.substr(at, equals - at)));
        if (key == "driver" || key == "dsn" || key == "filedsn" || key == "savefile")
            return true;
        std::size_t value = equals + 1;
        // Blanks before the value are skipped so that a brace after them is still seen as the
        // start of a quoted value.
        while (value < text.size() && text[value] == ' ')
            ++value;
        // A braced value may hold ';' and '=' as plain text, so its real end must be found first.
        // In "a={x}};Driver=y};" the "}}" is a literal brace and ";Driver=y" belongs to the value,
        // so no driver key is reported.
        if (value < text.size() && text[value] == '{') {
            std::size_t close = value + 1;
            for (;; ++close) {
                close = text.find('}', close);
                // Without a closing brace the rest of the text is all value, so no further key can
                // follow.
                if (close == std::string_view::npos)
                    return false;
                if (close + 1 < text.size() && text[close + 1] == '}') {
                    // Together with the loop's own increment this steps past both braces of the
                    // pair.
                    ++close;
                    continue;
                }
                break;
            }
            value = close + 1;
        }
        const std::size_t end = text.find(';', value);
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return false;
}

// Only parses the text with libpq and opens no connection, so a malformed text is reported with
// the name of its connection before a database object is made.
void CheckPostgresText(const std::string& text, const std::string& key) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &message);
    // The message is copied before it is freed, because the exception below still needs it. It can
    // be null even on failure, for instance when memory runs out, and the reason is then empty.
    std::string reason = message != nullptr ? Core::Trim(message) : std::string();
    if (message != nullptr)
        PQfreemem(message);
    if (options == nullptr)
        throw std::runtime_error("Invalid PostgreSQL connection text for " + key + ": " + reason);
    // The parsed options are not used, since success alone is the answer, but libpq allocated them
    // and they must be given back.
    PQconninfoFree(options);
}

} // namespace

namespace Internal {

// Produces the final text for the two supported database types: a PostgreSQL text is returned
// unchanged once it parses, an MSSQL one gets its driver put in front.
Data::SecureString GetConnectionText(ZR::Interfaces::IDatabaseConnectionInfo& info) {
    const std::string key = info.GetName();
    const auto type = static_cast<DatabaseConnectionType>(info.GetConnectionType());
    if (type != DatabaseConnectionType::Postgres && type != DatabaseConnectionType::MSSQL)
        throw std::runtime_error("Database connection not supported: " + key);
    Data::Interfaces::ISecureString* stored = info.GetConnectionString();
    // A connection without a stored text is treated as having an empty one, not as an error at
    // this point.
    const std::string text = stored == nullptr
                                 ? std::string()
                                 : Data::SecureString(Core::Ptr<Data::Interfaces::ISecureString>(stored)).GetText();
    if (type == DatabaseConnectionType::Postgres) {
        CheckPostgresText(text, key);
        return Data::SecureString(text);
    }
    const std::string driver = info.GetDriver();
    // The name is placed between braces below, so a brace of its own would break the quoting, and
    // a slash would let it read as a path to a driver library.
    if (driver.find_first_of("/{}") != std::string::npos)
        throw std::runtime_error("Invalid ODBC driver name for " + key);
    // The driver comes from GetDriver alone. A driver or data source key inside the stored text
    // would compete with the one put in front, so it is refused.
    if (NamesDriverOrSource(text))
        throw std::runtime_error("The connection text of " + key + " may not name a driver or a data source");
    // With the driver "X" and the text "Server=a;" the result is "Driver={X};Server=a;".
    return Data::SecureString(Core::StringFormat("Driver={%s};%s", driver.c_str(), text.c_str()));
}

// Returns a database whose refresh has finished without error, which is the state
// CreateShapeAccessDatabase relies on when it looks up its table.
Core::Ptr<ZR::Interfaces::IDatabase> OpenSourceDatabase(IModuleInstance* instance, const DataSource& source) {
    const Core::Ptr<ZR::Interfaces::IDatabase> database =
        CreateDatabaseInstanceFromConnectionInfo(GetDatabaseConnectionInfo(instance, source));
    // An unsupported database type comes back as an empty pointer after being logged, and is
    // turned into an exception here before it is used.
    if (database.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IDatabase>());
    Platform::Threading::AsyncTask task;
    Core::CallChecked([&](Core::IErrorCode** error) {
        Platform::Interfaces::IAsyncTask* made = nullptr;
        const bool ok = database->_abi_RefreshAsync(&made, error);
        // The raw task is handed to an owner before the result is returned, so it is held even
        // when the call reports failure.
        task = Platform::Threading::AsyncTask(Core::Ptr<Platform::Interfaces::IAsyncTask>::Adopt(made));
        return ok;
    });
    // The status is read only after the wait, because an unfinished task has no outcome to report.
    task.WaitAlertable();
    if (task.IsFailed() || task.IsCancelled())
        throw std::runtime_error(task.GetErrorMessage());
    return database;
}

// The API key is passed on as a secure string interface and is not turned into plain text here.
Core::Ptr<ZR::Spatial::Shape::Services::IShapeAccess> CreateShapeAccessArcgis(const DataSource& source,
                                                                              const Box2& box) {
    const ArcGisConnection connection = ReadArcGisConnection(source);
    const auto service = ZR::Spatial::Shape::Services::ArcGis::impl::ArcGISFeaturesImpl::Create(
        connection.ServerUrl, connection.ApiKey.GetInterface());
    ZR::Spatial::Shape::Services::ArcGis::LayerContainer container = service->GetLayer(connection.LayerName);
    return Core::MakeObject<ZR::Spatial::Shape::Services::ShapeAccessArcgisImpl>(container, box);
}

Core::Ptr<ZR::Spatial::Shape::Services::IShapeAccess>
CreateShapeAccessDatabase(IModuleInstance* instance, const DataSource& source, const Box2& box) {
    const Core::Ptr<ZR::Interfaces::IDatabase> database = OpenSourceDatabase(instance, source);
    const DatabaseTableConnection connection = ReadDatabaseConnection(source);
    // The path has three parts and the leading "*" leaves the first one open: schema "public" and
    // table "trees" give "*::public::trees".
    const std::string path = "*::" + connection.Schema + "::" + connection.Table;
    const ZR::Interfaces::IDatabaseObject* table = Core::CallChecked(
        [&](Core::IErrorCode** error) { return database->_abi_FindObject(path.c_str(), true, error); });
    return Core::MakeObject<ZR::Spatial::Shape::Services::ShapeAccessDatabaseImpl>(
        ZR::Api::Database::DatabaseObject(table), box);
}

} // namespace Internal

Core::Ptr<ZR::Spatial::Shape::Services::IShapeAccess>
CreateShapeAccessFromSource(IModuleInstance* instance, const DataSource& source, const Box2& box) {
    switch (source.ConnectionType) {
    case ConnectionType::ArcGisRestServices: return Internal::CreateShapeAccessArcgis(source, box);
    case ConnectionType::Database: return Internal::CreateShapeAccessDatabase(instance, source, box);
    default:
        // No return follows this call, so the function depends on Fatal not coming back.
        Platform::Logger::Fatal("Tarsel::Modules::DataSources::CreateShapeAccessFromSource", SourceFile, __LINE__,
                                "Connection type not supported!");
    }
}

Core::Ptr<ZR::Interfaces::IDatabase>
CreateDatabaseInstanceFromConnectionInfo(const Core::Ptr<ZR::Interfaces::IDatabaseConnectionInfo>& info) {
    if (info.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IDatabaseConnectionInfo>());
    const std::string key = info->GetName();
    // GetConnectionText checks the type again, so a new database type has to be added in both
    // places.
    switch (static_cast<DatabaseConnectionType>(info->GetConnectionType())) {
    case DatabaseConnectionType::Postgres:
        return ZR::Database::Spatial::CreatePostgresDatabase(key, Internal::GetConnectionText(*info).GetInterface());
    case DatabaseConnectionType::MSSQL:
        return ZR::Database::Spatial::CreateOdbcDatabase(key, Internal::GetConnectionText(*info).GetInterface());
    default:
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Tarsel::Modules::DataSources::CreateDatabaseInstanceFromConnectionInfo",
                                    SourceFile, __LINE__, "Database connection type is not suppurted: %s", key.c_str());
        // Callers must test for the empty pointer, as OpenSourceDatabase does.
        return {};
    }
}

} // namespace Tarsel::Modules::DataSources
