/*
 * Creates a database object from the text of a kind and a set of arguments. The text is parsed
 * first, so an unknown kind ends in std::invalid_argument before any argument is looked at.
 * Geopackage, Postgres, ODBC and remote databases are made here, and SQLite goes on to the general
 * factory in ZR::Database.
 */
#include <ZR/Database/Spatial/SpatialDatabases.h>

#include <ZR/Database/Geopackage/Internal/GeopackageDatabaseImpl.h>
#include <ZR/Database/Remote/Spatial/Internal/SpatialRemoteDatabaseImpl.h>

#include <Core/Ptr.h>

#include <stdexcept>
#include <utility>

namespace ZR::Database::Spatial {

Core::Ptr<ZR::Interfaces::IDatabase> CreateDatabase(std::string_view kind,
                                                    const ZR::Database::DatabaseArguments& arguments) {
    const std::optional<DatabaseKind> known = ParseDatabaseKind(kind);
    if (!known)
        throw std::invalid_argument("Unknown database kind \"" + std::string(kind) + "\"");
    switch (*known) {
    case DatabaseKind::Geopackage: {
        // A handle takes precedence: when one is set, neither the connection string nor ReadOnly
        // is passed on, and the string is not checked.
        if (arguments.Handle)
            return Core::Ptr<ZR::Interfaces::IDatabase>(
                Core::MakeObject<impl::GeopackageDatabaseImpl>(arguments.Name, arguments.Handle).GetRaw());
        Core::CheckNotNull(arguments.ConnectionString.GetRaw());
        return Core::Ptr<ZR::Interfaces::IDatabase>(Core::MakeObject<impl::GeopackageDatabaseImpl>(
                                                        arguments.Name, arguments.ConnectionString, arguments.ReadOnly)
                                                        .GetRaw());
    }
    case DatabaseKind::Postgres:
        Core::CheckNotNull(arguments.ConnectionString.GetRaw());
        return CreatePostgresDatabase(arguments.Name, arguments.ConnectionString);
    case DatabaseKind::Odbc:
        Core::CheckNotNull(arguments.ConnectionString.GetRaw());
        return CreateOdbcDatabase(arguments.Name, arguments.ConnectionString);
    case DatabaseKind::Remote:
        Core::CheckNotNull(arguments.ConnectionString.GetRaw());
        return Core::Ptr<ZR::Interfaces::IDatabase>(
            Core::MakeObject<impl::SpatialRemoteDatabaseImpl>(arguments.Name, arguments.ConnectionString,
                                                              arguments.QueryMode, arguments.ServiceClient)
                .GetRaw());
    // Leaves the switch for the call below, which gets the kind and the arguments unchanged. That
    // call names its namespace in full because this function bears the same name.
    case DatabaseKind::Sqlite: break;
    }
    return ZR::Database::CreateDatabase(kind, arguments);
}

} // namespace ZR::Database::Spatial
