#pragma once

#include <ZR/Data/Sql/SqlStatements.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Database {

// The statements whose text is the same standard SQL in the server dialects, written
// over the dialect's own parts: QuoteIdentifier, ValueLiteralSql, the column and value
// lists and the filter conditions. A table is named schema.table. A dialect overrides
// what it writes otherwise (quoting, literals, paging, geometry).
class AnsiSqlStatements : public ZR::Data::Sql::SqlStatements {
public:
    std::string DropTableSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string InsertShapeSql(ShapePtr shape, const std::string& columns, const ZR::Data::Sql::TableDescriptor& table,
                               ZR::Data::Sql::GeometryExportOptions options) const override;
    std::string InsertShapeSql(ShapePtr shape, const ZR::Data::Sql::TableDescriptor& table,
                               ZR::Data::Sql::GeometryExportOptions options) const override;
    // The columns' names through ListedName, comma-separated.
    std::string InsertTableSql_Columns(std::vector<ColumnPtr> columns) const override;
    std::string InsertTableSql_Values(RowPtr row, std::vector<ColumnPtr> columns) const override;
    std::string InsertTableSql(TablePtr target, RowPtr row, const std::string& columns,
                               const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string InsertTableSql(TablePtr target, RowPtr row, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string InsertTableSqlPrepared(TableHeaderPtr header,
                                       const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string UpdateShapeSql(ShapePtr shape, const ZR::Data::Sql::TableDescriptor& table,
                               ZR::Data::Sql::GeometryExportOptions options) const override;
    std::string UpdateTableSql(TablePtr source, RowPtr row, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string DeleteShapeSql(ShapePtr shape, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string DeleteByIdSqlPrepared(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string DeleteByIdSql(RowPtr row, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string DeleteAllSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectAllSql(const ZR::Data::Sql::TableDescriptor& table, Filter filter) const override;
    std::string SelectAllSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectCountSql(const ZR::Data::Sql::TableDescriptor& table, Filter filter) const override;
    std::string SelectSql(TablePtr source, const ZR::Data::Sql::TableDescriptor& table, Filter filter) const override;
    std::string SelectSql(TablePtr source, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string FilterToSql(Filter filter) const override;
    std::string CreateIndexSql(const ZR::Data::Sql::TableDescriptor& table, const std::string& column) const override;
    // Not supported unless the dialect writes them: logged fatal and thrown ("Not supported").
    std::string CreateIndexBtreeSql(const ZR::Data::Sql::TableDescriptor& table,
                                    const std::string& column) const override;
    std::string CreateIndexJsonbPathSql(const ZR::Data::Sql::TableDescriptor& table,
                                        const std::string& column) const override;
    // Not implemented: logged fatal and thrown ("Not implemented").
    std::string UpdateTableSqlPrepared(TableHeaderPtr header,
                                       const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectByIdSqlPrepared(const ZR::Data::Sql::TableDescriptor& table) const override;
    // "name = value" of every column but the key (letter case ignored), comma-separated.
    std::string UpdateTableSql_Values(RowPtr row, std::vector<ColumnPtr> columns,
                                      const ZR::Data::Sql::TableDescriptor& table) const override;
    // "name = value," of every attribute but the key, then the geometry column's assignment.
    std::string UpdateShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                      const ZR::Data::Sql::TableDescriptor& table,
                                      ZR::Data::Sql::GeometryExportOptions options) const override;

    // The paged selects: offset 0 with no limit is the select without paging; every other
    // page is the dialect's SelectKeyword and PagingSql around the standard text.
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
    // The columns' names through ListedName, comma-separated.
    std::string SelectSql_Columns(TablePtr source) const override;
    std::string SelectSql(TablePtr source, const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                          std::uint64_t limit, Filter filter) const override;
    std::string SelectSql(TablePtr source, const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                          std::uint64_t limit) const override;
    std::string SelectSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                          std::uint64_t limit, Filter filter) const override;
    // A shape without geometry tests nothing: the filter still applies.
    std::string SelectSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table, ShapePtr shape,
                          std::int32_t srid, std::uint64_t offset, std::uint64_t limit, Filter filter) const override;
    std::string SelectSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table, const std::string& wkt,
                          std::int32_t srid, std::uint64_t offset, std::uint64_t limit) const override;
    std::string SelectSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                          std::uint64_t limit) const override;
    // A value's literal: Null as NULL, pointers, objects and arrays refused ("Value conversion
    // is not possible!"), every other type as ValueLiteralSql writes it.
    std::string VariantToLiteral(const ::Data::Structures::_VARIANT& value) const override;
    // One INSERT of every shape as a row, in order: the shapes are of one layer, and
    // the statement inserts what InsertShapeSql of each would; empty for no shapes.
    std::string InsertShapesSql(const std::vector<ShapePtr>& shapes, const ZR::Data::Sql::TableDescriptor& table,
                                ZR::Data::Sql::GeometryExportOptions options) const;
    // The same listing only these attributes of the shapes' layer and the geometry: the
    // columns it leaves out take their defaults.
    std::string InsertShapesSql(const std::vector<ShapePtr>& shapes, const std::vector<AttributeHeaderPtr>& headers,
                                const ZR::Data::Sql::TableDescriptor& table,
                                ZR::Data::Sql::GeometryExportOptions options) const;
    // The names of these attributes of the layer as an insert lists them, then the geometry
    // column: InsertShapeSql_Columns of only these.
    virtual std::string InsertShapeSql_ColumnsOf(LayerPtr layer, const std::vector<AttributeHeaderPtr>& headers,
                                                 const ZR::Data::Sql::TableDescriptor& table) const = 0;

    // While a list is set, the filter conditions of the statements written meanwhile bind the
    // values the dialect binds into it, in the order of their "?" marks; null writes literals.
    // The dialect object belongs to one layer or table, used by one thread at a time.
    void SetBoundValues(ZR::Data::Sql::SqlParameters* values) const noexcept { m_boundValues = values; }
    ZR::Data::Sql::SqlParameters* GetBoundValues() const noexcept { return m_boundValues; }
    // The text build writes with the list set, the list unset again on every path.
    std::string WriteBound(const std::function<std::string()>& build, ZR::Data::Sql::SqlParameters& values) const;

    // The overloads a dialect writes itself stay visible beside these.
    using ZR::Data::Sql::SqlStatements::SelectAllSql;
    using ZR::Data::Sql::SqlStatements::SelectSql;
    using ZR::Data::Sql::SqlStatements::SelectSql_Columns;

protected:
    // The dialect's qualified class name, which names its fatal failures.
    virtual const char* ClassName() const = 0;
    // The start of a paged select up to its first column; "SELECT " unless the dialect
    // writes a count there.
    virtual std::string SelectKeyword(std::uint64_t) const { return "SELECT "; }
    // The paging part of a select, with its leading blank; ordered: by the key also where
    // the dialect orders only a limited page.
    virtual std::string PagingSql(const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset,
                                  std::uint64_t count, bool ordered) const = 0;
    // What the geometry-text selects read of the geometry column.
    virtual std::string GeometryTextColumnsSql(const ZR::Data::Sql::TableDescriptor& table) const = 0;
    // The condition that the geometry column meets the WKT in the reference system srid.
    virtual std::string IntersectsSql(const ZR::Data::Sql::TableDescriptor& table, const std::string& wkt,
                                      std::int32_t srid) const = 0;
    // The condition that the geometry column meets the shape; empty for a shape without geometry.
    virtual std::string ShapeIntersectsSql(const ZR::Data::Sql::TableDescriptor& table, ShapePtr shape,
                                           std::int32_t srid) const = 0;
    // The shape's geometry as the value of an UPDATE's assignment.
    virtual std::string GeometryValueSql(ZR::Interfaces::IShapeObject& shape,
                                         const ZR::Data::Sql::GeometryExportOptions& options) const = 0;
    // The geometry column's new value in an UPDATE; by default GeometryValueSql.
    virtual std::string UpdatedGeometrySql(ZR::Interfaces::IShapeObject& shape,
                                           const ZR::Data::Sql::TableDescriptor& table,
                                           const ZR::Data::Sql::GeometryExportOptions& options) const;
    // A value as an UPDATE assigns it; by default as ValueLiteralSql writes it.
    virtual std::string AssignedValueSql(const ::Data::Variant& value) const { return ValueLiteralSql(value); }
    // Logs the message at the fatal level, named by the dialect's operation, and throws it.
    [[noreturn]] void FailFatal(const char* operation, const char* message) const;

    // schema.table, each name quoted by the dialect.
    std::string QualifiedTableName(const ZR::Data::Sql::TableDescriptor& table) const;
    // The key of a row or shape as its literal; a missing key (Invalid) is 0.
    std::string KeyLiteral(const ::Data::Variant& key) const;
    // The filter's condition after the keyword ("WHERE", "AND"); empty when it passes every row.
    std::string WhereSql(const Filter& filter, std::string_view keyword) const;
    // A name in a column list; by default as QuoteIdentifier writes it.
    virtual std::string ListedName(std::string_view name) const { return QuoteIdentifier(name); }
    // The condition that the field holds one of the values ("field IN (...)", and "OR field
    // IS NULL" for a null entry); `none` when there are no values but null ones or none at all.
    std::string ValueSetSql(const std::string& field, const std::vector<::Data::Variant>* values,
                            std::string_view none) const;

private:
    mutable ZR::Data::Sql::SqlParameters* m_boundValues = nullptr;
};

} // namespace ZR::Database
