/*
 * Builds SQLite statement text from table descriptors, columns, rows, shapes and filters, and runs
 * none of it. A typical statement collects a name list and a value list through its _Columns and
 * _Values helpers, then puts both into a ${...} template. Names pass through QuoteIdentifier;
 * values become literals, or "?" marks in the prepared forms, which the caller must bind in the
 * order the names were written. Conditions come from WhereSql, which is handed this object as its
 * dialect. Shape geometries are written as GeoPackage blobs in hex. Operations that SQLite gets no
 * statement for here log and throw.
 */
#include <ZR/Data/SQLite/SqliteStatements.h>

#include <ZR/Data/FilterToSql.h>
#include <ZR/Data/Sql/SqlLiteral.h>
#include <ZR/Data/Sql/SqlTemplate.h>
#include <ZR/Data/Sql/WhereSql.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/GeopackageShapeBlob.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Array.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Interfaces/ITableHeader.h>
#include <Data/ObjectList.h>
#include <Data/Structures/ValueType.h>
#include <Platform/Logger.h>

#include <cstdint>
#include <limits>
#include <source_location>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ZR::Data::SQLite {

namespace {

using ::Data::Variant;
using ::Data::Interfaces::IColumn;
using ::Data::Interfaces::IObjectList;
using ::Data::Structures::ValueType;
using Sql::FillTemplate;
using Sql::TableDescriptor;
using ZR::Interfaces::IAttributeHeader;

constexpr std::int32_t LevelFatal = 7;

// What the dialect cannot do in SQLite: logged at FATAL with the call stack, then thrown.
[[noreturn]] void NotImplemented(const char* operation, const char* message = "Not implemented!",
                                 const std::source_location location = std::source_location::current()) {
    // The location is a default argument, so it is evaluated where NotImplemented is called: the
    // log names the file and line of the refusing method, not of this helper. As the function
    // never returns, its callers need no return statement.
    const std::string function = std::string("ZR::Data::SQLite::SqliteStatements::") + operation;
    Platform::Logger::WriteLog(LevelFatal, function.c_str(), location.file_name(),
                               static_cast<std::int32_t>(location.line()), message);
    // Logged before the throw, while the stack still holds the callers; a handler further up would
    // see only the message.
    Platform::Logger::LogStackTrace();
    throw std::runtime_error(message);
}

// The object a reference holds; an empty one throws the null-pointer error.
template <class T>
T& Use(const Core::Ptr<T>& pointer) {
    return *pointer.operator->();
}

// The elements of an object list as the interface, in list order; no list is an empty one.
template <class T>
std::vector<Core::Ptr<T>> ListOf(Core::Ptr<IObjectList> list) {
    // A getter that sets no list leaves the pointer empty, so the callers below loop over nothing
    // and need no null test of their own.
    if (!list)
        return {};
    return ::Data::ObjectList(std::move(list)).ToVector<T>();
}

// The getter fills the list through the address it is given. The statement builders rely on the
// order of this vector, since names and values are paired by position.
std::vector<Core::Ptr<IColumn>> TableColumns(const Core::Ptr<::Data::Interfaces::ITable>& table) {
    Core::Ptr<IObjectList> list;
    table->GetColumns(list.GetAddressOf());
    return ListOf<IColumn>(std::move(list));
}

std::vector<Core::Ptr<IColumn>> HeaderColumns(const Core::Ptr<::Data::Interfaces::ITableHeader>& header) {
    Core::Ptr<IObjectList> list;
    header->GetColumns(list.GetAddressOf());
    return ListOf<IColumn>(std::move(list));
}

std::vector<Core::Ptr<IAttributeHeader>> LayerHeaders(ZR::Interfaces::IShapeLayer& layer) {
    Core::Ptr<IObjectList> list;
    layer.GetAttributeHeaders(list.GetAddressOf());
    return ListOf<IAttributeHeader>(std::move(list));
}

// Reads the headers from a record, either a shape's own or a layer's. InsertShapeSqlPrepared
// passes the layer's record, the other shape statements the shape's.
std::vector<Core::Ptr<IAttributeHeader>> RecordHeaders(ZR::Interfaces::IShapeHeader& record) {
    Core::Ptr<IObjectList> list;
    record.GetAttributeHeaders(list.GetAddressOf());
    return ListOf<IAttributeHeader>(std::move(list));
}

// Gives a reference, so that callers can go on without a test; a shape without a header record
// ends here with the null-pointer error.
ZR::Interfaces::IShapeHeader& RecordOf(ZR::Interfaces::IShapeObject& shape) {
    ZR::Interfaces::IShapeHeader* record = shape.GetShapeHeader();
    if (record == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeHeader>());
    return *record;
}

// A missing name becomes the empty text, because building a std::string from a null pointer is
// undefined. The overload for attribute headers keeps the same rule.
const char* NameOf(IColumn& column) {
    const char* name = column.GetName();
    return name != nullptr ? name : "";
}

const char* NameOf(const IAttributeHeader& header) {
    const char* name = header.GetName();
    return name != nullptr ? name : "";
}

// The getter writes the cell into the local variant and reports trouble through the error slot
// that CallChecked hands it. RowValue does the same for table rows.
Variant AttributeValue(ZR::Interfaces::IShapeObject& shape, IAttributeHeader& header) {
    Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape.GetAttributeVariantByHeader(&header, &value, error); });
    return value;
}

Variant RowValue(::Data::Interfaces::IRow& row, IColumn& column) {
    Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { return row.GetValue(&column, &value, error); });
    return value;
}

// The blob literal of the shape's GeoPackage geometry (header, envelope and WKB), with the
// table's srs_id where the options give it; for a multi column a one-part shape in the multi
// form of its kind, for a column of heights with three coordinates. A shape without points is
// NULL, as the file kind writes it.
std::string GeometryBlobLiteral(const Core::Ptr<ZR::Interfaces::IShapeObject>& shape,
                                const Sql::GeometryExportOptions& options) {
    // Only the in-memory shape implementation can be encoded, as CreateGeometryInstance reads it
    // directly; another implementation of the interface is refused with a cast error.
    const auto* impl = ZR::Spatial::Shape::AsMemoryShape(shape.operator->());
    if (impl == nullptr)
        Core::detail::ThrowCast(Core::TypeName<ZR::Interfaces::IShapeObject>(),
                                " Implementation: ", Core::TypeName<ZR::Spatial::Shape::impl::ShapeObjectImpl>());
    // This test comes before the encoding, so an empty shape gives the bare word NULL and not a
    // blob that holds an empty geometry.
    if (!impl->HasPoints())
        return "NULL";
    const auto own = static_cast<std::int32_t>(impl->GetGeometryType());
    // Kinds 1 to 3 are the single ones and their multi forms lie three higher: a point (1) becomes
    // 4, a line string (2) becomes 5, a polygon (3) becomes 6. A shape that is already multi keeps
    // its kind, since adding 3 again would leave the range.
    const bool promoted = (options.Flag & Sql::GeometryMulti) != 0 && own >= 1 && own <= 3;
    const auto blob = ZR::Spatial::Shape::Gpkg::CreateGeometryInstance(
        *impl, promoted ? own + 3 : own, (options.Flag & Sql::GeometryHeights) != 0 ? 3 : 0);
    std::vector<std::uint8_t> data(blob.GetData(), blob.GetData() + blob.GetSize());
    // The srs_id takes bytes 4 to 7 of the header and the flags byte 3, so at least 8 bytes must
    // be there before either is touched.
    if (options.SrsId && data.size() >= 8) {
        // The header's srs_id, in the byte order its flags name.
        const auto srsId = static_cast<std::uint32_t>(*options.SrsId);
        // Bit 0 of the flags set means little-endian. For srs_id 4326 (hex 10E6) bytes 4 to 7
        // become E6 10 00 00; in a big-endian header the index 3 - i turns them round to 00 00 10
        // E6. The unsigned cast keeps the bit pattern of a negative id such as -1.
        const bool little = (data[3] & 1) != 0;
        for (int i = 0; i < 4; ++i)
            data[static_cast<std::size_t>(4 + (little ? i : 3 - i))] = static_cast<std::uint8_t>(srsId >> (8 * i));
    }
    ::Data::Array bytes;
    bytes.GetInterface()->Assign(data.data(), 1, data.size());
    return Sql::ToHexBlobLiteral(Variant(bytes.GetInterface()));
}

// The text without its last n characters (none when shorter).
std::string DropLast(std::string text, std::size_t n) {
    // A text shorter than n becomes empty. Without the size test the unsigned subtraction would
    // wrap round and erase would throw for a position past the end. With n = 2, "a, b, " becomes
    // "a, b" and an empty list stays empty.
    text.erase(text.size() < n ? 0 : text.size() - n);
    return text;
}

std::string LimitText(std::uint64_t limit) {
    // SQLite reads LIMIT as a signed 64-bit number and refuses 2^64-1 (or anything from
    // 2^63 on, which no table reaches); -1 is its "no limit".
    constexpr std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The bound itself is still written as digits: 2^63-1 passes unchanged, while 2^63 turns into
    // -1.
    return limit > largest ? std::string("-1") : Sql::DecimalText(limit);
}

// An offset past 2^63-1 is refused as well; from that row on no table has any.
std::string OffsetText(std::uint64_t offset) {
    constexpr std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Clamped and not turned into -1 as a limit is: SQLite reads a negative OFFSET as 0, which
    // would return the whole table where no row is wanted.
    return Sql::DecimalText(offset > largest ? largest : offset);
}

} // namespace

// Builds one boolean expression by nesting text, from the flags outward to the type. SQL's substr
// counts from 1, so header byte 3 is position 4 here. Nothing is read in C++;
// UpdateShapeSql_Values puts the result into a CASE, where a NULL result takes the ELSE branch
// just as false does.
std::string StoredMultiSql(const std::string& column) {
    // The flags' low hex digit: the envelope indicator times two plus the header's byte order.
    const std::string flags = "substr(hex(substr(" + column + ", 4, 1)), 2, 1)";
    // The envelope's size in bytes for the indicators 0 to 4 (none, XY, XYZ, XYM, XYZM).
    const std::string envelope = "substr('00003232484848486464', 2 * instr('0123456789', " + flags + ") - 1, 2)";
    // The WKB's byte order and type as ten hex digits.
    const std::string wkb = "hex(substr(" + column + ", 9 + " + envelope + ", 5))";
    const auto digits = [&](int from, int count) {
        return "substr(" + wkb + ", " + std::to_string(from) + ", " + std::to_string(count) + ")";
    };
    // The type's low 28 bits as seven hex digits, most significant first.
    const std::string type = "CASE " + digits(1, 2) + " WHEN '01' THEN " + digits(10, 1) + " || " + digits(7, 2) +
                             " || " + digits(5, 2) + " || " + digits(3, 2) + " WHEN '00' THEN " + digits(4, 7) + " END";
    // MULTIPOINT, MULTILINESTRING and MULTIPOLYGON in XY, XYZ (+1000), XYM (+2000) and XYZM (+3000).
    return "(substr(" + column + ", 1, 2) = X'4750' AND instr('0123456789', " + flags + ") > 0 AND (" + type +
           ") IN ('0000004', '0000005', '0000006', '00003EC', '00003ED', '00003EE', '00007D4', '00007D5', "
           "'00007D6', '0000BBC', '0000BBD', '0000BBE'))";
}

std::string SqliteStatements::DropTableSql(const TableDescriptor& table) const {
    return FillTemplate("DROP TABLE IF EXISTS ${TABLE};", {{"TABLE", QuoteIdentifier(table.TableName)}});
}

// The key column is written by the template, with its type looked up first, and the loop adds the
// others. The key is always NOT NULL, whatever the source column says.
std::string SqliteStatements::CreateTableSql(TablePtr source, const TableDescriptor& table) const {
    // SQLite makes a single primary key declared exactly INTEGER an alias of the rowid, so it
    // numbers new rows itself. This default holds when the source has no key column, or when its
    // type has no SQL name ("NULL"); a key of another type does not get that numbering.
    std::string idType = "INTEGER";
    if (source->HasColumn(table.IdColumn.c_str())) {
        IColumn* id = Core::CallChecked(
            [&](Core::IErrorCode** error) { return source->GetColumn(table.IdColumn.c_str(), error); });
        const std::string type = GetTypeString(ColumnPtr(id));
        if (type != "NULL")
            idType = type;
    }
    const std::string lowerId = Core::ToLower(table.IdColumn);
    std::string columns;
    for (const ColumnPtr& column : TableColumns(source)) {
        // Compared without case, because SQLite column names ignore case: "ID" next to a key "id"
        // would be a duplicate column and the CREATE would fail.
        if (Core::ToLower(NameOf(Use(column))) == lowerId)
            continue;
        // Nulls already present count as well as the declaration; a column that holds nulls but is
        // declared NOT NULL would refuse its own rows on insert.
        const bool nullable = column->HasNullValues() || column->IsNullable();
        // The column interface carries no unique flag, so no column is written UNIQUE.
        columns += "\t" + QuoteIdentifier(NameOf(Use(column))) + " " + GetTypeString(column) + " " +
                   (nullable ? "NULL" : "NOT NULL") + " ,\n";
    }
    // Removes the first tab and the last line break but keeps the last comma, which has to stand
    // before CONSTRAINT. With no other column the text is empty, and the comma after the key's NOT
    // NULL does that work.
    columns = Core::Trim(columns, Core::Whitespace);
    return FillTemplate("\n\t\t\tCREATE TABLE ${TABLE} (\n\t\t\t\t${ID} ${ID_TYPE} NOT NULL,\n\t\t\t\t${COLUMNS}"
                        "\n\t\t\t\tCONSTRAINT ${PK} PRIMARY KEY (${ID})\n\t\t\t);",
                        {{"TABLE", QuoteIdentifier(table.TableName)},
                         {"ID", QuoteIdentifier(table.IdColumn)},
                         {"ID_TYPE", idType},
                         {"COLUMNS", columns},
                         {"PK", QuoteIdentifier("pk_" + table.TableName)}});
}

std::string SqliteStatements::CreateTableSql(LayerPtr, const TableDescriptor&, TransformationPtr) const {
    NotImplemented("CreateTableSql");
}

std::string SqliteStatements::CreateSpatialIndexSql(const TableDescriptor&, const std::string&) const {
    NotImplemented("CreateSpatialIndexSql");
}

// The index name joins table and column, so table roads and column name give roads_name_idx. There
// is no IF NOT EXISTS: running the statement a second time fails.
std::string SqliteStatements::CreateIndexSql(const TableDescriptor& table, const std::string& column) const {
    return FillTemplate("CREATE INDEX ${INDEX} ON ${TABLE} (${COLUMN});",
                        {{"INDEX", QuoteIdentifier(table.TableName + "_" + column + "_idx")},
                         {"TABLE", QuoteIdentifier(table.TableName)},
                         {"COLUMN", QuoteIdentifier(column)}});
}

std::string SqliteStatements::CreateIndexBtreeSql(const TableDescriptor&, const std::string&) const {
    NotImplemented("CreateIndexBtreeSql");
}

std::string SqliteStatements::CreateIndexJsonbPathSql(const TableDescriptor&, const std::string&) const {
    NotImplemented("CreateIndexJsonbPathSql");
}

// The geometry column goes last, in step with InsertShapeSql_Values, which appends the blob after
// the attribute values. A layer without attributes gives the geometry column alone.
std::string SqliteStatements::InsertShapeSql_Columns(LayerPtr layer, const TableDescriptor& table) const {
    std::string text;
    for (const AttributeHeaderPtr& header : LayerHeaders(Use(layer)))
        text += QuoteIdentifier(NameOf(Use(header))) + ", ";
    return text + QuoteIdentifier(table.GeometryColumn);
}

// Relies on AppendValueLiteral ending each value with its separator, so the geometry literal can
// follow directly and no comma is left over at the end.
std::string SqliteStatements::InsertShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                                    Sql::GeometryExportOptions options) const {
    std::ostringstream stream;
    for (const AttributeHeaderPtr& header : headers)
        Sql::AppendValueLiteral(stream, AttributeValue(Use(shape), Use(header)));
    return stream.str() + GeometryBlobLiteral(shape, options);
}

std::string SqliteStatements::InsertShapeSql(ShapePtr, const std::string&, const TableDescriptor&,
                                             Sql::GeometryExportOptions) const {
    NotImplemented("InsertShapeSql");
}

std::string SqliteStatements::InsertShapeSql(ShapePtr shape, const TableDescriptor& table,
                                             Sql::GeometryExportOptions options) const {
    // The shape is asked for its layer, which may be gone before the shape is; the column names
    // can only come from a living layer.
    LayerPtr layer(shape->GetShapeLayer());
    if (layer.IsEmpty())
        throw std::runtime_error(
            "Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended before this ShapeObject");
    // Names come from the layer and values from the shape's own record, and SQL pairs them by
    // position. Both must therefore list the same headers in the same order.
    const std::string columns = InsertShapeSql_Columns(layer, table);
    const std::string values = InsertShapeSql_Values(shape, RecordHeaders(RecordOf(Use(shape))), options);
    return FillTemplate("INSERT INTO ${TABLE} (${COLUMNS}) VALUES (${VALUES});",
                        {{"TABLE", QuoteIdentifier(table.TableName)}, {"COLUMNS", columns}, {"VALUES", values}});
}

// The caller binds the attributes in record order without the key, then the geometry as the last
// "?". RETURNING hands back the key the database gave the new row, which is why the key is left
// out of the insert.
std::string SqliteStatements::InsertShapeSqlPrepared(LayerPtr layer, const TableDescriptor& table) const {
    ZR::Interfaces::IShapeHeader* record = layer->GetShapeHeader();
    if (record == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeHeader>());
    std::string columns;
    std::string values;
    for (const AttributeHeaderPtr& header : RecordHeaders(*record)) {
        // Compared with exact case. The key needs no mark of its own, as the statement does not
        // set it.
        if (table.IdColumn == NameOf(Use(header)))
            continue;
        columns += QuoteIdentifier(NameOf(Use(header))) + ", ";
        values += "?, ";
    }
    columns += QuoteIdentifier(table.GeometryColumn);
    values += "?";
    // The target table is named by the layer's record, and not by table.TableName as in the
    // literal form above; the descriptor supplies only the key and geometry columns.
    const char* layerName = record->GetName();
    return FillTemplate("INSERT INTO ${TABLE} (${COLUMNS}) VALUES (${VALUES}) RETURNING ${ID};",
                        {{"TABLE", QuoteIdentifier(layerName != nullptr ? layerName : "")},
                         {"COLUMNS", columns},
                         {"VALUES", values},
                         {"ID", QuoteIdentifier(table.IdColumn)}});
}

// Each name adds a comma and a space, hence the two characters dropped at the end.
// InsertTableSql_Values drops just one, the separator that AppendValueLiteral leaves.
std::string SqliteStatements::InsertTableSql_Columns(std::vector<ColumnPtr> columns) const {
    std::string text;
    for (const ColumnPtr& column : columns)
        text += QuoteIdentifier(NameOf(Use(column))) + ", ";
    return DropLast(std::move(text), 2);
}

std::string SqliteStatements::InsertTableSql_Values(RowPtr row, std::vector<ColumnPtr> columns) const {
    std::ostringstream stream;
    for (const ColumnPtr& column : columns)
        Sql::AppendValueLiteral(stream, RowValue(Use(row), Use(column)));
    return DropLast(stream.str(), 1);
}

std::string SqliteStatements::InsertTableSql(TablePtr target, RowPtr row, const std::string& columns,
                                             const TableDescriptor& table) const {
    // The columns are selected again here, so the names passed in must come from the same
    // selection of the same target and row; otherwise values land under the wrong names. The
    // overload below avoids this by selecting once for both lists.
    const std::string values = InsertTableSql_Values(row, Sql::SelectInsertColumns(target, row));
    return FillTemplate("INSERT INTO ${TABLE} (${COLUMNS}) VALUES (${VALUES});",
                        {{"TABLE", QuoteIdentifier(table.TableName)}, {"COLUMNS", columns}, {"VALUES", values}});
}

std::string SqliteStatements::InsertTableSql(TablePtr target, RowPtr row, const TableDescriptor& table) const {
    std::vector<ColumnPtr> selected = Sql::SelectInsertColumns(target, row);
    const std::string columns = InsertTableSql_Columns(selected);
    // The selection may be moved only here, after the name list has been built from it.
    const std::string values = InsertTableSql_Values(row, std::move(selected));
    return FillTemplate("INSERT INTO ${TABLE} (${COLUMNS}) VALUES (${VALUES});",
                        {{"TABLE", QuoteIdentifier(table.TableName)}, {"COLUMNS", columns}, {"VALUES", values}});
}

// Unlike the prepared shape insert, this one names every column of the header, the key included.
// Names and marks both come from the one header, so their numbers agree.
std::string SqliteStatements::InsertTableSqlPrepared(TableHeaderPtr header, const TableDescriptor& table) const {
    const std::string columns = InsertTableSql_Columns(HeaderColumns(header));
    return FillTemplate("INSERT INTO ${TABLE} (${COLUMNS}) VALUES (${VALUES});",
                        {{"TABLE", QuoteIdentifier(table.TableName)},
                         {"COLUMNS", columns},
                         {"VALUES", Sql::MakeParameterPlaceholders(header)}});
}

// Gives the text between SET and WHERE: the attributes without the key, then the geometry, which
// is kept, written plainly or chosen by a CASE according to the option flags.
std::string SqliteStatements::UpdateShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                                    const TableDescriptor& table,
                                                    Sql::GeometryExportOptions options) const {
    const std::string lowerId = Core::ToLower(table.IdColumn);
    std::ostringstream stream;
    for (const AttributeHeaderPtr& header : headers)
        if (Core::ToLower(NameOf(Use(header))) != lowerId)
            Sql::AppendColumnAssignment(stream, AttributeValue(Use(shape), Use(header)), NameOf(Use(header)));
    // The geometry kept as the table holds it; a row of no other cell sets its key to itself.
    if ((options.Flag & Sql::GeometryKept) != 0) {
        // Each assignment ends in a comma, so the last one has to go. SET needs at least one
        // assignment, which is why a shape with only a key writes that key to itself and changes
        // nothing.
        const std::string assignments = Core::Trim(stream.str(), ",");
        return assignments.empty() ? QuoteIdentifier(table.IdColumn) + " = " + QuoteIdentifier(table.IdColumn)
                                   : assignments;
    }
    const std::string column = QuoteIdentifier(table.GeometryColumn);
    stream << column << " = ";
    // In a column of every kind a row stored in a multi kind stays in it, also with one part;
    // the row's stored blob decides in the statement.
    const auto* impl = ZR::Spatial::Shape::AsMemoryShape(shape.operator->());
    // 0 stands for a shape without points or of another implementation, and it falls outside 1 to
    // 3. Such a shape takes the plain branch, where GeometryBlobLiteral writes NULL for the first
    // and throws for the second.
    const std::uint32_t own = impl != nullptr && impl->HasPoints() ? impl->GetGeometryType() : 0;
    if ((options.Flag & Sql::GeometryOwnKind) != 0 && (options.Flag & Sql::GeometryMulti) == 0 && own >= 1 &&
        own <= 3) {
        // Both forms go into the statement, as only the database knows the stored row. A line
        // string saved over a MULTILINESTRING is written as kind 5, over a plain LINESTRING as
        // kind 2. SQLite evaluates the SET expressions before it assigns, so the test sees the old
        // blob.
        Sql::GeometryExportOptions multi = options;
        multi.Flag |= Sql::GeometryMulti;
        stream << "CASE WHEN " << StoredMultiSql(column) << " THEN " << GeometryBlobLiteral(shape, multi) << " ELSE "
               << GeometryBlobLiteral(shape, options) << " END";
    } else {
        stream << GeometryBlobLiteral(shape, options);
    }
    return Core::Trim(stream.str(), ",");
}

// Reads the key from the shape, by name or alias, and writes it as a literal through
// ValueLiteralSql. A 16-byte identifier therefore compares as a blob, the form in which it is
// stored.
std::string SqliteStatements::UpdateShapeSql(ShapePtr shape, const TableDescriptor& table,
                                             Sql::GeometryExportOptions options) const {
    Variant id;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return shape->GetAttributeVariantByNameOrAlias(table.IdColumn.c_str(), &id, error);
    });
    const std::string assignments = UpdateShapeSql_Values(shape, RecordHeaders(RecordOf(Use(shape))), table, options);
    return FillTemplate("UPDATE ${TABLE} SET ${COLUMN_VALUE} WHERE ${ID} = ${VALUE};;",
                        {{"TABLE", QuoteIdentifier(table.TableName)},
                         {"COLUMN_VALUE", assignments},
                         {"ID", QuoteIdentifier(table.IdColumn)},
                         {"VALUE", ValueLiteralSql(id)}});
}

// The marks follow header order without the key, and the key is bound last, for the WHERE clause.
// Columns id, a and b with key id need the values of a, b and id in that order.
std::string SqliteStatements::UpdateTableSqlPrepared(TableHeaderPtr header, const TableDescriptor& table) const {
    std::string columns;
    for (const ColumnPtr& column : HeaderColumns(header))
        if (table.IdColumn != NameOf(Use(column)))
            columns += QuoteIdentifier(NameOf(Use(column))) + " = ?,";
    return FillTemplate("UPDATE ${TABLE} SET ${COLUMNS} WHERE ${ID} = ?;",
                        {{"TABLE", QuoteIdentifier(table.TableName)},
                         {"COLUMNS", DropLast(std::move(columns), 1)},
                         {"ID", QuoteIdentifier(table.IdColumn)}});
}

// Takes the columns as a list of their own, so the caller decides which cells are written;
// UpdateTableSql passes all columns of the source table. The key is skipped without regard to
// case.
std::string SqliteStatements::UpdateTableSql_Values(RowPtr row, std::vector<ColumnPtr> columns,
                                                    const TableDescriptor& table) const {
    const std::string lowerId = Core::ToLower(table.IdColumn);
    std::ostringstream stream;
    for (const ColumnPtr& column : columns)
        if (Core::ToLower(NameOf(Use(column))) != lowerId)
            Sql::AppendColumnAssignment(stream, RowValue(Use(row), Use(column)), NameOf(Use(column)));
    return Core::Trim(stream.str(), ",");
}

std::string SqliteStatements::UpdateTableSql(TablePtr source, RowPtr row, const TableDescriptor& table) const {
    Variant id;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return row->GetValueByName(table.IdColumn.c_str(), &id, error); });
    // The columns come from the source table but the cells from the row, so the row must be able
    // to answer for each of the table's columns.
    const std::string assignments = UpdateTableSql_Values(row, TableColumns(source), table);
    return FillTemplate("UPDATE ${TABLE} SET ${COLUMN_VALUE} WHERE ${ID} = ${VALUE};;",
                        {{"TABLE", QuoteIdentifier(table.TableName)},
                         {"COLUMN_VALUE", assignments},
                         {"ID", QuoteIdentifier(table.IdColumn)},
                         {"VALUE", ValueLiteralSql(id)}});
}

std::string SqliteStatements::DeleteShapeSql(ShapePtr shape, const TableDescriptor& table) const {
    Variant id;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return shape->GetAttributeVariantByNameOrAlias(table.IdColumn.c_str(), &id, error);
    });
    return FillTemplate("DELETE FROM ${TABLE} WHERE ${ID} = ${VALUE};", {{"TABLE", QuoteIdentifier(table.TableName)},
                                                                         {"ID", QuoteIdentifier(table.IdColumn)},
                                                                         {"VALUE", ValueLiteralSql(id)}});
}

std::string SqliteStatements::DeleteByIdSqlPrepared(const TableDescriptor& table) const {
    return FillTemplate("DELETE FROM ${TABLE} WHERE ${ID} = ?;",
                        {{"TABLE", QuoteIdentifier(table.TableName)}, {"ID", QuoteIdentifier(table.IdColumn)}});
}

// Needs only the key cell of the row. DeleteShapeSql builds the same statement but also accepts
// the key under an alias.
std::string SqliteStatements::DeleteByIdSql(RowPtr row, const TableDescriptor& table) const {
    Variant id;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return row->GetValueByName(table.IdColumn.c_str(), &id, error); });
    return FillTemplate("DELETE FROM ${TABLE} WHERE ${ID} = ${VALUE};", {{"TABLE", QuoteIdentifier(table.TableName)},
                                                                         {"ID", QuoteIdentifier(table.IdColumn)},
                                                                         {"VALUE", ValueLiteralSql(id)}});
}

// Removes the rows and leaves the table and its indexes in place.
std::string SqliteStatements::DeleteAllSql(const TableDescriptor& table) const {
    return FillTemplate("DELETE FROM ${TABLE};", {{"TABLE", QuoteIdentifier(table.TableName)}});
}

std::string SqliteStatements::SelectByIdSqlPrepared(const TableDescriptor& table) const {
    return FillTemplate("SELECT * FROM ${TABLE} WHERE ${ID} = ?;",
                        {{"TABLE", QuoteIdentifier(table.TableName)}, {"ID", QuoteIdentifier(table.IdColumn)}});
}

std::string SqliteStatements::SelectAllSql(const TableDescriptor& table, std::uint64_t offset, std::uint64_t limit,
                                           Filter filter) const {
    // A read from the start without a limit needs no paging clause and goes to the simpler
    // overload. An offset alone must still take the long form, since SQLite accepts OFFSET only
    // after a LIMIT.
    if (offset == 0 && limit == Sql::NoLimit)
        return SelectAllSql(table, std::move(filter));
    // The false makes WhereSql keep spatial conditions instead of passing them over, and
    // FilterConditionSql throws for their operator codes. No ORDER BY is written, so SQL promises
    // no fixed row order from page to page.
    return FillTemplate("SELECT * FROM ${TABLE} ${WHERE} LIMIT ${LIMIT} OFFSET ${OFFSET};",
                        {{"TABLE", QuoteIdentifier(table.TableName)},
                         {"WHERE", Sql::WhereSql(*this, filter, false, "WHERE")},
                         {"LIMIT", LimitText(limit)},
                         {"OFFSET", OffsetText(offset)}});
}

std::string SqliteStatements::SelectAllSql(const TableDescriptor& table, std::uint64_t offset,
                                           std::uint64_t limit) const {
    if (offset == 0 && limit == Sql::NoLimit)
        return SelectAllSql(table);
    return FillTemplate(
        "SELECT * FROM ${TABLE} LIMIT ${LIMIT} OFFSET ${OFFSET};",
        {{"TABLE", QuoteIdentifier(table.TableName)}, {"LIMIT", LimitText(limit)}, {"OFFSET", OffsetText(offset)}});
}

// The filter is used with its values as given, because no source table is at hand to name the
// column types; the SelectSql overloads with a filter adapt the values first. A filter that passes
// every row leaves only a spare space before the semicolon.
std::string SqliteStatements::SelectAllSql(const TableDescriptor& table, Filter filter) const {
    return FillTemplate("SELECT * FROM ${TABLE} ${WHERE};", {{"TABLE", QuoteIdentifier(table.TableName)},
                                                             {"WHERE", Sql::WhereSql(*this, filter, false, "WHERE")}});
}

std::string SqliteStatements::SelectAllSql(const TableDescriptor& table) const {
    return FillTemplate("SELECT * FROM ${TABLE};", {{"TABLE", QuoteIdentifier(table.TableName)}});
}

std::string SqliteStatements::SelectCountSql(const TableDescriptor& table, Filter filter) const {
    return FillTemplate(
        "SELECT COUNT(*) FROM ${TABLE} ${WHERE};",
        {{"TABLE", QuoteIdentifier(table.TableName)}, {"WHERE", Sql::WhereSql(*this, filter, false, "WHERE")}});
}

// On an empty table MAX gives one row that holds NULL, not an empty result.
std::string SqliteStatements::SelectMaxIdSql(const TableDescriptor& table) const {
    return FillTemplate("SELECT MAX(${ID}) FROM ${TABLE};",
                        {{"ID", QuoteIdentifier(table.IdColumn)}, {"TABLE", QuoteIdentifier(table.TableName)}});
}

std::string SqliteStatements::SelectCountIntersectsSql(const TableDescriptor&, const std::string&, std::int32_t,
                                                       Filter) const {
    NotImplemented("SelectCountIntersectsSql");
}

std::string SqliteStatements::SelectWktGeometrySql(const TableDescriptor&, std::uint64_t, std::uint64_t) const {
    NotImplemented("SelectWktGeometrySql");
}

std::string SqliteStatements::SelectWktGeometrySql(const TableDescriptor&) const {
    NotImplemented("SelectWktGeometrySql");
}

// Reads the extent recorded in the GeoPackage contents table and does not compute it from the
// geometries, so it is as current as that record. The table name is a value to compare with here,
// hence a text literal and not a quoted identifier.
std::string SqliteStatements::SelectExtentSql(const TableDescriptor& table) const {
    return FillTemplate("SELECT min_x, min_y, max_x, max_y FROM gpkg_contents WHERE table_name = ${NAME};",
                        {{"NAME", ValueLiteralSql(Variant::FromString(table.TableName))}});
}

// The srs_id comes from the same contents row as the extent; a table that is not registered there
// gives no row.
std::string SqliteStatements::SelectSridSql(const TableDescriptor& table) const {
    return FillTemplate("SELECT srs_id FROM gpkg_contents WHERE table_name = ${NAME};",
                        {{"NAME", ValueLiteralSql(Variant::FromString(table.TableName))}});
}

std::string SqliteStatements::SelectSql_Columns(TablePtr source) const {
    std::string text;
    for (const ColumnPtr& column : TableColumns(source))
        text += QuoteIdentifier(NameOf(Use(column))) + ", ";
    return Core::TrimEnd(std::move(text), ", ");
}

std::string SqliteStatements::SelectSql_Columns(LayerPtr, const TableDescriptor&) const {
    NotImplemented("SelectSql_Columns");
}

std::string SqliteStatements::SelectSql(TablePtr source, const TableDescriptor& table, std::uint64_t offset,
                                        std::uint64_t limit, Filter filter) const {
    // Without a limit the offset still applies (LIMIT -1): a read from row n on.
    const bool paged = offset != 0 || limit != Sql::NoLimit;
    const std::string columns = SelectSql_Columns(source);
    // The values are converted to the column types before the text is built. SQLite does not treat
    // a number and a text as equal by themselves, so a value of the wrong type could miss rows
    // that it should find.
    const std::string where = Sql::WhereSql(*this, Sql::AdaptFilterToTable(filter, source), false, "WHERE");
    // The template without paging holds no LIMIT or OFFSET mark, so the two values handed over for
    // them go unused.
    return FillTemplate(paged ? "SELECT ${COLUMNS} FROM ${TABLE} ${WHERE} LIMIT ${LIMIT} OFFSET ${OFFSET};"
                              : "SELECT ${COLUMNS} FROM ${TABLE} ${WHERE};",
                        {{"TABLE", QuoteIdentifier(table.TableName)},
                         {"COLUMNS", columns},
                         {"WHERE", where},
                         {"LIMIT", LimitText(limit)},
                         {"OFFSET", OffsetText(offset)}});
}

// Writes the paging clause in every case; with offset 0 and a limit above 2^63-1 it reads LIMIT -1
// OFFSET 0, which still selects all rows.
std::string SqliteStatements::SelectSql(TablePtr source, const TableDescriptor& table, std::uint64_t offset,
                                        std::uint64_t limit) const {
    return FillTemplate("SELECT ${COLUMNS} FROM ${TABLE} LIMIT ${LIMIT} OFFSET ${OFFSET};",
                        {{"TABLE", QuoteIdentifier(table.TableName)},
                         {"COLUMNS", SelectSql_Columns(source)},
                         {"LIMIT", LimitText(limit)},
                         {"OFFSET", OffsetText(offset)}});
}

std::string SqliteStatements::SelectSql(TablePtr source, const TableDescriptor& table, Filter filter) const {
    const std::string columns = SelectSql_Columns(source);
    const std::string where = Sql::WhereSql(*this, Sql::AdaptFilterToTable(filter, source), false, "WHERE");
    return FillTemplate("SELECT ${COLUMNS} FROM ${TABLE} ${WHERE};",
                        {{"TABLE", QuoteIdentifier(table.TableName)}, {"COLUMNS", columns}, {"WHERE", where}});
}

std::string SqliteStatements::SelectSql(TablePtr source, const TableDescriptor& table) const {
    return FillTemplate("SELECT ${COLUMNS} FROM ${TABLE};",
                        {{"TABLE", QuoteIdentifier(table.TableName)}, {"COLUMNS", SelectSql_Columns(source)}});
}

std::string SqliteStatements::SelectSql(LayerPtr, const TableDescriptor&, std::uint64_t, std::uint64_t, Filter) const {
    NotImplemented("SelectSql");
}

std::string SqliteStatements::SelectSql(LayerPtr, const TableDescriptor&, ShapePtr, std::int32_t, std::uint64_t,
                                        std::uint64_t, Filter) const {
    NotImplemented("SelectSql");
}

std::string SqliteStatements::SelectSql(LayerPtr, const TableDescriptor&, const std::string&, std::int32_t,
                                        std::uint64_t, std::uint64_t) const {
    NotImplemented("SelectSql");
}

std::string SqliteStatements::SelectSql(LayerPtr, const TableDescriptor&, std::uint64_t, std::uint64_t) const {
    NotImplemented("SelectSql");
}

std::string SqliteStatements::SelectSql(LayerPtr, const TableDescriptor&) const { NotImplemented("SelectSql"); }

std::string SqliteStatements::GetTypeString(AttributeHeaderPtr) const {
    NotImplemented("GetTypeString", "Not implemented");
}

// Gives the type name for a column declaration. The text "NULL" stands for a kind without a column
// type, and CreateTableSql tests for that word when it picks the type of the key.
std::string SqliteStatements::VariantToType(const std::int32_t& valueType) const {
    // The range is tested before the number is cast to the enumeration, so a code outside it gets
    // the answer for "no type" and reaches neither the integer test nor the switch.
    if (valueType < 0 || valueType > ::Data::Structures::MaxValueType)
        return "NULL";
    // Integers of different widths share one name, since SQLite stores an integer in as many bytes
    // as its value needs.
    if (::Data::Structures::IsAnyIntegerType(static_cast<ValueType>(valueType)))
        return "INTEGER";
    switch (static_cast<ValueType>(valueType)) {
    case ValueType::Double:
    case ValueType::Float: return "REAL";
    // SQLite has no types of this name, nor DATETIME, JSON, XML or UUID; it gives such columns
    // NUMERIC affinity. Blobs and texts that do not look like a number, such as an ISO date-time,
    // are kept as they are, and the declared name stays readable in the schema.
    case ValueType::Bool: return "BOOLEAN";
    case ValueType::Array: return "BLOB";
    case ValueType::String: return "TEXT";
    case ValueType::DateTime: return "DATETIME";
    case ValueType::JsonDocument: return "JSON";
    case ValueType::XmlDocument: return "XML";
    case ValueType::Uuid: return "UUID";
    default: return "NULL";
    }
}

} // namespace ZR::Data::SQLite
