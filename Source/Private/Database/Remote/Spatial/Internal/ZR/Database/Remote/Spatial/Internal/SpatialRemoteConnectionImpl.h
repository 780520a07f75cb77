#pragma once

#include <ZR/Database/Remote/Internal/RemoteConnectionImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialOperationsImpl.h>

namespace ZR::Database::impl {

// The connection a remote database of the spatial library hands out: the spatial
// operations over remote database layers, in the database and the kind the table's
// catalogue names.
class SpatialRemoteConnectionImpl final : public SpatialOperationsImpl<RemoteConnectionImpl> {
public:
    using SpatialOperationsImpl::SpatialOperationsImpl;

private:
    ~SpatialRemoteConnectionImpl() override = default;
    void PostWrite(const ZR::Interfaces::IDatabaseObject* parent, const ZR::Interfaces::IDatabaseObject* tableObject,
                   const TransactionContext& transaction, const SpatialSupport::SpatialWrite& write) override;
    void PostRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionContext& transaction,
                  Read read) override;
};

} // namespace ZR::Database::impl
