/*
 * Supplies the ODBC database whose connections are the spatial kind, and a creation function that
 * returns it as a plain IDatabase.
 */
#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>
#include <ZR/Database/Spatial/SpatialDatabases.h>

#include <utility>

namespace ZR::Database::impl {

Core::Ptr<OdbcConnectionImpl> SpatialOdbcDatabaseImpl::NewConnection() {
    // Every call makes a new connection object from the database's own connection string and
    // connector.
    return Core::MakeObject<SpatialOdbcConnectionImpl>(GetConnectionStringPtr(), GetConnector());
}

} // namespace ZR::Database::impl

namespace ZR::Database::Spatial {

Core::Ptr<ZR::Interfaces::IDatabase> CreateOdbcDatabase(std::string name,
                                                        Core::Ptr<::Data::Interfaces::ISecureString> connectionString) {
    return Core::MakeObject<impl::SpatialOdbcDatabaseImpl>(std::move(name), std::move(connectionString));
}

} // namespace ZR::Database::Spatial
