#pragma once

#include <ZR/Database/Internal/OdbcConnectionImpl.h>
#include <ZR/Database/Internal/PgConnectionImpl.h>
#include <ZR/Database/Internal/RemoteConnectionImpl.h>

namespace ZR::Database::impl {

// The connection a PostgreSQL database of the spatial library hands out: the spatial
// operations over PostGIS database layers. A spatial transaction runs in the item's
// transaction; select, count and metadata in a nontransaction.
class SpatialPgConnectionImpl final : public PgConnectionImpl {
public:
    using PgConnectionImpl::PgConnectionImpl;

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
    Platform::Threading::AsyncTask
    GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject) override;

private:
    ~SpatialPgConnectionImpl() override = default;
};

// The connection an ODBC database of the spatial library hands out: the spatial
// operations over SQL Server database layers, each item in the ODBC transaction of
// its own; a spatial transaction's batch runs with XACT_ABORT ON.
class SpatialOdbcConnectionImpl final : public OdbcConnectionImpl {
public:
    using OdbcConnectionImpl::OdbcConnectionImpl;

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
    Platform::Threading::AsyncTask
    GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject) override;

private:
    ~SpatialOdbcConnectionImpl() override = default;
};

// The connection a remote database of the spatial library hands out: the spatial
// operations over remote database layers, in the database and the kind the table's
// catalogue names.
class SpatialRemoteConnectionImpl final : public RemoteConnectionImpl {
public:
    using RemoteConnectionImpl::RemoteConnectionImpl;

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
    Platform::Threading::AsyncTask
    GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject) override;

private:
    ~SpatialRemoteConnectionImpl() override = default;
};

} // namespace ZR::Database::impl
