// The operations against GDAL/GEOS on generated layers: ogr_layer_algebra.py for the
// intersection, GEOS areas for union, difference, overlap removal and buffers.
#include "OverlayTestSupport.h"

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

using namespace OverlayTest;
using namespace ZR::Spatial::Shape::Intersection;

namespace {

const std::string Peer = std::string(ZR_OVERLAY_TEST_DATA) + "/overlay_peer.py";

// Places the corners at equal angles counterclockwise from turn and repeats the first at the end,
// so the ring has corners + 1 points; corners must be at least 1. Four corners of radius 10 around
// 0, 0 with turn 0 and z0 0 start at 10 0 1 and go on to 0 10 0.
Ring RegularPolygon(double cx, double cy, double radius, int corners, double turn, double z0) {
    Ring ring;
    for (int k = 0; k < corners; ++k) {
        const double angle = turn + 2.0 * std::numbers::pi * k / corners;
        // Coordinates on a 0.001 grid, heights rising with x.
        const double x = std::round((cx + radius * std::cos(angle)) * 1000.0) / 1000.0;
        const double y = std::round((cy + radius * std::sin(angle)) * 1000.0) / 1000.0;
        ring.push_back({x, y, z0 + x / 10.0});
    }
    ring.push_back(ring.front());
    return ring;
}

// Squares in a grid, every third with a hole.
std::vector<Feature> Grid() {
    std::vector<Feature> features;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const double x = 10.0 * i, y = 10.0 * j;
            // Numbering follows position: the square for i 2 and j 3 is element 13, with id 14 and
            // name g13. The intersection test looks names up at id - 1, so order, id and name must
            // change together.
            Feature& f = features.emplace_back(Feature{i * 5 + j + 1, "g" + std::to_string(i * 5 + j), {}, {}});
            f.outer = {
                {x, y, 100 + x}, {x + 8, y, 108 + x}, {x + 8, y + 8, 108 + x}, {x, y + 8, 100 + x}, {x, y, 100 + x}};
            // Holds for 9 of the 25 squares, leaving each of them 64 - 6.25 = 57.75 of area. The
            // squares lie 2 apart, so the grid itself has no overlaps.
            if ((i * 5 + j) % 3 == 0)
                f.holes.push_back(Rectangle(x + 2, y + 2, x + 4.5, y + 4.5, 100 + x));
        }
    return features;
}

// Irregular convex polygons scattered over the grid, some with holes.
std::vector<Feature> Scatter() {
    std::mt19937 random(35);
    std::uniform_real_distribution<double> position(-2.0, 50.0), size(3.0, 9.0), turn(0.0, 1.0);
    std::uniform_int_distribution<int> corners(5, 9);
    std::vector<Feature> features;
    for (int k = 0; k < 30; ++k) {
        const double cx = position(random), cy = position(random), r = size(random);
        Feature& f = features.emplace_back(Feature{k + 100, "s" + std::to_string(k), {}, {}});
        // With x between -11 and 59 the heights run from 18.9 to 25.9. Over the grid, where x is 0
        // or more, they are at least 20, the lower limit of the height check in the intersection
        // test.
        f.outer = RegularPolygon(cx, cy, r, corners(random), turn(random), 20.0);
        if (k % 4 == 0)
            f.holes.push_back(RegularPolygon(cx + 0.3, cy - 0.2, r / 3.0, 6, 0.2, 20.0));
    }
    return features;
}

// One line per feature, id;name;polygon, without escaping, so names must not contain a semicolon
// or line break. The stream closes on return, which flushes the text before the peer is started
// with the returned path.
std::string WriteFeatures(const std::filesystem::path& path, const std::vector<Feature>& features) {
    std::ofstream out(path);
    for (const Feature& f : features)
        out << f.id << ';' << f.name << ';' << Wkt(f) << '\n';
    return path.string();
}

std::string RunPeer(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/python3", Peer};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto result = ZrTesting::RunCommand(command);
    // A failed script is only recorded here, as a fatal assertion cannot be used in a function
    // that returns a value. The output is returned regardless, and std::stod in the callers throws
    // if it does not begin with a number.
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

struct PairResult {
    double area = 0.0;
    std::size_t holes = 0;
};

} // namespace

TEST(OverlayPeer, IntersectionMatchesOgrLayerAlgebra) {
    ZrTesting::TempFolder folder;
    const auto grid = Grid();
    const auto scatter = Scatter();
    const std::string output = RunPeer({"intersection", WriteFeatures(folder.Path() / "a.txt", grid),
                                        WriteFeatures(folder.Path() / "b.txt", scatter), folder.Path().string()});
    std::map<std::pair<long, long>, PairResult> expected;
    std::istringstream lines(output);
    long a, b;
    double area;
    std::size_t holes;
    // Several rows may carry the same pair, so they are added up. Our pieces are summed alike
    // below, so their order does not affect the comparison. Reading stops at the first row that
    // does not parse.
    while (lines >> a >> b >> area >> holes) {
        expected[{a, b}].area += area;
        expected[{a, b}].holes += holes;
    }
    ASSERT_GT(expected.size(), 20u);

    auto layerA = MakeLayer("a", "A", grid);
    auto layerB = MakeLayer("b", "B", scatter);
    auto result = IntersectLayers(AllShapes(*layerA), {layerB.GetRaw()});
    std::map<std::pair<long, long>, PairResult> actual;
    for (std::int32_t i = 0; i < result->GetShapeObjectCount(); ++i) {
        auto* piece = dynamic_cast<ShapeObjectImpl*>(result->GetShapeObject(i));
        PairResult& entry = actual[{std::stol(Value(piece, "A_id")), std::stol(Value(piece, "B_id"))}];
        entry.area += Area(piece);
        // Takes a piece to have a single outer part, so a second one would be counted as a hole.
        entry.holes += piece->CountParts() - 1;
        // The names come along with the ids.
        EXPECT_EQ(Value(piece, "A_name"), grid[static_cast<std::size_t>(std::stol(Value(piece, "A_id")) - 1)].name);
        EXPECT_EQ(Value(piece, "B_name"), "s" + std::to_string(std::stol(Value(piece, "B_id")) - 100));
    }
    // Pieces of no area that GEOS keeps where polygons only touch are left out here.
    std::erase_if(expected, [](const auto& entry) { return entry.second.area < 1e-6; });
    // Only the peer's side was filtered, so a piece of ours without area for a touching pair fails
    // here. Equal sizes together with the lookup below prove that both maps hold the same pairs.
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [key, value] : expected) {
        // Stops before actual[key] could add an empty entry for a missing pair.
        ASSERT_TRUE(actual.count(key)) << key.first << " " << key.second;
        EXPECT_NEAR(actual[key].area, value.area, 1e-3 + value.area * 1e-5) << key.first << " " << key.second;
        EXPECT_EQ(actual[key].holes, value.holes) << key.first << " " << key.second;
    }

    // Heights: input vertices exact, new ones between the heights of the two layers.
    for (std::int32_t i = 0; i < result->GetShapeObjectCount(); ++i)
        for (const Ring& ring : Rings(result->GetShapeObject(i)))
            for (const Point& p : ring)
                EXPECT_TRUE(p.z >= 20.0 && p.z <= 150.0) << p.z;
}

TEST(OverlayPeer, UnionDifferenceAndOverlapRemovalMatchGeosAreas) {
    ZrTesting::TempFolder folder;
    const auto grid = Grid();
    const auto scatter = Scatter();
    const std::string a = WriteFeatures(folder.Path() / "a.txt", grid);
    const std::string b = WriteFeatures(folder.Path() / "b.txt", scatter);
    auto layerA = MakeLayer("a", "A", grid);
    auto layerB = MakeLayer("b", "B", scatter);

    auto both = AllShapes(*layerA);
    for (auto* shape : AllShapes(*layerB))
        both.push_back(shape);
    std::vector<Feature> all = grid;
    all.insert(all.end(), scatter.begin(), scatter.end());
    const double union_ = std::stod(RunPeer({"union", WriteFeatures(folder.Path() / "all.txt", all)}));
    EXPECT_NEAR(Area(*UnionShapes(both)), union_, union_ * 1e-6);

    const double difference = std::stod(RunPeer({"difference", a, b}));
    EXPECT_NEAR(Area(*DifferenceLayers(layerA.GetRaw(), layerB.GetRaw())), difference, difference * 1e-6);
    const double reverse = std::stod(RunPeer({"difference", b, a}));
    EXPECT_NEAR(Area(*DifferenceLayers(layerB.GetRaw(), layerA.GetRaw())), reverse, reverse * 1e-6);

    // Cleaning by less than the coordinates' grid keeps every shape's area.
    const double areas = std::stod(RunPeer({"areas", b}));
    auto cleaned = CleanLayer(layerB.GetRaw(), 0.0001);
    ASSERT_EQ(cleaned->GetShapeObjectCount(), layerB->GetShapeObjectCount());
    // Sums shape by shape, so ground under two scattered polygons counts twice, unlike in the
    // union above.
    EXPECT_NEAR(Area(*cleaned), areas, areas * 1e-9);

    // Nested polygons: after overlap removal the areas add up to the union's.
    std::vector<Feature> nested;
    for (int k = 0; k < 6; ++k) {
        // The groups are 30 apart with radius 10 and never meet. In each one inner lies wholly in
        // the solid part of outer, while island lies free in the hole, so only inner overlaps
        // anything.
        nested.push_back({k,
                          "outer",
                          RegularPolygon(30.0 * k, 0, 10, 7, 0.1 * k, 0),
                          {RegularPolygon(30.0 * k + 3, 0, 2, 5, 0, 0)}});
        nested.push_back({k + 10, "inner", RegularPolygon(30.0 * k - 3, 1, 3, 6, 0.3, 0), {}});
        nested.push_back({k + 20, "island", RegularPolygon(30.0 * k + 3, 0, 1, 4, 0, 0), {}});
    }
    const double nestedUnion = std::stod(RunPeer({"union", WriteFeatures(folder.Path() / "n.txt", nested)}));
    auto fixed = FixOverlaps(MakeLayer("n", "N", nested).GetRaw());
    // Six groups of three: inner must survive although outer covers it completely.
    ASSERT_EQ(fixed->GetShapeObjectCount(), 18);
    EXPECT_NEAR(Area(*fixed), nestedUnion, nestedUnion * 1e-6);
}

TEST(OverlayPeer, LineBufferMatchesGeosArea) {
    ZrTesting::TempFolder folder;
    // Here outer holds an open line, not a closed ring. The second line crosses the zigzag near x
    // 10.8 and at x 22.5, so the two buffers overlap.
    const std::vector<Feature> lines{{1, "zigzag", {{0, 0, 1}, {10, 3, 2}, {12, 15, 3}, {25, 14, 4}, {20, 2, 5}}, {}},
                                     {2, "crossing", {{-5, 8, 0}, {30, 8, 0}}, {}}};
    std::ofstream out(folder.Path() / "l.txt");
    for (const Feature& f : lines) {
        out << f.id << ';' << f.name << ";LINESTRING Z (";
        for (std::size_t i = 0; i < f.outer.size(); ++i)
            out << (i ? "," : "") << f.outer[i].x << ' ' << f.outer[i].y << ' ' << f.outer[i].z;
        out << ")\n";
    }
    // Needed before the peer runs: out is still in scope, and its buffered text might not be in
    // the file yet.
    out.close();
    const double expected = std::stod(RunPeer({"buffer", (folder.Path() / "l.txt").string(), "2.5"}));
    auto layer = MakeLayer("l", "L", lines, 2);
    auto buffered = BufferLayer(layer.GetRaw(), 2.5, 1, -1);
    // A thousandth instead of a millionth, as round ends and joins are made of short segments
    // whose number affects the area.
    EXPECT_NEAR(Area(*buffered), expected, expected * 0.001);
}
