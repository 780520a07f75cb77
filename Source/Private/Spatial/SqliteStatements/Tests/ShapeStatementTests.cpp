// Shape statements of the SQLite dialect: shapes written into a GeoPackage that GDAL
// made, read back by GDAL with their attributes and geometries.
#include "DialectTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/GeopackageShapeBlob.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZR/Data/Sql/SqlLiteral.h>

#include <Data/Array.h>

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/TempFolder.h>

#include <cstring>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

using namespace DialectTests;
using ::Data::Structures::ValueType;
using ZR::Data::Sql::TableDescriptor;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

namespace {

bool HasPythonGdal() { return std::system("/usr/bin/python3 -c 'from osgeo import ogr' >/dev/null 2>&1") == 0; }

std::string PythonOutput(const std::string& script) {
    const auto result = ZrTesting::RunPython(script);
    EXPECT_EQ(result.status, 0) << script;
    return result.output;
}

// An empty GeoPackage layer made by GDAL: fid, geom, species, height and na"me.
void CreateGeopackage(const std::string& path) {
    // No spatial index means no R-tree triggers, which call ST_ functions that a plain SQLite
    // connection lacks. Setting ds to None closes the file. The path enters a Python literal
    // unescaped, so it must hold no quote or backslash.
    PythonOutput("from osgeo import ogr, osr\n"
                 "ds = ogr.GetDriverByName('GPKG').CreateDataSource('" +
                 path +
                 "')\n"
                 "srs = osr.SpatialReference(); srs.ImportFromEPSG(3794)\n"
                 "layer = ds.CreateLayer('trees', srs, ogr.wkbPoint, ['SPATIAL_INDEX=NO', 'FID=fid'])\n"
                 "for name, kind in [('species', ogr.OFTString), ('height', ogr.OFTReal), ('na\"me', ogr.OFTString)]:\n"
                 "    layer.CreateField(ogr.FieldDefn(name, kind))\n"
                 "ds = None\n");
}

// GDAL's view of the features: fid, species, height, na"me and the geometry as WKT.
std::string GdalFeatures(const std::string& path) {
    // Reads in a separate process, so uncommitted changes do not show. repr prints the height in
    // full precision, which lets 0.1 and 1e+300 be compared as text.
    return PythonOutput(
        "from osgeo import ogr\n"
        "ds = ogr.Open('" +
        path +
        "')\n"
        "for f in ds.GetLayerByName('trees'):\n"
        "    print(f.GetFID(), f.GetField('species'), repr(f.GetField('height')), f.GetField('na\"me'),\n"
        "          f.GetGeometryRef().ExportToWkt(), sep='|')\n");
}

// The names and the CRS repeat what CreateGeopackage sets up, so the statements fit that table.
// The order of the headers is also the order of the columns in the generated SQL and of the values
// bound to the prepared insert.
Core::Ptr<ShapeLayerImpl> Layer() {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("trees");
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    for (const auto& [name, type] : {std::pair{"fid", ValueType::Int64}, std::pair{"species", ValueType::String},
                                     std::pair{"height", ValueType::Double}, std::pair{"na\"me", ValueType::String}})
        EXPECT_NE(layer->AddAttributeHeader(name, static_cast<std::int32_t>(type), nullptr), nullptr);
    return layer;
}

void Set(ShapeObjectImpl* shape, const char* name, const Variant& value) {
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(shape->SetAttributeValueByNameOrAlias(name, &value, error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
}

// Callers get a plain pointer and keep the layer alive while they use it; the test that drops its
// layer wraps the shape in a Core::Ptr first.
ShapeObjectImpl* AddTree(ShapeLayerImpl& layer, const char* wkt, std::int64_t fid, const char* species, double height,
                         const char* note) {
    ShapeObjectImpl* shape = layer.AddShapeObjectFromWkt(wkt);
    Set(shape, "fid", Variant(fid));
    Set(shape, "species", Variant::FromString(species));
    Set(shape, "height", Variant(height));
    Set(shape, "na\"me", Variant::FromString(note));
    return shape;
}

Variant GeometryBlob(ShapeObjectImpl& shape) {
    const auto blob = ZR::Spatial::Shape::Gpkg::CreateGeometryInstance(shape);
    ::Data::Array bytes;
    bytes.GetInterface()->Assign(blob.GetData(), 1, blob.GetSize());
    return Variant(bytes.GetInterface());
}

// fid is the key of updates and deletes and what the prepared insert returns. It must also name a
// layer attribute, from which the id is read.
const TableDescriptor Trees{"trees", "", "geom", "fid"};

} // namespace

// Compares exact text, so a change to spacing, quoting or column order shows up here. ${VALUE}
// must come through as ordinary data, not be filled in as a placeholder.
TEST(SqliteShapeStatements, FragmentsFollowTheLayer) {
    auto layer = Layer();
    ShapeObjectImpl* shape = AddTree(*layer, "POINT(1 2)", 7, "O'Brien", 2.5, "${VALUE}");
    const ZR::Data::SQLite::SqliteStatements dialect;
    EXPECT_EQ(dialect.InsertShapeSql_Columns(layer, Trees), "\"fid\", \"species\", \"height\", \"na\"\"me\", \"geom\"");
    EXPECT_EQ(dialect.InsertShapeSql_Columns(ZR::Spatial::Shape::impl::CreateShapeLayer(1), Trees), "\"geom\"");
    // The prepared form leaves out fid although the layer has it, so four placeholders cover
    // species, height, na"me and geom, and RETURNING hands back the id the database picks.
    EXPECT_EQ(dialect.InsertShapeSqlPrepared(layer, Trees),
              "INSERT INTO \"trees\" (\"species\", \"height\", \"na\"\"me\", \"geom\") VALUES (?, ?, ?, ?) RETURNING "
              "\"fid\";");
    const std::string blob = ZR::Data::Sql::ToHexBlobLiteral(GeometryBlob(*shape));
    // The 18 characters are X' and eight header bytes. The last four bytes are the SRID in
    // little-endian order: D2 0E 00 00 is 0x0ED2, or 3794, the EPSG code set in Layer.
    EXPECT_EQ(blob.substr(0, 18), "X'47500005D20E0000");
    const std::string insert = dialect.InsertShapeSql(shape, Trees, {});
    EXPECT_EQ(insert, "INSERT INTO \"trees\" (\"fid\", \"species\", \"height\", \"na\"\"me\", \"geom\") VALUES "
                      "(7,'O''Brien',2.5,'${VALUE}'," +
                          blob + ");");
    EXPECT_EQ(dialect.UpdateShapeSql(shape, Trees, {}),
              "UPDATE \"trees\" SET \"species\" = 'O''Brien',\"height\" = 2.5,\"na\"\"me\" = '${VALUE}',\"geom\" = " +
                  blob + " WHERE \"fid\" = 7;;");
    // The geometry kept: the attributes alone, or the key set to itself where there are none.
    ZR::Data::Sql::GeometryExportOptions kept;
    kept.Flag = ZR::Data::Sql::GeometryKept | ZR::Data::Sql::GeometryOwnKind;
    EXPECT_EQ(dialect.UpdateShapeSql(shape, Trees, kept),
              "UPDATE \"trees\" SET \"species\" = 'O''Brien',\"height\" = 2.5,\"na\"\"me\" = '${VALUE}' WHERE "
              "\"fid\" = 7;;");
    // This layer has only the id, which SET normally leaves out, so with the geometry kept nothing
    // would be left to assign. SQL does not allow an empty SET list; fid = fid keeps the statement
    // valid without changing the row.
    auto bare = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    bare->AddAttributeHeader("fid", static_cast<std::int32_t>(ValueType::Int64), nullptr);
    ShapeObjectImpl* keyOnly = bare->AddShapeObjectFromWkt("POINT (1 2)");
    Set(keyOnly, "fid", Variant(std::int64_t{8}));
    EXPECT_EQ(dialect.UpdateShapeSql(keyOnly, Trees, kept),
              "UPDATE \"trees\" SET \"fid\" = \"fid\" WHERE \"fid\" = 8;;");
    EXPECT_EQ(dialect.DeleteShapeSql(shape, Trees), "DELETE FROM \"trees\" WHERE \"fid\" = 7;");
}

// The WKB type of the blob a statement writes, read from its hex literal (X'...').
std::uint32_t WrittenWkbType(const std::string& statement) {
    // Taking the last hex literal works because the geometry is the last value these statements
    // write. byte(i) reads two hex digits, counted from after the X'.
    const std::size_t at = statement.rfind("X'");
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(std::stoul(statement.substr(at + 2 + 2 * i, 2), nullptr, 16));
    };
    // Envelope sizes in bytes, by the indicator in bits 1 to 3 of the flags byte, which must be 0
    // to 4 here. Flags 05 give (5 >> 1) & 7 = 2, so a 48-byte envelope follows the 8-byte header
    // and the WKB starts at byte 56.
    static const std::size_t envelopes[] = {0, 32, 48, 48, 64};
    const std::size_t wkb = 8 + envelopes[(byte(3) >> 1) & 7];
    const bool little = byte(wkb) == 1;
    std::uint32_t type = 0;
    // The byte order mark decides the shifts: 04 00 00 00 after a 1 and 00 00 00 04 after a 0 both
    // give 4.
    for (std::size_t i = 0; i < 4; ++i)
        type |= byte(wkb + 1 + i) << (8 * (little ? i : 3 - i));
    return type;
}

// A column of a multi kind takes a one-part shape in the multi form of its kind, inserted or
// updated; without the flag, and for a shape of several parts, the shape's own kind is written.
TEST(SqliteShapeStatements, AMultiColumnTakesOnePartShapesInItsMultiForm) {
    const ZR::Data::SQLite::SqliteStatements dialect;
    ZR::Data::Sql::GeometryExportOptions multi;
    multi.Flag = ZR::Data::Sql::GeometryMulti;
    // Each case lists the layer kind, the WKT, the type written by default and the type written
    // with the multi flag. A WKB multi type is its single type plus 3, so POINT goes from 1 to 4.
    // The first polygon has a hole, which is a second ring and not a second part, so it is
    // promoted too.
    const std::vector<std::tuple<std::int32_t, std::string, std::uint32_t, std::uint32_t>> cases = {
        {1, "POINT (1 2)", 1, 4},
        {1, "MULTIPOINT ((1 2), (3 4))", 4, 4},
        {2, "LINESTRING (0 0, 1 1)", 2, 5},
        {2, "MULTILINESTRING ((0 0, 1 1), (5 5, 6 6))", 5, 5},
        {3, "POLYGON ((0 0, 0 9, 9 9, 0 0), (1 2, 2 2, 1 3, 1 2))", 3, 6},
        {3, "MULTIPOLYGON (((0 0, 0 1, 1 1, 0 0)), ((5 5, 5 6, 6 6, 5 5)))", 6, 6}};
    for (const auto& [kind, wkt, own, promoted] : cases) {
        SCOPED_TRACE(wkt);
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(kind);
        layer->AddAttributeHeader("fid", static_cast<std::int32_t>(ValueType::Int64), nullptr);
        ShapeObjectImpl* shape = layer->AddShapeObjectFromWkt(wkt);
        ASSERT_NE(shape, nullptr);
        Set(shape, "fid", Variant(std::int64_t{3}));
        EXPECT_EQ(WrittenWkbType(dialect.InsertShapeSql(shape, Trees, {})), own);
        EXPECT_EQ(WrittenWkbType(dialect.InsertShapeSql(shape, Trees, multi)), promoted);
        EXPECT_EQ(WrittenWkbType(dialect.UpdateShapeSql(shape, Trees, multi)), promoted);
    }
}

// The lines of a peer's answer, each split at its tabs.
std::vector<std::vector<std::string>> Fields(const std::string& output) {
    // An empty line gives an empty list and a tab at the end adds no field, so a line can yield
    // fewer fields than expected. Callers check the size before they index.
    std::vector<std::vector<std::string>> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        lines.push_back(std::move(fields));
    }
    return lines;
}

// A GEOMETRY column of rows in every stored form GDAL reads (each kind in XY, XYZ, XYM and
// XYZM as GDAL writes it, in both byte orders with every envelope, in GDAL's 2.5D WKB) and of
// blobs that hold no geometry, each row updated with a shape of one part of its kind: GDAL
// reads a multi kind back where it read one before, the shape's own single kind elsewhere.
TEST(SqliteShapeStatements, AColumnOfEveryKindKeepsEachRowsStoredMultiKind) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "forms.gpkg";
    const std::string peer = (ZrTesting::CaseFolder("Geopackage") / "gdal_peer.py").string();
    const auto made = ZrTesting::RunCommand({"/usr/bin/python3", peer, "blob-forms", path});
    ASSERT_EQ(made.status, 0) << made.output;
    const auto stored = Fields(made.output);
    // The fixed count catches a peer that drops forms; the later checks compare against this same
    // list and would pass on fewer rows.
    ASSERT_EQ(stored.size(), 281u);

    const ZR::Data::SQLite::SqliteStatements dialect;
    const TableDescriptor forms{"forms", "", "geom", "fid"};
    ZR::Data::Sql::GeometryExportOptions every;
    // With this flag the same shape must end up single or multi depending on the row it replaces,
    // so the result cannot follow from the shape alone.
    every.Flag = ZR::Data::Sql::GeometryOwnKind;
    static const char* const singles[] = {"POINT (5 6)", "LINESTRING (5 5, 6 7, 8 5)",
                                          "POLYGON ((5 5, 5 7, 7 7, 5 5))"};
    std::vector<Core::Ptr<ShapeLayerImpl>> layers;
    for (std::int32_t kind = 1; kind <= 3; ++kind) {
        layers.push_back(ZR::Spatial::Shape::impl::CreateShapeLayer(kind));
        layers.back()->AddAttributeHeader("fid", static_cast<std::int32_t>(ValueType::Int64), nullptr);
    }
    const auto db = Open(path);
    std::map<std::string, std::string> expected;
    // One transaction holds all the updates, so SQLite does not commit each row separately. It
    // must be committed before the peer reads, since another process does not see uncommitted
    // changes.
    Exec(db, "BEGIN;");
    for (const auto& row : stored) {
        ASSERT_EQ(row.size(), 2u);
        const std::string& name = row[1];
        // MULTIPOINT splits into the multi flag and the base POINT, giving kind 1. A base name
        // other than POINT or LINESTRING falls to kind 3 and so gets the polygon.
        const bool multi = name.rfind("MULTI", 0) == 0;
        const std::string base = multi ? name.substr(5) : name;
        const std::int32_t kind = base == "POINT" ? 1 : base == "LINESTRING" ? 2 : 3;
        ShapeObjectImpl* shape = layers[static_cast<std::size_t>(kind - 1)]->AddShapeObjectFromWkt(singles[kind - 1]);
        ASSERT_NE(shape, nullptr);
        Set(shape, "fid", Variant(std::int64_t{std::stoll(row[0])}));
        Exec(db, dialect.UpdateShapeSql(shape, forms, every));
        expected[row[0]] = (multi ? "MULTI" : "") + std::string(kind == 1   ? "POINT"
                                                                : kind == 2 ? "LINESTRING"
                                                                            : "POLYGON");
    }
    Exec(db, "COMMIT;");
    const auto read = ZrTesting::RunCommand({"/usr/bin/python3", peer, "kinds", path, "forms"});
    ASSERT_EQ(read.status, 0) << read.output;
    const auto written = Fields(read.output);
    ASSERT_EQ(written.size(), stored.size());
    // Rows are compared by position, so the peer must list them in the same order both times. An
    // id missing from expected yields an empty string, which matches no kind.
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE("fid " + stored[i][0] + ", stored " + stored[i][1]);
        ASSERT_GE(written[i].size(), 3u);
        EXPECT_EQ(written[i][0], stored[i][0]);
        EXPECT_EQ(written[i][1], expected[written[i][0]]);
        EXPECT_EQ(written[i][2], "1");
    }
}

TEST(SqliteShapeStatements, GdalReadsTheShapesWrittenThroughTheDialect) {
    if (!HasPythonGdal())
        GTEST_SKIP() << "python3-gdal not installed";
    ZrTesting::TempFolder folder;
    const std::string path = folder / "trees.gpkg";
    CreateGeopackage(path);

    auto layer = Layer();
    ShapeObjectImpl* first = AddTree(*layer, "POINT(500000 100000)", 1, "O'Brien", 0.1, "${VALUE}");
    ShapeObjectImpl* second = AddTree(*layer, "POINT(500001.5 100002.25)", 2, "x' OR 1=1 --", 1e300, "a\"b");
    // The prepared insert below does not use this fid of 0, and the database assigns 3, the next
    // id after 1 and 2. The literal insert in the command line part does write it, so the same
    // tree shows as 0 there.
    ShapeObjectImpl* third = AddTree(*layer, "POINT(-3 4)", 0, "${TABLE}", -7.25, "%s");

    const ZR::Data::SQLite::SqliteStatements dialect;
    const auto db = Open(path);
    Exec(db, dialect.InsertShapeSql(first, Trees, {}));
    Exec(db, dialect.InsertShapeSql(second, Trees, {}));
    // The prepared form binds every attribute but the id, then the geometry; SQLite
    // gives the id.
    const Rows returned =
        Query(db, dialect.InsertShapeSqlPrepared(layer, Trees),
              {Variant::FromString("${TABLE}"), Variant(-7.25), Variant::FromString("%s"), GeometryBlob(*third)});
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0][0].ToInt64(), 3);
    EXPECT_EQ(GdalFeatures(path), "1|O'Brien|0.1|${VALUE}|POINT (500000 100000)\n"
                                  "2|x' OR 1=1 --|1e+300|a\"b|POINT (500001.5 100002.25)\n"
                                  "3|${TABLE}|-7.25|%s|POINT (-3 4)\n");

    // The update changes the one row its id names, geometry included.
    Set(second, "species", Variant::FromString("${VALUE}' WHERE 1=1; --"));
    const ZR::Spatial::Shape::impl::ShapeLayerImpl::Point moved{7, 8, 0};
    ASSERT_TRUE(second->SetPartPoints(0, &moved, 1, nullptr));
    second->UpdateBoundingBox();
    Exec(db, dialect.UpdateShapeSql(second, Trees, {}));
    Exec(db, dialect.DeleteShapeSql(first, Trees));
    EXPECT_EQ(GdalFeatures(path), "2|${VALUE}' WHERE 1=1; --|1e+300|a\"b|POINT (7 8)\n"
                                  "3|${TABLE}|-7.25|%s|POINT (-3 4)\n");

    // The sqlite3 command line runs the same literal statements to the same features.
    if (HasSqliteCli()) {
        const std::string cliPath = folder / "cli.gpkg";
        CreateGeopackage(cliPath);
        Set(second, "species", Variant::FromString("x' OR 1=1 --"));
        // Each statement is plain text once built, so later changes to second do not reach it.
        // species is therefore set back for the insert and changed again for the update. The point
        // was moved earlier, so here the insert already writes POINT (7 8).
        std::string script = dialect.InsertShapeSql(first, Trees, {}) + dialect.InsertShapeSql(second, Trees, {}) +
                             dialect.InsertShapeSql(third, Trees, {});
        Set(second, "species", Variant::FromString("${VALUE}' WHERE 1=1; --"));
        script += dialect.UpdateShapeSql(second, Trees, {}) + dialect.DeleteShapeSql(first, Trees) +
                  dialect.SelectSridSql(Trees) + dialect.SelectExtentSql(Trees);
        const auto result = RunSqliteCli(cliPath, script);
        EXPECT_EQ(result.status, 0) << script;
        EXPECT_EQ(GdalFeatures(cliPath), "0|${TABLE}|-7.25|%s|POINT (-3 4)\n"
                                         "2|${VALUE}' WHERE 1=1; --|1e+300|a\"b|POINT (7 8)\n");
    }

    // The catalogue reads.
    EXPECT_EQ(Query(db, dialect.SelectSridSql(Trees))[0][0].ToInt64(), 3794);
    EXPECT_EQ(Query(db, dialect.SelectExtentSql(Trees)).size(), 1u);
}

TEST(SqliteShapeStatements, ShapesWithoutTheirLayerOrIdFail) {
    const ZR::Data::SQLite::SqliteStatements dialect;
    auto layer = Layer();
    ShapeObjectImpl* shape = AddTree(*layer, "POINT(1 2)", 7, "a", 1, "b");
    const Core::Ptr<ZR::Interfaces::IShapeObject> kept(shape);
    // A descriptor whose id names no attribute: the shape's lookup error passes through.
    const std::string message = ZrTesting::ErrorOf([&] { dialect.DeleteShapeSql(kept, {"trees", "", "geom", "x"}); });
    EXPECT_FALSE(message.empty());
    // Releases the layer while kept still holds the shape. The shape does not keep its parent
    // alive, so building a statement from it must end in this error.
    layer = nullptr;
    ZR_EXPECT_THROW_MESSAGE(dialect.InsertShapeSql(kept, Trees, {}),
                            "Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended before this "
                            "ShapeObject");
}
