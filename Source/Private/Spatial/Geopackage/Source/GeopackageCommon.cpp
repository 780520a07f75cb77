/*
 * Supplies the helpers for GeoPackage databases: quoting names, running one-off statements,
 * looking up types, testing an envelope against windows, and SQL functions that give the bounds of
 * a geometry blob. The SQL functions all go through BlobEnvelope, which takes the box from the
 * blob's header when it is usable and otherwise works it out from the points. SQLite keeps such
 * functions per connection, so RegisterGeometryFunctions has to run on a connection before a
 * statement or trigger there calls them.
 */
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include <Core/StringFunctions.h>
#include <ZR/Api/Spatial/ShapeTypes.h>
#include <ZR/Data/SQLite/SqliteStatements.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>
#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>
#include <ZR/Spatial/Shape/Wkb.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace ZR::Spatial::Shape::Backends::Geopackage {

namespace {

// The bytes go through a copy because a double inside a blob need not be aligned. Only big-endian
// input is reversed, so the code relies on a little-endian host. The caller must make sure that
// eight bytes can be read.
double ReadDouble(const std::uint8_t* bytes, bool littleEndian) {
    std::uint8_t copy[8];
    std::memcpy(copy, bytes, 8);
    if (!littleEndian)
        std::reverse(copy, copy + 8);
    double value;
    std::memcpy(&value, copy, 8);
    return value;
}

// Envelope and emptiness of a blob; false for a blob that cannot be read.
bool BlobEnvelope(const std::uint8_t* data, std::size_t size, Box2& box, bool& empty) {
    try {
        Gpkg::GeopackageGeometryInstance blob(data, size);
        blob.LocateWkb();
        // An empty geometry returns at once and leaves the box as the caller passed it, so callers
        // must look at empty before they use the box.
        empty = blob.IsEmptyGeometry();
        if (empty)
            return true;
        box = blob.GetEnvelope2d();
        // A NaN bound fails these comparisons just as a swapped pair does, so both cases go on to
        // the points.
        if (box.min.x <= box.max.x && box.min.y <= box.max.y)
            return true;
        box = Box2::Empty();
        for (const ShapePart& part : ReadWkbParts(blob.GetWkbConst(), blob.GetWkbSize()))
            for (const auto& point : part.Points)
                box.Extend(Geometry::Point2<double>{point.x, point.y});
        empty = !(box.min.x <= box.max.x && box.min.y <= box.max.y);
        return true;
    } catch (...) {
        // Callers include functions that SQLite invokes from C code, through which no exception
        // may pass; each failure therefore becomes a plain false.
        return false;
    }
}

// SQLite takes plain function pointers, so the template argument picks the result: 0 to 3 choose a
// bound, 4 the emptiness test.
template <int Which>
void EnvelopeFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    // Covers SQL NULL as well as texts and numbers: the answer is null, not an error that would
    // stop the statement.
    if (sqlite3_value_type(arguments[0]) != SQLITE_BLOB) {
        sqlite3_result_null(context);
        return;
    }
    // The pointer belongs to SQLite and holds only for this call. The blob is fetched before its
    // length, the order SQLite recommends.
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_value_blob(arguments[0]));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]));
    Box2 box = Box2::Empty();
    bool empty = false;
    if (!BlobEnvelope(data, size, box, empty)) {
        sqlite3_result_null(context);
        return;
    }
    // Emptiness is a proper answer for an empty geometry, while its bounds do not exist and come
    // back as null.
    if constexpr (Which == 4) {
        sqlite3_result_int(context, empty ? 1 : 0);
    } else {
        if (empty) {
            sqlite3_result_null(context);
            return;
        }
        // The order must match the numbers in RegisterGeometryFunctions. For a point at (3, 7) the
        // array is 3, 3, 7, 7, and ST_MinY, number 2, gives 7.
        const double values[] = {box.min.x, box.max.x, box.min.y, box.max.y};
        sqlite3_result_double(context, values[Which]);
    }
}

} // namespace

std::string QuoteName(const std::string& name) {
    static const Data::SQLite::SqliteStatements dialect;
    return dialect.QuoteIdentifier(name);
}

// The names exactly as the table's and the column's, as GDAL names the index.
std::string RtreeName(const std::string& table, const std::string& column) { return "rtree_" + table + "_" + column; }

// The text runs as given, with no bound values and no row handler, so names placed in it need
// QuoteName first.
void Execute(const SQLiteConnection& db, const std::string& sql) {
    db->CreateStatement(sql)->Execute(nullptr, nullptr);
}

// No registry table, no row for this table and a name that is not text all give nullopt. If
// several rows match, the first usable one wins.
std::optional<std::string> GetGeometryColumnName(const SQLiteConnection& db, const std::string& table) {
    if (!db->ContainsTable("gpkg_geometry_columns"))
        return std::nullopt;
    auto statement = db->CreateStatement("SELECT column_name FROM gpkg_geometry_columns WHERE table_name = ?");
    statement->Bind(1, ::Data::Variant::FromString(table));
    std::optional<std::string> name;
    statement->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        if (!name && !row.empty() && row.front().Value.GetType() == ::Data::Structures::ValueType::String)
            name = row.front().Value.GetString();
    });
    return name;
}

// Returns the WKB code in any letter case, so MULTIPOLYGON gives 6. Zero stands for every other
// name, including plain GEOMETRY, and leaves the type open.
std::int32_t GeometryTypeFromName(const std::string& name) {
    static const std::unordered_map<std::string, std::int32_t> types = {{"point", 1},           {"linestring", 2},
                                                                        {"polygon", 3},         {"multipoint", 4},
                                                                        {"multilinestring", 5}, {"multipolygon", 6}};
    const auto found = types.find(Core::ToLower(name));
    return found == types.end() ? 0 : found->second;
}

// Only false is decisive. A blob too short for the 8 header bytes and four doubles, or whose
// envelope is not the plain x and y kind, gives true so that it is not dropped unseen. A flag byte
// of 3 means little-endian with envelope kind 1.
bool EnvelopeIntersectsBoxes(const std::uint8_t* blob, std::size_t size, const std::vector<Box2>& boxes) {
    if (size < 40 || ((blob[3] >> 1) & 7) != 1)
        return true;
    const bool little = (blob[3] & 1) != 0;
    const double x1 = ReadDouble(blob + 8, little), x2 = ReadDouble(blob + 16, little);
    const double y1 = ReadDouble(blob + 24, little), y2 = ReadDouble(blob + 32, little);
    const double minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const double minY = std::min(y1, y2), maxY = std::max(y1, y2);
    // Touching edges count: an envelope from 0 to 10 meets a box from 10 to 20. An empty list of
    // boxes gives false.
    return std::any_of(boxes.begin(), boxes.end(), [&](const Box2& box) {
        return minX <= box.max.x && box.min.x <= maxX && minY <= box.max.y && box.min.y <= maxY;
    });
}

bool DataTypeFromDeclaredType(const std::string& declared, std::int32_t& dataType) {
    using Api::Spatial::AttributeTypes::DataType;
    static const std::unordered_map<std::string, DataType> types = {
        {"boolean", DataType::Boolean},   {"tinyint", DataType::Integer},   {"smallint", DataType::Integer},
        {"mediumint", DataType::Integer}, {"int", DataType::Integer},       {"integer", DataType::Integer},
        {"float", DataType::Double},      {"double", DataType::Double},     {"numeric", DataType::Double},
        {"real", DataType::Double},       {"text", DataType::String},       {"date", DataType::DateTime},
        {"datetime", DataType::DateTime}, {"json", DataType::JsonDocument}, {"blob", DataType::ByteArray}};
    const std::string lowered = Core::ToLower(declared);
    if (const auto found = types.find(lowered); found != types.end()) {
        dataType = static_cast<std::int32_t>(found->second);
        return true;
    }
    // Accepts a length after the name, so TEXT(50) becomes a string although the table holds only
    // the bare word.
    if (lowered.size() >= 4 && lowered.compare(0, 4, "text") == 0) {
        dataType = static_cast<std::int32_t>(DataType::String);
        return true;
    }
    // The type is set even on failure, so the return value alone tells this fallback from a column
    // declared as blob.
    dataType = static_cast<std::int32_t>(DataType::ByteArray);
    return false;
}

void RegisterGeometryFunctions(sqlite3* handle) {
    // Innocuous: the functions read only their argument, so triggers of a file whose
    // schema is not trusted may call them.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    struct Entry {
        const char* Name;
        void (*Function)(sqlite3_context*, int, sqlite3_value**);
    };
    const Entry entries[] = {{"ST_MinX", &EnvelopeFunction<0>},
                             {"ST_MaxX", &EnvelopeFunction<1>},
                             {"ST_MinY", &EnvelopeFunction<2>},
                             {"ST_MaxY", &EnvelopeFunction<3>},
                             {"ST_IsEmpty", &EnvelopeFunction<4>}};
    // The 1 fixes the number of arguments. A refusal throws with SQLite's message, and functions
    // registered earlier in the loop stay registered.
    for (const Entry& entry : entries)
        if (sqlite3_create_function_v2(handle, entry.Name, 1, flags, nullptr, entry.Function, nullptr, nullptr,
                                       nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(handle));
}

} // namespace ZR::Spatial::Shape::Backends::Geopackage
