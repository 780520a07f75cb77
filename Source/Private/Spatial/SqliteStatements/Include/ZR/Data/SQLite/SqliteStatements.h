#pragma once

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/Sql/SqlStatements.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/ICrsTransformation.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Interfaces/ITableHeader.h>

namespace ZR::Data::SQLite {

// The SQLite dialect, also for GeoPackage files. Values are written as the SQLite
// module stores them: identifiers and 128-bit integers as 16-byte blobs, date-times
// as ISO 8601 text, Bool as 0 or 1. Spatial statements of GeoPackages go through
// the GeoPackage back end; their operations here fail with "Not implemented!".
class SqliteStatements final : public Sql::SqlStatements {
public:
    SqliteStatements() = default;
    // With SQL comparisons a condition selects what its SQL meaning selects: a comparison
    // of a null cell is unknown (NULL), so its negation selects the row no more than the
    // comparison does; "= NULL" and "<> NULL" are the null tests (GeoPackage layers filter
    // so, as GDAL does). Without, the in-memory filter's rules hold.
    explicit SqliteStatements(bool sqlComparisons) noexcept : m_sqlComparisons(sqlComparisons) {}

    std::string QuoteIdentifier(std::string_view name) const override;
    std::string ValueLiteralSql(const ::Data::Variant& value) const override;
    // The SQLite module binds an empty text as NULL.
    bool BindsExactly(const ::Data::Variant& value) const override;
    std::string FilterConditionSql(const Sql::FilterCondition& condition,
                                   Sql::SqlParameters* parameters) const override;

    std::string DropTableSql(const Sql::TableDescriptor& table) const override;
    std::string CreateTableSql(TablePtr source, const Sql::TableDescriptor& table) const override;
    std::string CreateTableSql(LayerPtr layer, const Sql::TableDescriptor& table,
                               TransformationPtr transformation) const override;
    std::string CreateSpatialIndexSql(const Sql::TableDescriptor& table, const std::string& column) const override;
    std::string CreateIndexSql(const Sql::TableDescriptor& table, const std::string& column) const override;
    std::string CreateIndexBtreeSql(const Sql::TableDescriptor& table, const std::string& column) const override;
    std::string CreateIndexJsonbPathSql(const Sql::TableDescriptor& table, const std::string& column) const override;
    std::string InsertShapeSql_Columns(LayerPtr layer, const Sql::TableDescriptor& table) const override;
    std::string InsertShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                      Sql::GeometryExportOptions options) const override;
    std::string InsertShapeSql(ShapePtr shape, const std::string& columns, const Sql::TableDescriptor& table,
                               Sql::GeometryExportOptions options) const override;
    std::string InsertShapeSql(ShapePtr shape, const Sql::TableDescriptor& table,
                               Sql::GeometryExportOptions options) const override;
    std::string InsertShapeSqlPrepared(LayerPtr layer, const Sql::TableDescriptor& table) const override;
    std::string InsertTableSql_Columns(std::vector<ColumnPtr> columns) const override;
    std::string InsertTableSql_Values(RowPtr row, std::vector<ColumnPtr> columns) const override;
    std::string InsertTableSql(TablePtr target, RowPtr row, const std::string& columns,
                               const Sql::TableDescriptor& table) const override;
    std::string InsertTableSql(TablePtr target, RowPtr row, const Sql::TableDescriptor& table) const override;
    std::string InsertTableSqlPrepared(TableHeaderPtr header, const Sql::TableDescriptor& table) const override;
    std::string UpdateShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                      const Sql::TableDescriptor& table,
                                      Sql::GeometryExportOptions options) const override;
    std::string UpdateShapeSql(ShapePtr shape, const Sql::TableDescriptor& table,
                               Sql::GeometryExportOptions options) const override;
    std::string UpdateTableSqlPrepared(TableHeaderPtr header, const Sql::TableDescriptor& table) const override;
    std::string UpdateTableSql_Values(RowPtr row, std::vector<ColumnPtr> columns,
                                      const Sql::TableDescriptor& table) const override;
    std::string UpdateTableSql(TablePtr source, RowPtr row, const Sql::TableDescriptor& table) const override;
    std::string DeleteShapeSql(ShapePtr shape, const Sql::TableDescriptor& table) const override;
    std::string DeleteByIdSqlPrepared(const Sql::TableDescriptor& table) const override;
    std::string DeleteByIdSql(RowPtr row, const Sql::TableDescriptor& table) const override;
    std::string DeleteAllSql(const Sql::TableDescriptor& table) const override;
    std::string SelectByIdSqlPrepared(const Sql::TableDescriptor& table) const override;
    std::string SelectAllSql(const Sql::TableDescriptor& table, std::uint64_t offset, std::uint64_t limit,
                             Filter filter) const override;
    std::string SelectAllSql(const Sql::TableDescriptor& table, std::uint64_t offset,
                             std::uint64_t limit) const override;
    std::string SelectAllSql(const Sql::TableDescriptor& table, Filter filter) const override;
    std::string SelectAllSql(const Sql::TableDescriptor& table) const override;
    std::string SelectCountSql(const Sql::TableDescriptor& table, Filter filter) const override;
    std::string SelectMaxIdSql(const Sql::TableDescriptor& table) const override;
    std::string SelectCountIntersectsSql(const Sql::TableDescriptor& table, const std::string& wkt, std::int32_t srid,
                                         Filter filter) const override;
    std::string SelectWktGeometrySql(const Sql::TableDescriptor& table, std::uint64_t offset,
                                     std::uint64_t limit) const override;
    std::string SelectWktGeometrySql(const Sql::TableDescriptor& table) const override;
    std::string SelectExtentSql(const Sql::TableDescriptor& table) const override;
    std::string SelectSridSql(const Sql::TableDescriptor& table) const override;
    std::string SelectSql_Columns(TablePtr source) const override;
    std::string SelectSql_Columns(LayerPtr layer, const Sql::TableDescriptor& table) const override;
    std::string SelectSql(TablePtr source, const Sql::TableDescriptor& table, std::uint64_t offset, std::uint64_t limit,
                          Filter filter) const override;
    std::string SelectSql(TablePtr source, const Sql::TableDescriptor& table, std::uint64_t offset,
                          std::uint64_t limit) const override;
    std::string SelectSql(TablePtr source, const Sql::TableDescriptor& table, Filter filter) const override;
    std::string SelectSql(TablePtr source, const Sql::TableDescriptor& table) const override;
    std::string SelectSql(LayerPtr layer, const Sql::TableDescriptor& table, std::uint64_t offset, std::uint64_t limit,
                          Filter filter) const override;
    std::string SelectSql(LayerPtr layer, const Sql::TableDescriptor& table, ShapePtr shape, std::int32_t srid,
                          std::uint64_t offset, std::uint64_t limit, Filter filter) const override;
    std::string SelectSql(LayerPtr layer, const Sql::TableDescriptor& table, const std::string& wkt, std::int32_t srid,
                          std::uint64_t offset, std::uint64_t limit) const override;
    std::string SelectSql(LayerPtr layer, const Sql::TableDescriptor& table, std::uint64_t offset,
                          std::uint64_t limit) const override;
    std::string SelectSql(LayerPtr layer, const Sql::TableDescriptor& table) const override;
    using Sql::SqlStatements::GetTypeString;
    std::string GetTypeString(AttributeHeaderPtr header) const override;
    std::string VariantToType(const std::int32_t& valueType) const override;
    std::string VariantToLiteral(const ::Data::Structures::_VARIANT& value) const override;
    std::string FilterToSql(Filter filter) const override;

private:
    bool m_sqlComparisons = false;
};

// Whether the stored GeoPackage blob in `column` (quoted) holds a multi kind (MULTIPOINT,
// MULTILINESTRING or MULTIPOLYGON, of any dimension), read in SQL from the row itself: the WKB
// type after the header's envelope, whose size the flags' indicator gives, in the byte order
// the WKB names, EWKB's flag bits (the top four) left out. NULL, a blob that is no GeoPackage
// geometry and an envelope indicator past 4 read as not multi.
std::string StoredMultiSql(const std::string& column);

} // namespace ZR::Data::SQLite
