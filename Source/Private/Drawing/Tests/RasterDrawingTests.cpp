// The raster drawing: layers, renderers, colour maps and the value under a point, against
// GDAL's gdallocationinfo and PROJ's cs2cs across reference systems.
#include "DrawingTestSupport.h"

#include <Pixmill/Exports.h>
#include <ZR/Spatial/Drawing/RasterDrawingImpl.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

using namespace DrawingTesting;
using ZR::Renderers::Raster::MonoRasterLayerRenderer;
using ZR::Spatial::Drawing::impl::RasterDrawingImpl;
using ZR::Spatial::Raster::impl::RasterLayer;
using ZR::Spatial::Raster::impl::RasterObject;

namespace {

// The extent is given as the lower left corner, then the upper right one. The name has a default
// because most value queries go by the label of an object, not by the layer.
Core::Ptr<RasterLayer> NewLayer(double minX, double minY, double maxX, double maxY, const char* name = "Heights") {
    auto layer = Core::MakeObject<RasterLayer>(minX, minY, maxX, maxY);
    layer->SetName(name);
    return layer;
}

RasterDrawingImpl::LayerPtr AsRaster(const Core::Ptr<RasterLayer>& layer) {
    return RasterDrawingImpl::LayerPtr(static_cast<ZR::Interfaces::IRasterLayer*>(layer.GetRaw()));
}

// An object of width x height pixels over the layer, every pixel the value, with a label.
ZR::Interfaces::IRasterObject* Filled(RasterLayer& layer, std::int32_t width, std::int32_t height, float value,
                                      const char* label = "Values") {
    // GetData gives the address of one pixel, and memcpy writes the four bytes of the float there,
    // so the image must hold float pixels. The returned pointer is borrowed from the layer.
    ZR::Interfaces::IRasterObject* object = layer.CreateRasterObject(width, height);
    object->SetLabel(label);
    for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t column = 0; column < width; ++column)
            std::memcpy(object->GetImage()->GetData(column, row), &value, sizeof value);
    return object;
}

class RasterDrawingTest : public DrawingTest {
protected:
    // Each test gets a new raster drawing without renderers, which is enough for layer lists and
    // value queries.
    void SetUp() override {
        DrawingTest::SetUp();
        raster = Core::MakeObject<RasterDrawingImpl>();
    }
    // The raster drawing goes first, since a renderer given to it refers to the fixture's
    // georeferencer by raw pointer.
    void TearDown() override {
        raster = nullptr;
        DrawingTest::TearDown();
    }
    Core::Ptr<RasterDrawingImpl> raster;
};

// The extents overlap between 5 and 15 on purpose: (2, 2) lies in the low layer alone and gives
// 3.5, while (7, 7) lies in both and gives the larger value, 7.25.
TEST_F(RasterDrawingTest, ValueUnderThePointIsTheLargestOfTheVisibleLabelledObjects) {
    auto low = NewLayer(0, 0, 10, 10);
    auto high = NewLayer(5, 5, 15, 15);
    Filled(*low, 10, 10, 3.5f);
    Filled(*high, 10, 10, 7.25f);
    // This object covers the same points with a larger value, so a query that ignored the label
    // would answer 99.
    Filled(*high, 10, 10, 99.0f, "Other");
    raster->AddRasterLayer(AsRaster(low));
    raster->AddRasterLayer(AsRaster(high));
    // A point outside every extent gives no value, which is different from a value of 0.
    EXPECT_FALSE(raster->GetValueAt(50, 50, 0, "Values").has_value());
    EXPECT_EQ(raster->GetValueAt(2, 2, 0, "Values"), 3.5);
    EXPECT_EQ(raster->GetValueAt(7, 7, 0, "Values"), 7.25);
    EXPECT_EQ(raster->GetRasterObjectsByLabel("Values").size(), 2u);
    // A hidden layer gives neither objects nor values.
    high->SetVisible(false);
    EXPECT_EQ(raster->GetRasterObjectsByLabel("Values").size(), 1u);
    EXPECT_EQ(raster->GetValueAt(7, 7, 0, "Values"), 3.5);
    low->SetVisible(false);
    EXPECT_FALSE(raster->GetValueAt(7, 7, 0, "Values").has_value());
}

// Each comparison with NaN is false, so a running maximum that began with NaN would keep it.
// Trying both orders of the layers shows that the result does not depend on which is read first.
TEST_F(RasterDrawingTest, NaNPixelsHoldNoValueWhicheverLayerComesFirst) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const bool nanFirst : {true, false}) {
        SCOPED_TRACE(nanFirst);
        // The raster drawing is shared by both rounds, so the layers of the first must go before
        // the second adds its own.
        raster->RemoveAllRasterLayers();
        auto hole = NewLayer(0, 0, 10, 10);
        auto value = NewLayer(5, 5, 15, 15);
        Filled(*hole, 10, 10, nan);
        Filled(*value, 10, 10, 4.5f);
        raster->AddRasterLayer(AsRaster(nanFirst ? hole : value));
        raster->AddRasterLayer(AsRaster(nanFirst ? value : hole));
        // The point (7, 7) lies in both layers and takes the one real number; (2, 2) lies in the
        // NaN layer alone.
        EXPECT_EQ(raster->GetValueAt(7, 7, 0, "Values"), 4.5);
        EXPECT_FALSE(raster->GetValueAt(2, 2, 0, "Values").has_value()) << "NaN alone is none";
    }
}

// The extent includes its edges, but the pixels run from 0 to 9, so a point on an edge may pass
// the extent check and still have no pixel.
TEST_F(RasterDrawingTest, BoundaryPassesTheExtentButTheColumnEqualToTheWidthHasNoPixel) {
    auto layer = NewLayer(0, 0, 10, 10);
    Filled(*layer, 10, 10, 1.0f);
    raster->AddRasterLayer(AsRaster(layer));
    // Rows count from the top, so (0, 10) is column 0 of row 0, the upper left pixel.
    EXPECT_EQ(raster->GetValueAt(0, 10, 0, "Values"), 1.0);
    // x = 10 lies on the extent but is column 10 of a 10-pixel image.
    EXPECT_FALSE(raster->GetValueAt(10, 5, 0, "Values").has_value());
    // At y = 0 the row is 10 - 0 = 10, one past the last row.
    EXPECT_FALSE(raster->GetValueAt(5, 0, 0, "Values").has_value());
}

// Adding a layer again does not replace its entry: the list becomes A, B, A. The index is that of
// the first entry, and removal takes that one, which leaves B, A.
TEST_F(RasterDrawingTest, LayersAddedTwiceLoseTheirFirstEntryAndUnknownOnesFail) {
    auto a = NewLayer(0, 0, 1, 1, "A");
    auto b = NewLayer(0, 0, 1, 1, "B");
    raster->AddRasterLayer(AsRaster(a));
    raster->AddRasterLayer(AsRaster(b));
    raster->AddRasterLayer(AsRaster(a));
    EXPECT_EQ(raster->IndexOfRasterLayer(AsRaster(a)), 0);
    EXPECT_TRUE(raster->RemoveRasterLayer(AsRaster(a)).Success);
    ASSERT_EQ(raster->GetRasterLayers().size(), 2u);
    EXPECT_EQ(raster->GetRasterLayers()[0].GetRaw(), AsRaster(b).GetRaw());
    EXPECT_EQ(raster->GetRasterLayers()[1].GetRaw(), AsRaster(a).GetRaw());
    EXPECT_EQ(raster->FindRasterLayerByName("B").GetRaw(), AsRaster(b).GetRaw());
    // The name search of the raster drawing tells upper from lower case.
    EXPECT_TRUE(raster->FindRasterLayerByName("b").IsEmpty());
    auto stranger = NewLayer(0, 0, 1, 1, "C");
    // An unknown layer is refused through the result and its message, not by an exception.
    const auto refused = raster->RemoveRasterLayer(AsRaster(stranger));
    EXPECT_FALSE(refused.Success);
    EXPECT_EQ(refused.Message, "Invalid container!");
    raster->RemoveAllRasterLayers();
    EXPECT_TRUE(raster->GetRasterLayers().empty());
}

TEST_F(RasterDrawingTest, UserDefinedColourMapsOfOneNameKeepTheLast) {
    auto layer = NewLayer(0, 0, 1, 1);
    const std::vector<ZR::Data::ColorMapStop> stops = {{0.0f, {0, 0, 0, 1}}, {1.0f, {1, 1, 1, 1}}};
    // colorMap is a member of the implementation class, so the interface pointer is cast. The
    // assertion below guards the three casts before they are used.
    auto* first = dynamic_cast<RasterObject*>(Filled(*layer, 1, 1, 0.0f));
    auto* second = dynamic_cast<RasterObject*>(Filled(*layer, 1, 1, 0.0f));
    auto* preset = dynamic_cast<RasterObject*>(Filled(*layer, 1, 1, 0.0f));
    ASSERT_TRUE(first && second && preset);
    // Both maps are called Custom and differ in their group, which tells them apart. The third
    // object keeps the map it was created with, and the size of 1 shows that this map is not
    // collected.
    first->colorMap = ZR::Data::ColorMap("Custom", "first", stops, true);
    second->colorMap = ZR::Data::ColorMap("Custom", "second", stops, true);
    raster->AddRasterLayer(AsRaster(layer));
    ASSERT_EQ(raster->GetColorMaps().size(), 1u);
    EXPECT_EQ(raster->GetColorMaps().at("Custom").GetGroup(), "second");
    // Removing layers keeps what was collected.
    raster->RemoveAllRasterLayers();
    EXPECT_EQ(raster->GetColorMaps().size(), 1u);
}

TEST_F(RasterDrawingTest, InitializeOnceAndRenderersFollowTheLayers) {
    auto renderer = Core::MakeObject<MonoRasterLayerRenderer>(DeviceOf(), camera, georeferencer.GetRaw());
    raster->Initialize({Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(renderer.GetRaw()))});
    EXPECT_TRUE(raster->IsInitialized());
    try {
        // A second call throws even with an empty list, so the check does not depend on what is
        // passed.
        raster->Initialize({});
        FAIL() << "a second Initialize was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Initialization already done");
    }
    auto layer = NewLayer(0, 0, 1, 1);
    raster->AddRasterLayer(AsRaster(layer));
    // Adding a layer makes one layer object in the renderer, and removing the layer takes it away
    // again.
    EXPECT_EQ(renderer->GetLayerObjects().size(), 1u);
    EXPECT_TRUE(raster->RemoveRasterLayer(AsRaster(layer)).Success);
    EXPECT_TRUE(renderer->GetLayerObjects().empty());
}

TEST_F(RasterDrawingTest, ValueInAnotherSystemMatchesGdalAtTheCs2csPoint) {
    // A grid over Ljubljana in the Slovene national grid, shown in web Mercator.
    auto layer = NewLayer(400000, 50000, 500000, 150000);
    // The grid covers 100 km with 100 pixels, so a pixel is 1000 m wide. The layer has its own
    // system, and the query has to convert each point into it.
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    ZR::Interfaces::IRasterObject* object = layer->CreateRasterObject(100, 100);
    object->SetLabel("Values");
    for (std::int32_t row = 0; row < 100; ++row) {
        for (std::int32_t column = 0; column < 100; ++column) {
            // The value names its pixel: column 42 of row 7 gives 7042. The largest, 99099, is a
            // whole number a float holds exactly, so the comparison below can be exact.
            const float value = static_cast<float>(column) + static_cast<float>(row) * 1000.0f;
            std::memcpy(object->GetImage()->GetData(column, row), &value, sizeof value);
        }
    }
    ZrTesting::TempFolder folder;
    const std::string path = (folder.Path() / "heights.tif").string();
    // The same pixels are written to a file so that GDAL reads exactly what the drawing reads.
    ASSERT_TRUE(object->GetImage()->SaveToFile(path.c_str()));
    // From here on GetValueAt takes its points in web Mercator.
    raster->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3857));
    raster->AddRasterLayer(AsRaster(layer));

    for (const auto& [x, y] :
         {std::pair{1614132.0, 5789000.0}, std::pair{1585000.25, 5812000.75}, std::pair{1650500.0, 5770250.5}}) {
        char input[96];
        std::snprintf(input, sizeof input, "%.6f %.6f\n", x, y);
        // cs2cs turns the web Mercator point into grid coordinates, independently of the code
        // under test, with nine decimals so that rounding cannot matter for pixels this large.
        const auto projected =
            ZrTesting::RunCommand({"cs2cs", "-f", "%.9f", "EPSG:3857", "EPSG:3794"}, {std::string(input), false});
        ASSERT_EQ(projected.status, 0) << projected.output;
        double e = 0.0, n = 0.0;
        ASSERT_EQ(std::sscanf(projected.output.c_str(), "%lf %lf", &e, &n), 2) << projected.output;
        char east[64], north[64];
        std::snprintf(east, sizeof east, "%.9f", e);
        std::snprintf(north, sizeof north, "%.9f", n);
        // The option -geoloc takes the point in the system of the file, and -valonly prints
        // nothing but the pixel value.
        const auto located = ZrTesting::RunCommand({"gdallocationinfo", "-valonly", "-geoloc", path, east, north});
        ASSERT_EQ(located.status, 0) << located.output;
        double expected = 0.0;
        ASSERT_EQ(std::sscanf(located.output.c_str(), "%lf", &expected), 1) << located.output;
        const std::optional<double> value = raster->GetValueAt(x, y, 0, "Values");
        ASSERT_TRUE(value.has_value()) << x << " " << y;
        EXPECT_EQ(*value, expected) << x << " " << y;
    }
}

// A tiled GeoTIFF of 8200 x 8200 floats (above the size the image library reads whole, so its
// object reads it tile by tile) with distinct values in a 600 x 600 window across tile edges,
// and a tiled crop of it small enough to be held in memory; values under random points
// against gdallocationinfo on each file.
TEST_F(RasterDrawingTest, ValueOfATiledImageInItsFileOrInMemoryMatchesGdal) {
    ZrTesting::TempFolder folder;
    {
        // Values end in one half and rise by 1 for each column and 1000 for each row, so none is
        // 0. The largest, 599599.5, is still exact in a float.
        std::vector<float> window(600 * 600);
        for (std::size_t row = 0; row < 600; ++row)
            for (std::size_t column = 0; column < 600; ++column)
                window[row * 600 + column] = static_cast<float>(column) + 1000.0f * static_cast<float>(row) + 0.5f;
        // The stream closes at the end of this block, so the pixels are fully written before
        // gdal_translate reads them.
        std::ofstream raw(folder.Path() / "window.raw", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(window.data()), static_cast<std::streamsize>(window.size() * 4));
        std::ofstream(folder.Path() / "window.hdr") << "ENVI\nsamples = 600\nlines = 600\nbands = 1\n"
                                                       "header offset = 0\ndata type = 4\ninterleave = bsq\n"
                                                       "byte order = 0\n";
        // The virtual raster places the window at column 3000 and row 5000 of the large grid; the
        // rest reads as 0. Pixels are one unit wide, counted from (400000, 200000) to the right
        // and down.
        std::ofstream(folder.Path() / "big.vrt")
            << "<VRTDataset rasterXSize=\"8200\" rasterYSize=\"8200\"><SRS>EPSG:3794</SRS>"
               "<GeoTransform>400000, 1, 0, 200000, 0, -1</GeoTransform>"
               "<VRTRasterBand dataType=\"Float32\" band=\"1\"><SimpleSource>"
               "<SourceFilename relativeToVRT=\"1\">window.raw</SourceFilename><SourceBand>1</SourceBand>"
               "<SrcRect xOff=\"0\" yOff=\"0\" xSize=\"600\" ySize=\"600\"/>"
               "<DstRect xOff=\"3000\" yOff=\"5000\" xSize=\"600\" ySize=\"600\"/>"
               "</SimpleSource></VRTRasterBand></VRTDataset>";
    }
    const std::string tiled = (folder.Path() / "tiled.tif").string();
    const std::string small = (folder.Path() / "small.tif").string();
    // SPARSE_OK lets GDAL leave out empty tiles; written in full, 8200 x 8200 floats would take
    // about 269 million bytes.
    const auto made = ZrTesting::RunCommand({"gdal_translate", "-q", "-co", "TILED=YES", "-co", "SPARSE_OK=TRUE",
                                             (folder.Path() / "big.vrt").string(), tiled},
                                            true);
    ASSERT_EQ(made.status, 0) << made.output;
    // The crop takes columns 2900 to 3699 and rows 4900 to 5699. This holds the window and the
    // random points, and GDAL keeps the georeference, so the same coordinates serve for both
    // files.
    const auto cropped = ZrTesting::RunCommand(
        {"gdal_translate", "-q", "-srcwin", "2900", "4900", "800", "800", "-co", "TILED=YES", tiled, small}, true);
    ASSERT_EQ(cropped.status, 0) << cropped.output;

    // Points over the window and its surroundings, never on a pixel edge.
    std::mt19937 random(209);
    std::uniform_int_distribution<int> column(2950, 3650), row(4950, 5650);
    // Keeping 0.05 away from the pixel edges means that the six decimals written for GDAL cannot
    // move a point into the next pixel.
    std::uniform_real_distribution<double> inside(0.05, 0.95);
    std::vector<std::pair<double, double>> points;
    std::string input;
    for (int i = 0; i < 400; ++i) {
        const double x = 400000.0 + column(random) + inside(random);
        const double y = 200000.0 - row(random) - inside(random);
        points.emplace_back(x, y);
        char line[64];
        std::snprintf(line, sizeof line, "%.6f %.6f\n", x, y);
        input += line;
    }
    // The target is the system of the files, so this test is about finding pixels, not about
    // projection.
    raster->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3794));

    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "tiles of the file");
        const std::string& path = inMemory ? small : tiled;
        raster->RemoveAllRasterLayers();
        Core::Ptr<RasterLayer> layer;
        if (inMemory) {
            layer = Core::MakeObject<RasterLayer>();
            ASSERT_TRUE(layer->LoadFromFile(path).Success);
            ASSERT_EQ(layer->GetRasterObjectCount(), 1u);
            // The crop is tiled in its file, yet its loaded image is not: it has been read whole
            // into memory.
            ASSERT_FALSE(layer->GetRasterObject(0)->GetImage()->IsTiled());
        } else {
            Core::Ptr<Pixmill::ITiffImage> image;
            ASSERT_TRUE(OpenTiffImage(path.c_str(), image.GetAddressOf()));
            ASSERT_TRUE(image->IsTiled());
            // The extent is set by hand to match the file: 400000 + 8200 = 408200 to the right and
            // 200000 - 8200 = 191800 at the bottom.
            layer = NewLayer(400000, 191800, 408200, 200000);
            layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
            // The 1 x 1 object is a placeholder whose image is exchanged for the opened file.
            // GetData giving null then proves that the pixels are not in memory and the query has
            // to read tiles.
            auto* object = dynamic_cast<RasterObject*>(layer->CreateRasterObject(1, 1));
            ASSERT_NE(object, nullptr);
            object->image.SetImage(image);
            object->SetLabel("Values");
            ASSERT_EQ(object->GetImage()->GetData(0, 0), nullptr) << "kept in the file";
        }
        layer->GetRasterObject(0)->SetLabel("Values");
        raster->AddRasterLayer(AsRaster(layer));

        // GDAL answers all points in one run, one line each and in the order of the input, so the
        // loop below reads lines and points in step.
        const auto located = ZrTesting::RunCommand({"gdallocationinfo", "-valonly", "-geoloc", path}, {input, false});
        ASSERT_EQ(located.status, 0) << located.output;
        std::istringstream lines(located.output);
        std::size_t windowValues = 0;
        for (const auto& [x, y] : points) {
            std::string line;
            ASSERT_TRUE(std::getline(lines, line)) << x << " " << y;
            const std::optional<double> value = raster->GetValueAt(x, y, 0, "Values");
            ASSERT_TRUE(value.has_value()) << x << " " << y;
            EXPECT_EQ(*value, std::stod(line)) << x << " " << y;
            // Window values are never 0, so this counts the points inside it. About (600 / 701)
            // squared of the 400 points, some 293, fall there; the check for more than 200 keeps
            // the test from passing on zeros alone.
            windowValues += *value != 0.0;
        }
        EXPECT_GT(windowValues, 200u) << "most points lie in the window";
    }
}

} // namespace
