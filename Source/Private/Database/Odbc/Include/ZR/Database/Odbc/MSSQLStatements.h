#pragma once

#include <ZR/Database/AnsiSqlStatements.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ZR::Database {

// The SQL Server dialect (every ODBC database). Names stand in square brackets with
// "]" doubled; texts are Unicode literals N'...'; geometries are WKT in
// geometry::STGeomFromText with their SRID. Paged selects are ordered by the key
// column (OFFSET ... ROWS [FETCH NEXT ... ROWS ONLY]). Filter conditions follow SQL's
// rules for NULL.
class MSSQLStatements : public AnsiSqlStatements {
public:
    using AnsiSqlStatements::SelectAllSql;
    using AnsiSqlStatements::SelectSql;

    std::string QuoteIdentifier(std::string_view name) const override;
    std::string ValueLiteralSql(const ::Data::Variant& value) const override;
    std::string FilterConditionSql(const ZR::Data::Sql::FilterCondition& condition,
                                   ZR::Data::Sql::SqlParameters* parameters) const override;

    std::string CreateTableSql(TablePtr source, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string CreateTableSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table,
                               TransformationPtr transformation) const override;
    std::string CreateSpatialIndexSql(const ZR::Data::Sql::TableDescriptor& table,
                                      const std::string& column) const override;
    std::string CreateIndexSql(const ZR::Data::Sql::TableDescriptor& table, const std::string& column) const override;
    std::string CreateIndexBtreeSql(const ZR::Data::Sql::TableDescriptor& table,
                                    const std::string& column) const override;
    std::string CreateIndexJsonbPathSql(const ZR::Data::Sql::TableDescriptor& table,
                                        const std::string& column) const override;
    std::string InsertShapeSql_Columns(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string InsertShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                      ZR::Data::Sql::GeometryExportOptions options) const override;
    std::string InsertShapeSqlPrepared(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string UpdateShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                      const ZR::Data::Sql::TableDescriptor& table,
                                      ZR::Data::Sql::GeometryExportOptions options) const override;
    std::string UpdateTableSqlPrepared(TableHeaderPtr header,
                                       const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string UpdateTableSql_Values(RowPtr row, std::vector<ColumnPtr> columns,
                                      const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectByIdSqlPrepared(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectAllSql(const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset, std::uint64_t limit,
                             Filter filter) const override;
    std::string SelectAllSql(const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                             std::uint64_t limit) const override;
    std::string SelectMaxIdSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectCountIntersectsSql(const ZR::Data::Sql::TableDescriptor& table, const std::string& wkt,
                                         std::int32_t srid, Filter filter) const override;
    std::string SelectWktGeometrySql(const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                                     std::uint64_t limit) const override;
    std::string SelectWktGeometrySql(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectExtentSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectSridSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectSql_Columns(TablePtr source) const override;
    std::string SelectSql_Columns(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectSql(TablePtr source, const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                          std::uint64_t limit, Filter filter) const override;
    std::string SelectSql(TablePtr source, const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                          std::uint64_t limit) const override;
    std::string SelectSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                          std::uint64_t limit, Filter filter) const override;
    std::string SelectSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table, ShapePtr shape,
                          std::int32_t srid, std::uint64_t offset, std::uint64_t limit, Filter filter) const override;
    std::string SelectSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table, const std::string& wkt,
                          std::int32_t srid, std::uint64_t offset, std::uint64_t limit) const override;
    std::string SelectSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                          std::uint64_t limit) const override;
    using ZR::Data::Sql::SqlStatements::GetTypeString;
    std::string GetTypeString(AttributeHeaderPtr header) const override;
    std::string VariantToType(const std::int32_t& valueType) const override;
    std::string VariantToLiteral(const ::Data::Structures::_VARIANT& value) const override;

    // Doubles every single quote.
    static std::string EscapeQuotes(std::string_view text);
    // POINTZ, LINESTRINGM, MULTIPOLYGONZ ... as the plain keywords.
    static std::string StripZmSuffixes(std::string text);
    // "2024-03-05T07:08:09.010Z": milliseconds, as the date-time holds its fields.
    static std::string FormatDateTime(const ::Data::Variant& value);
};

} // namespace ZR::Database
