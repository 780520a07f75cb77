/*
 * Checks the RGBA bytes that single raster objects and whole layers are drawn to, mostly down to
 * exact values. Object tests put one row of floats into a layer's object, set limits, colouring
 * and opacity, and read the pixels through Draw; layer tests insert an interleaved image, which
 * becomes one object per channel, and call Visualize on the layer. Scaled colours and alphas are
 * cut to bytes, not rounded, so a half shows up as 127. Objects are changed in place between
 * draws, so later expectations build on settings made earlier in the same test.
 */
#include "RasterTestSupport.h"

#include <ZR/Data/ColorMap.h>
#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZR/Spatial/Raster/RasterVisualization.h>

#include <array>
#include <cmath>
#include <limits>

using namespace RasterTesting;
using ZR::Spatial::Raster::BlendOver;
using ZR::Spatial::Raster::RasterLayerVisualization;
using ZR::Spatial::Raster::RasterObjectVisualization;
using ZR::Spatial::Raster::impl::RasterObject;
using Rgba = std::array<int, 4>;

namespace {

// An object of one row holding the values.
RasterObject* ObjectWith(RasterLayer& layer, const std::vector<float>& values) {
    // The width is the number of values, so the copy below fills the row exactly. Tests keep the
    // layer alive for as long as they use the returned raw pointer.
    auto* object = static_cast<RasterObject*>(layer.CreateRasterObject(std::int32_t(values.size()), 1));
    std::memcpy(object->GetImage()->GetData(0, 0), values.data(), values.size() * sizeof(float));
    return object;
}

// Reads four bytes per pixel without checking the layout, so it suits 8-bit RGBA images only.
std::vector<Rgba> Pixels(Pixmill::ITiffImage* image) {
    std::vector<Rgba> pixels;
    const auto* bytes = image->GetData(0, 0);
    for (std::int32_t i = 0; i < image->GetWidth() * image->GetHeight(); ++i)
        pixels.push_back({bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]});
    return pixels;
}

std::vector<Rgba> Draw(RasterObject* object, bool swap = false) {
    // No Visualize call is needed here, unlike for the layer visualization, whose options are set
    // first and then applied by an explicit Visualize.
    RasterObjectVisualization visualization(Core::Ptr<ZR::Interfaces::IRasterObject>(object), swap);
    return Pixels(visualization.GetImage().GetImage().GetRaw());
}

// Both stops share one alpha, so a test can tell the palette's alpha from the object's opacity.
ZR::Data::ColorMap TwoStops(float alpha) {
    return ZR::Data::ColorMap("ramp", "tests", {{0, {0, 0, 0, alpha}}, {1, {1, 0.5f, 0.25f, alpha}}}, true);
}

} // namespace

TEST(RasterVisualization, ColormapEndsAlphaAndOpacity) {
    auto layer = NewLayer(0, 0, 4, 1);
    auto* object = ObjectWith(*layer, {10, 20, 15, 30});
    // These limits put 15 halfway up the palette and 30 beyond its end.
    object->SetValueLimits(10, 20);
    object->colorMap = TwoStops(0.5f);
    object->SetOpacity(0.5);
    auto pixels = Draw(object);
    // Min takes entry 0, max and above the last entry; palette alpha times opacity.
    EXPECT_EQ(pixels[0], (Rgba{0, 0, 0, 63}));
    // The colours 0.5 and 0.25 give 127.5 and 63.75, cut to 127 and 63; the alpha is 0.5 * 0.5 *
    // 255 = 63.75, also cut to 63.
    EXPECT_EQ(pixels[1], (Rgba{255, 127, 63, 63}));
    EXPECT_EQ(pixels[3], pixels[1]);
    // Halfway the red is near 127; the wide bounds leave room for how finely the palette is
    // sampled.
    EXPECT_GT(pixels[2][0], 100);
    EXPECT_LT(pixels[2][0], 155);
    // Alpha mode: the palette alpha is not applied.
    object->SetRasterColoring(ZR::Spatial::Raster::Alpha);
    // Only the opacity is left in the alpha: 0.5 * 255 = 127.5, cut to 127.
    EXPECT_EQ(Draw(object)[1], (Rgba{255, 127, 63, 127}));
    // Swapped: blue and red trade places.
    object->SetRasterColoring(ZR::Spatial::Raster::Colormap);
    EXPECT_EQ(Draw(object, true)[1], (Rgba{63, 127, 255, 63}));
}

TEST(RasterVisualization, ComputedLimitsSkipZerosMissingAndInfinite) {
    auto layer = NewLayer(0, 0, 6, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto* object = ObjectWith(*layer, {0, 4, 8, nan, inf, -9999});
    auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(object->GetImage());
    ASSERT_NE(image2, nullptr);
    // The value is finite, so only this mark identifies it as missing.
    image2->SetNoData(-9999);
    // Capturing has to start before the draw, because the limits and the size are logged while the
    // image is made.
    LogCapture log;
    auto pixels = Draw(object);
    // With limits 4 and 8, the value 4 lands on the black end of the scale and 8 on the white end.
    EXPECT_EQ(pixels[1], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixels[2], (Rgba{255, 255, 255, 255}));
    // Zero hidden (limits from 4), not-a-number and no-data transparent; infinity stays opaque.
    EXPECT_EQ(pixels[0][3], 0);
    EXPECT_EQ(pixels[3][3], 0);
    EXPECT_EQ(pixels[5][3], 0);
    EXPECT_EQ(pixels[4], (Rgba{255, 255, 255, 255}));
    // A fatal check, because the two index accesses below need both entries.
    ASSERT_GE(LogCapture::Joined(" ").size(), 2u);
    EXPECT_EQ(LogCapture::Joined(" ")[0],
              "1 ZR::Spatial::Raster::RasterObjectVisualization::Visualize Image limits: 4.00, 8.00");
    EXPECT_EQ(LogCapture::Joined(" ")[1],
              "1 ZR::Spatial::Raster::RasterObjectVisualization::Visualize Image size: 6, 1");
}

TEST(RasterVisualization, ZerosAndEqualLimits) {
    auto layer = NewLayer(0, 0, 3, 1);
    // Every pixel zero and hidden: all transparent, limits stay at their start values.
    auto* zeros = ObjectWith(*layer, {0, 0, 0});
    LogCapture log;
    for (const auto& pixel : Draw(zeros))
        EXPECT_EQ(pixel[3], 0);
    // The search starts with the largest float as minimum and its negative as maximum, so that a
    // first accepted value replaces both; the inverted pair in the log means that no value was
    // accepted.
    EXPECT_NE(LogCapture::Joined(" ")[0].find("Image limits: 340282346638528859811704183484516925440.00, "
                                              "-340282346638528859811704183484516925440.00"),
              std::string::npos);
    // A negative lower limit keeps zeros opaque.
    auto* signed_ = ObjectWith(*layer, {-1, 0, 1});
    signed_->SetValueLimits(-1, 1);
    EXPECT_EQ(Draw(signed_)[1][3], 255);
    // Equal data (and so equal computed limits) colour from entry 0 in every mode, never undefined.
    auto* flat = ObjectWith(*layer, {5, 5, 5});
    // With limits 5 and 5 the scale (value - low) / (high - low) would be 0 / 0, and converting
    // that NaN to an integer has no defined result.
    for (std::int32_t coloring : {2, 3, 4, 5, 6}) {
        flat->SetRasterColoring(coloring);
        for (const auto& pixel : Draw(flat))
            EXPECT_EQ(pixel, (Rgba{0, 0, 0, 255})) << coloring;
    }
}

TEST(RasterVisualization, IndexedStaticAndChannelModes) {
    auto layer = NewLayer(0, 0, 3, 1);
    auto* object = ObjectWith(*layer, {1, 2, 3});
    object->SetValueLimits(1, 3);
    object->SetOpacity(0.5);
    object->colorIndices[1.0f] = {1, 0, 0, 1};
    object->colorIndices[2.0f] = {0, 1, 0, 0};
    const float staticColor[4] = {0, 0, 1, 0.25f};
    // The alpha of 0.25 must not reach the result: together with the opacity of 0.5 it would give
    // 31 instead of the 127 expected below.
    object->SetStaticColorValue(staticColor);
    object->SetRasterColoring(ZR::Spatial::Raster::Indexed);
    auto pixels = Draw(object);
    EXPECT_EQ(pixels[0], (Rgba{255, 0, 0, 127}));
    // A transparent indexed colour hides the pixel whatever the opacity; unknown values take the static colour.
    EXPECT_EQ(pixels[1][3], 0);
    EXPECT_EQ(pixels[2], (Rgba{0, 0, 255, 127}));
    object->SetRasterColoring(ZR::Spatial::Raster::Static);
    EXPECT_EQ(Draw(object)[0], (Rgba{0, 0, 255, 127}));
    // A colouring number that is no known mode falls back to the static colour.
    object->SetRasterColoring(42);
    EXPECT_EQ(Draw(object)[0], (Rgba{0, 0, 255, 127}));
    object->SetRasterColoring(ZR::Spatial::Raster::Green);
    pixels = Draw(object);
    EXPECT_EQ(pixels[0], (Rgba{0, 0, 0, 127}));
    // Limits 1 and 3 put the value 2 at (2 - 1) / (3 - 1) = 0.5, which gives 127.
    EXPECT_EQ(pixels[1], (Rgba{0, 127, 0, 127}));
    EXPECT_EQ(pixels[2], (Rgba{0, 255, 0, 127}));
    object->SetRasterColoring(ZR::Spatial::Raster::Red);
    // The third pixel's red level is 255 and moves to the blue byte when swapped.
    EXPECT_EQ(Draw(object, true)[2], (Rgba{0, 0, 255, 127}));
}

TEST(RasterVisualization, HandlerPathFixesAlphaOnly) {
    auto layer = NewLayer(0, 0, 3, 1);
    auto* object = ObjectWith(*layer, {0, 7, std::numeric_limits<float>::infinity()});
    object->SetOpacity(0.5);
    // The handler paints all three pixels alike, alpha 99 included, so differences between them
    // afterwards come from the visualization's own alpha step.
    object->SetCustomColorMapHandler([](ZR::Interfaces::IRasterObject*, Pixmill::ITiffImage* image) {
        auto* bytes = image->GetData(0, 0);
        for (int i = 0; i < 3; ++i) {
            bytes[4 * i] = 10;
            bytes[4 * i + 1] = 20;
            bytes[4 * i + 2] = 30;
            bytes[4 * i + 3] = 99;
        }
    });
    auto pixels = Draw(object, true);
    // The swap applies to the handler's colours too. The alpha is written anew: 0 for the zero
    // value, 127 from the opacity for 7, and 0 for infinity, which stays opaque when no handler is
    // set.
    EXPECT_EQ(pixels[0], (Rgba{30, 20, 10, 0}));
    EXPECT_EQ(pixels[1], (Rgba{30, 20, 10, 127}));
    EXPECT_EQ(pixels[2], (Rgba{30, 20, 10, 0}));
    // Through the object's own operation: a new image with the object's georeference.
    Core::Ptr<Pixmill::ITiffImage> image;
    ASSERT_TRUE(object->Visualize(image.GetAddressOf()));
    // Red and blue are not swapped on this route, so the handler's 10, 20, 30 keep their order.
    EXPECT_EQ(Pixels(image.GetRaw())[1], (Rgba{10, 20, 30, 127}));
    EXPECT_TRUE(image->HasTransform());
}

TEST(RasterVisualization, EqualisationLeavesTheSourceAndNeverGivesUndefinedColours) {
    auto layer = NewLayer(0, 0, 4, 1);
    auto* object = ObjectWith(*layer, {1, 2, 3, 4});
    object->SetHistogramEqualizationEnabled(true);
    // Stretching puts the lowest share at zero, the bottom of the scale, which the flat object
    // below shows to be hidden by default.
    object->SetShowZeroValues(true);
    auto pixels = Draw(object);
    // Cumulative shares 0.25, 0.5, 0.75, 1 stretched over the palette.
    EXPECT_EQ(pixels[0][0], 0);
    EXPECT_EQ(pixels[3][0], 255);
    // The second pixel sits at (0.5 - 0.25) / 0.75, a third of the scale, and the third pixel at
    // two thirds.
    EXPECT_LT(pixels[1][0], pixels[2][0]);
    // Equalised values must not be written back into the object's image, or a later draw would
    // start from changed data.
    EXPECT_EQ(Values(object->GetImage()), (std::vector<float>{1, 2, 3, 4}));
    // A range of zero width: every pixel at the bottom of the scale, shown or hidden, never undefined.
    auto* flat = ObjectWith(*layer, {6, 6, 6, 6});
    flat->SetHistogramEqualizationEnabled(true);
    for (const auto& pixel : Draw(flat))
        EXPECT_EQ(pixel[3], 0);
    flat->SetShowZeroValues(true);
    for (const auto& pixel : Draw(flat))
        EXPECT_EQ(pixel, (Rgba{0, 0, 0, 255}));
}

TEST(RasterVisualization, LayerComposesChannelsOrBlends) {
    auto layer = NewLayer();
    const std::uint8_t rgba[] = {0, 100, 200, 255, 255, 50, 0, 0};
    auto image = MakeImage(2, 1, 1, 4, 8, rgba);
    layer->InsertRasterObject(image.GetRaw());
    // Limits of 0 and 255 make the stretch an identity, so the drawn bytes equal the inserted
    // ones.
    for (std::size_t i = 0; i < 4; ++i)
        layer->GetRasterObject(i)->SetValueLimits(0, 255);
    Core::Ptr<Pixmill::ITiffImage> drawn;
    ASSERT_TRUE(layer->Visualize(drawn.GetAddressOf()));
    EXPECT_EQ(Pixels(drawn.GetRaw()), (std::vector<Rgba>{{0, 100, 200, 255}, {255, 50, 0, 0}}));
    // A hidden alpha channel counts as none: the image stays opaque.
    layer->GetAlphaChannelObject()->SetVisible(false);
    // Cleared so that the next result cannot be mistaken for the previous image.
    drawn = nullptr;
    ASSERT_TRUE(layer->Visualize(drawn.GetAddressOf()));
    EXPECT_EQ(Pixels(drawn.GetRaw()), (std::vector<Rgba>{{0, 100, 200, 255}, {255, 50, 0, 255}}));
    // Equal object limits stretch the channel's own range.
    layer->GetGreenChannelObject()->SetValueLimits(0, 0);
    drawn = nullptr;
    ASSERT_TRUE(layer->Visualize(drawn.GetAddressOf()));
    // The green samples are 100 and 50, so stretching over 50 to 100 gives 255 and 0.
    EXPECT_EQ(Pixels(drawn.GetRaw())[0][1], 255);
    EXPECT_EQ(Pixels(drawn.GetRaw())[1][1], 0);
    // Swapped channels.
    RasterLayerVisualization swapped{Core::Ptr<ZR::Interfaces::IRasterLayer>(layer.GetRaw())};
    // Options go in before Visualize. Red and blue are exchanged without swapRedBlue being
    // touched, so the first byte is the blue sample, 200.
    swapped.useObjectLimits = true;
    swapped.rgbMode = true;
    swapped.Visualize();
    EXPECT_EQ(Pixels(swapped.GetImage().GetImage().GetRaw())[0][0], 200);

    // Without a blue object the visible objects are blended; opacity 0 is skipped.
    layer->GetBlueChannelObject()->SetRasterColoring(ZR::Spatial::Raster::Static);
    // Only index 2, the blue plane with samples 200 and 0, stays in the blend.
    for (std::size_t i = 0; i < 4; ++i)
        layer->GetRasterObject(i)->SetOpacity(i == 2 ? 1.0 : 0.0);
    drawn = nullptr;
    ASSERT_TRUE(layer->Visualize(drawn.GetAddressOf()));
    // The blue plane in its static colour; its zero is hidden.
    EXPECT_EQ(Pixels(drawn.GetRaw()), (std::vector<Rgba>{{0, 0, 0, 255}, {0, 0, 0, 0}}));
    for (std::size_t i = 0; i < 4; ++i)
        layer->GetRasterObject(i)->SetVisible(false);
    drawn = nullptr;
    ASSERT_TRUE(layer->Visualize(drawn.GetAddressOf()));
    // With nothing visible the call still succeeds but hands back no image, so a caller has to
    // test the pointer as well as the result.
    EXPECT_FALSE(drawn);
}

TEST(RasterVisualization, ConstantChannelsKeepTheirLevel) {
    // A plain RGB image: its alpha plane is a constant 255 and, with the default limits,
    // its range has no width. Constant channels keep their value; NaN stays 0.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> rgb;
        std::vector<Rgba> expected;
    };
    // In the last case red is constant and stays 200, green already spans 0 to 255, and blue's 7
    // and 9 stretch to 0 and 255.
    const Case cases[] = {
        {"varying", {10, 20, 30, 250, 240, 230}, {{0, 0, 0, 255}, {255, 255, 255, 255}}},
        {"constant colour", {200, 30, 0, 200, 30, 0}, {{200, 30, 0, 255}, {200, 30, 0, 255}}},
        {"one constant channel", {200, 0, 7, 200, 255, 9}, {{200, 0, 0, 255}, {200, 255, 255, 255}}},
    };
    for (const Case& c : cases) {
        auto layer = NewLayer();
        auto image = MakeImage(2, 1, 1, 3, 8, c.rgb.data());
        layer->InsertRasterObject(image.GetRaw());
        // The image has three samples only; the layer supplies the alpha object itself.
        ASSERT_TRUE(layer->GetAlphaChannelObject()) << c.name;
        Core::Ptr<Pixmill::ITiffImage> drawn;
        ASSERT_TRUE(layer->Visualize(drawn.GetAddressOf())) << c.name;
        EXPECT_EQ(Pixels(drawn.GetRaw()), c.expected) << c.name;
        // The same without object limits.
        RasterLayerVisualization plain{Core::Ptr<ZR::Interfaces::IRasterLayer>(layer.GetRaw())};
        plain.useObjectLimits = false;
        plain.rgbMode = true;
        // Has to be cleared for RGB order, since the exchange is on when the flag is left alone.
        plain.swapRedBlue = false;
        plain.Visualize();
        EXPECT_EQ(Pixels(plain.GetImage().GetImage().GetRaw()), c.expected) << c.name;
    }
    // 16-bit samples: constant values beyond a byte (the alpha of 65535) are held within
    // it; explicit limits still stretch.
    auto layer = NewLayer();
    // Red is 1000 in both pixels and is held at 255, green is 5 in both and stays 5, and blue's 0
    // and 300 stretch to 0 and 255.
    const std::uint16_t values[] = {1000, 5, 0, 1000, 5, 300};
    auto image = MakeImage(2, 1, 1, 3, 16, values);
    layer->InsertRasterObject(image.GetRaw());
    Core::Ptr<Pixmill::ITiffImage> drawn;
    ASSERT_TRUE(layer->Visualize(drawn.GetAddressOf()));
    EXPECT_EQ(Pixels(drawn.GetRaw()), (std::vector<Rgba>{{255, 5, 0, 255}, {255, 5, 255, 255}}));
    layer->GetRedChannelObject()->SetValueLimits(0, 2000);
    drawn = nullptr;
    ASSERT_TRUE(layer->Visualize(drawn.GetAddressOf()));
    // 1000 / 2000 * 255 = 127.5, cut to 127.
    EXPECT_EQ(Pixels(drawn.GetRaw())[0][0], 127);
}

TEST(RasterVisualization, BlendOverRules) {
    Pixmill::TiffImage<Pixmill::PixelDataRGBA8> below(2, 1), above(2, 1), wide(3, 1), tall(2, 2);
    below.SetPixel(0, {100, 100, 100, 200});
    below.SetPixel(1, {100, 100, 100, 200});
    above.SetPixel(0, {200, 0, 50, 255});
    above.SetPixel(1, {200, 0, 50, 51});
    BlendOver(below, above);
    auto p0 = below.GetPixel(std::uint64_t{0}), p1 = below.GetPixel(std::uint64_t{1});
    EXPECT_EQ((Rgba{p0.r, p0.g, p0.b, p0.a}), (Rgba{200, 0, 50, 255}));
    // An upper alpha of 51 weighs 51 / 255 = 0.2, so red is 200 * 0.2 + 100 * 0.8 = 120, green 80
    // and blue 90. The lower alpha stays 200 instead of growing to 211 as in the usual over
    // formula.
    EXPECT_EQ((Rgba{p1.r, p1.g, p1.b, p1.a}), (Rgba{120, 80, 90, 200}));
    // The wide image differs in width only and the tall one in height only, so each message is
    // tested on its own. FAIL() ends the test if nothing is thrown.
    try {
        BlendOver(below, wide);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Width must be same");
    }
    try {
        BlendOver(below, tall);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Height must be same");
    }
}
