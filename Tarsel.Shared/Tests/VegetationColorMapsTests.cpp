// The vegetation module's colour maps, legend labels, renderers and image opening.

#include "TarselFakes.h"

#include <Core/Ptr.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>
#include <Tarsel/Modules/Vegetation/ColorMaps.h>
#include <Tarsel/Modules/Vegetation/RasterImage.h>
#include <Tarsel/Modules/Vegetation/Renderer.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZR/Extensions/CVGrid.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace Vegetation = Tarsel::Modules::Vegetation;
using Color = Vegetation::Color;

// The map writes through an out-parameter, so the colour starts zeroed; a map that wrote nothing
// would read as transparent black.
Color ColorAt(const Core::Ptr<ZR::Interfaces::IColorMap>& map, double value, double minimum, double maximum) {
    Color color{};
    map->GetColor(value, minimum, maximum, &color);
    return color;
}

// Red sits in the highest byte and alpha in the lowest. 0x1A964100 becomes 26/255, 150/255, 65/255
// and an alpha of 0. The shifts work on an unsigned value, so a red of 0xFF in the top byte stays
// positive.
Color Hex(std::uint32_t rgba) {
    return Color{float((rgba >> 24) & 0xFF) / 255.0f, float((rgba >> 16) & 0xFF) / 255.0f,
                 float((rgba >> 8) & 0xFF) / 255.0f, float(rgba & 0xFF) / 255.0f};
}

// The default tolerance lies far below one 8-bit step (1/255, about 0.0039), so a neighbouring
// byte value fails. Passing 0 asks for identical floats.
void ExpectColor(const Color& actual, const Color& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

// One table drives all five maps; each sample is looked up with the minimum and maximum of its own
// case.
TEST(VegetationColorMaps, EveryMapHasItsNameGroupAndColours) {
    struct Sample {
        // In the units of the case's range, not scaled to 0..1; it may lie outside the range to
        // test the ends.
        double value;
        std::uint32_t rgba;
    };
    struct Case {
        const char* label;
        Core::Ptr<ZR::Interfaces::IColorMap> map;
        const char* name;
        const char* group;
        double minimum;
        double maximum;
        std::vector<Sample> samples;
    };
    // Values beyond the range take the end colours: -3 and 9 on 0..1 give the red and green ends,
    // 12 on 0..5 gives the last ChmMidVeg colour. ChmMidVeg holds a colour until the next whole
    // metre, so 1.99 still looks like 1, and everything sampled below 1 has alpha 0 and is
    // invisible.
    const std::vector<Case> cases = {
        {"RedYellowGreen",
         Vegetation::CreateRedYellowGreenRamp(),
         "RedYellowGreen",
         "Custom",
         0,
         1,
         {{0, 0xFF0000FF}, {1, 0x00FF00FF}, {-3, 0xFF0000FF}, {9, 0x00FF00FF}}},
        {"RedBlackGreen",
         Vegetation::CreateRedBlackGreenRamp(),
         "RedBlackGreen",
         "Custom",
         -1,
         1,
         {{-1, 0xFF5DC4FF}, {0, 0x000000FF}, {1, 0xFFEF00FF}}},
        {"ChmMidVeg",
         Vegetation::CreateChmMidVegRamp(),
         "ChmMidVeg",
         "Vegetation",
         0,
         5,
         {{0, 0x1A964100},
          {0.99, 0x1A964100},
          {1, 0x1A9641FF},
          {1.99, 0x1A9641FF},
          {2, 0xA6D96AFF},
          {3, 0xFFFFBFFF},
          {4, 0xFDAE61FF},
          {5, 0xD7191CFF},
          {12, 0xD7191CFF}}},
        {"DtmColor", Vegetation::CreateDtmColorRamp(), "DtmColor", "Custom", 0, 1, {{0, 0xD7D7D7FF}, {1, 0x5A5A5AFF}}},
        {"NormalsColor",
         Vegetation::CreateNormalsColorRamp(),
         "NormalsColor",
         "Custom",
         0,
         1,
         {{0, 0x5AC5E3FF}, {1, 0xD227A9FF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Fatal, because the map is dereferenced on the next lines; a null map ends the whole
        // test, not just this case.
        ASSERT_FALSE(c.map.IsEmpty());
        EXPECT_STREQ(c.map->GetName(), c.name);
        EXPECT_STREQ(c.map->GetGroup(), c.group);
        for (const Sample& sample : c.samples) {
            SCOPED_TRACE(sample.value);
            ExpectColor(ColorAt(c.map, sample.value, c.minimum, c.maximum), Hex(sample.rgba));
        }
    }
    // The flag has to agree with the samples above: ChmMidVeg jumps from 0.99 to 1 without a
    // blend, so it must report no interpolation.
    EXPECT_FALSE(Vegetation::CreateChmMidVegRamp()->IsInterpolated());
    EXPECT_TRUE(Vegetation::CreateRedBlackGreenRamp()->IsInterpolated());
    // A new map on every call.
    EXPECT_NE(Vegetation::CreateDtmColorRamp().GetRaw(), Vegetation::CreateDtmColorRamp().GetRaw());
}

// Reads the blend between the two stops next to zero. None of the channels may exceed the limits
// of 64, 64 and 21 out of 255, which are compared as floats with a small allowance for rounding.
TEST(VegetationColorMaps, RedBlackGreenIsNearlyBlackAroundZero) {
    const auto map = Vegetation::CreateRedBlackGreenRamp();
    // The step is added up in floating point, so the last pass may stop just short of 0.05; the
    // stop list below checks that value itself.
    for (double value = -0.05; value <= 0.05; value += 0.005) {
        SCOPED_TRACE(value);
        const Color color = ColorAt(map, value, -1, 1);
        EXPECT_LE(color.r, 64.0f / 255.0f + 1e-5f);
        EXPECT_LE(color.g, 64.0f / 255.0f + 1e-5f);
        EXPECT_LE(color.b, 21.0f / 255.0f + 1e-5f);
    }
    // The seven stops keep their order and values.
    Core::Ptr<Data::Interfaces::IArray> values, colors;
    std::int32_t count = 0;
    // Returns the stops and their colours as two arrays with a shared count. The result must be
    // checked before the arrays are touched.
    ASSERT_TRUE(map->GetValues(values.GetAddressOf(), colors.GetAddressOf(), &count, nullptr));
    // Fatal, because the copy below reads exactly seven floats whatever the array holds.
    ASSERT_EQ(count, 7);
    std::vector<float> stops(7);
    std::memcpy(stops.data(), values->GetData(), 7 * sizeof(float));
    // Exact comparison works because both sides are the same float literals; written as doubles,
    // -0.05 would differ from the stored float.
    EXPECT_EQ(stops, (std::vector<float>{-1.0f, -0.5f, -0.05f, 0.0f, 0.05f, 0.5f, 1.0f}));
}

// Compares the CHM ramp with preset 12 over the range 0..1 and then probes the limits of the
// preset numbers.
TEST(VegetationColorMaps, ChmRampIsThePresetViridis) {
    const auto chm = Vegetation::CreateChmRamp();
    const auto preset = Vegetation::CreatePresetColorMap(12);
    EXPECT_STREQ(chm->GetName(), "Viridis");
    for (double value = 0; value <= 1.0; value += 0.01)
        ExpectColor(ColorAt(chm, value, 0, 1), ColorAt(preset, value, 0, 1), 0.0f);
    // The two ends fail differently: 27 is refused as an unknown type, -1 already for its sign.
    // The texts are part of what is checked, so rewording one breaks this test.
    ZR_EXPECT_THROW_MESSAGE(Vegetation::CreatePresetColorMap(27), "ColorMapType is not supported!");
    ZR_EXPECT_THROW_MESSAGE(Vegetation::CreatePresetColorMap(-1), "ColorMapType must be positive!");
    // An empty colour list is refused instead of giving a map without stops.
    ZR_EXPECT_THROW_MESSAGE(Vegetation::CreateColorMapFromColors("x", "y", {}), "nValues must be positive!");
}

TEST(VegetationColorMaps, LegendLabels) {
    // The list has seven entries for five heights; the empty strings are places in the legend
    // without text and must keep their position.
    EXPECT_EQ(Vegetation::GetChmMidVegLabels(), (std::vector<std::string>{"1 m", "", "2 m", "3 m", "4 m", "", "5 m"}));
    // Five labels at even quarters of the maximum: 20 / 4 gives steps of 5. For 25 the raw values
    // are 6.25, 12.5 and 18.75, which print as 6, 12 and 19.
    EXPECT_EQ(Vegetation::GetHeightLabels(20), (std::vector<std::string>{"0 m", "5 m", "10 m", "15 m", "20 m"}));
    // Rounded to whole metres; halves to even as the standard formatting does.
    EXPECT_EQ(Vegetation::GetHeightLabels(25), (std::vector<std::string>{"0 m", "6 m", "12 m", "19 m", "25 m"}));
    // A low maximum repeats labels: 0.5 rounds to the even 0, and 1.5 to the even 2.
    EXPECT_EQ(Vegetation::GetHeightLabels(2), (std::vector<std::string>{"0 m", "0 m", "1 m", "2 m", "2 m"}));
    EXPECT_EQ(Vegetation::GetDirectionLabels(), (std::vector<std::string>{"\u2B68", "\u2B63", "\u2B66"}));
}

// Raster objects over layers in EPSG:3794, one metre pixels, north up.
class VegetationRenderer : public ::testing::Test {
protected:
    // The values are read row by row and must number exactly width x height, since the copy takes
    // its length from the vector and not from the image. The reference stays usable for the rest
    // of the test because the fixture keeps the layer.
    ZR::Spatial::Raster::impl::RasterObject& Make(std::int32_t width, std::int32_t height,
                                                  const std::vector<float>& values) {
        auto layer = Core::MakeObject<ZR::Spatial::Raster::impl::RasterLayer>(500000.0, 100000.0, 500000.0 + width,
                                                                              100000.0 + height);
        // Source and target are the same system, so no reprojection stands between the given
        // values and the pixels.
        layer->SetSourceCrs(ZR::Spatial::Projection::RequireCrsFromEpsg(3794).GetRaw());
        layer->SetTargetCrs(ZR::Spatial::Projection::RequireCrsFromEpsg(3794).GetRaw());
        auto* object = dynamic_cast<ZR::Spatial::Raster::impl::RasterObject*>(layer->CreateRasterObject(width, height));
        // Throws because the ASSERT macros need a void function and this one returns a reference.
        if (object == nullptr)
            throw std::runtime_error("no raster object");
        // Treats the image as one unbroken run of floats starting at pixel (0, 0), so there may be
        // no padding between rows.
        std::memcpy(object->GetImage()->GetData(0, 0), values.data(), values.size() * sizeof(float));
        // The local pointer ends with this call; this copy keeps the layer alive behind the
        // returned reference.
        m_layers.push_back(layer);
        return *object;
    }

    // A ridge and a pit, so that shades differ with the light's direction.
    static std::vector<float> Terrain(std::int32_t width, std::int32_t height) {
        // Filled with x running fastest, the order in which Make copies. The x * y term makes the
        // slope change along both axes, so swapped or mirrored axes would not give the same
        // shades. Pixel (0, 1) is 2.0.
        std::vector<float> values;
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                values.push_back(float(3.0 * std::sin(x * 0.7) + 2.0 * y + 0.5 * x * y));
        return values;
    }

    // A second way to the same picture: the shades come from the grid directly and are turned into
    // greys here, without ShadeToGrey, so a mistake there cannot hide on both sides of the
    // comparison.
    static std::vector<std::uint8_t> ExpectedGreys(ZR::Interfaces::IRasterObject* object, double zenith,
                                                   double azimuth) {
        ZR::Extensions::CVGrid grid(object);
        grid.ApplyHillShade(zenith, azimuth);
        std::vector<std::uint8_t> greys;
        for (std::int32_t y = 0; y < grid.height; ++y)
            for (std::int32_t x = 0; x < grid.width; ++x) {
                // The matrix is addressed row first, the other way round from the pixel calls
                // elsewhere in this fixture.
                const double shade = grid.matrix.at<double>(y, x);
                // NaN needs its own test because NaN <= 0 is false, and converting NaN to an
                // integer is undefined. The upper bound keeps a shade above 1 from overflowing the
                // byte.
                greys.push_back(shade <= 0 || std::isnan(shade) ? 0
                                                                : std::uint8_t(std::trunc(std::min(shade, 1.0) * 255)));
            }
        return greys;
    }

    // Draws the object through its installed callback into an RGBA target and returns one byte per
    // pixel, row by row. It has to follow RenderDtm; without a callback it throws.
    static std::vector<std::uint8_t> Rendered(ZR::Spatial::Raster::impl::RasterObject& object, std::int32_t width,
                                              std::int32_t height) {
        Pixmill::TiffImage<Pixmill::PixelDataRGBA8> target(width, height);
        const auto callback = object.GetCustomColorMapCallback();
        if (callback == nullptr)
            throw std::runtime_error("no render callback");
        // The context belongs to the callback and is handed back exactly as the object stores it.
        callback(&object, target.GetImage().GetRaw(), object.GetCustomColorMapContext());
        std::vector<std::uint8_t> greys;
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                // Keeping only red is enough because the checks below require equal channels and
                // full opacity.
                const auto pixel = target.GetPixel(x, y);
                EXPECT_EQ(pixel.r, pixel.g);
                EXPECT_EQ(pixel.r, pixel.b);
                EXPECT_EQ(pixel.a, 255);
                greys.push_back(pixel.r);
            }
        return greys;
    }

    // Holds each layer made by Make until the test ends. Every test has its own fixture, so the
    // list starts empty.
    std::vector<Core::Ptr<ZR::Spatial::Raster::impl::RasterLayer>> m_layers;
};

TEST_F(VegetationRenderer, ShadesBecomeGreys) {
    // Shades are cut, not rounded: 0.5 x 255 = 127.5 gives 127, and 0.999 x 255 = 254.745 gives
    // 254. Negative shades and NaN become black, and anything above 1 stays at 255.
    const struct {
        double shade;
        int grey;
    } cases[] = {{1.0, 255},
                 {0.5, 127},
                 {0.999, 254},
                 {-0.25, 0},
                 {0.0, 0},
                 {1.5, 255},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shade);
        EXPECT_EQ(Vegetation::Renderer::ShadeToGrey(c.shade), c.grey);
    }
}

TEST_F(VegetationRenderer, RenderDtmShadesWithTheConfiguredLight) {
    TarselTests::ModuleInstanceFake instance;
    instance.Parameters = Tarsel::CreateDefaultPipelineConfiguration();
    // Read from the same configuration that RenderDtm gets, so the test follows changed defaults.
    // The two angles must differ, or the swapped picture below would be the same.
    const double azimuth = Tarsel::GetPipelineValue<double>(instance.Parameters, "Lidar.Visualization.Azimuth");
    const double zenith = Tarsel::GetPipelineValue<double>(instance.Parameters, "Lidar.Visualization.Zenith");
    constexpr std::int32_t width = 12, height = 9;
    auto& object = Make(width, height, Terrain(width, height));
    // Shows that the callback found later was installed by RenderDtm.
    EXPECT_EQ(object.GetCustomColorMapCallback(), nullptr);

    Vegetation::Renderer::RenderDtm(&instance, object);
    EXPECT_STREQ(object.GetLabel(), "Hillshade");
    const std::vector<std::uint8_t> greys = Rendered(object, width, height);
    EXPECT_EQ(greys, ExpectedGreys(&object, zenith, azimuth));
    // The zenith goes first: the angles swapped give another picture.
    EXPECT_NE(greys, ExpectedGreys(&object, azimuth, zenith));

    // Light from straight above a flat raster: the whole picture white.
    instance.Parameters.at(Tarsel::ToPipelineKey("Lidar.Visualization.Zenith")).value = "0";
    // A level surface faces a zenith of 0 squarely at any azimuth, so its shade is 1 and the grey
    // 255.
    auto& flat = Make(4, 4, std::vector<float>(16, 100.0f));
    Vegetation::Renderer::RenderDtm(&instance, flat);
    EXPECT_EQ(Rendered(flat, 4, 4), std::vector<std::uint8_t>(16, 255));
}

// Both functions must read their settings before they touch the object; writing first would leave
// it half changed when the lookup throws.
TEST_F(VegetationRenderer, MissingSettingsChangeNothing) {
    TarselTests::ModuleInstanceFake instance;
    instance.Parameters = Tarsel::CreateDefaultPipelineConfiguration();
    instance.Parameters.erase(Tarsel::ToPipelineKey("Lidar.Visualization.Zenith"));
    instance.Parameters.erase(Tarsel::ToPipelineKey("Lidar.Visualization.MaxChmHeight"));
    auto& object = Make(3, 3, std::vector<float>(9, 1.0f));
    // Copied into a string, so the later comparison does not depend on the text the object holds
    // by then.
    const std::string label = object.GetLabel();
    ZR_EXPECT_THROW_MESSAGE(Vegetation::Renderer::RenderDtm(&instance, object),
                            "Key with name [Lidar.Visualization.Zenith] does not exists in configuration!");
    EXPECT_EQ(object.GetLabel(), label);
    EXPECT_EQ(object.GetCustomColorMapCallback(), nullptr);

    // Neither number is the 0 that a CHM style sets as its minimum, so a write before the failed
    // lookup would show.
    object.SetValueLimits(3, 4);
    ZR_EXPECT_THROW_MESSAGE(Vegetation::Renderer::GetChmStyle(&instance, object),
                            "Key with name [Lidar.Visualization.MaxChmHeight] does not exists in configuration!");
    EXPECT_EQ(object.GetMinValueLimit(), 3);
    EXPECT_EQ(object.GetMaxValueLimit(), 4);
}

TEST_F(VegetationRenderer, ChmStyleRunsFromZeroToTheMaximumHeightOnViridis) {
    TarselTests::ModuleInstanceFake instance;
    instance.Parameters = Tarsel::CreateDefaultPipelineConfiguration();
    // Settings are stored as text. 31.5 has an exact binary form, so the parsed value can be
    // compared without a tolerance.
    instance.Parameters.at(Tarsel::ToPipelineKey("Lidar.Visualization.MaxChmHeight")).value = "31.5";
    Vegetation::Renderer::RenderingOptions options;
    // A start value other than 0 shows that the minimum is overwritten and not merely left at a
    // default.
    options.minValue = -7;
    Vegetation::Renderer::GetChmStyle(&instance, options);
    EXPECT_EQ(options.minValue, 0.0);
    EXPECT_EQ(options.maxValue, 31.5);
    EXPECT_EQ(options.colorMap.GetName(), "Viridis");
    // The name alone would also fit a map with other colours, so the whole table is compared.
    EXPECT_EQ(options.colorMap.GetTable(), ZR::Data::ColorMap(ZR::Data::ColorMapType::Viridis).GetTable());

    auto& object = Make(2, 2, std::vector<float>(4, 1.0f));
    // The overload for raster objects ends in the same style, with the range held in the value
    // limits.
    Vegetation::Renderer::GetChmStyle(&instance, object);
    EXPECT_EQ(object.GetMinValueLimit(), 0.0);
    EXPECT_EQ(object.GetMaxValueLimit(), 31.5);
    EXPECT_EQ(object.colorMap.GetName(), "Viridis");
}

TEST(VegetationRasterImage, OpensTiffAndOtherImagesWithTheirGeoreference) {
    ZrTesting::TempFolder folder;
    const std::string tiff = (folder.Path() / "a.tif").string();
    const std::string png = (folder.Path() / "b.png").string();
    // Six by four pixels over 12 m by 8 m make pixels of 2 m, each with the value 9.
    ASSERT_EQ(ZrTesting::RunCommand({"gdal_create", "-outsize", "6", "4", "-ot", "Byte", "-burn", "9", "-a_srs",
                                     "EPSG:3794", "-a_ullr", "500000", "101000", "500012", "100992", tiff})
                  .status,
              0);
    // The world file carries the georeference of the PNG, so this covers the way for images that
    // are not TIFF.
    ASSERT_EQ(ZrTesting::RunCommand({"gdal_translate", "-q", "-of", "PNG", "-co", "WORLDFILE=YES", tiff, png}).status,
              0);
    for (const std::string& path : {tiff, png}) {
        SCOPED_TRACE(path);
        const Pixmill::ImageBase image = Vegetation::OpenRasterImage(path);
        ASSERT_FALSE(image.IsEmpty());
        EXPECT_EQ(image.Width(), 6);
        EXPECT_EQ(image.Height(), 4);
        // The last pixel of the last row, which a wrong width or row stride would miss.
        EXPECT_EQ(*image.GetPixelAddress(5, 3), 9);
        Core::Ptr<Pixmill::ITransform> transform;
        ASSERT_TRUE(image.GetImage()->GetTransform(transform.GetAddressOf()));
        double scale[3], origin[3], rotation[3];
        transform->GetParameters(scale, origin, rotation);
        // Both files must give the outer corner. A world file stores the centre of the first
        // pixel, here 500001 and 100999, so half a pixel has to be taken off for the PNG.
        EXPECT_DOUBLE_EQ(origin[0], 500000);
        EXPECT_DOUBLE_EQ(origin[1], 101000);
        EXPECT_DOUBLE_EQ(scale[0], 2);
        // Only the size is fixed here; the sign of the y scale may be either.
        EXPECT_DOUBLE_EQ(std::abs(scale[1]), 2);
    }
    ZR_EXPECT_THROW_MESSAGE(Vegetation::OpenRasterImage((folder.Path() / "missing.tif").string()), "Invalid file!");
    const std::string text = (folder.Path() / "text.tif").string();
    // The path travels as $0, so the shell never parses it and spaces in it do no harm.
    ZrTesting::RunCommand({"/bin/sh", "-c", "printf 'not an image' > \"$0\"", text});
    ZR_EXPECT_THROW_MESSAGE(Vegetation::OpenRasterImage(text), "Invalid file!");
}

} // namespace
