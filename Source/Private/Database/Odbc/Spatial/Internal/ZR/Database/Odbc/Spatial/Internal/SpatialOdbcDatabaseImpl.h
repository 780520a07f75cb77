#pragma once

#include <ZR/Database/Odbc/Internal/OdbcDatabaseImpl.h>
#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcConnectionImpl.h>

namespace ZR::Database::impl {

// The database the spatial library's exports create: its connections are the
// spatial ones.
class SpatialOdbcDatabaseImpl final : public OdbcDatabaseImpl {
public:
    using OdbcDatabaseImpl::OdbcDatabaseImpl;

protected:
    Core::Ptr<OdbcConnectionImpl> NewConnection() override;

private:
    ~SpatialOdbcDatabaseImpl() override = default;
};

} // namespace ZR::Database::impl
