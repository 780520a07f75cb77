/*
 * Checks the spectral index formulas against an independent numpy implementation working on the
 * same random pixels. The planes are written to one raw file, the script writes a result file per
 * index, and CalculateIndex gets the same planes as georeferenced float images. Known values,
 * caller-supplied coefficients, refused input and the resolution of each index are covered
 * separately. The table of indices drives both the numpy comparison and the resolution count, so a
 * new index needs a row there.
 */
#include "SentinelTestSupport.h"

#include <ZR/Spatial/Raster/FloatImage.h>
#include <ZR/Spatial/Raster/Sentinel/SentinelRepository.h>
#include <ZrTesting/Exceptions.h>

#include "../../Tests/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace SentinelTesting;
namespace Sentinel = ZR::Spatial::Raster::Sentinel;
using ZR::Api::Spatial::Raster::Sentinel::BandFeatures::Band;
using ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams;

namespace {

// The script receives the planes one after another without names, so this order has to agree with
// the one it assumes. The order also decides which pixel of a plane gets its non-finite value.
const std::vector<std::string> Planes = {"B01", "B02", "B03", "B04", "B05", "B06",        "B07",
                                         "B08", "B8A", "B09", "B11", "B12", "MSK_CLDPRB", "MSK_SNWPRB"};

// The name is also the stem of the script's result file, and the value is cast to Band. The bands
// are passed in the listed order, which matters: NDMI1 takes B8A first, NDBI takes it second.
struct IndexRow {
    const char* name;
    std::int32_t value;
    std::vector<const char*> bands;
};

// The indices in the order of their values, with the bands they take.
const std::vector<IndexRow> Rows = {
    {"NDVI", 17, {"B04", "B08"}},
    {"NDMI1", 18, {"B8A", "B11"}},
    {"NDMI2", 19, {"B8A", "B12"}},
    {"GNDVI", 20, {"B03", "B08"}},
    {"EVI", 21, {"B02", "B04", "B08"}},
    {"AVI", 22, {"B04", "B08"}},
    {"SAVI", 23, {"B04", "B08"}},
    {"MSI", 24, {"B08", "B11"}},
    {"GCI", 25, {"B03", "B09"}},
    {"NBRI", 26, {"B08", "B12"}},
    {"NDWI", 27, {"B03", "B08"}},
    {"NDSI", 28, {"B03", "B11"}},
    {"NDGI", 29, {"B03", "B04"}},
    {"NDBSI", 30, {"B02", "B03", "B04", "B08", "B11"}},
    {"NDRE1", 31, {"B8A", "B05"}},
    {"NDRE2", 32, {"B8A", "B06"}},
    {"NDRE3", 33, {"B8A", "B07"}},
    {"ARVI", 34, {"B02", "B04", "B8A"}},
    {"SIPI1", 35, {"B01", "B04", "B08"}},
    {"SIPI3", 36, {"B02", "B04", "B08"}},
    {"BSI", 37, {"B02", "B04", "B08", "B11"}},
    {"SI", 38, {"B02", "B03", "B04"}},
    {"NPCRI", 39, {"B02", "B04"}},
    {"MSAVI2", 40, {"B04", "B08"}},
    {"OSAVI", 41, {"B04", "B08"}},
    {"EVI2", 42, {"B05", "B09"}},
    {"SATVI", 43, {"B04", "B11", "B12"}},
    {"LANDSLIDE", 44, {"B02", "B03", "B04", "B08", "B11", "MSK_CLDPRB"}},
    {"CLOUD", 45, {"MSK_CLDPRB", "MSK_SNWPRB"}},
    {"NDBI", 46, {"B11", "B8A"}},
};

// 48 x 48 gives 2304 pixels, well beyond pixel 113, the last one that gets a special value.
constexpr std::int32_t Side = 48;

// The values must fill width times height exactly, since they are copied in one block. The
// georeference set here is the one the results are expected to carry.
Pixmill::ImageBase Plane(const std::vector<float>& values, std::int32_t width, std::int32_t height) {
    Pixmill::TiffImage<float> image = ZR::Spatial::Raster::CreateFloatImage(width, height);
    std::memcpy(image.GetImage()->GetData(0, 0), values.data(), values.size() * sizeof(float));
    RasterTesting::Georeference(image.GetImage().GetRaw(), 10, -10, 500000, 5100000, 32633);
    return image;
}

// Random planes with the values that matter at the edges of the formulas.
std::map<std::string, std::vector<float>> RandomPlanes() {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(77);
    std::uniform_real_distribution<float> reflectance(-0.1f, 1.2f);
    std::map<std::string, std::vector<float>> planes;
    for (const std::string& name : Planes) {
        std::vector<float> values(Side * Side);
        // Reflectances reach slightly below 0 and above 1 on purpose. Masks are scaled to about
        // -0.02 to 0.24, so their values fall on both sides of the 0.1 set at pixel 4.
        for (float& v : values)
            v = name.rfind("MSK", 0) == 0 ? reflectance(random) * 0.2f : reflectance(random);
        planes[name] = values;
    }
    const float inf = std::numeric_limits<float>::infinity();
    // Each plane has a non-finite value of its own.
    for (std::size_t p = 0; p < Planes.size(); ++p)
        planes[Planes[p]][100 + p] = p % 2 == 0 ? NAN : std::numeric_limits<float>::infinity();
    // Pixels 0 to 7 are special cases at fixed places, clear of the per-plane values that start at
    // pixel 100.
    planes["B04"][0] = NAN;
    planes["B08"][1] = inf;
    planes["B11"][2] = -inf;
    planes["MSK_CLDPRB"][3] = NAN;
    planes["MSK_CLDPRB"][4] = 0.1f;
    // At pixel 5 the three bands are equal, so differences between them are exactly zero.
    planes["B08"][5] = planes["B04"][5];
    planes["B03"][5] = planes["B04"][5];
    // Pixel 6 has zero in both bands that MSI takes.
    planes["B08"][6] = 0;
    planes["B11"][6] = 0;
    // Pixel 7 repeats the known NDVI case of 0.1 and 0.5 inside the large comparison.
    planes["B04"][7] = 0.1f;
    planes["B08"][7] = 0.5f;
    for (std::size_t i = 8; i < 40; ++i)
        planes["MSK_CLDPRB"][i] = 0.05f;
    return planes;
}

// NaN compares unequal even to itself, so its exact pattern can be checked only through the bits.
// Copying them avoids reading a float through an integer pointer.
std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

} // namespace

TEST(SpectralIndices, ThirtyFormulasAgainstNumpy) {
    auto planes = RandomPlanes();
    ZrTesting::TempFolder folder;
    std::string bytes;
    // Iterating over Planes and not over the map matters, because a map would yield its keys in
    // sorted order.
    for (const std::string& name : Planes)
        bytes.append(reinterpret_cast<const char*>(planes[name].data()), planes[name].size() * sizeof(float));
    WriteText(folder / "bands.bin", bytes);
    RunPeer(
        {"/usr/bin/python3", IndexScript, folder / "bands.bin", std::to_string(Side * Side), folder.Path().string()});

    const IndexParams defaults;
    for (const IndexRow& row : Rows) {
        SCOPED_TRACE(row.name);
        std::vector<Pixmill::ImageBase> bands;
        for (const char* band : row.bands)
            bands.push_back(Plane(planes[band], Side, Side));
        Pixmill::ImageBase result = Sentinel::CalculateIndex(static_cast<Band>(row.value), bands, defaults);
        ASSERT_FALSE(result.IsEmpty());
        Pixmill::ITiffImage* image = result.GetImage().GetRaw();
        std::vector<float> values = Floats(image);
        ExpectSameFloats(values, ReadRaw<float>(folder / (std::string(row.name) + ".bin")), row.name);
        // Any non-finite input gives the one quiet NaN.
        std::size_t nonFinite = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            bool finite = true;
            for (const char* band : row.bands)
                finite = finite && std::isfinite(planes[band][i]);
            // One NaN or infinity among the bands an index takes is enough, even where the
            // arithmetic alone would give a finite result or an infinity.
            if (!finite) {
                ++nonFinite;
                EXPECT_EQ(Bits(values[i]), 0x7fc00000u) << i;
            }
        }
        // Each plane has its own non-finite pixel, so a count of zero would mean that the check
        // above tested nothing. CLOUD, for instance, meets a NaN at pixel 112 and an infinity at
        // pixel 113.
        EXPECT_GT(nonFinite, 0u);
        EXPECT_EQ(image->GetWidth(), Side);
        // Sample format 3 is IEEE floating point in TIFF.
        EXPECT_EQ(image->GetSampleFormat(), 3);
        EXPECT_EQ(image->GetEpsg(), 32633);
        EXPECT_EQ(GeoTransform(image), (std::array<double, 6>{500000, 10, 0, 5100000, 0, -10}));
    }
    // Known values: NDVI of 0.1 and 0.5, and its swapped order.
    auto ndvi = [&](float red, float nir) {
        auto result = Sentinel::CalculateIndex(Band::NDVI, {Plane({red}, 1, 1), Plane({nir}, 1, 1)}, defaults);
        return Floats(result.GetImage().GetRaw())[0];
    };
    // (0.5 - 0.1) / (0.5 + 0.1) = 0.6667. Swapping the inputs flips just the sign, so this pair
    // would expose a wrong band order.
    EXPECT_NEAR(ndvi(0.1f, 0.5f), 0.6667f, 1e-4);
    EXPECT_NEAR(ndvi(0.5f, 0.1f), -0.6667f, 1e-4);
}

TEST(SpectralIndices, CallersCoefficientsReachTheirFormulas) {
    IndexParams params;
    params.SaviL = 0.5f;
    auto result = Sentinel::CalculateIndex(Band::SAVI, {Plane({0.1f}, 1, 1), Plane({0.5f}, 1, 1)}, params);
    // With L = 0.5 the formula gives 0.4 / (0.6 + 0.5) * 1.5, about 0.5455. The default
    // coefficients below give 0.5556 for the same pixels, so a parameter that was ignored would
    // show.
    EXPECT_FLOAT_EQ(Floats(result.GetImage().GetRaw())[0], 0.4f / 1.1f * 1.5f);
    result = Sentinel::CalculateIndex(Band::SAVI, {Plane({0.1f}, 1, 1), Plane({0.5f}, 1, 1)}, IndexParams{});
    EXPECT_NEAR(Floats(result.GetImage().GetRaw())[0], 0.5556f, 1e-4);
}

TEST(SpectralIndices, RefusedInput) {
    const IndexParams defaults;
    auto one = [] { return Plane(std::vector<float>(4, 0.5f), 2, 2); };
    // The valid values run from 17 to 46, so 16 and 47 are the nearest ones outside.
    for (std::int32_t value : {16, 47, -1})
        ZR_EXPECT_THROW_MESSAGE(Sentinel::CalculateIndex(static_cast<Band>(value), {one(), one()}, defaults),
                                "Unknown spectral index!");
    // EVI takes three bands and gets two.
    ZR_EXPECT_THROW_MESSAGE(Sentinel::CalculateIndex(Band::EVI, {one(), one()}, defaults),
                            "The number of bands does not match the number of provided functor arguments!");

    // Different sizes are an error, not an empty image.
    RasterTesting::LogCapture log;
    ZR_EXPECT_THROW_MESSAGE(
        Sentinel::CalculateIndex(Band::EVI, {one(), one(), Plane(std::vector<float>(6, 0.5f), 3, 2)}, defaults),
        "Dimensions are not same for fastpath!");
    EXPECT_EQ(RasterTesting::LogCapture::Joined(" "),
              (std::vector<std::string>{"6 ZR::Spatial::Raster::Sentinel::CalculateIndex Dimensions are not same for "
                                        "fastpath!"}));

    // 8-bit bands are refused: their pixels are not four-byte floats.
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    // The mask matches the other plane in size, and CLOUD takes two bands, so the sample type is
    // the one thing left to refuse.
    Pixmill::ImageBase mask(RasterTesting::MakeImage(2, 2, 1, 1, 8, bytes));
    ZR_EXPECT_THROW_MESSAGE(Sentinel::CalculateIndex(Band::CLOUD, {one(), mask}, defaults),
                            "Band images of an index must have 32-bit floating-point samples!");
    ZR_EXPECT_THROW_MESSAGE(Sentinel::CalculateIndex(Band::CLOUD, {one(), Pixmill::ImageBase()}, defaults),
                            "Null pointer exception! Interface is not accessible: struct Pixmill::ITiffImage");
}

TEST(SpectralIndices, IndexResolutions) {
    for (const char* name : {"NDMI1", "NDMI2", "NDBI", "EVI2", "LANDSLIDE", "CLOUD"})
        EXPECT_EQ(Sentinel::GetIndexResolution(name), 20.0f) << name;
    // Six of the thirty rows were checked above at 20 m, which leaves 24 at 10 m. Adding a row
    // changes this count.
    std::size_t ten = 0;
    for (const IndexRow& row : Rows)
        ten += Sentinel::GetIndexResolution(row.name) == 10.0f;
    EXPECT_EQ(ten, 24u);
    // Names are case-sensitive, and an unknown one throws instead of falling back to a default
    // resolution.
    ZR_EXPECT_THROW_MESSAGE(Sentinel::GetIndexResolution("ndvi"), "Index ndvi does not exists!");
}
