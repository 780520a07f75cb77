#pragma once

#include <ZR/Data/Sql/TableDescriptor.h>

#include <Core/Ptr.h>
#include <Data/Structures/Variant.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Data::Interfaces {
struct IColumn;
struct IRow;
struct ITable;
struct ITableHeader;
} // namespace Data::Interfaces

namespace ZR::Interfaces {
struct IAttributeHeader;
struct ICrsTransformation;
struct IShapeLayer;
struct IShapeObject;
} // namespace ZR::Interfaces

namespace ZR::Api::Data {
class Filter;
}

namespace ZR::Data::Sql {

// Values of a statement that the caller binds, in the order of their "?" marks.
using SqlParameters = std::vector<::Data::Variant>;

// One filter node's own condition, as the dialects read it.
struct FilterCondition {
    std::string_view Field;
    std::int32_t Operator = 0;
    const ::Data::Variant* Value = nullptr;
    // The operands of Contains, in insertion order.
    const std::vector<::Data::Variant>* Values = nullptr;
};

// The statement builder of one SQL dialect. Holds no state. Every name enters SQL
// text through QuoteIdentifier and every value through ValueSql, so each dialect
// has exactly one place for each. Statements with "?" marks are prepared once and
// bound per row; the others carry their values as the dialect's literals.
class SqlStatements {
public:
    using ColumnPtr = Core::Ptr<::Data::Interfaces::IColumn>;
    using RowPtr = Core::Ptr<::Data::Interfaces::IRow>;
    using TablePtr = Core::Ptr<::Data::Interfaces::ITable>;
    using TableHeaderPtr = Core::Ptr<::Data::Interfaces::ITableHeader>;
    using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;
    using ShapePtr = Core::Ptr<ZR::Interfaces::IShapeObject>;
    using AttributeHeaderPtr = Core::Ptr<ZR::Interfaces::IAttributeHeader>;
    using TransformationPtr = Core::Ptr<ZR::Interfaces::ICrsTransformation>;
    using Filter = ZR::Api::Data::Filter;

    virtual ~SqlStatements() = default;

    // The name as a quoted identifier of the dialect.
    virtual std::string QuoteIdentifier(std::string_view name) const = 0;

    // The value as a literal of the dialect; throws for values without one.
    virtual std::string ValueLiteralSql(const ::Data::Variant& value) const = 0;

    // The condition of one filter node, without its children: a boolean expression
    // that is never NULL, so that NOT of it is its exact complement.
    virtual std::string FilterConditionSql(const FilterCondition& condition, SqlParameters* parameters) const = 0;

    // Whether a bound parameter carries the value unchanged; a value that binds
    // otherwise is written as its literal.
    virtual bool BindsExactly(const ::Data::Variant&) const { return true; }

    // A "?" mark with the value appended to the parameters when the caller binds,
    // else the value's literal.
    std::string ValueSql(const ::Data::Variant& value, SqlParameters* parameters) const {
        if (parameters == nullptr || !BindsExactly(value))
            return ValueLiteralSql(value);
        parameters->push_back(value);
        return "?";
    }

    // The statements, in the order of the interface.
    virtual std::string DropTableSql(const TableDescriptor& table) const = 0;
    virtual std::string CreateTableSql(TablePtr source, const TableDescriptor& table) const = 0;
    virtual std::string CreateTableSql(LayerPtr layer, const TableDescriptor& table,
                                       TransformationPtr transformation) const = 0;
    virtual std::string CreateSpatialIndexSql(const TableDescriptor& table, const std::string& column) const = 0;
    virtual std::string CreateIndexSql(const TableDescriptor& table, const std::string& column) const = 0;
    virtual std::string CreateIndexBtreeSql(const TableDescriptor& table, const std::string& column) const = 0;
    virtual std::string CreateIndexJsonbPathSql(const TableDescriptor& table, const std::string& column) const = 0;
    virtual std::string InsertShapeSql_Columns(LayerPtr layer, const TableDescriptor& table) const = 0;
    virtual std::string InsertShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                              GeometryExportOptions options) const = 0;
    virtual std::string InsertShapeSql(ShapePtr shape, const std::string& columns, const TableDescriptor& table,
                                       GeometryExportOptions options) const = 0;
    virtual std::string InsertShapeSql(ShapePtr shape, const TableDescriptor& table,
                                       GeometryExportOptions options) const = 0;
    virtual std::string InsertShapeSqlPrepared(LayerPtr layer, const TableDescriptor& table) const = 0;
    virtual std::string InsertTableSql_Columns(std::vector<ColumnPtr> columns) const = 0;
    virtual std::string InsertTableSql_Values(RowPtr row, std::vector<ColumnPtr> columns) const = 0;
    virtual std::string InsertTableSql(TablePtr target, RowPtr row, const std::string& columns,
                                       const TableDescriptor& table) const = 0;
    virtual std::string InsertTableSql(TablePtr target, RowPtr row, const TableDescriptor& table) const = 0;
    virtual std::string InsertTableSqlPrepared(TableHeaderPtr header, const TableDescriptor& table) const = 0;
    virtual std::string UpdateShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                              const TableDescriptor& table, GeometryExportOptions options) const = 0;
    virtual std::string UpdateShapeSql(ShapePtr shape, const TableDescriptor& table,
                                       GeometryExportOptions options) const = 0;
    virtual std::string UpdateTableSqlPrepared(TableHeaderPtr header, const TableDescriptor& table) const = 0;
    virtual std::string UpdateTableSql_Values(RowPtr row, std::vector<ColumnPtr> columns,
                                              const TableDescriptor& table) const = 0;
    virtual std::string UpdateTableSql(TablePtr source, RowPtr row, const TableDescriptor& table) const = 0;
    virtual std::string DeleteShapeSql(ShapePtr shape, const TableDescriptor& table) const = 0;
    virtual std::string DeleteByIdSqlPrepared(const TableDescriptor& table) const = 0;
    virtual std::string DeleteByIdSql(RowPtr row, const TableDescriptor& table) const = 0;
    virtual std::string DeleteAllSql(const TableDescriptor& table) const = 0;
    virtual std::string SelectByIdSqlPrepared(const TableDescriptor& table) const = 0;
    virtual std::string SelectAllSql(const TableDescriptor& table, std::uint64_t offset, std::uint64_t limit,
                                     Filter filter) const = 0;
    virtual std::string SelectAllSql(const TableDescriptor& table, std::uint64_t offset, std::uint64_t limit) const = 0;
    virtual std::string SelectAllSql(const TableDescriptor& table, Filter filter) const = 0;
    virtual std::string SelectAllSql(const TableDescriptor& table) const = 0;
    virtual std::string SelectCountSql(const TableDescriptor& table, Filter filter) const = 0;
    virtual std::string SelectMaxIdSql(const TableDescriptor& table) const = 0;
    virtual std::string SelectCountIntersectsSql(const TableDescriptor& table, const std::string& wkt,
                                                 std::int32_t srid, Filter filter) const = 0;
    virtual std::string SelectWktGeometrySql(const TableDescriptor& table, std::uint64_t offset,
                                             std::uint64_t limit) const = 0;
    virtual std::string SelectWktGeometrySql(const TableDescriptor& table) const = 0;
    virtual std::string SelectExtentSql(const TableDescriptor& table) const = 0;
    virtual std::string SelectSridSql(const TableDescriptor& table) const = 0;
    virtual std::string SelectSql_Columns(TablePtr source) const = 0;
    virtual std::string SelectSql_Columns(LayerPtr layer, const TableDescriptor& table) const = 0;
    virtual std::string SelectSql(TablePtr source, const TableDescriptor& table, std::uint64_t offset,
                                  std::uint64_t limit, Filter filter) const = 0;
    virtual std::string SelectSql(TablePtr source, const TableDescriptor& table, std::uint64_t offset,
                                  std::uint64_t limit) const = 0;
    virtual std::string SelectSql(TablePtr source, const TableDescriptor& table, Filter filter) const = 0;
    virtual std::string SelectSql(TablePtr source, const TableDescriptor& table) const = 0;
    virtual std::string SelectSql(LayerPtr layer, const TableDescriptor& table, std::uint64_t offset,
                                  std::uint64_t limit, Filter filter) const = 0;
    virtual std::string SelectSql(LayerPtr layer, const TableDescriptor& table, ShapePtr shape, std::int32_t srid,
                                  std::uint64_t offset, std::uint64_t limit, Filter filter) const = 0;
    virtual std::string SelectSql(LayerPtr layer, const TableDescriptor& table, const std::string& wkt,
                                  std::int32_t srid, std::uint64_t offset, std::uint64_t limit) const = 0;
    virtual std::string SelectSql(LayerPtr layer, const TableDescriptor& table, std::uint64_t offset,
                                  std::uint64_t limit) const = 0;
    virtual std::string SelectSql(LayerPtr layer, const TableDescriptor& table) const = 0;
    // The same in every dialect: VariantToType of the column's value type.
    virtual std::string GetTypeString(ColumnPtr column) const;
    virtual std::string GetTypeString(AttributeHeaderPtr header) const = 0;
    virtual std::string VariantToType(const std::int32_t& valueType) const = 0;
    virtual std::string VariantToLiteral(const ::Data::Structures::_VARIANT& value) const = 0;
    // The condition of one filter node, without its children.
    virtual std::string FilterToSql(Filter filter) const = 0;
};

} // namespace ZR::Data::Sql
