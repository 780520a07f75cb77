/*
 * Stores shape layers as feature tables in a GeoPackage, a SQLite database with catalogue tables,
 * and keeps the R-tree index, the extents and the reference systems in step with the rows. A new
 * layer replaces any table of its name: the old table and its catalogue rows go, the table and an
 * empty index are created, the rows are inserted, the index is filled in bulk and the triggers
 * come last. An append merges the extent, sets the R-tree triggers aside and writes rows and index
 * entries itself. An update rewrites rows by key and leaves the transaction to its caller. One
 * connection is shared by the whole writer, and the savepoint gpkg_writer lets a failed add,
 * append or index fill be undone inside a caller's transaction.
 */
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include "RtreeBulkLoad.h"

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Data/Interfaces/IDateTime.h>
#include <ZR/Data/SQLite/SqliteStatements.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>
#include <ZR/Spatial/Shape/GeometryInstance.h>
#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace ZR::Spatial::Shape::Backends::Geopackage {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Backends/Geopackage/GeopackageWriterImpl.cpp";
constexpr const char* WriterName = "ZR::Spatial::Shape::Backends::Geopackage::impl::GeopackageWriterImpl";

// Run in this order on a new file: the tables come before the rows and triggers that need them,
// and gpkg_spatial_ref_sys comes before the tables that refer to it. Apart from gpkg_extensions
// the CREATE statements have no IF NOT EXISTS, so a second run on the same file would fail.
const char* const InitializationStatements[] = {
    "PRAGMA application_id = 1196444487",
    "PRAGMA user_version = 10200",
    "CREATE TABLE gpkg_spatial_ref_sys (\nsrs_name TEXT NOT NULL,\nsrs_id INTEGER NOT NULL PRIMARY KEY,\norganization "
    "TEXT NOT NULL,\norganization_coordsys_id INTEGER NOT NULL,\ndefinition TEXT NOT NULL,\ndescription TEXT\n)",
    "INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, organization_coordsys_id, definition) VALUES "
    "('Undefined Cartesian', -1, 'NONE', -1, 'undefined')",
    "INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, organization_coordsys_id, definition) VALUES "
    "('Undefined Geographic', 0, 'NONE', 0, 'undefined')",
    "INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, organization_coordsys_id, definition) VALUES "
    "('WGS84', 4326, 'EPSG', 4326, 'GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
    "84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY["
    "\"EPSG\",\"4326\"]]')",
    "CREATE TABLE gpkg_contents (\ntable_name TEXT NOT NULL PRIMARY KEY,\ndata_type TEXT NOT NULL,\nidentifier TEXT "
    "UNIQUE,\ndescription TEXT DEFAULT '',\nlast_change DATETIME NOT NULL DEFAULT "
    "(strftime('%Y-%m-%dT%H:%M:%fZ','now')),\nmin_x DOUBLE,\nmin_y DOUBLE,\nmax_x DOUBLE,\nmax_y DOUBLE,\nsrs_id "
    "INTEGER,\nCONSTRAINT fk_gc_r_srid FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id))",
    "CREATE TABLE gpkg_geometry_columns (\ntable_name TEXT NOT NULL,\ncolumn_name TEXT NOT NULL,\ngeometry_type_name "
    "TEXT NOT NULL,\nsrs_id INTEGER NOT NULL,\nz TINYINT NOT NULL,\nm TINYINT NOT NULL,\nCONSTRAINT pk_geom_cols "
    "PRIMARY KEY (table_name, column_name),\nCONSTRAINT uk_gc_table_name UNIQUE (table_name),\nCONSTRAINT fk_gc_tn "
    "FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),\nCONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) "
    "REFERENCES gpkg_spatial_ref_sys (srs_id))",
    "CREATE TABLE IF NOT EXISTS gpkg_extensions (\ntable_name TEXT,\ncolumn_name TEXT,\nextension_name TEXT NOT "
    "NULL,\ndefinition TEXT NOT NULL,\nscope TEXT NOT NULL,\nCONSTRAINT ge_tce UNIQUE (table_name, column_name, "
    "extension_name))",
    "CREATE TRIGGER 'gpkg_geometry_columns_z_insert'\nBEFORE INSERT ON 'gpkg_geometry_columns'\nFOR EACH ROW "
    "BEGIN\nSELECT RAISE(ABORT, 'insert on table gpkg_geometry_columns violates constraint: z must be one of 0, 1 or "
    "2')\nWHERE NOT(NEW.z IN (0, 1, 2));\nEND",
    "CREATE TRIGGER 'gpkg_geometry_columns_z_update'\nBEFORE UPDATE OF 'z' ON 'gpkg_geometry_columns'\nFOR EACH ROW "
    "BEGIN\nSELECT RAISE(ABORT, 'update on table gpkg_geometry_columns violates constraint: z must be one of 0, 1 or "
    "2')\nWHERE NOT NEW.z IN (0, 1, 2);\nEND",
    "CREATE TRIGGER 'gpkg_geometry_columns_m_insert'\nBEFORE INSERT ON 'gpkg_geometry_columns'\nFOR EACH ROW "
    "BEGIN\nSELECT RAISE(ABORT, 'insert on table gpkg_geometry_columns violates constraint: m must be one of 0, 1 or "
    "2')\nWHERE NOT(NEW.m IN (0, 1, 2));\nEND",
    "CREATE TRIGGER 'gpkg_geometry_columns_m_update'\nBEFORE UPDATE OF 'm' ON 'gpkg_geometry_columns'\nFOR EACH ROW "
    "BEGIN\nSELECT RAISE(ABORT, 'update on table gpkg_geometry_columns violates constraint: m must be one of 0, 1 or "
    "2')\nWHERE NOT NEW.m IN (0, 1, 2);\nEND",
};

// The same statement as in the list above, kept apart because CreateSpatialIndex runs it again: a
// file that existed before was not set up by this writer and may lack the table.
const char* const ExtensionsTable =
    "CREATE TABLE IF NOT EXISTS gpkg_extensions (\ntable_name TEXT,\ncolumn_name TEXT,\nextension_name TEXT NOT "
    "NULL,\ndefinition TEXT NOT NULL,\nscope TEXT NOT NULL,\nCONSTRAINT ge_tce UNIQUE (table_name, column_name, "
    "extension_name))";

// The target system wins over the source system, since the target is the one the coordinates are
// stored in. Null when the layer has neither; AddLayer then falls back to an undefined srs_id. The
// pointer is borrowed from the layer information and must not outlive it.
ZR::Interfaces::ICrs* LayerCrs(const Shape::impl::MutableShapeLayerInformationImpl& information) {
    return information.TargetCrs ? information.TargetCrs.GetRaw() : information.SourceCrs.GetRaw();
}

// The table definition, the inserts and the triggers take the key column's name from here, so an
// unnamed identifier becomes "fid" in all three and they agree with each other.
std::string IdentifierName(const Shape::impl::MutableShapeLayerInformationImpl& information) {
    return information.IdentifierName.empty() ? std::string("fid") : information.IdentifierName;
}

// The layer's written geometry type: its kind, multi when the layer or any shape is,
// and the Z flag when the layer has it or any point has a height. Shapes carry no
// measures, so no column is declared with M (m = 1 would make M mandatory).
std::int32_t WrittenGeometryType(Shape::impl::ShapeLayerImpl& layer) {
    // The bits 0x1000 and 0x2000 are flags on top of the plain type. For a BaseKind of 2, one
    // multi shape and one with heights, the result is 5 | 0x1000 = 0x1005, a MULTILINESTRING with
    // Z.
    const auto& information = layer.Information();
    const std::int32_t kind = information.BaseKind;
    // A layer without a single base kind keeps just its Z flag. The plain type is then 0, which
    // GeometryTypeName turns into GEOMETRY, and the shapes are not looked at.
    if (kind < 1 || kind > 3)
        return information.GeometryType & 0x1000;
    // Clears both flag bits, so 0x1006 gives 6 and counts as multi even when no shape of the layer
    // has several parts.
    const std::int32_t plain = information.GeometryType & ~0x3000;
    bool multi = plain >= 4 && plain <= 6;
    bool z = (information.GeometryType & 0x1000) != 0;
    const std::int32_t count = layer.GetShapeObjectCount();
    // Stops as soon as both answers are yes, as no later shape can change them. An empty layer
    // keeps what its own type says.
    for (std::int32_t i = 0; i < count && !(multi && z); ++i) {
        const Shape::impl::ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        multi = multi || shape->IsMulti();
        z = z || shape->GetZFlag() != 0;
    }
    return (multi ? kind + 3 : kind) | (z ? 0x1000 : 0);
}

// Works on the plain type without its flags: 0x1005 gives MULTILINESTRING. The table order must
// match the numbers 0 to 6, and a type outside that range gives "NONE" rather than an out-of-range
// read.
std::string GeometryTypeName(std::int32_t type) {
    static const char* const names[] = {"GEOMETRY",   "POINT",           "LINESTRING",  "POLYGON",
                                        "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON"};
    const std::int32_t plain = type & ~0x3000;
    return plain >= 0 && plain <= 6 ? names[plain] : "NONE";
}

// A GeoPackage column type; values without one of their own (JSON, XML, identifiers,
// columns that were only ever null) are kept as text.
std::string ColumnTypeName(std::int32_t valueType) {
    static const Data::SQLite::SqliteStatements dialect;
    std::string name = dialect.VariantToType(valueType);
    if (name == "NULL" || name == "JSON" || name == "XML" || name == "UUID")
        name = "TEXT";
    return name;
}

// A system without an EPSG code as a row of its own, as GDAL writes one: its WKT under
// a free identifier from 100000 on, or the row that already holds the same WKT.
std::int32_t InsertDefinition(const SQLiteConnection& db, const ZR::Interfaces::ICrs& crs) {
    // Looks for the WKT first, so that several layers with the same system share one row; a new
    // row is made only when no identifier was found. The text has to match exactly, so two
    // spellings of one system get two rows.
    const std::string wkt = crs.GetWkt();
    std::int32_t found = 0;
    auto same = db->CreateStatement("SELECT srs_id FROM gpkg_spatial_ref_sys WHERE definition = ? LIMIT 1;");
    same->Bind(1, ::Data::Variant::FromString(wkt));
    same->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        if (!row.empty())
            found = row.front().Value.ToInt32();
    });
    if (found != 0)
        return found;
    // The lowest number handed out is 100000. With 4326 as the highest stored identifier, 4327
    // loses against 100000 and the row gets 100000; with 100000 already taken it gets 100001.
    std::int32_t next = 100000;
    auto highest = db->CreateStatement("SELECT MAX(srs_id) FROM gpkg_spatial_ref_sys;");
    highest->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        // MAX over an empty table gives one row holding NULL, not no row, which is why the type is
        // tested before the value is read.
        if (!row.empty() && row.front().Value.GetType() != ::Data::Structures::ValueType::Null)
            next = std::max(next, row.front().Value.ToInt32() + 1);
    });
    const std::string description = crs.GetDescription();
    auto insert = db->CreateStatement("INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, "
                                      "organization_coordsys_id, definition) VALUES (?, ?, 'NONE', ?, ?);");
    insert->Bind(1, ::Data::Variant::FromString(description.empty() ? std::string("Unknown") : description));
    // The new number serves both as srs_id and as organization_coordsys_id, because the
    // organization is 'NONE' and has no number of its own to offer.
    insert->Bind(2, ::Data::Variant(static_cast<std::int64_t>(next)));
    insert->Bind(3, ::Data::Variant(static_cast<std::int64_t>(next)));
    insert->Bind(4, ::Data::Variant::FromString(wkt));
    insert->Execute(nullptr, nullptr);
    return next;
}

// The srs_id the catalogue gives a table's geometry column; 0 when it has none.
std::int32_t TableSrsId(const SQLiteConnection& db, const std::string& table) {
    // A NULL srs_id also gives 0, the identifier of the 'Undefined Geographic' row. InsertData and
    // UpdateData read the number back through here, so the geometry blobs carry the same srs_id as
    // the catalogue; the catalogue row must therefore be in place before rows are written.
    std::int32_t srsId = 0;
    auto statement = db->CreateStatement("SELECT srs_id FROM gpkg_geometry_columns WHERE table_name = ?;");
    statement->Bind(1, ::Data::Variant::FromString(table));
    statement->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        if (!row.empty() && row.front().Value.GetType() != ::Data::Structures::ValueType::Null)
            srsId = row.front().Value.ToInt32();
    });
    return srsId;
}

// Binds one attribute value in the GeoPackage forms; NULL for a missing value.
void BindValue(Data::SQLite::impl::SQLiteStatementImpl& statement, int index, const ::Data::Variant* value,
               bool dateColumn, const char* function) {
    // The cases are tried in order, dates first, then floats and text, and the statement's own
    // Bind takes what is left. A value that Bind refuses is logged here and does not raise an
    // exception.
    sqlite3_stmt* handle = statement.GetHandle();
    if (value == nullptr) {
        sqlite3_bind_null(handle, index);
    } else if (const ::Data::Interfaces::IDateTime* time = value->IsDateTime() ? value->GetDateTime() : nullptr) {
        // The GeoPackage forms: "YYYY-MM-DD" in DATE columns, else
        // "YYYY-MM-DDTHH:MM:SS.SSSZ" ("Z" left off for a time without a zone).
        const std::string text = Shape::DateTimeText(*time, dateColumn, 3);
        // SQLITE_TRANSIENT makes SQLite take its own copy. The text is local to this branch and is
        // gone before the statement runs.
        sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else if (value->GetType() == ::Data::Structures::ValueType::Float &&
               value->GetKind() == ::Data::Structures::ValueKind::Value) {
        // A REAL of the float's shortest decimal form (0.1f as 0.1), which reads back as
        // the same float.
        char text[32];
        // A plain cast to double would store 0.1f as 0.10000000149011612. Going through the
        // shortest text gives the double nearest to 0.1 instead. The text is not null-terminated,
        // so its end is passed on as written.ptr.
        const auto written = std::to_chars(text, text + sizeof text, value->ToFloat());
        double real = 0.0;
        std::from_chars(text, written.ptr, real);
        sqlite3_bind_double(handle, index, real);
    } else if (value->GetType() == ::Data::Structures::ValueType::String) {
        // Bound as it is: empty text stays empty, not NULL.
        const std::string text = value->ToString();
        sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else if (!statement.Bind(static_cast<std::int32_t>(index), *value))
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "Value type not supported!");
}

// How the layer's shapes are written: in the multi form or not (or each in the single form
// of a column that declares it), with 2 or 3 coordinates.
struct WrittenForm {
    // Taken from a plain type of 4 to 6. GeometryBlob then adds 3 to a shape's single type, so a
    // polygon (3) is written as a multipolygon (6) with one part.
    bool LayerMulti;
    std::int32_t Coordinates;
    // The column declares a type from 1 to 3. A shape with several parts is refused with an
    // exception instead of being split or cut down to its first part.
    bool Single = false;
    // The column declares GEOMETRY: each row in its own kind.
    bool Own = false;
    // Every geometry of the column carries measures (m = 1), which shapes do not keep.
    bool Measured = false;
};

// The identifier a failure names a row by; "new" for a row not yet stored.
std::string RowName(const Shape::impl::ShapeObjectImpl& shape, const Shape::impl::AttributeHeader* idHeader) {
    // Finds the slot by the header object itself, not by its name, so idHeader has to come from
    // the same layer as the shape. A null or empty identifier also gives "new".
    for (const AttributeValueSlot& slot : shape.Values)
        if (slot.Header.GetRaw() == idHeader && !::Data::Structures::IsNullOrEmpty(slot.Value))
            return slot.Value.ToString();
    return "new";
}

// The shape as a GeoPackage geometry blob with its envelope; 0 (and no blob) without points.
// A point, line or polygon of several parts has no single form and is refused for a single
// column, named by its row (a polygon's second outer ring would be a hole outside its shell).
// A row stored in a multi kind (storedMulti) is written back in it, also with one part.
std::size_t GeometryBlob(Shape::impl::ShapeObjectImpl& shape, std::int32_t srsId, const WrittenForm& form,
                         const Shape::impl::AttributeHeader* idHeader, std::vector<std::uint8_t>& blob,
                         bool storedMulti = false) {
    // The result tells the caller whether there is a geometry at all. When it is 0 the blob is
    // left as it was, possibly with the bytes of the row before, so callers must go by the size
    // and not by the contents of the vector.
    const auto& box = shape.Box;
    const std::int32_t coordinates = form.Coordinates;
    // In a multi layer every shape is written in the multi form of its type.
    const std::int32_t shapeType = static_cast<std::int32_t>(shape.GetGeometryType());
    const bool multi = form.LayerMulti || storedMulti;
    // Types 1, 2 and 3 become 4, 5 and 6; a shape that is already multi keeps its type, as does
    // one of a type outside 1 to 3.
    const std::int32_t writtenType = multi && shapeType >= 1 && shapeType <= 3 ? shapeType + 3 : shapeType;
    // Written without its measures, the row would break the file.
    if (form.Measured && shape.HasPoints())
        throw std::runtime_error("Row " + RowName(shape, idHeader) +
                                 " cannot be written: the geometry column holds measures (M), which the layer does "
                                 "not keep");
    // Tested before the blob is touched. The index shapeType - 4 maps 4, 5 and 6 to the single
    // kind the column declares, so a multipolygon is reported against a POLYGON column.
    if (form.Single && shapeType >= 4 && shapeType <= 6) {
        static const char* const kinds[] = {"POINT", "LINESTRING", "POLYGON"};
        throw std::runtime_error("Row " + RowName(shape, idHeader) + " cannot be written: the geometry column is " +
                                 kinds[shapeType - 4] + " and the shape has several parts");
    }
    // A shape without points is not an error: it has size 0 here and is later stored as NULL.
    const std::size_t wkbSize = shape.HasPoints() ? GetWkbSize(writtenType, shape.Parts, coordinates) : 0;
    if (wkbSize == 0)
        return 0;
    // 40 bytes come before the WKB: 8 for the header (two letters, version, flags and the
    // four-byte srs_id) and 32 for the envelope of four doubles. The 21 bytes of a plain 2D point
    // make a blob of 61.
    blob.resize(40 + wkbSize);
    blob[0] = 'G';
    blob[1] = 'P';
    blob[2] = 0;
    // The flags byte announces a little-endian header and an envelope of x and y ranges. It has to
    // agree with the two copies below, which write the machine's own byte order and exactly four
    // doubles; another envelope would change this byte, the 32 and the 40 together.
    blob[3] = 0x03;
    std::memcpy(blob.data() + 4, &srsId, 4);
    // GeoPackage pairs the values by axis: min x, max x, min y, max y. The extent columns of
    // gpkg_contents use another order, with both minima first.
    const double envelope[] = {box.min.x, box.max.x, box.min.y, box.max.y};
    std::memcpy(blob.data() + 8, envelope, 32);
    // A view over the tail of the blob, so the WKB is written straight into place. It must come
    // after the resize, which may move the buffer.
    GeometryInstance view(blob.data() + 40, wkbSize);
    WriteWkb(view, writtenType, shape.Parts, coordinates);
    return wkbSize;
}

// For each header, whether the table declares its column DATE. A header the table has no
// column for fails, also where no row gives it a value.
std::vector<bool> DateColumns(Data::SQLite::impl::SQLiteImpl& db, const std::string& table,
                              const std::vector<Shape::impl::AttributeHeader*>& headers) {
    // The result runs parallel to headers, index for index. Both callers ask for it before their
    // first row, so a missing column stops the write before a row has been changed.
    std::vector<bool> dateColumns(headers.size(), false);
    const auto tableColumns = db.GetTableColumns(table, "main");
    for (std::size_t h = 0; h < headers.size(); ++h) {
        bool found = false;
        for (const auto& info : tableColumns)
            if (sqlite3_stricmp(info.Name.c_str(), headers[h]->GetName()) == 0) {
                // Compared without regard to letter case, as SQLite treats column names and
                // declared types. The whole type must be "date": a DATETIME column gives false and
                // gets the full timestamp.
                dateColumns[h] = sqlite3_stricmp(info.DeclaredType.c_str(), "date") == 0;
                found = true;
            }
        if (!found)
            throw std::runtime_error("table " + table + " has no column named " + headers[h]->GetName());
    }
    return dateColumns;
}

WrittenForm WrittenFormOf(Shape::impl::ShapeLayerImpl& layer) {
    // The form by the layer alone, without looking at a table. Single, Own and Measured stay
    // false, as they describe a stored column.
    const std::int32_t type = WrittenGeometryType(layer);
    const std::int32_t plain = type & ~0x3000;
    return {plain >= 4 && plain <= 6, (type & 0x1000) != 0 ? 3 : 2};
}

// How rows go into a stored table: in the kind its geometry column declares, each row on its
// own. A GEOMETRY column takes each row in its own kind, a multi column every row in the
// multi form, a single column every row in the single form. A column of heights (z = 1) takes
// every row with three coordinates; one of measures (m = 1) takes no row with geometry.
WrittenForm TableFormOf(const SQLiteConnection& db, const std::string& table, Shape::impl::ShapeLayerImpl& layer) {
    // Starts from the layer's form, which stands unchanged when the table has no row in
    // gpkg_geometry_columns. For a table just made by CreateFeatureTable this reads back what was
    // declared there.
    WrittenForm form = WrittenFormOf(layer);
    std::optional<std::string> declared;
    auto statement =
        db->CreateStatement("SELECT geometry_type_name, z, m FROM gpkg_geometry_columns WHERE table_name = ?;");
    statement->Bind(1, ::Data::Variant::FromString(table));
    statement->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        // The value 1 means mandatory. A z of 2 (optional) is not enough to force three
        // coordinates and leaves the layer's own choice standing. The numbers 1 and 2 passed in
        // below are the positions of z and m in the SELECT.
        const auto mandatory = [&](std::size_t column) {
            return row.size() > column && row[column].Value.GetType() != ::Data::Structures::ValueType::Null &&
                   row[column].Value.ToInt64() == 1;
        };
        if (mandatory(1))
            form.Coordinates = 3;
        form.Measured = mandatory(2);
        if (!row.empty() && row.front().Value.GetType() != ::Data::Structures::ValueType::Null)
            declared = row.front().Value.ToString();
    });
    if (!declared)
        return form;
    const std::int32_t kind = GeometryTypeFromName(*declared);
    // At most one of the three flags is set: MULTIPOLYGON (6) gives LayerMulti, POLYGON (3) gives
    // Single and GEOMETRY (0) gives Own. LayerMulti is overwritten here, so the column's
    // declaration beats what the layer would have chosen.
    form.LayerMulti = kind >= 4 && kind <= 6;
    form.Single = kind >= 1 && kind <= 3;
    form.Own = kind == 0;
    return form;
}

// The geometry blob, or NULL for a shape without points (wkbSize 0).
void BindGeometry(sqlite3_stmt* handle, int index, std::size_t wkbSize, const std::vector<std::uint8_t>& blob) {
    // SQLITE_STATIC means SQLite keeps just the pointer. The blob must stay alive and unchanged
    // until the statement has run, so two geometries bound to one statement need two vectors.
    if (wkbSize == 0)
        sqlite3_bind_null(handle, index);
    else
        sqlite3_bind_blob(handle, index, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
}

// One R-tree row (id, min x, max x, min y, max y) through the statement.
template <class Box>
void WriteRtreeRow(Data::SQLite::impl::SQLiteStatementImpl& statement, std::int64_t id, const Box& box) {
    // Serves both the plain insert of InsertData and the insert-or-replace of UpdateData, which
    // have the same five parameters. The caller has to check the box first: SQLite's R-tree
    // refuses a row whose minimum is above its maximum.
    sqlite3_stmt* index = statement.GetHandle();
    sqlite3_bind_int64(index, 1, id);
    sqlite3_bind_double(index, 2, box.min.x);
    sqlite3_bind_double(index, 3, box.max.x);
    sqlite3_bind_double(index, 4, box.min.y);
    sqlite3_bind_double(index, 5, box.max.y);
    statement.Execute(nullptr, nullptr);
}

// Undoes the writer's savepoint. SQLite may already have rolled the whole transaction
// back (a full disk does): then there is nothing to undo, and the first error stays the
// one reported.
void RollBack(const SQLiteConnection& db) {
    // A non-zero autocommit state means that no transaction is open, hence no savepoint either,
    // and ROLLBACK TO would fail.
    if (sqlite3_get_autocommit(db->GetHandle()) != 0)
        return;
    try {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE closes it.
        // Without the second step the next write would run inside a leftover savepoint and a
        // transaction begun here would stay open.
        Execute(db, "ROLLBACK TO gpkg_writer;");
        Execute(db, "RELEASE gpkg_writer;");
    } catch (const std::exception& e) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "RollBack", SourceFile, __LINE__,
                                    "Rolling back failed: %s", e.what());
    }
}

// Logs and does nothing else. The callers set m_failure and, where a savepoint is open, roll back
// themselves.
void LogFailure(const char* function, const std::string& layer, const char* message) {
    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                "Failed to insert new data from %s! Rolling back... Error: [%s]", layer, message);
}

} // namespace

namespace impl {

// Opens a file or creates a new one. An existing file is taken as it is, without its catalogue
// being created or checked; a new one gets the catalogue tables or is removed again.
GeopackageWriterImpl::GeopackageWriterImpl(const std::string& path) {
    const std::filesystem::path file(path);
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // A path that does not exist can come with an error code set as well, and that is the normal
    // case for a new file. So the file type decides, and just the other errors are thrown.
    if (error && status.type() != std::filesystem::file_type::not_found)
        throw std::filesystem::filesystem_error("Cannot query the file", file, error);
    // Has to be known before the database is opened, because opening can create the file and the
    // question would then be answered with yes.
    const bool existed = status.type() != std::filesystem::file_type::not_found;
    m_db = Core::MakeObject<Data::SQLite::impl::SQLiteImpl>(path, false);
    // SQL functions belong to one connection, not to the file, so both constructors register them.
    // The R-tree triggers call functions such as ST_MinX and ST_IsEmpty, which plain SQLite does
    // not have.
    RegisterGeometryFunctions(m_db->GetHandle());
    if (existed)
        return;
    try {
        InitializeGeopackage();
    } catch (const std::exception& exception) {
        // The writer lets go of the connection first, since some systems do not remove a file that
        // is still open. The removal reports into the error code rather than throwing, so the
        // original message is the one passed on.
        m_db = nullptr;
        std::filesystem::remove(file, error);
        const std::string message = Core::StringFormat("Removed created file due exception: %s", exception.what());
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal, WriterName, SourceFile, __LINE__, "%s", message);
        throw std::runtime_error(message);
    }
}

// Shares a connection that is already open. No catalogue is created here, so the database is
// expected to have its gpkg_ tables.
GeopackageWriterImpl::GeopackageWriterImpl(SQLiteConnection db) : m_db(std::move(db)) {
    Core::CheckNotNull(m_db.GetRaw());
    RegisterGeometryFunctions(m_db->GetHandle());
}

// Opens no transaction of its own. If a statement fails half-way, the constructor deletes the
// file, so no partly initialized one is left.
void GeopackageWriterImpl::InitializeGeopackage() {
    for (const char* sql : InitializationStatements)
        Execute(m_db, sql);
}

// Replaces the table of the layer's name, or creates it. A failure inside the savepoint gives
// false, with its message in m_failure; an exception from opening the savepoint itself goes to the
// caller.
bool GeopackageWriterImpl::AddLayer(Shape::impl::ShapeLayerImpl& layer) {
    m_failure.clear();
    auto& information = layer.Information();
    const std::string name = information.Name;
    // A savepoint, so that a write also runs inside a caller's transaction.
    Execute(m_db, "SAVEPOINT gpkg_writer;");
    try {
        // Read before the catalogue rows are deleted, because the R-tree's name is built from the
        // old geometry column. A table whose column was called "geom" would otherwise leave its
        // index behind. The same order holds for the old srs_id below.
        const std::string oldColumn = GetGeometryColumnName(m_db, name).value_or("geometry");
        // A table of "Undefined Cartesian SRS" (-1) replaced by a layer without a system stays one:
        // such a layer reads from it with no system, which would otherwise write it as 0.
        const bool cartesian = m_db->ContainsTable("gpkg_geometry_columns") && TableSrsId(m_db, name) == -1;
        // Dropping the table also drops the triggers on it, so the deletions that follow do not
        // set them off.
        Execute(m_db, "DROP TABLE IF EXISTS " + QuoteName(name) + ";");
        DropSpatialIndex(name, oldColumn);
        // Some of these tables are optional, which is why a missing one is passed over. A leftover
        // row in gpkg_contents or gpkg_geometry_columns would break the primary key when
        // CreateFeatureTable inserts the new one.
        for (const char* table : {"gpkg_contents", "gpkg_geometry_columns", "gpkg_extensions", "gpkg_ogr_contents"}) {
            if (!m_db->ContainsTable(table))
                continue;
            // The drop above ignores ASCII letter case, so does this; the name is bound
            // and matched whole, never as a pattern.
            auto statement =
                m_db->CreateStatement(std::string("DELETE FROM ") + table + " WHERE table_name = ? COLLATE NOCASE;");
            statement->Bind(1, ::Data::Variant::FromString(name));
            statement->Execute(nullptr, nullptr);
        }
        // Without a system the result is -1 or 0, depending on the table being replaced. With one
        // it is the system's own positive number, say 4326, or the number InsertDefinition found
        // or made. The row in gpkg_spatial_ref_sys is seen to before the table refers to it.
        std::int32_t srsId = cartesian ? -1 : 0;
        if (ZR::Interfaces::ICrs* crs = LayerCrs(information)) {
            if (crs->GetSrsId() > 0) {
                InsertSrid(crs->GetSrsId());
                srsId = crs->GetSrsId();
            } else {
                srsId = InsertDefinition(m_db, *crs);
            }
        }
        CreateFeatureTable(layer, srsId);
        // Rows first, the index after them in one pass, the triggers last.
        std::vector<RtreeRow> rtreeRows;
        // The list pointer tells InsertData that the table is new: it keeps the shapes'
        // identifiers and collects the boxes instead of writing them to the index. The last
        // argument, false, has each cell written, with NULL for a missing one.
        InsertData(layer, name, "geometry", &rtreeRows, false);
        InsertRtreeRows(name, "geometry", rtreeRows);
        // With the triggers in place earlier, each insert would have written an index row of its
        // own, and the bulk load would have met an index that was already filled.
        CreateSpatialIndexTriggers(name, IdentifierName(information), "geometry");
        // Commits when this savepoint opened the transaction. Inside a caller's transaction it
        // just joins the changes to it, and the caller still decides.
        Execute(m_db, "RELEASE gpkg_writer;");
        return true;
    } catch (const std::exception& exception) {
        LogFailure("AddLayer", name, exception.what());
        m_failure = exception.what();
        RollBack(m_db);
        return false;
    }
}

// Adds the layer's shapes as new rows to a stored table, whose declared geometry type and columns
// rule; a table that does not exist yet is created through AddLayer.
bool GeopackageWriterImpl::AppendLayer(Shape::impl::ShapeLayerImpl& layer) {
    m_failure.clear();
    auto& information = layer.Information();
    const std::string name = information.Name;
    if (!m_db->ContainsTable(name)) {
        // A table whose name differs only in letter case is never replaced by an append.
        for (const std::string& table : m_db->GetTables())
            if (sqlite3_stricmp(table.c_str(), name.c_str()) == 0) {
                // No savepoint is open at this point, so there is nothing to roll back before
                // returning.
                LogFailure("AppendLayer", name, "A table of that name in other letter case exists");
                m_failure = "A table of that name in other letter case exists";
                return false;
            }
        return AddLayer(layer);
    }
    // A savepoint, so that a write also runs inside a caller's transaction.
    Execute(m_db, "SAVEPOINT gpkg_writer;");
    try {
        // Starts from the stored extent and grows it by the new shapes. A stored (0, 0) to (10,
        // 10) and a shape from (5, 5) to (20, 8) give (0, 0) to (20, 10). Without the stored part
        // the extent would shrink to the appended rows.
        Box2 extent = ReadContentsEntry(name);
        const std::int32_t count = layer.GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i) {
            const auto* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (shape->HasValidBox()) {
                extent.Extend(Geometry::Point2<double>{shape->Box.min.x, shape->Box.min.y});
                extent.Extend(Geometry::Point2<double>{shape->Box.max.x, shape->Box.max.y});
            }
        }
        // Fails when neither the table nor the new shapes have an extent; the stored NULLs then
        // stay.
        if (extent.min.x <= extent.max.x && extent.min.y <= extent.max.y)
            UpdateContentsExtent(name, extent);
        const std::string column = GetGeometryColumnName(m_db, name).value_or("geometry");
        // R-tree triggers write a virtual table, which an untrusted schema may not do
        // from a trigger: they are set aside while the rows and their index rows go in
        // and created again in their standard form, all in this transaction.
        const bool triggers = HasRtreeTrigger(name, column);
        if (triggers)
            for (const char* trigger : {"_insert", "_update1", "_update2", "_update3", "_update4", "_delete"})
                Execute(m_db, "DROP TRIGGER IF EXISTS " + QuoteName(RtreeName(name, column) + trigger) + ";");
        // Passing no list makes InsertData write the index rows itself, one after the other, in
        // place of the absent triggers. It prepares that insert in any case, so the table's R-tree
        // must exist even for an empty layer.
        InsertData(layer, name, column, nullptr, true);
        if (triggers) {
            // The table's own primary key goes before the layer's identifier name, since the
            // triggers refer to the stored column. The layer's name is used when the table
            // declares no key.
            std::string key = IdentifierName(information);
            for (const auto& info : m_db->GetTableColumns(name, "main"))
                if (info.PrimaryKey)
                    key = info.Name;
            CreateSpatialIndexTriggers(name, key, column);
        }
        // Dropping and creating triggers is part of the transaction in SQLite, so on a failure the
        // rollback brings the old ones back along with the rows.
        Execute(m_db, "RELEASE gpkg_writer;");
        return true;
    } catch (const std::exception& exception) {
        LogFailure("AppendLayer", name, exception.what());
        m_failure = exception.what();
        RollBack(m_db);
        return false;
    }
}

// Creates the table, its geometry column entry, an empty R-tree and its contents entry. It expects
// the old table and its catalogue rows to be gone already; the index triggers are left to the
// caller.
void GeopackageWriterImpl::CreateFeatureTable(Shape::impl::ShapeLayerImpl& layer, std::int32_t srsId) {
    auto& information = layer.Information();
    const std::string& name = information.Name;
    const std::string idName = IdentifierName(information);
    const std::int32_t type = WrittenGeometryType(layer);
    const std::string typeName = GeometryTypeName(type);
    // A single INTEGER column as primary key is SQLite's row number under another name. That is
    // why InsertData can bind NULL to it, in spite of NOT NULL, and get a fresh number.
    std::string sql = "CREATE TABLE " + QuoteName(name) + " (\n\t" + QuoteName(idName) + " INTEGER NOT NULL,\n\t" +
                      QuoteName("geometry") + " " + typeName + " NULL";
    for (const auto& header : information.Attributes.GetHeaders()) {
        // The key column is already in the statement. The comparison ignores letter case because
        // SQLite does: "FID" beside "fid" would be a duplicate column.
        if (sqlite3_stricmp(header->GetName(), idName.c_str()) == 0)
            continue;
        // The declared DATE is what DateColumns looks for later, so this choice also decides
        // whether a value is written as a day or as a full timestamp.
        sql += ",\n\t" + QuoteName(header->GetName()) + " " +
               (Shape::IsDateOnly(*header) ? std::string("DATE") : ColumnTypeName(header->GetDataType())) + " NULL";
    }
    sql += ",\n\tCONSTRAINT " + QuoteName("pk_" + name) + " PRIMARY KEY (" + QuoteName(idName) + ")\n)";
    Execute(m_db, sql);

    auto geometryColumn = m_db->CreateStatement("INSERT INTO gpkg_geometry_columns (table_name, column_name, "
                                                "geometry_type_name, srs_id, z, m) VALUES (?, ?, ?, ?, ?, ?);");
    geometryColumn->Bind(1, ::Data::Variant::FromString(name));
    geometryColumn->Bind(2, ::Data::Variant::FromString("geometry"));
    geometryColumn->Bind(3, ::Data::Variant::FromString(typeName));
    geometryColumn->Bind(4, ::Data::Variant(static_cast<std::int64_t>(srsId)));
    geometryColumn->Bind(5, ::Data::Variant(static_cast<std::int64_t>((type & 0x1000) != 0 ? 1 : 0)));
    geometryColumn->Bind(6, ::Data::Variant(static_cast<std::int64_t>((type & 0x2000) != 0 ? 1 : 0)));
    geometryColumn->Execute(nullptr, nullptr);

    CreateSpatialIndex(name, "geometry");

    // Starts as the empty box, whose minimum lies above its maximum until a point is added. Shapes
    // without a valid box do not count.
    Box2 extent = Box2::Empty();
    const std::int32_t count = layer.GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const auto* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        if (shape->HasValidBox()) {
            extent.Extend(Geometry::Point2<double>{shape->Box.min.x, shape->Box.min.y});
            extent.Extend(Geometry::Point2<double>{shape->Box.max.x, shape->Box.max.y});
        }
    }
    auto contents = m_db->CreateStatement("INSERT INTO gpkg_contents (table_name, data_type, identifier, description, "
                                          "min_x, min_y, max_x, max_y, srs_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);");
    contents->Bind(1, ::Data::Variant::FromString(name));
    contents->Bind(2, ::Data::Variant::FromString("features"));
    contents->Bind(3, ::Data::Variant::FromString(name));
    // Bound directly so that the description is empty text and not NULL. The literal lives as long
    // as the program, so SQLite needs no copy.
    sqlite3_bind_text(contents->GetHandle(), 4, "", 0, SQLITE_STATIC);
    // An empty layer has no extent: NULL, as other GeoPackage writers store it.
    if (extent.min.x <= extent.max.x && extent.min.y <= extent.max.y) {
        // Both minima come first here, then both maxima, as in the column list. When this block is
        // skipped, the parameters 5 to 8 stay unbound and SQLite reads them as NULL.
        contents->Bind(5, ::Data::Variant(extent.min.x));
        contents->Bind(6, ::Data::Variant(extent.min.y));
        contents->Bind(7, ::Data::Variant(extent.max.x));
        contents->Bind(8, ::Data::Variant(extent.max.y));
    }
    contents->Bind(9, ::Data::Variant(static_cast<std::int64_t>(srsId)));
    contents->Execute(nullptr, nullptr);
}

// Works in two modes. With rtreeRows the table is new: identifiers are kept and boxes are
// collected for a bulk load. Without it rows are appended: the database numbers them and the index
// is written at once. The table and its catalogue row have to exist in both.
void GeopackageWriterImpl::InsertData(Shape::impl::ShapeLayerImpl& layer, const std::string& table,
                                      const std::string& column, std::vector<RtreeRow>* rtreeRows, bool setCellsOnly) {
    auto& information = layer.Information();
    const std::int32_t srsId = TableSrsId(m_db, table);
    const std::string idName = IdentifierName(information);
    const auto& allHeaders = information.Attributes.GetHeaders();
    Shape::impl::AttributeHeader* idHeader = information.Attributes.FindAttribute(idName);
    // The header counts as the identifier only when its name matches letter for letter, the same
    // test that leaves it out of headers below.
    if (idHeader != nullptr && idName != idHeader->GetName())
        idHeader = nullptr;
    // A new table keeps the shapes' identifiers (other tables refer to them); rows
    // appended to a table get new ones.
    const bool keepIdentifiers = rtreeRows != nullptr && idHeader != nullptr;
    std::vector<Shape::impl::AttributeHeader*> headers;
    for (const auto& header : allHeaders)
        if (idName != header->GetName())
            headers.push_back(header.GetRaw());
    // The parameter number of the first attribute. Parameter 1 is the identifier when identifiers
    // are kept.
    const int first = keepIdentifiers ? 2 : 1;
    // One prepared insert for each set of cells the rows give, made when a row first gives it.
    struct Insert {
        Core::Ptr<Data::SQLite::impl::SQLiteStatementImpl> Statement;
        // The indexes into headers this statement has parameters for, in parameter order.
        std::vector<std::size_t> Cells;
    };
    // The key holds one flag per header. Entries of a std::map do not move when others are added,
    // so the pointer current stays valid while new statements are made.
    std::map<std::vector<char>, Insert> inserts;
    // For headers A, B, C and the flags 1, 0, 1 the statement names A and C, Cells is {0, 2} and
    // the geometry follows as the last parameter. RETURNING hands back the identifier the row got.
    auto prepare = [&](const std::vector<char>& set) {
        Insert made;
        std::string columns, values;
        if (keepIdentifiers) {
            columns += QuoteName(idName) + ", ";
            values += "?, ";
        }
        for (std::size_t h = 0; h < headers.size(); ++h)
            if (set[h] != 0) {
                made.Cells.push_back(h);
                columns += QuoteName(headers[h]->GetName()) + ", ";
                values += "?, ";
            }
        made.Statement = m_db->CreateStatement("INSERT INTO " + QuoteName(table) + " (" + columns + QuoteName(column) +
                                               ") VALUES (" + values + "?) RETURNING " + QuoteName(idName) + ";");
        return made;
    };
    Core::Ptr<Data::SQLite::impl::SQLiteStatementImpl> rtree;
    if (rtreeRows == nullptr)
        rtree =
            m_db->CreateStatement("INSERT INTO " + QuoteName(RtreeName(table, column)) + " VALUES (?, ?, ?, ?, ?);");
    const std::vector<bool> dateColumns = DateColumns(*m_db, table, headers);

    const WrittenForm form = TableFormOf(m_db, table, layer);
    std::set<std::int64_t> usedIdentifiers;
    std::vector<std::uint8_t> blob;
    std::vector<const ::Data::Variant*> values(headers.size());
    // Starts with each flag on. Unless setCellsOnly is true the flags do not change, so a single
    // statement serves the whole layer.
    std::vector<char> set(headers.size(), 1);
    std::vector<char> currentSet;
    const Insert* current = nullptr;
    const std::int32_t count = layer.GetShapeObjectCount();
    if (rtreeRows != nullptr)
        rtreeRows->reserve(static_cast<std::size_t>(count));
    for (std::int32_t s = 0; s < count; ++s) {
        Shape::impl::ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(s));
        for (std::size_t h = 0; h < headers.size(); ++h) {
            const AttributeValueSlot* slot = nullptr;
            // The slot is usually tried at the same index first. As headers leaves the identifier
            // out, the slots behind it are shifted by one: with the identifier in slot 0, header 0
            // sits in slot 1 and the search below finds it.
            if (h < shape->Values.size() && shape->Values[h].Header.GetRaw() == headers[h])
                slot = &shape->Values[h];
            else
                for (const AttributeValueSlot& candidate : shape->Values)
                    if (candidate.Header.GetRaw() == headers[h]) {
                        slot = &candidate;
                        break;
                    }
            // Points into the shape, so it holds until the shape's values change. The identifier
            // is written back further down, after the row has been stored.
            values[h] = slot != nullptr ? &slot->Value : nullptr;
            // A cell that holds Null and was never set is left to the column's default; one
            // set to Null stays NULL.
            if (setCellsOnly)
                set[h] = slot != nullptr &&
                         (slot->IsChanged() || slot->Value.GetType() != ::Data::Structures::ValueType::Null);
        }
        if (current == nullptr || set != currentSet) {
            // The lookup creates an entry with an empty statement for a set not seen before, and
            // prepare fills it. Rows with the same set as the row before skip this step.
            Insert& found = inserts[set];
            if (found.Statement.IsEmpty())
                found = prepare(set);
            current = &found;
            currentSet = set;
        }
        Data::SQLite::impl::SQLiteStatementImpl& insert = *current->Statement;
        sqlite3_stmt* handle = insert.GetHandle();
        if (keepIdentifiers) {
            // A missing, non-integer or repeated identifier is left to the database.
            const ::Data::Variant* value = nullptr;
            for (const AttributeValueSlot& slot : shape->Values)
                if (slot.Header.GetRaw() == idHeader)
                    value = &slot.Value;
            const bool integer = value != nullptr && (value->GetType() == ::Data::Structures::ValueType::Int64 ||
                                                      value->GetType() == ::Data::Structures::ValueType::Int32);
            // The second part is false when the number was already used in this call. Of two
            // shapes with identifier 7, the first keeps it and the second is bound as NULL and
            // gets a new number.
            if (integer && usedIdentifiers.insert(value->ToInt64()).second)
                sqlite3_bind_int64(handle, 1, value->ToInt64());
            else
                sqlite3_bind_null(handle, 1);
        }
        for (std::size_t k = 0; k < current->Cells.size(); ++k) {
            const std::size_t h = current->Cells[k];
            // Parameters follow the position in Cells, values the position in headers. With Cells
            // {0, 2} and first = 2, header 0 goes to parameter 2, header 2 to parameter 3 and the
            // geometry to parameter 4.
            BindValue(insert, static_cast<int>(k) + first, values[h], dateColumns[h], "InsertData");
        }
        const auto& box = shape->Box;
        const std::size_t wkbSize = GeometryBlob(*shape, srsId, form, idHeader, blob);
        BindGeometry(handle, static_cast<int>(current->Cells.size()) + first, wkbSize, blob);
        std::int64_t id = 0;
        // The handler below masks the error code to its low byte, because SQLite may report an
        // extended code: 2067 for a broken UNIQUE constraint becomes 19, SQLITE_CONSTRAINT. Other
        // errors are thrown on unchanged.
        try {
            insert.Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
                if (!row.empty())
                    id = row.front().Value.ToInt64();
            });
        } catch (const std::exception& refused) {
            // A row a constraint refuses is named (an appended one has no identifier before the
            // table gives it one); other failures are the file's, not the row's.
            if ((sqlite3_errcode(m_db->GetHandle()) & 0xff) != SQLITE_CONSTRAINT)
                throw;
            throw std::runtime_error("Row " + (keepIdentifiers ? RowName(*shape, idHeader) : std::string("new")) +
                                     " cannot be written: " + refused.what());
        }
        // Puts the stored key into the shape, so that its later updates can find the row. This
        // also replaces an identifier the database had to choose anew.
        if (idHeader != nullptr)
            shape->SetAttributeValue(idHeader, ::Data::Variant(id), false);
        // A row without a geometry or with an empty box has no index entry. The comparisons are
        // also false for NaN, which keeps such boxes out.
        if (wkbSize != 0 && box.min.x <= box.max.x && box.min.y <= box.max.y) {
            if (rtreeRows != nullptr) {
                rtreeRows->push_back({id, box.min.x, box.max.x, box.min.y, box.max.y});
            } else {
                WriteRtreeRow(*rtree, id, box);
            }
        }
    }
}

// Expects the empty R-tree that CreateSpatialIndex made, and the boxes InsertData collected, which
// are already known to be valid. It runs once, after the last row.
void GeopackageWriterImpl::InsertRtreeRows(const std::string& table, const std::string& column,
                                           const std::vector<RtreeRow>& rows) {
    // The index of a new table is packed at once rather than grown row by row.
    std::vector<RtreeBox> boxes;
    boxes.reserve(rows.size());
    for (const RtreeRow& row : rows)
        boxes.push_back({row.Id, row.MinX, row.MaxX, row.MinY, row.MaxY});
    BulkLoadRtree(m_db->GetHandle(), RtreeName(table, column), boxes);
}

// Rewrites stored rows by key. It opens no savepoint and catches nothing, so a caller that wants
// all rows or none has to provide the transaction. The geometry is left alone when geometry is
// false.
void GeopackageWriterImpl::UpdateData(Shape::impl::ShapeLayerImpl& layer, const std::string& table,
                                      const std::string& idColumn, const std::string& column, bool indexed,
                                      bool geometry) {
    auto& information = layer.Information();
    const std::int32_t srsId = TableSrsId(m_db, table);
    const auto& allHeaders = information.Attributes.GetHeaders();
    Shape::impl::AttributeHeader* idHeader = information.Attributes.FindAttribute(idColumn);
    if (idHeader == nullptr)
        throw std::runtime_error("Table does not contain primary key!");
    std::vector<Shape::impl::AttributeHeader*> headers;
    std::string assignments;
    for (const auto& header : allHeaders) {
        // The key is not among the assignments: it is bound last, in the WHERE clause, and a row's
        // number does not change here.
        if (idColumn == header->GetName())
            continue;
        headers.push_back(header.GetRaw());
        assignments += (assignments.empty() ? "" : ", ") + QuoteName(header->GetName()) + " = ?";
    }
    const WrittenForm form = TableFormOf(m_db, table, layer);
    // A GEOMETRY column's row stored in a multi kind stays in it when it has one part: the
    // statement reads the stored blob and takes the first blob for it, the second otherwise.
    const bool own = geometry && form.Own;
    // In the CASE form the geometry takes two parameters, the multi blob first and the blob in the
    // shape's own kind second. SQLite picks one for each row by what is stored there.
    if (geometry)
        assignments += (assignments.empty() ? "" : ", ") + QuoteName(column) + " = " +
                       (own ? "CASE WHEN " + Data::SQLite::StoredMultiSql(QuoteName(column)) + " THEN ? ELSE ? END"
                            : std::string("?"));
    // Nothing to set: every row stays as it is.
    if (assignments.empty())
        return;
    // Without a new geometry the box cannot change, so the index is left as it is.
    indexed = indexed && geometry;
    auto update = m_db->CreateStatement("UPDATE " + QuoteName(table) + " SET " + assignments + " WHERE " +
                                        QuoteName(idColumn) + " = ?;");
    Core::Ptr<Data::SQLite::impl::SQLiteStatementImpl> replace, remove;
    if (indexed) {
        // Replaces because the row may already have an entry. The delete is for a row whose new
        // geometry is empty and must disappear from the index.
        replace = m_db->CreateStatement("INSERT OR REPLACE INTO " + QuoteName(RtreeName(table, column)) +
                                        " VALUES (?, ?, ?, ?, ?);");
        remove = m_db->CreateStatement("DELETE FROM " + QuoteName(RtreeName(table, column)) + " WHERE id = ?;");
    }
    const std::vector<bool> dateColumns = DateColumns(*m_db, table, headers);
    // Attributes come first, then the geometry, then the key. With 3 headers the geometry is
    // parameter 4 and the key 5; with two geometry parameters the key is 6, and without a geometry
    // it is 4.
    const int geometryIndex = static_cast<int>(headers.size()) + 1;
    const int keyIndex = geometryIndex + (own ? 2 : geometry ? 1 : 0);
    // Two vectors because both blobs are bound without a copy and must exist side by side until
    // the statement has run.
    std::vector<std::uint8_t> blob, multiBlob;
    for (std::int32_t s = 0; s < layer.GetShapeObjectCount(); ++s) {
        Shape::impl::ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(s));
        const ::Data::Variant* id = nullptr;
        for (const AttributeValueSlot& slot : shape->Values)
            if (slot.Header.GetRaw() == idHeader)
                id = &slot.Value;
        // A shape without its row's key names no row.
        if (id == nullptr || id->GetKind() != ::Data::Structures::ValueKind::Value ||
            id->GetType() == ::Data::Structures::ValueType::Null)
            continue;
        // A header the shape has no slot for is bound as NULL, so the update clears that column.
        // This differs from an append, which leaves such cells to the column's default.
        for (std::size_t h = 0; h < headers.size(); ++h) {
            const ::Data::Variant* value = nullptr;
            for (const AttributeValueSlot& slot : shape->Values)
                if (slot.Header.GetRaw() == headers[h]) {
                    value = &slot.Value;
                    break;
                }
            BindValue(*update, static_cast<int>(h) + 1, value, dateColumns[h], "UpdateData");
        }
        sqlite3_stmt* handle = update->GetHandle();
        const std::int64_t key = id->ToInt64();
        const std::size_t wkbSize = geometry ? GeometryBlob(*shape, srsId, form, idHeader, blob) : 0;
        // The blob is built while the arguments are evaluated, before BindGeometry reads the
        // vector through its reference. The last argument asks for the multi form even for a shape
        // with one part.
        if (own)
            BindGeometry(handle, geometryIndex, GeometryBlob(*shape, srsId, form, idHeader, multiBlob, true),
                         multiBlob);
        if (geometry)
            BindGeometry(handle, own ? geometryIndex + 1 : geometryIndex, wkbSize, blob);
        sqlite3_bind_int64(handle, keyIndex, key);
        update->Execute(nullptr, nullptr);
        if (!indexed)
            continue;
        const auto& box = shape->Box;
        if (wkbSize != 0 && box.min.x <= box.max.x && box.min.y <= box.max.y) {
            WriteRtreeRow(*replace, key, box);
        } else {
            sqlite3_bind_int64(remove->GetHandle(), 1, key);
            remove->Execute(nullptr, nullptr);
        }
    }
}

// The insert trigger stands for the whole set, so its suffix must stay the one
// CreateSpatialIndexTriggers uses.
bool GeopackageWriterImpl::HasRtreeTrigger(const std::string& table, const std::string& column) {
    auto statement = m_db->CreateStatement("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?;");
    statement->Bind(1, ::Data::Variant::FromString(RtreeName(table, column) + "_insert"));
    std::int64_t count = 0;
    statement->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        if (!row.empty())
            count = row.front().Value.ToInt64();
    });
    return count != 0;
}

void GeopackageWriterImpl::InsertSrid(std::int32_t code) {
    Data::SQLite::SQLite handle(m_db);
    // A system already stored is kept with its present definition, so adding a second layer in
    // 4326 leaves the row untouched.
    if (handle.CountRows("gpkg_spatial_ref_sys", "srs_id", static_cast<std::int64_t>(code)) != 0) {
        Platform::Logger::LogRecord(Platform::Logger::LevelInfo, "InsertSrid", SourceFile, __LINE__,
                                    "Epsg already exists so it won't be added. srs_id = %d", code);
        return;
    }
    // A code that cannot be resolved is logged and the method returns without a row and without an
    // exception.
    const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(code);
    if (crs.IsEmpty()) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "InsertSrid", SourceFile, __LINE__,
                                    "Invalid epsg code. %d", code);
        return;
    }
    auto statement = m_db->CreateStatement("INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, "
                                           "organization_coordsys_id, definition) VALUES (?, ?, ?, ?, ?);");
    statement->Bind(1, ::Data::Variant::FromString(crs->GetDescription()));
    statement->Bind(2, ::Data::Variant(static_cast<std::int64_t>(crs->GetSrsId())));
    statement->Bind(3, ::Data::Variant::FromString("EPSG"));
    statement->Bind(4, ::Data::Variant(static_cast<std::int64_t>(crs->GetSrsId())));
    statement->Bind(5, ::Data::Variant::FromString(crs->GetWkt()));
    statement->Execute(nullptr, nullptr);
}

// The stored extent, or the empty box when the table is missing, has no contents entry or has a
// NULL among its four values. The empty box can be extended further without a special case.
Box2 GeopackageWriterImpl::ReadContentsEntry(const std::string& table) {
    Box2 box = Box2::Empty();
    if (!m_db->ContainsTable(table))
        return box;
    auto statement =
        m_db->CreateStatement("SELECT min_x, min_y, max_x, max_y FROM gpkg_contents WHERE table_name = ?;");
    statement->Bind(1, ::Data::Variant::FromString(table));
    sqlite3_stmt* handle = statement->GetHandle();
    // Stepped by hand to see the column types. The statement therefore has to be reset on each way
    // out, also before the exception, or it would keep its read open.
    if (sqlite3_step(handle) == SQLITE_ROW) {
        bool valid = true;
        for (int i = 0; i < 4; ++i) {
            const int kind = sqlite3_column_type(handle, i);
            if (kind == SQLITE_NULL)
                valid = false; // no extent yet (an empty table)
            else if (kind != SQLITE_INTEGER && kind != SQLITE_FLOAT) {
                sqlite3_reset(handle);
                throw std::runtime_error("Invalid value!");
            }
        }
        if (valid) {
            // Two corners, in the order of the SELECT: columns 0 and 1 are the minimum, 2 and 3
            // the maximum.
            box.Extend(Geometry::Point2<double>{sqlite3_column_double(handle, 0), sqlite3_column_double(handle, 1)});
            box.Extend(Geometry::Point2<double>{sqlite3_column_double(handle, 2), sqlite3_column_double(handle, 3)});
        }
    }
    sqlite3_reset(handle);
    return box;
}

// Overwrites the four values, it does not merge. AppendLayer reads the old extent first and passes
// the combined box.
void GeopackageWriterImpl::UpdateContentsExtent(const std::string& table, const Box2& box) {
    auto statement = m_db->CreateStatement(
        "UPDATE gpkg_contents SET min_x = ?, min_y = ?, max_x = ?, max_y = ? WHERE table_name = ?;");
    statement->Bind(1, ::Data::Variant(box.min.x));
    statement->Bind(2, ::Data::Variant(box.min.y));
    statement->Bind(3, ::Data::Variant(box.max.x));
    statement->Bind(4, ::Data::Variant(box.max.y));
    statement->Bind(5, ::Data::Variant::FromString(table));
    statement->Execute(nullptr, nullptr);
}

// Creates the index empty; the rows come from a bulk load, from InsertData or from
// FillSpatialIndex. An R-tree of the same name must be gone before, as the CREATE has no IF NOT
// EXISTS.
void GeopackageWriterImpl::CreateSpatialIndex(const std::string& table, const std::string& column) {
    Execute(m_db,
            "CREATE VIRTUAL TABLE " + QuoteName(RtreeName(table, column)) + " USING rtree(id, minx, maxx, miny, maxy)");
    Execute(m_db, ExtensionsTable);
    // A registration left by an earlier index of the table is kept, not duplicated.
    auto statement = m_db->CreateStatement(
        "INSERT OR IGNORE INTO gpkg_extensions (table_name, column_name, extension_name, definition, scope) VALUES "
        "(?, ?, 'gpkg_rtree_index', 'GeoPackage 1.0 Specification Annex L', 'write-only')");
    statement->Bind(1, ::Data::Variant::FromString(table));
    statement->Bind(2, ::Data::Variant::FromString(column));
    statement->Execute(nullptr, nullptr);
}

// Removes the triggers before the tables they write to, so none is left pointing at a missing
// index. Parts that do not exist are passed over, which lets AddLayer call this for a new table
// too.
void GeopackageWriterImpl::DropSpatialIndex(const std::string& table, const std::string& column) {
    const std::string name = RtreeName(table, column);
    for (const char* trigger : {"_insert", "_update1", "_update2", "_update3", "_update4", "_delete"})
        Execute(m_db, "DROP TRIGGER IF EXISTS " + QuoteName(name + trigger) + ";");
    // Dropping the virtual table takes its _node, _parent and _rowid tables with it. The other
    // three names catch such tables when they were left behind without it.
    for (const char* suffix : {"", "_node", "_parent", "_rowid"})
        Execute(m_db, "DROP TABLE IF EXISTS " + QuoteName(name + suffix) + ";");
}

// Builds index rows from the stored geometries. The insert does not replace, so the index should
// be empty beforehand. Unlike the layer methods, this one throws its errors on after rolling back
// and does not set m_failure.
void GeopackageWriterImpl::FillSpatialIndex(const std::string& table, const std::string& idColumn,
                                            const std::string& column) {
    // Both statements are prepared before the savepoint is opened, so a missing table or index is
    // reported with nothing to undo.
    auto rtree =
        m_db->CreateStatement("INSERT INTO " + QuoteName(RtreeName(table, column)) + " VALUES (?, ?, ?, ?, ?);");
    auto select = m_db->CreateStatement("SELECT " + QuoteName(idColumn) + " AS fid, " + QuoteName(column) +
                                        " AS geom FROM " + QuoteName(table) + ";");
    // A savepoint, so that a write also runs inside a caller's transaction.
    Execute(m_db, "SAVEPOINT gpkg_writer;");
    try {
        sqlite3_stmt* rows = select->GetHandle();
        int result;
        while ((result = sqlite3_step(rows)) == SQLITE_ROW) {
            std::int64_t id = 0;
            // A view or a loosely typed column can give the key as a real number, which is cut to
            // an integer: 3.0 becomes 3.
            switch (sqlite3_column_type(rows, 0)) {
            case SQLITE_FLOAT: id = static_cast<std::int64_t>(sqlite3_column_double(rows, 0)); break;
            case SQLITE_BLOB: throw std::runtime_error("Must be value type!");
            default: id = sqlite3_column_int64(rows, 0); break;
            }
            const int kind = sqlite3_column_type(rows, 1);
            if (kind == SQLITE_NULL)
                continue;
            if (kind != SQLITE_BLOB)
                throw std::runtime_error("Must be array type! Meaning: Must implement Data::IArray interface");
            // The bytes belong to SQLite and stay valid until the next step, which comes after the
            // envelope has been read.
            Gpkg::GeopackageGeometryInstance blob(static_cast<const std::uint8_t*>(sqlite3_column_blob(rows, 1)),
                                                  static_cast<std::size_t>(sqlite3_column_bytes(rows, 1)));
            blob.LocateWkb();
            const Box2 box = blob.GetEnvelope2d();
            // An empty geometry has no valid envelope and gets no index row, the same rule the
            // triggers follow.
            if (!(box.min.x <= box.max.x && box.min.y <= box.max.y))
                continue;
            sqlite3_stmt* index = rtree->GetHandle();
            sqlite3_bind_int64(index, 1, id);
            sqlite3_bind_double(index, 2, box.min.x);
            sqlite3_bind_double(index, 3, box.max.x);
            sqlite3_bind_double(index, 4, box.min.y);
            sqlite3_bind_double(index, 5, box.max.y);
            rtree->Execute(nullptr, nullptr);
        }
        // The loop ends on the last row and on an error alike. Without this test a read that broke
        // off would be released as a complete index.
        if (result != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db->GetHandle()));
        sqlite3_reset(rows);
        Execute(m_db, "RELEASE gpkg_writer;");
    } catch (...) {
        sqlite3_reset(select->GetHandle());
        RollBack(m_db);
        throw;
    }
}

// Creates the six triggers that keep the index in step with later changes to the table. Their
// suffixes are repeated in AppendLayer and DropSpatialIndex and must be changed there as well. An
// existing trigger of the same name makes this fail.
void GeopackageWriterImpl::CreateSpatialIndexTriggers(const std::string& table, const std::string& idColumn,
                                                      const std::string& column) {
    const std::string rtree = RtreeName(table, column);
    const std::string t = QuoteName(table), c = QuoteName(column), i = QuoteName(idColumn), r = QuoteName(rtree);
    // Ends with the END of the trigger body, so the triggers that use it add none of their own.
    const std::string values = " VALUES (NEW." + i + ",ST_MinX(NEW." + c + "), ST_MaxX(NEW." + c + "),ST_MinY(NEW." +
                               c + "), ST_MaxY(NEW." + c + ")); END";
    Execute(m_db, "CREATE TRIGGER " + QuoteName(rtree + "_insert") + " AFTER INSERT ON " + t + " WHEN (new." + c +
                      " NOT NULL AND NOT ST_IsEmpty(NEW." + c + ")) BEGIN INSERT OR REPLACE INTO " + r + values);
    // The first two update triggers cover a changed geometry under the same key: this one stores
    // the new box, the next one removes the entry when the geometry became NULL or empty.
    Execute(m_db, "CREATE TRIGGER " + QuoteName(rtree + "_update1") + " AFTER UPDATE OF " + c + " ON " + t +
                      " WHEN OLD." + i + " = NEW." + i + " AND (NEW." + c + " NOTNULL AND NOT ST_IsEmpty(NEW." + c +
                      ")) BEGIN INSERT OR REPLACE INTO " + r + values);
    Execute(m_db, "CREATE TRIGGER " + QuoteName(rtree + "_update2") + " AFTER UPDATE OF " + c + " ON " + t +
                      " WHEN OLD." + i + " = NEW." + i + " AND (NEW." + c + " ISNULL OR ST_IsEmpty(NEW." + c +
                      ")) BEGIN DELETE FROM " + r + " WHERE id = OLD." + i + "; END");
    // The other two cover a changed key and watch the whole row, not just the geometry column. For
    // a key changed from 5 to 9, this one deletes entry 5 and writes entry 9.
    Execute(m_db, "CREATE TRIGGER " + QuoteName(rtree + "_update3") + " AFTER UPDATE ON " + t + " WHEN OLD." + i +
                      " != NEW." + i + " AND (NEW." + c + " NOTNULL AND NOT ST_IsEmpty(NEW." + c +
                      ")) BEGIN DELETE FROM " + r + " WHERE id = OLD." + i + "; INSERT OR REPLACE INTO " + r + values);
    // The key changed and the row has no geometry now, so the entries of both the old and the new
    // key are removed.
    Execute(m_db, "CREATE TRIGGER " + QuoteName(rtree + "_update4") + " AFTER UPDATE ON " + t + " WHEN OLD." + i +
                      " != NEW." + i + " AND (NEW." + c + " ISNULL OR ST_IsEmpty(NEW." + c + ")) BEGIN DELETE FROM " +
                      r + " WHERE id IN (OLD." + i + ", NEW." + i + "); END");
    Execute(m_db, "CREATE TRIGGER " + QuoteName(rtree + "_delete") + " AFTER DELETE ON " + t + " WHEN old." + c +
                      " NOT NULL BEGIN DELETE FROM " + r + " WHERE id = OLD." + i + "; END");
}

// For the table roads and the columns a and b this makes roads_a_b_idx on ("a","b"), in the order
// given. An index of that name is left as it is, whatever it covers. The list must not be empty,
// since SQL allows no index without columns.
void GeopackageWriterImpl::CreateAttributeIndex(const std::string& table, const std::vector<std::string>& columns) {
    std::string list, joined;
    for (const std::string& column : columns) {
        list += (list.empty() ? "" : ",") + QuoteName(column);
        joined += "_" + column;
    }
    Execute(m_db, "CREATE INDEX IF NOT EXISTS " + QuoteName(table + joined + "_idx") + " ON " + QuoteName(table) +
                      " (" + list + ");");
}

} // namespace impl

} // namespace ZR::Spatial::Shape::Backends::Geopackage
