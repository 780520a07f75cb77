#pragma once

#include <ZR/Interfaces/IConnection.h>
#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>

#include <ZR/Data/SQLite/SQLiteImpl.h>

#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ZR::Database {

// The kinds of database, each with the connection class family that serves it. Their
// names ("Sqlite", "Geopackage", "Postgres", "Odbc", "Remote") are what the factories
// take and what a connection tells (IConnection2::GetKindName).
enum class DatabaseKind { Sqlite, Geopackage, Postgres, Odbc, Remote };

// The kind's name.
std::string_view DatabaseKindName(DatabaseKind kind);
// The kind of an exact, case-sensitive name; none for any other text.
std::optional<DatabaseKind> ParseDatabaseKind(std::string_view name);
// The kind of a connection's class family; none for a null connection, one without
// IConnection2 or one of a kind not listed above.
std::optional<DatabaseKind> KindOf(ZR::Interfaces::IConnection* connection);

// The client of the direct database access service that the remote kind talks to.
using ServiceClient = Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices>;
// Creates the client for a server address; errors are thrown.
using ServiceClientFactory = std::function<ServiceClient(const std::string& server)>;

// What the factories need to build a database; each kind reads only its own fields.
struct DatabaseArguments {
    std::string Name;
    // The connection text: a file path for the SQLite kinds (unused over a handle), a
    // libpq or ODBC connection text, or the remote kind's "Server=...;Database=...;ApiKey=...".
    Core::Ptr<::Data::Interfaces::ISecureString> ConnectionString;
    // The SQLite kinds: an open handle (a database image in memory) in place of a path;
    // every connection then shares it.
    Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> Handle;
    // The SQLite kinds opened from a path.
    bool ReadOnly = false;
    // The remote kind: handed unchanged to every connection.
    bool QueryMode = false;
    // The remote kind: how it reaches its service.
    ServiceClientFactory ServiceClient;
};

// A new database of the kind named, none connected until its first refresh or
// connection: "Sqlite", "Postgres", "Odbc" and "Remote". A name of no kind fails with
// `Unknown database kind "<name>"`; "Geopackage" (the spatial share's,
// ZR::Database::Spatial::CreateDatabase) with `The database kind "Geopackage" is not
// built here`; missing arguments with the kind's own error.
Core::Ptr<ZR::Interfaces::IDatabase> CreateDatabase(std::string_view kind, const DatabaseArguments& arguments);

// The remote kind's connection string once parsed: "Server", "Database" and "ApiKey".
struct RemoteConnectionInfo {
    std::string Server;
    std::string Database;
    // Absent when the key is empty or missing.
    Core::Ptr<::Data::Interfaces::ISecureString> ApiKey;
};

// Items separated by ";", each "key=value"; spaces around pieces are trimmed, quoted
// sections keep their delimiters and quotes, keys match without case, the later of
// two equal keys wins; other items are ignored.
RemoteConnectionInfo ParseRemoteConnectionString(std::string_view text);

// Refuses a service address that is not https, except plain http to a loopback host:
// the API key travels with every request.
void CheckServiceAddress(const std::string& server);

} // namespace ZR::Database
