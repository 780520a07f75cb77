#pragma once

#include <ZR/Database/Remote/Internal/RemoteDatabaseImpl.h>
#include <ZR/Database/Remote/Spatial/Internal/SpatialRemoteConnectionImpl.h>

namespace ZR::Database::impl {

// The database the spatial library's exports create: its connections are the
// spatial ones.
class SpatialRemoteDatabaseImpl final : public RemoteDatabaseImpl {
public:
    using RemoteDatabaseImpl::RemoteDatabaseImpl;

protected:
    Core::Ptr<RemoteConnectionImpl> NewConnection() override;

private:
    ~SpatialRemoteDatabaseImpl() override = default;
};

} // namespace ZR::Database::impl
