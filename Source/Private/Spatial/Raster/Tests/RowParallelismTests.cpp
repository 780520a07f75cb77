/*
 * Checks that loading an image into a layer and drawing it gives the same planes and pixels on one
 * thread as on five. Load sets the thread count, loads the image, copies the planes, draws the
 * layer and returns plain vectors, so two runs can be compared after their layers are gone. The
 * inputs are repeatable noise in three sample types. A second part compares the results with
 * values worked out in the test, since two equal runs could both be wrong.
 */
#include "RasterTestSupport.h"

#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZR/Spatial/Raster/RowParallelism.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace RasterTesting;
using ZR::Spatial::Raster::SetRowParallelism;

namespace {

// 29 rows do not divide evenly by 5 threads, so the split has to cope with an uneven share.
constexpr std::int32_t Width = 37, Height = 29;

// Restores the hardware concurrency when a test ends.
struct Parallelism {
    // The thread count is shared state outside this object, hence the reset in the destructor,
    // which also runs when a test returns early.
    explicit Parallelism(unsigned threads) { SetRowParallelism(threads); }
    ~Parallelism() { SetRowParallelism(0); }
};

// A linear congruential generator: the same seed gives the same values in every run, and the
// unsigned arithmetic wraps by definition. The upper 16 bits are used, and the cast to an 8-bit
// type keeps the lower half of those.
template <class T>
std::vector<T> Noise(std::size_t count, std::uint32_t seed) {
    std::vector<T> values(count);
    for (auto& value : values) {
        seed = seed * 1664525U + 1013904223U;
        value = static_cast<T>(seed >> 16);
    }
    return values;
}

struct Loaded {
    std::vector<std::vector<float>> planes;
    std::vector<std::uint8_t> pixels;
};

// The planes of a layer loaded from the image and its display image; the blue object
// optionally on a grid of its own.
Loaded Load(Pixmill::ITiffImage* image, unsigned threads, bool shiftedBlue) {
    Parallelism parallelism(threads);
    auto layer = NewLayer();
    // EXPECT is used because a fatal ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(layer->LoadFromImage(image, "", false).Success);
    Loaded loaded;
    for (std::size_t i = 0; i < layer->GetRasterObjectCount(); ++i)
        loaded.planes.push_back(Values(layer->GetRasterObject(i)->GetImage()));
    // Moved after the planes were copied and before the draw, so only the drawing meets a blue
    // grid that differs from the others.
    if (shiftedBlue)
        Georeference(layer->GetBlueChannelObject()->GetImage(), 1.5, -0.75, 3.2, 40.1, 0);
    Core::Ptr<Pixmill::ITiffImage> drawn;
    EXPECT_TRUE(layer->Visualize(drawn.GetAddressOf()));
    if (drawn) {
        const std::uint8_t* bytes = drawn->GetData(0, 0);
        loaded.pixels.assign(bytes, bytes + std::size_t(drawn->GetWidth()) * std::size_t(drawn->GetHeight()) * 4);
    }
    return loaded;
}

} // namespace

// Planes and display images do not depend on how the rows are split over threads, and
// the planes hold the samples converted to float.
TEST(RasterRowParallelism, SameResultsOnOneThreadAndMany) {
    const std::size_t pixels = std::size_t(Width) * Height;
    const auto rgb8 = Noise<std::uint8_t>(pixels * 3, 7);
    const auto rgba16 = Noise<std::int16_t>(pixels * 4, 11);
    auto floats = Noise<std::uint16_t>(pixels * 3, 13);
    std::vector<float> rgbFloat(floats.begin(), floats.end());
    // Index 5 is pixel 1, sample 2 (blue), and index 40 is pixel 13, sample 1 (green). The latter
    // is the only negative value, so it becomes green's lower limit.
    rgbFloat[5] = std::numeric_limits<float>::quiet_NaN();
    rgbFloat[40] = -3.5f;
    struct Case {
        const char* name;
        Core::Ptr<Pixmill::ITiffImage> image;
        std::int32_t samples;
    };
    const Case cases[] = {
        {"8-bit RGB", MakeImage(Width, Height, 1, 3, 8, rgb8.data()), 3},
        {"16-bit signed RGBA", MakeImage(Width, Height, 2, 4, 16, rgba16.data()), 4},
        {"float RGB", MakeImage(Width, Height, 3, 3, 32, rgbFloat.data()), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool shiftedBlue : {false, true}) {
            const Loaded one = Load(c.image.GetRaw(), 1, shiftedBlue);
            const Loaded many = Load(c.image.GetRaw(), 5, shiftedBlue);
            // Four planes even for the RGB images, because the layer adds an alpha plane.
            ASSERT_EQ(one.planes.size(), 4u);
            ASSERT_EQ(many.planes.size(), 4u);
            for (std::size_t p = 0; p < 4; ++p)
                for (std::size_t i = 0; i < pixels; ++i) {
                    const float a = one.planes[p][i], b = many.planes[p][i];
                    // NaN is unequal to itself, so the NaN planted in the float image needs its
                    // own test.
                    ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << "plane " << p << " pixel " << i;
                }
            EXPECT_EQ(one.pixels, many.pixels);
            // The output keeps the size of the common grid even when blue lies on another one.
            EXPECT_EQ(one.pixels.size(), pixels * 4);
        }
    }
    // The planes hold the samples themselves; an RGB image's alpha is opaque.
    const Loaded loaded = Load(cases[0].image.GetRaw(), 5, false);
    for (std::size_t i = 0; i < pixels; ++i) {
        for (std::size_t p = 0; p < 3; ++p)
            ASSERT_EQ(loaded.planes[p][i], float(rgb8[3 * i + p]));
        ASSERT_EQ(loaded.planes[3][i], 255.0f);
    }
    // Each colour channel stretched over its own range (no object limits).
    for (std::size_t p = 0; p < 3; ++p) {
        float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
        for (float v : loaded.planes[p]) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
        for (std::size_t i = 0; i < pixels; ++i) {
            // Has to follow the drawing's arithmetic closely: the result is cut to an integer, so
            // a small rounding difference could give the neighbouring byte. The noise varies
            // within each channel, which keeps the divisor from being zero.
            const float s = (loaded.planes[p][i] - low) / (high - low) * 255.0f;
            const int expected = s > 255.0f ? 255 : s > 0.0f ? static_cast<int>(s) : 0;
            ASSERT_EQ(int(loaded.pixels[4 * i + p]), expected) << "channel " << p << " pixel " << i;
        }
    }
    // With four samples the last plane comes from the image's own data, negative values included,
    // and is not filled with 255.
    const Loaded signed16 = Load(cases[1].image.GetRaw(), 5, false);
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t p = 0; p < 4; ++p)
            ASSERT_EQ(signed16.planes[p][i], float(rgba16[4 * i + p]));
}
