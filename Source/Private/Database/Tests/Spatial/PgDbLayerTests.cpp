// The PostgreSQL database layer and the spatial select and count on the fixture's
// PostGIS server, against what GDAL (ogr2ogr, the OGR reader) and psql read and write.
#include "ServerDialectSupport.h"

#include <ZR/Database/Postgres/Spatial/Internal/PgDbLayerImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>

#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <Core/LogRecord.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Threading/Threading.h>

#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/PostgresSuite.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <pqxx/pqxx>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace ServerDialects;
using ZR::Database::PgTypes;
using ZR::Database::impl::PgDbLayerImpl;
using ZR::Data::Sql::TableDescriptor;
using Box = ZR::Database::Helpers::SpatialBox;

// The grid below has ten roads to a row, so 60 makes six rows. Tests lean on that size: the page
// of gid 11 to 15 needs more than 15 roads, and the spatial test needs boxes that hold some of the
// roads but not all.
constexpr int RoadCount = 60;

// Six fixed decimals are the common form of every coordinate compared as text: the OGR script
// prints "%.6f" and the psql queries use to_char with six places. 301.5 becomes "301.500000" on
// each side, so equal numbers give equal text.
std::string Format(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// The value goes through Variant's own text form, whatever its type. The comparison with the OGR
// reader needs a NULL name to come out as empty text, because the script prints "" for None.
std::string AttributeText(ZR::Interfaces::IShapeObject& shape, const char* name) {
    Variant value;
    shape.GetAttributeVariantByNameOrAlias(name, &value, nullptr);
    return value.ToString();
}

// One line per shape: "gid|name|x y z,x y z...", as the OGR reader's script prints them.
std::string Describe(ZR::Interfaces::IShapeLayer& layer) {
    // The number is kept beside the text so that the sort is by gid as a number. Sorted as text,
    // "10|" would come before "9|" and the lines would not match the script's, which sorts by FID.
    std::vector<std::pair<long, std::string>> lines;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ZR::Interfaces::IShapeObject& shape = *layer.GetShapeObjectAt(i);
        std::string text = AttributeText(shape, "gid") + "|" + AttributeText(shape, "name") + "|";
        std::string points;
        // The points of all parts run into one list with no mark between parts. A shape without
        // parts gives an empty list, which is also what the script prints for a missing geometry.
        for (std::uint64_t part = 0; part < shape.CountParts(); ++part) {
            const auto* first = shape.GetPartPointsConst(static_cast<std::int32_t>(part));
            for (std::uint64_t p = 0; p < shape.CountPartPoints(static_cast<std::int32_t>(part)); ++p)
                points += (points.empty() ? "" : ",") + Format(first[p].x) + " " + Format(first[p].y) + " " +
                          Format(first[p].z);
        }
        lines.emplace_back(std::stol(AttributeText(shape, "gid")), text + points);
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const auto& [id, line] : lines)
        all += line + "\n";
    return all;
}

// The database, its tables and the log capture are shared by the whole suite, while each test gets
// its own connection, open transaction and type names. What a test writes through Work is rolled
// back unless it commits, but what it commits or sends through Psql stays for the tests after it.
class PgDbLayer : public ZrTesting::PostgresSuite<> {
protected:
    // The capture is made before the database is opened, so it exists even when opening fails and
    // this returns early. TearDownTestSuite can then delete it in either case.
    static void SetUpTestSuite() {
        Log = new ZrTesting::LogCapture;
        if (!OpenDatabase("zr_dblayer"))
            return;
        // The tables exist before ogr2ogr runs, so the typed geometry column and the serial gid
        // are the ones declared here. The quotes keep the capital letters, which PostgreSQL would
        // otherwise fold to lower case.
        Server->Query("CREATE TABLE \"Roads\"(gid serial primary key, name text, geom geometry(LineStringZ,3794));"
                      "CREATE TABLE \"Empty\"(gid serial primary key, name text, geom geometry(PointZ,3794));");
        // The roads: a grid of short three-point lines around Ljubljana, written by ogr2ogr.
        ZrTesting::TempFolder folder;
        const std::string csv = folder / "roads.csv";
        std::ofstream out(csv);
        out << "name,WKT\n";
        for (int i = 0; i < RoadCount; ++i) {
            // The integer division is wanted: i % 10 is the column and i / 10 the row. Road 23
            // starts at x = 455000 + 3 * 1500 = 459500 and y = 95000 + 2 * 1500 = 98000.
            const double x = 455000 + (i % 10) * 1500, y = 95000 + (i / 10) * 1500;
            // Road 7 has an apostrophe, to try the quoting of values. Roads 3, 13, 23, 33, 43 and
            // 53 get an empty name, which becomes NULL below. Since gid counts from 1, road i is
            // gid i + 1, so O'Brien is gid 8.
            const std::string name = i == 7 ? "\"O'Brien\"" : i % 10 == 3 ? "" : "\"Road " + std::to_string(i) + "\"";
            // The WKT has commas of its own and so must stand in quotes as one CSV cell. A stream
            // prints six significant digits by default, and every number here fits in them: the
            // largest x is 468500 + 900 = 469400. Larger or finer coordinates would be rounded or
            // written with an exponent.
            out << name << ",\"LINESTRING Z (" << x << " " << y << " " << 300 + i << ", " << x + 400 << " " << y + 250
                << " " << 301.5 + i << ", " << x + 900 << " " << y + 100 << " " << 302.25 + i << ")\"\n";
        }
        // Closing writes out what the stream still buffers. Without it ogr2ogr, a separate
        // process, could read a file with its last rows missing.
        out.close();
        // GEOM_POSSIBLE_NAMES makes the WKT cell the geometry and KEEP_GEOM_COLUMNS=NO stops it
        // from also becoming an attribute. -a_srs assigns the CRS without moving any coordinate,
        // and -append fills the table made above instead of making a new one.
        const auto result = ZrTesting::RunCommand(
            {"ogr2ogr", "-f", "PostgreSQL", "PG:" + Server->ConnectionString(), csv, "-oo", "GEOM_POSSIBLE_NAMES=WKT",
             "-oo", "KEEP_GEOM_COLUMNS=NO", "-a_srs", "EPSG:3794", "-nln", "Roads", "-append", "-nlt", "LINESTRING25D"},
            true);
        if (result.status != 0)
            throw std::runtime_error("ogr2ogr failed: " + result.output);
        // Turning the empty names into NULL gives the loads real NULL cells to read. They are gid
        // 4, 14, 24, 34, 44 and 54, so the page of gid 11 to 15 has one as well.
        Server->Query("UPDATE \"Roads\" SET name = NULL WHERE name = '';");
    }
    static void TearDownTestSuite() {
        PostgresSuite::TearDownTestSuite();
        delete Log;
        Log = nullptr;
    }
    void SetUpWithDatabase() override {
        Connection = std::make_unique<pqxx::connection>(Server->ConnectionString());
        Work = std::make_unique<pqxx::work>(*Connection);
        // The type names are read from the server because the types of an extension, PostGIS's
        // geometry among them, get their oid when the extension is created. Those numbers differ
        // between databases and cannot be constants.
        for (const pqxx::row& row : Work->exec("SELECT oid, typname FROM pg_type;"))
            Types.SetTypeName(row[0].as<std::uint32_t>(), row[1].as<std::string>());
    }
    // The transaction goes before the connection it runs on. Destroying a pqxx::work that was not
    // committed rolls it back, so rows a test only wrote through Work are gone before the next one
    // starts. Both pointers may already be null here.
    void TearDown() override {
        Work.reset();
        Connection.reset();
    }

    // The layer gets plain pointers to the current connection and transaction. It must not be used
    // after Work is reset or replaced: a test that starts a new Work opens a new layer after it.
    // The null last argument is the place of the nontransaction, of which this layer has none.
    Core::Ptr<PgDbLayerImpl> Open(const std::string& table) {
        return Core::MakeObject<PgDbLayerImpl>(Types, TableDescriptor{table, "public", "geom", "gid"}, Connection.get(),
                                               Work.get(), nullptr);
    }
    // This runs in a session other than Connection's. It sees what Work wrote only after a commit,
    // and its own changes are committed at once. The answer keeps psql's line end, so a count
    // reads "0\n".
    static std::string Psql(const std::string& sql) { return Server->Query(sql); }
    // The features as GDAL's OGR reader reads them, in Describe's form.
    static std::string OgrFeatures(const std::string& table) {
        // The script takes the FID as the gid and sorts by it, as Describe does. After the
        // features it prints one more line with the SRID, so a caller comparing whole texts adds
        // "SRID 3794\n" to Describe's result.
        const auto result = ZrTesting::RunPython(R"(
import sys
from osgeo import ogr
ds = ogr.Open("PG:" + sys.argv[1])
layer = ds.GetLayerByName(sys.argv[2])
lines = []
for f in layer:
    g = f.GetGeometryRef()
    points = []
    if g is not None:
        for i in range(g.GetPointCount()):
            x, y, z = g.GetPoint(i)
            points.append("%.6f %.6f %.6f" % (x, y, z))
    name = f.GetField("name")
    lines.append((f.GetFID(), "%d|%s|%s" % (f.GetFID(), "" if name is None else name, ",".join(points))))
for fid, line in sorted(lines):
    print(line)
print("SRID", layer.GetSpatialRef().GetAuthorityCode(None) if layer.GetSpatialRef() else "none")
)",
                                                 {Server->ConnectionString(), table});
        if (result.status != 0)
            throw std::runtime_error("the OGR reader failed: " + result.output);
        return result.output;
    }

    // The texts the layer must write, for the whole suite.
    static inline ZrTesting::LogCapture* Log = nullptr;
    // The connection is declared before the transaction so that, members being destroyed in
    // reverse order, the transaction would go first even without TearDown.
    std::unique_ptr<pqxx::connection> Connection;
    std::unique_ptr<pqxx::work> Work;
    PgTypes Types;
};

TEST_F(PgDbLayer, TableLayerAndLoadsMatchTheOgrReader) {
    auto layer = Open("Roads");
    ZR::Interfaces::IShapeLayer& shapes = *layer->GetShapeLayer();
    // The number joins a kind and a dimension flag: 2 is a line string and 0x1000 says it has Z.
    // The cases of the geometry test further down pair the other numbers with their WKT in the
    // same way.
    EXPECT_EQ(shapes.GetGeometryType(), 0x1002);
    EXPECT_EQ(shapes.GetSourceCrs()->GetSrsId(), 3794);
    EXPECT_STREQ(shapes.GetName(), "Roads");
    EXPECT_STREQ(shapes.GetLayerKind(), "Database");
    EXPECT_STREQ(shapes.GetIdentifierName(), "gid");
    // The count covers gid and name; the geometry column is not an attribute. A serial column is
    // int4 on the server, yet the layer gives its id the type Int64.
    EXPECT_EQ(shapes.GetAttributeCount(), 2);
    EXPECT_EQ(shapes.GetAttributeHeader("gid")->GetDataType(), static_cast<std::int32_t>(ValueType::Int64));
    EXPECT_EQ(shapes.GetAttributeHeader("name")->GetDataType(), static_cast<std::int32_t>(ValueType::String));
    EXPECT_EQ(layer->GetTableCrs(), 3794);
    EXPECT_EQ(layer->MaxId(), std::uint64_t(RoadCount));
    EXPECT_EQ(layer->Count(None()), std::uint64_t(RoadCount));

    layer->Load();
    const std::string ogr = OgrFeatures("Roads");
    EXPECT_EQ(Describe(shapes) + "SRID 3794\n", ogr);
    // The logged text must be exactly what the layer's statement builder returns for this table.
    // This also shows that Load goes through LoadCustom, whose name the record carries.
    EXPECT_TRUE(ZrTesting::LogCapture::Has(
        Platform::Logger::LevelDebug, "ZR::Database::impl::PgDbLayerImpl::LoadCustom",
        "SQL Query: " + layer->GetStatements()->SelectSql(layer->GetShapeLayer(), *layer->GetTableInfo())));

    // A page in id order: the OGR lines of gid 11 to 15.
    shapes.ClearShapeObjects();
    // The first number is the rows to skip and the second how many to take. The gids run from 1 to
    // 60 without gaps, so skipping ten starts at 11. The shapes are cleared first because a load
    // adds to those already in the layer.
    layer->LoadRange(10, 5);
    std::istringstream lines(ogr);
    std::string line, expected;
    for (int n = 1; std::getline(lines, line) && n <= 15; ++n)
        if (n > 10)
            expected += line + "\n";
    EXPECT_EQ(Describe(shapes), expected);
}

TEST_F(PgDbLayer, FiltersBindNamesAndValuesSafely) {
    auto layer = Open("Roads");
    ZR::Interfaces::IShapeLayer& shapes = *layer->GetShapeLayer();
    // Operator 1 acts as equality, and operator 6 below is checked against psql's LIKE. The 0 and
    // NoLimit are rows to skip and rows to take, so only the filter limits the load.
    layer->LoadFiltered(0, ZR::Data::Sql::NoLimit, Compare("name", 1, Text("O'Brien")));
    ASSERT_EQ(shapes.GetShapeObjectCount(), 1);
    EXPECT_EQ(AttributeText(*shapes.GetShapeObjectAt(0), "gid"), "8");
    EXPECT_EQ(layer->Count(Compare("name", 1, Text("O'Brien"))), 1u);
    // Were this text pasted into the statement, its OR would make all 60 roads match. As a bound
    // value it is only a name that no road has, so the count is 0.
    EXPECT_EQ(layer->Count(Compare("name", 1, Text("x' OR 1=1 --"))), 0u);
    // Texts travel as parameters: a "?" in a quoted name or in a value is no mark of its own.
    EXPECT_EQ(layer->Count(Compare("name", 6, Text("Road 1%"))),
              std::stoull(Psql("SELECT count(*) FROM \"Roads\" WHERE name "
                               "LIKE 'Road 1%';")));
    // Psql commits these at once. The already open Work still sees them, because PostgreSQL's
    // default isolation, read committed, takes a new snapshot for each statement.
    Psql("CREATE TABLE \"Marks\"(gid serial primary key, \"wh?t\" text, geom geometry(PointZ,3794));"
         "INSERT INTO \"Marks\"(\"wh?t\", geom) VALUES ('a?', 'SRID=3794;POINT Z (1 2 3)'), "
         "('b', 'SRID=3794;POINT Z (4 5 6)');");
    auto marks = Open("Marks");
    marks->LoadFiltered(0, ZR::Data::Sql::NoLimit, Compare("wh?t", 1, Text("a?")));
    ASSERT_EQ(marks->GetShapeLayer()->GetShapeObjectCount(), 1);
    EXPECT_EQ(AttributeText(*marks->GetShapeLayer()->GetShapeObjectAt(0), "wh?t"), "a?");
    EXPECT_EQ(marks->Count(Compare("wh?t", 8, Text("a?"))), 1u);
    // A field name that tries to end the quoting names a column that does not exist.
    EXPECT_THROW(layer->LoadFiltered(0, 10, Compare("x\" OR 1=1 --", 1, Text("a"))), pqxx::sql_error);
    // The shape of the first load is still there and the failed load added nothing. The server
    // error has aborted Work's transaction, so from here on the test may look only at memory and
    // send no query through it.
    EXPECT_EQ(shapes.GetShapeObjectCount(), 1);
}

TEST_F(PgDbLayer, SpatialCountAndSelectMatchPsql) {
    auto layer = Open("Roads");
    const Core::Ptr<ZR::Interfaces::ICrs> wgs84 = ZR::Spatial::Projection::CrsFromEpsg(4326);
    // The boxes overlap between longitudes 14.45 and 14.47. Roads in that strip lie in both, which
    // is what tells a count of distinct rows from a sum over the boxes.
    const Box west{{14.40, 45.95}, {14.47, 46.0}};
    const Box east{{14.45, 45.95}, {14.52, 46.0}};
    // The boxes are joined by OR in one WHERE, so a road in both is counted once. Each envelope is
    // built in EPSG:4326 and moved to the table's 3794. std::to_string writes six decimals, enough
    // for box corners given with two.
    const auto psqlCount = [](const std::vector<Box>& boxes) {
        std::string condition;
        for (const Box& box : boxes)
            condition += std::string(condition.empty() ? "" : " OR ") +
                         "ST_Intersects(geom, ST_Transform(ST_MakeEnvelope(" + std::to_string(box.min.x) + ", " +
                         std::to_string(box.min.y) + ", " + std::to_string(box.max.x) + ", " +
                         std::to_string(box.max.y) + ", 4326), 3794))";
        return std::stoull(Psql("SELECT count(*) FROM \"Roads\" WHERE " + condition + ";"));
    };
    // These checks keep the test meaningful if the data or boxes change. The west box must find
    // something, the east box must add to it, some roads must lie outside both, and the two single
    // counts must add up to more than the joint one.
    const std::uint64_t westCount = psqlCount({west}), bothCount = psqlCount({west, east});
    ASSERT_GT(westCount, 0u);
    ASSERT_LT(westCount, bothCount);
    ASSERT_LT(bothCount, std::uint64_t(RoadCount));
    ASSERT_LT(bothCount, westCount + psqlCount({east})) << "the boxes must share rows";

    // One task serves all the calls below. Each call replaces its result, so the result has to be
    // read before the next call.
    auto task = Core::MakeObject<Platform::Threading::impl::TaskContextImpl>();
    ZR::Database::Helpers::CountSpatial(layer.GetRaw(), task.GetRaw(), {west}, wgs84, None());
    EXPECT_EQ(task->GetResult(), Variant(westCount));
    ZR::Database::Helpers::CountSpatial(layer.GetRaw(), task.GetRaw(), {west, east}, wgs84, None());
    EXPECT_EQ(task->GetResult(), Variant(bothCount));
    // With no boxes there is no spatial condition and the filter alone decides, here for the
    // single road named O'Brien.
    ZR::Database::Helpers::CountSpatial(layer.GetRaw(), task.GetRaw(), {}, wgs84, Compare("name", 1, Text("O'Brien")));
    EXPECT_EQ(task->GetResult(), Variant(std::uint64_t(1)));
    // Counting must not load anything: the layer has no shapes until SelectSpatial runs.
    EXPECT_EQ(layer->GetShapeLayer()->GetShapeObjectCount(), 0);

    // The second argument becomes the kind of the loaded layer, in place of "Database". The task's
    // result is the same object as the layer's own shape layer, not a copy of it, as the pointer
    // comparison below checks.
    ZR::Database::Helpers::SelectSpatial(layer.GetRaw(), "fixture", task.GetRaw(), {west, east}, wgs84, None(), 0,
                                         ZR::Data::Sql::NoLimit);
    ZR::Interfaces::IShapeLayer& shapes = *layer->GetShapeLayer();
    EXPECT_EQ(std::uint64_t(shapes.GetShapeObjectCount()), bothCount);
    EXPECT_STREQ(shapes.GetLayerKind(), "fixture");
    EXPECT_EQ(task->GetResult().GetObject(), static_cast<Core::IObject*>(&shapes));

    // Only x is reversed here, with minimum 2 and maximum 1, while y runs from 0 to 1. One
    // reversed axis is enough for the box to be refused.
    ZR_EXPECT_THROW_MESSAGE(
        ZR::Database::Helpers::CountSpatial(layer.GetRaw(), task.GetRaw(), {{{2, 0}, {1, 1}}}, wgs84, None()),
        "Envelope is invalid!");
}

TEST_F(PgDbLayer, WrittenTablesReadBackInTheOgrReader) {
    // Shapes in EPSG:4326 written to a table in EPSG:3794 are transformed on the way.
    auto source = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1001);
    source->SetName("Written");
    source->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
    source->AddAttributeHeader("name", static_cast<std::int32_t>(ValueType::String), nullptr);
    Set(source->AddShapeObjectFromWkt("POINT Z (14.5 46.05 290)"), "name", Text("it's \"one\""));
    Set(source->AddShapeObjectFromWkt("POINT Z (14.6 46.1 295.5)"), "name", Text("\xC4\x8D"));
    // This constructor starts from shapes, not from an existing table. The table takes its name
    // from the layer, the schema and geometry column are given, and the id column is gid without
    // being asked for.
    auto writer = Core::MakeObject<PgDbLayerImpl>(Types, Core::Ptr<ZR::Interfaces::IShapeLayer>(source.GetRaw()),
                                                  "public", "geom", Connection.get(), Work.get(), nullptr);
    EXPECT_EQ(writer->GetTableInfo()->IdColumn, "gid");
    writer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
    EXPECT_FALSE(writer->GetInsertGeometryTransform().second);
    // These calls queue their work, and Execute sends it in the order of the calls and leaves the
    // batch empty. The commit that follows is needed before psql and the OGR reader, which use
    // other sessions, can see the table.
    writer->Drop();
    writer->Create();
    writer->InsertAll();
    writer->Execute();
    EXPECT_EQ(writer->GetBatch(), "");
    Work->commit();

    const std::string expected = Psql(
        "SELECT gid || '|' || name || '|' || to_char(ST_X(ST_Transform(ST_SetSRID(ST_MakePoint(14.5, 46.05), 4326), "
        "3794)), 'FM9999999.000000') FROM \"Written\" WHERE gid = 1;");
    const std::string ogr = OgrFeatures("Written");
    // The cut drops the line end of psql's answer. The space put in its place makes the whole x
    // coordinate match, since without it a longer number with the same beginning would pass. A
    // match at position 0 by rfind means that the text starts this way.
    EXPECT_EQ(ogr.rfind(expected.substr(0, expected.size() - 1) + " ", 0), 0u) << ogr << expected;
    EXPECT_NE(ogr.find("2|\xC4\x8D|"), std::string::npos) << ogr;
    // The transformation changes x and y only, so the height 290 has to come back as it was given.
    EXPECT_NE(ogr.find(" 290.000000\n"), std::string::npos) << ogr;
    EXPECT_NE(ogr.find("\nSRID 3794\n"), std::string::npos) << ogr;

    // And read back here the same way.
    Work = std::make_unique<pqxx::work>(*Connection);
    // The commit ended the earlier transaction, and the reader takes the pointer Work holds at
    // this moment. It can therefore only be opened after the new Work exists.
    auto reader = Open("Written");
    reader->Load();
    ZR::Interfaces::IShapeLayer& shapes = *reader->GetShapeLayer();
    ASSERT_EQ(shapes.GetShapeObjectCount(), 2);
    EXPECT_EQ(AttributeText(*shapes.GetShapeObjectAt(0), "name"), "it's \"one\"");
    EXPECT_EQ(shapes.GetGeometryType(), 0x1001);
}

TEST_F(PgDbLayer, ManyShapesGoAsCopyInATransactionAndAsMultiRowInsertsWithout) {
    // 2,345 points: in a transaction every row goes by COPY, after the statements queued
    // before it; without one, as three INSERTs of at most 1,000 rows. Either way every row
    // arrives, in order, with NULLs, quotes, backslashes, tabs and line ends intact.
    auto source = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1001);
    source->SetName("Many");
    source->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    source->AddAttributeHeader("name", static_cast<std::int32_t>(ValueType::String), nullptr);
    // The check for three INSERTs at the end depends on this number: 2,345 rows split into 1,000,
    // 1,000 and 345. Any count from 2,001 to 3,000 gives three.
    constexpr int Count = 2345;
    // The order of the tests matters little, as no index meets two of them. Row 7 holds a
    // backslash and N as real text, which in COPY's text form is the mark of NULL; it must be
    // escaped to stay apart from rows 5, 105, 205 and so on, which are NULL. Rows 0, 1 and 2 get
    // plain names, used again further down.
    const auto nameOf = [](int i) -> std::optional<std::string> {
        if (i % 100 == 5)
            return std::nullopt;
        if (i == 7)
            return std::string("\\N");
        if (i % 10 == 3)
            return "it's \\" + std::to_string(i) + "\t\"x\"\r\n\xC4\x8D";
        return "p" + std::to_string(i);
    };
    // Names are compared in hex because some hold tabs and line ends, which would break up psql's
    // output of one row per line.
    const auto hex = [](const std::string& text) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        // The type must be unsigned. The byte 0xC4 gives the digits c and 4, whereas as a negative
        // char its shift would give an index outside the table of digits.
        for (const unsigned char c : text) {
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
        return out;
    };
    std::string expected;
    for (int i = 0; i < Count; ++i) {
        // Each x is used once, so a row that is lost, doubled or out of order shows up in the
        // comparison. Row 10 is at 460010 with height 10 % 7 = 3.
        ShapeObjectImpl* shape = source->AddShapeObjectFromWkt("POINT Z (" + std::to_string(460000 + i) + " 100000 " +
                                                               std::to_string(i % 7) + ")");
        const std::optional<std::string> name = nameOf(i);
        Set(shape, "name", name ? Text(*name) : Variant());
        expected += (name ? hex(*name) : std::string("NULL")) + "|" + std::to_string(460000 + i) + "|" +
                    std::to_string(i % 7) + "\n";
    }
    // Joining a NULL with || makes the whole line NULL, hence the coalesce. The word it gives
    // cannot be taken for a name, since N, U and L are no hex digits. gid sets the order but is
    // not printed, so the query also serves after the rows get new gids.
    const std::string query = "SELECT coalesce(encode(convert_to(name, 'UTF8'), 'hex'), 'NULL') || '|' || ST_X(geom) "
                              "|| '|' || ST_Z(geom) FROM \"Many\" ORDER BY gid;";
    auto writer = Core::MakeObject<PgDbLayerImpl>(Types, Core::Ptr<ZR::Interfaces::IShapeLayer>(source.GetRaw()),
                                                  "public", "geom", Connection.get(), Work.get(), nullptr);
    writer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
    // The COPY needs the table these statements make: it runs after them.
    writer->Drop();
    writer->Create();
    writer->InsertAll();
    // In a transaction the queued statements hold no rows: these are kept apart for the COPY. A
    // batch with an INSERT in it would mean the layer had chosen the other way.
    EXPECT_EQ(writer->GetBatch().find("INSERT INTO"), std::string::npos) << writer->GetBatch();
    writer->Execute();
    EXPECT_EQ(writer->GetBatch(), "");
    Work->commit();
    EXPECT_EQ(Psql(query), expected);

    // A delete queued between two runs of shapes, the second run with two shapes of one
    // layer around one of another: the delete takes only the rows written before it.
    auto other = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1001);
    other->AddAttributeHeader("name", static_cast<std::int32_t>(ValueType::String), nullptr);
    ShapeObjectImpl* stranger = other->AddShapeObjectFromWkt("POINT Z (1 2 3)");
    Set(stranger, "name", Text("stranger"));
    using ShapePtr = PgDbLayerImpl::ShapePtr;
    Work = std::make_unique<pqxx::work>(*Connection);
    // A new writer is needed because the earlier one still points to the transaction that was
    // committed and replaced. It writes to the same table, as the name comes from the source
    // layer.
    writer = Core::MakeObject<PgDbLayerImpl>(Types, Core::Ptr<ZR::Interfaces::IShapeLayer>(source.GetRaw()), "public",
                                             "geom", Connection.get(), Work.get(), nullptr);
    writer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
    // Shape 2 is written and then deleted, the empty list adds nothing, and the last three shapes
    // must survive. If all rows went in one COPY before the delete, the table would end up empty;
    // if all went after it, shape 2 would remain.
    writer->InsertMany({ShapePtr(source->GetShapeObjectAt(2))});
    writer->DeleteAll();
    writer->InsertMany({});
    writer->InsertMany(
        {ShapePtr(source->GetShapeObjectAt(0)), ShapePtr(stranger), ShapePtr(source->GetShapeObjectAt(1))});
    writer->Execute();
    Work->commit();
    // A delete does not set the sequence back. The first run used gid 1 to 2345 and the deleted
    // shape 2346, so the remaining rows are 2347, 2348 and 2349, in the order they were given even
    // where the layer changes.
    EXPECT_EQ(Psql("SELECT gid || '|' || name || '|' || ST_X(geom) FROM \"Many\" ORDER BY gid;"),
              std::to_string(Count + 2) + "|p0|460000\n" + std::to_string(Count + 3) + "|stranger|1\n" +
                  std::to_string(Count + 4) + "|p1|460001\n");

    // Without a transaction: multi-row INSERTs, one text that the server runs whole.
    Work.reset();
    // A pqxx connection carries one transaction at a time, so Work had to go first. Through a
    // nontransaction the server commits by itself, which is why psql can read the rows below
    // without a commit here.
    pqxx::nontransaction plain(*Connection);
    auto inserter = Core::MakeObject<PgDbLayerImpl>(Types, Core::Ptr<ZR::Interfaces::IShapeLayer>(source.GetRaw()),
                                                    "public", "geom", Connection.get(), nullptr, &plain);
    inserter->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
    // The delete takes away the three rows left from above, so that the table can be compared with
    // the same expected text as after the COPY.
    inserter->DeleteAll();
    inserter->InsertAll();
    const std::string batch = inserter->GetBatch();
    std::size_t inserts = 0;
    // The search goes on one character after each hit, otherwise it would find the same one for
    // ever. None of the names holds these words, so each hit is a statement.
    for (std::size_t at = batch.find("INSERT INTO"); at != std::string::npos; at = batch.find("INSERT INTO", at + 1))
        ++inserts;
    EXPECT_EQ(inserts, 3u);
    inserter->Execute();
    EXPECT_EQ(Psql(query), expected);
}

// Every attribute kind, a row at the limits and a row of NULLs, in tables the layer makes:
// the COPY of a transaction and the INSERT text without one store the same cells, which
// psql reads as written.
TEST_F(PgDbLayer, EveryKindStoresTheSameByCopyAndByInsert) {
    // The order of this list is also the order of the cells in each row below and of the columns
    // in the expected text. A new kind has to be added in all three places and in the query.
    const std::vector<std::pair<const char*, ValueType>> kinds{
        {"i16", ValueType::Int16},  {"i32", ValueType::Int32},  {"i64", ValueType::Int64}, {"u16", ValueType::UInt16},
        {"u32", ValueType::UInt32}, {"u64", ValueType::UInt64}, {"by", ValueType::Byte},   {"sb", ValueType::SByte},
        {"r", ValueType::Float},    {"d", ValueType::Double},   {"b", ValueType::Bool},    {"s", ValueType::String},
        {"t", ValueType::DateTime}, {"bl", ValueType::Array}};
    const auto blob = [](std::vector<unsigned char> bytes) {
        Data::Array array;
        array.GetInterface()->Resize(1, bytes.size());
        // The data pointer of an empty vector may be null, and memcpy must not be given a null
        // pointer even for zero bytes.
        if (!bytes.empty())
            std::memcpy(array.GetInterface()->GetBuffer(), bytes.data(), bytes.size());
        return Variant(array.GetInterface());
    };
    // The smallest int64 is written as a subtraction because 9223372036854775808 does not fit the
    // type before the minus is applied. A byte of 200 read as signed would turn into -56, and -0.0
    // must keep its sign. The text and the blob hold bytes with a meaning in COPY's text form:
    // backslash, tab and line end. The second row is made of empty variants, stored as NULL.
    const std::vector<std::vector<Variant>> rows{
        {Variant(std::int16_t(-32768)), Variant(std::int32_t(2147483647)),
         Variant(std::int64_t(-9223372036854775807 - 1)), Variant(std::uint16_t(65535)),
         Variant(std::uint32_t(4294967295u)), Variant(std::uint64_t(18446744073709551615ull)),
         Variant(std::uint8_t(200)), Variant(std::int8_t(-100)), Variant(3.4028235e+38f), Variant(-0.0), Variant(true),
         Text("O'Brien \\N \t${x}\r\n\xC4\x8D \xF0\x9F\x98\x80"),
         Variant(Data::DateTime::FromIso8601("2024-05-01T08:00:00.25Z").GetInterface()),
         blob({0x00, 0x5c, 0x0a, 0x09, 0xff})},
        std::vector<Variant>(kinds.size())};
    // One of the two pointers is given and the other is null; that choice alone decides between
    // COPY and INSERT. The row number is the x of its point, so the two rows are at (0 1 2) and (1
    // 1 2).
    const auto write = [&](const std::string& name, pqxx::transaction_base* transaction,
                           pqxx::transaction_base* nontransaction) {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1001);
        layer->SetName(name.c_str());
        layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
        for (const auto& [column, type] : kinds)
            layer->AddAttributeHeader(column, static_cast<std::int32_t>(type), nullptr);
        for (std::size_t row = 0; row < rows.size(); ++row) {
            ShapeObjectImpl* shape = layer->AddShapeObjectFromWkt("POINT Z (" + std::to_string(row) + " 1 2)");
            for (std::size_t k = 0; k < kinds.size(); ++k)
                Set(shape, kinds[k].first, rows[row][k]);
        }
        auto writer = Core::MakeObject<PgDbLayerImpl>(Types, Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()),
                                                      "public", "geom", Connection.get(), transaction, nontransaction);
        writer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
        writer->Drop();
        writer->Create();
        writer->InsertAll();
        writer->Execute();
    };
    // The first table has to be committed before psql can read it, and Work has to be gone before
    // the nontransaction can take the connection. The block around the latter ends it before the
    // test goes on.
    write("KindsCopy", Work.get(), nullptr);
    Work->commit();
    Work.reset();
    {
        pqxx::nontransaction plain(*Connection);
        write("KindsInsert", nullptr, &plain);
    }
    // concat_ws leaves out NULL arguments, so a bare NULL would move all later cells one place to
    // the left. Writing '-' keeps each cell in its place. The time is shown in UTC to be
    // independent of the session's zone, and the text and bytes are in hex.
    const auto cells = [&](const std::string& table) {
        return Psql(
            "SELECT concat_ws('|', gid, coalesce(i16::text, '-'), coalesce(i32::text, '-'), coalesce(i64::text, "
            "'-'), coalesce(u16::text, '-'), coalesce(u32::text, '-'), coalesce(u64::text, '-'), "
            "coalesce(by::text, '-'), coalesce(sb::text, '-'), coalesce(r::text, '-'), coalesce(d::text, '-'), "
            "coalesce(b::text, '-'), coalesce(encode(convert_to(s, 'UTF8'), 'hex'), '-'), "
            "coalesce(to_char(t AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS'), '-'), "
            "coalesce(encode(bl, 'hex'), '-'), ST_AsEWKT(geom)) FROM \"" +
            table + "\" ORDER BY gid;");
    };
    std::string text;
    for (const unsigned char c : std::string("O'Brien \\N \t${x}\r\n\xC4\x8D \xF0\x9F\x98\x80")) {
        static constexpr char digits[] = "0123456789abcdef";
        text += digits[c >> 4];
        text += digits[c & 0x0F];
    }
    const std::string copied = cells("KindsCopy");
    // This compares the COPY with the written values and the check after it compares the INSERT
    // with the COPY, so a mistake common to both ways would still be found. ST_AsEWKT shows a Z
    // only by its third number, hence POINT and not POINT Z.
    EXPECT_EQ(copied, "1|-32768|2147483647|-9223372036854775808|65535|4294967295|18446744073709551615|200|-100|"
                      "3.4028235e+38|-0|true|" +
                          text + "|2024-05-01 08:00:00.250|005c0a09ff|SRID=3794;POINT(0 1 2)\n" +
                          "2|-|-|-|-|-|-|-|-|-|-|-|-|-|-|SRID=3794;POINT(1 1 2)\n");
    EXPECT_EQ(cells("KindsInsert"), copied);
}

// Geometries of every kind, with and without Z, empty ones and a layer without a CRS:
// the COPY of a transaction stores what the INSERT text stores and what PostGIS reads
// from the shape's EWKT, and its hex EWKB equals PostGIS's own.
TEST_F(PgDbLayer, GeometriesByCopyAreStoredAsTheirText) {
    // Type is the number of the shape layer, with 0x1000 for Z, and must suit the WKT. A Srid of 0
    // stands for a layer without a CRS.
    struct Case {
        std::int32_t Type;
        std::int32_t Srid;
        const char* Wkt;
    };
    // Coordinates such as 46.0600000001, 1e-300 and 1e+300 need the full precision and range of a
    // double; a fixed number of decimals on the way would change them. The polygons with holes and
    // the empty geometries try the nesting of rings and parts.
    const std::vector<Case> cases{
        {1, 3794, "POINT (460000.5 100000.25)"},
        {0x1001, 3794, "POINT Z (1 2 -3.5)"},
        {1, 3794, "POINT EMPTY"},
        {2, 4326, "LINESTRING (14.5 46.05,14.51 46.0600000001)"},
        {0x1002, 3794, "LINESTRING Z (0 0 1,1 1 2,2 0 3)"},
        {2, 3794, "LINESTRING EMPTY"},
        {3, 3794, "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))"},
        {0x1003, 3794, "POLYGON Z ((0 0 1,10 0 2,10 10 3,0 0 1))"},
        {3, 3794, "POLYGON EMPTY"},
        {4, 3794, "MULTIPOINT ((1 2),(3 4))"},
        {0x1004, 3794, "MULTIPOINT Z ((1 2 3),(4 5 6))"},
        {5, 3794, "MULTILINESTRING ((0 0,1 1),(2 2,3 3,4 5))"},
        {0x1005, 3794, "MULTILINESTRING Z ((0 0 0,1 1 1))"},
        {6, 3794, "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2)),((20 20,30 20,30 30,20 20)))"},
        {0x1006, 3794, "MULTIPOLYGON Z (((0 0 5,1 0 5,1 1 6,0 0 5)))"},
        {6, 3794, "MULTIPOLYGON EMPTY"},
        {3, 0, "POLYGON ((0.1 0.2,1e-300 3,5 1e+300,0.1 0.2))"},
    };
    // One line per case, of psql's reading of a geometry.
    const auto columns = [](const std::string& geometry) {
        // The argument is pasted in as SQL, so it may be a column or a whole ST_GeomFromEWKT call.
        // SRID, dimensions and emptiness are asked for on their own, so a difference in one of
        // them is easy to spot.
        return "concat_ws('|', ST_AsEWKT(" + geometry + "), ST_SRID(" + geometry + "), ST_NDims(" + geometry +
               "), ST_IsEmpty(" + geometry + "), ST_GeometryType(" + geometry + "))";
    };
    // Each call builds a new layer with one shape. Write gives its copy the name of the table,
    // while the hex check further down takes a fresh one that no writer has touched.
    const auto layerOf = [&](std::size_t n) {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(cases[n].Type);
        layer->SetName(("Geo" + std::to_string(n)).c_str());
        if (cases[n].Srid != 0)
            layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(cases[n].Srid).GetRaw());
        layer->AddAttributeHeader("name", static_cast<std::int32_t>(ValueType::String), nullptr);
        Set(layer->AddShapeObjectFromWkt(cases[n].Wkt), "name", Text("g" + std::to_string(n)));
        return layer;
    };
    const auto write = [&](const std::string& prefix, pqxx::transaction_base* transaction,
                           pqxx::transaction_base* nontransaction) {
        // Each case gets its own table, since the geometry column is made for one kind and one
        // SRID. No insert transformation is set, so the coordinates go in as they are in the
        // layer.
        for (std::size_t n = 0; n < cases.size(); ++n) {
            auto layer = layerOf(n);
            layer->SetName((prefix + std::to_string(n)).c_str());
            auto writer =
                Core::MakeObject<PgDbLayerImpl>(Types, Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()), "public",
                                                "geom", Connection.get(), transaction, nontransaction);
            writer->Drop();
            writer->Create();
            writer->InsertAll();
            writer->Execute();
        }
    };
    write("GeoCopy", Work.get(), nullptr);
    Work->commit();
    Work.reset();
    {
        pqxx::nontransaction plain(*Connection);
        write("GeoInsert", nullptr, &plain);
    }
    std::string query, expected, hexQuery, hexExpected;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::string id = std::to_string(n);
        const std::string ewkt = "'SRID=" + std::to_string(cases[n].Srid) + ";" + cases[n].Wkt + "'";
        // Stored by COPY, by INSERT, read from the text, equal to the text, named.
        query += std::string(n > 0 ? " UNION ALL " : "") + "SELECT " + id + ", concat_ws(' / ', " + columns("c.geom") +
                 ", " + columns("i.geom") + ", " + columns("ST_GeomFromEWKT(" + ewkt + ")") +
                 ", ST_IsEmpty(c.geom) OR ST_Equals(c.geom, ST_GeomFromEWKT(" + ewkt + ")), c.name) FROM \"GeoCopy" +
                 id + "\" c, \"GeoInsert" + id + "\" i";
        const std::string parsed = columns("ST_GeomFromEWKT(" + ewkt + ")");
        // psql computes the expected line as well: the geometry read from the EWKT stands in all
        // three places, for the COPY, the INSERT and the text itself. The comparison of shapes
        // must be true, where an empty geometry passes by ST_IsEmpty alone.
        expected += std::string(n > 0 ? " UNION ALL " : "") + "SELECT " + id + ", concat_ws(' / ', " + parsed + ", " +
                    parsed + ", " + parsed + ", true, 'g" + id + "')";

        // The text the COPY sends: PostGIS's own little-endian EWKB; none for an empty
        // point, which goes as EWKT.
        auto layer = layerOf(n);
        std::string hex;
        const bool written = layer->GetShapeObjectAt(std::uint64_t(0))
                                 ->GetHexEwkb(nullptr, static_cast<std::uint32_t>(layer->GetGeometryType()), hex);
        // The empty point is left out of both the query and the expected lines, so the two stay in
        // step. The other empty kinds do have a hex form and are compared.
        if (std::string_view(cases[n].Wkt) == "POINT EMPTY") {
            EXPECT_FALSE(written);
            EXPECT_EQ(hex, "");
            continue;
        }
        EXPECT_TRUE(written) << cases[n].Wkt;
        // The separator depends on whether the query is still empty and not on n, because a case
        // can be skipped. 'NDR' asks PostGIS for little-endian bytes, the order the shape writes;
        // the other order would give different text for the same geometry.
        hexQuery += std::string(hexQuery.empty() ? "" : " UNION ALL ") + "SELECT " + id +
                    ", ST_AsHEXEWKB(ST_GeomFromEWKT(" + ewkt + "), 'NDR')";
        hexExpected += id + "|" + hex + "\n";
    }
    // A UNION ALL promises no order, so both sides are sorted by the case number. It is an
    // integer, which puts 10 after 9 and matches the order in which the expected hex lines were
    // added.
    EXPECT_EQ(Psql(query + " ORDER BY 1;"), Psql(expected + " ORDER BY 1;"));
    EXPECT_EQ(Psql(hexQuery + " ORDER BY 1;"), hexExpected);

    // Through the insert transformation: the COPY stores what the INSERT stores.
    const auto transformed = [&](const std::string& name, pqxx::transaction_base* transaction,
                                 pqxx::transaction_base* nontransaction) {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1003);
        layer->SetName(name.c_str());
        layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
        layer->AddShapeObjectFromWkt("POLYGON Z ((46.05 14.5 300,46.06 14.5 301,46.06 14.52 302,46.05 14.5 300))");
        auto writer = Core::MakeObject<PgDbLayerImpl>(Types, Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()),
                                                      "public", "geom", Connection.get(), transaction, nontransaction);
        writer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
        writer->Drop();
        writer->Create();
        writer->InsertAll();
        writer->Execute();
    };
    Work.reset();
    Work = std::make_unique<pqxx::work>(*Connection);
    transformed("MovedCopy", Work.get(), nullptr);
    Work->commit();
    Work.reset();
    {
        pqxx::nontransaction plain(*Connection);
        transformed("MovedInsert", nullptr, &plain);
    }
    const std::string moved = Psql("SELECT " + columns("geom") + " FROM \"MovedCopy\";");
    EXPECT_EQ(moved, Psql("SELECT " + columns("geom") + " FROM \"MovedInsert\";"));
    // Two tables that were wrong in the same way would pass the comparison above. This shows that
    // a polygon was stored and that it carries the target's SRID 3794, not the 4326 of the source.
    EXPECT_EQ(moved.rfind("SRID=3794;POLYGON((", 0), 0u) << moved;
    Work = std::make_unique<pqxx::work>(*Connection);
}

TEST_F(PgDbLayer, ARowTheServerRefusesFailsTheCopyWithItsError) {
    // A text into an integer column of an existing table: Execute raises the server's text
    // and the transaction stores nothing.
    Psql("DROP TABLE IF EXISTS \"Refused\"; CREATE TABLE \"Refused\"(gid serial PRIMARY KEY, name int4, "
         "geom geometry(PointZ, 3794));");
    auto source = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1001);
    source->SetName("Refused");
    source->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    source->AddAttributeHeader("name", static_cast<std::int32_t>(ValueType::String), nullptr);
    // The layer calls the attribute a string while the column is int4. "7" can be read as an
    // integer and "seven" cannot, so the first row is fine by itself and the second makes the
    // server refuse.
    Set(source->AddShapeObjectFromWkt("POINT Z (1 2 3)"), "name", Text("7"));
    Set(source->AddShapeObjectFromWkt("POINT Z (4 5 6)"), "name", Text("seven"));
    auto writer = Core::MakeObject<PgDbLayerImpl>(Types, Core::Ptr<ZR::Interfaces::IShapeLayer>(source.GetRaw()),
                                                  "public", "geom", Connection.get(), Work.get(), nullptr);
    writer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
    writer->InsertAll();
    // InsertAll only queues, so the refusal shows up in Execute. The catch is written out because
    // the text is checked too: it has to be the server's own message, with the value in it.
    try {
        writer->Execute();
        ADD_FAILURE() << "the COPY was accepted";
    } catch (const std::exception& failure) {
        EXPECT_NE(std::string(failure.what()).find("invalid input syntax for type integer: \"seven\""),
                  std::string::npos)
            << failure.what();
    }
    // The failed transaction has to be ended before its connection can be used again. The count of
    // 0 shows that the good row "7" was not kept either.
    Work->abort();
    EXPECT_EQ(Psql("SELECT count(*) FROM \"Refused\";"), "0\n");
}

TEST_F(PgDbLayer, NullGeometriesAndEmptyTables) {
    auto empty = Open("Empty");
    ZR::Interfaces::IShapeLayer& declared = *empty->GetShapeLayer();
    // Without rows the declared column gives type and SRID.
    EXPECT_EQ(declared.GetGeometryType(), 0x1001);
    EXPECT_EQ(declared.GetSourceCrs()->GetSrsId(), 3794);
    EXPECT_EQ(declared.GetAttributeCount(), 2);
    EXPECT_EQ(empty->MaxId(), 0u);
    // The two sources differ here: GetTableCrs gives 0 for a table without rows, while the layer
    // took 3794 from the declared column. For the filled Roads table both give 3794.
    EXPECT_EQ(empty->GetTableCrs(), 0);
    EXPECT_EQ(empty->Count(None()), 0u);
    auto metadata = empty->GetMetadata();
    EXPECT_EQ(metadata->GetFeatureCount(), 0);
    EXPECT_EQ(metadata->GetGeometryType(), 0x1001);

    // The rows go in through Work and are not committed. The layer sees them because it uses the
    // same transaction, and the rollback in TearDown leaves the table empty again.
    Work->exec("INSERT INTO \"Empty\"(name, geom) VALUES ('a', NULL), ('b', 'SRID=3794;POINT Z (1 2 3)'), "
               "('c', NULL);");
    empty->Load();
    ASSERT_EQ(declared.GetShapeObjectCount(), 3);
    // A row with a NULL geometry is still loaded, with its attributes and no parts, so the shapes
    // keep one place for each row. Only the middle one has a part.
    EXPECT_EQ(AttributeText(*declared.GetShapeObjectAt(0), "name"), "a");
    EXPECT_EQ(declared.GetShapeObjectAt(0)->CountParts(), 0u);
    EXPECT_EQ(declared.GetShapeObjectAt(1)->CountParts(), 1u);
    EXPECT_TRUE(ZrTesting::LogCapture::Has(Platform::Logger::LevelWarn, "ZR::Database::impl::PgDbLayerImpl::LoadCustom",
                                           "Geometry is NULL! The row is loaded without geometry."));
    // This holds only as long as nothing else has inserted into "Empty" before. A rollback takes
    // back rows but not the numbers drawn from a sequence, so an earlier insert would make these
    // gids start higher.
    EXPECT_EQ(empty->MaxId(), 3u);
}

TEST_F(PgDbLayer, MetadataMatchesPsql) {
    auto layer = Open("Roads");
    auto metadata = layer->GetMetadata();
    EXPECT_EQ(metadata->GetFeatureCount(), RoadCount);
    EXPECT_EQ(metadata->GetGeometryType(), 0x1002);
    EXPECT_EQ(metadata->GetBaseGeometryType(), 2);
    EXPECT_EQ(metadata->GetCrs()->GetSrsId(), 3794);
    EXPECT_STREQ(metadata->GetName(), "Roads");
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
    ASSERT_TRUE(metadata->GetExtent(box.GetAddressOf()));
    const auto* extent = box->GetBox();
    // Both sides write six decimals. FM drops the padding to_char would add, and its seven digits
    // before the point are enough for these coordinates, whose largest x is 469400.
    EXPECT_EQ(Format(extent->min.x) + " " + Format(extent->min.y) + " " + Format(extent->max.x) + " " +
                  Format(extent->max.y) + "\n",
              Psql("SELECT to_char(ST_XMin(e), 'FM9999999.000000') || ' ' || to_char(ST_YMin(e), 'FM9999999.000000') "
                   "|| ' ' || to_char(ST_XMax(e), 'FM9999999.000000') || ' ' || to_char(ST_YMax(e), "
                   "'FM9999999.000000') FROM (SELECT ST_Extent(geom) AS e FROM \"Roads\") s;"));
    // An out-parameter that already holds an object, or none at all, is refused.
    ZR::Interfaces::IBoundingBox3d* held = box.GetRaw();
    // The refusal must leave the caller's pointer as it was, which the next check shows.
    // Overwriting it would lose the object it holds.
    EXPECT_FALSE(metadata->GetExtent(&held));
    EXPECT_EQ(held, box.GetRaw());
    EXPECT_FALSE(metadata->GetExtent(nullptr));
}

// The declared kind, dimension and SRID a layer reads for its column equal PostGIS's own
// geometry_columns view, for columns declared by type modifier, by check constraints (as
// PostGIS 1 made them) and by neither, in views, under names that need quoting.
TEST_F(PgDbLayer, TheDeclaredGeometryIsThatOfGeometryColumns) {
    Work->exec(R"(
CREATE SCHEMA "Kinds";
CREATE TABLE "Kinds".polygon (gid int primary key, geom geometry(Polygon,3794));
CREATE TABLE "Kinds".pointz (gid int primary key, geom geometry(PointZ,4326));
CREATE TABLE "Kinds".linem (gid int primary key, geom geometry(LineStringM,3857));
CREATE TABLE "Kinds".multizm (gid int primary key, geom geometry(MultiPolygonZM,3794));
CREATE TABLE "Kinds".collection (gid int primary key, geom geometry(GeometryCollection,4326));
CREATE TABLE "Kinds".anykind (gid int primary key, geom geometry(Geometry,3794));
CREATE TABLE "Kinds".anykindz (gid int primary key, geom geometry(GeometryZ,3794));
CREATE TABLE "Kinds".nosrid (gid int primary key, geom geometry(Polygon));
CREATE TABLE "Kinds".nosridz (gid int primary key, geom geometry(PointZ, 0));
CREATE TABLE "Kinds".bare (gid int primary key, geom geometry);
CREATE TABLE "Kinds".checked (gid int primary key, geom geometry,
  CONSTRAINT enforce_geotype_geom CHECK (geometrytype(geom) = 'MULTILINESTRING'::text OR geom IS NULL),
  CONSTRAINT enforce_dims_geom CHECK (st_ndims(geom) = 3),
  CONSTRAINT enforce_srid_geom CHECK (st_srid(geom) = 3794));
CREATE TABLE "Kinds".sridonly (gid int primary key, geom geometry(Polygon),
  CONSTRAINT enforce_srid_geom CHECK (st_srid(geom) = 4326));
CREATE TABLE "Kinds"."O'Brien ""Quoted""" (gid int primary key, geom geometry(MultiPointM,3794));
CREATE VIEW "Kinds".shown AS SELECT gid, geom FROM "Kinds".pointz;
CREATE TABLE "Kinds".other (gid int primary key, geom geography(Point,4326));
)");
    // psql reads the catalogue from another session and would find none of these tables before the
    // commit. The layers below then read through a new transaction.
    Work->commit();
    Work = std::make_unique<pqxx::work>(*Connection);
    for (const std::string table :
         {"polygon", "pointz", "linem", "multizm", "collection", "anykind", "anykindz", "nosrid", "nosridz", "bare",
          "checked", "sridonly", "O'Brien \"Quoted\"", "shown", "other"}) {
        SCOPED_TRACE(table);
        auto layer = Core::MakeObject<PgDbLayerImpl>(Types, TableDescriptor{table, "Kinds", "geom", "gid"},
                                                     Connection.get(), Work.get(), nullptr);
        const PgDbLayerImpl::DeclaredGeometry& declared = layer->Declared();
        std::string quoted;
        // The name stands inside a single-quoted SQL text, where an apostrophe is doubled: O'Brien
        // becomes O''Brien. The double quotes in the same name need nothing there.
        for (char c : table)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        const std::string row = Psql("SELECT type || ' ' || coord_dimension || ' ' || srid FROM geometry_columns "
                                     "WHERE f_table_schema = 'Kinds' AND f_table_name = '" +
                                     quoted + "' AND f_geometry_column = 'geom';");
        // A column the view does not list gives no line from psql, which has to go with Listed
        // being false. The geography column of "other" is that case, as geometry_columns shows
        // only the type geometry.
        EXPECT_EQ(declared.Listed ? declared.Type + " " + std::to_string(declared.Dimensions) + " " +
                                        std::to_string(declared.Srid) + "\n"
                                  : std::string(),
                  row);
        // The layer over an empty table takes its kind and system from there.
        if (declared.Listed && declared.Type != "GEOMETRY" && declared.Type != "GEOMETRYCOLLECTION") {
            // GEOMETRY and GEOMETRYCOLLECTION are left out because neither names one of the shape
            // kinds from point to multipolygon.
            EXPECT_EQ(layer->GetShapeLayer()->GetGeometryType(),
                      ZR::Database::impl::DeclaredShapeType(declared.Type, declared.Dimensions));
        }
    }
    // The layers' reads hold their tables until the transaction ends.
    Work->commit();
    Work = std::make_unique<pqxx::work>(*Connection);
    // Dropping needs exclusive locks, and psql is another session. Were the reading transaction
    // still open, this call would wait for a lock that the same test holds.
    Psql("DROP SCHEMA \"Kinds\" CASCADE;");
}

TEST_F(PgDbLayer, FailuresAndTheirTexts) {
    ZR_EXPECT_THROW_MESSAGE(Core::MakeObject<PgDbLayerImpl>(Types, TableDescriptor{"Roads", "public", "geom", "gid"},
                                                            Connection.get(), Work.get(), Work.get()),
                            "One of transaction or nontransaction item must be null!");
    auto layer = Open("Roads");
    // A layer with neither transaction is accepted when it is made; it can hold shapes and
    // statements. It fails at the first query, whereas giving both is refused at once.
    auto idle = Core::MakeObject<PgDbLayerImpl>(Types, layer->GetShapeLayer(), *layer->GetTableInfo(), Connection.get(),
                                                nullptr, nullptr);
    ZR_EXPECT_THROW_MESSAGE(idle->Count(None()), "Work item not specified!");

    auto statement = layer->PrepareInsert();
    EXPECT_EQ(statement->sql,
              layer->GetStatements()->InsertShapeSqlPrepared(layer->GetShapeLayer(), *layer->GetTableInfo()));
    ZR_EXPECT_THROW_MESSAGE(layer->ExecutePrepared(*statement), "Not implemented!");
    EXPECT_TRUE(ZrTesting::LogCapture::Has(Platform::Logger::LevelFatal,
                                           "ZR::Database::impl::PgDbLayerImpl::ExecutePrepared", "Not implemented!"));

    // The query must give one column for each attribute and one for the geometry, so three: gid,
    // name and geom. The mismatch is raised before any shape is added.
    ZR_EXPECT_THROW_MESSAGE(layer->LoadCustom("SELECT 1;"), "Table (1) -> Layer (3) column count mismatch!");
    EXPECT_TRUE(ZrTesting::LogCapture::Has(Platform::Logger::LevelFatal,
                                           "ZR::Database::impl::PgDbLayerImpl::LoadCustom",
                                           "Table (1) -> Layer (3) column count mismatch!"));
    // A value that fails after insertion began leaves the layer ready for the next load.
    EXPECT_THROW(layer->LoadCustom("SELECT 'not a number', 'x', 'SRID=3794;LINESTRING Z (0 0 0, 1 1 1)';"),
                 std::exception);
    // A geometry text that cannot be parsed is logged as an error and does not throw, unlike the
    // bad number before it. That this load works at all shows that the earlier failure did not
    // leave the layer half-way through an insertion.
    layer->LoadCustom("SELECT 5, 'bad', 'LINESTRING Z (0 0'");
    EXPECT_TRUE(ZrTesting::LogCapture::Has(Platform::Logger::LevelError,
                                           "ZR::Database::impl::PgDbLayerImpl::LoadCustom",
                                           "Failed to parse WKT: LINESTRING Z (0 0"));
    // A different SRID in the row is also only logged, and the shape is kept.
    layer->LoadCustom("SELECT 6, 'mismatch', 'SRID=4326;LINESTRING Z (0 0 0, 1 1 1)'");
    EXPECT_TRUE(ZrTesting::LogCapture::Has(Platform::Logger::LevelError,
                                           "ZR::Database::impl::PgDbLayerImpl::LoadCustom",
                                           "Geometry projection mismatch! WKT: 4326, Layer: 3794"));
    // The shape of the failed row stays; the bad text added none.
    EXPECT_EQ(layer->GetShapeLayer()->GetShapeObjectCount(), 2);
}

// The rows a column of a declared type holds, the type named in either letter case, with or
// without its M; an empty reference is no row.
TEST(PgDbLayerTypes, RowsTheColumnHoldsByItsDeclaredType) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1002);
    ShapeObjectImpl* single = layer->AddShapeObjectFromWkt("LINESTRING Z (0 0 0, 1 1 0)");
    ShapeObjectImpl* several = layer->AddShapeObjectFromWkt("MULTILINESTRING Z ((0 0 0, 1 1 0), (5 5 0, 6 6 0))");
    ASSERT_NE(single, nullptr);
    ASSERT_NE(several, nullptr);
    ASSERT_TRUE(several->IsMulti());
    // The empty reference in the middle is dropped without a report. Kept rows and reasons
    // therefore add up to 2 and not to the 3 entries of the list.
    const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> shapes = {
        Core::Ptr<ZR::Interfaces::IShapeObject>(single), Core::Ptr<ZR::Interfaces::IShapeObject>(),
        Core::Ptr<ZR::Interfaces::IShapeObject>(several)};
    // The question is whether the column takes several parts, not whether the kinds agree: POINT
    // still keeps the single line string. An empty type and GEOMETRY set no limit, and "polygon"
    // does not refuse these lines.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"LINESTRING", 1}, {"linestring", 1}, {"LineStringM", 1}, {"POINT", 1}, {"MULTILINESTRING", 2},
        {"GEOMETRY", 2},   {"", 2},           {"polygon", 2}};
    for (const auto& [keyword, kept] : cases) {
        SCOPED_TRACE(keyword);
        std::vector<std::string> reasons;
        const auto writable = ZR::Database::impl::RowsTheColumnHolds(
            keyword, shapes, [&](const ZR::Interfaces::IShapeObject* shape, std::string reason) {
                EXPECT_EQ(shape, static_cast<ZR::Interfaces::IShapeObject*>(several));
                reasons.push_back(std::move(reason));
            });
        ASSERT_EQ(writable.size(), kept);
        // The rows kept stay in their order, so the single line string is first in every case. The
        // reasons must all concern the other shape, which the callback checks.
        EXPECT_EQ(writable.front().GetRaw(), static_cast<ZR::Interfaces::IShapeObject*>(single));
        EXPECT_EQ(reasons.size(), 2 - kept);
        if (!reasons.empty()) {
            EXPECT_NE(reasons.front().find("Row new cannot be written: the geometry column is "), std::string::npos)
                << reasons.front();
        }
    }
    // Two outer rings have no single polygon; a polygon with a hole has one.
    auto polygons = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    // The first shape has two rings but one outer ring, the second has two outer rings. A check
    // that counted rings would refuse both.
    ShapeObjectImpl* holed =
        polygons->AddShapeObjectFromWkt("POLYGON ((0 0, 0 9, 9 9, 9 0, 0 0), (1 1, 2 1, 2 2, 1 2, 1 1))");
    ShapeObjectImpl* two =
        polygons->AddShapeObjectFromWkt("MULTIPOLYGON (((0 0, 0 1, 1 1, 1 0, 0 0)), ((5 5, 5 6, 6 6, 6 5, 5 5)))");
    ASSERT_NE(holed, nullptr);
    ASSERT_NE(two, nullptr);
    const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> rings = {Core::Ptr<ZR::Interfaces::IShapeObject>(holed),
                                                                        Core::Ptr<ZR::Interfaces::IShapeObject>(two)};
    for (const auto& [keyword, kept] : std::vector<std::pair<std::string, std::size_t>>{
             {"POLYGON", 1}, {"polygon", 1}, {"POLYGONM", 1}, {"MULTIPOLYGON", 2}, {"GEOMETRY", 2}}) {
        SCOPED_TRACE(keyword);
        std::vector<std::string> reasons;
        const auto writable = ZR::Database::impl::RowsTheColumnHolds(
            keyword, rings,
            [&](const ZR::Interfaces::IShapeObject*, std::string reason) { reasons.push_back(std::move(reason)); });
        ASSERT_EQ(writable.size(), kept);
        EXPECT_EQ(writable.front().GetRaw(), static_cast<ZR::Interfaces::IShapeObject*>(holed));
        // The whole text is compared here. It names the type as POLYGON for "polygon" and
        // "POLYGONM" too, so the letter case and the M are evened out before the message is made.
        EXPECT_EQ(reasons, kept == 1 ? std::vector<std::string>{"Row new cannot be written: the geometry column is "
                                                                "POLYGON and the shape has several parts"}
                                     : std::vector<std::string>{});
    }
}

TEST(PgDbLayerTypes, GeometryTypesAndTheThreadsRegistry) {
    // The thousands of the code become the hex flag and the rest is the kind: 3006 is 3 and 6, so
    // 0x3006. Kinds 1 to 6 are known. A kind of 0 or 7, thousands above 3 and negative codes all
    // give 0.
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
        {1, 1}, {6, 6}, {1001, 0x1001}, {1006, 0x1006}, {2003, 0x2003}, {3006, 0x3006},
        {0, 0}, {7, 0}, {1007, 0},      {4001, 0},      {-1, 0},        {2000, 0}};
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(ZR::Database::impl::GeometryTypeToShapeType(code), expected) << code;

    // Without points the box is inside out, its minimum greater than its maximum, so it cannot be
    // mistaken for the box of a point at the origin.
    const auto empty = ZR::Database::impl::GetPointListExtent({});
    EXPECT_GT(empty.min.x, empty.max.x);
    // The extent is taken for each axis by itself and leaves out z: x of 3 and -2 gives -2 to 3, y
    // of -1 and 4 gives -1 to 4.
    const auto box = ZR::Database::impl::GetPointListExtent({{3, -1, 9}, {-2, 4, 0}});
    EXPECT_EQ(std::vector<double>({box.min.x, box.min.y, box.max.x, box.max.y}), std::vector<double>({-2, -1, 3, 4}));

    // Within one thread the same object comes back at each call, and another thread gets its own.
    // A pointer taken here should therefore not be handed to other threads as if it were theirs.
    ZR::Interfaces::IEpsg* here = ZR::Database::Helpers::DefaultEpsg();
    EXPECT_EQ(ZR::Database::Helpers::DefaultEpsg(), here);
    ZR::Interfaces::IEpsg* there = nullptr;
    // The join comes before the pointer is read, so the two threads never touch it at the same
    // time. The other thread has ended by then, and its pointer is only compared and not used.
    std::thread([&] { there = ZR::Database::Helpers::DefaultEpsg(); }).join();
    EXPECT_NE(there, nullptr);
    EXPECT_NE(there, here);
}

} // namespace
