#pragma once

#include <ZR/Database/Internal/SqliteConnectionImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialReadsImpl.h>

namespace ZR::Database::impl {

// The connection of the GeoPackage kind (4): the SQLite connection with the spatial
// operations over GeoPackage database layers.
class GeopackageConnectionImpl final : public SpatialReadsImpl<SqliteConnectionImpl> {
public:
    using SpatialReadsImpl::SpatialReadsImpl;

    // Begin, the action, the batch and commit; a rollback on any failure.
    TransactionContext QueueSpatialTransactionAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                                    const ZR::Interfaces::IDatabaseObject* tableObject,
                                                    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue,
                                                    ResultCallback callback, LayerAction action) override;

private:
    ~GeopackageConnectionImpl() override = default;
    void PostRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionContext& transaction,
                  Read read) override;
};

} // namespace ZR::Database::impl
