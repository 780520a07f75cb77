// The layer operations on the layer families of family_layers.py (parts touching at
// vertices, copies with their start moved, reversed and with repeated vertices, slivers
// across the grid's size, coinciding lattices, small holes enclosed by rings of slivers),
// several seeds, in metres and in degrees,
// judged by GEOS through shapely: every piece valid, no two pieces of a result over each
// other, GEOS's area within the grid's tolerance, and pieces that GEOS keeps apart apart.
#include "LayerTextFiles.h"
#include "OverlayTestSupport.h"

#include <ZR/Spatial/Clipping/RingClipping.h>
#include <ZR/Spatial/Shape/Intersection/LayerGrid.h>
#include <ZR/Spatial/Shape/Intersection/ObjectIntersection.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

using namespace OverlayTest;
using namespace ZR::Spatial::Shape::Intersection;

namespace {

struct FamilyCase {
    const char* family;
    int seed;
    bool degrees;
};

class LayerFamilies : public testing::TestWithParam<FamilyCase> {};

std::string CaseName(const testing::TestParamInfo<FamilyCase>& info) {
    return std::string(info.param.family) + std::to_string(info.param.seed) +
           (info.param.degrees ? "Degrees" : "Metres");
}

// The case's two layers, made by the script in a fresh folder, judged there.
void JudgeCase(const FamilyCase& c,
               void (*judge)(const std::string&, const std::string&, bool, const std::filesystem::path&)) {
    ZrTesting::TempFolder folder;
    const std::string a = (folder.Path() / "a.txt").string(), b = (folder.Path() / "b.txt").string();
    RunFamilyScript({"make", c.family, std::to_string(c.seed), c.degrees ? "1" : "0", a, b});
    judge(a, b, c.degrees, folder.Path());
}

} // namespace

namespace {

// Union, difference, intersection and the round 5 m buffer of the layers, judged.
void JudgeOperations(const std::string& a, const std::string& b, bool degrees, const std::filesystem::path& folder) {
    auto layerA = ReadLayer(a, "A", degrees);
    auto layerB = ReadLayer(b, "B", degrees);

    Judge("union", *UnionShapes(AllShapes(*layerA)), folder, a, b);
    Judge("difference", *DifferenceLayers(layerA.GetRaw(), layerB.GetRaw()), folder, a, b);
    auto intersection = IntersectLayers(AllShapes(*layerA), {layerB.GetRaw()});
    Judge("intersection", *intersection, folder, a, b, "0", [&](std::int32_t i) {
        auto* shape = dynamic_cast<ShapeObjectImpl*>(intersection->GetShapeObject(i));
        return Value(shape, "A_id") + " " + Value(shape, "B_id");
    });
    std::ostringstream distance;
    distance.precision(17);
    distance << (degrees ? 5.0 / 111000.0 : 5.0);
    Judge("buffer", *BufferLayer(layerA.GetRaw(), std::stod(distance.str()), 1, -1), folder, a, b, distance.str());
}

} // namespace

TEST_P(LayerFamilies, OperationsAgreeWithGeos) { JudgeCase(GetParam(), JudgeOperations); }

// The whole-layer shrinking buffer by 0.5 m of lattices and turned lattices whose cells share
// edges: it shrinks the union, so the edges neighbours share lose nothing (merging the cells'
// paths without the union's repairs left cracks along them that the shrink widened).
TEST(LayerFamilyCases, ShrinkingBufferOfNeighboursShrinksTheirUnion) {
    for (const FamilyCase& c :
         {FamilyCase{"lattices", 12, false}, FamilyCase{"lattices", 11, true}, FamilyCase{"lattices", 24, true},
          FamilyCase{"lattices", 207, false}, FamilyCase{"tilted", 7, true}, FamilyCase{"tilted", 41, false}}) {
        SCOPED_TRACE(std::string(c.family) + std::to_string(c.seed));
        JudgeCase(c, [](const std::string& a, const std::string& b, bool degrees, const std::filesystem::path& folder) {
            std::ostringstream distance;
            distance.precision(17);
            distance << (degrees ? -0.5 / 111000.0 : -0.5);
            Judge("buffer", *BufferLayer(ReadLayer(a, "A", degrees).GetRaw(), std::stod(distance.str()), 1, -1), folder,
                  a, b, distance.str());
        });
    }
}

// The smallest cases cut from the families where results went wrong (Families/NAME_a.txt
// and NAME_b.txt): a star less its copy with the start moved, reversed and with repeated
// vertices, beside boxes it crosses (a spike the grid left where its edge met a box's);
// copies in degrees (two pieces joined by a bridge narrower than the grid); lattice cells
// in metres and degrees where a triangle touches a cell at a corner and a cell nanometres
// off the lattice has its corner within a step of both (truncation to the grid widened the
// touch into a neck a step wide); a turned lattice whose cell corner lies on a block's edge,
// where Clipper put the edges' crossing a step from that corner. In the difference of
// lattice boxes and of copies Clipper files a hole at the top of its tree, with no outer
// ring; of turned cells under a tiny outer ring that is not around it: it is a hole of the
// piece that holds it, not area. Of turned cells in degrees Clipper joins a triangle to its
// neighbour along their shared edge into one ring that winds round the triangle the wrong
// way: a loop wound as a hole that no outer ring holds, area. In the union of lattice cells
// a hole reaches into a crack a step wide whose ends are merged, and the cell in the hole
// has a corner on the crack's far edge: moving that edge would put the corner outside. Of
// turned cells in metres a cell's corner lies on a block's edge at one grid point and 1e-9 m
// across it in the input: restored, it made the two pieces of the union and the difference
// cross, unless the edge passes through it too. Of copies, Clipper gives a piece of the
// difference with its own copy as a hole: the two bound nothing, not the piece twice.
TEST(LayerFamilyCases, SmallestCasesAgreeWithGeos) {
    const std::string data = std::string(ZR_OVERLAY_TEST_DATA) + "/Families/";
    for (const auto& [name, degrees] :
         {std::pair{"reversed_copy", false}, std::pair{"copy_degrees", true}, std::pair{"lattice_notch", false},
          std::pair{"lattice_notch_degrees", true}, std::pair{"tilted_crossing", false},
          std::pair{"lattice_top_hole", false}, std::pair{"copies_top_hole", false},
          std::pair{"tilted_misfiled_hole", false}, std::pair{"tilted_reversed_loop_degrees", true},
          std::pair{"lattice_island_crack", false}, std::pair{"tilted_contact", false},
          std::pair{"copies_cancelled_ring", false}}) {
        SCOPED_TRACE(name);
        ZrTesting::TempFolder folder;
        JudgeOperations(data + name + "_a.txt", data + name + "_b.txt", degrees, folder.Path());
    }
}

// A sliver 1.7e-5 m wide, which the 0.1 mm grid makes a line: every buffer of it grows
// that line. The round buffers have GEOS's area; the mitred ones end square.
TEST(LayerFamilyCases, CollapsedSliverKeepsItsBuffer) {
    const std::string sliver = std::string(ZR_OVERLAY_TEST_DATA) + "/Families/collapsed_sliver.txt";
    ZrTesting::TempFolder folder;
    auto layer = ReadLayer(sliver, "A", false);
    Judge("buffer", *BufferLayer(layer.GetRaw(), 5.0, 1, -1), folder.Path(), sliver, sliver, "5");
    Judge("buffer", *BufferShapes(layer.GetRaw(), 5.0, 1, -1), folder.Path(), sliver, sliver, "5");
    // A 373.15 m line with 5 m square ends: 10 m by 196.6 m.
    for (const ResultLayer& buffered :
         {BufferLayer(layer.GetRaw(), 5.0, 2, -1), BufferShapes(layer.GetRaw(), 5.0, 2, -1)})
        EXPECT_NEAR(Area(*buffered), 1966.0, 5.0);
}

// A triangle 75.5 m long and 8.1e-5 m wide with its third corner halfway along: the grid
// leaves it a needle that runs out and back. Its buffer is rounded at both ends.
TEST(LayerFamilyCases, CollapsedTriangleKeepsBothRoundEnds) {
    const std::string sliver = std::string(ZR_OVERLAY_TEST_DATA) + "/Families/collapsed_triangle.txt";
    ZrTesting::TempFolder folder;
    auto layer = ReadLayer(sliver, "A", false);
    for (const double distance : {5.0, 0.5, 40.0}) {
        SCOPED_TRACE(distance);
        const std::string text = std::to_string(distance);
        Judge("buffer", *BufferLayer(layer.GetRaw(), distance, 1, -1), folder.Path(), sliver, sliver, text);
        Judge("buffer", *BufferShapes(layer.GetRaw(), distance, 1, -1), folder.Path(), sliver, sliver, text);
    }
}

// Three turned cells in degrees whose corners meet within 0.14 grid steps: the top corner
// of one reaches 0.135 steps above the bottom corners of the two others, a bridge thinner
// than the grid, which truncation widened into a neck two steps wide. The union cuts it:
// two pieces touching at one point, GEOS's area.
TEST(LayerFamilyCases, ABridgeThinnerThanTheGridIsCut) {
    const std::string cells = std::string(ZR_OVERLAY_TEST_DATA) + "/Families/corner_bridge_degrees.txt";
    ZrTesting::TempFolder folder;
    auto layer = ReadLayer(cells, "A", true);
    auto united = UnionShapes(AllShapes(*layer));
    Judge("union", *united, folder.Path(), cells, cells);
    std::size_t pieces = 0;
    for (std::int32_t i = 0; i < united->GetShapeObjectCount(); ++i)
        pieces += ZR::Spatial::Shape::SplitPolygonParts(united->GetShapeObject(i)).size();
    EXPECT_EQ(pieces, 2u);
}

namespace {

namespace Clipping = ZR::Spatial::Clipping;

// The rings of the layer's shapes as clipping input, with the largest coordinate seen.
void AddRings(ShapeLayerImpl& layer, bool clip, std::vector<Clipping::InputRing>& inputs, double& extent) {
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        for (const auto& polygon : ZR::Spatial::Shape::SplitPolygonParts(layer.GetShapeObject(i))) {
            inputs.push_back({polygon.outer.data(), polygon.outer.size(), false, clip});
            for (const auto& hole : polygon.holes)
                inputs.push_back({hole.data(), hole.size(), true, clip});
            for (const Point& p : polygon.outer)
                extent = std::max({extent, std::fabs(p.x), std::fabs(p.y)});
        }
}

// ClipRings's list (each outer ring followed by its holes) as one shape per polygon.
ResultLayer PolygonsOfRings(const std::vector<Ring>& rings) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->BeginShapeInsertion();
    for (std::size_t r = 0; r < rings.size();) {
        ZR::Spatial::Shape::impl::PolygonDescription description{rings[r++], {}};
        while (r < rings.size() && Clipping::RingOrientation(rings[r].data(), rings[r].size()) != 2)
            description.Holes.emplace_back(rings[r++]);
        layer->InsertShapeObject(description);
    }
    layer->EndShapeInsertion();
    return layer;
}

} // namespace

// The ring set operations on layers where the grid made pieces touch or joined them (a
// triangle's corner on a block's edge, a turned lattice's crossings rounded a step from
// its corner, diamonds touching in degrees): union of A and A less B, judged as the layer
// operations are.
TEST(LayerFamilyCases, RingOperationsAgreeWithGeos) {
    for (const FamilyCase& c : {FamilyCase{"tilted", 41, false}, FamilyCase{"tilted", 7, true},
                                FamilyCase{"touch", 24, true}, FamilyCase{"tilted", 5, false}}) {
        SCOPED_TRACE(std::string(c.family) + std::to_string(c.seed));
        ZrTesting::TempFolder folder;
        const std::string a = folder / "a.txt", b = folder / "b.txt";
        RunFamilyScript({"make", c.family, std::to_string(c.seed), c.degrees ? "1" : "0", a, b});
        auto layerA = ReadLayer(a, "A", c.degrees);
        auto layerB = ReadLayer(b, "B", c.degrees);
        std::vector<Clipping::InputRing> subject, both;
        double extent = 0.0;
        AddRings(*layerA, false, subject, extent);
        both = subject;
        AddRings(*layerB, true, both, extent);
        const Clipping::Grid grid = c.degrees ? Clipping::GridForExtent(extent) : Clipping::Grid();
        Judge("union", *PolygonsOfRings(Clipping::ClipRings(Clipping::Operation::Union, subject, grid)), folder.Path(),
              a, b);
        Judge("difference", *PolygonsOfRings(Clipping::ClipRings(Clipping::Operation::Difference, both, grid)),
              folder.Path(), a, b);
    }
}

namespace {

// The clipping of the covered-area share (ClipPolygonViews) of each of A's shapes with B's
// shapes beside it, its rings composed into polygons as the share composes them, one
// result per shape keyed by its id, judged against GEOS's part of the shape inside B.
void JudgeCoverClipping(const std::string& a, const std::string& b, bool degrees, const std::filesystem::path& folder) {
    auto layerA = ReadLayer(a, "A", degrees);
    auto layerB = ReadLayer(b, "B", degrees);
    auto result = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    std::vector<std::string> keys;
    result->BeginShapeInsertion();
    for (ZR::Interfaces::IShapeObject* shape : AllShapes(*layerA)) {
        const SpatialOperationGeometry geometry = PrepareGeometry({shape}, {layerB.GetRaw()});
        if (geometry.clipOuter.empty())
            continue;
        double extent = 0.0;
        for (const auto* list :
             {&geometry.subjectOuter, &geometry.subjectHoles, &geometry.clipOuter, &geometry.clipHoles})
            for (const RingView& ring : *list)
                extent = WidenExtent(extent, ring.points, ring.count);
        const std::vector<Ring> rings =
            ClipPolygonViews(geometry.subjectOuter, geometry.subjectHoles, geometry.clipOuter, geometry.clipHoles,
                             GridOf(degrees, extent));
        const std::string key = Value(dynamic_cast<ShapeObjectImpl*>(shape), "id");
        for (const auto& polygon : ComposeClippedRings(rings)) {
            ZR::Spatial::Shape::impl::PolygonDescription description{{polygon.outer.points, polygon.outer.count}, {}};
            for (const RingView& hole : polygon.holes)
                description.Holes.emplace_back(hole.points, hole.count);
            result->InsertShapeObject(description);
            keys.push_back(key);
        }
    }
    result->EndShapeInsertion();
    Judge("cover", *result, folder, a, b, "0", [&](std::int32_t i) { return keys[static_cast<std::size_t>(i)]; });
}

class CoverClipping : public testing::TestWithParam<FamilyCase> {};

} // namespace

TEST_P(CoverClipping, AgreesWithGeos) { JudgeCase(GetParam(), JudgeCoverClipping); }

INSTANTIATE_TEST_SUITE_P(
    Seeds, LayerFamilies,
    testing::Values(FamilyCase{"touch", 1, false}, FamilyCase{"touch", 2, true}, FamilyCase{"copies", 1, false},
                    FamilyCase{"copies", 2, true}, FamilyCase{"slivers", 1, false}, FamilyCase{"slivers", 2, true},
                    FamilyCase{"lattices", 1, false}, FamilyCase{"lattices", 5, false},
                    FamilyCase{"lattices", 12, false}, FamilyCase{"lattices", 17, false},
                    FamilyCase{"lattices", 1, true}, FamilyCase{"lattices", 2, true}, FamilyCase{"lattices", 11, true},
                    FamilyCase{"tilted", 5, false}, FamilyCase{"tilted", 10, true}, FamilyCase{"touch", 24, true},
                    FamilyCase{"slivers", 37, false}, FamilyCase{"slivers", 40, false},
                    FamilyCase{"slivers", 55, false}, FamilyCase{"slivers", 57, false}, FamilyCase{"tilted", 7, true},
                    FamilyCase{"tilted", 19, true}, FamilyCase{"tilted", 24, false}, FamilyCase{"tilted", 41, false},
                    FamilyCase{"tilted", 47, false}, FamilyCase{"lattices", 24, true},
                    FamilyCase{"slivers", 105, false}, FamilyCase{"tilted", 27, true}, FamilyCase{"tilted", 51, true},
                    FamilyCase{"copies", 66, false}, FamilyCase{"lattices", 91, false}, FamilyCase{"tilted", 60, true},
                    FamilyCase{"tilted", 151, false}, FamilyCase{"tilted", 160, false},
                    FamilyCase{"tilted", 178, false}, FamilyCase{"tilted", 86, true}, FamilyCase{"slivers", 147, false},
                    FamilyCase{"tilted", 82, true}, FamilyCase{"lattices", 207, false},
                    FamilyCase{"slivers", 217, false}, FamilyCase{"tilted", 53, false}, FamilyCase{"tilted", 114, true},
                    FamilyCase{"enclosed", 1, false}, FamilyCase{"enclosed", 2, false},
                    FamilyCase{"enclosed", 3, false}, FamilyCase{"enclosed", 4, true}, FamilyCase{"enclosed", 5, true}),
    CaseName);

// Seeds 1 to 60 of every family in metres and 1 to 30 in degrees: a sweep run by hand
// (--gtest_also_run_disabled_tests), too long for every build. FAMILY_SEEDS="M1-M2/D1-D2"
// sweeps other seeds (metres M1 to M2, degrees D1 to D2).
std::vector<FamilyCase> ManySeeds() {
    int ranges[2][2] = {{1, 60}, {1, 30}};
    if (const char* setting = std::getenv("FAMILY_SEEDS")) {
        int m1 = 0, m2 = 0, d1 = 0, d2 = 0;
        if (std::sscanf(setting, "%d-%d/%d-%d", &m1, &m2, &d1, &d2) == 4 && m1 >= 1 && d1 >= 1) {
            ranges[0][0] = m1, ranges[0][1] = m2, ranges[1][0] = d1, ranges[1][1] = d2;
        } else {
            std::fprintf(stderr, "FAMILY_SEEDS is not \"M1-M2/D1-D2\": %s\n", setting);
            std::exit(2);
        }
    }
    std::vector<FamilyCase> cases;
    for (const char* family : {"touch", "copies", "slivers", "lattices", "tilted", "enclosed"})
        for (const bool degrees : {false, true})
            for (int seed = ranges[degrees][0]; seed <= ranges[degrees][1]; ++seed)
                cases.push_back({family, seed, degrees});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DISABLED_ManySeeds, LayerFamilies, testing::ValuesIn(ManySeeds()), CaseName);

// Pieces touching at vertices (interiors cut apart at a vertex, pieces joined there), a
// sliver and turned cells whose crossings Clipper rounded across an edge, lattice cells
// touching at a corner, a triangle whose corners lie on another piece's outline (no hole).
INSTANTIATE_TEST_SUITE_P(Seeds, CoverClipping,
                         testing::Values(FamilyCase{"touch", 1, false}, FamilyCase{"touch", 2, true},
                                         FamilyCase{"slivers", 21, false}, FamilyCase{"lattices", 13, false},
                                         FamilyCase{"tilted", 10, false}, FamilyCase{"lattices", 103, true}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(DISABLED_ManySeeds, CoverClipping, testing::ValuesIn(ManySeeds()), CaseName);
