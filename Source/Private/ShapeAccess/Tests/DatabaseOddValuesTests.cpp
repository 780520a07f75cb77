// Saves of an editor through each kind on tables of odd values: numerics past a double's
// digits, time stamps no date-time holds, a table without reference system, polygons of two
// parts and values never set, against psql, sqlite3 and GDAL with shapely. The server's
// time zone is one of a non-hour offset (America/St_Johns), as psql reads the cells.
#include "DatabaseShapeAccessSupport.h"

#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseUtils.h>

#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ShapeAccessTests;
using ZR::Api::Database::Connection;
using ZR::Api::Database::DatabaseObject;
using ZR::Database::impl::ShapeLayerSynchronizationObjectImpl;

ShapeObjectImpl* WithId(ShapeLayerImpl& layer, std::int64_t id) {
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        if (shape->GetAttributeValue("id").Value.ToInt64() == id)
            return shape;
    }
    return nullptr;
}

void Set(ZR::Interfaces::IShapeObject& shape, const char* name, const ::Data::Variant& value) {
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape.SetAttributeValueByNameOrAlias(name, &value, error); });
}

// A new row of the layer: a point at (x, 100100), id 0 (the save gives it the next one).
ShapeObjectImpl* NewPointRow(ShapeLayerImpl& layer, double x) {
    ShapeObjectImpl* fresh = layer.AddNewShapeObject();
    const ShapeLayerImpl::Point point{x, 100100, 0};
    fresh->AddPartPoints(&point, 1, false);
    fresh->UpdateBoundingBox();
    Set(*fresh, "id", ::Data::Variant(std::int32_t{0}));
    return fresh;
}

// The shape's parts replaced by squares of side 50 at the corners, each an outer ring.
void SetSquares(ShapeObjectImpl& shape, const std::vector<std::pair<double, double>>& corners) {
    shape.RemoveAllParts();
    for (const auto& [x, y] : corners) {
        const ShapeLayerImpl::Point ring[] = {
            {x, y, 0}, {x, y + 50, 0}, {x + 50, y + 50, 0}, {x + 50, y, 0}, {x, y, 0}};
        shape.AddPartPoints(ring, 5, false);
    }
    shape.UpdateBoundingBox();
    shape.SetModified(true);
}

class OddValues : public ZrTesting::PostgresSuite<::testing::TestWithParam<Kind>> {
protected:
    static void SetUpTestSuite() {
        if (!OpenDatabase("zr_oddvalues"))
            return;
        Server->Query("ALTER DATABASE " + Server->Name() + " SET timezone TO 'America/St_Johns';");
        Folder = new ZrTesting::TempFolder();
    }
    static void TearDownTestSuite() {
        PostgresSuite::TearDownTestSuite();
        delete Folder;
        Folder = nullptr;
    }
    void SetUpWithDatabase() override { File = (Folder->Path() / "odd.gpkg").string(); }

    static std::string Psql(const std::string& sql) { return Server->Query(sql); }

    // The table's rows read into a layer in the map's system (none: the table's own).
    Core::Ptr<ShapeLayerSynchronizationObjectImpl> Load(const std::string& table, int mapEpsg = 0,
                                                        const std::function<void()>& written = {}) {
        Kinded = OpenKind(GetParam(), *Server, File, {table}, written);
        const DatabaseObject object = TableOf(*Kinded, GetParam(), table);
        EXPECT_FALSE(object.IsEmpty());
        auto sync = Core::MakeObject<ShapeLayerSynchronizationObjectImpl>(object);
        if (mapEpsg != 0) {
            sync->GetShapeLayer()->SetTargetCrs(Epsg(mapEpsg).GetRaw());
            sync->SetTransformation(Epsg(mapEpsg));
        } else {
            sync->SetTransformation(ZR::Database::Helpers::Crs());
        }
        sync->Update(ZR::Database::Helpers::Box::Empty(), {});
        return sync;
    }

    // Posts the layer's new rows (with `inserts`) and its changed rows through a connection of
    // the kind and runs them: the failures they reported.
    std::vector<std::string> SaveEdits(ShapeLayerSynchronizationObjectImpl& sync, bool inserts) {
        Connection connection = Connect(*Kinded);
        if (inserts)
            sync.PostInsert(connection);
        sync.UploadModified(connection);
        return Save(sync, connection);
    }

    // What GDAL reads of the table through the kind's peer (the server, or the GeoPackage),
    // with shapely's verdict: "id|valid|area" a line.
    std::string Shapely(const std::string& table) const {
        const std::string source = GetParam() == Kind::Geopackage ? File : "PG:" + Server->ConnectionString();
        const auto result = ZrTesting::RunPython(R"(
import sys
from osgeo import ogr
from shapely import wkt
ds = ogr.Open(sys.argv[1])
rows = []
for f in ds.GetLayerByName(sys.argv[2]):
    g = wkt.loads(f.GetGeometryRef().ExportToWkt())
    rows.append((f.GetFID(), g.is_valid, round(g.area, 6)))
for fid, valid, area in sorted(rows):
    print("%d|%s|%g" % (fid, valid, area))
)",
                                                 {source, table});
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }

    static inline ZrTesting::TempFolder* Folder = nullptr;
    Core::Ptr<ZR::Interfaces::IDatabase> Kinded;
    std::string File;
};

INSTANTIATE_TEST_SUITE_P(, OddValues, ::testing::Values(Kind::Libpq, Kind::Odbc, Kind::Geopackage), KindName);

// Numerics past a double's digits and time stamps no date-time holds (the infinities, years
// before Christ, the year 10000, a local mean time offset of seconds) load in every row, and
// a save of renamed rows leaves every other cell as psql reads it.
TEST_P(OddValues, UntouchedCellsStayAsPsqlReadsThem) {
    if (GetParam() == Kind::Geopackage)
        GTEST_SKIP() << "a GeoPackage holds neither numerics nor these time stamps";
    Psql("DROP TABLE IF EXISTS odd; CREATE TABLE odd (id integer PRIMARY KEY, name text, n6 numeric(20,6), n20 "
         "numeric(20,0), big numeric, nines numeric(38,0), tz timestamptz, ts timestamp, d date, geom "
         "geometry(Point,3794)); INSERT INTO odd SELECT g, 'n' || g, 12345678901234.123456 + g * 1.000001, "
         "12345678901234567890 - g * 7, 9007199254740993 + 2 * g, 10::numeric ^ 38 - 1 - g, timestamptz '2024-05-01 "
         "12:00:00+00' + g * interval '1234567 microseconds', timestamp '2024-05-01 12:00:00.000001' + g * interval '1 "
         "day', date '2024-05-01' + g, ST_SetSRID(ST_MakePoint(500000 + g * 10.25, 100000 - g), 3794) FROM "
         "generate_series(1, 10) g;"
         "UPDATE odd SET tz = 'infinity', ts = '-infinity', d = '0044-03-15 BC', n6 = 12345678901234.123456, n20 = "
         "12345678901234567890, big = 9007199254740993, nines = 10::numeric ^ 38 - 1 WHERE id = 1;"
         "UPDATE odd SET tz = '-infinity', ts = 'infinity', d = 'infinity' WHERE id = 2;"
         "UPDATE odd SET tz = '0044-03-15 12:00:00+00 BC', ts = '0001-01-01 00:00:00 BC', d = '-infinity' WHERE id = "
         "3;"
         "UPDATE odd SET tz = '10000-01-01 05:00:00+00', ts = '10000-06-01 00:00:00', d = '10000-01-01' WHERE id = 4;"
         "UPDATE odd SET tz = '1800-01-01 00:00:00+00', n6 = NULL, n20 = NULL, big = NULL, nines = NULL WHERE id = 5;");
    const std::string cells = "SELECT id, n6, n20, big, nines, tz, ts, d, ST_AsEWKT(geom) FROM odd ORDER BY id;";
    const std::string before = Psql(cells);

    auto sync = Load("odd");
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    ASSERT_EQ(layer.GetShapeObjectCount(), 10);
    // The numerics as psql reads them, digit for digit.
    ShapeObjectImpl* first = WithId(layer, 1);
    ASSERT_NE(first, nullptr);
    std::string read;
    for (const char* name : {"n6", "n20", "big", "nines"})
        read += (read.empty() ? "" : "|") + first->GetAttributeValue(name).Value.ToString();
    EXPECT_EQ(read + "\n", Psql("SELECT n6, n20, big, nines FROM odd WHERE id = 1;"));

    for (const std::int64_t id : {1, 4})
        Set(*WithId(layer, id), "name", ::Data::Variant::FromString("renamed"));
    EXPECT_EQ(SaveEdits(*sync, false), std::vector<std::string>{});
    EXPECT_EQ(Psql("SELECT string_agg(id::text, ',' ORDER BY id) FROM odd WHERE name = 'renamed';"), "1,4\n");
    EXPECT_EQ(Psql(cells), before);
}

// A GeoPackage's renamed rows keep every other attribute cell as sqlite3 reads it: the
// date-times in the server's zone and the clamped numbers that ogr2ogr wrote.
TEST_P(OddValues, GeopackageCellsStayAsSqliteReadsThem) {
    if (GetParam() != Kind::Geopackage)
        GTEST_SKIP() << "the server's kinds are compared by psql";
    Psql("DROP TABLE IF EXISTS stamps; CREATE TABLE stamps (id integer PRIMARY KEY, name text, at timestamptz, big "
         "numeric(38,0), amount float8, geom geometry(Point,3794)); INSERT INTO stamps SELECT g, 'n' || g, "
         "timestamptz '2024-05-01 12:00:00+00' + g * interval '1234567 microseconds', 10::numeric ^ 37 + g, 1.0 / g, "
         "ST_SetSRID(ST_MakePoint(500000 + g * 10.25, 100000 - g), 3794) FROM generate_series(1, 12) g;");
    auto sync = Load("stamps");
    // The geometry goes with every saved row (its blob as this writer forms it).
    const std::string cells = "SELECT id, at, big, amount FROM stamps ORDER BY id;";
    const std::string before = ZrTesting::RunSqliteCli(File, cells).output;
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    ASSERT_EQ(layer.GetShapeObjectCount(), 12);
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        Set(*layer.GetShapeObjectAt(static_cast<std::uint64_t>(i)), "name", ::Data::Variant::FromString("renamed"));
    EXPECT_EQ(SaveEdits(*sync, false), std::vector<std::string>{});
    EXPECT_EQ(ZrTesting::RunSqliteCli(File, "SELECT count(*) FROM stamps WHERE name = 'renamed';").output, "12\n");
    EXPECT_EQ(ZrTesting::RunSqliteCli(File, cells).output, before);
}

// Generated rows of three seeds: numerics of up to 38 digits (NaN and the infinities among
// them), time stamps and dates from 4713 BC past the year 10000 in zones of odd offsets, and
// the infinities. Every row loads, every numeric reads as psql prints it, and a save of every
// third row renamed leaves every other cell as it was.
TEST_P(OddValues, GeneratedRowsRoundTrip) {
    if (GetParam() == Kind::Geopackage)
        GTEST_SKIP() << "a GeoPackage holds neither numerics nor these time stamps";
    for (const char* seed : {"11", "23", "57"}) {
        SCOPED_TRACE(seed);
        const auto generated = ZrTesting::RunPython(R"py(
import random, sys
r = random.Random(int(sys.argv[1]))
def digits(count):
    return "".join(r.choice("0123456789") for _ in range(count)).lstrip("0") or "0"
def number(whole, scale):
    text = digits(r.randint(1, whole)) + ("." + "".join(r.choice("0123456789") for _ in range(scale)) if scale else "")
    return ("-" if r.random() < 0.3 else "") + text
def stamp(zone):
    if r.random() < 0.15:
        return r.choice(["infinity", "-infinity"])
    bc = r.random() < 0.2
    year = r.randint(1, 4713) if bc else r.choice([r.randint(1, 1900), r.randint(1900, 2100), r.randint(9990, 12000)])
    text = "%04d-%02d-%02d %02d:%02d:%02d.%06d" % (year, r.randint(1, 12), r.randint(1, 28), r.randint(0, 23),
                                                  r.randint(0, 59), r.randint(0, 59), r.randint(0, 999999))
    if zone:
        text += r.choice(["+00", "-03:30", "+05:45", "+13", "-09:30"])
    return text + (" BC" if bc else "")
def day():
    stamped = stamp(False)
    return stamped if "infinity" in stamped else stamped[:10] + stamped[26:]
rows = []
for i in range(1, 41):
    big = r.choice(["'NaN'", "'Infinity'", "'-Infinity'", "NULL"]) if r.random() < 0.15 else number(38, r.randint(0, 20))
    fixed = "NULL" if r.random() < 0.1 else number(32, 6)
    rows.append("(%d, 'n%d', %s, %s, '%s', '%s', '%s', 'SRID=3794;POINT(%d %d)')" % (
        i, i, big, fixed, stamp(True), stamp(False), day(), 500000 + i, 100000 + i))
print("INSERT INTO gen VALUES " + ", ".join(rows) + ";")
)py",
                                                    {seed});
        ASSERT_EQ(generated.status, 0) << generated.output;
        Psql("DROP TABLE IF EXISTS gen; CREATE TABLE gen (id integer PRIMARY KEY, name text, big numeric, fixed "
             "numeric(38,6), tz timestamptz, ts timestamp, d date, geom geometry(Point,3794)); " +
             generated.output);
        const std::string cells = "SELECT id, big, fixed, tz, ts, d, ST_AsEWKT(geom) FROM gen ORDER BY id;";
        const std::string before = Psql(cells);

        auto sync = Load("gen");
        ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
        ASSERT_EQ(layer.GetShapeObjectCount(), 40);
        std::string numerics;
        for (std::int64_t id = 1; id <= 40; ++id) {
            ShapeObjectImpl* shape = WithId(layer, id);
            ASSERT_NE(shape, nullptr);
            numerics += std::to_string(id) + "|" + shape->GetAttributeValue("big").Value.ToString() + "|" +
                        shape->GetAttributeValue("fixed").Value.ToString() + "\n";
            if (id % 3 == 0)
                Set(*shape, "name", ::Data::Variant::FromString("renamed"));
        }
        EXPECT_EQ(numerics, Psql("SELECT id, big, fixed FROM gen ORDER BY id;"));
        EXPECT_EQ(SaveEdits(*sync, false), std::vector<std::string>{});
        EXPECT_EQ(Psql("SELECT count(*) FROM gen WHERE name = 'renamed' AND id % 3 = 0;"), "13\n");
        EXPECT_EQ(Psql(cells), before);
    }
}

// Time stamps no date-time holds show in the layer as the server (or sqlite3) gives them;
// such a value copied to another row, or typed in, is stored as that text, and every other
// cell stays as it was.
TEST_P(OddValues, OddDateTimesShowAndGoBackAsTheirText) {
    const bool gpkg = GetParam() == Kind::Geopackage;
    Psql("DROP TABLE IF EXISTS odd_times; CREATE TABLE odd_times (id integer PRIMARY KEY, name text, tz timestamptz, "
         "ts timestamp, d date, geom geometry(Point,3794)); INSERT INTO odd_times SELECT g, 'n' || g, timestamptz "
         "'2024-05-01 12:00:00+00' + g * interval '1 hour', timestamp '2024-05-01 12:00:00' + g * interval '1 day', "
         "date '2024-05-01' + g, ST_SetSRID(ST_MakePoint(500000 + g, 100000), 3794) FROM generate_series(1, 6) g;");
    // The odd values: psql's on the server; on a GeoPackage, texts of the same kinds.
    const std::vector<std::string> odd =
        gpkg
            ? std::vector<std::string>{"UPDATE odd_times SET tz = 'infinity', ts = '-infinity', d = '0044-03-15 BC' "
                                       "WHERE id = 1;",
                                       "UPDATE odd_times SET tz = '10000-01-01T05:00:00Z', ts = '2024-13-45T00:00:00', "
                                       "d = '10000-01-01' WHERE id = 2;"}
            : std::vector<std::string>{
                  "UPDATE odd_times SET tz = 'infinity', ts = '-infinity', d = '0044-03-15 BC' WHERE id = 1;",
                  "UPDATE odd_times SET tz = '10000-01-01 05:00:00+00', ts = '0001-01-01 00:00:00 BC', d = "
                  "'10000-01-01' WHERE id = 2;"};
    const auto read = [&](const std::string& sql) {
        return gpkg ? ZrTesting::RunSqliteCli(File, sql).output : Psql(sql);
    };
    if (!gpkg)
        for (const std::string& sql : odd)
            Psql(sql);
    // Python's sqlite3 with stand-ins for the functions of ogr2ogr's R-tree triggers.
    auto sync = Load("odd_times", 0, [&] {
        const auto updated = ZrTesting::RunPython(R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for name in ("ST_IsEmpty", "ST_MinX", "ST_MaxX", "ST_MinY", "ST_MaxY"):
    db.create_function(name, 1, lambda g: 0)
for sql in sys.argv[2:]:
    db.execute(sql)
db.commit()
)py",
                                                  {File, odd[0], odd[1]});
        EXPECT_EQ(updated.status, 0) << updated.output;
    });
    // The libpq and ODBC kinds read in a session of UTC.
    const std::string texts = gpkg ? "SELECT id, tz, ts, d FROM odd_times WHERE id IN (1, 2) ORDER BY id;"
                                   : "SET timezone = 'UTC'; SELECT id, tz::text, ts::text, d::text FROM odd_times "
                                     "WHERE id IN (1, 2) ORDER BY id;";
    const std::string cells = "SELECT id, name, tz, ts, d FROM odd_times ORDER BY id;";
    const std::string before = read(cells);
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    ASSERT_EQ(layer.GetShapeObjectCount(), 6);
    std::string shown;
    for (const std::int64_t id : {1, 2}) {
        ShapeObjectImpl* shape = WithId(layer, id);
        ASSERT_NE(shape, nullptr);
        shown += std::to_string(id);
        for (const char* column : {"tz", "ts", "d"})
            shown += "|" + shape->GetAttributeValue(column).Value.ToString();
        shown += "\n";
    }
    EXPECT_EQ(shown, read(texts));

    // Row 6 takes row 1's infinity and a typed date before Christ; row 4 is renamed.
    ShapeObjectImpl* sixth = WithId(layer, 6);
    ASSERT_NE(sixth, nullptr);
    Set(*sixth, "tz", WithId(layer, 1)->GetAttributeValue("tz").Value);
    Set(*sixth, "d", ::Data::Variant::FromString("0044-03-15 BC"));
    Set(*WithId(layer, 4), "name", ::Data::Variant::FromString("renamed"));
    EXPECT_EQ(SaveEdits(*sync, false), std::vector<std::string>{});
    const std::string sixthRow =
        gpkg ? "SELECT tz, d FROM odd_times WHERE id = 6;" : "SELECT tz::text, d::text FROM odd_times WHERE id = 6;";
    EXPECT_EQ(read(sixthRow), "infinity|0044-03-15 BC\n");
    std::string expected = before;
    expected.replace(expected.find("|n4|"), 4, "|renamed|");
    const std::string after = read(cells);
    // Every row but the sixth as it was.
    EXPECT_EQ(after.substr(0, after.rfind("\n6|")), expected.substr(0, expected.rfind("\n6|")));
}

// A shape of two disjoint squares has no single polygon: an edited row and a new one (with
// the id it was given) are refused by their ids, the others are written, and every stored
// polygon stays valid.
TEST_P(OddValues, PolygonsOfTwoPartsAreRefused) {
    Psql("DROP TABLE IF EXISTS parcels; CREATE TABLE parcels (id integer PRIMARY KEY, name text, geom "
         "geometry(Polygon,3794)); INSERT INTO parcels SELECT g, 'p' || g, ST_MakeEnvelope(500000 + g * 100, 100000, "
         "500050 + g * 100, 100050, 3794) FROM generate_series(1, 6) g;");
    auto sync = Load("parcels", 3794);
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    ASSERT_EQ(layer.GetShapeObjectCount(), 6);
    SetSquares(*WithId(layer, 2), {{500200, 100000}, {500900, 100500}});
    SetSquares(*WithId(layer, 3), {{500300, 100100}});
    Set(*WithId(layer, 4), "name", ::Data::Variant::FromString("renamed"));
    ShapeObjectImpl* fresh = layer.AddNewShapeObject();
    SetSquares(*fresh, {{501000, 100000}, {501200, 100000}});
    Set(*fresh, "id", ::Data::Variant(std::int32_t{0}));
    Set(*fresh, "name", ::Data::Variant::FromString("new"));

    std::vector<std::string> failures = SaveEdits(*sync, true);
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures,
              (std::vector<std::string>{
                  "Row 2 cannot be written: the geometry column is POLYGON and the shape has several parts",
                  "Row 7 cannot be written: the geometry column is POLYGON and the shape has several parts"}));
    // Row 2 as it was, row 3 moved, row 4 renamed, no new row.
    EXPECT_EQ(Shapely("parcels"), "1|True|2500\n2|True|2500\n3|True|2500\n4|True|2500\n5|True|2500\n6|True|2500\n");
    if (GetParam() == Kind::Geopackage) {
        EXPECT_EQ(
            ZrTesting::RunSqliteCli(File, "SELECT group_concat(name) FROM (SELECT name FROM parcels ORDER BY id);")
                .output,
            "p1,p2,p3,renamed,p5,p6\n");
        return;
    }
    EXPECT_EQ(Psql("SELECT id, name, ST_AsText(geom) FROM parcels WHERE id IN (2, 3, 4) ORDER BY id;"),
              "2|p2|POLYGON((500200 100000,500200 100050,500250 100050,500250 100000,500200 100000))\n"
              "3|p3|POLYGON((500300 100100,500300 100150,500350 100150,500350 100100,500300 100100))\n"
              "4|renamed|POLYGON((500400 100000,500400 100050,500450 100050,500450 100000,500400 100000))\n");
}

// A table without reference system shown on a map in EPSG:3794: its edited and new rows
// keep the table's SRID 0, so that operations over the table mix no systems.
TEST_P(OddValues, RowsOfATableWithoutSystemKeepSridZero) {
    if (GetParam() == Kind::Geopackage)
        GTEST_SKIP() << "a GeoPackage's rows take the srs_id of their table";
    Psql("DROP TABLE IF EXISTS nosrid; CREATE TABLE nosrid (id integer PRIMARY KEY, name text, geom "
         "geometry(Polygon)); INSERT INTO nosrid SELECT g, 'p' || g, ST_MakeEnvelope(500000 + g * 100, 100000, "
         "500050 + g * 100, 100050) FROM generate_series(1, 7) g;");
    auto sync = Load("nosrid", 3794);
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    ASSERT_EQ(layer.GetShapeObjectCount(), 7);
    for (const std::int64_t id : {3, 5, 7})
        SetSquares(*WithId(layer, id), {{500000.0 + static_cast<double>(id) * 100, 100500}});
    ShapeObjectImpl* fresh = layer.AddNewShapeObject();
    SetSquares(*fresh, {{502000, 100000}});
    Set(*fresh, "id", ::Data::Variant(std::int32_t{0}));
    EXPECT_EQ(SaveEdits(*sync, true), std::vector<std::string>{});
    EXPECT_EQ(Psql("SELECT string_agg(DISTINCT ST_SRID(geom)::text, ','), count(*) FROM nosrid;"), "0|8\n");
    EXPECT_EQ(Psql("SELECT count(*) FROM nosrid a JOIN nosrid b ON ST_Intersects(a.geom, b.geom);"), "8\n");
    EXPECT_EQ(Psql("SELECT ST_AsText(geom) FROM nosrid WHERE id = 5;"),
              "POLYGON((500500 100500,500500 100550,500550 100550,500550 100500,500500 100500))\n");
}

// A new row whose cells were never set stores NULL in every column of every type.
TEST_P(OddValues, UnsetValuesAreNull) {
    Psql("DROP TABLE IF EXISTS cells; CREATE TABLE cells (id integer PRIMARY KEY, n numeric, n6 numeric(20,6), b bool, "
         "a bytea, t text, i integer, bi bigint, f float8, d date, ts timestamptz, geom geometry(Point,3794)); INSERT "
         "INTO cells VALUES (1, 1.5, 2.5, true, '\\x0102', 'x', 3, 4, 5.5, '2024-05-01', '2024-05-01 12:00:00+00', "
         "'SRID=3794;POINT(500000 100000)');");
    auto sync = Load("cells", 3794);
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    ASSERT_EQ(layer.GetShapeObjectCount(), 1);
    NewPointRow(layer, 500100);
    EXPECT_EQ(SaveEdits(*sync, true), std::vector<std::string>{});
    const std::string nulls = "SELECT count(*), n IS NULL, n6 IS NULL, b IS NULL, a IS NULL, t IS NULL, i IS NULL, bi "
                              "IS NULL, f IS NULL, d IS NULL, ts IS NULL FROM cells WHERE id <> 1";
    if (GetParam() == Kind::Geopackage) {
        EXPECT_EQ(ZrTesting::RunSqliteCli(File, nulls + ";").output, "1|1|1|1|1|1|1|1|1|1|1\n");
        return;
    }
    EXPECT_EQ(Psql(nulls + " GROUP BY 2, 3, 4, 5, 6, 7, 8, 9, 10, 11;"), "1|t|t|t|t|t|t|t|t|t|t\n");
}

// A new row leaves the cells it never set to the columns' defaults, NOT NULL ones too; a cell set
// to Null on purpose stays NULL. Rows that set other cells are written apart, in one save.
TEST_P(OddValues, UnsetCellsTakeTheColumnsDefaults) {
    Psql("DROP TABLE IF EXISTS defaults; CREATE TABLE defaults (id integer PRIMARY KEY, name text, status text NOT "
         "NULL DEFAULT 'new', planted date NOT NULL DEFAULT '2020-02-29', height float8 DEFAULT 7.5, note text "
         "DEFAULT 'none', geom geometry(Point,3794)); INSERT INTO defaults VALUES (1, 'a', 'old', '2001-01-01', 1, "
         "'x', 'SRID=3794;POINT(500000 100000)');");
    // ogr2ogr leaves out a date default of PostgreSQL's form ('2020-02-29'::date): the
    // GeoPackage's column is made again with the default in its own form.
    auto sync = Load("defaults", 3794, [&] {
        const auto altered =
            ZrTesting::RunSqliteCli(File, "ALTER TABLE defaults DROP COLUMN planted; ALTER TABLE defaults ADD COLUMN "
                                          "planted DATE NOT NULL DEFAULT '2020-02-29';");
        EXPECT_EQ(altered.status, 0) << altered.output;
    });
    ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
    ASSERT_EQ(layer.GetShapeObjectCount(), 1);
    // Each new row: its name, then the cells it sets.
    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, ::Data::Variant>>>> rows = {
        {"bare", {}},
        {"nulled", {{"note", ::Data::Variant()}}},
        {"bare2", {}},
        {"given", {{"status", ::Data::Variant::FromString("cut")}, {"height", ::Data::Variant(1.25)}}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ShapeObjectImpl* fresh = NewPointRow(layer, 500100.0 + static_cast<double>(i));
        Set(*fresh, "name", ::Data::Variant::FromString(rows[i].first));
        for (const auto& [column, value] : rows[i].second)
            Set(*fresh, column, value);
    }
    EXPECT_EQ(SaveEdits(*sync, true), std::vector<std::string>{});
    const std::string cells =
        "SELECT name, status, planted, height, coalesce(note, 'NULL') FROM defaults WHERE id <> 1 "
        "ORDER BY name;";
    const std::string expected = "bare|new|2020-02-29|7.5|none\nbare2|new|2020-02-29|7.5|none\n"
                                 "given|cut|2020-02-29|1.25|none\nnulled|new|2020-02-29|7.5|NULL\n";
    if (GetParam() == Kind::Geopackage) {
        EXPECT_EQ(ZrTesting::RunSqliteCli(File, cells).output, expected);
        const auto read = ZrTesting::RunCommand({"ogrinfo", "-ro", "-so", File, "defaults"}, true);
        EXPECT_NE(read.output.find("Feature Count: 5"), std::string::npos) << read.output;
        const auto valid = ZrTesting::RunPython("from osgeo_utils.samples import validate_gpkg\n"
                                                "import sys\nvalidate_gpkg.check(sys.argv[1])\nprint('valid')\n",
                                                {File});
        EXPECT_EQ(valid.output, "valid\n") << valid.output;
        return;
    }
    EXPECT_EQ(Psql(cells), expected);
}

// A value the server refuses fails the batch of its row, which writes nothing; the failure
// names the row's id and the column before the server's own text. The rows that changed
// other cells go in batches of their own and are written.
TEST_P(OddValues, ARefusedValueNamesItsRowAndColumn) {
    if (GetParam() == Kind::Geopackage)
        GTEST_SKIP() << "SQLite's columns take any value";
    // Each case: the row and column given a value the column cannot hold.
    const std::vector<std::tuple<std::int64_t, const char*, const char*, const char*>> cases = {
        {6, "amount", "not a number", "invalid input syntax for type numeric"},
        {3, "amount", "123456.5", "numeric field overflow"},
        {8, "code", "four", "value too long for type character varying(3)"}};
    for (const auto& [id, column, value, server] : cases) {
        SCOPED_TRACE(column + std::string(" = ") + value);
        Psql("DROP TABLE IF EXISTS refused; CREATE TABLE refused (id integer PRIMARY KEY, name text, amount "
             "numeric(6,2), code varchar(3), geom geometry(Point,3794)); INSERT INTO refused SELECT g, 'n' || g, g * "
             "1.25, 'c' || g, ST_SetSRID(ST_MakePoint(500000 + g, 100000), 3794) FROM generate_series(1, 8) g;");
        const std::string row = "SELECT * FROM refused WHERE id = " + std::to_string(id) + ";";
        const std::string before = Psql(row);
        auto sync = Load("refused");
        ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
        ASSERT_EQ(layer.GetShapeObjectCount(), 8);
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
            Set(*layer.GetShapeObjectAt(static_cast<std::uint64_t>(i)), "name", ::Data::Variant::FromString("renamed"));
        Set(*WithId(layer, id), column, ::Data::Variant::FromString(value));
        const std::vector<std::string> failures = SaveEdits(*sync, false);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures.front().rfind("Row " + std::to_string(id) + ", column " + column + ": ", 0), 0u)
            << failures.front();
        EXPECT_NE(failures.front().find(server), std::string::npos) << failures.front();
        EXPECT_EQ(Psql(row), before);
        EXPECT_EQ(Psql("SELECT count(*) FROM refused WHERE name = 'renamed';"), "7\n");
    }
}

// A new row the server refuses is named by the id it was given and the column, as an
// updated row is; the insert stores nothing.
TEST_P(OddValues, ARefusedNewRowNamesItsIdAndColumn) {
    if (GetParam() == Kind::Geopackage)
        GTEST_SKIP() << "SQLite's columns take any value";
    const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
        {"amount", "not a number", "invalid input syntax for type numeric"},
        {"amount", "123456.5", "numeric field overflow"},
        {"code", "four", "value too long for type character varying(3)"}};
    for (const auto& [column, value, server] : cases) {
        SCOPED_TRACE(column + std::string(" = ") + value);
        Psql("DROP TABLE IF EXISTS added; CREATE TABLE added (id integer PRIMARY KEY, name text, amount numeric(6,2), "
             "code varchar(3), geom geometry(Point,3794)); INSERT INTO added SELECT g, 'n' || g, g * 1.25, 'c' || g, "
             "ST_SetSRID(ST_MakePoint(500000 + g, 100000), 3794) FROM generate_series(1, 3) g;");
        auto sync = Load("added");
        ShapeLayerImpl& layer = *ImplOf(sync->GetShapeLayer());
        ASSERT_EQ(layer.GetShapeObjectCount(), 3);
        // Four new rows, ids 4 to 7; the third holds the refused value.
        for (std::int32_t i = 0; i < 4; ++i) {
            ShapeObjectImpl* fresh = layer.AddNewShapeObject();
            const ShapeLayerImpl::Point point{500100.0 + i, 100100, 0};
            fresh->AddPartPoints(&point, 1, false);
            fresh->UpdateBoundingBox();
            Set(*fresh, "id", ::Data::Variant(std::int32_t{0}));
            Set(*fresh, "name", ::Data::Variant::FromString("new"));
            if (i == 2)
                Set(*fresh, column, ::Data::Variant::FromString(value));
        }
        const std::vector<std::string> failures = SaveEdits(*sync, true);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures.front().rfind("Row 6, column " + std::string(column) + ": ", 0), 0u) << failures.front();
        EXPECT_NE(failures.front().find(server), std::string::npos) << failures.front();
        EXPECT_EQ(Psql("SELECT count(*) FROM added;"), "3\n");
    }
}

} // namespace
