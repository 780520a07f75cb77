#pragma once

#include <ZR/Database/Internal/OdbcConnectionImpl.h>
#include <ZR/Database/Internal/PgConnectionImpl.h>
#include <ZR/Database/Internal/RemoteConnectionImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialOperationsImpl.h>

namespace ZR::Database::impl {

// The connection a PostgreSQL database of the spatial library hands out: the spatial
// operations over PostGIS database layers. A spatial transaction runs in the item's
// transaction; select, count and metadata in a nontransaction.
class SpatialPgConnectionImpl final : public SpatialOperationsImpl<PgConnectionImpl> {
public:
    using SpatialOperationsImpl::SpatialOperationsImpl;

private:
    ~SpatialPgConnectionImpl() override = default;
    void PostWrite(const ZR::Interfaces::IDatabaseObject* parent, const ZR::Interfaces::IDatabaseObject* tableObject,
                   const TransactionContext& transaction, const SpatialSupport::SpatialWrite& write) override;
    void PostRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionContext& transaction,
                  Read read) override;
};

// The connection an ODBC database of the spatial library hands out: the spatial
// operations over SQL Server database layers, each item in the ODBC transaction of
// its own; a spatial transaction's batch runs with XACT_ABORT ON.
class SpatialOdbcConnectionImpl final : public SpatialOperationsImpl<OdbcConnectionImpl> {
public:
    using SpatialOperationsImpl::SpatialOperationsImpl;

private:
    ~SpatialOdbcConnectionImpl() override = default;
    void PostWrite(const ZR::Interfaces::IDatabaseObject* parent, const ZR::Interfaces::IDatabaseObject* tableObject,
                   const TransactionContext& transaction, const SpatialSupport::SpatialWrite& write) override;
    void PostRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionContext& transaction,
                  Read read) override;
};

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
