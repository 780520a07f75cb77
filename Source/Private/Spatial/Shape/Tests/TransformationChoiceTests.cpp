// The transformation choice: direct when both systems are linked to WGS 84, through
// WGS 84 otherwise, a no-op when a system is missing or both have one EPSG code; each
// path gives the coordinates of PROJ's own cs2cs.
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

using namespace ZR::Spatial::Shape;
using Point = Geometry::Point3<double>;

namespace {

Core::Ptr<ZR::Interfaces::ICrs> Crs(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    if (!ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf(), nullptr))
        return nullptr;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    epsg->CreateCrs(code, crs.GetAddressOf());
    return crs;
}

Core::Ptr<ZR::Interfaces::ICrs> CrsFromText(const char* definition) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    ZRSpatialProjection_CreateCrsFromOgcWkt(definition, "", crs.GetAddressOf(), nullptr);
    return crs;
}

enum class Path { NoOp, Direct, ThroughWgs84 };

Point Through(ZR::Interfaces::ICrsTransformation* transformation, Point point) {
    double record[4] = {point.x, point.y, point.z, 0.0};
    EXPECT_TRUE(transformation->TransformPoints(1, record));
    return {record[0], record[1], record[2]};
}

// One point through a path of the projection library itself.
Point ByPath(Path path, ZR::Interfaces::ICrs* source, ZR::Interfaces::ICrs* target, Point point) {
    Core::Ptr<ZR::Interfaces::ICrsTransformation> transformation;
    const bool made =
        path == Path::Direct
            ? ZRSpatialProjection_CreateCrsTransformation(source, target, transformation.GetAddressOf(), nullptr)
            : ZRSpatialProjection_CreateCrsTransformationWithIntermediateWgs84Transform(
                  source, target, transformation.GetAddressOf(), nullptr);
    EXPECT_TRUE(made);
    return made ? Through(transformation.GetRaw(), point) : Point{};
}

// cs2cs over a chain of EPSG codes (one call per step, so a chain through 4326 is the
// path through WGS 84); the first two numbers of its last answer.
Point Cs2cs(const std::vector<std::string>& codes, Point point) {
    ZrTesting::TempFolder folder;
    std::string input = std::to_string(point.x) + " " + std::to_string(point.y);
    for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
        const std::string path = (folder.Path() / ("step" + std::to_string(i))).string();
        std::ofstream(path) << input << '\n';
        const auto answer =
            ZrTesting::RunCommand({"cs2cs", "-f", "%.10f", "EPSG:" + codes[i], "EPSG:" + codes[i + 1], path});
        EXPECT_EQ(answer.status, 0);
        std::istringstream numbers(answer.output);
        std::string first, second;
        numbers >> first >> second;
        input = first + " " + second;
    }
    std::istringstream numbers(input);
    Point result{};
    numbers >> result.x >> result.y;
    return result;
}

double Distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct ChoiceCase {
    std::int32_t Source;
    std::int32_t Target;
    Path Expected;
    Point Sample;
};

} // namespace

TEST(TransformationChoice, LinksToWgs84) {
    // Datum shifts declared in the PROJ.4 text, WGS 84 and web Mercator have a link;
    // a system PROJ knows several shifts for (Belge 1972) has none.
    for (std::int32_t linked : {3912, 3794, 4326, 3857})
        EXPECT_TRUE(HasWgs84Link(Crs(linked).GetRaw())) << linked;
    EXPECT_FALSE(HasWgs84Link(Crs(31370).GetRaw()));
    EXPECT_FALSE(HasWgs84Link(Crs(27700).GetRaw()));
}

// Each case's point has a direct and a WGS 84 path that differ, so the coordinates show
// the path taken; each path agrees with cs2cs.
TEST(TransformationChoice, ChoosesThePathAndMatchesCs2cs) {
    const ChoiceCase cases[] = {
        {3912, 3794, Path::Direct, {462000, 101000, 0}},        // Slovene grid to D96/TM
        {31370, 3912, Path::ThroughWgs84, {150000, 170000, 0}}, // Belgian Lambert to the Slovene grid
        {27700, 3912, Path::ThroughWgs84, {400000, 300000, 0}}, // British grid to the Slovene grid
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Source) + " -> " + std::to_string(c.Target));
        auto source = Crs(c.Source), target = Crs(c.Target);
        ASSERT_TRUE(source && target);
        const Point direct = ByPath(Path::Direct, source.GetRaw(), target.GetRaw(), c.Sample);
        const Point through = ByPath(Path::ThroughWgs84, source.GetRaw(), target.GetRaw(), c.Sample);
        ASSERT_GT(Distance(direct, through), 0.05) << "the two paths must differ for the case to tell";

        const CrsTransformationChoice choice = CreateCrsTransformation(source.GetRaw(), target.GetRaw());
        EXPECT_FALSE(choice.IsNoOp());
        Point chosen = c.Sample;
        choice.Transform(&chosen, &chosen + 1);
        const Point& expected = c.Expected == Path::Direct ? direct : through;
        EXPECT_LT(Distance(chosen, expected), 1e-6);

        const std::string from = std::to_string(c.Source), to = std::to_string(c.Target);
        EXPECT_LT(Distance(direct, Cs2cs({from, to}, c.Sample)), 1e-3);
        EXPECT_LT(Distance(through, Cs2cs({from, "4326", to}, c.Sample)), 1e-3);
    }
}

TEST(TransformationChoice, NoOpWhenASystemIsMissingOrTheCodesAgree) {
    auto slovenia = Crs(3912);
    // Another definition of the same code: a different datum shift, still code 3912.
    auto shifted = CrsFromText(
        "PROJCS[\"MGI / Slovene National Grid\",GEOGCS[\"MGI\",DATUM[\"Militar_Geographische_Institute\","
        "SPHEROID[\"Bessel 1841\",6377397.155,299.1528128],TOWGS84[426.9,142.6,460.1,4.91,4.49,-12.42,17.1]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
        "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15],PARAMETER[\"scale_factor\",0.9999],"
        "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",-5000000],UNIT[\"metre\",1],"
        "AUTHORITY[\"EPSG\",\"3912\"]]");
    ASSERT_TRUE(slovenia && shifted);
    ASSERT_EQ(shifted->GetSrsId(), 3912);
    const Point sample{462000, 101000, 300};
    for (const auto& [from, to] :
         {std::pair{slovenia.GetRaw(), shifted.GetRaw()},
          std::pair{static_cast<ZR::Interfaces::ICrs*>(nullptr), slovenia.GetRaw()},
          std::pair{slovenia.GetRaw(), static_cast<ZR::Interfaces::ICrs*>(nullptr)},
          std::pair{static_cast<ZR::Interfaces::ICrs*>(nullptr), static_cast<ZR::Interfaces::ICrs*>(nullptr)}}) {
        const CrsTransformationChoice choice = CreateCrsTransformation(from, to);
        EXPECT_TRUE(choice.IsNoOp());
        EXPECT_TRUE(choice.HasTransformation());
        Point point = sample;
        choice.Transform(&point, &point + 1);
        EXPECT_EQ(point, sample);
        EXPECT_EQ(Through(choice.GetTransformation(), sample), sample);
    }
}
