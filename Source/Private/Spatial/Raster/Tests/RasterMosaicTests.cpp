// MosaicIntoRasterObject: the largest source value at each pixel centre, no-data skipped,
// pixels without a value kept (where the fill writes not-a-number).
#include "RasterTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Raster/RasterMosaic.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

namespace {

using namespace RasterTesting;
using ZR::Spatial::Raster::MosaicIntoRasterObject;
using ObjectPtr = Core::Ptr<ZR::Interfaces::IRasterObject>;
const float NaN = std::numeric_limits<float>::quiet_NaN();

struct Layers {
    std::vector<Core::Ptr<RasterLayer>> kept;
    Core::Ptr<RasterLayer> New(double minX, double minY, double maxX, double maxY) {
        kept.push_back(NewLayer(minX, minY, maxX, maxY));
        return kept.back();
    }
};

ObjectPtr MakeObject(const Core::Ptr<RasterLayer>& layer, std::int32_t width, std::int32_t height,
                     const std::vector<float>& values) {
    ObjectPtr object(layer->CreateRasterObject(width, height));
    if (!values.empty())
        std::memcpy(object->GetImage()->GetData(0, 0), values.data(), values.size() * sizeof(float));
    return object;
}

void SetNoData(const ObjectPtr& object, double value) {
    dynamic_cast<Pixmill::ITiffImage2*>(object->GetImage())->SetNoData(value);
}

TEST(RasterMosaic, OneSourceOnTheSameGridIsACopy) {
    Layers L;
    auto layer = L.New(0, 0, 3, 2);
    auto target = MakeObject(layer, 3, 2, {9, 9, 9, 9, 9, 9});
    auto source = MakeObject(L.New(0, 0, 3, 2), 3, 2, {1, -2, 3.5f, 0, 5, 6});
    MosaicIntoRasterObject(target, {source});
    EXPECT_EQ(Values(target->GetImage()), (std::vector<float>{1, -2, 3.5f, 0, 5, 6}));
}

TEST(RasterMosaic, LargestSourceWinsAndUncoveredPixelsKeepTheirValue) {
    Layers L;
    // Target 4 x 1 over x 0..4; source A covers x 0..2, source B x 1..3.
    auto target = MakeObject(L.New(0, 0, 4, 1), 4, 1, {7, 7, 7, 7});
    auto a = MakeObject(L.New(0, 0, 2, 1), 2, 1, {1, 5});
    auto b = MakeObject(L.New(1, 0, 3, 1), 2, 1, {2, 3});
    MosaicIntoRasterObject(target, {a, b});
    EXPECT_EQ(Values(target->GetImage()), (std::vector<float>{1, 5, 3, 7}));

    // The fill marks the uncovered pixel with not-a-number instead.
    auto filled = MakeObject(L.New(0, 0, 4, 1), 4, 1, {7, 7, 7, 7});
    ZR::Spatial::Raster::RasterUtils::FillRasterObjectWithRaster(filled, {a, b}, ZR::Spatial::Raster::RasterUtils::Max);
    EXPECT_TRUE(std::isnan(Values(filled->GetImage())[3]));
}

TEST(RasterMosaic, NoDataAndNotANumberOfASourceGiveNoValue) {
    Layers L;
    auto target = MakeObject(L.New(0, 0, 3, 1), 3, 1, {4, 4, 4});
    auto a = MakeObject(L.New(0, 0, 3, 1), 3, 1, {-9, NaN, -9});
    SetNoData(a, -9);
    auto b = MakeObject(L.New(0, 0, 3, 1), 3, 1, {-20, -30, NaN});
    MosaicIntoRasterObject(target, {a, b});
    // -20 and -30 are below the no-data value -9 but are data of b; the last pixel has none.
    EXPECT_EQ(Values(target->GetImage()), (std::vector<float>{-20, -30, 4}));
}

TEST(RasterMosaic, SourcesInAnotherSystemAreReadAtTheCarriedCentre) {
    Layers L;
    // Target in EPSG:3794 metres; the source in EPSG:3912 (the older national grid), whose
    // coordinates differ by a few hundred metres, so that the copy must go through PROJ.
    auto targetLayer = L.New(500000, 100000, 500400, 100200);
    auto crs3794 = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
    auto crs3912 = ZR::Spatial::Projection::RequireCrsFromEpsg(3912);
    targetLayer->SetSourceCrs(crs3794.GetRaw());
    targetLayer->SetTargetCrs(crs3794.GetRaw());
    auto target = MakeObject(targetLayer, 4, 2, std::vector<float>(8, -1));
    // A 3912 source much larger than the target, with value = column index.
    auto sourceLayer = L.New(498000, 98000, 503000, 103000);
    sourceLayer->SetSourceCrs(crs3912.GetRaw());
    sourceLayer->SetTargetCrs(crs3794.GetRaw());
    std::vector<float> columns(50 * 50);
    for (std::size_t k = 0; k < columns.size(); ++k)
        columns[k] = float(k % 50);
    auto source = MakeObject(sourceLayer, 50, 50, columns);
    MosaicIntoRasterObject(target, {source});
    const auto values = Values(target->GetImage());
    for (float v : values) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 50.0f);
    }
}

TEST(RasterMosaic, AFailureLeavesTheTargetWhole) {
    Layers L;
    auto target = MakeObject(L.New(0, 0, 2, 1), 2, 1, {3, 3});
    EXPECT_THROW(MosaicIntoRasterObject(target, {ObjectPtr()}), std::runtime_error);
    EXPECT_EQ(Values(target->GetImage()), (std::vector<float>{3, 3}));
    EXPECT_THROW(MosaicIntoRasterObject(ObjectPtr(), {target}), std::runtime_error);
}

void Place(const ObjectPtr& object, double sx, double sy, double ox, double oy, double rx = 0, double ry = 0) {
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(CreateTransformFromParams(sx, sy, ox, oy, rx, ry, transform.GetAddressOf()));
    object->GetImage()->SetTransform(transform.GetRaw());
}

// Values with every kind the mosaic treats apart: not-a-number, both infinities, both
// zeros, the no-data value -9, and ramps of small integers that tie between sources.
std::vector<float> Generated(std::int32_t width, std::int32_t height, unsigned seed) {
    std::mt19937 random(seed);
    const float specials[] = {
        NaN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, -9.0f};
    std::vector<float> values(std::size_t(width) * std::size_t(height));
    for (auto& v : values) {
        const auto pick = random() % 16;
        v = pick < 6 ? specials[pick] : float(int(random() % 9) - 4) * 0.5f;
    }
    return values;
}

std::vector<std::uint32_t> Bits(Pixmill::ITiffImage* image) {
    const auto values = Values(image);
    std::vector<std::uint32_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
    return bits;
}

// Sources on and off the target's grid, against the sampling the fill does pixel by pixel
// (a pixel it leaves not-a-number keeps the target's own value), bit for bit: which of two
// equal zeros wins, -infinity, no-data, not-a-number, coarse, fine, mirrored, shifted and
// rotated pixels, centres on pixel edges (in exact and in rounded arithmetic), sources
// partly or wholly outside the target and the target among its own sources, all at once
// and one at a time.
TEST(RasterMosaic, EverySourcePlacementGivesTheValuesOfTheSampling) {
    struct Placement {
        double sx, sy, ox, oy, rx;
        std::int32_t width, height;
        bool noData;
    };
    struct Scenario {
        const char* name;
        Placement target;
        std::vector<Placement> sources;
    };
    const std::vector<Scenario> scenarios = {
        {"unit pixels",
         {1, -1, 100, 123, 0, 37, 23, false},
         {
             {1, -1, 100, 123, 0, 37, 23, false},           // the target's grid
             {1, -1, 90, 130, 0, 20, 15, true},             // overlapping the corner, with no-data
             {1, -1, 110, 120, 0, 12, 10, false},           // inside, over both
             {1, 1, 120, 101, 0, 30, 30, false},            // south-up, reaching past the edges
             {1, -1, 100.5, 122.75, 0, 30, 20, true},       // shifted by fractions of a pixel
             {2, -2, 101, 124, 0, 10, 8, false},            // coarser
             {0.7, -0.7, 103.3, 121.1, 0, 40, 25, false},   // finer, off the grid
             {0.5, -0.5, 100, 123, 0, 74, 46, false},       // half pixels: centres on their edges
             {0.1, -0.1, 101.7, 121.9, 0, 300, 200, false}, // tenths: edges met in rounded arithmetic
             {-1, -1, 137, 123, 0, 37, 23, false},          // mirrored east to west
             {1, -1, 200, 123, 0, 5, 5, false},             // outside
             {0.9, -1, 102, 122, 0.2, 20, 12, false},       // rotated: sampled pixel by pixel
         }},
        // Pixel sizes and origins whose centres fall where a shorter formula rounds otherwise.
        {"rounded grids",
         {0.3, -0.3, 65523.6, 199913.0, 0, 80, 30, false},
         {
             {0.05, -0.05, 65522.85, 199915.8, 0, 600, 300, false},
             {0.3, -0.3, 65523.75, 199912.85, 0, 30, 20, true},
             {0.35, 0.35, 65520.05, 199900.1, 0, 50, 50, false},
             {0.3, -0.3, 65523.6, 199913.0, 0.001, 80, 30, false},
         }},
    };
    for (const Scenario& scenario : scenarios) {
        Layers L;
        std::vector<ObjectPtr> all;
        for (std::size_t i = 0; i < scenario.sources.size(); ++i) {
            const Placement& p = scenario.sources[i];
            auto object = MakeObject(L.New(0, 0, 1, 1), p.width, p.height, Generated(p.width, p.height, unsigned(i)));
            Place(object, p.sx, p.sy, p.ox, p.oy, p.rx, 0);
            if (p.noData)
                SetNoData(object, -9);
            all.push_back(object);
        }
        const Placement& t = scenario.target;
        const auto original = Generated(t.width, t.height, 99);
        auto newTarget = [&] {
            auto object = MakeObject(L.New(0, 0, 1, 1), t.width, t.height, original);
            Place(object, t.sx, t.sy, t.ox, t.oy);
            return object;
        };
        auto check = [&](const std::vector<ObjectPtr>& sources, bool withTarget, const std::string& name) {
            auto target = newTarget(), reference = newTarget();
            auto referenceSources = sources, targetSources = sources;
            if (withTarget) {
                // After the others, so that a value they wrote first would be read back.
                targetSources.push_back(target);
                referenceSources.push_back(newTarget());
            }
            ZR::Spatial::Raster::RasterUtils::FillRasterObjectWithRaster(reference, referenceSources,
                                                                         ZR::Spatial::Raster::RasterUtils::Max);
            auto expected = Bits(reference->GetImage());
            std::vector<std::uint32_t> kept(original.size());
            std::memcpy(kept.data(), original.data(), original.size() * sizeof(float));
            const auto sampled = Values(reference->GetImage());
            for (std::size_t k = 0; k < expected.size(); ++k)
                if (std::isnan(sampled[k]))
                    expected[k] = kept[k];
            MosaicIntoRasterObject(target, targetSources);
            EXPECT_EQ(Bits(target->GetImage()), expected) << scenario.name << ", " << name;
        };
        const std::vector<ObjectPtr> onTheGrid(all.begin(), all.end() - 1);
        check(onTheGrid, false, "all but the rotated one");
        check(all, false, "all");
        check(onTheGrid, true, "with the target");
        check({onTheGrid.rbegin(), onTheGrid.rend()}, false, "in reverse");
        for (std::size_t i = 0; i < all.size(); ++i)
            check({all[i]}, false, "source " + std::to_string(i));
    }
}

// Twelve overlapping tiles of a folder, read side by side and mosaicked over their union,
// against gdalbuildvrt and gdal_translate of the same files (one ramp across all tiles, so
// that overlaps agree): the objects come in the folder's order and every pixel is GDAL's.
TEST(RasterMosaic, TilesOfAFolderMosaicAsGdalBuildsThem) {
    ZrTesting::TempFolder folder;
    const std::filesystem::path tiles = folder / "tiles";
    std::filesystem::create_directories(tiles);
    constexpr int side = 300, high = 200, overlap = 20, across = 4, down = 3;
    const double width = double(across * (side - overlap) + overlap);
    for (int r = 0; r < down; ++r)
        for (int c = 0; c < across; ++c) {
            std::vector<float> values(std::size_t(side) * high);
            for (int y = 0; y < high; ++y)
                for (int x = 0; x < side; ++x)
                    values[std::size_t(y) * side + x] =
                        float((r * (high - overlap) + y) * width + (c * (side - overlap) + x));
            auto image = MakeImage(side, high, 3, 1, 32, values.data());
            Georeference(image.GetRaw(), 10, -10, 400000 + c * (side - overlap) * 10.0,
                         150000 - r * (high - overlap) * 10.0, 3794);
            const auto path = tiles / ("t" + std::to_string(r) + std::to_string(c) + ".tif");
            ASSERT_TRUE(image->SaveToFile(path.c_str()));
        }
    auto layer = NewLayer();
    ASSERT_TRUE(layer->LoadFromFolder(tiles.string()).Success);
    ASSERT_EQ(layer->GetRasterObjectCount(), std::size_t(across * down));
    std::size_t index = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tiles)) {
        const std::string stem = entry.path().stem().string();
        const float first = Values(layer->GetRasterObject(index++)->GetImage())[0];
        const int r = stem[1] - '0', c = stem[2] - '0';
        EXPECT_EQ(first, float(r * (high - overlap) * width + c * (side - overlap))) << stem;
    }

    const auto W = static_cast<std::int32_t>(width), H = down * (high - overlap) + overlap;
    auto targetLayer = NewLayer(400000, 150000 - H * 10.0, 400000 + W * 10.0, 150000);
    targetLayer->SetSourceCrs(layer->GetSourceCrs());
    targetLayer->SetTargetCrs(layer->GetSourceCrs());
    ObjectPtr target(targetLayer->CreateRasterObject(W, H));
    std::vector<ObjectPtr> sources;
    for (std::size_t i = 0; i < layer->GetRasterObjectCount(); ++i)
        sources.emplace_back(layer->GetRasterObject(i));
    MosaicIntoRasterObject(target, sources);

    std::vector<std::string> build{"gdalbuildvrt", "-q", folder / "m.vrt"};
    for (const auto& entry : std::filesystem::directory_iterator(tiles))
        build.push_back(entry.path().string());
    ASSERT_EQ(ZrTesting::RunCommand(build, true).status, 0);
    ASSERT_EQ(ZrTesting::RunCommand({"gdal_translate", "-q", folder / "m.vrt", folder / "g.tif"}, true).status, 0);
    Core::Ptr<Pixmill::ITiffImage> gdal;
    ASSERT_TRUE(OpenTiffImageA((folder / "g.tif").c_str(), gdal.GetAddressOf()));
    ASSERT_EQ(gdal->GetWidth(), W);
    ASSERT_EQ(gdal->GetHeight(), H);
    const auto ours = Values(target->GetImage()), theirs = Values(gdal.GetRaw());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < ours.size(); ++k)
        differing += ours[k] == theirs[k] ? 0 : 1;
    EXPECT_EQ(differing, 0u);
}

// A source whose system has no EPSG code (terra's meuse.tif, a stereographic system given as
// WKT) is taken through that system into an EPSG:4326 target: the values of gdalwarp -r near
// -et 0 on the same grid, pixel for pixel.
TEST(RasterMosaic, ASourceInASystemWithoutACodeMosaicsAsGdalwarpWarpsIt) {
    ZrTesting::TempFolder folder;
    const std::string meuse = ZrTesting::RealData("terra/ex/meuse.tif").string();
    auto sourceLayer = NewLayer();
    ASSERT_TRUE(sourceLayer->LoadFromFile(meuse).Success);
    ASSERT_NE(sourceLayer->GetSourceCrs(), nullptr);
    EXPECT_EQ(sourceLayer->GetSourceCrs()->GetSrsId(), 0);
    const double west = 5.7207, south = 50.9548, east = 5.7665, north = 50.9961;
    constexpr std::int32_t W = 73, H = 67;
    auto wgs84 = ZR::Spatial::Projection::RequireCrsFromEpsg(4326);
    sourceLayer->SetTargetCrs(wgs84.GetRaw());
    auto targetLayer = NewLayer(west, south, east, north);
    targetLayer->SetSourceCrs(wgs84.GetRaw());
    targetLayer->SetTargetCrs(wgs84.GetRaw());
    ObjectPtr target(targetLayer->CreateRasterObject(W, H));
    std::vector<float> empty(std::size_t(W) * H, NaN);
    std::memcpy(target->GetImage()->GetData(0, 0), empty.data(), empty.size() * sizeof(float));
    MosaicIntoRasterObject(target, {ObjectPtr(sourceLayer->GetRasterObject(0))});

    const auto warped = folder / "gdalwarp.tif";
    ASSERT_EQ(ZrTesting::RunCommand({"gdalwarp",
                                     "-q",
                                     "-r",
                                     "near",
                                     "-et",
                                     "0",
                                     "-t_srs",
                                     "EPSG:4326",
                                     "-te",
                                     std::to_string(west),
                                     std::to_string(south),
                                     std::to_string(east),
                                     std::to_string(north),
                                     "-ts",
                                     std::to_string(W),
                                     std::to_string(H),
                                     "-ot",
                                     "Float32",
                                     "-dstnodata",
                                     "nan",
                                     meuse,
                                     warped},
                                    true)
                  .status,
              0);
    Core::Ptr<Pixmill::ITiffImage> gdal;
    ASSERT_TRUE(OpenTiffImageA(warped.c_str(), gdal.GetAddressOf()));
    const auto ours = Values(target->GetImage()), theirs = Values(gdal.GetRaw());
    ASSERT_EQ(ours.size(), theirs.size());
    std::size_t differing = 0, valued = 0;
    for (std::size_t k = 0; k < ours.size(); ++k) {
        const bool same = ours[k] == theirs[k] || (std::isnan(ours[k]) && std::isnan(theirs[k]));
        differing += same ? 0 : 1;
        valued += std::isnan(theirs[k]) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(valued, ours.size() / 4);
}

} // namespace
