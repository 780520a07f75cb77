/*
 * Supplies the NewConnection overrides that turn each database's stored settings into a spatial
 * connection.
 */
#include <ZR/Database/Spatial/Internal/SpatialDatabaseImpl.h>

namespace ZR::Database::impl {

Core::Ptr<PgConnectionImpl> SpatialPgDatabaseImpl::NewConnection() {
    return Core::MakeObject<SpatialPgConnectionImpl>(GetConnectionStringPtr());
}

Core::Ptr<OdbcConnectionImpl> SpatialOdbcDatabaseImpl::NewConnection() {
    // The ODBC connection needs the database's connector as well as the connection string.
    return Core::MakeObject<SpatialOdbcConnectionImpl>(GetConnectionStringPtr(), GetConnector());
}

Core::Ptr<RemoteConnectionImpl> SpatialRemoteDatabaseImpl::NewConnection() {
    // Client, database name and query mode all come from this database, so its connections share
    // those settings.
    return Core::MakeObject<SpatialRemoteConnectionImpl>(GetClient(), GetDatabaseName(), GetQueryMode());
}

} // namespace ZR::Database::impl
