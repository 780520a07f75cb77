/*
 * Supplies the PostgreSQL database object whose connections are of the spatial kind: the factory
 * function builds the database, and its NewConnection gives each new connection the database's own
 * connection string pointer.
 */
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Database/Spatial/SpatialDatabases.h>

#include <utility>

namespace ZR::Database::impl {

Core::Ptr<PgConnectionImpl> SpatialPgDatabaseImpl::NewConnection() {
    return Core::MakeObject<SpatialPgConnectionImpl>(GetConnectionStringPtr());
}

} // namespace ZR::Database::impl

namespace ZR::Database::Spatial {

Core::Ptr<ZR::Interfaces::IDatabase>
CreatePostgresDatabase(std::string name, Core::Ptr<::Data::Interfaces::ISecureString> connectionString) {
    return Core::MakeObject<impl::SpatialPgDatabaseImpl>(std::move(name), std::move(connectionString));
}

} // namespace ZR::Database::Spatial
