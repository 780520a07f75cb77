#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>

namespace ZR::Database::impl {

Core::Ptr<PgConnectionImpl> SpatialPgDatabaseImpl::NewConnection() {
    return Core::MakeObject<SpatialPgConnectionImpl>(GetConnectionStringPtr());
}

} // namespace ZR::Database::impl
