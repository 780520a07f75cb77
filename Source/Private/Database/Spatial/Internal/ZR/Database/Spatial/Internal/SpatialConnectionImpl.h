#pragma once

#include <ZR/Database/Internal/OdbcConnectionImpl.h>
#include <ZR/Database/Internal/PgConnectionImpl.h>
#include <ZR/Database/Internal/RemoteConnectionImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialReadsImpl.h>

namespace ZR::Database::impl {

// The connection a PostgreSQL database of the spatial library hands out: the spatial
// operations over PostGIS database layers. A spatial transaction runs in the item's
// transaction; select, count and metadata in a nontransaction.
class SpatialPgConnectionImpl final : public SpatialReadsImpl<PgConnectionImpl> {
public:
    using SpatialReadsImpl::SpatialReadsImpl;

    TransactionContext QueueSpatialTransactionAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                                    const ZR::Interfaces::IDatabaseObject* tableObject,
                                                    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue,
                                                    ResultCallback callback, LayerAction action) override;

private:
    ~SpatialPgConnectionImpl() override = default;
    void PostRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionContext& transaction,
                  Read read) override;
};

// The connection an ODBC database of the spatial library hands out: the spatial
// operations over SQL Server database layers, each item in the ODBC transaction of
// its own; a spatial transaction's batch runs with XACT_ABORT ON.
class SpatialOdbcConnectionImpl final : public SpatialReadsImpl<OdbcConnectionImpl> {
public:
    using SpatialReadsImpl::SpatialReadsImpl;

    TransactionContext QueueSpatialTransactionAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                                    const ZR::Interfaces::IDatabaseObject* tableObject,
                                                    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue,
                                                    ResultCallback callback, LayerAction action) override;

private:
    ~SpatialOdbcConnectionImpl() override = default;
    void PostRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionContext& transaction,
                  Read read) override;
};

// The connection a remote database of the spatial library hands out: the spatial
// operations over remote database layers, in the database and the kind the table's
// catalogue names.
class SpatialRemoteConnectionImpl final : public SpatialReadsImpl<RemoteConnectionImpl> {
public:
    using SpatialReadsImpl::SpatialReadsImpl;

    TransactionContext QueueSpatialTransactionAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                                    const ZR::Interfaces::IDatabaseObject* tableObject,
                                                    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue,
                                                    ResultCallback callback, LayerAction action) override;

private:
    ~SpatialRemoteConnectionImpl() override = default;
    void PostRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionContext& transaction,
                  Read read) override;
};

} // namespace ZR::Database::impl
