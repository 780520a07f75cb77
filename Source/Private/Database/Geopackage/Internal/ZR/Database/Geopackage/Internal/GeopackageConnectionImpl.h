#pragma once

#include <ZR/Database/Spatial/Internal/SpatialOperationsImpl.h>
#include <ZR/Database/Sqlite/Internal/SqliteConnectionImpl.h>

namespace ZR::Database::impl {

// The connection of the GeoPackage kind (4): the SQLite connection with the spatial
// operations over GeoPackage database layers.
class GeopackageConnectionImpl final : public SpatialOperationsImpl<SqliteConnectionImpl> {
public:
    using SpatialOperationsImpl::SpatialOperationsImpl;

    const char* GetKindName() const override { return "Geopackage"; }

private:
    ~GeopackageConnectionImpl() override = default;
    // Begin, the action, the batch and commit; a rollback on any failure.
    void PostWrite(const ZR::Interfaces::IDatabaseObject* parent, const ZR::Interfaces::IDatabaseObject* tableObject,
                   const TransactionContext& transaction, const SpatialSupport::SpatialWrite& write) override;
    void PostRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionContext& transaction,
                  Read read) override;
};

} // namespace ZR::Database::impl
