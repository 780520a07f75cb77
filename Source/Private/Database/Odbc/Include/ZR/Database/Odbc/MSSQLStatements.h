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
    using AnsiSqlStatements::SelectSql_Columns;

    std::string QuoteIdentifier(std::string_view name) const override;
    std::string ValueLiteralSql(const ::Data::Variant& value) const override;
    std::string VariantToLiteral(const ::Data::Structures::_VARIANT& value) const override;
    // Doubles every single quote.
    static std::string EscapeQuotes(std::string_view text);
    // "2024-03-05T07:08:09.010Z": milliseconds, as the date-time holds its fields.
    static std::string FormatDateTime(const ::Data::Variant& value);
    std::string FilterConditionSql(const ZR::Data::Sql::FilterCondition& condition,
                                   ZR::Data::Sql::SqlParameters* parameters) const override;

    std::string CreateTableSql(TablePtr source, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string CreateTableSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table,
                               TransformationPtr transformation) const override;
    std::string CreateSpatialIndexSql(const ZR::Data::Sql::TableDescriptor& table,
                                      const std::string& column) const override;
    // POINTZ, LINESTRINGM, MULTIPOLYGONZ ... as the plain keywords, in the geometries' WKT.
    static std::string StripZmSuffixes(std::string text);
    // The attributes but the layer's identifier, then the geometry (valid, as SQL Server makes it).
    std::string InsertShapeSql_Columns(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string InsertShapeSql_ColumnsOf(LayerPtr layer, const std::vector<AttributeHeaderPtr>& headers,
                                         const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string InsertShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                      ZR::Data::Sql::GeometryExportOptions options) const override;
    std::string InsertShapeSqlPrepared(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table) const override;
    // A page of no rows as TOP(0), without paging or semicolon.
    std::string SelectAllSql(const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                             std::uint64_t limit) const override;
    std::string SelectExtentSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectSridSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    // The SRID as __srid, the attributes, the geometry as WKB (__wkb).
    std::string SelectSql_Columns(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table) const override;
    // No WKT tests nothing.
    std::string SelectSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table, const std::string& wkt,
                          std::int32_t srid, std::uint64_t offset, std::uint64_t limit) const override;
    using ZR::Data::Sql::SqlStatements::GetTypeString;
    std::string GetTypeString(AttributeHeaderPtr header) const override;
    std::string VariantToType(const std::int32_t& valueType) const override;

protected:
    const char* ClassName() const override { return "ZR::Database::MSSQLStatements"; }
    std::string GeometryValueSql(ZR::Interfaces::IShapeObject& shape,
                                 const ZR::Data::Sql::GeometryExportOptions& options) const override;
    // Ordered by the key: OFFSET ... ROWS with FETCH NEXT ... ROWS ONLY for a limit; none for
    // a count of 0, which SelectKeyword writes as TOP(0) (FETCH NEXT 0 is an error).
    std::string PagingSql(const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset, std::uint64_t count,
                          bool ordered) const override;
    std::string SelectKeyword(std::uint64_t count) const override;
    std::string GeometryTextColumnsSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string IntersectsSql(const ZR::Data::Sql::TableDescriptor& table, const std::string& wkt,
                              std::int32_t srid) const override;
    std::string ShapeIntersectsSql(const ZR::Data::Sql::TableDescriptor& table, ShapePtr shape,
                                   std::int32_t srid) const override;
};

} // namespace ZR::Database
