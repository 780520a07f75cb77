// The view link as the copy-link command and the findings write it: the scheme by the
// server's tier, the four numbers in their shortest round-trip form, the raster names as given.
#include <Arb/ViewLink.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using Box = Geometry::BoundingBox<Geometry::Point2<double>>;

struct LinkCase {
    std::int32_t tier;
    Box extent;
    std::optional<std::vector<std::string>> rasters;
    const char* expected;
};

TEST(ViewLink, SchemeNumbersAndRasters) {
    const Box box{{100.0, 200.0}, {150.5, 260.0}};
    const LinkCase cases[] = {
        {4, box, std::nullopt, "brambor:view?extent=100,200,150.5,260"},
        {3, box, std::nullopt, "brambor-test:view?extent=100,200,150.5,260"},
        {1, box, std::nullopt, "brambor-locl:view?extent=100,200,150.5,260"},
        {2, box, std::nullopt, "brambor-dev:view?extent=100,200,150.5,260"},
        {7, box, std::nullopt, "brambor-:view?extent=100,200,150.5,260"},
        {0, box, std::nullopt, "brambor-:view?extent=100,200,150.5,260"},
        {4, box, std::vector<std::string>{"A b", "C"}, "brambor:view?extent=100,200,150.5,260&rasters=A b,C"},
        {4, box, std::vector<std::string>{}, "brambor:view?extent=100,200,150.5,260&rasters="},
        {4, box, std::vector<std::string>{"Chm"}, "brambor:view?extent=100,200,150.5,260&rasters=Chm"},
        // The exponent form only where it is shorter; negative values and fractions as they read back.
        {4, Box{{400000.0, 395000.0}, {-0.1, 1e-7}}, std::nullopt, "brambor:view?extent=4e+05,395000,-0.1,1e-07"},
        {4, Box{{0.30000000000000004, 107000.25}, {1234567.125, -0.0}}, std::nullopt,
         "brambor:view?extent=0.30000000000000004,107000.25,1234567.125,-0"},
        // A box never extended is written with its empty state's values; the writer does not check it.
        {4, Box::Empty(), std::nullopt,
         "brambor:view?extent=1.7976931348623157e+308,1.7976931348623157e+308,-1.7976931348623157e+308,"
         "-1.7976931348623157e+308"},
    };
    for (const LinkCase& c : cases)
        EXPECT_EQ(Arb::impl::WriteViewLink(c.tier, c.extent, c.rasters), c.expected) << c.expected;
}

// Each number reads back as the same double.
TEST(ViewLink, NumbersReadBack) {
    const double values[] = {395123.456789, 1.0 / 3.0, 107000.1, 2.2250738585072014e-308, 123456789012345678.0};
    for (const double value : values) {
        const std::string link = Arb::impl::WriteViewLink(4, Box{{value, 0.0}, {0.0, 0.0}}, std::nullopt);
        const std::string text = link.substr(link.find('=') + 1, link.find(',') - link.find('=') - 1);
        EXPECT_EQ(std::stod(text), value) << text;
    }
}

} // namespace
