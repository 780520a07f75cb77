/*
 * Checks how gaps in rasters are filled from their neighbours and how a raster is sampled between
 * pixel centres. Small images are built from literal values, run through the interpolation
 * functions and compared with results worked out by hand or by InverseDistanceWeighting. Float
 * images mark gaps with NaN or a given value and are filled in place, while RGBA images mark them
 * with transparent pixels and are filled into a copy. The number of worker threads is shared
 * state, so tests change it through a scoped object that resets it.
 */
#include "RasterTestSupport.h"

#include <ZR/Spatial/Raster/RasterInterpolation.h>
#include <ZR/Spatial/Raster/RowParallelism.h>
#include <ZrTesting/Exceptions.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace RasterTesting;
namespace Utils = ZR::Spatial::Raster::RasterUtils;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The values are read row by row and must number width * height, which is not checked. With pixels
// of 1 x -1 from the origin, pixel (x, y) lies at map position (x, -y). Without the georeference
// the image has no transform.
Core::Ptr<Pixmill::ITiffImage> FloatImage(std::int32_t width, std::int32_t height, const std::vector<float>& values,
                                          bool georeferenced = true) {
    // Sample format 3 is floating point, here with one channel of 32 bits; the byte and 16-bit
    // images below use 1, unsigned integers.
    auto image = MakeImage(width, height, 3, 1, 32, values.data());
    if (georeferenced)
        Georeference(image.GetRaw(), 1, -1, 0, 0, 3794);
    return image;
}

// The view shares the image's pixels: what is written through it is read back from the image.
Pixmill::TiffImage<float> View(const Core::Ptr<Pixmill::ITiffImage>& image) {
    return Pixmill::TiffImage<float>(Core::Ptr<Pixmill::IImage>(image));
}

// Restores the shared parallelism after a test that changes it.
struct Parallelism {
    // The setting holds for the whole process. The destructor also runs when an assertion returns
    // early or an exception passes; it sets 0, not the value found before, so these scopes should
    // not be nested.
    explicit Parallelism(unsigned threads) { ZR::Spatial::Raster::SetRowParallelism(threads); }
    ~Parallelism() { ZR::Spatial::Raster::SetRowParallelism(0); }
};

} // namespace

TEST(RasterInterpolation, GapsAreFilledWhenFewEnoughNeighboursAreMissing) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::vector<float> values;
        std::int32_t x, y;
        bool filled;
    };
    // Of eight neighbours three may be missing but not four, and of the three at a corner one but
    // not two. In the last case no neighbour is missing, yet a single value is not enough to fill
    // from.
    const std::vector<Case> cases = {
        {"interior, three missing neighbours", 3, 3, {kNaN, 1, kNaN, 2, kNaN, 3, kNaN, 4, 5}, 1, 1, true},
        {"interior, four missing neighbours", 3, 3, {kNaN, 1, kNaN, 2, kNaN, kNaN, kNaN, 4, 5}, 1, 1, false},
        {"corner, one missing neighbour", 3, 3, {kNaN, kNaN, 1, 2, 3, 1, 1, 1, 1}, 0, 0, true},
        {"corner, two missing neighbours", 3, 3, {kNaN, kNaN, 1, kNaN, 3, 1, 1, 1, 1}, 0, 0, false},
        {"one valid neighbour", 2, 1, {kNaN, 7}, 0, 0, false},
    };
    for (const auto& c : cases) {
        auto image = FloatImage(c.width, c.height, c.values);
        auto result = Utils::InterpolateImage(image.GetRaw());
        // Float images are changed in place and the same image is handed back.
        EXPECT_EQ(result.GetRaw(), image.GetRaw()) << c.name;
        const float value = Values(image.GetRaw())[std::size_t(c.y * c.width + c.x)];
        EXPECT_EQ(!std::isnan(value), c.filled) << c.name;
    }
}

TEST(RasterInterpolation, FilledValuesAreInverseDistanceMeansOfTheValuesBefore) {
    // Equal neighbours give their value; the gap beside another gap sees it still missing.
    auto image = FloatImage(3, 3, {2.5f, 2.5f, 2.5f, 2.5f, kNaN, 2.5f, 2.5f, 2.5f, 2.5f});
    Utils::InterpolateImage(image.GetRaw());
    EXPECT_EQ(Values(image.GetRaw())[4], 2.5f);

    // Pixel spacing 2 x 1: the weights follow map distances.
    auto spaced = MakeImage(3, 1, 3, 1, 32, std::vector<float>{1, kNaN, 4}.data());
    Georeference(spaced.GetRaw(), 2, -1, 0, 0, 3794);
    auto view = View(spaced);
    // Both neighbours lie 2 map units away and weigh the same: (1 + 4) / 2 = 2.5.
    Utils::InterpolateNoData(view, kNaN, 1, 1, 0.5);
    EXPECT_EQ(Values(spaced.GetRaw())[1], 2.5f);

    std::vector<Utils::InterpolationSample> samples{{0, 0, 10}, {3, 4, 20}};
    double value = 0;
    // The point asked for coincides with the second sample. Its distance of zero must not spoil
    // the division, and its value must outweigh the sample 5 units away.
    ASSERT_TRUE(Utils::InverseDistanceWeighting(samples, 3, 4, value));
    EXPECT_NEAR(value, 20.0, 1e-12);
    // Without samples there is no mean, and false tells the caller so.
    EXPECT_FALSE(Utils::InverseDistanceWeighting({}, 0, 0, value));
}

TEST(RasterInterpolation, AGrowingWindowReadsEveryPixelOfItsRing) {
    // Gap in the centre of 5 x 5 with its 3 x 3 ring missing: at radius 2 the left and right
    // columns (100) must count as much as the top and bottom rows (0).
    std::vector<float> values(25, 0.0f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            if (x == 0 || x == 4)
                values[std::size_t(y * 5 + x)] = 100.0f;
            if (x >= 1 && x <= 3 && y >= 1 && y <= 3)
                values[std::size_t(y * 5 + x)] = -9999.0f;
        }
    auto layer = NewLayer(0, 0, 5, 5);
    auto* object = layer->InsertRasterObject(FloatImage(5, 5, values).GetRaw());
    // At radius 1 the centre's window is entirely missing, so the search has to go on to radius 2,
    // where 16 of the 25 pixels are valid.
    object->InterpolateNoData(-9999.0, 1, 2, 0.5);
    // Only the 16 border pixels belong to the expected mean. The gaps around the centre are filled
    // in the same call, but their new values must not feed into it. The y is negated because rows
    // run south.
    std::vector<Utils::InterpolationSample> ring;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            if (x == 0 || x == 4 || y == 0 || y == 4)
                ring.push_back({double(x), double(-y), double(values[std::size_t(y * 5 + x)])});
    double expected = 0;
    ASSERT_TRUE(Utils::InverseDistanceWeighting(ring, 2, -2, expected));
    const auto filled = Values(object->GetImage());
    EXPECT_EQ(filled[12], static_cast<float>(expected));
    // Reading only the top and bottom rows would find four corners of 100 among ten pixels, a
    // plain mean of 40, and less once the farther corners weigh less. A value above 40 therefore
    // needs the side columns.
    EXPECT_GT(filled[12], 40.0f);
}

TEST(RasterInterpolation, ParallelGapsGiveTheSerialResultAndRaiseWorkerErrors) {
    std::vector<float> values(40 * 30);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = (i % 7 == 0 || i % 11 == 0) ? kNaN : float(i % 13) * 1.5f;
    auto serial = FloatImage(40, 30, values);
    auto parallel = FloatImage(40, 30, values);
    {
        // The scope ends before the next one starts, so each run has its own thread count.
        Parallelism one(1);
        Utils::InterpolateImage(serial.GetRaw());
    }
    {
        Parallelism eight(8);
        Utils::InterpolateImage(parallel.GetRaw());
    }
    const auto a = Values(serial.GetRaw()), b = Values(parallel.GetRaw());
    ASSERT_EQ(a.size(), b.size());
    // Bytes are compared because some gaps remain, and NaN would be unequal to itself.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    // 266 of the 1200 pixels start as gaps (172 multiples of 7 and 110 of 11, less 16 of both), so
    // many must have been filled.
    EXPECT_LT(std::count_if(a.begin(), a.end(), [](float v) { return std::isnan(v); }), 150);

    // Without a transform the first gap to be filled fails, here on a pool thread.
    Parallelism eight(8);
    // An exception that leaves a thread's function ends the process, so the error has to be
    // carried back to the calling thread to be caught here.
    auto bare = FloatImage(40, 30, values, false);
    ZR_EXPECT_THROW_MESSAGE(Utils::InterpolateImage(bare.GetRaw()),
                            "Null pointer exception! Interface is not accessible: struct Pixmill::ITransform");
}

TEST(RasterInterpolation, UnsupportedLayoutsAreRefusedWithoutChangingTheImage) {
    LogCapture log;
    auto image = MakeImage(2, 2, 1, 3, 16, nullptr);
    ZR_EXPECT_THROW_MESSAGE(Utils::InterpolateImage(image.GetRaw()), "Image type not yet supported!");
    EXPECT_EQ(image->GetSampleFormat(), 1);
    // Fatal, because front() on an empty list is undefined.
    ASSERT_FALSE(LogCapture::Joined(" ").empty());
    EXPECT_EQ(LogCapture::Joined(" ").front(),
              "7 ZR::Spatial::Raster::RasterUtils::InterpolateImage Image type not yet supported!");
    ZR_EXPECT_THROW_MESSAGE(Utils::InterpolateImage(nullptr), "pImage = null");
}

TEST(RasterInterpolation, RgbaGapsAreFilledIntoACopy) {
    using Rgba = std::array<std::uint8_t, 4>;
    auto rgba = [](const std::vector<Rgba>& pixels, std::int32_t width, std::int32_t height) {
        return MakeImage(width, height, 1, 4, 8, pixels.data());
    };
    // Copies the pixels out, so the vector stays valid after a temporary image is released.
    auto pixels = [](Pixmill::ITiffImage* image) {
        const auto* data = reinterpret_cast<const Rgba*>(image->GetData(0, 0));
        return std::vector<Rgba>(data, data + image->GetWidth() * image->GetHeight());
    };
    const Rgba white{255, 255, 255, 255}, clear{0, 0, 0, 0};

    // No transform: unit spacing. An isolated transparent pixel becomes opaque white.
    std::vector<Rgba> isolated(9, white);
    isolated[4] = clear;
    auto source = rgba(isolated, 3, 3);
    auto result = Utils::InterpolateImage(source.GetRaw());
    // Unlike the float case the result is a new image, and the source keeps its gap.
    EXPECT_NE(result.GetRaw(), source.GetRaw());
    EXPECT_EQ(pixels(result.GetRaw()), std::vector<Rgba>(9, white));
    EXPECT_EQ(pixels(source.GetRaw())[4], clear);

    // Only transparent pixels: an unchanged copy.
    auto empty = rgba(std::vector<Rgba>(6, clear), 3, 2);
    EXPECT_EQ(pixels(Utils::InterpolateImage(empty.GetRaw()).GetRaw()), std::vector<Rgba>(6, clear));

    // Top edge gap: (127 + 128 + 128 + (127 + 127) / 2) / 4 = 127.5 is truncated to 127.
    std::vector<Rgba> edge{{127, 10, 10, 255}, clear, {128, 10, 10, 255}, {127, 10, 10, 255}, {128, 10, 10, 255},
                           {127, 10, 10, 255}};
    auto truncated = Utils::InterpolateImage(rgba(edge, 3, 2).GetRaw());
    // Weights fall with the squared distance: 1 for the three direct neighbours and 0.5 for the
    // two diagonal ones, 4 in all. That gives 510 / 4 = 127.5.
    EXPECT_EQ(pixels(truncated.GetRaw())[1], (Rgba{127, 10, 10, 255}));

    // Eight neighbours of 50: their mean, 50 within rounding, stays 50 (not 49).
    std::vector<Rgba> fifty(9, Rgba{50, 124, 3, 255});
    fifty[4] = clear;
    auto fiftyImage = rgba(fifty, 3, 3);
    // Pixels of 0.1 at large coordinates make the computed distances inexact, so the mean may land
    // just below 50, where plain truncation would give 49.
    Georeference(fiftyImage.GetRaw(), 0.1, -0.1, 500000.3, 100000.7, 3794);
    EXPECT_EQ(pixels(Utils::InterpolateImage(fiftyImage.GetRaw()).GetRaw())[4], (Rgba{50, 124, 3, 255}));

    // Three of the four window pixels missing stays a gap (0.5 is not below 0.375).
    std::vector<Rgba> sparse{clear, clear, clear, white};
    EXPECT_EQ(pixels(Utils::InterpolateImage(rgba(sparse, 2, 2).GetRaw()).GetRaw())[0], clear);
}

TEST(RasterInterpolation, PointSamplingClampsAndInterpolates) {
    // p(x, y) = x * x + 10 * y on 4 x 3.
    std::vector<float> values;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            values.push_back(float(x * x + 10 * y));
    auto image = FloatImage(4, 3, values);
    auto view = View(image);
    struct Case {
        double x, y;
        float bilinear;
    };
    // The last column and row read their own pixels (as GDAL reads them), and so does
    // everything beyond them.
    const std::vector<Case> cases = {
        {1, 1, 11.0f},   {0.5, 0, 0.5f}, {2, 1, 14.0f},    {-3, -1, 0.0f}, {3.5, 0, 9.0f},
        {4, 0, 9.0f},    {9, 9, 29.0f},  {1.5, 0.5, 7.5f}, {3, 2, 29.0f},  {3, 1, 19.0f},
        {2.5, 2, 26.5f}, {0, 2, 20.0f},  {3, 0.5, 14.0f},
    };
    // At (1.5, 0.5) the four pixels 1, 4, 11 and 14 average to 7.5, while the formula itself would
    // give 7.25: the result is linear between pixels.
    for (const auto& c : cases)
        EXPECT_EQ(Utils::BilinearInterpolate(view, c.x, c.y), c.bilinear) << c.x << ", " << c.y;
    // Integer positions are exact for the cubic too, up to the last column and row; outside,
    // border pixels repeat.
    EXPECT_EQ(Utils::BicubicInterpolate(view, 1, 1), 11.0f);
    EXPECT_EQ(Utils::BicubicInterpolate(view, 2, 1), 14.0f);
    EXPECT_EQ(Utils::BicubicInterpolate(view, 3, 2), 29.0f);
    EXPECT_EQ(Utils::BicubicInterpolate(view, 3, 0), 9.0f);
    EXPECT_EQ(Utils::BicubicInterpolate(view, 7, 5), 29.0f);
    EXPECT_EQ(Utils::BicubicInterpolate(view, 0, 0), 0.0f);
    EXPECT_EQ(Utils::BicubicInterpolate(view, -5, 0), 0.0f);
    // A NaN coordinate passes no range test and cannot be converted to an index, so it must be
    // caught first and give NaN.
    EXPECT_TRUE(std::isnan(Utils::BilinearInterpolate(view, kNaN, 1)));
    EXPECT_TRUE(std::isnan(Utils::BicubicInterpolate(view, 1, kNaN)));

    // One pixel wide or high: the single column or row is read.
    auto column = FloatImage(1, 3, {1, 2, 4});
    // Halfway between the rows holding 2 and 4. There is no second column to blend with, so in the
    // next check the x of 0.7 has no effect.
    EXPECT_EQ(Utils::BilinearInterpolate(View(column), 0, 1.5), 3.0f);
    EXPECT_EQ(Utils::BicubicInterpolate(View(column), 0.7, 1), 2.0f);
    auto single = FloatImage(1, 1, {5});
    EXPECT_EQ(Utils::BilinearInterpolate(View(single), 0.5, 0.5), 5.0f);
    EXPECT_EQ(Utils::BicubicInterpolate(View(single), 3, 3), 5.0f);
}
