#pragma once

#include <ZR/Data/Sql/SqlStatements.h>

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
    // A value's literal: Null as NULL, pointers, objects and arrays refused ("Value conversion
    // is not possible!"), every other type as ValueLiteralSql writes it.
    std::string VariantToLiteral(const ::Data::Structures::_VARIANT& value) const override;
    // One INSERT of every shape as a row, in order: the shapes are of one layer, and
    // the statement inserts what InsertShapeSql of each would; empty for no shapes.
    std::string InsertShapesSql(const std::vector<ShapePtr>& shapes, const ZR::Data::Sql::TableDescriptor& table,
                                ZR::Data::Sql::GeometryExportOptions options) const;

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

protected:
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
