/*
 * Turns a database kind given as text into a database object, and maps between kind names and enum
 * values. One name table serves both directions, and KindOf and CreateDatabase go through the same
 * parser: an unknown name gives no value in the first and an exception in the second. Geopackage
 * is recognised by name but refused by CreateDatabase.
 */
#include <ZR/Database/DatabaseFactory.h>

#include <ZR/Database/Odbc/Internal/OdbcDatabaseImpl.h>
#include <ZR/Database/Postgres/Internal/PgDatabaseImpl.h>
#include <ZR/Database/Remote/Internal/RemoteDatabaseImpl.h>
#include <ZR/Database/Sqlite/Internal/SqliteDatabaseImpl.h>

#include <Core/Ptr.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace ZR::Database {

namespace {

// The position is the enum value, since both lookups cast between index and DatabaseKind: a new
// kind must take the same place here as in the enum.
constexpr std::array<std::string_view, 5> KindNames{"Sqlite", "Geopackage", "Postgres", "Odbc", "Remote"};

Core::Ptr<ZR::Interfaces::IDatabase> Held(ZR::Interfaces::IDatabase* database) {
    return Core::Ptr<ZR::Interfaces::IDatabase>(database);
}

} // namespace

std::string_view DatabaseKindName(DatabaseKind kind) { return KindNames.at(static_cast<std::size_t>(kind)); }

// The comparison is exact: "Sqlite" gives a value, "sqlite" does not.
std::optional<DatabaseKind> ParseDatabaseKind(std::string_view name) {
    for (std::size_t i = 0; i < KindNames.size(); ++i)
        if (KindNames[i] == name)
            return static_cast<DatabaseKind>(i);
    return std::nullopt;
}

// A null connection gives no value as well, because dynamic_cast of null is null.
std::optional<DatabaseKind> KindOf(ZR::Interfaces::IConnection* connection) {
    auto* described = dynamic_cast<ZR::Interfaces::IConnection2*>(connection);
    if (described == nullptr)
        return std::nullopt;
    const char* name = described->GetKindName();
    return name != nullptr ? ParseDatabaseKind(name) : std::nullopt;
}

Core::Ptr<ZR::Interfaces::IDatabase> CreateDatabase(std::string_view kind, const DatabaseArguments& arguments) {
    const std::optional<DatabaseKind> known = ParseDatabaseKind(kind);
    if (!known)
        throw std::invalid_argument("Unknown database kind \"" + std::string(kind) + "\"");
    switch (*known) {
    case DatabaseKind::Sqlite:
        // A given handle wins over the connection string, which, like ReadOnly, is then not passed
        // on.
        if (arguments.Handle)
            return Held(Core::MakeObject<impl::SqliteDatabaseImpl>(arguments.Name, arguments.Handle).GetRaw());
        Core::CheckNotNull(arguments.ConnectionString.GetRaw());
        return Held(
            Core::MakeObject<impl::SqliteDatabaseImpl>(arguments.Name, arguments.ConnectionString, arguments.ReadOnly)
                .GetRaw());
    case DatabaseKind::Postgres:
        Core::CheckNotNull(arguments.ConnectionString.GetRaw());
        return Held(Core::MakeObject<impl::PgDatabaseImpl>(arguments.Name, arguments.ConnectionString).GetRaw());
    case DatabaseKind::Odbc:
        Core::CheckNotNull(arguments.ConnectionString.GetRaw());
        return Held(Core::MakeObject<impl::OdbcDatabaseImpl>(arguments.Name, arguments.ConnectionString).GetRaw());
    case DatabaseKind::Remote:
        Core::CheckNotNull(arguments.ConnectionString.GetRaw());
        return Held(Core::MakeObject<impl::RemoteDatabaseImpl>(arguments.Name, arguments.ConnectionString,
                                                               arguments.QueryMode, arguments.ServiceClient)
                        .GetRaw());
    // The name parses, so this kind gets past the unknown-kind error above and leaves the switch
    // for the throw below.
    case DatabaseKind::Geopackage: break;
    }
    throw std::invalid_argument("The database kind \"" + std::string(kind) + "\" is not built here");
}

} // namespace ZR::Database
