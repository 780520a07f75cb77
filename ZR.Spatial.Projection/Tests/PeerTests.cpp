// Coordinates and texts against PROJ's own command-line tools (cs2cs, projinfo).
#include "ProjectionTestSupport.h"

#include <ZrTesting/TempFolder.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <vector>

namespace ProjectionTests {
namespace {

// Four adjacent doubles with nothing between them. The address of the first x is passed to
// TransformPoints as the start of a whole list, so another field or another order would shift what
// the library reads.
struct Point {
    double x, y, z, m;
};

// The box from which a case draws its points. It has to lie where both systems of the case give
// finite coordinates, since the test asserts exactly that.
enum class Region { Slovenia, World, UtmZone33 };

// Systems whose authority order puts latitude (or northing) first: cs2cs is told to swap them.
bool LatitudeFirst(std::int32_t code) {
    // Membership decides the swap options in Cs2cs. A latitude-first system used in a case but
    // absent here would be compared with its axes exchanged, 46 against 14.5.
    static const std::set<std::int32_t> codes = {4326, 4979, 4258};
    return codes.count(code) != 0;
}

std::vector<Point> GeographicPoints(Region region, bool threeD) {
    // The fixed seed gives the same points on each run, so a failing index can be looked at again.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> height(-50, 2800);
    double west = 13.4, east = 16.6, south = 45.4, north = 46.9;
    if (region == Region::World)
        west = -179.5, east = 179.5, south = -84, north = 84;
    else if (region == Region::UtmZone33)
        west = 12, east = 18, south = 0.5, north = 83;
    std::uniform_real_distribution<double> lon(west, east), lat(south, north);
    // 120 random points and two corners make 122 for a case, which is also the number of lines
    // expected back from cs2cs.
    std::vector<Point> points(120);
    for (Point& p : points)
        p = {lon(random), lat(random), threeD ? height(random) : 0.0, 0};
    // Corners of the region.
    points.push_back({west, south, 0, 0});
    points.push_back({east, north, 0, 0});
    return points;
}

std::string Epsg(std::int32_t code) { return "EPSG:" + std::to_string(code); }

// cs2cs over the points from one system to another, in longitude-latitude order.
std::vector<Point> Cs2cs(const std::string& inputFile, std::int32_t source, std::int32_t target) {
    // Ten decimals keep the rounding of the output well below the tolerance for degrees, which is
    // about 9e-9.
    std::string command = "cs2cs -d 10";
    if (LatitudeFirst(source))
        command += " -r";
    if (LatitudeFirst(target))
        command += " -s";
    command += " " + Epsg(source) + " " + Epsg(target) + " < " + inputFile;
    std::istringstream output(RunShell(command));
    std::vector<Point> points;
    std::string line;
    // One output line becomes one point, in the order of the input, so the test can compare by
    // index.
    while (std::getline(output, line)) {
        std::istringstream fields(line);
        std::string x, y, z;
        fields >> x >> y >> z;
        // cs2cs prints an asterisk for a coordinate it can't compute. strtod would make that 0, a
        // plausible value; the infinity makes the test's isfinite check fail instead.
        auto number = [](const std::string& text) {
            return text == "*" ? HUGE_VAL : std::strtod(text.c_str(), nullptr);
        };
        points.push_back({number(x), number(y), number(z), 0});
    }
    return points;
}

// Changes the caller's points as well as writing them: 14.1234567890126 goes out as
// 14.123456789013 and that is what stays in the vector.
void WritePoints(const std::string& file, std::vector<Point>& points, bool threeD) {
    std::ofstream out(file);
    for (Point& p : points) {
        char line[128];
        std::snprintf(line, sizeof line, "%.12f %.12f %.6f", p.x, p.y, p.z);
        // Both sides read exactly the written values.
        std::sscanf(line, "%lf %lf %lf", &p.x, &p.y, &p.z);
        // The 2-D line is cut at its last blank, which drops the height: "14.500000000000
        // 46.050000000000 0.000000" keeps its first two numbers.
        if (threeD)
            out << line << '\n';
        else
            out << std::string(line, std::strrchr(line, ' ')) << '\n';
    }
}

// One pair of systems. The test also runs it with source and target exchanged, so a pair needs to
// be listed in one direction only.
struct PeerCase {
    std::int32_t source;
    std::int32_t target;
    Region region;
    bool threeD;
};

// GoogleTest wants unique names of letters, digits and underscores, such as Epsg4326To3794In3D.
// Two cases that differ only in their region would get the same name.
std::string CaseName(const ::testing::TestParamInfo<PeerCase>& info) {
    const PeerCase& c = info.param;
    return "Epsg" + std::to_string(c.source) + "To" + std::to_string(c.target) + (c.threeD ? "In3D" : "In2D");
}

class Cs2csCoordinates : public ::testing::TestWithParam<PeerCase> {};

// For each direction the points are brought into the starting system and written to a file; then
// the library's result on either path is compared with what cs2cs makes of the same file.
TEST_P(Cs2csCoordinates, AgreeWithinAMillimetreBothWaysOnBothPaths) {
    const PeerCase& c = GetParam();
    auto epsg = MakeEpsg();
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failed lookup the pointer is returned as it is.
    auto crs = [&](std::int32_t code) {
        Core::Ptr<ICrs> result;
        EXPECT_TRUE(epsg->CreateCrs(code, result.GetAddressOf()));
        return result;
    };
    ZrTesting::TempFolder folder;
    for (bool forward : {true, false}) {
        std::int32_t from = forward ? c.source : c.target, to = forward ? c.target : c.source;
        SCOPED_TRACE(Epsg(from) + " -> " + Epsg(to));
        // The points in the source system, made by the library itself from longitude and latitude.
        auto points = GeographicPoints(c.region, c.threeD);
        // The geocentric system and 4979 start from 4979 so that the heights count; the others
        // start from 4326. A source that is itself the starting system skips the step below.
        std::int32_t geographic = from == 4978 || from == 4979 ? 4979 : 4326;
        if (from != geographic) {
            // This step only decides where the points lie. An inaccuracy in it can't spoil the
            // comparison, since both sides go on from the values it leaves.
            ASSERT_TRUE(Transformation(crs(geographic).GetRaw(), crs(from).GetRaw(), Path::Direct)
                            ->TransformPoints(static_cast<std::int64_t>(points.size()), &points[0].x));
        }
        std::string input = folder / "input.txt";
        // Has to come before the points are copied for the library, because it rounds them to the
        // written text.
        WritePoints(input, points, c.threeD);

        for (Path path : {Path::Direct, Path::ThroughWgs84}) {
            SCOPED_TRACE(path == Path::Direct ? "direct" : "through WGS 84");
            std::vector<Point> expected;
            // With WGS 84 at either end there is no separate middle step, so a single run of cs2cs
            // stands for both paths.
            if (path == Path::Direct || from == 4326 || to == 4326) {
                expected = Cs2cs(input, from, to);
            } else {
                std::string middle = folder / "middle.txt";
                auto halfway = Cs2cs(input, from, 4326);
                // The height is written even for a 2-D case: the first step can leave one that is
                // not 0, and the second step needs it.
                WritePoints(middle, halfway, true);
                expected = Cs2cs(middle, 4326, to);
            }
            // A copy, since the transformation works in place and the second path must begin with
            // the same points.
            auto actual = points;
            Transformation(crs(from).GetRaw(), crs(to).GetRaw(), path)
                ->TransformPoints(static_cast<std::int64_t>(actual.size()), &actual[0].x);
            // Catches a cs2cs that didn't run or stopped early: it would give 0 or too few points,
            // and the loop would read past their end.
            ASSERT_EQ(expected.size(), actual.size());
            // 1 mm, in degrees where the target is geographic.
            double tolerance = crs(to)->IsGeographic() ? 1e-3 / 111320.0 : 1e-3;
            for (std::size_t i = 0; i < actual.size(); ++i) {
                ASSERT_TRUE(std::isfinite(actual[i].x) && std::isfinite(expected[i].x)) << i;
                ASSERT_NEAR(actual[i].x, expected[i].x, tolerance) << i;
                ASSERT_NEAR(actual[i].y, expected[i].y, tolerance) << i;
                // Heights are in metres for a geographic target too, so they keep the tolerance of
                // 1e-3.
                ASSERT_NEAR(actual[i].z, expected[i].z, 1e-3) << i;
            }
        }
    }
}

// Each entry gives four comparisons, two directions on two paths. The Slovenian systems get points
// in their own area and UTM zone 33 gets its strip from 12 to 18 degrees east.
INSTANTIATE_TEST_SUITE_P(
    Projection, Cs2csCoordinates,
    ::testing::Values(PeerCase{4326, 3794, Region::Slovenia, false}, PeerCase{4326, 3794, Region::Slovenia, true},
                      PeerCase{4326, 3912, Region::Slovenia, false}, PeerCase{4326, 3912, Region::Slovenia, true},
                      PeerCase{3912, 3794, Region::Slovenia, false}, PeerCase{3912, 3794, Region::Slovenia, true},
                      PeerCase{3794, 3857, Region::Slovenia, false}, PeerCase{4258, 3912, Region::Slovenia, true},
                      PeerCase{4326, 3857, Region::World, false}, PeerCase{3857, 32633, Region::UtmZone33, false},
                      PeerCase{4326, 32633, Region::UtmZone33, true}, PeerCase{4979, 4978, Region::World, true}),
    CaseName);

TEST(Projinfo, Proj4TextIsProjinfosWithoutTheTypeParameter) {
    auto epsg = MakeEpsg();
    for (std::int32_t code : {3794, 3912, 4326, 3857, 32633, 4258, 2056, 27700, 3035, 31258}) {
        SCOPED_TRACE(code);
        std::string expected = TrimEnd(RunShell("projinfo -q -o PROJ --single-line " + Epsg(code)));
        // projinfo adds this parameter and the library's text has none. The check comes first
        // because erase throws for npos; the ten characters are the blank and "+type=crs".
        auto at = expected.find(" +type=crs");
        ASSERT_NE(at, std::string::npos);
        expected.erase(at, 10);
        Core::Ptr<ICrs> crs;
        ASSERT_TRUE(epsg->CreateCrs(code, crs.GetAddressOf()));
        EXPECT_EQ(crs->GetProj4(), expected);
    }
}

TEST(Projinfo, WktReadsBackInProjinfoAsTheSameSystem) {
    ZrTesting::TempFolder folder;
    for (std::int32_t code : {3794, 3912, 32633}) {
        SCOPED_TRACE(code);
        std::string file = folder / "crs.wkt";
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before projinfo opens it.
        std::ofstream(file) << EpsgCrs(code)->GetWkt();
        std::string identified = RunShell("projinfo --identify -o PROJ @" + file);
        EXPECT_NE(identified.find("EPSG:" + std::to_string(code) + ": 100 %"), std::string::npos) << identified;
    }
}

} // namespace
} // namespace ProjectionTests
