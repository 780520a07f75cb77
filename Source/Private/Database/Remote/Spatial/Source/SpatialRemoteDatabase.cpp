/*
 * Makes a remote database hand out spatial connections built from its own client, name and query
 * mode.
 */
#include <ZR/Database/Remote/Spatial/Internal/SpatialRemoteDatabaseImpl.h>

namespace ZR::Database::impl {

Core::Ptr<RemoteConnectionImpl> SpatialRemoteDatabaseImpl::NewConnection() {
    return Core::MakeObject<SpatialRemoteConnectionImpl>(GetClient(), GetDatabaseName(), GetQueryMode());
}

} // namespace ZR::Database::impl
