/*
 * Reads and writes one spatial table through nanodbc, on SQL Server or PostgreSQL. Init picks the
 * dialect from the connection, and the loading, counting and metadata methods run the texts that
 * dialect writes. A load passes through Run or RunBound into LoadResult, which matches result
 * columns to the layer's headers by position, so the text and the headers must agree. Inserts and
 * updates gather in the base class's batch until Execute or ExecuteAtomically sends it, while
 * ExecutePrepared binds whole columns of values to one statement. FromTable derives an empty layer
 * by probing the table, and LoadRange and Load call it first for the geometry type.
 */
#include <ZR/Database/Internal/DialectSupport.h>
#include <ZR/Database/Odbc/Spatial/Internal/OdbcDbLayerImpl.h>
#include <ZR/Database/Postgres/Internal/PgTypes.h>
#include <ZR/Database/Spatial/Internal/DatabaseLayerMetadataImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>
#include <ZR/Database/Spatial/Internal/TableLayerSupport.h>

#include <Core/StringFunctions.h>
#include <ZR/Database/AnsiSqlStatements.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Database/Odbc/MSSQLStatements.h>
#include <ZR/Database/Odbc/OdbcDialect.h>
#include <ZR/Database/Postgres/PostgresStatements.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <Core/IErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Core/UuidText.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/JsonDocument.h>
#include <Data/Structures/ValueType.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace ZR::Database::impl {

namespace {

using ::Data::Variant;
using ::Data::Structures::ValueType;

// Also the log name used by RunBound and AddEwkt, so the debug lines of counting queries appear
// under it as well.
constexpr const char* LoadFunction = "ZR::Database::impl::OdbcDbLayerImpl::LoadCustom";
constexpr const char* FromTableFunction = "ZR::Database::impl::OdbcDbLayerImpl::FromTable";

// One selected attribute column: read by class (long and unbounded columns last).
struct ColumnRead {
    std::string Name;
    std::int16_t SqlType = 0;
    // 0 for bounded columns, 1 for the long types, 2 for columns that report no size; cells are
    // read in ascending class.
    int Class = 0;
    std::uint64_t Size = 0;
    // Zero-based place in the result. It has to be stored because OrderByClass moves the entries
    // away from their original positions.
    std::int16_t Index = 0;
    // The header's type, which decides the conversion in ReadCell. LoadResult fills it; FromTable
    // leaves it 0 and works from SqlType.
    std::int32_t ValueType = 0;
};

// The size is tested before the type: type -1 with size 0 is class 2, type -1 with size 100 is
// class 1, and type 4 with size 10 is class 0.
int ClassOf(std::int16_t sqlType, std::uint64_t size) {
    if (size == 0)
        return 2;
    return sqlType == -1 || sqlType == -10 || sqlType == -4 ? 1 : 0;
}

// An ODBC driver may refuse to go back to an earlier column once a long one has been fetched,
// hence the long ones last. The sort is stable, so columns of one class stay in select order:
// classes 0, 2, 0, 1 at indices 0 to 3 are read in the order 0, 2, 3, 1.
void OrderByClass(std::vector<ColumnRead>& columns) {
    std::stable_sort(columns.begin(), columns.end(),
                     [](const ColumnRead& a, const ColumnRead& b) { return a.Class < b.Class; });
}

std::string UuidText(const std::string& text) { return std::string(Core::UuidTextCore(text, " \t{}")); }

// An empty vector still gives a Variant that holds an array, which keeps an empty blob apart from
// a null. Throws when the array cannot be created.
Variant BytesOf(const std::vector<std::uint8_t>& bytes) {
    Core::Ptr<::Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || array.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<::Data::Interfaces::IArray>());
    array->Assign(bytes.data(), 1, bytes.size());
    return Variant(array);
}

// The value of a cell by the header's type; none for types that are not read.
std::optional<Variant> ReadCell(nanodbc::result& result, std::int16_t column, std::int32_t type) {
    // Whatever width the header declares, an integer is fetched as a signed 64-bit number and
    // becomes a 64-bit variant.
    if (::Data::Structures::IsIntegerType(static_cast<ValueType>(type)))
        return Variant(result.get<std::int64_t>(column));
    switch (static_cast<ValueType>(type)) {
    case ValueType::Double: return Variant(result.get<double>(column));
    // The driver's shortest text of a real read as a double can lie just past the largest
    // float (3.4028235e+38), which would turn into infinity: read as float, it stays finite.
    case ValueType::Float: return Variant(result.get<float>(column));
    // Fetched as a number, so any non-zero value counts as true.
    case ValueType::Bool: return Variant(result.get<std::int64_t>(column) != 0);
    // Binary columns keep their bytes; an empty blob stays an empty blob.
    case ValueType::Array: return BytesOf(result.get<std::vector<std::uint8_t>>(column));
    case ValueType::String: return Variant::FromString(result.get<std::string>(column));
    case ValueType::DateTime:
        return ZR::Database::DialectSupport::DateTimeFromServerText(result.get<std::string>(column));
    case ValueType::JsonDocument:
        return Variant(::Data::JsonDocument::Parse(result.get<std::string>(column)).GetInterface());
    case ValueType::Uuid:
        return Variant(::Data::Uuid::FromString(UuidText(result.get<std::string>(column))).GetValue());
    // No value is not the same as a null one: LoadResult skips the attribute here, but writes an
    // empty Variant for a null cell.
    default: return std::nullopt;
    }
}

// Byte 0 of a WKB gives the byte order and bytes 1 to 4 the type code, so the caller must have
// checked that five bytes are there. The copy avoids an unaligned read. A leading 0 means
// big-endian, and the swap assumes a little-endian host: 00 00 00 00 03 is copied as 0x03000000
// and becomes 3.
std::int32_t ReadCode(const std::uint8_t* wkb) {
    std::uint32_t code = 0;
    std::memcpy(&code, wkb + 1, 4);
    if (wkb[0] == 0)
        code = __builtin_bswap32(code);
    return static_cast<std::int32_t>(code);
}

// Unknown and Invalid count as null too, so ExecutePrepared binds them as NULL instead of trying
// to convert them.
bool IsNullValue(const Variant& value) {
    const ValueType type = value.GetType();
    return type == ValueType::Null || type == ValueType::Unknown || type == ValueType::Invalid;
}

// The attribute of every shape, in shape order; Null where a shape has none.
std::vector<Variant> AttributeColumn(const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& shapes,
                                     const char* name) {
    std::vector<Variant> values(shapes.size());
    for (std::size_t r = 0; r < shapes.size(); ++r) {
        // An empty pointer in the list is an error, unlike a shape that merely lacks the
        // attribute.
        if (shapes[r].IsEmpty())
            Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IShapeObject>());
        shapes[r]->GetAttributeVariantByNameOrAlias(name, &values[r], nullptr);
    }
    return values;
}

// The shape's geometry as WKB; empty for a shape without parts.
std::vector<std::uint8_t> WkbOf(ZR::Interfaces::IShapeObject& shape) {
    if (shape.CountParts() == 0)
        return {};
    Core::Ptr<::Data::Interfaces::IArray> array;
    // A shape whose WKB cannot be produced gives the same empty result as one without parts;
    // ExecutePrepared binds both as NULL.
    if (!shape.GetWkb(array.GetAddressOf()) || !array)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(array->GetData());
    return std::vector<std::uint8_t>(bytes, bytes + array->GetSize());
}

// PostgreSQL's statements as psqlODBC reads their rows: the driver turns the infinities into
// dates and drops the era of a date BC, so date-time columns come as the server's text,
// which the reader keeps where no date-time holds it.
class OdbcPostgresStatements final : public ZR::Database::PostgresStatements {
public:
    // Lists the columns in header order with the geometry last, the layout LoadResult counts on. A
    // plain column a and a date-time column b give a, b::text AS b, ST_AsEWKT(...); the alias
    // keeps the column's own name, which the cast expression would otherwise not guarantee.
    std::string SelectSql_Columns(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table) const override {
        std::string text;
        for (const Core::Ptr<ZR::Interfaces::IAttributeHeader>& header :
             DialectSupport::LayerHeaders(DialectSupport::Use(layer))) {
            const std::string name = QuotedName(DialectSupport::NameOf(*header));
            text += header->GetDataType() == static_cast<std::int32_t>(ValueType::DateTime)
                        ? name + "::text AS " + name + ", "
                        : name + ", ";
        }
        return text + "ST_AsEWKT(" + MeasuresDropped(QuoteIdentifier(table.GeometryColumn)) + ")";
    }
};

} // namespace

// Takes the dimension offset off the code, maps the remaining type to a layer kind, then marks Z
// with 0x1000. Code 1003 reduces to 3 and returns 0x1003; 2001 reduces to 1 and returns plain 1,
// its M dropped; 3006 returns 0x1006. Fewer than five bytes, or a null pointer, return 0.
std::int32_t WkbShapeType(const std::uint8_t* wkb, std::size_t size) {
    if (wkb == nullptr || size < 5)
        return 0;
    const std::int32_t code = ReadCode(wkb);
    std::int32_t reduced = code;
    // EWKB flags Z in the top bit, which makes the signed code negative. The mask clears the four
    // highest bits, flags included: 0x80000003 becomes 3.
    if (code < 0)
        reduced = code & 0x0FFFFFFF;
    else if (code >= 3000)
        reduced = code - 3000;
    else if (code > 1999)
        reduced = code - 2000;
    else if (code > 999)
        reduced = code - 1000;
    std::int32_t kind = 0;
    switch (reduced) {
    case 1: kind = 1; break;
    // Curved WKB types join the straight kind they resemble: circular strings, compound curves and
    // curves count as lines, curve polygons and surfaces as polygons, multisurfaces as
    // multipolygons.
    case 2:
    case 8:
    case 9:
    case 13: kind = 2; break;
    case 3:
    case 10:
    case 14: kind = 3; break;
    case 4: kind = 4; break;
    case 5: kind = 5; break;
    case 6:
    case 12: kind = 6; break;
    default: kind = 0; break;
    }
    // Seen as unsigned, the negative EWKB codes are far above 2999 and so pass the second test
    // along with the codes from 3000 up. Kind 0 gets no Z mark, so an unknown type stays exactly 0
    // for callers that compare with it.
    const std::uint32_t unsignedCode = static_cast<std::uint32_t>(code);
    if (kind != 0 && ((unsignedCode >= 1000 && unsignedCode <= 1999) || unsignedCode > 2999))
        kind |= 0x1000;
    return kind;
}

// The connection is held by reference in each of the constructors and must outlive the layer.
OdbcDbLayerImpl::OdbcDbLayerImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, nanodbc::connection& connection)
    : DbLayerBaseImpl(std::move(layer), "dbo", "Geometry"), m_connection(connection) {
    Init();
}

OdbcDbLayerImpl::OdbcDbLayerImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const std::string& schema,
                                 const std::string& geometryColumn, nanodbc::connection& connection)
    : DbLayerBaseImpl(std::move(layer), schema, geometryColumn), m_connection(connection) {
    Init();
}

OdbcDbLayerImpl::OdbcDbLayerImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const TableInfo& tableInfo,
                                 nanodbc::connection& connection)
    : DbLayerBaseImpl(std::move(layer), tableInfo), m_connection(connection) {
    Init();
}

OdbcDbLayerImpl::OdbcDbLayerImpl(const TableInfo& tableInfo, nanodbc::connection& connection)
    : DbLayerBaseImpl(tableInfo), m_connection(connection) {
    // Init has to come first, since FromTable needs the dialect and its statements. This
    // constructor therefore already queries the table, and a failing query throws out of it.
    Init();
    SetShapeLayer(FromTable());
}

OdbcDbLayerImpl::~OdbcDbLayerImpl() = default;

void OdbcDbLayerImpl::Init() {
    m_dialect = RequireOdbcDialect(m_connection);
    // PostgreSQL gets the subclass defined above instead of the factory's statements, so that its
    // date-times arrive as text.
    if (m_dialect == OdbcDialect::Postgres)
        SetDialect(std::make_unique<OdbcPostgresStatements>());
    else
        SetDialect(NewOdbcStatements(m_dialect));
}

// The text goes to the driver as UTF-16, with one row per fetch and no timeout (0). Callers that
// expect no rows drain the result, because the error of a later statement in the text surfaces
// only when its result is reached.
nanodbc::result OdbcDbLayerImpl::Run(const std::string& sql) {
    return nanodbc::execute(m_connection, nanodbc::to_utf16(sql), 1, 0);
}

// Probes the table with one-row queries: first for geometry type and CRS, then for the columns,
// which are gathered when the second query returns a row.
Core::Ptr<ZR::Interfaces::IShapeLayer> OdbcDbLayerImpl::FromTable() {
    const TableInfo& table = Table();
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> layer;
    if (m_dialect == OdbcDialect::Postgres) {
        layer = PostgresLayerOfTable();
    } else {
        nanodbc::result probe = Run(Dialect().SelectWktGeometrySql(table, 0, 1));
        if (probe.next()) {
            // Column 0 holds the SRID and column 1 the WKT; a null SRID is treated like 0, which
            // sets no CRS.
            const std::int32_t srid = probe.is_null(0) ? 0 : probe.get<std::int32_t>(0);
            const std::string wkt = probe.is_null(1) ? std::string() : probe.get<std::string>(1);
            const ZR::Spatial::Shape::WktParseResult parsed = ZR::Spatial::Shape::ParseWktGeometry(wkt);
            // A failed parse is only logged here. Whether the layer can be built is decided by the
            // type below, where 0 is fatal.
            if (!parsed.Success)
                Platform::Logger::LogRecord(Platform::Logger::LevelError, FromTableFunction, __FILE__, __LINE__,
                                            "Failed to parse WKT: %s", wkt.c_str());
            const std::int32_t type = GeometryTypeToShapeType(parsed.Type);
            if (type == 0)
                Platform::Logger::Fatal(FromTableFunction, __FILE__, __LINE__, "Geometry type not supported!",
                                        Platform::Logger::StackTrace::Omitted);
            layer = ZR::Spatial::Shape::impl::CreateShapeLayer(type);
            if (srid != 0)
                layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(srid).GetRaw());
            else
                Platform::Logger::LogRecord(Platform::Logger::LevelError, FromTableFunction, __FILE__, __LINE__,
                                            "Warning geometry has no SRID");
        } else {
            // Without a row the kind stays open as type 0, and LoadResult settles it from the
            // first geometry it reads.
            layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
        }
    }
    std::vector<ColumnRead> columns;
    {
        // The enclosing block closes this result before PostgresValueTypes sends its own query on
        // the same connection.
        nanodbc::result first = Run(Dialect().SelectAllSql(table, 0, 1));
        if (first.next()) {
            for (std::int16_t i = 0; i < first.columns(); ++i) {
                ColumnRead column;
                column.Name = nanodbc::to_utf8(first.column_name(i));
                column.SqlType = static_cast<std::int16_t>(first.column_datatype(i));
                column.Size = static_cast<std::uint64_t>(first.column_size(i));
                column.Class = ClassOf(column.SqlType, column.Size);
                column.Index = i;
                columns.push_back(std::move(column));
            }
            // The layer's attributes are added in this order, so long and unbounded columns end up
            // last in the layer whatever their place in the table.
            OrderByClass(columns);
        }
    }
    // Types found here take precedence over the driver's. For SQL Server the map is empty and each
    // column falls through to OdbcTypeToValueType.
    const std::unordered_map<std::string, std::int32_t> serverTypes =
        m_dialect == OdbcDialect::Postgres ? PostgresValueTypes() : std::unordered_map<std::string, std::int32_t>{};
    for (const ColumnRead& column : columns) {
        if (column.Name == table.GeometryColumn)
            continue;
        const auto server = serverTypes.find(column.Name);
        const std::int32_t valueType =
            server != serverTypes.end() ? server->second : Helpers::OdbcTypeToValueType(column.SqlType);
        std::int32_t type = valueType;
        std::int32_t width = 0, decimals = 0;
        // Narrow numbers are widened: Int16 and Int32 become Int64 attributes and Float becomes
        // Double. The source type still shows in the width, 5 for Int16 and 9 for Float, while
        // Int32 leaves width and decimals at 0.
        switch (static_cast<ValueType>(valueType)) {
        case ValueType::Int16:
            type = static_cast<std::int32_t>(ValueType::Int64);
            width = 5;
            break;
        case ValueType::Int32: type = static_cast<std::int32_t>(ValueType::Int64); break;
        case ValueType::Int64: width = 20; break;
        case ValueType::Float:
            type = static_cast<std::int32_t>(ValueType::Double);
            width = 9;
            decimals = 6;
            break;
        case ValueType::Double:
            width = 19;
            decimals = 17;
            break;
        default: break;
        }
        AddColumnAttribute(*layer, column.Name.c_str(), type, width, decimals);
    }
    NameAfterTable(*layer, table);
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw());
}

Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> OdbcDbLayerImpl::PostgresLayerOfTable() {
    const TableInfo& table = Table();
    TableGeometry kind;
    std::string text;
    {
        nanodbc::result probe = Run(Dialect().SelectWktGeometrySql(table, 0, 1));
        // A missing row and a null geometry both leave the text empty, and both lead to the
        // declared type below.
        if (probe.next() && !probe.is_null(0))
            text = probe.get<std::string>(0);
        probe.drain();
    }
    if (!text.empty()) {
        kind = GeometryOfEwkt(text, FromTableFunction);
    } else {
        // No geometry to read: the declared type and SRID of the column.
        nanodbc::result declared = Run(DeclaredGeometrySql(Dialect(), table));
        if (declared.next()) {
            const std::string keyword = declared.is_null(0) ? std::string() : declared.get<std::string>(0);
            // A missing dimension count is taken as 2, and a missing SRID as 0. If the column is
            // not found at all, kind keeps its defaults.
            const std::int32_t dimensions = declared.is_null(1) ? 2 : declared.get<std::int32_t>(1);
            kind.ShapeType = DeclaredShapeType(keyword, dimensions);
            kind.Srid = declared.is_null(2) ? 0 : declared.get<std::int32_t>(2);
        }
        declared.drain();
    }
    return EmptyLayerOf(kind);
}

// Holds just the columns whose type must be overridden: for an int4 id, a bool ok and a numeric
// price it returns ok as Bool and price as String, and FromTable asks the driver's type for id.
std::unordered_map<std::string, std::int32_t> OdbcDbLayerImpl::PostgresValueTypes() {
    const TableInfo& table = Table();
    const auto literal = [&](const std::string& text) { return Dialect().ValueLiteralSql(Variant::FromString(text)); };
    // information_schema keeps names as plain text, so schema and table are compared as string
    // literals, not as quoted identifiers, and their case counts.
    nanodbc::result rows = Run("SELECT column_name, udt_name FROM information_schema.columns WHERE table_schema = " +
                               literal(table.SchemaName) + " AND table_name = " + literal(table.TableName) + ";");
    std::unordered_map<std::string, std::int32_t> types;
    while (rows.next()) {
        const std::string name = rows.get<std::string>(0);
        const std::string udt = rows.is_null(1) ? std::string() : rows.get<std::string>(1);
        const std::int32_t type = PgTypes::GetValueType(udt);
        if (type == static_cast<std::int32_t>(ValueType::Bool) ||
            type == static_cast<std::int32_t>(ValueType::JsonDocument))
            types[name] = type;
        // A numeric's digits past a double's are kept as its text, as the PostgreSQL kind does.
        else if (udt == "numeric")
            types[name] = static_cast<std::int32_t>(ValueType::String);
    }
    return types;
}

void OdbcDbLayerImpl::AddEwkt(ZR::Interfaces::IShapeLayer& layer, ZR::Interfaces::IShapeObject& shape,
                              const std::string& text) {
    const ZR::Spatial::Shape::WktParseResult parsed = ZR::Spatial::Shape::ParseWktGeometry(text);
    // Unreadable text is logged and the load goes on: the row keeps its attributes and its shape
    // gets no parts.
    if (!parsed.Success) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, LoadFunction, __FILE__, __LINE__,
                                    "Failed to parse WKT: %s", text.c_str());
        return;
    }
    // The SRID is checked against the layer before any point is added to the shape.
    CheckEwktSrid(parsed, layer, LoadFunction);
    for (const ZR::Spatial::Shape::ShapePart& part : parsed.Parts)
        shape.AddPartPoints(part.Points.data(), static_cast<std::int32_t>(part.Points.size()), part.Hole != 0);
    // Typed only while still open, so the first geometry that parses decides and later rows do not
    // change it here.
    if (layer.GetGeometryType() == 0)
        layer.ChangeShapeType(GeometryTypeToShapeType(EwktTypeCode(parsed, text)));
}

// Takes nothing but the geometry type from FromTable. The columns selected are those of the
// layer's own headers, so a layer with fewer headers than the table loads just those.
void OdbcDbLayerImpl::LoadRange(std::uint64_t offset, std::uint64_t count) {
    Layer()->ChangeShapeType(FromTable()->GetGeometryType());
    LoadCustom(Dialect().SelectSql(Layer(), Table(), offset, count));
}

void OdbcDbLayerImpl::Load() {
    Layer()->ChangeShapeType(FromTable()->GetGeometryType());
    LoadCustom(Dialect().SelectSql(Layer(), Table()));
}

// Unlike Load, this does not probe the table: the layer keeps its geometry type, and a type of 0
// is settled by the first geometry loaded.
void OdbcDbLayerImpl::LoadFiltered(std::uint64_t offset, std::uint64_t count, ZR::Api::Data::Filter filter) {
    RunBound([&] { return Dialect().SelectSql(Layer(), Table(), offset, count, OrEmpty(filter)); },
             [&](nanodbc::result& result) { LoadResult(result); });
}

void OdbcDbLayerImpl::LoadIntersects(ShapePtr geometry, std::int32_t srid, std::uint64_t offset, std::uint64_t count,
                                     ZR::Api::Data::Filter filter) {
    RunBound([&] { return Dialect().SelectSql(Layer(), Table(), geometry, srid, offset, count, OrEmpty(filter)); },
             [&](nanodbc::result& result) { LoadResult(result); });
}

// Takes a builder and not a finished text because on PostgreSQL the values are collected while the
// text is being written. The result lives only for the call to read, so read must take out what it
// needs and not keep the reference.
void OdbcDbLayerImpl::RunBound(const std::function<std::string()>& build,
                               const std::function<void(nanodbc::result&)>& read) {
    if (m_dialect != OdbcDialect::Postgres) {
        const std::string sql = build();
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug, LoadFunction, __FILE__, __LINE__, "SQL Query: %s",
                                    sql.c_str());
        nanodbc::result result = Run(sql);
        read(result);
        return;
    }
    ZR::Data::Sql::SqlParameters values;
    // The cast relies on Init giving PostgreSQL an OdbcPostgresStatements; any replacement must
    // derive from AnsiSqlStatements too. WriteBound fills values, and the loop below binds them by
    // their position there.
    const std::string sql = static_cast<const AnsiSqlStatements&>(Dialect()).WriteBound(build, values);
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, LoadFunction, __FILE__, __LINE__, "SQL Query: %s",
                                sql.c_str());
    if (values.empty()) {
        nanodbc::result result = Run(sql);
        read(result);
        return;
    }
    nanodbc::statement statement(m_connection, nanodbc::to_utf16(sql));
    // Each value by its kind, so that the server compares it with the column's own type.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Variant& value = values[i];
        // nanodbc counts parameters from 0, so the index serves as the position unchanged.
        const auto position = static_cast<short>(i);
        const bool null[1] = {value.GetType() == ValueType::Null};
        switch (value.GetType()) {
        case ValueType::Byte:
        case ValueType::SByte:
        case ValueType::Int16:
        case ValueType::UInt16:
        case ValueType::Int32:
        case ValueType::UInt32:
        case ValueType::Int64: {
            const std::int64_t number = value.ToInt64();
            statement.bind(position, &number, 1, null);
            break;
        }
        case ValueType::Float:
        case ValueType::Double: {
            const double number = value.ToDouble();
            statement.bind(position, &number, 1, null);
            break;
        }
        // Any type not named above goes as text. A null also lands here, with the flag marking it
        // as NULL in place of its empty string.
        default:
            statement.bind_strings(position, {nanodbc::to_utf16(null[0] ? std::string() : value.ToString())}, null);
            break;
        }
    }
    nanodbc::result result = statement.execute();
    read(result);
}

// Custom SQL must deliver the layout LoadResult reads: on SQL Server the SRID, the attributes in
// header order, then WKB; on PostgreSQL the attributes in header order, then EWKT.
void OdbcDbLayerImpl::LoadCustom(const std::string& sql) {
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, LoadFunction, __FILE__, __LINE__, "SQL Query: %s",
                                sql.c_str());
    nanodbc::result result = Run(sql);
    LoadResult(result);
}

void OdbcDbLayerImpl::LoadResult(nanodbc::result& result) {
    ZR::Interfaces::IShapeLayer& layer = *Layer();
    const std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> headers = DialectSupport::LayerHeaders(layer);
    // SQL Server's rows: SRID, the attributes, WKB; PostgreSQL's: the attributes, EWKT.
    const bool postgres = m_dialect == OdbcDialect::Postgres;
    const std::int16_t first = postgres ? 0 : 1;
    // With three headers SQL Server must return five columns and PostgreSQL four. Names are not
    // compared, so columns of the right number in another order would fill the wrong attributes.
    RequireColumnCount(static_cast<int>(result.columns()), static_cast<int>(headers.size()) + (postgres ? 1 : 2),
                       LoadFunction);
    std::vector<ColumnRead> columns;
    for (std::size_t h = 0; h < headers.size(); ++h) {
        // Header 0 is at index 0 on PostgreSQL and at 1 on SQL Server, where the SRID comes first.
        // The geometry follows the last header: for three headers that is index 3 or 4.
        const auto i = static_cast<std::int16_t>(first + static_cast<std::int16_t>(h));
        ColumnRead column;
        column.Name = headers[h]->GetName();
        column.SqlType = static_cast<std::int16_t>(result.column_datatype(i));
        column.Size = static_cast<std::uint64_t>(result.column_size(i));
        column.Class = ClassOf(column.SqlType, column.Size);
        column.Index = i;
        column.ValueType = headers[h]->GetDataType();
        columns.push_back(std::move(column));
    }
    OrderByClass(columns);
    const auto geometryColumn = static_cast<std::int16_t>(first + static_cast<std::int16_t>(headers.size()));

    // Spans the whole loop. End is reached after the last row has been read; an exception leaves
    // without it.
    LoadInsertion insertion(layer);
    while (result.next()) {
        // The layer hands the shape out as a bare pointer, and nothing below adds or releases it.
        // Skipping the rest of a row therefore does not take the shape back.
        ZR::Interfaces::IShapeObject* shape = layer.CreateShapeObject();
        if (shape == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IShapeObject>());
        for (const ColumnRead& column : columns) {
            std::optional<Variant> value;
            // A null cell is written explicitly as an empty Variant, whatever the header's type.
            if (result.is_null(column.Index))
                value = Variant();
            else
                value = ReadCell(result, column.Index, column.ValueType);
            if (!value)
                continue;
            Core::Ptr<Core::IErrorCode> failure;
            if (!shape->SetAttributeValueByNameOrAlias(column.Name.c_str(), &*value, failure.GetAddressOf()))
                ThrowLayerError(failure, "Attribute value could not be set!");
        }
        if (result.is_null(geometryColumn)) {
            LogNullGeometry(LoadFunction);
            continue;
        }
        if (postgres) {
            AddEwkt(layer, *shape, result.get<std::string>(geometryColumn));
            continue;
        }
        const std::vector<std::uint8_t> wkb = result.get<std::vector<std::uint8_t>>(geometryColumn);
        // The SRID in column 0 is not used here. As with EWKT, an open layer type is fixed by the
        // first geometry that is not null.
        if (layer.GetGeometryType() == 0)
            layer.ChangeShapeType(WkbShapeType(wkb.data(), wkb.size()));
        for (const ZR::Spatial::Shape::ShapePart& part : ZR::Spatial::Shape::ReadWkbParts(wkb.data(), wkb.size()))
            shape->AddPartPoints(part.Points.data(), static_cast<std::int32_t>(part.Points.size()), part.Hole != 0);
    }
    insertion.End();
}

std::uint64_t OdbcDbLayerImpl::Count(ZR::Api::Data::Filter filter) {
    std::uint64_t count = 0;
    RunBound([&] { return Dialect().SelectCountSql(Table(), OrEmpty(filter)); },
             [&](nanodbc::result& result) {
                 // The count is fetched as a signed 64-bit number; a result without a row counts
                 // as 0.
                 count = result.next() ? static_cast<std::uint64_t>(result.get<std::int64_t>(0)) : 0;
             });
    return count;
}

std::uint64_t OdbcDbLayerImpl::CountIntersects(const std::string& wkt, std::int32_t srid,
                                               ZR::Api::Data::Filter filter) {
    std::uint64_t count = 0;
    RunBound([&] { return Dialect().SelectCountIntersectsSql(Table(), wkt, srid, OrEmpty(filter)); },
             [&](nanodbc::result& result) {
                 count = result.next() ? static_cast<std::uint64_t>(result.get<std::int64_t>(0)) : 0;
             });
    return count;
}

std::uint64_t OdbcDbLayerImpl::MaxId() {
    if (m_dialect == OdbcDialect::Postgres) {
        // As the PostgreSQL kind: none read is 0.
        nanodbc::result result = Run(Dialect().SelectMaxIdSql(Table()));
        // An empty table yields one row holding NULL for a maximum, hence both tests. Errors of
        // any kind reach the caller on this branch.
        if (!result.next() || result.is_null(0))
            return 0;
        return static_cast<std::uint64_t>(result.get<std::int64_t>(0));
    }
    try {
        nanodbc::result result = Run(Dialect().SelectMaxIdSql(Table()));
        if (!result.next() || result.is_null(0))
            return 1;
        return static_cast<std::uint64_t>(result.get<std::int64_t>(0));
    } catch (const nanodbc::database_error&) {
        // Must stand before the general handler: database_error derives from std::exception, and a
        // failed query would otherwise be reported as id 1.
        throw;
    } catch (const std::exception&) {
        return 1;
    }
}

std::uint64_t OdbcDbLayerImpl::LockedMaxId() {
    if (m_dialect != OdbcDialect::Postgres)
        return MaxId();
    // The lock comes before the read, so no other writer can add a row between reading the largest
    // id and using the next ones. PostgreSQL holds it until the transaction ends, so the inserts
    // must run in the same transaction.
    Run(LockTableSql(Dialect(), Table())).drain();
    return MaxId();
}

std::int32_t OdbcDbLayerImpl::GetTableCrs() {
    if (m_dialect == OdbcDialect::Postgres) {
        nanodbc::result result = Run(Dialect().SelectSridSql(Table()));
        return result.next() && !result.is_null(0) ? result.get<std::int32_t>(0) : 0;
    }
    // SQL Server's SRID is read from column 0 of the first row, so an empty table or a null there
    // gives 0.
    nanodbc::result result = Run(Dialect().SelectSql(Layer(), Table(), 0, 1));
    if (!result.next() || result.is_null(0))
        return 0;
    return result.get<std::int32_t>(0);
}

void OdbcDbLayerImpl::Create() {
    DbLayerBaseImpl::Create();
    // Noted after the base class has written the table; Execute adds the index statement behind
    // the rows, so the index is built once over them and not extended row by row.
    if (m_dialect == OdbcDialect::Postgres)
        DeferGeometryIndex();
}

// Asks the server for the column's declared kind on each call. If one of three shapes does not
// fit, RefuseRow gets it with the reason and the other two are returned. On SQL Server, or without
// a geometry column, the list passes through unchanged.
std::vector<DbLayerBaseImpl::ShapePtr> OdbcDbLayerImpl::WritableRows(const std::vector<ShapePtr>& shapes) {
    if (m_dialect != OdbcDialect::Postgres || Table().GeometryColumn.empty())
        return shapes;
    std::string keyword;
    nanodbc::result declared = Run(DeclaredGeometrySql(Dialect(), Table()));
    if (declared.next() && !declared.is_null(0))
        keyword = declared.get<std::string>(0);
    // Finishes the declaration query before anything else uses the connection.
    declared.drain();
    SetGeometryOwnKind(HoldsEveryKind(keyword));
    return RowsTheColumnHolds(keyword, shapes, [this](const ZR::Interfaces::IShapeObject* shape, std::string reason) {
        RefuseRow(shape, std::move(reason));
    });
}

void OdbcDbLayerImpl::InsertMany(const std::vector<ShapePtr>& shapes) {
    const std::vector<ShapePtr> rows = WritableRows(shapes);
    // Each row lists the cells it sets: the columns of the others take their defaults.
    for (const ShapePtr& row : rows) {
        if (!row)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
        NoteRowsWritten();
        // One statement for each row joins the batch; nothing reaches the server until the batch
        // is executed.
        Append(InsertSetCellsSql(Dialect(), row, Table(), ExportOptions()));
    }
    // Kept so that Execute can find the refused cell afterwards. On SQL Server the list stays
    // empty, which makes Execute pass on the driver's own error.
    if (m_dialect == OdbcDialect::Postgres)
        m_inserted.insert(m_inserted.end(), rows.begin(), rows.end());
}

// Filters the rows as InsertMany does, so the base class writes updates for the accepted ones
// alone.
void OdbcDbLayerImpl::UpdateMany(const std::vector<ShapePtr>& shapes) {
    const std::vector<ShapePtr> rows = WritableRows(shapes);
    DbLayerBaseImpl::UpdateMany(rows);
    if (m_dialect == OdbcDialect::Postgres)
        m_updated.insert(m_updated.end(), rows.begin(), rows.end());
}

void OdbcDbLayerImpl::Execute() {
    // Has to come before the test for an empty batch, as the index may be all there is to run, and
    // last among the appends, so it follows the rows.
    AppendDeferredIndex();
    // The rows leave the members before anything runs, so a failure cannot carry them into the
    // next batch. A moved-from vector has no guaranteed content, hence the explicit clear.
    std::vector<ShapePtr> updated = std::move(m_updated);
    std::vector<ShapePtr> inserted = std::move(m_inserted);
    m_updated.clear();
    m_inserted.clear();
    // Nothing to run when every row was refused: the driver fails an empty statement.
    if (GetBatch().empty())
        return;
    try {
        // Every result is read: a later statement's error only shows there.
        Run(GetBatch()).drain();
    } catch (const nanodbc::database_error& error) {
        // With no rows recorded there is no cell to look for, and the database_error goes on
        // unchanged. Otherwise the caller gets a runtime_error with the fuller text, which a
        // handler for database_error will not catch.
        if (updated.empty() && inserted.empty())
            throw;
        const std::string text = RefusalText(updated, inserted, error.what());
        ClearBatch();
        throw std::runtime_error(text);
    }
    ClearBatch();
}

// Finds the culprit by trying statements again one at a time, and falls back to the original
// failure text when that is not possible.
std::string OdbcDbLayerImpl::RefusalText(const std::vector<ShapePtr>& updated, const std::vector<ShapePtr>& inserted,
                                         const std::string& failure) {
    // Each try within a savepoint, undone after; a transaction the failure ended takes none.
    const auto undone = [&](const std::string& sql) -> std::optional<std::string> {
        Run("SAVEPOINT zr_probe;").drain();
        std::optional<std::string> refused;
        try {
            Run(sql).drain();
        } catch (const nanodbc::database_error& error) {
            refused = error.what();
        }
        // Needed after success as well as refusal: a trial that passed must leave no change, and
        // one that failed leaves PostgreSQL rejecting further statements until this rollback.
        Run("ROLLBACK TO SAVEPOINT zr_probe;").drain();
        return refused;
    };
    try {
        // In an aborted transaction SAVEPOINT itself fails, and the handler below returns the
        // original text. A SELECT that passes shows that single cells can be tried.
        if (undone("SELECT 1;"))
            return failure;
        return RefusedCellText(Dialect(), Table(), ExportOptions(), updated, undone, failure, inserted);
    } catch (const nanodbc::database_error&) {
        return failure;
    }
}

void OdbcDbLayerImpl::ExecuteAtomically() {
    const std::string batch = GetBatch();
    // PostgreSQL ends a batch at its first failing statement and dooms the transaction itself.
    if (batch.empty() || m_dialect == OdbcDialect::Postgres) {
        Execute();
        return;
    }
    // Without the setting SQL Server can carry on after some run-time errors and leave part of the
    // batch applied. Draining reaches the result of each statement, so a late error throws too,
    // and ClearBatch is then not reached.
    Run("SET XACT_ABORT ON;\n" + batch).drain();
    ClearBatch();
}

// Binds one array per column, so all rows go in a single execution. The statement's placeholders
// must follow the layer's headers without the id, with the geometry last.
void OdbcDbLayerImpl::ExecutePrepared(DbLayerStatementImpl& statement) {
    const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& shapes = statement.shapes;
    nanodbc::statement prepared(m_connection, nanodbc::to_utf16(statement.sql));
    ZR::Interfaces::IShapeLayer& layer = *Layer();
    const char* identifier = layer.GetIdentifierName();
    const std::string id = Core::ToLower(identifier != nullptr ? identifier : "");
    const std::size_t rows = shapes.size();
    // Advances for bound headers only: with id, name and height, name takes 0, height 1 and the
    // geometry 2.
    short position = 0;
    for (const Core::Ptr<ZR::Interfaces::IAttributeHeader>& header : DialectSupport::LayerHeaders(layer)) {
        // The id column is the table's own (IDENTITY): never bound, whatever its case.
        if (!id.empty() && Core::ToLower(header->GetName()) == id)
            continue;
        const std::vector<Variant> values = AttributeColumn(shapes, header->GetName());
        std::unique_ptr<bool[]> nulls(new bool[rows > 0 ? rows : 1]);
        for (std::size_t r = 0; r < rows; ++r)
            nulls[r] = IsNullValue(values[r]);
        const auto type = static_cast<ValueType>(header->GetDataType());
        // Booleans and every integer go as 64-bit integers.
        switch (type == ValueType::Bool || ::Data::Structures::IsIntegerType(type) ? ValueType::Int64 : type) {
        case ValueType::Int64: {
            std::vector<std::int64_t> column(rows, 0);
            for (std::size_t r = 0; r < rows; ++r)
                if (!nulls[r])
                    column[r] =
                        values[r].GetType() == ValueType::Bool ? (values[r].ToBool() ? 1 : 0) : values[r].ToInt64();
            prepared.bind(position, column.data(), rows, nulls.get());
            break;
        }
        case ValueType::Float:
        case ValueType::Double: {
            std::vector<double> column(rows, 0.0);
            for (std::size_t r = 0; r < rows; ++r)
                if (!nulls[r])
                    column[r] = values[r].ToDouble();
            prepared.bind(position, column.data(), rows, nulls.get());
            break;
        }
        case ValueType::Int128:
        case ValueType::UInt128:
        case ValueType::String:
        case ValueType::DateTime:
        // These go as text and leave the conversion to the server; for 128-bit integers this keeps
        // digits that a 64-bit parameter could not hold.
        case ValueType::JsonDocument: {
            std::vector<nanodbc::string> column(rows);
            for (std::size_t r = 0; r < rows; ++r)
                if (!nulls[r])
                    column[r] = nanodbc::to_utf16(values[r].ToString());
            prepared.bind_strings(position, column, nulls.get());
            break;
        }
        case ValueType::Array: {
            // Blobs keep their bytes; an empty one stays empty, apart from NULL.
            std::vector<std::vector<std::uint8_t>> column(rows);
            for (std::size_t r = 0; r < rows; ++r)
                if (!nulls[r]) {
                    const auto* bytes = static_cast<const std::uint8_t*>(values[r].data());
                    column[r].assign(bytes, bytes + values[r].size());
                }
            prepared.bind(position, column, nulls.get());
            break;
        }
        default:
            Platform::Logger::Fatal("ZR::Database::impl::OdbcDbLayerImpl::ExecutePrepared", __FILE__, __LINE__,
                                    "Attribute type not supported! Contact developers to implement it!",
                                    Platform::Logger::StackTrace::Omitted);
        }
        ++position;
    }
    std::vector<std::vector<std::uint8_t>> geometries(rows);
    std::unique_ptr<bool[]> noGeometry(new bool[rows > 0 ? rows : 1]);
    for (std::size_t r = 0; r < rows; ++r) {
        geometries[r] = WkbOf(*shapes[r]);
        // Zero bytes are no valid WKB, so a shape without geometry is bound as NULL.
        noGeometry[r] = geometries[r].empty();
    }
    prepared.bind(position, geometries, noGeometry.get());
    // Comes after the binding, so an attribute type that is not supported is fatal even when there
    // are no rows.
    if (rows == 0)
        return;
    // The row count makes the driver run the statement once for each element of the bound arrays.
    nanodbc::result result = prepared.execute(static_cast<long>(rows));
    result.drain();
}

// The extent is optional, while the layer and the count are not: a failure in FromTable or Count,
// outside the try block, reaches the caller.
Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> OdbcDbLayerImpl::GetMetadata() {
    DatabaseLayerMetadataImpl::Extent extent = EmptyExtent();
    try {
        const std::string sql = Dialect().SelectExtentSql(Table());
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "ZR::Database::impl::OdbcDbLayerImpl::GetMetadata",
                                    __FILE__, __LINE__, "SQL Query: %s", sql.c_str());
        nanodbc::result result = Run(sql);
        while (result.next()) {
            // A null row, as an extent over no geometries gives, adds nothing; several rows are
            // merged into one extent.
            if (result.is_null(0))
                continue;
            if (m_dialect == OdbcDialect::Postgres) {
                // ST_Extent's box as text, "BOX(x y,x y)".
                WidenExtent(extent, ZR::Spatial::Shape::ParseWktGeometry(result.get<std::string>(0)).Parts);
                continue;
            }
            const std::vector<std::uint8_t> wkb = result.get<std::vector<std::uint8_t>>(0);
            WidenExtent(extent, ZR::Spatial::Shape::ReadWkbParts(wkb.data(), wkb.size()));
        }
    } catch (...) {
        // The extent keeps what was gathered.
    }
    const Core::Ptr<ZR::Interfaces::IShapeLayer> layer = FromTable();
    // The default filter sets no condition, so the count covers the whole table, rows without
    // geometry included.
    const std::uint64_t count = Count(ZR::Api::Data::Filter());
    return TableMetadata(*layer, count, extent);
}

} // namespace ZR::Database::impl
