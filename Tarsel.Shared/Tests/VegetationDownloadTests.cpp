// The national tiling grid and its cell sets (checked by numpy and ogrinfo), and the raster
// download with its cache against the Tarsel stand-in.

#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Core/ErrorCode.h>
#include <Data/Variant.h>
#include <Pixmill/ImageBase.h>
#include <Platform/Logger.h>
#include <Tarsel/Modules/Vegetation/Vegetation.h>
#include <Tarsel/ServicesUrl.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace Vegetation = Tarsel::Modules::Vegetation;
using Vegetation::Box2;
using Tarsel::impl::TarselServicesImpl;

// The order in which the set is walked is not relied on. Sorting goes by the first value, the
// column, and then by the row.
std::vector<Tarsel::Modules::Cell> Sorted(const Tarsel::Modules::CellSet& set) {
    std::vector<Tarsel::Modules::Cell> cells(set.begin(), set.end());
    std::sort(cells.begin(), cells.end());
    return cells;
}

// Checks the stored type before converting, since ToInt64 alone could hide a field kept in another
// integer type. The check is not fatal, so the value is still returned.
std::int64_t Int64Of(ZR::Interfaces::IShapeObject* shape, const char* name) {
    Data::Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->GetAttributeVariantByNameOrAlias(name, &value, error); });
    EXPECT_EQ(value.GetType(), Data::Structures::ValueType::Int64) << name;
    return value.ToInt64();
}

TEST(VegetationGrid, WholeGridCoversTheNationalExtent) {
    // An empty list of boxes means no filter, so the whole grid is built.
    const auto layer = Vegetation::CreateNationalGridLayer(1000, {});
    // 260 columns by 170 rows make 44200 cells. Fatal, because the lines below index up to the
    // last one.
    ASSERT_EQ(layer->GetShapeObjectCount(), 44200);
    EXPECT_STREQ(layer->GetName(), "1000");
    EXPECT_EQ(layer->GetGeometryType(), 3);
    ZR::Interfaces::IShapeObject* first = layer->GetShapeObjectAt(0);
    ASSERT_EQ(first->CountParts(), 1u);
    ASSERT_EQ(first->CountPartPoints(0), 5u);
    const Geometry::Point3<double>* ring = first->GetPartPointsConst(0);
    // The ring is closed, starts at the lower left corner and goes up first.
    const double expected[5][2] = {{370000, 30000}, {370000, 31000}, {371000, 31000}, {371000, 30000}, {370000, 30000}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ring[i].x, expected[i][0]);
        EXPECT_EQ(ring[i].y, expected[i][1]);
        EXPECT_EQ(ring[i].z, 0);
    }
    EXPECT_EQ(Int64Of(first, "cellsize"), 1000);
    // Row and col are the metre coordinates of the lower left corner, not running numbers.
    EXPECT_EQ(Int64Of(first, "row"), 30000);
    EXPECT_EQ(Int64Of(first, "col"), 370000);
    // Rows outer, columns inner.
    EXPECT_EQ(Int64Of(layer->GetShapeObjectAt(1), "col"), 371000);
    // With 260 cells in a row, index 260 is the first cell of the second row.
    EXPECT_EQ(Int64Of(layer->GetShapeObjectAt(260), "row"), 31000);
    ZR::Interfaces::IShapeObject* last = layer->GetShapeObjectAt(44199);
    // The last cell starts one cell size before the upper limits: 200000 - 1000 and 630000 - 1000.
    EXPECT_EQ(Int64Of(last, "row"), 199000);
    EXPECT_EQ(Int64Of(last, "col"), 629000);
    // The cell set reads an empty list the same way as the layer does.
    EXPECT_EQ(Vegetation::GetGridCellsForBoxes({}).size(), 44200u);

    // A size that does not divide the extent reaches beyond it; none at all is refused.
    const auto coarse = Vegetation::CreateNationalGridLayer(70000, {});
    // 260000 / 70000 = 3.7 rounds up to 4 columns and 170000 / 70000 = 2.4 up to 3 rows. The last
    // column starts at 370000 + 3 x 70000 = 580000.
    EXPECT_EQ(coarse->GetShapeObjectCount(), 4 * 3);
    EXPECT_EQ(Int64Of(coarse->GetShapeObjectAt(11), "col"), 580000);
    // A step of 0 would never advance across the extent and a negative one would lead away from
    // it, so both are refused up front.
    for (const std::int32_t size : {0, -1000})
        ZR_EXPECT_THROW_MESSAGE(Vegetation::CreateNationalGridLayer(size, {}), "Cell size must be greater than 0");
}

TEST(VegetationGrid, SavedAsGeoPackageTheFieldsAreInteger64) {
    const ZrTesting::TempFolder folder;
    const std::string path = (folder.Path() / "grid.gpkg").string();
    const auto layer = Vegetation::CreateNationalGridLayer(1000, {});
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRSpatialShape_SaveShapeLayerToGeopackage(layer.GetRaw(), path.c_str(), error);
    });
    // Read back with GDAL's own tool, so the check does not rest on the library that wrote the
    // file.
    const auto info = ZrTesting::RunCommand({"ogrinfo", "-so", "-al", path});
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Feature Count: 44200"), std::string::npos) << info.output;
    for (const char* field : {"cellsize: Integer64", "row: Integer64", "col: Integer64"})
        EXPECT_NE(info.output.find(field), std::string::npos) << field << "\n" << info.output;
    // The extent reaches the far edges of the outermost cells, 629000 + 1000 and 199000 + 1000.
    EXPECT_NE(info.output.find("Extent: (370000.000000, 30000.000000) - (630000.000000, 200000.000000)"),
              std::string::npos)
        << info.output;
}

TEST(VegetationGrid, BoxesTakeTheCellsTheyTouch) {
    struct Case {
        const char* label;
        Box2 box;
        std::vector<Tarsel::Modules::Cell> cells;
    };
    // A cell is kept unless the box lies strictly beyond one of its four sides, so a box at x =
    // 456000 still touches the cell that ends there. Each side is tested by itself, which is why
    // an inverted box inside a cell finds that cell. A NaN coordinate gives no cells. The expected
    // lists must be sorted, as the results are.
    const std::vector<Case> cases = {
        {"inside one cell", {{455100, 100100}, {455900, 100900}}, {{455000, 100000}}},
        // Touching edges count: the next cell on the right and above, the one before on the left.
        {"ending on a cell edge", {{455000.5, 100000.5}, {456000, 100999}}, {{455000, 100000}, {456000, 100000}}},
        {"starting on a cell edge", {{455000, 100100}, {455500, 100200}}, {{454000, 100000}, {455000, 100000}}},
        {"outside", {{100000, 100000}, {200000, 200000}}, {}},
        {"above", {{455000.5, 300000}, {455100, 300100}}, {}},
        {"on the extent's corner", {{630000, 200000}, {640000, 210000}}, {{629000, 199000}}},
        {"a point", {{455500, 100500}, {455500, 100500}}, {{455000, 100000}}},
        {"NaN", {{std::nan(""), 100500}, {455500, 100500}}, {}},
        // An inverted box is read as the cell test reads it.
        {"inverted", {{455500, 100500}, {455400, 100400}}, {{455000, 100000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Sorted(Vegetation::GetGridCellsForBoxes({c.box})), c.cells);
        // The grid layer keeps the same cells, in row order.
        const auto layer = Vegetation::CreateNationalGridLayer(1000, {c.box});
        // Rebuilt from the attributes as column and row, the order a Cell uses.
        std::vector<Tarsel::Modules::Cell> fromLayer;
        for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
            fromLayer.emplace_back(std::int32_t(Int64Of(layer->GetShapeObjectAt(i), "col")),
                                   std::int32_t(Int64Of(layer->GetShapeObjectAt(i), "row")));
        // The layer runs row by row, while the expected lists are sorted by column first.
        std::sort(fromLayer.begin(), fromLayer.end());
        EXPECT_EQ(fromLayer, c.cells);
    }
}

TEST(VegetationGrid, CellSetsEqualNumpyOnRandomBoxes) {
    // The fixed seed gives the same boxes on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937_64 random(20251229);
    // The ranges reach past the grid on all sides, so some boxes cross its border or miss it
    // entirely.
    std::uniform_real_distribution<double> x(350000, 650000), y(10000, 220000), extent(0, 6000);
    std::bernoulli_distribution snap(0.3);
    std::vector<Box2> boxes;
    for (int i = 0; i < 1000; ++i) {
        double x0 = x(random), y0 = y(random), x1 = x0 + extent(random), y1 = y0 + extent(random);
        // Random numbers would practically never land on a cell edge, so about three boxes in ten
        // are moved there. Rounding can carry a side past its opposite, for instance x0 from
        // 455600 to 456000 with x1 at 455700, so inverted boxes are covered too.
        if (snap(random)) {
            x0 = std::round(x0 / 1000) * 1000;
            y1 = std::round(y1 / 1000) * 1000;
        }
        boxes.push_back({{x0, y0}, {x1, y1}});
    }
    const ZrTesting::TempFolder folder;
    const std::filesystem::path input = folder.Path() / "boxes.txt";
    {
        // The inner block closes and flushes the file before the script reads it.
        std::ofstream out(input);
        // Enough digits to bring every double back unchanged; a shortened value could change which
        // cells a box touches.
        out.precision(17);
        for (const Box2& b : boxes)
            out << b.min.x << ' ' << b.min.y << ' ' << b.max.x << ' ' << b.max.y << '\n';
    }
    // Every cell tested against every box, as the cell test reads.
    const char* script = R"(
import sys, numpy as np
boxes = np.loadtxt(sys.argv[1]).reshape(-1, 4)
xs, ys = np.meshgrid(np.arange(370000, 630000, 1000), np.arange(30000, 200000, 1000))
xs, ys = xs.ravel(), ys.ravel()
keep = np.zeros(xs.shape, bool)
for x0, y0, x1, y1 in boxes:
    keep |= ~((x0 > xs + 1000) | (xs > x1) | (ys > y1) | (y0 > ys + 1000))
for cx, cy in sorted(zip(xs[keep].tolist(), ys[keep].tolist())):
    print(cx, cy)
)";
    const auto result = ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, input.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    std::vector<Tarsel::Modules::Cell> expected;
    std::istringstream lines(result.output);
    std::int32_t cx = 0, cy = 0;
    // Each line holds one column and row; the loop ends at the first failed read.
    while (lines >> cx >> cy)
        expected.emplace_back(cx, cy);
    // Guards against a hollow success in which both sides find next to nothing.
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(Sorted(Vegetation::GetGridCellsForBoxes(boxes)), expected);
}

TEST(VegetationGrid, ShapesAndModifiedShapesGiveTheirCells) {
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    // Adds a rectangle as a new shape and returns it, so a test can still change its flag.
    auto add = [&](double x0, double y0, double x1, double y1) {
        const Geometry::Point3<double> ring[5] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}};
        ZR::Spatial::Shape::impl::ShapeObjectImpl* shape = layer->AddNewShapeObject();
        shape->AddPartPoints(ring, 5, false);
        // Clears the flag after the points are in, so that only a shape marked explicitly below
        // counts as modified.
        shape->SetModified(false);
        return shape;
    };
    add(455100, 100100, 455200, 100200);
    // From x = 500100 to 501500 the shape lies in two cells, 500000 and 501000.
    auto* edited = add(500100, 120100, 501500, 120200);
    edited->SetModified(true);
    // All shapes count here, modified or not; the next check keeps only the cells of the edited
    // one.
    EXPECT_EQ(Sorted(Vegetation::GetGridCellsForShapes(layer.GetRaw())),
              (std::vector<Tarsel::Modules::Cell>{{455000, 100000}, {500000, 120000}, {501000, 120000}}));
    EXPECT_EQ(Sorted(Vegetation::GetGridCellsForModifiedShapes(layer.GetRaw())),
              (std::vector<Tarsel::Modules::Cell>{{500000, 120000}, {501000, 120000}}));
}

// ---------------------------------------------------------------- download

constexpr const char* ServicePassword = "Ab0kJ2zL4vL5iT0qH9uK";
// One server for the whole suite. It is null if the start failed, which SetUp checks before using
// it.
std::unique_ptr<ZrTesting::TarselServer> g_server;

// Ignores the address and gives the password that Configure also tells the server to expect.
Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

class TarselVegetationDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        g_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        // A failed start is recorded as null here, so each test reports it by itself in SetUp.
        if (!g_server->Start())
            g_server.reset();
    }
    static void TearDownTestSuite() { g_server.reset(); }
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test reaches the
        // null server.
        if (!g_server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        // OpenSSL reads its trusted certificates from this file. It has to be set before the
        // client connects, or the server's certificate would not be accepted.
        setenv("SSL_CERT_FILE", g_server->CaFile().c_str(), 1);
        // Removes answers that an earlier test configured on the shared server.
        Configure("");
        // The log is shared as well; emptying it lets a test count its own requests from zero.
        g_server->ClearRequests();
        auto client =
            Core::MakeObject<TarselServicesImpl>(Tarsel::SplitServicesUrl(g_server->HttpsAddress()), 0, &TestAccount);
        Tarsel::impl::TarselSession session;
        // The same token that Configure lists as valid, so the client starts with a session and a
        // download costs a single request.
        session.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(session));
        instance = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        // Each test gets its own root folder and therefore an empty cache.
        instance->Root = root.Path().string();
        instance->Services = client;
        for (const char* layer : {"chm", "dtm2", "a", "b", "c"})
            MakeRaster(g_server->Files() / "rawdata/default" / (std::string(layer) + ".tif"));
        // The layer dtm must be absent for the test of a missing layer, whatever the server's
        // folder held before.
        std::filesystem::remove(g_server->Files() / "rawdata/default/dtm.tif");
    }
    // The argument is the text of a JSON object that maps request lines to answers, or empty for
    // none. It is pasted in as it stands, so it must be valid JSON.
    static void Configure(const std::string& answers) {
        g_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword + R"(", "tokens": ["t"])" +
                            (answers.empty() ? "" : ", \"answers\": " + answers) + "}");
    }
    // Writes 20 x 10 pixels over 1000 m x 500 m, which makes pixels of 50 m. The extent is half as
    // high as the requested box, so an image taken from the server can be told from one built to
    // fit the box.
    static void MakeRaster(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        ASSERT_EQ(ZrTesting::RunCommand({"gdal_create", "-q", "-outsize", "20", "10", "-ot", "Float32", "-burn", "4.5",
                                         "-a_srs", "EPSG:3794", "-a_ullr", "455000", "101000", "456000", "100500",
                                         path.string()})
                      .status,
                  0);
    }
    // The expected cache path: snapshot, layer, the box in whole metres and the EPSG number. The
    // box starts at 455000.5, which appears as 455000.
    std::filesystem::path CacheFile(const std::string& layer) const {
        return root.Path() / "Temp" / "vegetation" / ("default_" + layer + "_455000_100000_456000_101000_3794.tif");
    }
    std::vector<Core::Ptr<Pixmill::IImage>> Download(const std::vector<std::string>& layers) {
        return Vegetation::DownloadRastersFromBoundingBox(instance.GetRaw(), box, layers, "default", "EPSG:3794");
    }
    // Counts every request since the last clearing, so a hidden extra call would show too.
    static std::size_t RequestCount() { return g_server->Requests().size(); }
    // Moves the file's times back by the given hours plus a minute. The minute keeps 24 clear of
    // the limit: the file is then 24 h 1 min old and stale, while 23 gives 23 h 1 min and is still
    // fresh.
    static void SetAge(const std::filesystem::path& path, int hours) {
        const std::string script = "import os, sys, time\nt = time.time() - float(sys.argv[2]) * 3600 - 60\n"
                                   "os.utime(sys.argv[1], (t, t))\n";
        ASSERT_EQ(
            ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, path.string(), std::to_string(hours)}).status, 0);
    }

    // The half metre tells the two uses of the box apart: the request keeps it and the file name
    // drops it.
    const Box2 box{{455000.5, 100000}, {456000, 101000}};
    // Declared before the instance, so it is destroyed after it and the folder outlives its user.
    ZrTesting::TempFolder root;
    Core::Ptr<TarselTests::ModuleInstanceFake> instance;
};

TEST_F(TarselVegetationDownload, DownloadsAreCachedForADay) {
    const auto images = Download({"chm"});
    ASSERT_EQ(images.size(), 1u);
    ASSERT_FALSE(images[0].IsEmpty());
    EXPECT_EQ(images[0]->GetWidth(), 20);
    EXPECT_EQ(images[0]->GetHeight(), 10);
    EXPECT_EQ(RequestCount(), 1u);
    const std::filesystem::path cached = CacheFile("chm");
    ASSERT_TRUE(std::filesystem::exists(cached));
    // GDAL reads the cache file with the server's georeference.
    const auto info = ZrTesting::RunCommand({"gdalinfo", "-json", cached.string()});
    ASSERT_EQ(info.status, 0);
    rapidjson::Document document;
    document.Parse(info.output.c_str());
    ASSERT_TRUE(document.IsObject());
    const auto& transform = document["geoTransform"];
    // GDAL's order is x origin, pixel width, rotation, y origin, rotation, pixel height. The width
    // is 1000 / 20 = 50 and the height 500 / 10 = 50, negative because rows run south.
    const double expected[6] = {455000, 50, 0, 101000, 0, -50};
    for (rapidjson::SizeType i = 0; i < 6; ++i)
        EXPECT_EQ(transform[i].GetDouble(), expected[i]) << i;
    EXPECT_NE(info.output.find("3794"), std::string::npos);

    // Fresh: opened, not asked for.
    g_server->ClearRequests();
    const auto again = Download({"chm"});
    ASSERT_FALSE(again[0].IsEmpty());
    EXPECT_EQ(again[0]->GetWidth(), 20);
    EXPECT_EQ(RequestCount(), 0u);
    SetAge(cached, 23);
    Download({"chm"});
    EXPECT_EQ(RequestCount(), 0u);
    // A day old: asked for again and written anew.
    SetAge(cached, 24);
    // Read after the file has been aged, so the comparison below sees only a write made by the
    // next download.
    const auto before = std::filesystem::last_write_time(cached);
    Download({"chm"});
    EXPECT_EQ(RequestCount(), 1u);
    EXPECT_GT(std::filesystem::last_write_time(cached), before);

    // The same layer twice: one file, a result each.
    std::filesystem::remove(cached);
    g_server->ClearRequests();
    const auto twice = Download({"chm", "chm"});
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_FALSE(twice[0].IsEmpty());
    EXPECT_FALSE(twice[1].IsEmpty());
    EXPECT_NE(twice[0].GetRaw(), twice[1].GetRaw());
    // Equal entries are not merged: each sends its own request and gets its own image, though both
    // share one cache file.
    EXPECT_EQ(RequestCount(), 2u);
}

TEST_F(TarselVegetationDownload, DownloadsRunTogether) {
    // Each answer waits until the server has all three requests; one at a time they would fail.
    std::string answers = "{";
    for (const char* layer : {"a", "b", "c"}) {
        // The opening brace alone has length 1, so the comma is left out before the first entry
        // only.
        if (answers.size() > 1)
            answers += ",";
        // The key has to match the request line character for character: the box keeps its
        // fraction, the empty time is still sent and the colon of the CRS is encoded as %3A.
        answers +=
            std::string(R"("GET /api/Gis/default/raw-data/)") + layer +
            R"(?bbox=455000.5,100000,456000,101000&time=&crs=EPSG%3A3794": {"status": 200, "file": "rawdata/default/)" +
            layer + R"(.tif", "contentType": "image/tiff", "awaitRequests": 3})";
    }
    Configure(answers + "}");
    // Three separate layers, so no request can be saved by the cache and the server does see all
    // three.
    const auto images = Download({"a", "b", "c"});
    ASSERT_EQ(images.size(), 3u);
    for (const auto& image : images)
        EXPECT_FALSE(image.IsEmpty());
}

TEST_F(TarselVegetationDownload, AMissingLayerFailsTheCall) {
    // One missing layer fails the whole call, even though chm was found. The message shows the box
    // with six decimals, unlike the shortened numbers in the file name.
    ZR_EXPECT_THROW_MESSAGE(
        Download({"chm", "dtm"}),
        "Tile not found. Snapshot default, layer dtm, bbox [455000.500000, 100000.000000, 456000.000000, "
        "101000.000000], crs EPSG:3794");
    // What was found stays cached.
    EXPECT_TRUE(std::filesystem::exists(CacheFile("chm")));
    // A failed request must not leave a file behind, or the next call would open it as a cached
    // raster.
    EXPECT_FALSE(std::filesystem::exists(CacheFile("dtm")));

    // An unreadable cached file.
    std::ofstream(CacheFile("dtm2")) << "not an image";
    // The file has just been written and so counts as fresh. It is opened and the error passed on;
    // it is not replaced by a new download.
    ZR_EXPECT_THROW_MESSAGE(Download({"dtm2"}), "Invalid file!");
}

TEST_F(TarselVegetationDownload, NamesThatCouldLeaveTheCacheFolderAreRefused) {
    // Names become part of a path and of a URL: the first would climb out of the folder, the
    // second add a subfolder, the third leave a gap, and the last start a query.
    for (const char* layer : {"../chm", "a/b", "", "chm?x"}) {
        SCOPED_TRACE(layer);
        EXPECT_THROW(Download({layer}), std::runtime_error);
    }
    // The snapshot name and the CRS also end up in the file name, so they are checked as strictly
    // as the layer.
    EXPECT_THROW(Vegetation::DownloadRastersFromBoundingBox(instance.GetRaw(), box, {"chm"}, "..", "EPSG:3794"),
                 std::runtime_error);
    EXPECT_THROW(Vegetation::DownloadRastersFromBoundingBox(instance.GetRaw(), box, {"chm"}, "default", "+proj=utm"),
                 std::runtime_error);
    // The names are refused before anything is sent.
    EXPECT_EQ(RequestCount(), 0u);
    // Dots, hyphens and underscores inside a name are allowed, and the EPSG prefix may be in lower
    // case.
    EXPECT_EQ(Vegetation::RasterCacheFileName("snap.2", "chm-x_1", box, "epsg:3794"),
              "snap.2_chm-x_1_455000_100000_456000_101000_3794.tif");
    // Fractions are cut, not rounded: 456000.9 becomes 456000.
    EXPECT_EQ(
        Vegetation::RasterCacheFileName("default", "chm", {{455000.7, 100000.2}, {456000.9, 101000.0}}, "EPSG:3794"),
        "default_chm_455000_100000_456000_101000_3794.tif");
    // The cut goes towards zero also below it: -0.5 becomes 0 and -1.5 becomes -1, where rounding
    // down would give -1 and -2.
    EXPECT_EQ(Vegetation::RasterCacheFileName("default", "chm", {{-0.5, -1.5}, {1, 2}}, "EPSG:3912"),
              "default_chm_0_-1_1_2_3912.tif");
}

} // namespace
