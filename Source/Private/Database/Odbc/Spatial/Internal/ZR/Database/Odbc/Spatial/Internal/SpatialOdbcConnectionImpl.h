#pragma once

#include <ZR/Database/Odbc/Internal/OdbcConnectionImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialOperationsImpl.h>

namespace ZR::Database::impl {

// The connection an ODBC database of the spatial library hands out: the spatial
// operations over the ODBC database layers, each item in the ODBC transaction of its
// own; a spatial transaction's batch runs with XACT_ABORT ON on SQL Server. On
// PostgreSQL a new table's geometry column is "geom" and a table without a key is read
// unordered, as the PostgreSQL kind does.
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

} // namespace ZR::Database::impl
