#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>

namespace ZR::Database::impl {

Core::Ptr<OdbcConnectionImpl> SpatialOdbcDatabaseImpl::NewConnection() {
    return Core::MakeObject<SpatialOdbcConnectionImpl>(GetConnectionStringPtr(), GetConnector());
}

} // namespace ZR::Database::impl
