#pragma once

#include <ZR/Database/Sqlite/Internal/SqliteDatabaseImpl.h>

namespace ZR::Database::impl {

// The GeoPackage database kind (4): its tables are those gpkg_contents lists, and a
// column is "geometry" when gpkg_geometry_columns names it for exactly that table.
class GeopackageDatabaseImpl final : public SqliteDatabaseImpl {
public:
    // From a path (the connection string's text).
    GeopackageDatabaseImpl(std::string name, Core::Ptr<::Data::Interfaces::ISecureString> connectionString,
                           bool readOnly);
    // Over an open handle (a GeoPackage deserialized from memory): every connection is
    // the one held GeoPackage connection over that handle; the schema name is empty.
    GeopackageDatabaseImpl(std::string name, Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> handle);

    Platform::Threading::AsyncTaskWithResultValue<bool> RefreshAsync() override;
    Core::Ptr<ZR::Interfaces::IConnection> CreateConnection() override;

private:
    ~GeopackageDatabaseImpl() override = default;

    static void ReadGeopackageCatalogue(SqliteDatabaseImpl& database, const ZR::Data::SQLite::SQLite& sqlite,
                                        const std::string& fileName);
};

} // namespace ZR::Database::impl
