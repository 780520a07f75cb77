/*
 * Writes, changes and reads GeoPackage files through the layer and connection classes and compares
 * the outcome with what GDAL, sqlite3 and a validation script say of the same files. Some tests
 * drive a layer directly over a SQLite handle; others queue work on a connection, run it with
 * ExecuteAsync and then read the outcome from the task's result, which is separate from the
 * outcome of the run. A layer made from a table's description already holds the first feature, so
 * tests empty it before Load, which appends. The fixture gives each test its own folder and file
 * path. Where a test releases its handles before calling a tool, that order is part of the check:
 * the tool then sees what was stored.
 */
#include "../DatabaseTestSupport.h"
#include <ZR/Database/Geopackage/Internal/GeopackageConnectionImpl.h>
#include <ZR/Database/Geopackage/Internal/GeopackageDatabaseImpl.h>
#include <ZR/Database/Geopackage/Internal/GpkgDbLayerImpl.h>
#include <ZrTesting/Errors.h>

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/SQLite/SQLiteImpl.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Data/Array.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <Core/LogRecord.h>
#include <ZR/Spatial/Shape/Ecql/Ecql.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ZR::Database::impl::GpkgDbLayerImpl;
using ZR::Spatial::Shape::impl::AttributeHeader;
using ZR::Spatial::Shape::impl::CreateShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ValueType = Data::Structures::ValueType;
using Sqlite = ZR::Data::SQLite::impl::SQLiteImpl;

// The place where Debian's package of GDAL's Python utilities puts the script. If it is not there,
// python3 ends with a nonzero status and the comparisons with "0" fail, so a missing script cannot
// pass for a valid file.
const char* const Validator = "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py";

// Makes the default EPSG source and asks it for one system, both through out parameters. Callers
// pass GetRaw() of the returned temporary, which lives only to the end of that statement, so
// whoever receives it must keep what it needs by itself.
Core::Ptr<ZR::Interfaces::ICrs> Epsg(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf());
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    epsg->CreateCrs(code, crs.GetAddressOf());
    return crs;
}

// A polygon layer "parcels" in EPSG:3794 with a text and an integer column and no shapes.
Core::Ptr<ShapeLayerImpl> EmptyParcels() {
    auto layer = CreateShapeLayer(3);
    layer->SetName("parcels");
    layer->AddHeaderObject("name", static_cast<std::int32_t>(ValueType::String));
    layer->AddHeaderObject("code", static_cast<std::int32_t>(ValueType::Int64));
    layer->SetSourceCrs(Epsg(3794).GetRaw());
    return layer;
}

// Adds an axis-parallel square with its lower left corner at x, y. The layer must already have the
// columns "name" and "code", as EmptyParcels makes them; code 3 gives the name "parcela 3". The
// returned pointer carries no ownership.
ShapeObjectImpl* AddSquare(ShapeLayerImpl& layer, double x, double y, double size, std::int64_t code) {
    // The ring is closed: its fifth point repeats the first. With x 500020, y 100030 and size 5 it
    // runs to 500025, 100035, which are the numbers the extent checks count on.
    std::vector<ShapeLayerImpl::Point> ring = {
        {x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}, {x, y, 0}};
    ShapeObjectImpl* shape = layer.AddShapeObject(std::span<const ShapeLayerImpl::Point>(ring));
    shape->SetAttributeValue(layer.GetHeaderObject("name"),
                             Data::Variant::FromString("parcela " + std::to_string(code)), false);
    shape->SetAttributeValue(layer.GetHeaderObject("code"), Data::Variant(code), false);
    return shape;
}

// Describes the table as the tests create it, with the geometry column "geometry". Tables written
// by ogr2ogr have "geom" instead, so tests over those replace that field before they make the
// layer.
ZR::Database::impl::DbLayerBaseImpl::TableInfo ParcelsTable() {
    ZR::Database::impl::DbLayerBaseImpl::TableInfo info;
    info.TableName = "parcels";
    info.GeometryColumn = "geometry";
    info.IdColumn = "fid";
    return info;
}

// Builds a filter of one comparison. The operator is passed on as a bare number; the expected
// counts next to its uses show which rows it lets through.
ZR::Api::Data::Filter Where(const char* field, std::int32_t op, Data::Variant value) {
    return ZR::Api::Data::Filter(Core::MakeObject<ZR::Data::impl::FilterImpl>(field, op, std::move(value)));
}

// Joins the exit status and the printed text, so comparing with "0" demands both a successful exit
// and no message at all. When a file is not valid, the script's own words appear in the failed
// comparison.
std::string Validate(const std::string& path) {
    const auto result = ZrTesting::RunCommand({"/usr/bin/python3", Validator, path}, true);
    return std::to_string(result.status) + result.output;
}

// Gathers pointers to the layer's own shapes in layer order; the shapes are not copied, so a
// change made through a pointer is a change in the layer.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> Shapes(ShapeLayerImpl& layer) {
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> shapes;
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(layer.GetShapeObjectCount()); ++i)
        shapes.emplace_back(layer.GetShapeObjectAt(i));
    return shapes;
}

class GpkgDbLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // Sends errors to stderr, so that a failing test shows the library's reason beside the
        // assertion. The hook captures nothing and so depends on no fixture; it can stay set after
        // the test that set it has ended.
        Platform::Logger::SetLogHook(
            [](std::int32_t level, const char* function, const char*, std::int32_t, const char* message) {
                if (level >= Platform::Logger::LevelError)
                    std::fprintf(stderr, "[log %d] %s: %s\n", level, function, message);
            });
    }

    // A point table of ogr2ogr's with a text column "name" (one row a name, at x = 0, 1, ...),
    // changed by sqlite3's script, read through the kind.
    Core::Ptr<GpkgDbLayerImpl> PointTable(const std::string& table, const std::vector<std::string>& names,
                                          const std::string& script) {
        // The file is named after the table, so a test can ask for several tables in one folder
        // without one source overwriting another.
        const std::string csv = Folder / (table + ".csv");
        std::string rows = "name,WKT\n";
        // The names {"a", "b"} give the lines a,"POINT (0 0)" and b,"POINT (1 0)". The point is
        // quoted but the name is not, so a name must not contain a comma or a quote.
        for (std::size_t i = 0; i < names.size(); ++i)
            rows += names[i] + ",\"POINT (" + std::to_string(i) + " 0)\"\n";
        // The stream is a temporary that closes at the end of this statement, so the text is
        // complete on disk before ogr2ogr reads it.
        std::ofstream(csv) << rows;
        // GEOM_POSSIBLE_NAMES makes GDAL take the WKT column as the geometry, and
        // KEEP_GEOM_COLUMNS=NO keeps the same text from becoming an attribute column as well.
        EXPECT_EQ(ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", Path, csv, "-oo", "GEOM_POSSIBLE_NAMES=WKT", "-oo",
                                         "KEEP_GEOM_COLUMNS=NO", "-a_srs", "EPSG:3794", "-nln", table, "-nlt", "POINT"},
                                        true)
                      .status,
                  0);
        // The script runs before the handle below is opened and the layer made, so columns and
        // triggers it adds are there when the layer reads the table. A failing script is recorded
        // with sqlite3's message.
        const auto changed = ZrTesting::RunSqliteCli(Path, script);
        EXPECT_EQ(changed.status, 0) << changed.output;
        ZR::Database::impl::DbLayerBaseImpl::TableInfo info = ParcelsTable();
        info.TableName = table;
        info.GeometryColumn = "geom";
        auto layer = Core::MakeObject<GpkgDbLayerImpl>(info, Core::MakeObject<Sqlite>(Path, false));
        // The layer already holds the first feature once it is made. Load appends, so without this
        // step that feature would be there twice and a table of three names would give four
        // shapes.
        layer->GetShapeLayer()->ClearShapeObjects();
        layer->Load();
        return layer;
    }

    ZrTesting::TempFolder Folder;
    std::string Path = Folder / "layer.gpkg";
};

TEST_F(GpkgDbLayer, WritesAFileGdalReadsAndValidates) {
    auto database = Core::MakeObject<Sqlite>(Path, false);
    auto shapes = EmptyParcels();
    auto layer = Core::MakeObject<GpkgDbLayerImpl>(Core::Ptr<ZR::Interfaces::IShapeLayer>(shapes.GetRaw()),
                                                   ParcelsTable(), database);
    layer->Create();
    // Checked while the table is still empty, so a fault in the metadata that Create writes is
    // told apart from one that the inserts cause.
    EXPECT_EQ(Validate(Path), "0");
    // Inserted in two calls, the second outside the first one's extent.
    auto rows = EmptyParcels();
    // These two squares span 500000 to 500025 in x and 100000 to 100035 in y, the extent after the
    // first insert.
    AddSquare(*rows, 500000, 100000, 10, 1);
    AddSquare(*rows, 500020, 100030, 5, 2);
    layer->InsertMany(Shapes(*rows));
    auto more = EmptyParcels();
    // This square covers 499990 to 499992 and 99980 to 99982, so it moves only the lower corner of
    // the extent. The second insert has to widen the stored extent; replacing it would lose the
    // upper corner 500025, 100035.
    AddSquare(*more, 499990, 99980, 2, 3);
    layer->Insert(Shapes(*more).front());
    // The layer was given the same handle, so both pointers are released before ogrinfo and the
    // validator open the file.
    database = nullptr;
    layer = nullptr;

    const auto info = ZrTesting::RunCommand({"ogrinfo", "-so", Path, "parcels"}, true);
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Feature Count: 3"), std::string::npos) << info.output;
    // The corners come from different inserts: the lower one from the third square, the upper one
    // from the second.
    EXPECT_NE(info.output.find("Extent: (499990.000000, 99980.000000) - (500025.000000, 100035.000000)"),
              std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("3794"), std::string::npos) << info.output;
    EXPECT_EQ(Validate(Path), "0");
}

TEST_F(GpkgDbLayer, DeleteAndDropKeepTheFileValid) {
    auto database = Core::MakeObject<Sqlite>(Path, false);
    auto shapes = EmptyParcels();
    auto layer = Core::MakeObject<GpkgDbLayerImpl>(Core::Ptr<ZR::Interfaces::IShapeLayer>(shapes.GetRaw()),
                                                   ParcelsTable(), database);
    layer->Create();
    auto rows = EmptyParcels();
    // Five squares 10 wide stand at x 0, 100, 200, 300 and 400, far enough apart that a small box
    // meets one of them at most.
    for (int i = 0; i < 5; ++i)
        AddSquare(*rows, 100.0 * i, 0, 10, i);
    layer->InsertMany(Shapes(*rows));

    // The loaded shapes carry their keys, which the delete matches.
    auto loaded = Core::MakeObject<GpkgDbLayerImpl>(ParcelsTable(), database);
    loaded->Load();
    auto& loadedShapes = dynamic_cast<ShapeLayerImpl&>(*loaded->GetShapeLayer());
    ASSERT_EQ(loadedShapes.GetShapeObjectCount(), 6); // the first feature, then every row
    // Index 0 is the feature read when the layer was made and index 1 is the same first row read
    // again by Load. Deleting it removes the row of the square at x 0, so four of five rows
    // remain.
    loaded->Delete(Core::Ptr<ZR::Interfaces::IShapeObject>(loadedShapes.GetShapeObjectAt(std::uint64_t{1})));
    EXPECT_EQ(loaded->Count(ZR::Api::Data::Filter()), 4u);
    EXPECT_EQ(Validate(Path), "0");
    // R-tree rows go with their features.
    EXPECT_EQ(loaded->CountIntersects("POLYGON((1 1, 2 1, 2 2, 1 1))", 3794, ZR::Api::Data::Filter()), 0u);

    // Deletes the rows but keeps the table, so the file must be valid with an empty table before
    // Drop is tried.
    loaded->DeleteAll();
    EXPECT_EQ(loaded->Count(ZR::Api::Data::Filter()), 0u);
    EXPECT_EQ(Validate(Path), "0");
    loaded->Drop();
    // The R-tree is a table of its own, named after the table and its geometry column. It has to
    // go with the features' table, and the file must still be valid once both are gone.
    EXPECT_FALSE(database->ContainsTable("parcels"));
    EXPECT_FALSE(database->ContainsTable("rtree_parcels_geometry"));
    EXPECT_EQ(Validate(Path), "0");
}

TEST_F(GpkgDbLayer, LoadsWhatOgr2ogrWroteAsOgrinfoReportsIt) {
    const std::string source = Folder / "source.csv";
    // Row i, from 0 to 39, is the point (i, 2i) with the name "točka i" and the code 7i, so every
    // expected number below can be worked out from i. The letter č makes the comparison cover text
    // outside ASCII.
    ASSERT_EQ(ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                                     "import sys\n"
                                     "with open(sys.argv[1], 'w') as f:\n"
                                     "    f.write('WKT,name,code\\n')\n"
                                     "    for i in range(40):\n"
                                     "        f.write('\"POINT (%d %d)\",točka %d,%d\\n' % (i, 2 * i, i, i * 7))\n",
                                     source},
                                    true)
                  .status,
              0);
    // Columns of a CSV file are text unless AUTODETECT_TYPE asks GDAL to look at the values; the
    // integer type of "code" depends on it.
    const auto written =
        ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", Path, source, "-nln", "points", "-a_srs", "EPSG:3794", "-oo",
                               "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES"},
                              true);
    ASSERT_EQ(written.status, 0) << written.output;
    auto database = Core::MakeObject<Sqlite>(Path, false);
    ZR::Database::impl::DbLayerBaseImpl::TableInfo info{"points", "", "geom", "fid"};
    auto layer = Core::MakeObject<GpkgDbLayerImpl>(info, database);
    auto& shapes = dynamic_cast<ShapeLayerImpl&>(*layer->GetShapeLayer());
    // Making the layer has already read the name, the columns and one feature. The feature is
    // removed before Load so that the count is 40 and not 41.
    EXPECT_EQ(shapes.GetShapeObjectCount(), 1);
    EXPECT_EQ(std::string(shapes.GetName()), "points");
    shapes.RemoveShapeObjectsOneByOne();
    layer->Load();
    ASSERT_EQ(shapes.GetShapeObjectCount(), 40);
    // Asserted first because the next line reads through the pointer.
    ASSERT_NE(shapes.GetSourceCrs(), nullptr);
    EXPECT_EQ(shapes.GetSourceCrs()->GetSrsId(), 3794);
    EXPECT_EQ(layer->GetTableCrs(), 3794);
    // Keys start at 1 and indexes at 0, so key 13 is index 12: the point (12, 24) with the code
    // 84.
    const auto info2 = ZrTesting::RunCommand({"ogrinfo", "-q", Path, "points", "-fid", "13"}, true);
    ShapeObjectImpl* shape = shapes.GetShapeObjectAt(std::uint64_t{12});
    EXPECT_NE(info2.output.find("name (String) = " + shape->GetAttributeValue("name").Value.GetString()),
              std::string::npos)
        << info2.output;
    EXPECT_NE(info2.output.find("code (Integer) = " + std::to_string(shape->GetAttributeValue("code").Value.ToInt64())),
              std::string::npos)
        << info2.output;
    EXPECT_EQ(shape->Box.min.x, 12.0);
    EXPECT_EQ(shape->Box.min.y, 24.0);

    // A page from the eleventh row.
    shapes.RemoveShapeObjectsOneByOne();
    // Skips ten rows and takes five, those with i from 10 to 14; the first of them has x 10.
    layer->LoadRange(10, 5);
    ASSERT_EQ(shapes.GetShapeObjectCount(), 5);
    EXPECT_EQ(shapes.GetShapeObjectAt(std::uint64_t{0})->Box.min.x, 10.0);

    // Counts of what the filter and the box select.
    EXPECT_EQ(layer->Count(ZR::Api::Data::Filter()), 40u);
    // Codes above 70 are those of i from 11 to 39, which is 29 rows; i = 10 has exactly 70 and is
    // left out.
    EXPECT_EQ(layer->Count(Where("code", 2, Data::Variant(std::int64_t{70}))), 29u);
    // The points (i, 2i) for i from 0 to 5 are selected, six in all. The first and the last, (0,
    // 0) and (5, 10), lie on corners of the box, so touching its edge counts.
    EXPECT_EQ(layer->CountIntersects("POLYGON((0 0, 5 0, 5 10, 0 10, 0 0))", 3794, ZR::Api::Data::Filter()), 6u);
    // The filter and the box apply together: of the six points in the box, those with a code above
    // 14 have i 3, 4 and 5.
    EXPECT_EQ(layer->CountIntersects("POLYGON((0 0, 5 0, 5 10, 0 10, 0 0))", 3794,
                                     Where("code", 2, Data::Variant(std::int64_t{14}))),
              3u);
    shapes.RemoveShapeObjectsOneByOne();
    // Codes below 14 are 0 and 7, so two rows come back although the limit is 100.
    layer->LoadFiltered(0, 100, Where("code", 3, Data::Variant(std::int64_t{14})));
    EXPECT_EQ(shapes.GetShapeObjectCount(), 2);

    // Pages appended to the shapes there: in row order, found by the layer's box queries.
    struct Page {
        std::uint64_t Offset, Count;
    };
    // The two splits append 30 shapes to 10 and then 2 shapes to 38. Both a large and a small
    // addition to shapes already present must leave the order, the extent and the box search
    // right.
    for (const auto& pages : {std::vector<Page>{{0, 10}, {10, 30}}, std::vector<Page>{{0, 38}, {38, 2}}}) {
        shapes.RemoveShapeObjectsOneByOne();
        for (const Page& page : pages)
            layer->LoadRange(page.Offset, page.Count);
        ASSERT_EQ(shapes.GetShapeObjectCount(), 40);
        // Checks position against content, so a page put in the wrong place shows even though the
        // total is still 40.
        for (std::uint64_t i = 0; i < 40; ++i) {
            EXPECT_EQ(shapes.GetShapeObjectAt(i)->Box.min.x, static_cast<double>(i));
            EXPECT_EQ(shapes.GetShapeObjectAt(i)->GetAttributeValue("code").Value.ToInt64(),
                      static_cast<std::int64_t>(i) * 7);
        }
        // Both limits come from the last row, i = 39, at (39, 78). It arrives with the second
        // page, so an extent kept from the first page would be too small.
        const auto extent = shapes.GetExtent();
        EXPECT_EQ(extent.max.x, 39.0);
        EXPECT_EQ(extent.max.y, 78.0);
        std::set<double> found;
        // The box is high enough to take every y, so x alone decides: 9 to 12 lie between 8.5 and
        // 12.5. In the first split 9 comes from the first page and 10 to 12 from the second. Hits
        // are gathered in a set because their order is not what is compared.
        for (ShapeObjectImpl* hit : shapes.GetShapesInBoundingBox({{8.5, 0}, {12.5, 100}}))
            found.insert(hit->Box.min.x);
        EXPECT_EQ(found, (std::set<double>{9, 10, 11, 12}));
        found.clear();
        // In the second split this box crosses the seam: 37 came with the first page, 38 and 39
        // with the second.
        for (ShapeObjectImpl* hit : shapes.GetShapesInBoundingBox({{36.5, 0}, {40, 100}}))
            found.insert(hit->Box.min.x);
        EXPECT_EQ(found, (std::set<double>{37, 38, 39}));
    }
}

TEST_F(GpkgDbLayer, BatchRunsEveryStatementAndUnsupportedOperationsFail) {
    auto database = Core::MakeObject<Sqlite>(Path, false);
    auto shapes = EmptyParcels();
    auto layer = Core::MakeObject<GpkgDbLayerImpl>(Core::Ptr<ZR::Interfaces::IShapeLayer>(shapes.GetRaw()),
                                                   ParcelsTable(), database);
    layer->Create();
    layer->Execute(); // empty: nothing
    // CreateIndex only adds its statement to the batch. No index exists until Execute sends the
    // batch, and Execute leaves it empty, so the statements are not sent twice.
    layer->CreateIndex("name");
    layer->CreateIndex("code");
    ASSERT_NE(layer->GetBatch(), "");
    layer->Execute();
    EXPECT_EQ(layer->GetBatch(), "");
    // Indexes that SQLite makes by itself have no SQL text in sqlite_master; leaving those out
    // counts only the two made here. Two, not one, shows that the batch does not stop after its
    // first statement.
    const auto indexes = ZrTesting::RunCommand({"sqlite3", Path,
                                                "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                                "tbl_name = 'parcels' AND sql IS NOT NULL;"},
                                               true);
    EXPECT_EQ(indexes.output, "2\n");

    // The largest identifier of the empty table, as the insert takes it.
    EXPECT_EQ(layer->MaxId(), 0u);
    EXPECT_EQ(layer->LockedMaxId(), 0u);
    auto statement = Core::MakeObject<ZR::Database::impl::DbLayerStatementImpl>();
    // Both operations must fail with the same plain text. ADD_FAILURE after the call catches a
    // version that returns quietly, which the catch alone would let pass.
    for (const auto& call : std::vector<std::function<void()>>{[&] { layer->LoadCustom("SELECT 1"); },
                                                               [&] { layer->ExecutePrepared(*statement); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Not implemented");
        }
    }
    // The description still names "parcels", which exists in the file, while the layer is called
    // "missing". The error is therefore expected from the layer's own name, and it has to be an
    // exception, not an empty result.
    auto other = CreateShapeLayer(3);
    other->SetName("missing");
    auto missing = Core::MakeObject<GpkgDbLayerImpl>(Core::Ptr<ZR::Interfaces::IShapeLayer>(other.GetRaw()),
                                                     ParcelsTable(), database);
    try {
        missing->GetMetadata();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Metadata is null");
    }
}

// Updates write each shape's row by its key, blobs included, and keep the R-tree, the
// extent and the file valid.
TEST_F(GpkgDbLayer, UpdatesRewriteRowsBlobsAndTheirIndex) {
    // Two squares with x from 0 to 10 and from 20 to 30, written by GDAL, so that the update works
    // on a table and an R-tree that the code under test did not make.
    const std::string csv = Folder / "parcels.csv";
    ZrTesting::RunCommand({"sh", "-c",
                           "printf 'name,WKT\\na,\"POLYGON ((0 0,0 10,10 10,10 0,0 0))\"\\n"
                           "b,\"POLYGON ((20 0,20 10,30 10,30 0,20 0))\"\\n' > " +
                               csv},
                          true);
    ASSERT_EQ(
        ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", Path, csv, "-oo", "GEOM_POSSIBLE_NAMES=WKT", "-oo",
                               "KEEP_GEOM_COLUMNS=NO", "-a_srs", "EPSG:3794", "-nln", "parcels", "-nlt", "POLYGON"},
                              true)
            .status,
        0);
    // CSV has no binary type, so the blob column is added afterwards, and before the layer reads
    // the columns. Both rows hold NULL in it.
    ASSERT_EQ(ZrTesting::RunCommand({"sqlite3", Path, "ALTER TABLE parcels ADD COLUMN photo BLOB;"}, true).status, 0);
    auto database = Core::MakeObject<Sqlite>(Path, false);
    ZR::Database::impl::DbLayerBaseImpl::TableInfo info = ParcelsTable();
    info.GeometryColumn = "geom";
    auto layer = Core::MakeObject<GpkgDbLayerImpl>(info, database);
    layer->GetShapeLayer()->ClearShapeObjects();
    layer->Load();
    auto& shapes = dynamic_cast<ShapeLayerImpl&>(*layer->GetShapeLayer());
    ASSERT_EQ(shapes.GetShapeObjectCount(), 2);
    // The second row, the one with key 2. The first row is left alone and serves as the control in
    // the checks below.
    auto* second = dynamic_cast<ShapeObjectImpl*>(shapes.GetShapeObjectAt(1));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(shapes.GetHeaderObject("photo"), nullptr);
    second->SetAttributeValue(shapes.GetHeaderObject("name"), Data::Variant::FromString("renamed"), false);
    Data::Array bytes;
    // The bytes include 0 and 255, so a value cut at a zero byte or changed as text would not give
    // the hex 000102FF expected below.
    const unsigned char raw[] = {0, 1, 2, 255};
    bytes.GetInterface()->Assign(raw, 1, sizeof raw);
    second->SetAttributeValue(shapes.GetHeaderObject("photo"), Data::Variant(bytes.GetInterface()), false);
    // Moves the square in place from 20 to 30 over to 1020 to 1030. The points are written
    // directly.
    for (auto& part : second->Parts)
        for (auto& point : part.Points)
            point.x += 1000;
    // The box is kept apart from the points, so it has to be worked out again after the points are
    // changed by hand; otherwise it would still say 20 to 30.
    second->UpdateBoundingBox();
    // Neither this call nor the next is followed by Execute, yet sqlite3 finds the change: row
    // updates of this kind are written directly and do not wait in the batch as CreateIndex does.
    layer->Update(Core::Ptr<ZR::Interfaces::IShapeObject>(second));
    layer->UpdateModified();

    // Reads the rows and the R-tree with sqlite3 itself. A NULL blob is printed as "-", so it
    // cannot be taken for an empty one.
    const auto rows =
        ZrTesting::RunCommand({"sqlite3", Path,
                               "SELECT fid || '|' || name || '|' || CASE WHEN photo IS NULL THEN '-' ELSE hex(photo) "
                               "END FROM parcels ORDER BY fid;"
                               "SELECT id || ' ' || minx || ' ' || maxx FROM rtree_parcels_geom ORDER BY id;"},
                              true);
    // Row 1 keeps its name, its NULL and its entry from 0 to 10. Row 2 has the new name, the four
    // bytes and an entry that moved by 1000.
    EXPECT_EQ(rows.output, "1|a|-\n2|renamed|000102FF\n1 0.0 10.0\n2 1020.0 1030.0\n");
    const auto ogr = ZrTesting::RunCommand({"ogrinfo", "-so", Path, "parcels"}, true);
    EXPECT_NE(ogr.output.find("Feature Count: 2"), std::string::npos) << ogr.output;
    // The extent now reaches 1030, from the moved square, and still begins at 0, from the one that
    // did not move.
    EXPECT_NE(ogr.output.find("Extent: (0.000000, 0.000000) - (1030.000000, 10.000000)"), std::string::npos)
        << ogr.output;
    EXPECT_EQ(Validate(Path), "0");
}

// Writing the modified rows writes those rows only: a trigger of sqlite3's logs each row an
// UPDATE reaches.
TEST_F(GpkgDbLayer, WritingTheModifiedRowsLeavesTheOthersUntouched) {
    // The trigger writes down the key of each row that an UPDATE reaches, even when the values
    // stay the same. Comparing the stored values alone could not show a needless write.
    auto layer = PointTable("three", {"a", "b", "c"},
                            "CREATE TABLE reached (fid INTEGER); CREATE TRIGGER reached_update AFTER UPDATE ON three "
                            "BEGIN INSERT INTO reached VALUES (NEW.fid); END;");
    auto& shapes = dynamic_cast<ShapeLayerImpl&>(*layer->GetShapeLayer());
    ASSERT_EQ(shapes.GetShapeObjectCount(), 3);
    // The flags are cleared on all three shapes, so the test does not depend on how loading leaves
    // them.
    for (std::int32_t i = 0; i < 3; ++i)
        shapes.GetShapeObjectAt(static_cast<std::uint64_t>(i))->SetModified(false);
    ShapeObjectImpl* second = shapes.GetShapeObjectAt(std::uint64_t{1});
    second->SetAttributeValue(shapes.GetHeaderObject("name"), Data::Variant::FromString("renamed"), false);
    // Set by hand, so the test does not depend on whether SetAttributeValue raises the flag.
    second->SetModified(true);
    layer->UpdateModified();

    // The log must hold the key 2 once: a write of all rows would give 1, 2 and 3. The names are
    // sorted by key in an inner query because group_concat otherwise promises no order.
    const auto rows = ZrTesting::RunCommand({"sqlite3", Path,
                                             "SELECT group_concat(fid) FROM reached; SELECT group_concat(name) FROM "
                                             "(SELECT name FROM three ORDER BY fid);"},
                                            true);
    EXPECT_EQ(rows.output, "2\na,renamed,c\n");
    EXPECT_EQ(Validate(Path), "0");
}

// New rows list the cells they set: the others take the columns' defaults, of every type, and a
// cell set to Null stays NULL. A row a NOT NULL column refuses is named with SQLite's reason, and
// nothing of its write stays.
TEST_F(GpkgDbLayer, NewRowsLeaveTheCellsTheyNeverSetToTheDefaults) {
    // One column of each kind has a default, "status" also refuses NULL, and "seen" has no default
    // at all, so a cell that was never set there must end as NULL.
    auto layer = PointTable("kept", {"a"},
                            "ALTER TABLE kept ADD COLUMN status TEXT NOT NULL DEFAULT 'new'; ALTER TABLE kept ADD "
                            "COLUMN planted DATE DEFAULT '2020-02-29'; ALTER TABLE kept ADD COLUMN height REAL DEFAULT "
                            "7.5; ALTER TABLE kept ADD COLUMN count INTEGER DEFAULT 3; ALTER TABLE kept ADD COLUMN "
                            "active BOOLEAN DEFAULT 1; ALTER TABLE kept ADD COLUMN photo BLOB DEFAULT x'0102'; ALTER "
                            "TABLE kept ADD COLUMN seen DATETIME;");
    auto& shapes = dynamic_cast<ShapeLayerImpl&>(*layer->GetShapeLayer());
    ASSERT_EQ(shapes.GetShapeObjectCount(), 1);
    // A new point whose cells were never set but its name and those given.
    const auto point = [&](const char* name, const std::vector<std::pair<const char*, Data::Variant>>& given) {
        ShapeObjectImpl* fresh = shapes.AddNewShapeObject();
        const ShapeLayerImpl::Point at{1, 2, 0};
        fresh->AddPartPoints(&at, 1, false);
        fresh->UpdateBoundingBox();
        // A new shape may come with values in its cells, so each is emptied and its changed mark
        // taken back. Only the cells that SetAttributeValue touches afterwards count as set, and
        // that includes a cell set to Null.
        for (ZR::Spatial::Shape::AttributeValueSlot& cell : fresh->Values) {
            cell.Value = Data::Variant();
            cell.SetChanged(false);
        }
        fresh->SetAttributeValue(shapes.GetHeaderObject("name"), Data::Variant::FromString(name), false);
        for (const auto& [column, value] : given)
            fresh->SetAttributeValue(shapes.GetHeaderObject(column), value, false);
        return Core::Ptr<ZR::Interfaces::IShapeObject>(fresh);
    };
    // Rows of three sets of cells, the first set again after the others.
    layer->InsertMany({point("bare", {}), point("given", {{"height", Data::Variant(1.25)}, {"photo", Data::Variant()}}),
                       point("counted", {{"count", Data::Variant(std::int64_t{9})}, {"active", Data::Variant(false)}}),
                       point("bare2", {})});
    // The row with key 1 came from ogr2ogr before the columns were added, so it is left out. NULLs
    // are turned into the word NULL to tell them from empty text.
    const std::string cells = "SELECT name, status, planted, height, count, active, CASE WHEN photo IS NULL THEN "
                              "'NULL' ELSE hex(photo) END, coalesce(seen, 'NULL') FROM kept WHERE fid <> 1 ORDER BY "
                              "fid;";
    // "bare" and "bare2" take all the defaults. "given" has its own height, and its photo is NULL
    // because it was set so, not 0102. "counted" stores 9, and false as 0. "bare2" comes after two
    // other sets of cells, so columns carried over from the row before would show in it.
    const std::string stored = "bare|new|2020-02-29|7.5|3|1|0102|NULL\ngiven|new|2020-02-29|1.25|3|1|NULL|NULL\n"
                               "counted|new|2020-02-29|7.5|9|0|0102|NULL\nbare2|new|2020-02-29|7.5|3|1|0102|NULL\n";
    EXPECT_EQ(ZrTesting::RunSqliteCli(Path, cells).output, stored);

    try {
        // The first row could be stored and the second cannot, because its status is explicitly
        // Null and so the default 'new' does not step in. The failure comes after a good row,
        // which is what makes the rollback visible.
        layer->InsertMany({point("fine", {}), point("refused", {{"status", Data::Variant()}})});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // The message names the table, the row and SQLite's reason. The row is called "new"
        // because it has no key yet.
        EXPECT_STREQ(error.what(), "Failed to insert into kept: Row new cannot be written: SQLite constraint error: "
                                   "NOT NULL constraint failed: kept.status");
    }
    // The same text as before the failed call: "fine" has gone together with "refused".
    EXPECT_EQ(ZrTesting::RunSqliteCli(Path, cells).output, stored);
    const auto ogr = ZrTesting::RunCommand({"ogrinfo", "-ro", "-so", Path, "kept"}, true);
    // Five features are the one from ogr2ogr and the four inserted first. GDAL's count has to
    // agree, so the failed insert must not have left a higher count behind.
    EXPECT_NE(ogr.output.find("Feature Count: 5"), std::string::npos) << ogr.output;
    EXPECT_EQ(Validate(Path), "0");
}

// A spatial transaction on the GeoPackage kind: the action's writes, then the batch,
// committed together; a failure rolls every write of the item back.
TEST_F(GpkgDbLayer, SpatialTransactionsCommitOrRollBackAsOne) {
    // The connection works over a handle that the test made, without a database object or a
    // catalogue.
    auto handle = Core::MakeObject<Sqlite>(Path, false);
    auto connection = Core::MakeObject<ZR::Database::impl::GeopackageConnectionImpl>(handle);
    auto shapes = EmptyParcels();
    AddSquare(*shapes, 500000, 100000, 10, 1);
    AddSquare(*shapes, 500020, 100030, 5, 2);
    AddSquare(*shapes, 499990, 99980, 2, 3);
    // Queueing runs nothing yet: the action is called when ExecuteAsync takes the item up. The two
    // null objects are accepted because the shape layer itself names the table to create.
    auto created = connection->QueueSpatialTransactionAsync(nullptr, nullptr, shapes.GetRaw(), Data::Variant(), nullptr,
                                                            [](ZR::Database::impl::DbLayerBaseImpl* layer) {
                                                                layer->Create();
                                                                layer->InsertAll();
                                                                // Goes into the batch, which runs after the action
                                                                // has returned. The table and its rows therefore
                                                                // exist when the index is built.
                                                                layer->CreateIndex("name");
                                                            });
    // A true value says that the run went through. Whether the item itself succeeded is in its own
    // result, an error code value whose object is null when there was no error.
    ASSERT_TRUE(connection->ExecuteAsync().Wait());
    const Data::Variant result = created.Context->GetResult();
    EXPECT_EQ(result.GetType(), ValueType::ErrorCode);
    EXPECT_EQ(result.GetObject(), nullptr);
    EXPECT_EQ(Validate(Path), "0");
    auto info = ZrTesting::RunCommand({"ogrinfo", "-so", Path, "parcels"}, true);
    EXPECT_NE(info.output.find("Feature Count: 3"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Extent: (499990.000000, 99980.000000) - (500025.000000, 100035.000000)"),
              std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("ID[\"EPSG\",3794]"), std::string::npos) << info.output;

    // Two more rows written, then a failure: neither stays.
    auto failed = connection->QueueSpatialTransactionAsync(nullptr, nullptr, shapes.GetRaw(), Data::Variant(), nullptr,
                                                           [](ZR::Database::impl::DbLayerBaseImpl* layer) {
                                                               // Writes the layer's three squares a second time, so
                                                               // ogrinfo would count 6 features if they stayed.
                                                               layer->InsertAll();
                                                               // CreateIndex only queues the text, so the unknown
                                                               // column is noticed when the batch runs, after the
                                                               // inserts have been made. The failure thus has
                                                               // earlier writes to undo.
                                                               layer->CreateIndex("no_such_column");
                                                           });
    // The value of the wait is not looked at here, since the item's own result carries the error.
    connection->ExecuteAsync().Wait();
    const Data::Variant error = failed.Context->GetResult();
    ASSERT_EQ(error.GetType(), ValueType::ErrorCode);
    ASSERT_NE(error.GetObject(), nullptr);
    info = ZrTesting::RunCommand({"ogrinfo", "-so", Path, "parcels"}, true);
    // Three features as before, and a valid file: the rollback has to cover what the inserts
    // changed beside the rows as well.
    EXPECT_NE(info.output.find("Feature Count: 3"), std::string::npos) << info.output;
    EXPECT_EQ(Validate(Path), "0");

    // Select and count check their table on the calling thread.
    EXPECT_EQ(ZrTesting::ErrorOf([&] {
                  connection->QueueCountSpatialAsync(nullptr, {}, nullptr, ZR::Api::Data::Filter(), Data::Variant(),
                                                     nullptr);
              }),
              "tableObject is not of table type");
    EXPECT_EQ(ZrTesting::ErrorOf([&] {
                  connection->QueueSelectSpatialAsync(nullptr, {}, nullptr, ZR::Api::Data::Filter(), 0, 10,
                                                      Data::Variant(), nullptr);
              }),
              "tableObject is not of table type");
}

} // namespace

namespace {

// The "Feature Count" that ogrinfo reports for a layer under a -where text.
std::int64_t OgrCount(const std::string& path, const std::string& layer, const std::string& where) {
    // Opens the file read only, so counting cannot change what the test is looking at.
    const auto result = ZrTesting::RunCommand({"ogrinfo", "-ro", "-so", "-where", where, path, layer}, true);
    const std::size_t at = result.output.find("Feature Count: ");
    // Returns -1 when ogrinfo fails or prints no count. No real count is negative, so a text that
    // GDAL cannot read is never mistaken for one that selects nothing.
    if (result.status != 0 || at == std::string::npos)
        return -1;
    // The label is 15 characters long with its blank. From "Feature Count: 29" the number starts
    // right after it, and the conversion stops at the end of the line.
    return std::stoll(result.output.substr(at + 15));
}

} // namespace

// ECQL filters over NULL cells select on a GeoPackage what the same text selects in
// ogr2ogr -where (SQLite's SQL meaning), and what the in-memory filter selects.
TEST_F(GpkgDbLayer, FiltersOverNullCellsSelectAsOgrAndTheInMemoryFilter) {
    const std::string source = Folder / "nulls.geojson";
    const std::filesystem::path data = ZrTesting::CaseFolder("Database");
    // The script writes the rows with their NULL cells as GeoJSON, and ogr2ogr makes the table
    // from that, so the data do not pass through the code under test before it reads them.
    ASSERT_EQ(ZrTesting::RunCommand({"/usr/bin/python3", (data / "null_layer.py").string(), source}, true).status, 0);
    const auto written =
        ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", Path, source, "-nln", "parcels", "-a_srs", "EPSG:3794"}, true);
    ASSERT_EQ(written.status, 0) << written.output;

    auto database = Core::MakeObject<Sqlite>(Path, false);
    ZR::Database::impl::DbLayerBaseImpl::TableInfo info{"parcels", "", "geom", "fid"};
    auto layer = Core::MakeObject<GpkgDbLayerImpl>(info, database);
    auto& shapes = dynamic_cast<ShapeLayerImpl&>(*layer->GetShapeLayer());
    // Takes away the feature read when the layer was made, so that the in-memory filter works on
    // each of the 200 rows once.
    shapes.RemoveShapeObjectsOneByOne();
    layer->Load();
    ASSERT_EQ(shapes.GetShapeObjectCount(), 200);
    // A condition that is true for every row, NULL or not. It proves that the count by ogrinfo
    // works at all before the cases rely on it.
    ASSERT_EQ(OgrCount(Path, "parcels", "s IS NULL OR s IS NOT NULL"), 200);

    // A second layer object is needed because the shapes of the first must stay complete for the
    // in-memory filter, while this one is emptied and filled again for every case.
    auto loaded = Core::MakeObject<GpkgDbLayerImpl>(info, database);
    auto& page = dynamic_cast<ShapeLayerImpl&>(*loaded->GetShapeLayer());
    for (const auto& line : ZrTesting::ReadCaseFile(data / "null_filters.cases")) {
        const std::string& text = line.Fields.at(0);
        // The same text goes to ogrinfo as SQL and to the parser as ECQL, so a line of the case
        // file must be valid in both languages. The check for a count of at least 0 catches a text
        // that GDAL refuses.
        const std::int64_t expected = OgrCount(Path, "parcels", text);
        ASSERT_GE(expected, 0) << line.Where() << " " << text;
        const auto parsed = ZR::Spatial::Shape::Ecql::CreateFilterFromEcql(text);
        ASSERT_TRUE(parsed.error.IsEmpty()) << line.Where() << " " << parsed.error->GetMessage();
        const ZR::Api::Data::Filter filter(parsed.filter);
        // Three routes have to agree with GDAL: the count made in the database, the rows loaded
        // from it and the filter over shapes in memory. Checking them apart shows which one
        // differs.
        EXPECT_EQ(static_cast<std::int64_t>(layer->Count(filter)), expected) << line.Where() << " " << text;
        // Loading appends, so the rows of the case before, or the first feature at the start,
        // would be counted too if they stayed.
        page.RemoveShapeObjectsOneByOne();
        loaded->LoadFiltered(0, ZR::Data::Sql::NoLimit, filter);
        EXPECT_EQ(page.GetShapeObjectCount(), expected) << line.Where() << " " << text;
        const auto inMemory = ZR::Spatial::Shape::Ecql::FilterShapeLayer(shapes, text);
        ASSERT_TRUE(inMemory.error.IsEmpty()) << line.Where();
        EXPECT_EQ(static_cast<std::int64_t>(inMemory.shapes.size()), expected) << line.Where() << " " << text;
    }
}

// Negated filters over NULL cells keep SQL's three-valued logic on a GeoPackage: the
// count, the filtered load and the page select what sqlite3 and ogrinfo -where select
// with the same text (a NULL cell passes neither a comparison nor its negation).
TEST_F(GpkgDbLayer, NegatedFiltersOverNullCellsSelectAsSqlite3AndOgrinfo) {
    const std::string source = Folder / "nulls.geojson";
    const std::filesystem::path data = ZrTesting::CaseFolder("Database");
    ASSERT_EQ(ZrTesting::RunCommand({"/usr/bin/python3", (data / "null_layer.py").string(), source}, true).status, 0);
    const auto written =
        ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", Path, source, "-nln", "parcels", "-a_srs", "EPSG:3794"}, true);
    ASSERT_EQ(written.status, 0) << written.output;

    auto database = Core::MakeObject<Sqlite>(Path, false);
    ZR::Database::impl::DbLayerBaseImpl::TableInfo info{"parcels", "", "geom", "fid"};
    auto layer = Core::MakeObject<GpkgDbLayerImpl>(info, database);
    auto& page = dynamic_cast<ShapeLayerImpl&>(*layer->GetShapeLayer());
    for (const auto& line : ZrTesting::ReadCaseFile(data / "not_filters.cases")) {
        const std::string& text = line.Fields.at(0);
        // The text is put after WHERE as it stands, so sqlite3 judges the filter by itself,
        // without GDAL or the layer between.
        const auto counted =
            ZrTesting::RunCommand({"sqlite3", Path, "SELECT count(*) FROM parcels WHERE " + text}, true);
        ASSERT_EQ(counted.status, 0) << line.Where() << " " << counted.output;
        // The status is asserted first, because an error text has no leading number and the
        // conversion would throw instead of naming the case.
        const std::int64_t expected = std::stoll(counted.output);
        // Checks the two outside programs against each other. A failed ogrinfo gives -1, which no
        // count equals.
        EXPECT_EQ(OgrCount(Path, "parcels", text), expected) << line.Where() << " " << text;
        const auto parsed = ZR::Spatial::Shape::Ecql::CreateFilterFromEcql(text);
        ASSERT_TRUE(parsed.error.IsEmpty()) << line.Where() << " " << parsed.error->GetMessage();
        const ZR::Api::Data::Filter filter(parsed.filter);
        EXPECT_EQ(static_cast<std::int64_t>(layer->Count(filter)), expected) << line.Where() << " " << text;
        page.RemoveShapeObjectsOneByOne();
        layer->LoadFiltered(0, ZR::Data::Sql::NoLimit, filter);
        EXPECT_EQ(page.GetShapeObjectCount(), expected) << line.Where() << " " << text;
        page.RemoveShapeObjectsOneByOne();
        // A page of ten at most: a filter that selects 37 rows must give 10, one that selects 4
        // must give 4. The limit thus applies to the selected rows and not to the rows looked at.
        layer->LoadFiltered(0, 10, filter);
        EXPECT_EQ(page.GetShapeObjectCount(), std::min<std::int64_t>(expected, 10)) << line.Where() << " " << text;
    }
}

namespace {

// The catalogue's table object of a refreshed GeoPackage database.
const ZR::Interfaces::IDatabaseObject* TableObject(const ZR::Interfaces::IDatabase& database, const std::string& name) {
    const ZR::Interfaces::IDatabaseObject* catalog = database._abi_GetObject(0, nullptr);
    return DatabaseTesting::ChildNamed(catalog != nullptr ? catalog->_abi_GetChild(0, nullptr) : nullptr, name);
}

// Returns the printed text with its last line break, which is why expected values end in \n. A
// failing command is recorded as a test failure, but the text is still returned and the test goes
// on.
std::string Sqlite3(const std::string& path, const std::string& sql) {
    const auto result = ZrTesting::RunCommand({"sqlite3", path, sql}, true);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// A GeoPackage opened through the kind, its catalogue read, with a connected connection.
struct OpenedKind {
    // Declared before the connection, so it is destroyed after it: members go in reverse order.
    Core::Ptr<ZR::Database::impl::GeopackageDatabaseImpl> Database;
    Core::Ptr<ZR::Database::impl::GeopackageConnectionImpl> Connection;

    // Makes the database, reads its catalogue, and only then makes and connects the connection.
    // Any step that fails throws, so a test never holds a half-opened object.
    explicit OpenedKind(const std::string& path)
        : Database(Core::MakeObject<ZR::Database::impl::GeopackageDatabaseImpl>(
              "gdal", DatabaseTesting::SecureText(path), false)) {
        Refresh();
        // The kind returns a general connection. The cast comes out empty if it is of another
        // type, and the check turns that into a clear error before the pointer is used.
        Connection = Core::PtrCast<ZR::Database::impl::GeopackageConnectionImpl>(Database->CreateConnection());
        if (Connection.IsEmpty())
            throw std::runtime_error("the kind made no GeoPackage connection");
        Connection->_abi_Connect();
    }
    // Reads the catalogue again and waits for it. Tests call it after creating a table through the
    // connection, since TableObject looks in the catalogue and not in the file.
    void Refresh() {
        auto refreshed = Database->RefreshAsync();
        refreshed.WaitAlertable(true);
        if (!refreshed.GetValue())
            throw std::runtime_error("the catalogue refresh failed");
    }
    // Every row of the table through the connection; throws the select's failure.
    Core::Ptr<ShapeLayerImpl> SelectAll(const std::string& table) {
        // Queues a select with no filter, from the first row and without a limit; the rows are
        // read when ExecuteAsync runs the queue.
        auto selected =
            Connection->QueueSelectSpatialAsync(TableObject(*Database, table), {}, nullptr, ZR::Api::Data::Filter(), 0,
                                                ZR::Data::Sql::NoLimit, Data::Variant(), nullptr);
        if (!Connection->ExecuteAsync().Wait())
            throw std::runtime_error("the select's run failed");
        const Data::Variant result = selected.Context->GetResult();
        // The result holds either the layer or an error. The cast is empty for an error, whose
        // text is then thrown. The pointer made here keeps the layer after the result has gone out
        // of scope.
        Core::Ptr<ShapeLayerImpl> read(dynamic_cast<ShapeLayerImpl*>(result.GetObject()));
        if (read.IsEmpty())
            throw std::runtime_error("the select failed: " + DatabaseTesting::ResultErrorText(result));
        return read;
    }
};

} // namespace

// Float columns through the GeoPackage connection: a FLOAT column that GDAL wrote is read
// with its values, and Float attributes are written as REAL with each value's shortest
// decimal form, a column GDAL reads as Real, indexed as GDAL indexes its tables.
TEST_F(GpkgDbLayer, FloatColumnsKeepTheirValuesBothWays) {
    const std::string gdal = Folder / "gdal.gpkg";
    // Four points with a 32-bit column "f" and a 64-bit column "d". The values of "f" are a plain
    // number, a NULL, the largest float and a number that has no exact binary form.
    const auto made = ZrTesting::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "from osgeo import ogr, osr\n"
         "ds = ogr.GetDriverByName('GPKG').CreateDataSource(sys.argv[1])\n"
         "srs = osr.SpatialReference(); srs.ImportFromEPSG(3794)\n"
         "layer = ds.CreateLayer('gauges', srs, ogr.wkbPoint)\n"
         "field = ogr.FieldDefn('f', ogr.OFTReal); field.SetSubType(ogr.OFSTFloat32); layer.CreateField(field)\n"
         "layer.CreateField(ogr.FieldDefn('d', ogr.OFTReal))\n"
         "for i, (f, d) in enumerate([(1.5, 2.25), (None, 1.0), (3.4028234663852886e38, -0.5), (-0.1, 0.1)]):\n"
         "    feature = ogr.Feature(layer.GetLayerDefn())\n"
         "    if f is not None: feature.SetField('f', f)\n"
         "    feature.SetField('d', d)\n"
         "    feature.SetGeometry(ogr.CreateGeometryFromWkt('POINT (%d %d)' % (i, i)))\n"
         "    layer.CreateFeature(feature)\n",
         gdal},
        true);
    ASSERT_EQ(made.status, 0) << made.output;
    // Makes sure that GDAL really declared the column FLOAT. Without that the test would pass over
    // an ordinary REAL column and show nothing about FLOAT.
    ASSERT_NE(Sqlite3(gdal, "SELECT sql FROM sqlite_master WHERE name = 'gauges'").find("\"f\" FLOAT"),
              std::string::npos);

    OpenedKind kind(gdal);
    // References to the members of "kind", not copies: setting them to null further down releases
    // the objects themselves, which a copied pointer would keep alive.
    Core::Ptr<ZR::Database::impl::GeopackageDatabaseImpl>& database = kind.Database;
    Core::Ptr<ZR::Database::impl::GeopackageConnectionImpl>& connection = kind.Connection;
    const Core::Ptr<ShapeLayerImpl> read = kind.SelectAll("gauges");
    ASSERT_EQ(read->GetShapeObjectCount(), 4);
    // An empty text stands for the NULL cell, in the order in which the rows were written.
    const std::vector<std::string> expected{"1.5", "", "3.4028235e+38", "-0.1"};
    for (std::uint64_t i = 0; i < 4; ++i) {
        const Data::Variant& value = read->GetShapeObjectAt(i)->GetAttributeValue("f").Value;
        if (expected[i].empty()) {
            EXPECT_TRUE(Data::Structures::IsNullOrEmpty(value)) << i << " " << value.ToString();
            continue;
        }
        ASSERT_FALSE(Data::Structures::IsNullOrEmpty(value)) << i;
        // Compared as floats. The nearest double to -0.1 and the nearest float to -0.1 differ in
        // their later digits, so a comparison as doubles could fail for a value that is right.
        EXPECT_EQ(static_cast<float>(value.ToDouble()), std::stof(expected[i])) << i;
    }
    // A table created through the connection interface gets its R-tree and its triggers.
    auto roads = CreateShapeLayer(2);
    roads->SetName("Roads");
    roads->AddHeaderObject("f", static_cast<std::int32_t>(ValueType::Float));
    roads->SetSourceCrs(Epsg(3794).GetRaw());
    // The object under which new tables are made: the same first child of the first object that
    // TableObject searches.
    const ZR::Interfaces::IDatabaseObject* schema = database->_abi_GetObject(0, nullptr)->_abi_GetChild(0, nullptr);
    Core::Ptr<Platform::Interfaces::IAsyncTask> createdTask;
    Core::Ptr<Core::IErrorCode> createError;
    connection->_abi_QueueCreateSpatialTableAsync(schema, roads.GetRaw(), createdTask.GetAddressOf(),
                                                  createError.GetAddressOf());
    // Three things can fail separately and are checked in turn: the queueing, through the error
    // parameter; the run, through the wait; and the creation itself, through the result of its
    // task.
    ASSERT_TRUE(createError.IsEmpty()) << createError->GetMessage();
    ASSERT_TRUE(connection->ExecuteAsync().Wait());
    Platform::Threading::AsyncTask(createdTask).Wait();
    EXPECT_EQ(DatabaseTesting::ResultErrorText(Platform::Threading::AsyncTask(createdTask).GetResult()), "");
    // The connection is closed and both objects are released before ogrinfo, sqlite3 and the
    // validator look at the file.
    connection->_abi_Disconnect();
    connection = nullptr;
    database = nullptr;
    // HasSpatialIndex is an SQL function of GDAL. It gives 1 when GDAL itself recognises the
    // R-tree, which asks more than that a table of the right name exists.
    const auto roadsIndex = ZrTesting::RunCommand(
        {"ogrinfo", "-ro", "-q", gdal, "-sql", "SELECT HasSpatialIndex('Roads', 'geometry')"}, true);
    EXPECT_NE(roadsIndex.output.find("HasSpatialIndex (Integer) = 1"), std::string::npos) << roadsIndex.output;
    EXPECT_EQ(Sqlite3(gdal, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'Roads'"), "6\n");
    EXPECT_EQ(Validate(gdal), "0");

    // Written through the connection: the column is REAL, each value its shortest decimal.
    auto handle = Core::MakeObject<Sqlite>(Path, false);
    auto writer = Core::MakeObject<ZR::Database::impl::GeopackageConnectionImpl>(handle);
    auto floats = CreateShapeLayer(1);
    floats->SetName("Floats");
    floats->AddHeaderObject("f", static_cast<std::int32_t>(ValueType::Float));
    floats->SetSourceCrs(Epsg(3794).GetRaw());
    // The smallest positive float, the largest, one with no exact binary form, a negative one that
    // is exact, and Null.
    const Data::Variant values[] = {Data::Variant(1.4e-45f), Data::Variant(3.4028235e38f), Data::Variant(0.1f),
                                    Data::Variant(-2.5f), Data::Variant()};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const ShapeLayerImpl::Point point{static_cast<double>(i), 1.0, 0.0};
        ShapeObjectImpl* shape = floats->AddShapeObject(std::span<const ShapeLayerImpl::Point>(&point, 1));
        shape->SetAttributeValue(floats->GetHeaderObject("f"), values[i], false);
    }
    auto created = writer->QueueSpatialTransactionAsync(nullptr, nullptr, floats.GetRaw(), Data::Variant(), nullptr,
                                                        [](ZR::Database::impl::DbLayerBaseImpl* layer) {
                                                            layer->Create();
                                                            layer->InsertAll();
                                                        });
    ASSERT_TRUE(writer->ExecuteAsync().Wait());
    EXPECT_EQ(DatabaseTesting::ResultErrorText(created.Context->GetResult()), "");
    // Both holders of the file are let go before other programs read it.
    writer = nullptr;
    handle = nullptr;
    // Widened directly to a double, 0.1f would be stored as 0.10000000149011612; the expected 0.1
    // shows that the shortest decimal of the float was taken. In the same way 1.4e-45f becomes
    // 1.0e-45, as one digit is enough to name the smallest float. The Null stays NULL and does not
    // become 0.
    EXPECT_EQ(Sqlite3(Path, "SELECT typeof(f) || ' ' || quote(f) FROM \"Floats\" ORDER BY fid"),
              "real 1.0e-45\nreal 3.4028235e+38\nreal 0.1\nreal -2.5\nnull NULL\n");
    EXPECT_NE(Sqlite3(Path, "SELECT sql FROM sqlite_master WHERE name = 'Floats'").find("\"f\" REAL"),
              std::string::npos);
    const auto info = ZrTesting::RunCommand({"ogrinfo", "-ro", "-so", Path, "Floats"}, true);
    EXPECT_NE(info.output.find("f: Real"), std::string::npos) << info.output;
    // Key 3 is the third value, 0.1. GDAL prints it without the digits that a widened float would
    // bring.
    const auto rows = ZrTesting::RunCommand({"ogrinfo", "-ro", "-q", Path, "Floats", "-fid", "3"}, true);
    EXPECT_NE(rows.output.find("f (Real) = 0.1\n"), std::string::npos) << rows.output;
    // The table has its R-tree, as GDAL's tables have, and the file stays valid.
    EXPECT_EQ(Sqlite3(Path, "SELECT count(*) FROM \"rtree_Floats_geometry\""), "5\n");
    const auto spatial = ZrTesting::RunCommand(
        {"ogrinfo", "-ro", "-q", Path, "-sql", "SELECT HasSpatialIndex('Floats', 'geometry')"}, true);
    EXPECT_NE(spatial.output.find("HasSpatialIndex (Integer) = 1"), std::string::npos) << spatial.output;
    EXPECT_EQ(Validate(Path), "0");
}

// A layer's DATE column read through the kind and copied into a new table through the
// connection interface stays a DATE column of the same days, as ogr2ogr's copy keeps it; its
// DATETIME neighbour stays DATETIME.
TEST_F(GpkgDbLayer, ACopiedDateColumnStaysADateColumn) {
    const std::string gdal = Folder / "gdal.gpkg";
    // Writes 25 rows: four days at the edges of the calendar and of leap years, one row with no
    // day, and 20 random ones. The seed is passed as 11, so a failure can be repeated. Random days
    // stop at 28 and therefore exist in every month.
    const auto made =
        ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                               "import random, sys\n"
                               "from osgeo import ogr, osr\n"
                               "r = random.Random(int(sys.argv[2]))\n"
                               "ds = ogr.GetDriverByName('GPKG').CreateDataSource(sys.argv[1])\n"
                               "srs = osr.SpatialReference(); srs.ImportFromEPSG(3794)\n"
                               "layer = ds.CreateLayer('dated', srs, ogr.wkbPoint)\n"
                               "layer.CreateField(ogr.FieldDefn('planted', ogr.OFTDate))\n"
                               "layer.CreateField(ogr.FieldDefn('seen', ogr.OFTDateTime))\n"
                               "days = [(1, 1, 1), (1899, 12, 31), (2024, 2, 29), (9999, 12, 31), None]\n"
                               "days += [(r.randint(1, 9999), r.randint(1, 12), r.randint(1, 28)) for _ in range(20)]\n"
                               "for i, day in enumerate(days):\n"
                               "    feature = ogr.Feature(layer.GetLayerDefn())\n"
                               "    if day: feature.SetField('planted', day[0], day[1], day[2], 0, 0, 0.0, 0)\n"
                               "    feature.SetField('seen', r.randint(1900, 2100), 5, 17, 10, 20, 30.0, 100)\n"
                               "    feature.SetGeometry(ogr.CreateGeometryFromWkt('POINT (%d %d)' % (i, i)))\n"
                               "    layer.CreateFeature(feature)\n",
                               gdal, "11"},
                              true);
    ASSERT_EQ(made.status, 0) << made.output;
    // The copy that ogr2ogr makes of the same table is the reference for both the column types and
    // the stored days.
    const std::string ogr = Folder / "ogr.gpkg";
    const auto copied = ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", ogr, gdal, "dated"}, true);
    ASSERT_EQ(copied.status, 0) << copied.output;

    OpenedKind kind(gdal);
    Core::Ptr<ZR::Database::impl::GeopackageDatabaseImpl>& database = kind.Database;
    Core::Ptr<ZR::Database::impl::GeopackageConnectionImpl>& connection = kind.Connection;
    const Core::Ptr<ShapeLayerImpl> read = kind.SelectAll("dated");
    ASSERT_EQ(read->GetShapeObjectCount(), 25);
    // The layer that was read serves twice: under its new name it describes the table to create,
    // and its shapes are the rows to insert.
    read->SetName("copied");
    const ZR::Interfaces::IDatabaseObject* schema = database->_abi_GetObject(0, nullptr)->_abi_GetChild(0, nullptr);
    Core::Ptr<Platform::Interfaces::IAsyncTask> created;
    connection->_abi_QueueCreateSpatialTableAsync(schema, read.GetRaw(), created.GetAddressOf(), nullptr);
    // The table has to exist in the file before the rows are queued, so creation gets a run of its
    // own and its result is checked first.
    ASSERT_TRUE(connection->ExecuteAsync().Wait());
    ASSERT_EQ(DatabaseTesting::ResultErrorText(Platform::Threading::AsyncTask(created).GetResult()), "");
    // Reads the catalogue again. The new table is not in the one read at opening, and TableObject
    // would not find it.
    kind.Refresh();
    Core::Ptr<Data::Interfaces::IObjectList> shapes;
    Data_CreateObjectList(shapes.GetAddressOf());
    // The list is filled in layer order, which decides the order of the new keys and so the
    // comparison by key below.
    for (const auto& shape : Shapes(*read))
        shapes->Add(shape.GetRaw());
    Core::Ptr<Platform::Interfaces::IAsyncTask> inserted;
    connection->_abi_QueueInsertSpatialRowsAsync(TableObject(*database, "copied"), shapes.GetRaw(),
                                                 inserted.GetAddressOf(), nullptr);
    // As before, a finished run does not mean that the insert succeeded, so the task's own result
    // is checked as well.
    ASSERT_TRUE(connection->ExecuteAsync().Wait());
    ASSERT_EQ(DatabaseTesting::ResultErrorText(Platform::Threading::AsyncTask(inserted).GetResult()), "");
    connection->_abi_Disconnect();
    connection = nullptr;
    database = nullptr;

    // Reads the declared types with sqlite3. Sorting by name makes the result independent of the
    // order in which each program puts the columns.
    const auto types = [](const std::string& path, const std::string& table) {
        return Sqlite3(path, "SELECT name || ' ' || type FROM pragma_table_info('" + table +
                                 "') WHERE name IN ('planted', 'seen') ORDER BY name");
    };
    // The fixed text is checked first, because comparing the two files alone would also pass if
    // both were wrong in the same way.
    EXPECT_EQ(types(gdal, "copied"), "planted DATE\nseen DATETIME\n");
    EXPECT_EQ(types(gdal, "copied"), types(ogr, "dated"));
    const std::string days = Sqlite3(gdal, "SELECT quote(planted) FROM copied ORDER BY fid");
    // quote prints NULL as a word, so the row without a day gives a line too and 25 rows give 25
    // lines. This keeps two empty outputs from passing as equal below.
    EXPECT_EQ(std::count(days.begin(), days.end(), '\n'), 25) << days;
    EXPECT_EQ(days, Sqlite3(ogr, "SELECT quote(planted) FROM dated ORDER BY fid"));
    EXPECT_EQ(Validate(gdal), "0");
}

// A table that GDAL wrote from r-cran-sf's nc, loaded through the kind, is an in-memory layer
// with the extension: its box candidates are the counties whose extents, as GDAL reads them,
// meet the box, in table order.
TEST_F(GpkgDbLayer, LoadedCountiesGiveTheBoxCandidatesOfTheirExtents) {
    const std::string shapefile = ZrTesting::RealData("sf/shape/nc.shp");
    const auto written = ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", Path, shapefile, "-nln", "counties"}, true);
    ASSERT_EQ(written.status, 0) << written.output;
    // Takes the extents from the shapefile and not from the GeoPackage, so they do not depend on
    // what is being tested. GetEnvelope gives both x limits and then both y limits, and repr
    // prints each number so that it reads back as the same double.
    const auto read = ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                                             "import sys\n"
                                             "from osgeo import ogr\n"
                                             "source = ogr.Open(sys.argv[1])\n"
                                             "for f in source.GetLayer(0):\n"
                                             "    e = f.GetGeometryRef().GetEnvelope()\n"
                                             "    print(int(f.GetField('CNTY_ID')), *(repr(v) for v in e))\n",
                                             shapefile},
                                            true);
    ASSERT_EQ(read.status, 0) << read.output;
    // The order of the fields is that of the printed line.
    struct Extent {
        int Id;
        double MinX, MaxX, MinY, MaxY;
    };
    std::vector<Extent> extents;
    std::istringstream lines(read.output);
    // The loop ends when a line no longer gives all five values, be it at the end of the text or
    // at something unreadable. The count asserted next tells these two apart.
    for (Extent e{}; lines >> e.Id >> e.MinX >> e.MaxX >> e.MinY >> e.MaxY;)
        extents.push_back(e);
    ASSERT_EQ(extents.size(), 100u);

    ZR::Database::impl::DbLayerBaseImpl::TableInfo info{"counties", "", "geom", "fid"};
    auto layer = Core::MakeObject<GpkgDbLayerImpl>(info, Core::MakeObject<Sqlite>(Path, false));
    // Removes the feature read with the layer. Left in place, it would be a candidate twice and
    // the lists below would not match.
    layer->GetShapeLayer()->ClearShapeObjects();
    layer->Load();
    ZR::Interfaces::IShapeLayer& counties = *layer->GetShapeLayer();
    ASSERT_EQ(counties.GetShapeObjectCount(), 100);
    // Asks the layer through its plain interface for the extended one, as a caller who knows only
    // IShapeLayer would have to.
    EXPECT_NE(dynamic_cast<ZR::Interfaces::IShapeLayer3*>(&counties), nullptr);
    // A fixed seed, so that a box which fails comes up again in the next run. The sizes go from 0
    // to 0.5, which gives both boxes that are nearly points and boxes over several counties.
    std::mt19937 random(251);
    std::uniform_real_distribution<double> x(-84.5, -75.3), y(33.8, 36.7), size(0.0, 0.5);
    std::size_t found = 0;
    for (int i = 0; i < 200; ++i) {
        // Each value has its own declarator, and these are worked out from left to right, so the
        // order of the draws is fixed. The upper corner is the lower one plus a size of at least
        // 0, so the box is never turned over.
        const double x0 = x(random), y0 = y(random), x1 = x0 + size(random), y1 = y0 + size(random);
        std::vector<int> expected;
        // The plain test over all extents is the reference. It includes equality, so a county
        // whose extent only touches the box is a candidate.
        for (const Extent& e : extents)
            if (e.MinX <= x1 && e.MaxX >= x0 && e.MinY <= y1 && e.MaxY >= y0)
                expected.push_back(e.Id);
        std::vector<int> ids;
        for (const auto& shape : ZR::Spatial::Shape::GetShapesMeetingBox(counties, x0, y0, x1, y1)) {
            Data::Variant value;
            Core::CallChecked([&](Core::IErrorCode** error) {
                return shape->GetAttributeVariantByNameOrAlias("CNTY_ID", &value, error);
            });
            // The key arrives as a double and is rounded, because a cast alone would cut a value
            // such as 1824.9999 down to 1824.
            ids.push_back(static_cast<int>(std::lround(value.ToDouble())));
        }
        found += ids.size();
        // Compares lists and not sets: a missing county, a repeated one and a wrong order all
        // fail. The corners are printed so that the box can be tried alone.
        ASSERT_EQ(ids, expected) << "box " << x0 << " " << y0 << " " << x1 << " " << y1;
    }
    // Guards against an empty success: if the boxes met no county, each comparison would hold
    // between two empty lists. More than 200 hits over 200 boxes means more than one for each on
    // average.
    EXPECT_GT(found, 200u);
}
