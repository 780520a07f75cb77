/*
 * Builds SQL Server text for creating, filling and reading tables and layers; nothing here runs a
 * statement or keeps state. Names go through Bracketed, values through ValueLiteralSql or
 * VariantToLiteral, and geometry text through GeometryFromText, so quoting and dimension stripping
 * sit in a few helpers. Where the ANSI form fits, the methods fall back on AnsiSqlStatements. Two
 * groups must stay in step: SelectKeyword with PagingSql for a count of 0, and the column list of
 * an insert with its values or marks.
 */
#include <ZR/Database/Odbc/MSSQLStatements.h>

#include <ZR/Database/Internal/DialectSupport.h>

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/FilterToSql.h>
#include <ZR/Data/Sql/SqlLiteral.h>
#include <ZR/Data/Sql/SqlTemplate.h>
#include <ZR/Database/Postgres/PostgresStatements.h>

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Structures/ValueType.h>
#include <Platform/Fatal.h>

#include <cstdio>
#include <map>
#include <stdexcept>

namespace ZR::Database {

namespace {

using namespace DialectSupport;
using ::Data::Variant;
using ::Data::Structures::ValueType;
using ZR::Data::Sql::TableDescriptor;

std::string Bracketed(std::string_view name) { return Delimited(name, '[', ']'); }

// The N prefix makes the literal nvarchar, so characters outside the database's code page survive.
// The text O'Neil becomes N'O''Neil'; a zero byte is refused with an exception before any text is
// built.
std::string UnicodeText(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error("SQL string literal must not contain a zero byte");
    return "N'" + MSSQLStatements::EscapeQuotes(text) + "'";
}

std::string Decimal(std::uint64_t value) { return ZR::Data::Sql::DecimalText(value); }

std::string TableName(const TableDescriptor& table) {
    return Bracketed(table.SchemaName) + "." + Bracketed(table.TableName);
}

// The paging part with its leading blank, ordered by the key: "OFFSET n ROWS" with
// "FETCH NEXT c ROWS ONLY" for a limit; for all rows from 0 only the order when asked.
// A count of 0 is written as TOP(0) (SelectKeyword), without paging.
std::string Paging(const TableDescriptor& table, std::uint64_t offset, std::uint64_t count, bool orderAlways) {
    // SQL Server accepts OFFSET only behind an ORDER BY, so both paged forms start with this order
    // by the key.
    const std::string order = " ORDER BY " + Bracketed(table.IdColumn);
    // Without a limit, offset 20 gives " ORDER BY [id] OFFSET 20 ROWS". Offset 0 needs no paging,
    // so the order is written only if the caller asked for it, and otherwise the result is empty.
    if (IsNoLimit(count))
        return offset != 0 ? order + " OFFSET " + OffsetText(offset) + " ROWS" : orderAlways ? order : std::string();
    // FETCH is valid only after OFFSET, so the offset is written even when it is 0. Offset 100
    // with count 50 ends in "OFFSET 100 ROWS FETCH NEXT 50 ROWS ONLY". The server rejects a FETCH
    // of 0 rows, so a count of 0 must not get here.
    return order + " OFFSET " + OffsetText(offset) + " ROWS FETCH NEXT " + Decimal(count) + " ROWS ONLY";
}

// geometry::STGeomFromText('wkt', srid) of a WKT without its Z and M keywords.
std::string GeometryFromText(const std::string& wkt, std::int32_t srid, std::string_view separator) {
    // The separator changes nothing but the blank after the comma: the insert values pass "," and
    // the conditions pass ", ".
    return "geometry::STGeomFromText('" + MSSQLStatements::EscapeQuotes(MSSQLStatements::StripZmSuffixes(wkt)) + "'" +
           std::string(separator) + std::to_string(srid) + ")";
}

std::string ShapeGeometry(ZR::Interfaces::IShapeObject& shape, const ZR::Data::Sql::GeometryExportOptions& options,
                          std::string_view separator) {
    // The transformation goes into both the WKT and the SRID, so the coordinates and the number
    // written beside them belong to the same reference system. Passing it to just one of them
    // would mislabel the geometry.
    ZR::Interfaces::IShapeLayer& layer = LayerOf(shape);
    ZR::Interfaces::ICrsTransformation* transformation = TransformationOf(options);
    return GeometryFromText(ShapeWkt(shape, transformation, static_cast<std::uint32_t>(layer.GetGeometryType())),
                            LayerSrid(layer, transformation), separator);
}

// Maps the spatial filter operators to the geometry methods of SQL Server. A nullptr is no error:
// it tells FilterConditionSql that the operator is not spatial and is handled further down.
const char* SpatialMethod(std::int32_t code) {
    switch (code) {
    case 4096: return "STIntersects";
    case 4097: return "STDisjoint";
    case 4098: return "STEquals";
    case 4099: return "STTouches";
    case 4100: return "STCrosses";
    case 4101: return "STWithin";
    case 4102: return "STContains";
    case 4103: return "STOverlaps";
    default: return nullptr;
    }
}

// Whether the layer's identifier attribute is this header (letter case ignored).
bool IsIdentifier(ZR::Interfaces::IShapeLayer& layer, const std::string& name) {
    // A layer with a null or empty identifier name has no identifier attribute, so no header
    // matches and all of them are written.
    const char* identifier = layer.GetIdentifierName();
    return identifier != nullptr && *identifier != '\0' && Core::ToLower(identifier) == Core::ToLower(name);
}

} // namespace

// Doubles single quotes, the one escape a T-SQL string literal needs; the enclosing quotes are the
// caller's. The reserve covers text without quotes, and the string grows when there are some.
std::string MSSQLStatements::EscapeQuotes(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '\'')
            escaped += '\'';
        escaped += c;
    }
    return escaped;
}

std::string MSSQLStatements::StripZmSuffixes(std::string text) {
    // The order matters: the Z passes must come before the M passes. "POINTZM (1 2 3 4)" first
    // loses its Z and becomes "POINTM (1 2 3 4)", which the later pass turns into "POINT (1 2 3
    // 4)". With M first, "POINTM" would not be found and the M would stay. The entry "STRINGZ"
    // also covers LINESTRINGZ and MULTILINESTRINGZ.
    static constexpr std::pair<std::string_view, std::string_view> passes[] = {
        {"POINTZ", "POINT"},
        {"STRINGZ", "STRING"},
        {"POLYGONZ", "POLYGON"},
        {"POINTM", "POINT"},
        {"STRINGM", "STRING"},
        {"POLYGONM", "POLYGON"},
        // The spaced forms ("POINT Z (1 2 3)"): SQL Server reads the dimension from the
        // coordinates alone.
        {" ZM (", " ("},
        {" Z (", " ("},
        {" M (", " ("},
        {" ZM EMPTY", " EMPTY"},
        {" Z EMPTY", " EMPTY"},
        {" M EMPTY", " EMPTY"}};
    // Each pass works on the result of the one before. The coordinates stay as they are, so "POINT
    // Z (1 2 3)" keeps its third number.
    for (const auto& [find, replacement] : passes)
        Core::ReplaceAll(text, find, replacement);
    return text;
}

std::string MSSQLStatements::FormatDateTime(const Variant& value) {
    ::Data::Interfaces::IDateTime* time = value.GetDateTime();
    // A value that holds no date object is an error here; ValueLiteralSql has already written null
    // values as NULL.
    if (time == nullptr)
        throw std::runtime_error("Must be datetime type! Meaning: Must implement Data::IDateTime interface");
    char buffer[64];
    // The parts are written as the object gives them, without a time zone conversion before the Z.
    // The integer division cuts nanoseconds to milliseconds without rounding: 123999999 becomes
    // .123. A four-digit year gives 24 characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", time->GetYear(), time->GetMonth(),
                  time->GetDay(), time->GetHour(), time->GetMinute(), time->GetSecond(),
                  time->GetNanosecond() / 1000000);
    return buffer;
}

std::string MSSQLStatements::QuoteIdentifier(std::string_view name) const { return Bracketed(name); }

std::string MSSQLStatements::ValueLiteralSql(const Variant& value) const {
    // Null and empty values leave here first, so the conversions below always have something to
    // convert.
    if (::Data::Structures::IsNullOrEmpty(value))
        return "NULL";
    // These integer types need neither quotes nor a cast and are done before the switch, which
    // therefore has no case for them.
    if (IsWordIntegerType(value.GetType()))
        return value.ToString();
    switch (value.GetType()) {
    case ValueType::Byte: RequireInline(value); return std::to_string(value.ToByte());
    case ValueType::SByte: RequireInline(value); return std::to_string(value.ToSByte());
    case ValueType::Double:
    case ValueType::Float: return RealText(value);
    // T-SQL has no true or false literal; a bit is written as 1 or 0.
    case ValueType::Bool: RequireInline(value); return value.ToBool() ? "1" : "0";
    case ValueType::Int128:
    case ValueType::UInt128:
    // The 128-bit integers share this path with the uuid: their 16 bytes are written as a
    // uniqueidentifier, which is also the column type VariantToType gives them.
    case ValueType::Uuid: return "Convert(uniqueidentifier, N'" + UuidText(value) + "')";
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument: return UnicodeText(value.ToString());
    case ValueType::DateTime: return "'" + EscapeQuotes(FormatDateTime(value)) + "'";
    // An array without bytes becomes NULL. Otherwise each byte gives two hex digits, so the bytes
    // 01 and 20 become 0x0120, a binary constant that takes no quotes.
    case ValueType::Array: {
        if (value.size() == 0)
            return "NULL";
        return "0x" + ZR::Data::Sql::HexDigits(value.data(), value.size());
    }
    default: throw std::runtime_error("Value conversion is not possible!");
    }
}

// The parameter list is not used: values are written into the text as literals. The checks run
// from the special to the general: the always true condition, the spatial methods, the value set,
// null, and then the plain comparisons.
std::string MSSQLStatements::FilterConditionSql(const ZR::Data::Sql::FilterCondition& condition,
                                                ZR::Data::Sql::SqlParameters*) const {
    const std::int32_t code = condition.Operator;
    // Operator 0 filters nothing. It still yields a complete condition, so it can be joined to
    // others with AND.
    if (code == 0)
        return "1 = 1";
    const std::string field = Bracketed(condition.Field);
    if (const char* method = SpatialMethod(code)) {
        if (condition.Value == nullptr)
            throw std::runtime_error("Cannot be nullptr!");
        // The operand arrives as EWKT such as "SRID=4326;POINT (1 2)". Skipping the 5 characters
        // of "SRID=" lets atoi read 4326 and stop at the semicolon, and the rest is the WKT.
        // Without a semicolon the whole text is WKT and the SRID is 0.
        const std::string ewkt = ShapeEwkt(SpatialOperand(*condition.Value), nullptr, 0);
        const std::size_t separator = ewkt.find(';');
        const std::int32_t srid = separator == std::string::npos ? 0 : std::atoi(ewkt.c_str() + 5);
        const std::string wkt = separator == std::string::npos ? ewkt : ewkt.substr(separator + 1);
        // The spatial methods return a bit, which T-SQL does not accept as a condition by itself,
        // hence the comparison with 1.
        return field + "." + method + "(" + GeometryFromText(wkt, srid, ", ") + ") = 1";
    }
    // The set operator reads Values and not Value, so it has to come before the nullptr check
    // below.
    if (code == 11)
        return ValueSetSql(field, condition.Values, "1 = 0");
    if (condition.Value == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    const Variant& value = *condition.Value;
    // In SQL a comparison with NULL is never true, so equal and not equal need IS NULL and IS NOT
    // NULL. The other operators go on to the switch even with a null value.
    if (::Data::Structures::IsNullOrEmpty(value)) {
        if (code == 1)
            return field + " IS NULL";
        if (code == 8)
            return field + " IS NOT NULL";
    }
    switch (code) {
    case 1: return field + " = " + VariantToLiteral(value);
    case 2: return field + " > " + VariantToLiteral(value);
    case 3: return field + " < " + VariantToLiteral(value);
    case 4: return field + " >= " + VariantToLiteral(value);
    case 5: return field + " <= " + VariantToLiteral(value);
    // The value is used as a pattern: quotes are doubled, but % and _ in it keep their meaning as
    // wildcards.
    case 6: return field + " LIKE " + UnicodeText(value.ToString());
    case 7: return field + " NOT LIKE " + UnicodeText(value.ToString());
    case 8: return field + " <> " + VariantToLiteral(value);
    // Lowering both sides ignores letter case even where the column's collation is case sensitive.
    case 9: return "LOWER(" + field + ") LIKE LOWER(" + UnicodeText(value.ToString()) + ")";
    case 10: return "LOWER(" + field + ") NOT LIKE LOWER(" + UnicodeText(value.ToString()) + ")";
    default: throw std::runtime_error("Unsupported operator");
    }
}

std::string MSSQLStatements::CreateTableSql(TablePtr source, const TableDescriptor& table) const {
    const std::string columns = ColumnDefinitions(
        TableColumns(source), table.IdColumn, &Bracketed, [](const ColumnPtr& column) { return NameOf(Use(column)); },
        [this](const ColumnPtr& column) { return GetTypeString(column); });
    // IDENTITY lets the server number the rows, so an insert must not list the key. The primary
    // key also gives the table the clustered key that SQL Server demands before it builds a
    // spatial index.
    return "\n\t\t\t\tCREATE TABLE " + TableName(table) + " (\n\t\t\t\t\t" + Bracketed(table.IdColumn) +
           " [bigint] NOT NULL IDENTITY PRIMARY KEY,\n\t\t\t\t\t" + columns + "\n\t\t\t\t);";
}

// The transformation is not used, because a geometry column in SQL Server declares no SRID; each
// stored value carries its own. The column allows NULL for rows without a shape.
std::string MSSQLStatements::CreateTableSql(LayerPtr layer, const TableDescriptor& table, TransformationPtr) const {
    const std::string columns = ColumnDefinitions(
        LayerHeaders(Use(layer)), table.IdColumn, &Bracketed,
        [](const HeaderPtr& header) { return NameOf(Use(header)); },
        [this](const HeaderPtr& header) { return GetTypeString(header); });
    return "\n\t\t\t\tCREATE TABLE " + TableName(table) + " (\n\t\t\t\t\t" + Bracketed(table.IdColumn) +
           " [bigint] NOT NULL IDENTITY PRIMARY KEY,\n\t\t\t\t\t" + Bracketed(table.GeometryColumn) +
           " [geometry] NULL,\n\t\t\t\t\t" + columns + "\n\t\t\t\t);";
}

std::string MSSQLStatements::CreateSpatialIndexSql(const TableDescriptor& table, const std::string& column) const {
    // The name joins table and column, so table roads with column geom gives
    // [roads_geom_spatial_idx] and several geometry columns of one table do not collide. A
    // geometry index needs a bounding box; this one spans the signed 32-bit range on both axes.
    return "CREATE SPATIAL INDEX " + Bracketed(table.TableName + "_" + column + "_spatial_idx") + " ON " +
           TableName(table) + "(" + Bracketed(column) +
           ") USING GEOMETRY_AUTO_GRID WITH (BOUNDING_BOX = (-2147483648, -2147483648, 2147483647, 2147483647), "
           "CELLS_PER_OBJECT = 16, PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, "
           "DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY];";
}

std::string MSSQLStatements::InsertShapeSql_Columns(LayerPtr layer, const TableDescriptor& table) const {
    return InsertShapeSql_ColumnsOf(layer, LayerHeaders(Use(layer)), table);
}

// Lists the attributes without the identifier, then the geometry. InsertShapeSql_Values applies
// the same test and order, and both must be given the same headers, or values land in the wrong
// columns.
std::string MSSQLStatements::InsertShapeSql_ColumnsOf(LayerPtr layer, const std::vector<AttributeHeaderPtr>& headers,
                                                      const TableDescriptor& table) const {
    ZR::Interfaces::IShapeLayer& shapes = Use(layer);
    std::string text;
    for (const HeaderPtr& header : headers) {
        const std::string name = NameOf(Use(header));
        if (!IsIdentifier(shapes, name))
            text += Bracketed(name) + ", ";
    }
    return text + Bracketed(table.GeometryColumn);
}

std::string MSSQLStatements::InsertShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                                   ZR::Data::Sql::GeometryExportOptions options) const {
    ZR::Interfaces::IShapeObject& object = Use(shape);
    ZR::Interfaces::IShapeLayer& layer = LayerOf(object);
    std::string text;
    for (const HeaderPtr& header : headers)
        if (!IsIdentifier(layer, NameOf(Use(header))))
            text += ValueLiteralSql(AttributeValue(object, Use(header))) + ",";
    // MakeValid repairs shapes such as a polygon that crosses itself; SQL Server stores these, but
    // many of its spatial methods then fail on them. The geometry closes the list without a comma,
    // as its column does.
    return text + ShapeGeometry(object, options, ",") + ".MakeValid()";
}

std::string MSSQLStatements::InsertShapeSqlPrepared(LayerPtr layer, const TableDescriptor& table) const {
    // One mark per listed column: the attributes but the identifier, then the geometry.
    ZR::Interfaces::IShapeLayer& shapes = Use(layer);
    // A layer with two attributes besides its identifier gives "?, ?, " here and "?, ?, ?" in the
    // statement, the last mark being the geometry.
    std::string values;
    for (const HeaderPtr& header : LayerHeaders(shapes))
        if (!IsIdentifier(shapes, NameOf(Use(header))))
            values += "?, ";
    return "INSERT INTO " + TableName(table) + " (" + InsertShapeSql_Columns(layer, table) + ") VALUES (" + values +
           "?);";
}

std::string MSSQLStatements::SelectAllSql(const TableDescriptor& table, std::uint64_t offset,
                                          std::uint64_t count) const {
    // FETCH cannot ask for 0 rows, so TOP(0) stands in: the result has the table's columns and no
    // rows.
    if (count == 0)
        return "SELECT TOP(0) * FROM " + TableName(table);
    return AnsiSqlStatements::SelectAllSql(table, offset, count);
}

std::string MSSQLStatements::SelectExtentSql(const TableDescriptor& table) const {
    // One row comes back for the whole table. The aggregate is NULL when there are no geometries,
    // so readers must expect a null box.
    return "SELECT geometry::EnvelopeAggregate(" + Bracketed(table.GeometryColumn) +
           ").AsBinaryZM() AS BoundingBoxWkb FROM " + TableName(table) + ";";
}

std::string MSSQLStatements::SelectSridSql(const TableDescriptor& table) const {
    // Takes the SRID of whichever row comes first, which speaks for the table only if its rows
    // share one. An empty table gives no row, and a null geometry gives NULL.
    return "SELECT TOP 1 " + Bracketed(table.GeometryColumn) + ".STSrid AS Srid FROM " + TableName(table) + ";";
}

std::string MSSQLStatements::SelectSql_Columns(LayerPtr layer, const TableDescriptor& table) const {
    const std::string geometry = Bracketed(table.GeometryColumn);
    // WKB carries no SRID, so it is selected as a column of its own. The geometry, likely the
    // longest value, comes last.
    std::string text = geometry + ".STSrid as __srid, ";
    for (const HeaderPtr& header : LayerHeaders(Use(layer)))
        text += Bracketed(NameOf(Use(header))) + ", ";
    return text + geometry + ".AsBinaryZM() as __wkb";
}

std::string MSSQLStatements::SelectSql(LayerPtr layer, const TableDescriptor& table, const std::string& wkt,
                                       std::int32_t srid, std::uint64_t offset, std::uint64_t count) const {
    // An empty WKT means no area was given, so the selection is paged without a spatial condition.
    if (wkt.empty())
        return SelectSql(layer, table, offset, count);
    return AnsiSqlStatements::SelectSql(layer, table, wkt, srid, offset, count);
}

std::string MSSQLStatements::SelectKeyword(std::uint64_t count) const {
    // Works together with PagingSql: for a count of 0 the limit stands here and the paging is left
    // out, because SQL Server refuses TOP and OFFSET in one query.
    return count == 0 ? "SELECT TOP(0) " : "SELECT ";
}

std::string MSSQLStatements::PagingSql(const TableDescriptor& table, std::uint64_t offset, std::uint64_t count,
                                       bool ordered) const {
    return count == 0 ? std::string() : Paging(table, offset, count, ordered);
}

std::string MSSQLStatements::GeometryTextColumnsSql(const TableDescriptor& table) const {
    const std::string geometry = Bracketed(table.GeometryColumn);
    return geometry + ".STSrid, " + geometry + ".STAsText()";
}

std::string MSSQLStatements::IntersectsSql(const TableDescriptor& table, const std::string& wkt,
                                           std::int32_t srid) const {
    return Bracketed(table.GeometryColumn) + ".STIntersects(" + GeometryFromText(wkt, srid, ", ") + ") = 1";
}

std::string MSSQLStatements::ShapeIntersectsSql(const TableDescriptor& table, ShapePtr shape, std::int32_t srid) const {
    // The shape is written without a transformation, so srid must name the system its coordinates
    // are already in.
    const std::string wkt = ShapeWkt(Use(shape), nullptr, 0);
    // Returns no condition for a shape without points. The word is searched for anywhere in the
    // text, so a collection with one empty part counts as well.
    if (wkt.empty() || wkt.find("EMPTY") != std::string::npos)
        return std::string();
    return IntersectsSql(table, wkt, srid);
}

std::string MSSQLStatements::GeometryValueSql(ZR::Interfaces::IShapeObject& shape,
                                              const ZR::Data::Sql::GeometryExportOptions& options) const {
    return ShapeGeometry(shape, options, ", ");
}

std::string MSSQLStatements::GetTypeString(AttributeHeaderPtr header) const {
    ZR::Interfaces::IAttributeHeader& attribute = Use(header);
    // The header's properties: name, value, name, value ...
    Core::Ptr<::Data::Interfaces::IVariantList> list;
    Core::CallChecked([&](Core::IErrorCode** error) { return attribute.GetProperties(list.GetAddressOf(), error); });
    std::map<std::string, std::int32_t> properties;
    const std::size_t count = list ? list->GetCount() : 0;
    // Names and values alternate, so "TEXT_LENGTH", 80 fills one entry. An odd number of items
    // throws, whatever the column's type, since the list is read before the type is looked at.
    for (std::size_t i = 0; i < count; i += 2) {
        if (i + 1 >= count)
            throw std::runtime_error("ObjectList index out of bounds");
        Variant name;
        Variant value;
        list->GetAt(i, &name);
        list->GetAt(i + 1, &value);
        properties[name.ToString()] = value.ToInt32();
    }
    switch (ValueTypeToAttributeType(attribute.GetDataType())) {
    case 1: return "bit";
    case 2: return "bigint";
    case 3: return "float";
    case 4: {
        // The length is required for this type: 80 gives nvarchar(80), and a header without the
        // property throws.
        const auto length = properties.find("TEXT_LENGTH");
        if (length == properties.end())
            throw std::out_of_range("invalid unordered_map<K, T> key");
        return "nvarchar(" + std::to_string(length->second) + ")";
    }
    // A column of calendar dates stays one, as PostgreSQL's dialect makes it.
    case 5: return HoldsDates(attribute) ? "date" : "datetime";
    case 6: return "nvarchar(max)";
    default: return "nvarchar";
    }
}

std::string MSSQLStatements::VariantToType(const std::int32_t& valueType) const {
    switch (static_cast<ValueType>(valueType)) {
    case ValueType::Int16:
    case ValueType::UInt16: return "smallint";
    case ValueType::Int32:
    case ValueType::UInt32: return "int";
    case ValueType::Int64:
    case ValueType::UInt64: return "bigint";
    case ValueType::Int128:
    case ValueType::UInt128: return "uniqueidentifier";
    case ValueType::Byte:
    case ValueType::SByte: return "tinyint";
    case ValueType::Double: return "float";
    case ValueType::Float: return "real";
    case ValueType::Bool: return "bit";
    case ValueType::Array: return "varbinary";
    case ValueType::String:
    case ValueType::JsonDocument: return "nvarchar(max)";
    case ValueType::DateTime: return "datetime";
    default:
        // Value types without a case end in this fatal report; no type text is returned for them.
        Platform::Logger::Fatal("ZR::Database::MSSQLStatements::VariantToType", __FILE__, __LINE__,
                                "Unsupported Type!");
    }
}

std::string MSSQLStatements::VariantToLiteral(const ::Data::Structures::_VARIANT& record) const {
    // The 16 bytes as a uniqueidentifier's text; every other type as the standard course.
    const std::uint16_t code = ::Data::Structures::TypeOf(record);
    // The plain quoted text is enough here, since the server converts it when it meets a
    // uniqueidentifier column.
    if (code == static_cast<std::uint16_t>(ValueType::Int128) || code == static_cast<std::uint16_t>(ValueType::UInt128))
        return "'" + UuidText(Variant(&record)) + "'";
    return AnsiSqlStatements::VariantToLiteral(record);
}

} // namespace ZR::Database
