#pragma once

#include <ZR/Database/Postgres/Internal/PgConnectionImpl.h>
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

} // namespace ZR::Database::impl
