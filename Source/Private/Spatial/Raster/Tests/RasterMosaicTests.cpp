// MosaicIntoRasterObject: the largest source value at each pixel centre, no-data skipped,
// pixels without a value kept (where the fill writes not-a-number).
#include "RasterTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Raster/RasterMosaic.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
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

} // namespace
