#pragma once

#include <ZR/Database/Internal/SqliteConnectionImpl.h>

namespace ZR::Database::impl {

// The connection of the GeoPackage kind (4): the SQLite connection, whose spatial
// operations come with the spatial connections.
class GeopackageConnectionImpl final : public SqliteConnectionImpl {
public:
    using SqliteConnectionImpl::SqliteConnectionImpl;

private:
    ~GeopackageConnectionImpl() override = default;
};

} // namespace ZR::Database::impl
