/*
 * Presents a GeoPackage as a tree of schema, tables and columns, and hands out connections to it.
 * The constructor used decides how connections arise: with a connection string each request gets a
 * new one, over an open handle all callers share the held one. A refresh passes the static
 * catalogue reader to the base class, and the reader fills the database object it is given.
 */
#include <ZR/Database/Geopackage/Internal/GeopackageDatabaseImpl.h>

#include <ZR/Database/Geopackage/Internal/GeopackageConnectionImpl.h>

#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include <Core/TypeName.h>

#include <stdexcept>
#include <unordered_set>

namespace ZR::Database::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Database/GeopackageDatabase";

using ReaderImpl = ZR::Spatial::Shape::Backends::Geopackage::impl::GeopackageReaderImpl;

} // namespace

GeopackageDatabaseImpl::GeopackageDatabaseImpl(std::string name,
                                               Core::Ptr<::Data::Interfaces::ISecureString> connectionString,
                                               bool readOnly)
    : SqliteDatabaseImpl(std::move(name), std::move(connectionString), readOnly) {}

// The handle moves into the held connection and no connection string is passed on;
// CreateConnection tests for that absence to choose the shared connection.
GeopackageDatabaseImpl::GeopackageDatabaseImpl(std::string name, Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> handle)
    : SqliteDatabaseImpl(std::move(name), Core::MakeObject<GeopackageConnectionImpl>(std::move(handle))) {}

Core::Ptr<ZR::Interfaces::IConnection> GeopackageDatabaseImpl::CreateConnection() {
    // Without a path the held connection over the open handle serves every caller,
    // never a file named after the database.
    if (GetConnectionStringPtr().IsEmpty())
        return Core::Ptr<ZR::Interfaces::IConnection>(GetHeldConnection().GetRaw());
    return Core::MakeObject<GeopackageConnectionImpl>(ConnectionText(), IsReadOnly() ? 1 : 0);
}

// The reader is passed as a plain function pointer, which is why it is static and receives the
// database as an argument.
Platform::Threading::AsyncTaskWithResultValue<bool> GeopackageDatabaseImpl::RefreshAsync() {
    return Refresh({&ReadGeopackageCatalogue,
                    "ZR::Database::impl::GeopackageDatabaseImpl::RefreshAsync::<lambda_2>::operator ()",
                    "ZR::Database::impl::GeopackageDatabaseImpl::RefreshAsync::<lambda_3>::operator ()",
                    "Failed to update geopackage info. Check if file is ok! %s", SourceFile});
}

void GeopackageDatabaseImpl::ReadGeopackageCatalogue(SqliteDatabaseImpl& database,
                                                     const ZR::Data::SQLite::SQLite& sqlite,
                                                     const std::string& fileName) {
    // Checked first, because the reader and the register lookup below both go through the
    // connection of this handle.
    if (sqlite.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<ReaderImpl>());
    Core::Ptr<ReaderImpl> reader = Core::MakeObject<ReaderImpl>(sqlite.GetConnection());
    if (reader.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<ReaderImpl>());
    // Parents come before children: the schema is needed to add a table, and the table to add its
    // columns.
    Core::Ptr<SqliteObjectImpl> schema = database.AddCatalogAndSchema("Geopackage", fileName);
    // A GeoPackage of attribute tables alone may have no geometry register.
    const bool hasGeometryColumns = sqlite.GetConnection()->ContainsTable("gpkg_geometry_columns");
    for (const auto& entry : reader->GetTables()) {
        Core::Ptr<SqliteObjectImpl> table = database.AddTable(*schema, entry.TableName, "Spatial");
        // Built afresh for each table, so a geometry column registered for one table does not mark
        // a column of the same name in another. Without the register it stays empty and all
        // columns keep their declared types.
        std::unordered_set<std::string> geometryColumns;
        if (hasGeometryColumns)
            for (const auto& column : reader->GetGeometryColumns(entry.TableName))
                geometryColumns.insert(column.ColumnName);
        // For example, if the register names "geom" for a table with the columns geom POINT and
        // title TEXT, geom is added as "geometry" and title as TEXT.
        for (const ZR::Data::SQLite::SQLiteColumnInfo& column : reader->GetTableColumns(entry.TableName))
            database.AddColumn(*table, column,
                               geometryColumns.count(column.Name) != 0 ? "geometry" : column.DeclaredType);
    }
}

} // namespace ZR::Database::impl
