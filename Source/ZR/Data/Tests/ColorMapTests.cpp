/*
 * Tests colour maps from their stops, through the slot table built from them, to the colours
 * looked up and the images drawn. The presets and user-defined maps go through the exported
 * factory functions, while the table tests build ColorMap objects directly to see single slots.
 * The image tests save bars and legends as TIFF and read the pixels back with a Python script, so
 * they need Python 3 and GDAL on the machine. The last test covers the parsing of colour texts.
 */
#include <ZR/Data/ColorMap.h>
#include <ZR/Data/Exports.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Pixmill/Interfaces.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ZR::Data::Color;
using ZR::Data::ColorMap;
using ZR::Data::ColorMapStop;
using ZrTesting::ErrorCodeOf;

// A failed creation is recorded but does not stop the test, and the returned pointer may then be
// null. The preset test asserts on it before use.
Core::Ptr<ZR::Interfaces::IColorMap> Preset(int type, int length = 256) {
    Core::Ptr<ZR::Interfaces::IColorMap> map;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(ZRData_CreateColorMapFromType(type, length, 255, map.GetAddressOf(), error.GetAddressOf()));
    return map;
}

// The element size is 1, so size counts bytes. This lets the tests pass arrays that are
// deliberately too short, such as 40 bytes where three colours need 48.
Core::Ptr<Data::Interfaces::IArray> Array(const void* data, std::size_t size) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Assign(data, 1, size);
    return array;
}

Color Lookup(ZR::Interfaces::IColorMap* map, double value, double minimum, double maximum) {
    // No real colour has negative channels, so a lookup that returns true without writing its
    // result cannot match an expected colour.
    Color c{-1, -1, -1, -1};
    EXPECT_TRUE(map->GetColor(value, minimum, maximum, &c));
    return c;
}

} // namespace

TEST(ColorMap, PresetsHaveTheirNamesGroupsAndEnds) {
    struct Expected {
        const char* Name;
        const char* Group;
        Color First;
        Color Last;
    };
    // The position in this list is the type number given to the factory, so the order matters:
    // Gray is 4, Jet 5, Hot 6 and Paired 20. The colours are those expected at the two ends of the
    // range.
    const std::vector<Expected> presets = {
        {"Spring", "Sequential colormaps", {1, 0, 1, 1}, {1, 1, 0, 1}},
        {"Summer",
         "Sequential colormaps",
         {1 / 255.f, 127 / 255.f, 103 / 255.f, 1},
         {242 / 255.f, 253 / 255.f, 103 / 255.f, 1}},
        {"Autumn", "Sequential colormaps", {1, 0, 0, 1}, {1, 1, 0, 1}},
        {"Winter", "Sequential colormaps", {0, 0, 1, 1}, {0, 1, 0.5f, 1}},
        {"Gray", "Grayscale colormaps", {0, 0, 0, 1}, {1, 1, 1, 1}},
        {"Jet", "Miscellaneous colormaps", {0, 0, 0.5f, 1}, {0.5f, 0, 0, 1}},
        {"Hot", "Sequential colormaps", {0, 0, 0, 1}, {1, 235 / 255.f, 1, 1}},
        {"Cool", "Sequential colormaps", {0, 1, 1, 1}, {1, 0, 1, 1}},
        {"Binary", "Grayscale colormaps", {1, 1, 1, 1}, {0, 0, 0, 1}},
        {"Rainbow", "Miscellaneous colormaps", {0.5f, 0, 1, 1}, {1, 0, 0, 1}},
        {"Turbo",
         "Miscellaneous colormaps",
         {48 / 255.f, 18 / 255.f, 59 / 255.f, 1},
         {122 / 255.f, 5 / 255.f, 3 / 255.f, 1}},
        {"Terrain", "Miscellaneous colormaps", {0.2f, 0.2f, 0.6f, 1}, {0.929f, 0.905f, 0.901f, 1}},
        {"Viridis", "Perceptually uniform colormaps", {0.27f, 0, 0.22f, 1}, {1, 0.9f, 0.14f, 1}},
        {"Inferno", "Perceptually uniform colormaps", {0, 0, 0, 1}, {1, 1, 0.64f, 1}},
        {"Cividis", "Perceptually uniform colormaps", {0, 0.13f, 0.3f, 1}, {1, 0.9f, 0.21f, 1}},
        {"Twilight",
         "Cyclic colormaps",
         {225 / 255.f, 216 / 255.f, 226 / 255.f, 1},
         {225 / 255.f, 216 / 255.f, 225 / 255.f, 1}},
        {"Hsv", "Cyclic colormaps", {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"Spectral",
         "Diverging colormaps",
         {160 / 255.f, 3 / 255.f, 66 / 255.f, 1},
         {94 / 255.f, 79 / 255.f, 162 / 255.f, 1}},
        {"Coolwarm",
         "Diverging colormaps",
         {59 / 255.f, 77 / 255.f, 193 / 255.f, 1},
         {179 / 255.f, 3 / 255.f, 38 / 255.f, 1}},
        {"Seismic", "Diverging colormaps", {0, 0, 78 / 255.f, 1}, {127 / 255.f, 0, 1, 1}},
        {"Paired",
         "Qualitative colormaps",
         {166 / 255.f, 206 / 255.f, 227 / 255.f, 1},
         {177 / 255.f, 89 / 255.f, 40 / 255.f, 1}},
        {"Accent",
         "Qualitative colormaps",
         {127 / 255.f, 201 / 255.f, 127 / 255.f, 1},
         {102 / 255.f, 102 / 255.f, 102 / 255.f, 1}},
        {"Light",
         "Qualitative colormaps",
         {0xE6 / 255.f, 0x52 / 255.f, 0x52 / 255.f, 1},
         {0x9D / 255.f, 0xFF / 255.f, 0x7B / 255.f, 1}},
        {"Dark",
         "Qualitative colormaps",
         {0x60 / 255.f, 0x22 / 255.f, 0x22 / 255.f, 1},
         {0x49 / 255.f, 0x76 / 255.f, 0x39 / 255.f, 1}},
        {"RedYellowGreen", "Diverging colormaps", {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"Light alternative",
         "Qualitative colormaps",
         {0xa5 / 255.f, 0x3f / 255.f, 0x4e / 255.f, 1},
         {0x3f / 255.f, 0x48 / 255.f, 0x9b / 255.f, 1}},
        {"YlOrRd", "Sequential colormaps", {1, 1, 0xB2 / 255.f, 1}, {0xBD / 255.f, 0, 0x26 / 255.f, 1}},
    };
    // The loop below indexes the list up to 26, so a shorter list must stop the test here.
    ASSERT_EQ(presets.size(), 27u);
    for (int type = 0; type < 27; ++type) {
        SCOPED_TRACE(type);
        auto map = Preset(type);
        ASSERT_TRUE(map);
        EXPECT_STREQ(map->GetName(), presets[type].Name);
        EXPECT_STREQ(map->GetGroup(), presets[type].Group);
        EXPECT_FALSE(map->IsUserDefined());
        // Types 20 to 23 and 25 are the qualitative maps. Their colours are separate entries and
        // must not be blended, so these five are the ones expected to report false.
        EXPECT_EQ(map->IsInterpolated(), (type < 20 || type > 23) && type != 25) << type;
        const Color first = Lookup(map.GetRaw(), 0, 0, 1);
        const Color last = Lookup(map.GetRaw(), 1, 0, 1);
        EXPECT_EQ(first, presets[type].First);
        EXPECT_EQ(last, presets[type].Last);
    }
}

TEST(ColorMap, FactoriesCheckTheirArguments) {
    // Shared by every call in this test, none of which should succeed. The check at the end shows
    // that no failed call left a map behind.
    ZR::Interfaces::IColorMap* map = nullptr;
    auto fromType = [&](int type, int length) {
        return ErrorCodeOf(
            [&](Core::IErrorCode** e) { return ZRData_CreateColorMapFromType(type, length, 255, &map, e); });
    };
    // 27 is the first number past the last preset, which is 26.
    EXPECT_EQ(fromType(27, 256), "ColorMapType is not supported!");
    EXPECT_EQ(fromType(-1, 256), "ColorMapType must be positive!");
    EXPECT_EQ(fromType(0, 0), "Length must be greater than 0!");
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { return ZRData_CreateColorMapFromType(0, 256, 255, nullptr, e); }),
              "Pointer to a pointer of struct ZR::Interfaces::IColorMap must not be null! Address of return must be "
              "specified!");
    const std::vector<float> colors(12, 0.5f);
    // Three colours of four floats take 3 * 4 * 4 = 48 bytes. With 40 bytes the array holds only
    // two and a half, which the size check further down has to notice.
    auto colorArray = Array(colors.data(), 40);
    // Varies only the arguments under test. The group, the interpolation flag and the out pointer
    // stay the same, so each error can come only from the value that was changed.
    auto user = [&](const char* name, int n, Data::Interfaces::IArray* values, Data::Interfaces::IArray* c,
                    int length) {
        return ErrorCodeOf([&](Core::IErrorCode** e) {
            return ZRData_CreateUserDefinedColorMap(name, "g", n, values, c, length, true, &map, e);
        });
    };
    // Each call breaks one more argument in turn, and the message shows which check answered.
    // Passing null for the stop values is accepted, as the calls without them get as far as the
    // checks on the colours and the length.
    EXPECT_EQ(user(nullptr, 3, nullptr, colorArray.GetRaw(), 256), "Pointer of char must not be null!");
    EXPECT_EQ(user("u", 3, nullptr, nullptr, 256), "Pointer of struct Data::Interfaces::IArray must not be null!");
    EXPECT_EQ(user("u", 0, nullptr, colorArray.GetRaw(), 256), "nValues must be positive!");
    EXPECT_EQ(user("u", 3, nullptr, colorArray.GetRaw(), 256), "nValues must match colors array size!");
    auto good = Array(colors.data(), 48);
    const float values[3] = {0, 1, 2};
    // Eight bytes are two floats, one fewer than the three stops announced.
    auto valueArray = Array(values, 8);
    EXPECT_EQ(user("u", 3, valueArray.GetRaw(), good.GetRaw(), 256), "nValues must match values array size!");
    EXPECT_EQ(user("u", 3, nullptr, good.GetRaw(), 0), "Length must be greater than 0!");
    // Stop values that are not finite numbers cannot be placed in the table.
    const float bad[3] = {0, std::numeric_limits<float>::quiet_NaN(), 1};
    // All 12 bytes are present, so the size check passes and the NaN in the middle is what gets
    // refused.
    auto badArray = Array(bad, 12);
    EXPECT_EQ(user("u", 3, badArray.GetRaw(), good.GetRaw(), 256), "Colour map stop values must be finite numbers!");
    EXPECT_EQ(map, nullptr);
}

TEST(ColorMap, TablesFollowTheStops) {
    // Two interpolated stops: slot 254 already holds the last colour, slot 1 is 2/255 of the way.
    ColorMap gray("g", "", {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}}, true);
    EXPECT_EQ(gray.GetSlot(0), (Color{0, 0, 0, 1}));
    EXPECT_EQ(gray.GetSlot(255), (Color{1, 1, 1, 1}));
    EXPECT_EQ(gray.GetSlot(254), (Color{1, 1, 1, 1}));
    // This slot is an interpolated value, so it is compared with a tolerance, unlike the slots
    // that hold a stop's own colour.
    EXPECT_NEAR(gray.GetSlot(1).r, 2.0 / 255.0, 1e-5);
    // Steps at 0, 0.5 and 1 in four slots.
    ColorMap steps(4, 255);
    const Color a{1, 0, 0, 1}, b{0, 1, 0, 1}, c{0, 0, 1, 1};
    // Without interpolation a stop's colour holds until the next stop takes over: slots 0 and 1
    // lie before 0.5 and show the first colour, slot 2 lies past it and shows the second, and the
    // last slot shows the third.
    steps.Build({{0, a}, {0.5f, b}, {1, c}}, false);
    EXPECT_EQ(steps.GetSlot(0), a);
    EXPECT_EQ(steps.GetSlot(1), a);
    EXPECT_EQ(steps.GetSlot(2), b);
    EXPECT_EQ(steps.GetSlot(3), c);
    // Equal values: the first stop in the given order everywhere; unsorted stops are kept as given.
    ColorMap same("s", "", {{2, b}, {2, c}}, true);
    EXPECT_EQ(same.GetSlot(0), b);
    EXPECT_EQ(same.GetSlot(255), b);
    // The stop at 0 comes second in the list yet still fills slot 0, while GetStops returns the
    // list as it was given, with the stop at 1 in front.
    ColorMap unsorted("u", "", {{1, c}, {0, a}}, true);
    EXPECT_EQ(unsorted.GetSlot(0), a);
    EXPECT_EQ(unsorted.GetStops().front().color, c);
}

TEST(ColorMap, LookupClampsRunsBackwardsAndSendsNanToTheFirstSlot) {
    auto map = Preset(4);
    const Color black{0, 0, 0, 1}, white{1, 1, 1, 1};
    EXPECT_EQ(Lookup(map.GetRaw(), -5, 0, 1), black);
    EXPECT_EQ(Lookup(map.GetRaw(), 5, 0, 1), white);
    // With the minimum above the maximum the map runs backwards: 0 is the maximum end here and
    // gets the last colour.
    EXPECT_EQ(Lookup(map.GetRaw(), 0, 1, 0), white);
    // An empty range has no position to compute, so the first slot is used.
    EXPECT_EQ(Lookup(map.GetRaw(), 3, 3, 3), black);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Lookup(map.GetRaw(), nan, 0, 1), black);
    EXPECT_EQ(Lookup(map.GetRaw(), 0.5, nan, 1), black);
    // Both the distance from the minimum and the width of the range are infinite, and their
    // quotient is NaN, so this ends at the first slot like a NaN value. An infinite value in a
    // finite range is clamped to the last slot instead.
    EXPECT_EQ(Lookup(map.GetRaw(), 0.5, -inf, inf), black);
    EXPECT_EQ(Lookup(map.GetRaw(), inf, 0, 1), white);
    // The result pointer is optional: without one the call still succeeds.
    EXPECT_TRUE(map->GetColor(0.5, 0, 1, nullptr));
}

TEST(ColorMap, ValuesComeBackInTheirOrder) {
    auto hot = Preset(6);
    Core::Ptr<Data::Interfaces::IArray> values, colors;
    std::int32_t count = 0;
    ASSERT_TRUE(hot->GetValues(values.GetAddressOf(), colors.GetAddressOf(), &count, nullptr));
    ASSERT_EQ(count, 4);
    const auto* v = static_cast<const float*>(values->GetData());
    // The last stop of this preset is at 0.75, not 1. Stop values need not fill 0 to 1, and the
    // last colour is still the one at the top end of a lookup.
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
    // Four colours of four floats, 4 * 16 = 64 bytes.
    EXPECT_EQ(colors->GetSize(), 64u);
    // A map rebuilt from another keeps its stops and flags.
    ColorMap copy(hot.GetRaw());
    EXPECT_EQ(copy.GetName(), "Hot");
    EXPECT_EQ(copy.GetSlot(255), (Color{1, 235 / 255.f, 1, 1}));
    Data::Interfaces::IArray* more = nullptr;
    // Leaving out the colours pointer fails the whole call. The values pointer must stay null
    // then, or the caller would be left with an array it does not expect.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { return hot->GetValues(&more, nullptr, &count, e); }),
              "Pointer to a pointer of struct Data::Interfaces::IArray must not be null! Address of return must be "
              "specified!");
    EXPECT_EQ(more, nullptr);
}

namespace {

// The RGBA bytes GDAL reads at the points of the saved image, after its size line.
std::vector<std::string> ReadBack(Pixmill::ITiffImage* image, const std::vector<std::string>& points,
                                  const ZrTesting::TempFolder& folder) {
    // The name is fixed, so each call within a test overwrites the image of the one before.
    const std::string path = folder / "image.tif";
    EXPECT_TRUE(image->SaveToFile(path.c_str()));
    // Each point is a "column,row" text and becomes one argument. The script answers with a line
    // for the size and channel count, then one line per point, which is the order the expected
    // lists follow.
    std::vector<std::string> arguments = {"/usr/bin/python3", ZR_COLOR_MAP_TEST_DATA "/read_pixels.py", path};
    arguments.insert(arguments.end(), points.begin(), points.end());
    const auto result = ZrTesting::RunCommand(arguments);
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(ColorMap, BarsAndLegendsReadBackThroughGdal) {
    ZrTesting::TempFolder folder;
    auto gray = Preset(4);
    Core::Ptr<Pixmill::ITiffImage> bar;
    ASSERT_TRUE(gray->CreateVerticalColorBar(3, 256, false, bar.GetAddressOf(), nullptr));
    // Lowest value at the bottom; the top row shows slot floor(255 * 255 / 256) = 254, white.
    EXPECT_EQ(ReadBack(bar.GetRaw(), {"0,255", "2,0", "1,128"}, folder),
              (std::vector<std::string>{"3 256 4", "0 0 0 255", "255 255 255 255", "127 127 127 255"}));

    auto jet = Preset(5);
    Core::Ptr<Pixmill::ITiffImage> horizontal;
    ASSERT_TRUE(jet->CreateHorizontalColorBar(256, 2, true, horizontal.GetAddressOf(), nullptr));
    // Swapped: blue first. Jet starts at (0, 0, 0.5): byte 127 of blue leads.
    EXPECT_EQ(ReadBack(horizontal.GetRaw(), {"0,0", "255,1"}, folder),
              (std::vector<std::string>{"256 2 4", "127 0 0 255", "0 0 127 255"}));

    auto paired = Preset(20);
    Core::Ptr<Pixmill::ITiffImage> legend;
    ASSERT_TRUE(paired->CreateHorizontalLegend(12, 1, false, legend.GetAddressOf(), nullptr));
    // Column i shows stop round(i * 11 / 12): column 6 stop 6, column 11 stop 10.
    EXPECT_EQ(ReadBack(legend.GetRaw(), {"0,0", "6,0", "11,0"}, folder),
              (std::vector<std::string>{"12 1 4", "166 206 227 255", "253 191 111 255", "255 255 153 255"}));

    Core::Ptr<Pixmill::ITiffImage> vertical;
    ASSERT_TRUE(paired->CreateVerticalLegend(2, 12, false, vertical.GetAddressOf(), nullptr));
    // The vertical legend runs from the bottom up, so row 11 shows stop 0 and row 0 shows stop 10,
    // the same two colours as the ends of the horizontal one.
    EXPECT_EQ(ReadBack(vertical.GetRaw(), {"0,11", "1,0"}, folder),
              (std::vector<std::string>{"2 12 4", "166 206 227 255", "255 255 153 255"}));
}

TEST(ColorMap, ColourTexts) {
    // In the short form each digit is doubled: F becomes FF or 255, and A becomes AA or 170. Alpha
    // is 1 when the text has none. The length argument counts the # sign too.
    EXPECT_EQ(ZR::Data::ParseColorText("#F0A", 4), (Color{1, 0, 170 / 255.f, 1}));
    EXPECT_EQ(ZR::Data::ParseColorText("#10203040", 9), (Color{16 / 255.f, 32 / 255.f, 48 / 255.f, 64 / 255.f}));
    // Number parsing stops at the first character that is not a hex digit, so "1G" is read as 1
    // and no error is raised. Only a pair that starts with such a character fails, as in the last
    // case below.
    EXPECT_EQ(ZR::Data::ParseColorText("#1G2030", 7).r, 1 / 255.f);
    ZR_EXPECT_THROW_MESSAGE(ZR::Data::ParseColorText("", 0),
                            "String length is invalid. Only RGB, RRGGBB or RRGGBBAA is supported");
    // Three characters are also a wrong length, so this message shows that a missing # is noticed
    // before the length. The empty text is the exception and gets the length message.
    ZR_EXPECT_THROW_MESSAGE(ZR::Data::ParseColorText("F00", 3), "String must start with #");
    ZR_EXPECT_THROW_MESSAGE(ZR::Data::ParseColorText("#F0", 3),
                            "String length is invalid. Only RGB, RRGGBB or RRGGBBAA is supported");
    ZR_EXPECT_THROW_MESSAGE(ZR::Data::ParseColorText("#G00000", 7), "invalid stoul argument");
}
