// Saves of an editor through each kind on real layers loaded by ogr2ogr (North Carolina's
// counties of Debian's r-cran-sf, in EPSG:4267): a column of every kind keeps each row's own,
// keys of every type name their rows as they are, and every cell and geometry not edited is
// byte-equal in psql after the save, with the row count unchanged.
#include "DatabaseShapeAccessSupport.h"

#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseUtils.h>

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/FileSizeLimit.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ShapeAccessTests;
using ZR::Api::Database::Connection;
using ZR::Api::Database::DatabaseObject;
using ZR::Database::impl::ShapeLayerSynchronizationObjectImpl;

void Set(ZR::Interfaces::IShapeObject& shape, const char* name, const ::Data::Variant& value) {
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape.SetAttributeValueByNameOrAlias(name, &value, error); });
}

// The shape whose key reads as the text.
ShapeObjectImpl* WithKey(ShapeLayerImpl& layer, const std::string& column, const std::string& key) {
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        const ::Data::Variant value = shape->GetAttributeValue(column).Value;
        if (!::Data::Structures::IsNullOrEmpty(value) && value.ToString() == key)
            return shape;
    }
    return nullptr;
}

// psql's answer of one line split at its commas.
std::vector<std::string> Listed(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::vector<std::string> items;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        items.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return items;
}

// The second point of the shape's first part moved by dx in the layer's coordinates.
void MoveVertex(ShapeObjectImpl& shape, double dx) {
    shape.Parts.at(0).Points.at(1).x += dx;
    shape.UpdateBoundingBox();
    shape.SetModified(true);
}

class RealLayers : public ZrTesting::PostgresSuite<::testing::TestWithParam<Kind>> {
protected:
    static void SetUpTestSuite() {
        if (!OpenDatabase("zr_reallayers"))
            return;
        Server->Query("ALTER DATABASE " + Server->Name() + " SET timezone TO 'Asia/Kathmandu';");
        Folder = new ZrTesting::TempFolder();
    }
    static void TearDownTestSuite() {
        PostgresSuite::TearDownTestSuite();
        delete Folder;
        Folder = nullptr;
    }
    void SetUpWithDatabase() override { File = (Folder->Path() / "real.gpkg").string(); }

    static std::string Psql(const std::string& sql) { return Server->Query(sql); }

    // nc.shp in the server as ogr2ogr loads it into a column of every kind, keyed by id.
    static void LoadCounties(const std::string& table, const std::string& kind = "GEOMETRY") {
        Psql("DROP TABLE IF EXISTS " + table + ";");
        const auto loaded = ZrTesting::RunCommand({"ogr2ogr", "-f", "PostgreSQL", "PG:" + Server->ConnectionString(),
                                                   ZrTesting::RealData("sf/shape/nc.shp").string(), "-nln", table,
                                                   "-nlt", kind, "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom"},
                                                  true);
        ASSERT_EQ(loaded.status, 0) << loaded.output;
    }

    // The table read through the kind (a GeoPackage of ogr2ogr from the server's table) into a
    // layer shown in the map's system; `written` changes the GeoPackage before it opens.
    Core::Ptr<ShapeLayerSynchronizationObjectImpl> Load(const std::string& table, int mapEpsg,
                                                        const std::function<void()>& written = {}) {
        Kinded = OpenKind(GetParam(), *Server, File, {table}, written);
        const DatabaseObject object = TableOf(*Kinded, GetParam(), table);
        EXPECT_FALSE(object.IsEmpty());
        auto sync = Core::MakeObject<ShapeLayerSynchronizationObjectImpl>(object);
        sync->GetShapeLayer()->SetTargetCrs(Epsg(mapEpsg).GetRaw());
        sync->SetTransformation(Epsg(mapEpsg));
        sync->Update(ZR::Database::Helpers::Box::Empty(), {});
        return sync;
    }

    std::vector<std::string> SaveEdits(ShapeLayerSynchronizationObjectImpl& sync, bool inserts = false,
                                       bool deletes = false) {
        Connection connection = Connect(*Kinded);
        if (inserts)
            sync.PostInsert(connection);
        sync.UploadModified(connection);
        if (deletes)
            sync.PostDelete(connection);
        return Save(sync, connection);
    }

    // The table as the kind's peer holds it, as a server table named `copy`: the table itself
    // copied, or the GeoPackage's as ogr2ogr reads it.
    void Snapshot(const std::string& table, const std::string& copy) {
        Psql("DROP TABLE IF EXISTS " + copy + ";");
        if (GetParam() != Kind::Geopackage) {
            Psql("CREATE TABLE " + copy + " AS SELECT * FROM " + table + ";");
            return;
        }
        const auto copied = ZrTesting::RunCommand({"ogr2ogr", "-f", "PostgreSQL", "PG:" + Server->ConnectionString(),
                                                   File, table, "-nln", copy, "-nlt", "GEOMETRY", "-lco", "FID=id",
                                                   "-lco", "GEOMETRY_NAME=geom", "-preserve_fid"},
                                                  true);
        ASSERT_EQ(copied.status, 0) << copied.output;
    }

    // The keys whose cells other than the geometry, or whose geometry bytes (EWKB, NULL as
    // NULL), differ between the two copies, and those of either alone.
    static std::string Differing(const std::string& before, const std::string& after, bool geometry,
                                 const std::string& key = "id") {
        const std::string cells =
            geometry ? "md5(ST_AsEWKB(a.geom::geometry)) IS DISTINCT FROM md5(ST_AsEWKB(b.geom::geometry))"
                     : "(to_jsonb(a) - 'geom') <> (to_jsonb(b) - 'geom')";
        return Psql("SELECT string_agg(" + key + "::text, ',' ORDER BY " + key + ") FROM " + before + " b FULL JOIN " +
                    after + " a USING (" + key + ") WHERE a." + key + " IS NULL OR b." + key + " IS NULL OR " + cells +
                    ";");
    }

    static inline ZrTesting::TempFolder* Folder = nullptr;
    Core::Ptr<ZR::Interfaces::IDatabase> Kinded;
    std::string File;
};

INSTANTIATE_TEST_SUITE_P(, RealLayers, ::testing::Values(Kind::Libpq, Kind::Odbc, Kind::Geopackage), KindName);

// nc's counties and their boundaries in columns of every kind (94 POLYGON and 6 MULTIPOLYGON
// rows; LINESTRING and MULTILINESTRING): a renamed multi-part row, a moved vertex of a
// multi-part and of a single-part row, and a renamed row without geometry, saved from a map in
// EPSG:3857. Each row keeps its kind, the edited ones stay valid with their area, and every
// cell and geometry not edited is as it was, byte for byte.
TEST_P(RealLayers, AColumnOfEveryKindKeepsEachRowsOwnKind) {
    for (const std::string table : {"ncgeneric", "nclines"}) {
        SCOPED_TRACE(table);
        LoadCounties("ncgeneric");
        if (table == "nclines")
            Psql("DROP TABLE IF EXISTS nclines; CREATE TABLE nclines AS SELECT id, name, "
                 "ST_Boundary(geom)::geometry(Geometry, 4267) AS geom FROM ncgeneric; "
                 "ALTER TABLE nclines ADD PRIMARY KEY (id);");
        const std::string multi = table == "nclines" ? "MULTILINESTRING" : "MULTIPOLYGON";
        const std::vector<std::string> multis = Listed(Psql("SELECT string_agg(id::text, ',' ORDER BY id) FROM " +
                                                            table + " WHERE GeometryType(geom) = '" + multi + "';"));
        ASSERT_EQ(multis.size(), 6u);
        const std::vector<std::string> singles = Listed(
            Psql("SELECT min(id) || ',' || max(id) FROM " + table + " WHERE GeometryType(geom) <> '" + multi + "';"));
        const std::string renamedMulti = multis[0], movedMulti = multis[1], movedSingle = singles[0],
                          noGeometry = singles[1];
        Psql("UPDATE " + table + " SET geom = NULL WHERE id = " + noGeometry);
        // A row of one part stored in the multi kind stays in it when its vertex moves.
        Psql("UPDATE " + table + " SET geom = ST_Multi(geom) WHERE id = " + movedSingle);
        auto sync = Load(table, 3857);
        Snapshot(table, "before_save");
        ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
        ASSERT_EQ(layer.GetShapeObjectCount(), 100);
        ShapeObjectImpl* renamed = WithKey(layer, "id", renamedMulti);
        ShapeObjectImpl* multiMoved = WithKey(layer, "id", movedMulti);
        ShapeObjectImpl* singleMoved = WithKey(layer, "id", movedSingle);
        ShapeObjectImpl* empty = WithKey(layer, "id", noGeometry);
        ASSERT_TRUE(renamed != nullptr && multiMoved != nullptr && singleMoved != nullptr && empty != nullptr);
        EXPECT_EQ(empty->CountParts(), 0u);
        Set(*renamed, "name", ::Data::Variant::FromString("Renamed"));
        Set(*empty, "name", ::Data::Variant::FromString("No geometry"));
        MoveVertex(*multiMoved, 10.0);
        MoveVertex(*singleMoved, 10.0);

        EXPECT_EQ(SaveEdits(*sync), std::vector<std::string>{});
        Snapshot(table, "after_save");
        EXPECT_EQ(Psql("SELECT count(*) FROM after_save;"), "100\n");
        // Every row of its kind as before; the geometry without geometry still NULL.
        EXPECT_EQ(Psql("SELECT count(*) FROM before_save b JOIN after_save a USING (id) WHERE "
                       "GeometryType(a.geom) IS DISTINCT FROM GeometryType(b.geom);"),
                  "0\n");
        EXPECT_EQ(Psql("SELECT count(*) FROM after_save WHERE geom IS NULL;"), "1\n");
        EXPECT_EQ(Differing("before_save", "after_save", false), std::stoi(renamedMulti) < std::stoi(noGeometry)
                                                                     ? renamedMulti + "," + noGeometry + "\n"
                                                                     : noGeometry + "," + renamedMulti + "\n");
        const std::vector<std::string> moved = {movedSingle, movedMulti};
        EXPECT_EQ(Differing("before_save", "after_save", true), std::stoi(movedSingle) < std::stoi(movedMulti)
                                                                    ? movedSingle + "," + movedMulti + "\n"
                                                                    : movedMulti + "," + movedSingle + "\n");
        // The moved rows stay whole: as many parts, valid, their size barely changed.
        const std::string measure = table == "nclines" ? "ST_Length" : "ST_Area";
        EXPECT_EQ(Psql("SELECT count(*) FROM before_save b JOIN after_save a USING (id) WHERE id IN (" + moved[0] +
                       "," + moved[1] +
                       ") AND ST_NumGeometries(a.geom) = ST_NumGeometries(b.geom) AND "
                       "ST_IsValid(a.geom) AND abs(" +
                       measure + "(a.geom) - " + measure + "(b.geom)) < 1e-3 * " + measure + "(b.geom);"),
                  "2\n")
            << Psql("SELECT id, ST_NumGeometries(a.geom), ST_NumGeometries(b.geom), ST_IsValidReason(a.geom), " +
                    measure + "(a.geom), " + measure +
                    "(b.geom), ST_AsText(a.geom) FROM before_save b JOIN after_save a "
                    "USING (id) WHERE id IN (" +
                    moved[0] + "," + moved[1] + ");")
                   .substr(0, 3000);
    }
}

// nc's counties in a MULTIPOLYGON column (ogr2ogr -nlt MULTIPOLYGON): a moved vertex of a row
// of one part and a new row of one part, saved from a map in EPSG:3857, are MULTIPOLYGON as the
// column declares, valid; no other row's geometry changes, and a GeoPackage stays valid.
TEST_P(RealLayers, AMultiColumnTakesRowsOfOnePartInItsMultiForm) {
    LoadCounties("ncmulti", "MULTIPOLYGON");
    const std::string single = Psql("SELECT min(id) FROM ncmulti WHERE ST_NumGeometries(geom) = 1;");
    ASSERT_NE(single, "\n");
    auto sync = Load("ncmulti", 3857);
    Snapshot("ncmulti", "before_save");
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    ASSERT_EQ(layer.GetShapeObjectCount(), 100);
    ShapeObjectImpl* moved = WithKey(layer, "id", single.substr(0, single.size() - 1));
    ASSERT_NE(moved, nullptr);
    ASSERT_FALSE(moved->IsMulti());
    MoveVertex(*moved, 10.0);
    const ShapeLayerImpl::Point corner = moved->Parts.at(0).Points.at(0);
    const ShapeLayerImpl::Point ring[] = {
        corner, {corner.x, corner.y + 1000, 0}, {corner.x + 1000, corner.y, 0}, corner};
    ShapeObjectImpl* fresh = layer.AddNewShapeObject();
    fresh->AddPartPoints(ring, 4, false);
    fresh->UpdateBoundingBox();
    Set(*fresh, "name", ::Data::Variant::FromString("New"));
    EXPECT_EQ(SaveEdits(*sync, true), std::vector<std::string>{});

    Snapshot("ncmulti", "after_save");
    EXPECT_EQ(Psql("SELECT count(*), count(*) FILTER (WHERE GeometryType(geom) = 'MULTIPOLYGON' AND ST_IsValid(geom)) "
                   "FROM after_save;"),
              "101|101\n");
    const std::vector<std::string> changed = Listed(Differing("before_save", "after_save", true));
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed.front() + "\n", single);
    if (GetParam() == Kind::Geopackage) {
        const auto valid = ZrTesting::RunCommand(
            {"/usr/bin/python3", (ZrTesting::CaseFolder("Geopackage") / "gdal_peer.py").string(), "validate", File},
            true);
        EXPECT_EQ(valid.output, "valid\n");
    }
}

// Keys of every type name their rows as they are: a text (fips, no integer id), a uuid with
// its default, a bigint past 2^53 and integers from 0, made of nc's counties. A save without
// edits changes nothing; a rename of the row of the smallest key (0 too) changes that row
// alone; a new row takes its key from the column's default, the user or after the largest;
// a second save doubles nothing; the renamed row deleted is gone.
TEST_P(RealLayers, KeysOfEveryTypeNameTheirRowsAsTheyAre) {
    struct Case {
        std::string Table, Key, Made, NewKey;
    };
    const std::vector<Case> cases = {
        {"nczero", "id", "CREATE TABLE nczero AS SELECT id - 1 AS id, name, fips, geom FROM ncsource", ""},
        {"nctext", "fips", "CREATE TABLE nctext AS SELECT fips, name, bir74, geom FROM ncsource", "99999"},
        {"ncuuid", "uid",
         "CREATE TABLE ncuuid AS SELECT gen_random_uuid() AS uid, name, geom FROM ncsource; ALTER TABLE ncuuid "
         "ALTER uid SET DEFAULT gen_random_uuid()",
         ""},
        {"ncbig", "id", "CREATE TABLE ncbig AS SELECT id::bigint + 9007199254740993 AS id, name, geom FROM ncsource",
         ""},
    };
    LoadCounties("ncsource");
    for (const Case& key : cases) {
        SCOPED_TRACE(key.Table);
        // A GeoPackage's keys are integers.
        if (GetParam() == Kind::Geopackage && key.Table != "nczero")
            continue;
        Psql("DROP TABLE IF EXISTS " + key.Table + "; " + key.Made + "; ALTER TABLE " + key.Table +
             " ADD PRIMARY KEY (" + key.Key + ");");
        auto sync = Load(key.Table, 4267);
        ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
        ASSERT_EQ(layer.GetShapeObjectCount(), 100);
        Snapshot(key.Table, "before_save");
        const std::string first =
            Listed(Psql("SELECT " + key.Key + "::text FROM before_save ORDER BY " + key.Key + " LIMIT 1;"))[0];

        // Nothing edited: nothing written, no row added.
        EXPECT_EQ(SaveEdits(*sync, true), std::vector<std::string>{});
        Snapshot(key.Table, "after_save");
        EXPECT_EQ(Psql("SELECT count(*) FROM after_save;"), "100\n");
        EXPECT_EQ(Differing("before_save", "after_save", false, key.Key), "\n");

        ShapeObjectImpl* renamed = WithKey(layer, key.Key, first);
        ASSERT_NE(renamed, nullptr);
        Set(*renamed, "name", ::Data::Variant::FromString("Renamed"));
        ShapeObjectImpl* fresh = layer.AddNewShapeObject();
        const ShapeLayerImpl::Point ring[] = {
            {-80, 35, 0}, {-80, 35.01, 0}, {-79.99, 35.01, 0}, {-79.99, 35, 0}, {-80, 35, 0}};
        fresh->AddPartPoints(ring, 5, false);
        fresh->UpdateBoundingBox();
        Set(*fresh, "name", ::Data::Variant::FromString("New"));
        if (!key.NewKey.empty())
            Set(*fresh, key.Key.c_str(), ::Data::Variant::FromString(key.NewKey));
        EXPECT_EQ(SaveEdits(*sync, true), std::vector<std::string>{});
        sync->Update(ZR::Database::Helpers::Box::Empty(), {});
        Snapshot(key.Table, "after_save");
        EXPECT_EQ(Psql("SELECT count(*) FROM after_save;"), "101\n");
        EXPECT_EQ(Psql("SELECT name FROM after_save WHERE " + key.Key + "::text = '" + first + "';"), "Renamed\n");
        const std::string added = Listed(Psql("SELECT " + key.Key + "::text FROM after_save WHERE name = 'New';"))[0];
        const std::string expected = !key.NewKey.empty()     ? key.NewKey
                                     : key.Table == "nczero" ? std::string("100")
                                     : key.Table == "ncbig"  ? std::string("9007199254741094")
                                                             : added;
        EXPECT_EQ(added, expected);
        // The renamed row and the new one alone differ.
        const std::vector<std::string> changed = Listed(Differing("before_save", "after_save", false, key.Key));
        EXPECT_EQ(changed.size(), 2u);
        EXPECT_TRUE(std::find(changed.begin(), changed.end(), first) != changed.end());
        EXPECT_TRUE(std::find(changed.begin(), changed.end(), added) != changed.end());
        EXPECT_EQ(Differing("before_save", "after_save", true, key.Key), added + "\n");
        EXPECT_EQ(layer.GetShapeObjectCount(), 101);

        // Saved again: no row doubled.
        EXPECT_EQ(SaveEdits(*sync, true), std::vector<std::string>{});
        sync->Update(ZR::Database::Helpers::Box::Empty(), {});
        Snapshot(key.Table, "again");
        EXPECT_EQ(Differing("after_save", "again", false, key.Key), "\n");

        // The renamed row deleted: gone from the table.
        renamed = WithKey(layer, key.Key, first);
        ASSERT_NE(renamed, nullptr);
        layer.SelectShapeObject(renamed, false);
        EXPECT_EQ(SaveEdits(*sync, false, true), std::vector<std::string>{});
        Snapshot(key.Table, "again");
        EXPECT_EQ(Psql("SELECT count(*) FROM again;"), "100\n");
        EXPECT_EQ(Psql("SELECT count(*) FROM again WHERE " + key.Key + "::text = '" + first + "';"), "0\n");
    }
}

// Numbers set into nc's rows keep every digit: an unconstrained numeric gets the shortest text
// that reads back as the same double (psql's float8 of it is the double), a double precision
// column the double, as psql or Python's sqlite3 reads them; the untouched cells stay as they were.
TEST_P(RealLayers, NumbersSetKeepEveryDigit) {
    LoadCounties("ncsource");
    Psql("DROP TABLE IF EXISTS ncnumbers; CREATE TABLE ncnumbers AS SELECT id, name, area::numeric AS exact, "
         "perimeter::float8 AS wide, bir74::float4 AS narrow, geom FROM ncsource; ALTER TABLE ncnumbers ADD PRIMARY "
         "KEY (id);");
    auto sync = Load("ncnumbers", 4267);
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    Snapshot("ncnumbers", "before_save");
    const std::vector<std::pair<std::int64_t, double>> values = {
        {1, 0.123456789}, {2, 1e-07}, {3, 12345678.901234567}, {4, -2.5e-300}, {5, 0.1}};
    for (const auto& [id, value] : values) {
        ShapeObjectImpl* shape = WithKey(layer, "id", std::to_string(id));
        ASSERT_NE(shape, nullptr);
        Set(*shape, "exact", ::Data::Variant(value));
        Set(*shape, "wide", ::Data::Variant(value));
    }
    EXPECT_EQ(SaveEdits(*sync), std::vector<std::string>{});
    Snapshot("ncnumbers", "after_save");
    std::string stored;
    if (GetParam() == Kind::Geopackage) {
        // The file's doubles as Python writes them (its repr is the shortest that reads back).
        const auto read = ZrTesting::RunPython(R"(
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT exact, wide FROM ncnumbers WHERE id <= 5 ORDER BY id")
print(",".join("%r|%r" % row for row in rows))
)",
                                               {File});
        EXPECT_EQ(read.status, 0) << read.output;
        stored = read.output;
    } else {
        stored =
            Psql("SELECT string_agg(exact::float8::text || '|' || wide::text, ',' ORDER BY id) FROM after_save WHERE "
                 "id <= 5;");
    }
    EXPECT_EQ(stored, "0.123456789|0.123456789,1e-07|1e-07,12345678.901234567|12345678.901234567,-2.5e-300|-2.5e-300,"
                      "0.1|0.1\n");
    EXPECT_EQ(Differing("before_save", "after_save", false), "1,2,3,4,5\n");
    EXPECT_EQ(Differing("before_save", "after_save", true), "\n");
}

// sf's storm tracks with measures (LINESTRING M, and ZM) open on the server's kinds, their
// measures dropped: every row with every point, x and y as psql reads them.
TEST_P(RealLayers, StormTracksWithMeasuresOpenWithoutThem) {
    if (GetParam() == Kind::Geopackage)
        GTEST_SKIP() << "PostGIS tables";
    for (const std::string dimensions : {"XYM", "XYZM"}) {
        SCOPED_TRACE(dimensions);
        Psql("DROP TABLE IF EXISTS storms;");
        const auto loaded =
            ZrTesting::RunCommand({"ogr2ogr", "-f", "PostgreSQL", "PG:" + Server->ConnectionString(),
                                   ZrTesting::RealData("sf/shape/storms_xyzm.shp").string(), "-nln", "storms", "-dim",
                                   dimensions, "-a_srs", "EPSG:4326", "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom"},
                                  true);
        ASSERT_EQ(loaded.status, 0) << loaded.output;
        ASSERT_EQ(Psql("SELECT count(*), bool_and(ST_M(ST_StartPoint(geom)) IS NOT NULL) FROM storms;"), "71|t\n");
        auto sync = Load("storms", 4326);
        ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
        ASSERT_EQ(layer.GetShapeObjectCount(), 71);
        std::uint64_t points = 0;
        double sum = 0;
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
            for (const auto& part : layer.GetShapeObjectAt(static_cast<std::uint64_t>(i))->Parts)
                for (const auto& point : part.Points) {
                    ++points;
                    sum += point.x + point.y;
                }
        const std::vector<std::string> expected =
            Listed(Psql("SELECT (SELECT sum(ST_NPoints(geom)) FROM storms) || ',' || (SELECT sum(ST_X(p.geom) + "
                        "ST_Y(p.geom)) FROM storms s, ST_DumpPoints(s.geom) p);"));
        EXPECT_EQ(std::to_string(points), expected[0]);
        EXPECT_NEAR(sum, std::stod(expected[1]), 1e-6);
    }
}

// sf's storm tracks as a GeoPackage LINESTRING M of ogr2ogr: a renamed row is saved and the
// file keeps a measure in every geometry, each blob with the table's srs_id; a moved vertex,
// which the layer would write without measures, is refused naming the row and the column.
TEST_P(RealLayers, AGeopackageColumnWithMeasuresStaysValid) {
    if (GetParam() != Kind::Geopackage)
        GTEST_SKIP() << "a GeoPackage's column";
    Psql("DROP TABLE IF EXISTS stormsm;");
    const auto loaded =
        ZrTesting::RunCommand({"ogr2ogr", "-f", "PostgreSQL", "PG:" + Server->ConnectionString(),
                               ZrTesting::RealData("sf/shape/storms_xyzm.shp").string(), "-nln", "stormsm", "-dim",
                               "XYM", "-a_srs", "EPSG:4326", "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom"},
                              true);
    ASSERT_EQ(loaded.status, 0) << loaded.output;
    Psql("ALTER TABLE stormsm ADD COLUMN label text;");
    auto sync = Load("stormsm", 4326);
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    ASSERT_EQ(layer.GetShapeObjectCount(), 71);
    // Per row: its WKB type has M, and its blob's srs_id is the column's.
    const auto check = [&] {
        const auto read = ZrTesting::RunPython(R"(
import sqlite3, struct, sys
db = sqlite3.connect(sys.argv[1])
m, srs = db.execute("SELECT m, srs_id FROM gpkg_geometry_columns WHERE table_name = 'stormsm'").fetchone()
rows = bad = 0
for (blob,) in db.execute("SELECT geom FROM stormsm"):
    rows += 1
    flags = blob[3]
    order = '<' if flags & 1 else '>'
    at = 8 + {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}[(flags >> 1) & 7]
    kind = struct.unpack(('<' if blob[at] == 1 else '>') + 'I', blob[at + 1:at + 5])[0]
    if kind // 1000 not in (2, 3) or struct.unpack(order + 'i', blob[4:8])[0] != srs:
        bad += 1
print("m=%d rows=%d bad=%d" % (m, rows, bad))
)",
                                               {File});
        EXPECT_EQ(read.status, 0) << read.output;
        return read.output;
    };
    ASSERT_EQ(check(), "m=1 rows=71 bad=0\n");
    ShapeObjectImpl* renamed = layer.GetShapeObjectAt(std::uint64_t{0});
    const std::string key = renamed->GetAttributeValue("id").Value.ToString();
    Set(*renamed, "label", ::Data::Variant::FromString("Renamed"));
    EXPECT_EQ(SaveEdits(*sync), std::vector<std::string>{});
    EXPECT_EQ(ZrTesting::RunSqliteCli(File, "SELECT label FROM stormsm WHERE id = " + key + ";").output, "Renamed\n");
    EXPECT_EQ(check(), "m=1 rows=71 bad=0\n");

    ShapeObjectImpl* moved = layer.GetShapeObjectAt(std::uint64_t{1});
    const std::string movedKey = moved->GetAttributeValue("id").Value.ToString();
    MoveVertex(*moved, 0.5);
    const std::vector<std::string> failures = SaveEdits(*sync);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Row " + movedKey + " cannot be written: the geometry column geom holds measures"),
              std::string::npos)
        << failures[0];
    EXPECT_TRUE(moved->IsModified());
    EXPECT_EQ(check(), "m=1 rows=71 bad=0\n");
}

// nc's counties in GeoPackage tables of the srs_ids other tools write: "Undefined Cartesian SRS"
// (-1), "Undefined geographic SRS" (0), a custom row (100000, NAD27's definition) and EPSG:4267,
// set in the catalogue and every blob. A moved vertex, a renamed row and a new one, saved from a
// map in EPSG:3857, leave every blob with the table's srs_id and the file valid.
TEST_P(RealLayers, GeopackageRowsAreWrittenWithTheirTablesSrsId) {
    if (GetParam() != Kind::Geopackage)
        GTEST_SKIP() << "a GeoPackage's srs_id";
    const std::string peer = (ZrTesting::CaseFolder("Geopackage") / "gdal_peer.py").string();
    const auto runPeer = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"/usr/bin/python3", peer};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto result = ZrTesting::RunCommand(command, true);
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    };
    LoadCounties("ncsrs");
    for (const std::string srs : {"-1", "0", "100000", "4267"}) {
        SCOPED_TRACE("srs_id " + srs);
        auto sync = Load("ncsrs", 3857, [&] { runPeer({"set-srs", File, "ncsrs", srs}); });
        ASSERT_EQ(runPeer({"srs-ids", File, "ncsrs"}), "srs\t" + srs + "\t" + srs + "\t" + srs + ":100\n");
        ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
        ASSERT_EQ(layer.GetShapeObjectCount(), 100);
        ShapeObjectImpl* moved = WithKey(layer, "id", "1");
        ShapeObjectImpl* renamed = WithKey(layer, "id", "2");
        ASSERT_TRUE(moved != nullptr && renamed != nullptr);
        const ShapeLayerImpl::Point first = moved->Parts.at(0).Points.at(0);
        MoveVertex(*moved, (moved->Parts.at(0).Points.at(1).x - first.x) / 100);
        Set(*renamed, "name", ::Data::Variant::FromString("Renamed"));
        ShapeObjectImpl* fresh = layer.AddNewShapeObject();
        const ShapeLayerImpl::Point ring[] = {first,
                                              {first.x, first.y + 1e-3 * std::abs(first.y), 0},
                                              {first.x + 1e-3 * std::abs(first.x), first.y, 0},
                                              first};
        fresh->AddPartPoints(ring, 4, false);
        fresh->UpdateBoundingBox();
        Set(*fresh, "name", ::Data::Variant::FromString("New"));
        EXPECT_EQ(SaveEdits(*sync, true), std::vector<std::string>{});

        EXPECT_EQ(runPeer({"srs-ids", File, "ncsrs"}), "srs\t" + srs + "\t" + srs + "\t" + srs + ":101\n");
        EXPECT_EQ(runPeer({"validate", File}), "valid\n");
        EXPECT_EQ(ZrTesting::RunSqliteCli(File, "SELECT name FROM ncsrs WHERE id = 2;").output, "Renamed\n");
    }
}

// nc's counties in a geography(MultiPolygon,4267) column of ogr2ogr: read through libpq and
// psqlODBC, a rename and a moved vertex written back; the column stays geography, the others
// byte-equal.
TEST_P(RealLayers, AGeographyColumnIsReadAndWrittenBack) {
    if (GetParam() == Kind::Geopackage)
        GTEST_SKIP() << "a PostGIS column";
    Psql("DROP TABLE IF EXISTS ncgeography;");
    const auto loaded = ZrTesting::RunCommand({"ogr2ogr", "-f", "PostgreSQL", "PG:" + Server->ConnectionString(),
                                               ZrTesting::RealData("sf/shape/nc.shp").string(), "-nln", "ncgeography",
                                               "-nlt", "MULTIPOLYGON", "-lco", "GEOM_TYPE=geography", "-lco", "FID=id",
                                               "-lco", "GEOMETRY_NAME=geom"},
                                              true);
    ASSERT_EQ(loaded.status, 0) << loaded.output;
    ASSERT_EQ(Psql("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = 'ncgeography'::regclass "
                   "AND attname = 'geom';"),
              "geography(MultiPolygon,4267)\n");
    auto sync = Load("ncgeography", 3857);
    Snapshot("ncgeography", "before_save");
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    ASSERT_EQ(layer.GetShapeObjectCount(), 100);
    Set(*WithKey(layer, "id", "3"), "name", ::Data::Variant::FromString("Renamed"));
    MoveVertex(*WithKey(layer, "id", "5"), 10.0);
    EXPECT_EQ(SaveEdits(*sync), std::vector<std::string>{});
    Snapshot("ncgeography", "after_save");
    EXPECT_EQ(Psql("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = 'ncgeography'::regclass "
                   "AND attname = 'geom';"),
              "geography(MultiPolygon,4267)\n");
    EXPECT_EQ(Psql("SELECT count(*) FROM after_save;"), "100\n");
    EXPECT_EQ(Differing("before_save", "after_save", false), "3\n");
    EXPECT_EQ(Differing("before_save", "after_save", true), "5\n");
    EXPECT_EQ(Psql("SELECT ST_NumGeometries(geom::geometry), ST_IsValid(geom::geometry) FROM after_save WHERE id = 5;"),
              Psql("SELECT ST_NumGeometries(geom::geometry), 't' FROM before_save WHERE id = 5;"));
}

// A GeoPackage that cannot grow (its file at the process's size limit) fails the save of nc's
// renamed rows with SQLite's own reason, not a missing savepoint, and keeps every row as it
// was, as sqlite3 reads it.
TEST_P(RealLayers, AGeopackageThatCannotGrowFailsTheSaveWithSqlitesReason) {
    if (GetParam() != Kind::Geopackage)
        GTEST_SKIP() << "a GeoPackage's file";
    LoadCounties("ncsource");
    auto sync = Load("ncsource", 4267);
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    ASSERT_EQ(layer.GetShapeObjectCount(), 100);
    const auto names = [&] {
        const auto read =
            ZrTesting::RunSqliteCli(File, "SELECT count(*), count(DISTINCT name), max(length(name)) FROM ncsource;");
        EXPECT_EQ(read.status, 0) << read.output;
        return read.output;
    };
    const std::string before = names();
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        Set(*layer.GetShapeObjectAt(static_cast<std::uint64_t>(i)), "name",
            ::Data::Variant::FromString(std::string(20000, static_cast<char>('a' + i % 26))));
    std::vector<std::string> failures;
    {
        const ZrTesting::FileSizeLimit limit(std::filesystem::file_size(File) + 64 * 1024);
        failures = SaveEdits(*sync);
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].find("no such savepoint"), std::string::npos) << failures[0];
    EXPECT_TRUE(failures[0].find("disk I/O error") != std::string::npos ||
                failures[0].find("database or disk is full") != std::string::npos)
        << failures[0];
    EXPECT_EQ(names(), before);
}

} // namespace
