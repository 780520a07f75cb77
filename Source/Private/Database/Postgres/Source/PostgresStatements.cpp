#include <ZR/Database/Postgres/PostgresStatements.h>

#include <ZR/Database/Internal/DialectSupport.h>

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/FilterToSql.h>
#include <ZR/Data/Sql/SqlLiteral.h>
#include <ZR/Data/Sql/SqlTemplate.h>

#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Core/Utf.h>
#include <Data/Structures/ValueType.h>
#include <Platform/Fatal.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace ZR::Database {

namespace {

using namespace DialectSupport;
using ::Data::Variant;
using ::Data::Structures::ValueType;
using ZR::Data::Sql::FillTemplate;
using ZR::Data::Sql::TableDescriptor;

// Reserved key words and those that may name a function or type only (catcode R and T
// of pg_get_keywords() in PostgreSQL 15), sorted.
constexpr std::string_view ReservedWords[] = {"all",
                                              "analyse",
                                              "analyze",
                                              "and",
                                              "any",
                                              "array",
                                              "as",
                                              "asc",
                                              "asymmetric",
                                              "authorization",
                                              "binary",
                                              "both",
                                              "case",
                                              "cast",
                                              "check",
                                              "collate",
                                              "collation",
                                              "column",
                                              "concurrently",
                                              "constraint",
                                              "create",
                                              "cross",
                                              "current_catalog",
                                              "current_date",
                                              "current_role",
                                              "current_schema",
                                              "current_time",
                                              "current_timestamp",
                                              "current_user",
                                              "default",
                                              "deferrable",
                                              "desc",
                                              "distinct",
                                              "do",
                                              "else",
                                              "end",
                                              "except",
                                              "false",
                                              "fetch",
                                              "for",
                                              "foreign",
                                              "freeze",
                                              "from",
                                              "full",
                                              "grant",
                                              "group",
                                              "having",
                                              "ilike",
                                              "in",
                                              "initially",
                                              "inner",
                                              "intersect",
                                              "into",
                                              "is",
                                              "isnull",
                                              "join",
                                              "lateral",
                                              "leading",
                                              "left",
                                              "like",
                                              "limit",
                                              "localtime",
                                              "localtimestamp",
                                              "natural",
                                              "not",
                                              "notnull",
                                              "null",
                                              "offset",
                                              "on",
                                              "only",
                                              "or",
                                              "order",
                                              "outer",
                                              "overlaps",
                                              "placing",
                                              "primary",
                                              "references",
                                              "returning",
                                              "right",
                                              "select",
                                              "session_user",
                                              "similar",
                                              "some",
                                              "symmetric",
                                              "table",
                                              "tablesample",
                                              "then",
                                              "to",
                                              "trailing",
                                              "true",
                                              "union",
                                              "unique",
                                              "user",
                                              "using",
                                              "variadic",
                                              "verbose",
                                              "when",
                                              "where",
                                              "window",
                                              "with"};

bool IsReserved(std::string_view name) {
    return std::binary_search(std::begin(ReservedWords), std::end(ReservedWords), name);
}

// A name PostgreSQL reads as itself without quotes: [a-z_][a-z0-9_$]*.
bool IsPlainName(std::string_view name) {
    if (name.empty() || !((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_'))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$'; });
}

// The one quoting rule of the dialect; always: quoted also where not needed.
std::string Identifier(std::string_view name, bool always) {
    if (name.find('\0') != std::string_view::npos)
        throw std::runtime_error("SQL identifier must not contain a zero byte");
    if (!always && IsPlainName(name) && !IsReserved(name))
        return std::string(name);
    return Delimited(name, '"', '"');
}

// A string literal; PostgreSQL's texts cannot hold a zero byte.
std::string Text(std::string_view text) { return ZR::Data::Sql::QuoteString(text); }

// The byte as one character of the "char" column type: code points 0 to 255 (the
// byte 0 as the empty text).
// A byte as its number, quoted so that it takes the column's type (an int2 column, or
// the text of a "char" column of an older table).
std::string ByteLiteral(const Variant& value) {
    const std::int64_t number =
        value.GetType() == ValueType::SByte ? value.ToInt64() : static_cast<std::int64_t>(value.ToByte());
    return Text(std::to_string(number));
}

std::string Decimal(std::uint64_t value) { return ZR::Data::Sql::DecimalText(value); }

// The paging part, with its leading blank: ordered by the key, " LIMIT n OFFSET m" with a
// limit, " OFFSET m" for all rows from m on, nothing for all rows.
std::string Paging(const TableDescriptor& table, std::uint64_t offset, std::uint64_t count) {
    const bool limited = !IsNoLimit(count);
    if (!limited && offset == 0)
        return std::string();
    std::string text;
    if (!table.IdColumn.empty())
        text += " ORDER BY " + Identifier(table.IdColumn, false);
    if (limited)
        text += " LIMIT " + Decimal(count);
    return text + " OFFSET " + OffsetText(offset);
}

// schema.table
std::string TableName(const TableDescriptor& table) {
    return Identifier(table.SchemaName, false) + "." + Identifier(table.TableName, false);
}

std::string GeometryLiteral(ZR::Interfaces::IShapeObject& shape, ZR::Interfaces::ICrsTransformation* transformation,
                            std::uint32_t geometryType) {
    return "ST_GeomFromEWKT(" + Text(ShapeEwkt(shape, transformation, geometryType)) + ")";
}

std::uint32_t WrittenType(ZR::Interfaces::IShapeObject& shape, const ZR::Data::Sql::GeometryExportOptions& options) {
    return PostgresStatements::WrittenGeometryType(shape, static_cast<std::uint32_t>(LayerOf(shape).GetGeometryType()),
                                                   options.Flag);
}

const char* SpatialFunction(std::int32_t code) {
    switch (code) {
    case 4096: return "ST_Intersects";
    case 4097: return "ST_Disjoint";
    case 4098: return "ST_Equals";
    case 4099: return "ST_Touches";
    case 4100: return "ST_Crosses";
    case 4101: return "ST_Within";
    case 4102: return "ST_Contains";
    case 4103: return "ST_Overlaps";
    default: return nullptr;
    }
}

} // namespace

std::string GeometryTypeToString(std::int32_t type) {
    switch (type) {
    case 0: return "Null";
    case 1: return "Point";
    case 2: return "LineString";
    case 3: return "Polygon";
    case 4: return "MultiPoint";
    case 5: return "MultiLineString";
    case 6: return "MultiPolygon";
    default: return "None";
    }
}

std::string GeometryTypeToStringWithDimensions(std::int32_t type) {
    std::string text = GeometryTypeToString(type & ~0x3000);
    switch (type & 0x3000) {
    case 0x1000: return text + "Z";
    case 0x2000: return text + "M";
    case 0x3000: return text + "ZM";
    default: return text;
    }
}

std::int32_t ValueTypeToAttributeType(std::int32_t valueType) {
    if (::Data::Structures::IsIntegerType(static_cast<ValueType>(valueType)))
        return 2;
    switch (static_cast<ValueType>(valueType)) {
    case ValueType::Null: return 0;
    case ValueType::Int128:
    case ValueType::UInt128:
    case ValueType::String: return 4;
    case ValueType::Double:
    case ValueType::Float: return 3;
    case ValueType::Bool: return 1;
    case ValueType::Array: return 7;
    case ValueType::DateTime: return 5;
    case ValueType::JsonDocument: return 6;
    default: return -1;
    }
}

std::string PostgresStatements::QuotedName(std::string_view name) { return Identifier(name, true); }

std::string PostgresStatements::ListedName(std::string_view name) const { return QuotedName(name); }

std::string PostgresStatements::QuoteIdentifier(std::string_view name) const { return Identifier(name, false); }

std::string PostgresStatements::ValueLiteralSql(const Variant& value) const {
    if (::Data::Structures::IsNullOrEmpty(value))
        return "NULL";
    if (IsWordIntegerType(value.GetType()))
        return value.ToString();
    switch (value.GetType()) {
    case ValueType::Int128:
    case ValueType::UInt128:
    case ValueType::Uuid: return Text(UuidText(value));
    case ValueType::Byte:
    case ValueType::SByte: RequireInline(value); return ByteLiteral(value);
    case ValueType::Double:
    case ValueType::Float: {
        const double number = value.ToDouble();
        if (std::isnan(number))
            return "'NaN'";
        if (std::isinf(number))
            return number > 0 ? "'Infinity'" : "'-Infinity'";
        // A bare -0 is the integer 0 negated: quoted, it stays the negative zero.
        if (number == 0 && std::signbit(number))
            return "'-0'";
        return RealText(value);
    }
    case ValueType::Bool: RequireInline(value); return value.ToBool() ? "TRUE" : "FALSE";
    case ValueType::DateTime: return Text(DateTimeText(value));
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument: return Text(value.ToString());
    // bytea in its hex form.
    case ValueType::Array: return "'\\x" + ZR::Data::Sql::HexDigits(value.data(), value.size()) + "'";
    default: throw std::runtime_error("Value conversion is not possible!");
    }
}

std::string PostgresStatements::FilterConditionSql(const ZR::Data::Sql::FilterCondition& condition,
                                                   ZR::Data::Sql::SqlParameters* parameters) const {
    const std::int32_t code = condition.Operator;
    if (code == 0)
        return "TRUE";
    if (const char* function = SpatialFunction(code)) {
        if (condition.Value == nullptr)
            throw std::runtime_error("Cannot be nullptr!");
        ZR::Interfaces::IShapeObject& shape = SpatialOperand(*condition.Value);
        return std::string(function) + "(" + Identifier(condition.Field, true) + ", " +
               GeometryLiteral(shape, nullptr, 0) + ")";
    }
    if (code == 11) {
        // A value set: the cell is one of the values (a null entry: or is NULL). The column
        // keeps its own type: the server compares the literals in it.
        return ValueSetSql(Identifier(condition.Field, true), condition.Values, "FALSE") + " ";
    }
    if (condition.Value == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    const Variant& value = *condition.Value;
    const std::string field = Identifier(condition.Field, true);
    if (::Data::Structures::IsNullOrEmpty(value)) {
        // "= NULL" is never true; the null test is meant.
        if (code == 1)
            return field + " IS NULL ";
        if (code == 8)
            return field + " IS NOT NULL ";
    }
    const char* op = nullptr;
    switch (code) {
    case 1: op = "="; break;
    case 2: op = ">"; break;
    case 3: op = "<"; break;
    case 4: op = ">="; break;
    case 5: op = "<="; break;
    case 6: op = "LIKE"; break;
    case 7: op = "NOT LIKE"; break;
    case 8: op = "<>"; break;
    case 9: op = "ILIKE"; break;
    case 10: op = "NOT ILIKE"; break;
    default: throw std::runtime_error("Unsupported operator");
    }
    // A text bound by the caller travels as a parameter of unknown type, which takes the
    // column's type as its quoted literal would; other values stay literals of their type.
    const auto bound = [parameters](const std::string& text) {
        parameters->push_back(Variant::FromString(text));
        return std::string("?");
    };
    // Patterns match the cell's text.
    if (code == 6 || code == 7 || code == 9 || code == 10)
        return field + "::text " + op + " " +
               (parameters != nullptr ? bound(value.ToString()) : Text(value.ToString())) + " ";
    if (parameters != nullptr && value.GetType() == ValueType::String)
        return field + " " + op + " " + bound(value.ToString()) + " ";
    // The column keeps its own type (a cast to the literal's type would round a real
    // column to an integer one): numbers compare across their types, a quoted literal
    // takes the column's type.
    return field + " " + op + " " + VariantToLiteral(value) + " ";
}

std::string PostgresStatements::CreateTableSql(TablePtr source, const TableDescriptor& table) const {
    const std::string columns = ColumnDefinitions(
        TableColumns(source), table.IdColumn, &QuotedName, [](const ColumnPtr& column) { return NameOf(Use(column)); },
        [this](const ColumnPtr& column) { return GetTypeString(column); });
    // Without columns, no comma after the key.
    return FillTemplate(std::string("\n\t\t\t\tCREATE TABLE ${SCHEMA}.${TABLE} (\n\t\t\t\t\t${ID} int8 PRIMARY KEY "
                                    "GENERATED BY DEFAULT AS IDENTITY") +
                            (columns.empty() ? "" : ",\n\t\t\t\t\t${COLUMNS}") + "\n\t\t\t\t);",
                        {{"ID", QuoteIdentifier(table.IdColumn)},
                         {"SCHEMA", QuoteIdentifier(table.SchemaName)},
                         {"TABLE", QuoteIdentifier(table.TableName)},
                         {"COLUMNS", columns}});
}

std::string PostgresStatements::CreateTableSql(LayerPtr layer, const TableDescriptor& table,
                                               TransformationPtr transformation) const {
    ZR::Interfaces::IShapeLayer& shapes = Use(layer);
    const std::string columns = ColumnDefinitions(
        LayerHeaders(shapes), table.IdColumn, &QuotedName, [](const HeaderPtr& header) { return NameOf(Use(header)); },
        [this](const HeaderPtr& header) { return GetTypeString(header); });
    std::string geometryType = "(" + GeometryTypeToStringWithDimensions(shapes.GetGeometryType());
    const std::int32_t srid = LayerSrid(shapes, transformation.GetRaw());
    if (srid >= 1)
        geometryType += "," + std::to_string(srid);
    geometryType += ")";
    // Without attributes, no comma after the geometry.
    return FillTemplate(std::string("\n\t\t\t\tCREATE TABLE ${SCHEMA}.${TABLE} (\n\t\t\t\t\t${ID} int8 PRIMARY KEY "
                                    "GENERATED BY DEFAULT AS IDENTITY,\n\t\t\t\t\t${GEOM} geometry${GEOM_TYPE} NULL") +
                            (columns.empty() ? "" : ",\n\t\t\t\t\t${COLUMNS}") + "\n\t\t\t\t);",
                        {{"ID", QuoteIdentifier(table.IdColumn)},
                         {"GEOM", QuoteIdentifier(table.GeometryColumn)},
                         {"SCHEMA", QuoteIdentifier(table.SchemaName)},
                         {"TABLE", QuoteIdentifier(table.TableName)},
                         {"COLUMNS", columns},
                         {"GEOM_TYPE", geometryType}});
}

namespace {

std::string IndexSql(const TableDescriptor& table, const std::string& column, std::string_view method,
                     std::string_view operatorClass) {
    std::string text =
        "CREATE INDEX " + Identifier(table.TableName + "_" + column + "_idx", false) + " ON " + TableName(table);
    if (!method.empty())
        text += " USING " + std::string(method);
    text += " (" + Identifier(column, false);
    if (!operatorClass.empty())
        text += " " + std::string(operatorClass);
    return text + ");";
}

} // namespace

std::string PostgresStatements::CreateSpatialIndexSql(const TableDescriptor& table, const std::string& column) const {
    return IndexSql(table, column, "gist", "");
}

std::string PostgresStatements::CreateIndexBtreeSql(const TableDescriptor& table, const std::string& column) const {
    return IndexSql(table, column, "btree", "");
}

std::string PostgresStatements::CreateIndexJsonbPathSql(const TableDescriptor& table, const std::string& column) const {
    return IndexSql(table, column, "gin", "jsonb_path_ops");
}

std::string PostgresStatements::InsertShapeSql_Columns(LayerPtr layer, const TableDescriptor& table) const {
    return InsertShapeSql_ColumnsOf(layer, LayerHeaders(Use(layer)), table);
}

std::string PostgresStatements::InsertShapeSql_ColumnsOf(LayerPtr, const std::vector<AttributeHeaderPtr>& headers,
                                                         const TableDescriptor& table) const {
    std::string text;
    for (const HeaderPtr& header : headers)
        text += QuotedName(NameOf(Use(header))) + ", ";
    return text + QuoteIdentifier(table.GeometryColumn);
}

std::string PostgresStatements::InsertShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                                      ZR::Data::Sql::GeometryExportOptions options) const {
    ZR::Interfaces::IShapeObject& object = Use(shape);
    std::string text;
    for (const HeaderPtr& header : headers)
        text += ValueLiteralSql(AttributeValue(object, Use(header))) + ",";
    return text + GeometryLiteral(object, TransformationOf(options), WrittenType(object, options));
}

namespace {

// A literal of ValueLiteralSql as the text COPY reads into the same column: none for NULL,
// a quoted literal without its quotes, any other (numbers, TRUE, FALSE) as it stands.
std::optional<std::string> CopyText(const std::string& literal) {
    if (literal == "NULL")
        return std::nullopt;
    if (literal.size() < 2 || literal.front() != '\'' || literal.back() != '\'')
        return literal;
    std::string text;
    text.reserve(literal.size() - 2);
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        text += literal[i];
        if (literal[i] == '\'')
            ++i;
    }
    return text;
}

} // namespace

std::vector<std::optional<std::string>>
PostgresStatements::CopyRowValues(ShapePtr shape, const std::vector<AttributeHeaderPtr>& headers,
                                  const ZR::Data::Sql::GeometryExportOptions& options) const {
    std::vector<std::optional<std::string>> values = CopyRowAttributeValues(shape, headers);
    ZR::Interfaces::IShapeObject& object = Use(shape);
    std::string geometry = ShapeEwkt(object, TransformationOf(options), WrittenType(object, options));
    // As ST_GeomFromEWKT's text literal would refuse it.
    Text(geometry);
    values.emplace_back(std::move(geometry));
    return values;
}

std::vector<std::optional<std::string>>
PostgresStatements::CopyRowAttributeValues(ShapePtr shape, const std::vector<AttributeHeaderPtr>& headers) const {
    ZR::Interfaces::IShapeObject& object = Use(shape);
    std::vector<std::optional<std::string>> values;
    values.reserve(headers.size() + 1);
    for (const HeaderPtr& header : headers)
        values.push_back(CopyText(ValueLiteralSql(AttributeValue(object, Use(header)))));
    return values;
}

void PostgresStatements::AppendCopyText(std::string& line, std::string_view text) {
    // The runs between the escaped characters as they are.
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c != '\\' && c != '\t' && c != '\n' && c != '\r')
            continue;
        line.append(text, from, at - from);
        line += '\\';
        line += c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
        from = at + 1;
    }
    line.append(text, from, std::string_view::npos);
}

void PostgresStatements::AppendCopyRowAttributes(ShapePtr shape, const std::vector<AttributeHeaderPtr>& headers,
                                                 std::string& line) const {
    ZR::Interfaces::IShapeObject& object = Use(shape);
    for (const HeaderPtr& header : headers) {
        const Variant value = AttributeValue(object, Use(header));
        const ValueType type = value.GetType();
        if (::Data::Structures::IsNullOrEmpty(value)) {
            line += "\\N";
        } else if (IsWordIntegerType(type)) {
            line += value.ToString();
        } else if ((type == ValueType::Double || type == ValueType::Float) && std::isfinite(value.ToDouble()) &&
                   !(value.ToDouble() == 0 && std::signbit(value.ToDouble()))) {
            line += RealText(value);
        } else if (type == ValueType::String || type == ValueType::DateTime) {
            // A quoted literal's text without its quotes is the value's own; one with a zero
            // byte goes the literal's way, which refuses it.
            const std::string text = type == ValueType::DateTime ? DateTimeText(value) : value.ToString();
            if (text.find('\0') == std::string::npos)
                AppendCopyText(line, text);
            else
                AppendCopyText(line, CopyText(ValueLiteralSql(value)).value_or(std::string()));
        } else if (const std::optional<std::string> text = CopyText(ValueLiteralSql(value))) {
            AppendCopyText(line, *text);
        } else {
            line += "\\N";
        }
        line += '\t';
    }
}

std::string PostgresStatements::InsertShapeSqlPrepared(LayerPtr layer, const TableDescriptor& table) const {
    // One mark per listed column: every attribute, then the geometry.
    std::string values;
    for (std::size_t i = LayerHeaders(Use(layer)).size(); i > 0; --i)
        values += "?, ";
    return FillTemplate("INSERT INTO ${SCHEMA}.${TABLE} (${COLUMNS}) VALUES (${VALUES});",
                        {{"SCHEMA", QuoteIdentifier(table.SchemaName)},
                         {"TABLE", QuoteIdentifier(table.TableName)},
                         {"COLUMNS", InsertShapeSql_Columns(layer, table)},
                         {"VALUES", values + "?"}});
}

std::string PostgresStatements::SelectExtentSql(const TableDescriptor& table) const {
    return "SELECT ST_AsText(ST_Extent(" + QuoteIdentifier(table.GeometryColumn) + "::geometry)) FROM " +
           QuotedName(table.SchemaName) + "." + QuotedName(table.TableName) + ";";
}

// The declared SRID of a geometry or a geography column; NULL for a column of neither view.
std::string PostgresStatements::SelectSridSql(const TableDescriptor& table) const {
    const std::string where =
        " WHERE f_table_schema = " + Text(table.SchemaName) + " AND f_table_name = " + Text(table.TableName) + " AND ";
    return "SELECT COALESCE((SELECT srid FROM geometry_columns" + where +
           "f_geometry_column = " + Text(table.GeometryColumn) + " LIMIT 1), (SELECT srid FROM geography_columns" +
           where + "f_geography_column = " + Text(table.GeometryColumn) + " LIMIT 1));";
}

std::string PostgresStatements::SelectSql_Columns(LayerPtr layer, const TableDescriptor& table) const {
    std::string text;
    for (const HeaderPtr& header : LayerHeaders(Use(layer)))
        text += QuotedName(NameOf(Use(header))) + ", ";
    return text + GeometryTextColumnsSql(table);
}

std::string PostgresStatements::MeasuresDropped(const std::string& column) {
    // As geometry: a geography column too.
    const std::string geometry = column + "::geometry";
    return "CASE ST_Zmflag(" + geometry + ") WHEN 1 THEN ST_Force2D(" + geometry + ") WHEN 3 THEN ST_Force3DZ(" +
           geometry + ") ELSE " + geometry + " END";
}

std::string PostgresStatements::PagingSql(const TableDescriptor& table, std::uint64_t offset, std::uint64_t count,
                                          bool) const {
    return Paging(table, offset, count);
}

std::string PostgresStatements::SelectFirstRowWithEwktSql(const TableDescriptor& table) const {
    return "SELECT *, " + GeometryTextColumnsSql(table) + " FROM " + QualifiedTableName(table) + Paging(table, 0, 1) +
           ";";
}

std::string PostgresStatements::GeometryTextColumnsSql(const TableDescriptor& table) const {
    return "ST_AsEWKT(" + MeasuresDropped(QuoteIdentifier(table.GeometryColumn)) + ")";
}

std::string PostgresStatements::IntersectsSql(const TableDescriptor& table, const std::string& wkt,
                                              std::int32_t srid) const {
    return "ST_Intersects(" + QuoteIdentifier(table.GeometryColumn) + ", " +
           Text("SRID=" + std::to_string(srid) + ";" + wkt) + ")";
}

std::string PostgresStatements::ShapeIntersectsSql(const TableDescriptor& table, ShapePtr shape, std::int32_t) const {
    const std::string ewkt = ShapeEwkt(Use(shape), nullptr, 0);
    if (ewkt.empty() || ewkt.find("EMPTY") != std::string::npos)
        return std::string();
    return "ST_Intersects(" + QuoteIdentifier(table.GeometryColumn) + ", " + Text(ewkt) + ")";
}

std::string PostgresStatements::GeometryValueSql(ZR::Interfaces::IShapeObject& shape,
                                                 const ZR::Data::Sql::GeometryExportOptions& options) const {
    return GeometryLiteral(shape, TransformationOf(options), WrittenType(shape, options));
}

std::uint32_t PostgresStatements::WrittenGeometryType(const ZR::Interfaces::IShapeObject& shape,
                                                      std::uint32_t layerType, std::uint8_t flag) {
    if ((flag & ZR::Data::Sql::GeometryOwnKind) == 0 || layerType == 0)
        return layerType;
    const std::uint32_t own = shape.GetGeometryType();
    return own == 0 ? layerType : own | (layerType & 0x3000u);
}

std::string PostgresStatements::UpdatedGeometrySql(ZR::Interfaces::IShapeObject& shape, const TableDescriptor& table,
                                                   const ZR::Data::Sql::GeometryExportOptions& options) const {
    const std::string value = GeometryValueSql(shape, options);
    if ((options.Flag & ZR::Data::Sql::GeometryOwnKind) == 0)
        return value;
    // A row stored as a multi-part kind stays one, also with one part.
    const std::string column = QuoteIdentifier(table.GeometryColumn);
    return "CASE WHEN GeometryType(" + column + ") LIKE 'MULTI%' THEN ST_Multi(" + value + ") ELSE " + value + " END";
}

std::string PostgresStatements::AssignedValueSql(const Variant& value) const {
    return ::Data::Structures::IsNullOrEmpty(value) ? std::string("null") : ValueLiteralSql(value);
}

std::string PostgresStatements::GetTypeString(AttributeHeaderPtr header) const {
    // A column of calendar dates stays one: as timestamptz each would show as the evening
    // before in a session west of UTC.
    if (HoldsDates(Use(header)))
        return "date";
    return VariantToType(Use(header).GetDataType());
}

std::string PostgresStatements::VariantToType(const std::int32_t& valueType) const {
    switch (static_cast<ValueType>(valueType)) {
    // Each integer in a type that holds all its values: unsigned ones in the next wider
    // type (numeric(20) for 64 bits), bytes as small integers.
    case ValueType::Byte:
    case ValueType::SByte:
    case ValueType::Int16: return "int2";
    case ValueType::UInt16:
    case ValueType::Int32: return "int4";
    case ValueType::UInt32:
    case ValueType::Int64: return "int8";
    case ValueType::UInt64: return "numeric(20)";
    case ValueType::Int128:
    case ValueType::UInt128: return "uuid";
    case ValueType::Double: return "float8";
    case ValueType::Float: return "float4";
    case ValueType::Bool: return "bool";
    case ValueType::Array: return "bytea";
    case ValueType::String: return "text";
    case ValueType::DateTime: return "timestamptz";
    case ValueType::JsonDocument: return "jsonb";
    default:
        Platform::Logger::Fatal("ZR::Database::PostgresStatements::VariantToType", __FILE__, __LINE__,
                                "Unsupported Type!");
    }
}

} // namespace ZR::Database
