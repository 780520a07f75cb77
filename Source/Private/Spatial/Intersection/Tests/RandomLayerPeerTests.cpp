// The layer operations on random layers (shared edges, holes touching at a corner,
// multipolygons, slivers, near-collinear vertices, copies) in metres and in degrees,
// against GEOS through shapely: areas as GEOS's and every output polygon valid.
#include "LayerTextFiles.h"
#include "OverlayTestSupport.h"

#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/Intersection/ObjectIntersection.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace OverlayTest;
using namespace ZR::Spatial::Shape::Intersection;

namespace {

const std::string Script = std::string(ZR_OVERLAY_TEST_DATA) + "/random_layers.py";

std::string RunScript(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/python3", Script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto result = ZrTesting::RunCommand(command);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// Every output polygon valid for GEOS (unless only the area is wanted); returns their total area.
double CheckValid(ShapeLayerImpl& layer, const std::filesystem::path& path, const std::string& what,
                  bool validity = true) {
    std::istringstream report(RunScript({"check", WriteResult(layer, path)}));
    std::string word;
    int invalid = -1;
    double area = 0.0;
    report >> word >> invalid >> word >> area;
    std::string reasons((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    if (validity) {
        EXPECT_EQ(invalid, 0) << what << ":" << reasons;
    }
    return area;
}

class RandomLayers : public testing::TestWithParam<bool> {};

} // namespace

TEST_P(RandomLayers, OutputsAreValidWithGeosAreas) {
    const bool degrees = GetParam();
    const std::string flag = degrees ? "1" : "0";
    // A metre in layer units.
    const double metre = degrees ? 1.0 / 111000.0 : 1.0;
    ZrTesting::TempFolder folder;
    const std::string a = (folder.Path() / "a.txt").string(), b = (folder.Path() / "b.txt").string();
    RunScript({"generate", "11", "150", flag, a});
    RunScript({"generate", "12", "150", flag, b});
    auto layerA = ReadLayer(a, "A", degrees);
    auto layerB = ReadLayer(b, "B", degrees);
    ASSERT_GT(layerA->GetShapeObjectCount(), 100);

    // The 0.1 mm grid of projected layers moves areas by up to a few millionths.
    const double areaTolerance = 5e-6;
    auto geos = [&](const std::vector<std::string>& arguments) { return std::stod(RunScript(arguments)); };
    auto expectArea = [&](double ours, double theirs, double tolerance, const std::string& what) {
        EXPECT_NEAR(ours, theirs, tolerance * theirs) << what;
    };

    auto united = UnionShapes(AllShapes(*layerA));
    expectArea(CheckValid(*united, folder.Path() / "union.txt", "union"), geos({"union", a}), areaTolerance, "union");

    auto difference = DifferenceLayers(layerA.GetRaw(), layerB.GetRaw());
    expectArea(CheckValid(*difference, folder.Path() / "difference.txt", "difference"), geos({"difference", a, b}),
               areaTolerance, "difference");

    auto intersection = IntersectLayers(AllShapes(*layerA), {layerB.GetRaw()});
    expectArea(CheckValid(*intersection, folder.Path() / "intersection.txt", "intersection"),
               geos({"intersection", a, b}), areaTolerance, "intersection");

    auto objectwise = Intersect(ZR::Api::Spatial::Shape::ShapeLayer(layerA.GetRaw()),
                                ZR::Api::Spatial::Shape::ShapeLayer(layerB.GetRaw()), true, false);
    expectArea(CheckValid(*objectwise, folder.Path() / "objectwise.txt", "object-wise intersection"),
               geos({"objectwise", a, b}), areaTolerance, "object-wise intersection");

    // Clipper's arcs are finer than GEOS's 64 segments a quadrant; mitre joins follow
    // Clipper's limit, so only their validity is compared.
    for (const double distance : {5.0, -2.0}) {
        auto buffered = BufferLayer(layerA.GetRaw(), distance * metre, 1, -1);
        const std::string what = "round buffer " + std::to_string(distance);
        expectArea(CheckValid(*buffered, folder.Path() / "buffer.txt", what),
                   geos({"buffer", a, std::to_string(distance * metre), "round"}), 5e-4, what);
    }
    CheckValid(*BufferLayer(layerA.GetRaw(), -2.0 * metre, 2, -1), folder.Path() / "mitre.txt", "mitre buffer");
    CheckValid(*BufferLayer(layerA.GetRaw(), 3.0 * metre, 2, -1), folder.Path() / "mitre.txt", "mitre buffer");
}

INSTANTIATE_TEST_SUITE_P(MetresAndDegrees, RandomLayers, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Degrees" : "Metres"; });

namespace {

struct LargeCase {
    const char* name;
    const char* seedA;
    const char* seedB;
    const char* count;
    bool degrees;
};

class LargeRandomLayers : public testing::TestWithParam<LargeCase> {};

// Our polygons and holes.
std::pair<std::size_t, std::size_t> CountPolygons(ShapeLayerImpl& layer) {
    std::size_t polygons = 0, holes = 0;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        for (const auto& polygon : ZR::Spatial::Shape::SplitPolygonParts(layer.GetShapeObject(i))) {
            ++polygons;
            holes += polygon.holes.size();
        }
    return {polygons, holes};
}

} // namespace

// Layers ten times as large: every hole of the union stays a hole, no output piece covers
// another or area outside the subject, and the union has GEOS's polygons and holes; the
// round buffer of the layer is valid with GEOS's area.
TEST_P(LargeRandomLayers, UnionAndDifferenceKeepHoles) {
    const LargeCase& c = GetParam();
    const std::string flag = c.degrees ? "1" : "0";
    ZrTesting::TempFolder folder;
    const std::string a = (folder.Path() / "a.txt").string(), b = (folder.Path() / "b.txt").string();
    RunScript({"generate", c.seedA, c.count, flag, a});
    RunScript({"generate", c.seedB, c.count, flag, b});
    auto layerA = ReadLayer(a, "A", c.degrees);
    auto layerB = ReadLayer(b, "B", c.degrees);
    auto geos = [&](const std::vector<std::string>& arguments) { return std::stod(RunScript(arguments)); };
    // Overlaps and area outside the subject are judged against the grid's own effect.
    auto cover = [&](ShapeLayerImpl& result, const std::string& file, const std::string& what, double area) {
        std::istringstream report(RunScript({"cover", WriteResult(result, folder.Path() / file), a}));
        std::string word;
        double overlap = -1.0, outside = -1.0;
        std::size_t holes = 0;
        report >> word >> overlap >> word >> outside >> word >> holes;
        EXPECT_LT(overlap, 5e-6 * area) << what;
        EXPECT_LT(outside, 5e-6 * area) << what;
        return holes;
    };

    auto united = UnionShapes(AllShapes(*layerA));
    const double unionArea = geos({"union", a});
    EXPECT_NEAR(CheckValid(*united, folder.Path() / "union.txt", "union"), unionArea, 5e-6 * unionArea);
    cover(*united, "union.txt", "union", unionArea);
    std::istringstream counts(RunScript({"holes", a}));
    std::size_t geosPolygons = 0, geosHoles = 0;
    counts >> geosPolygons >> geosHoles;
    const auto [polygons, holes] = CountPolygons(*united);
    EXPECT_EQ(polygons, geosPolygons);
    EXPECT_EQ(holes, geosHoles);

    auto difference = DifferenceLayers(layerA.GetRaw(), layerB.GetRaw());
    const double differenceArea = geos({"difference", a, b});
    EXPECT_NEAR(CheckValid(*difference, folder.Path() / "difference.txt", "difference"), differenceArea,
                5e-6 * differenceArea);
    cover(*difference, "difference.txt", "difference", differenceArea);

    auto intersection = IntersectLayers(AllShapes(*layerA), {layerB.GetRaw()});
    const double intersectionArea = geos({"intersection", a, b});
    EXPECT_NEAR(CheckValid(*intersection, folder.Path() / "intersection.txt", "intersection"), intersectionArea,
                5e-6 * intersectionArea);

    // The whole-layer buffer merges the grown polygons into pieces whose rings touch
    // themselves at many vertices.
    const double distance = c.degrees ? 5.0 / 111000.0 : 5.0;
    auto buffered = BufferLayer(layerA.GetRaw(), distance, 1, -1);
    std::ostringstream exact;
    exact.precision(17);
    exact << distance;
    const double bufferArea = geos({"buffer", a, exact.str(), "round"});
    EXPECT_NEAR(CheckValid(*buffered, folder.Path() / "buffer.txt", "round buffer"), bufferArea, 5e-4 * bufferArea);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LargeRandomLayers,
                         testing::Values(LargeCase{"Metres", "31", "32", "1500", false},
                                         LargeCase{"Degrees", "33", "34", "1500", true}),
                         [](const testing::TestParamInfo<LargeCase>& info) { return info.param.name; });

// Regions cut out of the 20,000-polygon layers of seeds 41 and 42 where overlays went
// wrong: Clipper rounded the point where two edges of the difference meet to a grid
// point beyond a third edge (a self-crossing GEOS rejects), and the union left a grid
// cell apart from the polygon whose hole it lies against along an edge.
TEST(RandomLayerRegions, RoundedMeetingPointsAndCellsOnHoleEdges) {
    const std::string data = ZR_OVERLAY_TEST_DATA;
    ZrTesting::TempFolder folder;
    struct Case {
        const char* subject;
        const char* clip;
    };
    for (const Case c : {Case{"rounded_crossing_a.txt", "rounded_crossing_b.txt"}, Case{"cell_on_hole_edge.txt", ""}}) {
        SCOPED_TRACE(c.subject);
        const std::string a = data + "/" + c.subject;
        auto layerA = ReadLayer(a, "A", false);
        auto united = UnionShapes(AllShapes(*layerA));
        CheckValid(*united, folder.Path() / "union.txt", "union");
        std::istringstream counts(RunScript({"holes", a}));
        std::size_t geosPolygons = 0, geosHoles = 0;
        counts >> geosPolygons >> geosHoles;
        const auto [polygons, holes] = CountPolygons(*united);
        EXPECT_EQ(polygons, geosPolygons);
        EXPECT_EQ(holes, geosHoles);
        if (*c.clip == 0)
            continue;
        const std::string b = data + "/" + c.clip;
        auto layerB = ReadLayer(b, "B", false);
        auto difference = DifferenceLayers(layerA.GetRaw(), layerB.GetRaw());
        const double area = CheckValid(*difference, folder.Path() / "difference.txt", "difference");
        // Vertices come back exact or on the 0.1 mm grid: a few square centimetres over
        // the region's cut edges.
        EXPECT_NEAR(area, std::stod(RunScript({"difference", a, b})), 0.01);
    }
}

namespace {

// The polygons of the layer with less area than the given one.
std::size_t CountSlivers(ShapeLayerImpl& layer, double area) {
    std::size_t slivers = 0;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        for (const auto& polygon : ZR::Spatial::Shape::SplitPolygonParts(layer.GetShapeObject(i))) {
            double own = Geometry::PolygonView<Point>{polygon.outer.data(), polygon.outer.size()}.Area();
            for (const auto& hole : polygon.holes)
                own -= Geometry::PolygonView<Point>{hole.data(), hole.size()}.Area();
            slivers += std::fabs(own) < area ? 1 : 0;
        }
    return slivers;
}

// Union of A, difference A - B and intersection of A and B against GEOS: every piece valid
// with GEOS's area; the union with GEOS's polygons and holes; no piece of the difference
// over another or outside A; the intersection with GEOS's polygons, none without area.
void CheckOverlaysAgainstGeos(const std::string& a, const std::string& b, bool degrees,
                              const std::filesystem::path& folder) {
    auto layerA = ReadLayer(a, "A", degrees);
    auto layerB = ReadLayer(b, "B", degrees);
    const double squareMetre = degrees ? 1.0 / (111000.0 * 77000.0) : 1.0;
    auto geos = [&](const std::vector<std::string>& arguments) { return std::stod(RunScript(arguments)); };
    auto cover = [&](ShapeLayerImpl& result, const std::string& file, const std::string& what, double area) {
        std::istringstream report(RunScript({"cover", WriteResult(result, folder / file), a}));
        std::string word;
        double overlap = -1.0, outside = -1.0;
        report >> word >> overlap >> word >> outside;
        EXPECT_LT(overlap, 5e-6 * area) << what;
        EXPECT_LT(outside, 5e-6 * area) << what;
    };

    auto united = UnionShapes(AllShapes(*layerA));
    const double unionArea = geos({"union", a});
    EXPECT_NEAR(CheckValid(*united, folder / "union.txt", "union"), unionArea, 5e-6 * unionArea);
    std::istringstream counts(RunScript({"holes", a}));
    std::size_t geosPolygons = 0, geosHoles = 0;
    counts >> geosPolygons >> geosHoles;
    const auto [polygons, holes] = CountPolygons(*united);
    EXPECT_EQ(polygons, geosPolygons) << "union";
    EXPECT_EQ(holes, geosHoles) << "union";

    if (layerB->GetShapeObjectCount() == 0)
        return;
    auto difference = DifferenceLayers(layerA.GetRaw(), layerB.GetRaw());
    const double differenceArea = geos({"difference", a, b});
    EXPECT_NEAR(CheckValid(*difference, folder / "difference.txt", "difference"), differenceArea,
                5e-6 * differenceArea + 1e-6 * squareMetre);
    cover(*difference, "difference.txt", "difference", differenceArea);
    // Pieces under a square millimetre: no more than GEOS's, which come from real overlaps.
    std::ostringstream limitText;
    limitText.precision(17);
    limitText << 1e-6 * squareMetre;
    const std::string limit = limitText.str();
    EXPECT_LE(CountSlivers(*difference, 1e-6 * squareMetre), std::stoul(RunScript({"small", a, b, limit})))
        << "difference";

    auto intersection = IntersectLayers(AllShapes(*layerA), {layerB.GetRaw()});
    const double intersectionArea = geos({"intersection", a, b});
    EXPECT_NEAR(CheckValid(*intersection, folder / "intersection.txt", "intersection"), intersectionArea,
                5e-6 * intersectionArea + 1e-6 * squareMetre);
    std::istringstream pieces(RunScript({"pieces", a, b, limit}));
    std::size_t geosPieces = 0, geosSmall = 0;
    pieces >> geosPieces >> geosSmall;
    EXPECT_EQ(CountPolygons(*intersection).first, geosPieces) << "intersection";
    EXPECT_LE(CountSlivers(*intersection, 1e-6 * squareMetre), geosSmall) << "intersection";
}

class TouchLayers : public testing::TestWithParam<bool> {};

} // namespace

// Multipolygons whose parts touch only at vertices (checkerboard blocks, fans of triangles,
// chains of diamonds, on one lattice and shifted by half a cell): where rings touch at a
// point the output splits them there, pieces that only touch give nothing.
TEST_P(TouchLayers, PiecesTouchingAtVerticesStayApart) {
    const bool degrees = GetParam();
    const std::string flag = degrees ? "1" : "0";
    ZrTesting::TempFolder folder;
    const std::string a = (folder.Path() / "a.txt").string(), b = (folder.Path() / "b.txt").string();
    RunScript({"touch", "51", "1500", flag, a});
    RunScript({"touch", "52", "1500", flag, b});
    CheckOverlaysAgainstGeos(a, b, degrees, folder.Path());
}

INSTANTIATE_TEST_SUITE_P(MetresAndDegrees, TouchLayers, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Degrees" : "Metres"; });

// The smallest cases: checkerboards and fans of triangles cut from each other,
// checkerboards and diamond chains joined, and a layer less an exact copy of one of its
// polygons.
TEST(TouchLayerCases, SmallestCasesAgainstGeos) {
    ZrTesting::TempFolder folder;
    for (const char* name : {"difference", "union", "copy"}) {
        SCOPED_TRACE(name);
        const std::string a = (folder.Path() / "a.txt").string(), b = (folder.Path() / "b.txt").string();
        RunScript({"smallest", name, a, b});
        CheckOverlaysAgainstGeos(a, b, false, folder.Path());
    }
}

// The difference of the two 20,000-polygon random layers (seeds 41 and 42, exact copies of
// polygons across the layers among them): every piece valid with GEOS's area, none over
// another or outside the subject.
TEST(RandomLayerDifference, TwentyThousandPolygonsAgainstGeos) {
    ZrTesting::TempFolder folder;
    const std::string a = (folder.Path() / "a.txt").string(), b = (folder.Path() / "b.txt").string();
    RunScript({"generate", "41", "20000", "0", a});
    RunScript({"generate", "42", "20000", "0", b});
    auto layerA = ReadLayer(a, "A", false);
    auto layerB = ReadLayer(b, "B", false);
    auto difference = DifferenceLayers(layerA.GetRaw(), layerB.GetRaw());
    const double area = std::stod(RunScript({"difference", a, b}));
    EXPECT_NEAR(CheckValid(*difference, folder.Path() / "difference.txt", "difference"), area, 5e-6 * area);
    std::istringstream report(RunScript({"cover", WriteResult(*difference, folder.Path() / "difference.txt"), a}));
    std::string word;
    double overlap = -1.0, outside = -1.0;
    report >> word >> overlap >> word >> outside;
    EXPECT_LT(overlap, 5e-6 * area);
    EXPECT_LT(outside, 5e-6 * area);
}

// The round whole-layer buffer of lattice cells a few nanometres off the lattice, exact
// copies and rectangles on whole metres: the merged outline's holes cross each other where
// the grid rounds the cells' edges; the result is valid with GEOS's area.
TEST(LatticeLayerBuffer, RoundBufferIsValidWithGeosArea) {
    ZrTesting::TempFolder folder;
    const std::string a = (folder.Path() / "a.txt").string();
    RunScript({"lattice", "71", "1500", a});
    auto layer = ReadLayer(a, "A", false);
    auto buffered = BufferLayer(layer.GetRaw(), 5.0, 1, -1);
    const double area = std::stod(RunScript({"buffer", a, "5", "round"}));
    EXPECT_NEAR(CheckValid(*buffered, folder.Path() / "buffer.txt", "round buffer"), area, 5e-4 * area);
}
