#pragma once

#include <ZR/Database/Internal/SqliteConnectionImpl.h>

namespace ZR::Database::impl {

// The connection of the GeoPackage kind (4): the SQLite connection with the spatial
// operations over GeoPackage database layers.
class GeopackageConnectionImpl final : public SqliteConnectionImpl {
public:
    using SqliteConnectionImpl::SqliteConnectionImpl;

    // Begin, the action, the batch and commit; a rollback on any failure.
    TransactionContext QueueSpatialTransactionAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                                    const ZR::Interfaces::IDatabaseObject* tableObject,
                                                    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue,
                                                    ResultCallback callback, LayerAction action) override;
    TransactionContext QueueSelectSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject, Boxes boxes, Crs crs,
                                               Filter filter, std::uint64_t offset, std::uint64_t count,
                                               ::Data::Variant userValue, ResultCallback callback) override;
    TransactionContext QueueCountSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject, Boxes boxes, Crs crs,
                                              Filter filter, ::Data::Variant userValue,
                                              ResultCallback callback) override;
    // The table's metadata, delivered to the returned run's task.
    Platform::Threading::AsyncTask
    GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject) override;

private:
    ~GeopackageConnectionImpl() override = default;
};

} // namespace ZR::Database::impl
