/*
 * Assembles SQL statements for tables, rows and shapes from a fixed frame and smaller pieces such
 * as quoted names, literals, geometry expressions and paging text. Methods that write a column
 * list and those that write its values run separately, so both must walk the same columns in the
 * same order. Filters pass through WhereSql, which also hands on the parameter list that
 * WriteBound sets for the length of one build. Most paged reads fall back to their plain overload
 * when the page covers all rows. The methods return text and execute nothing.
 */
#include <ZR/Database/AnsiSqlStatements.h>

#include <ZR/Database/Internal/DialectSupport.h>

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/FilterToSql.h>
#include <ZR/Data/Sql/SqlLiteral.h>

#include <Core/StringFunctions.h>
#include <Data/Structures/ValueType.h>
#include <Platform/Fatal.h>

#include <stdexcept>
#include <utility>

namespace ZR::Database {

using namespace DialectSupport;
using ::Data::Variant;
using ZR::Data::Sql::TableDescriptor;

// Schema and table are quoted one by one, so a dot inside a name stays part of that name and only
// the dot between them separates.
std::string AnsiSqlStatements::QualifiedTableName(const TableDescriptor& table) const {
    return QuoteIdentifier(table.SchemaName) + "." + QuoteIdentifier(table.TableName);
}

// An Invalid key, which RowValue gives for a row without the key column, becomes 0, and the
// statement then compares the key column with 0. Other values, Null included, go to
// ValueLiteralSql.
std::string AnsiSqlStatements::KeyLiteral(const Variant& key) const {
    if (key.GetType() == ::Data::Structures::ValueType::Invalid)
        return "0";
    return ValueLiteralSql(key);
}

// Writes a membership test. For the field f and the values 1, null, 2 the result is (f IN (1, 2)
// OR f IS NULL). With no values, or a null pointer, it is the text in none; with nulls alone it is
// that text OR f IS NULL, in parentheses.
std::string AnsiSqlStatements::ValueSetSql(const std::string& field, const std::vector<Variant>* values,
                                           std::string_view none) const {
    std::string list;
    bool nullEntry = false;
    if (values != nullptr)
        for (const Variant& entry : *values) {
            // In SQL a comparison with NULL is never true, so a null inside the IN list would
            // match no row. It is remembered here and tested with IS NULL instead.
            if (::Data::Structures::IsNullOrEmpty(entry)) {
                nullEntry = true;
                continue;
            }
            list += (list.empty() ? "" : ", ") + VariantToLiteral(entry);
        }
    const std::string text = list.empty() ? std::string(none) : field + " IN (" + list + ")";
    // The parentheses keep the OR together when the caller joins this text to other conditions
    // with AND.
    return nullEntry ? "(" + text + " OR " + field + " IS NULL)" : text;
}

// The order of the names is the order of the columns passed in; InsertTableSql_Values must get the
// same sequence.
std::string AnsiSqlStatements::InsertTableSql_Columns(std::vector<ColumnPtr> columns) const {
    std::string text;
    for (const ColumnPtr& column : columns)
        text += (text.empty() ? "" : ", ") + ListedName(NameOf(Use(column)));
    return text;
}

std::string AnsiSqlStatements::VariantToLiteral(const ::Data::Structures::_VARIANT& record) const {
    using ::Data::Structures::ValueType;
    const std::uint16_t code = ::Data::Structures::TypeOf(record);
    // The raw type code is checked before a Variant is made from the record, so a code outside
    // Null to DateTime is refused first. The switch below then refuses the types inside that range
    // that have no literal.
    if (code < static_cast<std::uint16_t>(ValueType::Null) || code > static_cast<std::uint16_t>(ValueType::DateTime))
        throw std::runtime_error("Value conversion is not possible!");
    const Variant value(&record);
    switch (value.GetType()) {
    case ValueType::Null: return "NULL";
    case ValueType::Pointer:
    case ValueType::IObject:
    case ValueType::Array: throw std::runtime_error("Value conversion is not possible!");
    default: return ValueLiteralSql(value);
    }
}

// The keyword is WHERE when the filter opens the condition and AND when an intersection test
// already stands before it. Outside WriteBound, m_boundValues is null.
std::string AnsiSqlStatements::WhereSql(const Filter& filter, std::string_view keyword) const {
    return ZR::Data::Sql::FilterToSql(*this, filter, keyword, m_boundValues);
}

// Runs build while WhereSql sees the given parameter list. The list is state of the dialect
// object, so two builds on one object must not overlap or nest: the end of an inner one sets the
// pointer to null for the outer one too.
std::string AnsiSqlStatements::WriteBound(const std::function<std::string()>& build,
                                          ZR::Data::Sql::SqlParameters& values) const {
    // The destructor clears the pointer on a normal return and when build throws, so the dialect
    // never keeps the address of a list that belongs to the caller.
    struct Unbind {
        const AnsiSqlStatements& Dialect;
        ~Unbind() { Dialect.SetBoundValues(nullptr); }
    } unbind{*this};
    SetBoundValues(&values);
    return build();
}

// IF EXISTS makes dropping a table that is not there a success instead of an error.
std::string AnsiSqlStatements::DropTableSql(const TableDescriptor& table) const {
    return "DROP TABLE IF EXISTS " + QualifiedTableName(table) + ";";
}

// The column text comes from the caller and is not compared with the values. It must name the
// layer's attributes in LayerHeaders order, and the geometry where InsertShapeSql_Values writes
// it.
std::string AnsiSqlStatements::InsertShapeSql(ShapePtr shape, const std::string& columns, const TableDescriptor& table,
                                              ZR::Data::Sql::GeometryExportOptions options) const {
    const std::string values = InsertShapeSql_Values(shape, LayerHeaders(LayerOf(Use(shape))), options);
    return "INSERT INTO " + QualifiedTableName(table) + " (" + columns + ") VALUES (" + values + ");";
}

std::string AnsiSqlStatements::InsertShapeSql(ShapePtr shape, const TableDescriptor& table,
                                              ZR::Data::Sql::GeometryExportOptions options) const {
    LayerPtr layer(&LayerOf(Use(shape)));
    return InsertShapeSql(shape, InsertShapeSql_Columns(layer, table), table, std::move(options));
}

// An empty list gives an empty text, which callers must not execute. Otherwise the first shape's
// layer decides the headers.
std::string AnsiSqlStatements::InsertShapesSql(const std::vector<ShapePtr>& shapes, const TableDescriptor& table,
                                               ZR::Data::Sql::GeometryExportOptions options) const {
    if (shapes.empty())
        return std::string();
    return InsertShapesSql(shapes, LayerHeaders(LayerOf(Use(shapes.front()))), table, std::move(options));
}

// Writes one INSERT with a value group per shape, so two shapes end in VALUES (...), (...); with
// the column list written once.
std::string AnsiSqlStatements::InsertShapesSql(const std::vector<ShapePtr>& shapes,
                                               const std::vector<AttributeHeaderPtr>& headers,
                                               const TableDescriptor& table,
                                               ZR::Data::Sql::GeometryExportOptions options) const {
    // Tested here as well because this overload can be called directly, and front() on an empty
    // vector is undefined.
    if (shapes.empty())
        return std::string();
    ZR::Interfaces::IShapeLayer& owner = LayerOf(Use(shapes.front()));
    std::string text = "INSERT INTO " + QualifiedTableName(table) + " (" +
                       InsertShapeSql_ColumnsOf(LayerPtr(&owner), headers, table) + ") VALUES ";
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        // Compares layers by address, not by name or content. The column list was written for the
        // first shape's layer, so values from another one might not fit it. The exception discards
        // the text built so far.
        if (&LayerOf(Use(shapes[i])) != &owner)
            throw std::invalid_argument("The shapes of one INSERT must be of one layer!");
        text += i == 0 ? "(" : ", (";
        text += InsertShapeSql_Values(shapes[i], headers, options);
        text += ')';
    }
    return text + ";";
}

std::string AnsiSqlStatements::InsertTableSql_Values(RowPtr row, std::vector<ColumnPtr> columns) const {
    std::string text;
    for (const ColumnPtr& column : columns)
        text += (text.empty() ? "" : ",") + ValueLiteralSql(RowValue(Use(row), Use(column)));
    return text;
}

// The caller's column text must match what SelectInsertColumns picks for this target and row, in
// the same order, since the values follow that selection.
std::string AnsiSqlStatements::InsertTableSql(TablePtr target, RowPtr row, const std::string& columns,
                                              const TableDescriptor& table) const {
    const std::string values = InsertTableSql_Values(row, ZR::Data::Sql::SelectInsertColumns(target, row));
    return "INSERT INTO " + QualifiedTableName(table) + " (" + columns + ") VALUES (" + values + ");";
}

// The selection is made once and serves both lists, which keeps names and values in step. The
// names are written first because the vector is moved away for the values.
std::string AnsiSqlStatements::InsertTableSql(TablePtr target, RowPtr row, const TableDescriptor& table) const {
    std::vector<ColumnPtr> selected = ZR::Data::Sql::SelectInsertColumns(target, row);
    const std::string columns = InsertTableSql_Columns(selected);
    const std::string values = InsertTableSql_Values(row, std::move(selected));
    return "INSERT INTO " + QualifiedTableName(table) + " (" + columns + ") VALUES (" + values + ");";
}

// Writes one marker per header column, so three columns give ?, ?, ? and the parameters must be
// bound in header order. The markers are counted before the vector is moved into the column list.
std::string AnsiSqlStatements::InsertTableSqlPrepared(TableHeaderPtr header, const TableDescriptor& table) const {
    std::vector<ColumnPtr> columns = HeaderColumns(header);
    std::string values;
    for (std::size_t i = 0; i < columns.size(); ++i)
        values += i == 0 ? "?" : ", ?";
    return "INSERT INTO " + QualifiedTableName(table) + " (" + InsertTableSql_Columns(std::move(columns)) +
           ") VALUES (" + values + ");";
}

// The key picks the row and is left out of the assignments. Callers have to expect an empty text
// and skip execution then.
std::string AnsiSqlStatements::UpdateShapeSql(ShapePtr shape, const TableDescriptor& table,
                                              ZR::Data::Sql::GeometryExportOptions options) const {
    const std::string key = KeyLiteral(AttributeValue(Use(shape), table.IdColumn));
    const std::string assignments = UpdateShapeSql_Values(shape, LayerHeaders(LayerOf(Use(shape))), table, options);
    // Nothing to set (no cell changed, the geometry kept): no statement.
    if (assignments.empty())
        return std::string();
    return "UPDATE " + QualifiedTableName(table) + " SET " + assignments + " WHERE " + QuoteIdentifier(table.IdColumn) +
           " = " + key + ";";
}

// The source table decides which columns are set, while the values and the key come from the row.
std::string AnsiSqlStatements::UpdateTableSql(TablePtr source, RowPtr row, const TableDescriptor& table) const {
    const std::string key = KeyLiteral(RowValue(Use(row), table.IdColumn));
    return "UPDATE " + QualifiedTableName(table) + " SET " + UpdateTableSql_Values(row, TableColumns(source), table) +
           " WHERE " + QuoteIdentifier(table.IdColumn) + " = " + key + ";";
}

std::string AnsiSqlStatements::DeleteShapeSql(ShapePtr shape, const TableDescriptor& table) const {
    return "DELETE FROM " + QualifiedTableName(table) + " WHERE " + QuoteIdentifier(table.IdColumn) + " = " +
           KeyLiteral(AttributeValue(Use(shape), table.IdColumn)) + ";";
}

// The only parameter is the key value.
std::string AnsiSqlStatements::DeleteByIdSqlPrepared(const TableDescriptor& table) const {
    return "DELETE FROM " + QualifiedTableName(table) + " WHERE " + QuoteIdentifier(table.IdColumn) + " = ?;";
}

std::string AnsiSqlStatements::DeleteByIdSql(RowPtr row, const TableDescriptor& table) const {
    return "DELETE FROM " + QualifiedTableName(table) + " WHERE " + QuoteIdentifier(table.IdColumn) + " = " +
           KeyLiteral(RowValue(Use(row), table.IdColumn)) + ";";
}

// Has no condition: every row goes, while the table itself stays.
std::string AnsiSqlStatements::DeleteAllSql(const TableDescriptor& table) const {
    return "DELETE FROM " + QualifiedTableName(table) + ";";
}

std::string AnsiSqlStatements::SelectAllSql(const TableDescriptor& table, Filter filter) const {
    return "SELECT * FROM " + QualifiedTableName(table) + " " + WhereSql(filter, "WHERE") + ";";
}

std::string AnsiSqlStatements::SelectAllSql(const TableDescriptor& table) const {
    return "SELECT * FROM " + QualifiedTableName(table) + ";";
}

std::string AnsiSqlStatements::SelectCountSql(const TableDescriptor& table, Filter filter) const {
    return "SELECT COUNT(*) FROM " + QualifiedTableName(table) + " " + WhereSql(filter, "WHERE") + ";";
}

std::string AnsiSqlStatements::SelectSql(TablePtr source, const TableDescriptor& table, Filter filter) const {
    return "SELECT " + SelectSql_Columns(source) + " FROM " + QualifiedTableName(table) + " " +
           WhereSql(filter, "WHERE") + ";";
}

std::string AnsiSqlStatements::SelectSql(TablePtr source, const TableDescriptor& table) const {
    return "SELECT " + SelectSql_Columns(source) + " FROM " + QualifiedTableName(table) + ";";
}

std::string AnsiSqlStatements::SelectSql(LayerPtr layer, const TableDescriptor& table) const {
    return "SELECT " + SelectSql_Columns(layer, table) + " FROM " + QualifiedTableName(table) + ";";
}

// Covers just this node's own condition; WhereSql is the call that writes a whole filter with its
// keyword.
std::string AnsiSqlStatements::FilterToSql(Filter filter) const { return NodeConditionSql(*this, filter); }

// Puts ClassName() before the operation, so the message names the class that reports itself there.
// The methods that call this have no return statement after it, so Fatal must not come back.
void AnsiSqlStatements::FailFatal(const char* operation, const char* message) const {
    const std::string function = std::string(ClassName()) + "::" + operation;
    Platform::Logger::Fatal(function.c_str(), __FILE__, __LINE__, message);
}

// The index name is joined before it is quoted, so it forms one identifier: table roads and column
// name give roads_name_idx. It carries no schema, while the table after ON does.
std::string AnsiSqlStatements::CreateIndexSql(const TableDescriptor& table, const std::string& column) const {
    return "CREATE INDEX " + QuoteIdentifier(table.TableName + "_" + column + "_idx") + " ON " +
           QualifiedTableName(table) + " (" + QuoteIdentifier(column) + ");";
}

// There is no general text for this kind of index here, so a call to this version ends in
// FailFatal.
std::string AnsiSqlStatements::CreateIndexBtreeSql(const TableDescriptor&, const std::string&) const {
    FailFatal("CreateIndexBtreeSql", "Not supported");
}

std::string AnsiSqlStatements::CreateIndexJsonbPathSql(const TableDescriptor&, const std::string&) const {
    FailFatal("CreateIndexJsonbPathSql", "Not supported");
}

std::string AnsiSqlStatements::UpdateTableSqlPrepared(TableHeaderPtr, const TableDescriptor&) const {
    FailFatal("UpdateTableSqlPrepared", "Not implemented");
}

std::string AnsiSqlStatements::SelectByIdSqlPrepared(const TableDescriptor&) const {
    FailFatal("SelectByIdSqlPrepared", "Not implemented");
}

// Writes the SET list without the key column, whose name is compared without case. With the key ID
// and the columns id, a, b, the list holds a and b only.
std::string AnsiSqlStatements::UpdateTableSql_Values(RowPtr row, std::vector<ColumnPtr> columns,
                                                     const TableDescriptor& table) const {
    const std::string lowerId = Core::ToLower(table.IdColumn);
    std::string text;
    for (const ColumnPtr& column : columns) {
        const std::string name = NameOf(Use(column));
        // The comma depends on the text so far, not on the column's position, because the skipped
        // key column may come first.
        if (Core::ToLower(name) != lowerId)
            text += (text.empty() ? "" : ",") + ListedName(name) + " = " +
                    AssignedValueSql(RowValue(Use(row), Use(column)));
    }
    return text;
}

std::string AnsiSqlStatements::UpdateShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                                     const TableDescriptor& table,
                                                     ZR::Data::Sql::GeometryExportOptions options) const {
    ZR::Interfaces::IShapeObject& object = Use(shape);
    const std::string lowerId = Core::ToLower(table.IdColumn);
    std::string text;
    for (const HeaderPtr& header : headers) {
        const std::string name = NameOf(Use(header));
        if (Core::ToLower(name) != lowerId)
            text += (text.empty() ? "" : ",") + ListedName(name) + " = " +
                    AssignedValueSql(AttributeValue(object, Use(header)));
    }
    // With GeometryKept set the list ends after the attributes. If there were none, the empty
    // result makes UpdateShapeSql write no statement.
    if ((options.Flag & ZR::Data::Sql::GeometryKept) != 0)
        return text;
    return text + (text.empty() ? "" : ",") + QuoteIdentifier(table.GeometryColumn) + " = " +
           UpdatedGeometrySql(object, table, options);
}

// The table goes unused here: the geometry is written from the shape and the options alone.
std::string AnsiSqlStatements::UpdatedGeometrySql(ZR::Interfaces::IShapeObject& shape, const TableDescriptor&,
                                                  const ZR::Data::Sql::GeometryExportOptions& options) const {
    return GeometryValueSql(shape, options);
}

std::string AnsiSqlStatements::SelectAllSql(const TableDescriptor& table, std::uint64_t offset, std::uint64_t count,
                                            Filter filter) const {
    // Offset 0 without a limit means all rows, so no paging text is needed. An offset of 10
    // without a limit still takes the paged form below.
    if (offset == 0 && IsNoLimit(count))
        return SelectAllSql(table, std::move(filter));
    // The count goes to SelectKeyword as well as to PagingSql, so the row limit can stand at the
    // front or at the end of the statement. Nothing separates PagingSql from the text before it,
    // so it has to bring its own leading space.
    return SelectKeyword(count) + "* FROM " + QualifiedTableName(table) + " " + WhereSql(filter, "WHERE") +
           PagingSql(table, offset, count, false) + ";";
}

std::string AnsiSqlStatements::SelectAllSql(const TableDescriptor& table, std::uint64_t offset,
                                            std::uint64_t count) const {
    if (offset == 0 && IsNoLimit(count))
        return SelectAllSql(table);
    return SelectKeyword(count) + "* FROM " + QualifiedTableName(table) + PagingSql(table, offset, count, false) + ";";
}

// On an empty table MAX yields one row holding NULL, not zero rows, so the reader of the result
// must expect a null.
std::string AnsiSqlStatements::SelectMaxIdSql(const TableDescriptor& table) const {
    return "SELECT MAX(" + ListedName(table.IdColumn) + ") FROM " + QualifiedTableName(table) + ";";
}

// The intersection test already opens the WHERE clause, so the filter is added with AND.
std::string AnsiSqlStatements::SelectCountIntersectsSql(const TableDescriptor& table, const std::string& wkt,
                                                        std::int32_t srid, Filter filter) const {
    return "SELECT COUNT(*) FROM " + QualifiedTableName(table) + " WHERE " + IntersectsSql(table, wkt, srid) + " " +
           WhereSql(filter, "AND") + ";";
}

std::string AnsiSqlStatements::SelectWktGeometrySql(const TableDescriptor& table, std::uint64_t offset,
                                                    std::uint64_t count) const {
    if (offset == 0 && IsNoLimit(count))
        return SelectWktGeometrySql(table);
    return SelectKeyword(count) + GeometryTextColumnsSql(table) + " FROM " + QualifiedTableName(table) +
           PagingSql(table, offset, count, false) + ";";
}

std::string AnsiSqlStatements::SelectWktGeometrySql(const TableDescriptor& table) const {
    return "SELECT " + GeometryTextColumnsSql(table) + " FROM " + QualifiedTableName(table) + ";";
}

std::string AnsiSqlStatements::SelectSql_Columns(TablePtr source) const {
    std::string text;
    for (const ColumnPtr& column : TableColumns(source))
        text += (text.empty() ? "" : ", ") + ListedName(NameOf(Use(column)));
    return text;
}

std::string AnsiSqlStatements::SelectSql(TablePtr source, const TableDescriptor& table, std::uint64_t offset,
                                         std::uint64_t count, Filter filter) const {
    if (offset == 0 && IsNoLimit(count))
        return SelectSql(source, table, std::move(filter));
    return SelectKeyword(count) + SelectSql_Columns(source) + " FROM " + QualifiedTableName(table) + " " +
           WhereSql(filter, "WHERE") + PagingSql(table, offset, count, false) + ";";
}

std::string AnsiSqlStatements::SelectSql(TablePtr source, const TableDescriptor& table, std::uint64_t offset,
                                         std::uint64_t count) const {
    if (offset == 0 && IsNoLimit(count))
        return SelectSql(source, table);
    return SelectKeyword(count) + SelectSql_Columns(source) + " FROM " + QualifiedTableName(table) +
           PagingSql(table, offset, count, false) + ";";
}

// Has no shortcut for an unlimited page; SelectKeyword and PagingSql receive the values as they
// are. The last PagingSql argument is true in the layer overloads that take a filter, a shape or a
// well-known text, and false in the other paged reads.
std::string AnsiSqlStatements::SelectSql(LayerPtr layer, const TableDescriptor& table, std::uint64_t offset,
                                         std::uint64_t count, Filter filter) const {
    return SelectKeyword(count) + SelectSql_Columns(layer, table) + " FROM " + QualifiedTableName(table) + " " +
           WhereSql(filter, "WHERE") + PagingSql(table, offset, count, true) + ";";
}

std::string AnsiSqlStatements::SelectSql(LayerPtr layer, const TableDescriptor& table, ShapePtr shape,
                                         std::int32_t srid, std::uint64_t offset, std::uint64_t count,
                                         Filter filter) const {
    // An empty text means that there is no spatial test to write. The query then goes to the
    // overload with the filter alone, because WHERE followed by nothing, or by AND, would not
    // parse.
    const std::string intersects = ShapeIntersectsSql(table, shape, srid);
    if (intersects.empty())
        return SelectSql(layer, table, offset, count, std::move(filter));
    return SelectKeyword(count) + SelectSql_Columns(layer, table) + " FROM " + QualifiedTableName(table) + " WHERE " +
           intersects + " " + WhereSql(filter, "AND") + PagingSql(table, offset, count, true) + ";";
}

// Takes no filter, so the intersection test is the whole condition, and it is written without a
// test for an empty result.
std::string AnsiSqlStatements::SelectSql(LayerPtr layer, const TableDescriptor& table, const std::string& wkt,
                                         std::int32_t srid, std::uint64_t offset, std::uint64_t count) const {
    return SelectKeyword(count) + SelectSql_Columns(layer, table) + " FROM " + QualifiedTableName(table) + " WHERE " +
           IntersectsSql(table, wkt, srid) + PagingSql(table, offset, count, true) + ";";
}

std::string AnsiSqlStatements::SelectSql(LayerPtr layer, const TableDescriptor& table, std::uint64_t offset,
                                         std::uint64_t count) const {
    // Without a filter or a shape, a page that covers everything is the plain layer query.
    if (offset == 0 && IsNoLimit(count))
        return SelectSql(layer, table);
    return SelectKeyword(count) + SelectSql_Columns(layer, table) + " FROM " + QualifiedTableName(table) +
           PagingSql(table, offset, count, false) + ";";
}

} // namespace ZR::Database
