/*
 * Writes tile pyramids from small longitude/latitude images into temporary folders and checks
 * which files appear and what they hold. LonLat makes the source, WriteTilePyramid or
 * GenerateTiles cuts it into files named zoom/zoom_x_y.tif, and Files and Open read the result
 * back. The image extents are chosen around known tile edges, so the expected names follow from
 * the Web Mercator grid, in which zoom z has 2^z columns and rows. Other tests cover cancelling,
 * missing georeferences and tiles already in the folder.
 */
#include "RasterTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/TilePyramid.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/TempFolder.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace RasterTesting;
namespace Raster = ZR::Spatial::Raster;

namespace {

// A float image in longitude/latitude, values 1 + index.
Core::Ptr<Pixmill::ITiffImage> LonLat(std::int32_t width, std::int32_t height, double west, double north,
                                      double pixel) {
    std::vector<float> values(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = float(i + 1);
    auto image = MakeImage(width, height, 3, 1, 32, values.data());
    // West and north are the upper left corner; the negative y scale makes rows run southwards.
    Georeference(image.GetRaw(), pixel, -pixel, west, north, 4326);
    return image;
}

// Collects relative paths in a sorted set, so the order in which the folder is walked does not
// matter.
std::set<std::string> Files(const std::filesystem::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.insert(std::filesystem::relative(entry.path(), folder).string());
    return files;
}

Core::Ptr<Pixmill::ITiffImage> Open(const std::filesystem::path& path) {
    Core::Ptr<Pixmill::ITiffImage> image;
    EXPECT_TRUE(OpenTiffImageA(path.string().c_str(), image.GetAddressOf())) << path;
    return image;
}

} // namespace

TEST(TilePyramid, TilesAreNamedByZoomAndGeoreferencedInWebMercator) {
    ZrTesting::TempFolder folder;
    // Inside tile 4/3/5, across the zoom-5 column and row edges; 0.5 degree pixels stop at zoom 4.
    auto image = LonLat(24, 12, -111.8, 54.3, 0.5);
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int32_t>> calls;
    Raster::WriteTilePyramid(".tif", image.GetRaw(), 256, folder.Path(),
                             [&](std::int64_t done, std::int64_t total, std::int32_t zoom, bool&) {
                                 calls.emplace_back(done, total, zoom);
                             });
    EXPECT_EQ(Files(folder.Path()), (std::set<std::string>{"4/4_3_5.tif"}));
    // One call for the one tile, with the tile already counted as done.
    EXPECT_EQ(calls, (decltype(calls){{1, 1, 4}}));
    auto tile = Open(folder.Path() / "4" / "4_3_5.tif");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->GetWidth(), 256);
    EXPECT_EQ(tile->GetEpsg(), 3857);
    EXPECT_EQ(tile->GetSampleFormat(), 3);
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(tile->GetTransform(transform.GetAddressOf()));
    double scale[3], model[3], rotation[3];
    transform->GetParameters(scale, model, rotation);
    // A zoom-4 tile is 40075016.686 / 16 = 2504688.543 metres wide. Column 3 starts at
    // -20037508.343 + 3 * 2504688.543, row 5 at 20037508.343 - 5 * 2504688.543, and 256 pixels
    // share the width at 9783.9396 metres each.
    EXPECT_NEAR(model[0], -12523442.714, 1e-3);
    EXPECT_NEAR(model[1], 7514065.629, 1e-3);
    EXPECT_NEAR(scale[0], 9783.9396, 1e-4);
    EXPECT_NEAR(scale[1], -9783.9396, 1e-4);
    // Outside the image the float tile stays NaN; inside it holds source values.
    const auto values = Values(tile.GetRaw());
    EXPECT_TRUE(std::isnan(values.front()));
    EXPECT_TRUE(std::isnan(values.back()));
    // The image fills 12 of the tile's 22.5 degrees, about 136 of its 256 columns, so 1000 is a
    // low bar. 288 is the largest source value, 24 * 12.
    EXPECT_GT(std::count_if(values.begin(), values.end(), [](float v) { return v >= 1 && v <= 288; }), 1000);
}

TEST(TilePyramid, ThePyramidStartsAtTheDeepestZoomWithOneTile) {
    ZrTesting::TempFolder folder;
    // Inside tile 5/6/10, across the zoom-6 edges at -106.875 and 52.48 degrees.
    auto image = LonLat(6, 8, -108, 54, 0.5);
    Raster::WriteTilePyramid(".tif", image.GetRaw(), 256, folder.Path(), Raster::TilePyramidProgress());
    EXPECT_EQ(Files(folder.Path()), (std::set<std::string>{"5/5_6_10.tif"}));
}

TEST(TilePyramid, ProgressCancelsAndMissingGeoreferencesAreReported) {
    ZrTesting::TempFolder folder;
    // The same extent as in the first test but with finer pixels, which leads to deeper zooms and
    // more tiles.
    auto image = LonLat(600, 300, -111.8, 54.3, 0.02);
    std::int64_t totalTiles = 0;
    Raster::WriteTilePyramid(".tif", image.GetRaw(), 256, folder.Path(),
                             [&](std::int64_t done, std::int64_t total, std::int32_t, bool& cancel) {
                                 totalTiles = total;
                                 // The callback runs after a tile is written, so cancelling at the
                                 // second leaves exactly two files. The check on the total below
                                 // shows that there was more to write.
                                 cancel = done == 2;
                             });
    EXPECT_GT(totalTiles, 2);
    EXPECT_EQ(Files(folder.Path()).size(), 2u);

    auto bare = MakeImage(4, 4, 3, 1, 32, nullptr);
    // Counted because the expectations inside the callback would pass unnoticed if it were never
    // called.
    int reports = 0;
    Raster::WriteTilePyramid(".tif", bare.GetRaw(), 256, folder.Path(),
                             [&](std::int64_t done, std::int64_t total, std::int32_t, bool&) {
                                 EXPECT_EQ(done, 0);
                                 EXPECT_EQ(total, 0);
                                 ++reports;
                             });
    // With a callback, a missing georeference is reported once as 0 of 0 and nothing is thrown;
    // without one, the same call throws.
    EXPECT_EQ(reports, 1);
    ZR_EXPECT_THROW_MESSAGE(
        Raster::WriteTilePyramid(".tif", bare.GetRaw(), 256, folder.Path(), Raster::TilePyramidProgress()),
        "The image has no georeference: no tiles can be made");
}

TEST(TilePyramid, ExistingTilesOfAnotherLayoutAreRefused) {
    ZrTesting::TempFolder folder;
    auto image = LonLat(24, 12, -111.8, 54.3, 0.5);
    Raster::WriteTilePyramid(".tif", image.GetRaw(), 256, folder.Path(), Raster::TilePyramidProgress());
    std::vector<std::uint8_t> rgba(24 * 12 * 4, 255);
    auto colours = MakeImage(24, 12, 1, 4, 8, rgba.data());
    // The same georeference leads to the same tile path, so the four-sample byte tile meets the
    // one-sample float tile from the first run.
    Georeference(colours.GetRaw(), 0.5, -0.5, -111.8, 54.3, 4326);
    const std::string path = (folder.Path() / "4" / "4_3_5.tif").string();
    ZR_EXPECT_THROW_MESSAGE(
        Raster::WriteTilePyramid(".tif", colours.GetRaw(), 256, folder.Path(), Raster::TilePyramidProgress()),
        "The tile " + path + " has another size or pixel layout than the image's tiles");
    // Cuts the file short so that it can no longer be opened as an image. The matching float image
    // is used next, so the layout is not what is refused.
    std::filesystem::resize_file(path, 100);
    ZR_EXPECT_THROW_MESSAGE(
        Raster::WriteTilePyramid(".tif", image.GetRaw(), 256, folder.Path(), Raster::TilePyramidProgress()),
        "Invalid file!");
}

TEST(TilePyramid, ImagesReachingThePolesStayInsideTheGrid) {
    ZrTesting::TempFolder folder;
    // Covers the whole globe. The poles lie at infinity in Web Mercator, and longitude 180 falls
    // on column 2^z, one past the last: at zoom 1, 360 / 360 * 2 = 2 with columns 0 and 1.
    auto world = LonLat(36, 18, -180, 90, 10);
    Raster::WriteTilePyramid(".tif", world.GetRaw(), 256, folder.Path(), Raster::TilePyramidProgress());
    const auto files = Files(folder.Path());
    EXPECT_EQ(files.count("0/0_0_0.tif"), 1u);
    for (const auto& file : files) {
        const auto name = std::filesystem::path(file).stem().string();
        int z = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(name.c_str(), "%d_%d_%d", &z, &x, &y), 3) << file;
        EXPECT_LT(x, 1 << z) << file;
        EXPECT_LT(y, 1 << z) << file;
    }
}

TEST(TilePyramid, RasterObjectsAndLayersAreTiledFromTheirDisplayImages) {
    LogCapture log;
    ZrTesting::TempFolder folder;
    // The bounds match the image: 24 * 0.5 = 12 degrees wide and 12 * 0.5 = 6 degrees high.
    auto layer = NewLayer(-111.8, 48.3, -99.8, 54.3);
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
    auto* object = layer->InsertRasterObject(LonLat(24, 12, -111.8, 54.3, 0.5).GetRaw());
    // With true the tiles come from the coloured display image and have four samples; with false,
    // further down, they hold the float values.
    Raster::RasterUtils::GenerateTiles(object, true, folder / "object");
    auto tile = Open(folder.Path() / "object" / "4" / "4_3_5.tif");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->GetSamplesPerPixel(), 4);
    const auto* pixels = tile->GetData(0, 0);
    std::size_t opaque = 0, clear = 0;
    // Pixels with any alpha below 255 count as clear. The image covers only part of the tile, so
    // both counts must be large.
    for (std::size_t i = 0; i < 256 * 256; ++i)
        (pixels[i * 4 + 3] == 255 ? opaque : clear) += 1;
    EXPECT_GT(opaque, 1000u);
    EXPECT_GT(clear, 1000u);
    // Has to be read before the next GenerateTiles call, because it looks at the last log entry.
    EXPECT_EQ(LogCapture::Joined(" ").back(), "4 ZR::Spatial::Raster::RasterUtils::GenerateTiles Tileset created");

    // The cast to the layer interface selects the overload that tiles a whole layer.
    Raster::RasterUtils::GenerateTiles(static_cast<ZR::Interfaces::IRasterLayer*>(layer.GetRaw()), folder / "layer");
    EXPECT_EQ(Files(folder.Path() / "layer"), (std::set<std::string>{"4/4_3_5.tif"}));
    Raster::RasterUtils::GenerateTiles(object, false, folder / "values");
    EXPECT_EQ(Open(folder.Path() / "values" / "4" / "4_3_5.tif")->GetSampleFormat(), 3);
}

TEST(TilePyramid, AnExtentEndingOnATileEdgeWritesNoEmptyTiles) {
    ZrTesting::TempFolder folder;
    // Longitude 0 to 45 exactly: zoom-3 columns 4 only (its east edge is column 5's west edge).
    auto image = LonLat(360, 640, 0.0, 40.0, 0.125);
    Raster::WriteTilePyramid(".tif", image.GetRaw(), 256, folder.Path(),
                             [](std::int64_t, std::int64_t, std::int32_t, bool&) {});
    const auto files = Files(folder.Path());
    std::set<std::string> deepest;
    for (const auto& file : files)
        if (file.rfind("3/", 0) == 0)
            deepest.insert(file);
    EXPECT_EQ(deepest, (std::set<std::string>{"3/3_4_3.tif", "3/3_4_4.tif"}));
    for (const auto& file : files) {
        auto tile = Open(folder.Path() / file);
        ASSERT_TRUE(tile) << file;
        const auto values = Values(tile.GetRaw());
        // Tiles of the lower zooms are checked too: each file must hold at least one source value.
        EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](float v) { return !std::isnan(v); })) << file;
    }
}
