#pragma once

#include <ZR/Database/Postgres/Internal/PgDatabaseImpl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgConnectionImpl.h>

namespace ZR::Database::impl {

// The database the spatial library's exports create: its connections are the
// spatial ones.
class SpatialPgDatabaseImpl final : public PgDatabaseImpl {
public:
    using PgDatabaseImpl::PgDatabaseImpl;

protected:
    Core::Ptr<PgConnectionImpl> NewConnection() override;

private:
    ~SpatialPgDatabaseImpl() override = default;
};

} // namespace ZR::Database::impl
