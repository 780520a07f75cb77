// The clipping adapter: orientation, exact input vertices, heights of new vertices,
// interior points, point buffers and the writing of result rings.
#include "GeosReference.h"
#include "OverlayTestSupport.h"

#include <ZR/Spatial/Clipping/ClipperPaths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace OverlayTest;
using namespace ZR::Spatial::Shape::Intersection;
namespace Clipping = ZR::Spatial::Clipping;

TEST(ClippingPaths, OuterRingsEnterClockwiseAndHolesCounterClockwise) {
    const Ring ccw = Rectangle(0, 0, 1, 1); // counter-clockwise with y up
    const Ring cw = Reversed(ccw);
    EXPECT_EQ(Clipping::RingOrientation(ccw.data(), ccw.size()), 2);
    EXPECT_EQ(Clipping::RingOrientation(cw.data(), cw.size()), 1);
    const Ring flat{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(Clipping::RingOrientation(flat.data(), flat.size()), 0);

    struct Case {
        const Ring* ring;
        bool hole;
        bool reversed;
    } cases[] = {{&ccw, false, true}, {&cw, false, false},   {&ccw, true, false},
                 {&cw, true, true},   {&flat, false, false}, {&flat, true, false}};
    for (const Case& c : cases) {
        ClipperLib::Path path;
        EXPECT_EQ(Clipping::ToClipperPath(c.ring->data(), c.ring->size(), c.hole, path), c.reversed);
        const Point& first = c.reversed ? c.ring->back() : c.ring->front();
        EXPECT_EQ(path.front().X, static_cast<ClipperLib::cInt>(first.x * 10000));
    }
    // Truncated toward zero, not rounded.
    const Ring odd{{-0.00019, 0.00019, 0}, {1, 0, 0}, {1, 1, 0}, {-0.00019, 0.00019, 0}};
    ClipperLib::Path path;
    Clipping::ToClipperPath(odd.data(), odd.size(), false, path);
    EXPECT_EQ(path.back().X, -1);
    EXPECT_EQ(path.back().Y, 1);
    const Ring far{{1e16, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    EXPECT_THROW(Clipping::ToClipperPath(far.data(), far.size(), false, path), std::runtime_error);
}

TEST(ClippingPaths, InputVerticesComeBackExactlyAndNewOnesGetInterpolatedHeights) {
    // A square rising from z 0 at x 0 to z 10 at x 10, cut by a flat square at height 5.
    const Ring slope{{0.123456789, 0, 0}, {10, 0, 10}, {10, 10, 10}, {0.123456789, 10, 0}, {0.123456789, 0, 0}};
    const Ring flat = Rectangle(5, -5, 20, 5, 50);
    auto rings = Clipping::ClipRings(Clipping::Operation::Intersection, {{slope.data(), slope.size(), false, false},
                                                                         {flat.data(), flat.size(), false, true}});
    ASSERT_EQ(rings.size(), 1u);
    const Ring& ring = rings[0];
    EXPECT_EQ(ring.front(), ring.back());
    // Input vertices keep their heights; new vertices take the mean of the heights
    // along the two edges that cross there.
    const double slopeAtFive = 10.0 * (5.0 - 0.123456789) / (10.0 - 0.123456789);
    int seen = 0;
    for (const Point& p : ring) {
        if (p.x == 10 && p.y == 0)
            EXPECT_EQ(p.z, 10.0);
        else if (p.x == 5 && p.y == 5)
            EXPECT_EQ(p.z, 50.0);
        else if (p.x == 5 && p.y == 0)
            EXPECT_NEAR(p.z, (slopeAtFive + 50.0) / 2.0, 1e-4); // along the truncated edge
        else if (p.x == 10 && p.y == 5)
            EXPECT_NEAR(p.z, 30.0, 1e-9);
        else
            ADD_FAILURE() << p.x << " " << p.y;
        ++seen;
    }
    const bool sawNew = seen == 5;
    EXPECT_TRUE(sawNew);

    // An input point exactly restored, beyond the clipping scale.
    rings = Clipping::ClipRings(Clipping::Operation::Union, {{slope.data(), slope.size(), false, false}});
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_NE(std::find(rings[0].begin(), rings[0].end(), slope[0]), rings[0].end());
}

TEST(ClippingPaths, PointsSharingAKeyTakeTheOneRegisteredLast) {
    const Ring a{{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {0, 10, 1}, {0, 0, 1}};
    const Ring b{{0.00001, 0.00002, 7}, {10, 0, 7}, {10, 10, 7}, {0, 10, 7}, {0.00001, 0.00002, 7}};
    auto rings = Clipping::ClipRings(Clipping::Operation::Union,
                                     {{a.data(), a.size(), false, false}, {b.data(), b.size(), false, false}});
    ASSERT_EQ(rings.size(), 1u);
    for (const Point& p : rings[0])
        EXPECT_EQ(p.z, 7.0);
    EXPECT_NE(std::find(rings[0].begin(), rings[0].end(), b[0]), rings[0].end());
}

TEST(ClippingPaths, ShortPathsAreDroppedNotReadPast) {
    const Ring square = Rectangle(0, 0, 1, 1);
    const Ring two{{0, 0, 0}, {5, 5, 0}};
    auto rings = Clipping::ClipRings(Clipping::Operation::Union, {{two.data(), two.size(), false, false},
                                                                  {square.data(), square.size(), false, false},
                                                                  {nullptr, 0, false, false}});
    ASSERT_EQ(rings.size(), 1u);
    ClipperLib::Paths paths{{{0, 0}, {1, 1}}};
    EXPECT_TRUE(Clipping::VertexRestorer().Restore(paths).empty());
}

TEST(ClippingPaths, InteriorPoints) {
    Point out;
    const Ring square{{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}, {0, 0, 1}};
    ASSERT_TRUE(FindInteriorPoint({square.data(), square.size()}, out));
    EXPECT_EQ(out, (Point{5, 5, 2.5}));

    const Ring l{{0, 0, 0}, {10, 0, 0}, {10, 1, 0}, {1, 1, 0}, {1, 10, 0}, {0, 10, 0}, {0, 0, 0}};
    ASSERT_TRUE(FindInteriorPoint({l.data(), l.size()}, out));
    EXPECT_NEAR(out.x, 11.0 / 3.0, 1e-12);
    EXPECT_NEAR(out.y, 0.5, 1e-12);

    const Ring two{{0, 0, 0}, {1, 0, 0}};
    EXPECT_FALSE(FindInteriorPoint({two.data(), two.size()}, out));

    EXPECT_FALSE(FootOnSegment({0, 0, 0}, {0, 0, 0}, {1, 1, 0}, out));
    EXPECT_FALSE(FootOnSegment({0, 0, 0}, {1, 0, 0}, {2, 1, 0}, out));
    ASSERT_TRUE(FootOnSegment({0, 0, 0}, {2, 0, 2}, {1, 5, 1}, out));
    EXPECT_EQ(out, (Point{1, 0, 1}));
}

TEST(ClippingPaths, BufferPointIsASquare) {
    const Ring ring = BufferPoint({1, 2, 7}, 0.5);
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring.front(), ring.back());
    for (const Point& p : ring) {
        EXPECT_TRUE(p.x == 0.5 || p.x == 1.5);
        EXPECT_TRUE(p.y == 1.5 || p.y == 2.5);
        EXPECT_EQ(p.z, 7.0);
    }
    EXPECT_TRUE(BufferPoint({1, 2, 7}, 0.0).empty());
}

// Points in degrees far from the origin with radii of centimetres to metres (1e-7 to
// 1e-5 degrees, far below the fixed 0.0001-unit grid): GEOS's square-capped buffer.
TEST(ClippingPaths, BufferPointInDegreesMatchesGeos) {
    GeosReference::Geos geos;
    const Point points[] = {{170.123456789, 60.987654321, 3}, {-179.9999991, -89.5, 0}, {0.5, 0.25, 1}};
    for (const Point& point : points)
        for (const double radius : {1e-7, 3e-6, 1e-5}) {
            const Ring ring = BufferPoint(point, radius);
            ASSERT_EQ(ring.size(), 5u) << point.x << " " << radius;
            const auto expected = geos.Bounds(geos.SquareBuffer({point.x, point.y}, radius).get());
            double box[4] = {ring[0].x, ring[0].y, ring[0].x, ring[0].y};
            for (const Point& p : ring) {
                box[0] = std::min(box[0], p.x);
                box[1] = std::min(box[1], p.y);
                box[2] = std::max(box[2], p.x);
                box[3] = std::max(box[3], p.y);
                EXPECT_EQ(p.z, point.z);
            }
            // The fitted grid keeps about 1e-10 of the coordinates' magnitude.
            const double tolerance = 2e-10 * std::max({1.0, std::fabs(point.x), std::fabs(point.y)});
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(box[k], expected[static_cast<std::size_t>(k)], tolerance)
                    << point.x << " " << radius << " side " << k;
        }
}

TEST(ClippingPaths, WritingRingsIntoLayers) {
    const std::vector<Ring> rings{Rectangle(0, 0, 10, 10), Rectangle(2, 2, 4, 4), Rectangle(20, 0, 21, 1)};
    auto polygons = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    polygons->BeginShapeInsertion();
    EXPECT_EQ(WriteRingsToLayer(*polygons, rings).size(), 2u);
    polygons->EndShapeInsertion();
    ASSERT_EQ(polygons->GetShapeObjectCount(), 2);
    EXPECT_DOUBLE_EQ(Area(polygons->GetShapeObject(0)), 96.0);

    auto lines = ZR::Spatial::Shape::impl::CreateShapeLayer(2);
    lines->BeginShapeInsertion();
    WriteRingsToLayer(*lines, rings);
    lines->EndShapeInsertion();
    ASSERT_EQ(lines->GetShapeObjectCount(), 3);
    EXPECT_EQ(lines->GetShapeObject(1)->CountParts(), 1u);
}

namespace {

double ShoelaceArea(const Ring& ring) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        sum += ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
    return std::fabs(sum) / 2.0;
}

// Whether the closed ring passes a point twice.
bool PassesAPointTwice(const Ring& ring) {
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        for (std::size_t k = i + 1; k + 1 < ring.size(); ++k)
            if (ring[i].x == ring[k].x && ring[i].y == ring[k].y)
                return true;
    return false;
}

} // namespace

// Rings that touch themselves at a vertex come back as loops that each pass it once, sorted
// into outer rings and the holes inside them.
TEST(ClippingPaths, RingsTouchingAtAVertexAreCutIntoSimpleRings) {
    struct Case {
        const char* name;
        std::vector<Ring> outers, holes;
        std::size_t polygons, holeCount;
        double area;
    };
    const Ring diamond{{2, 0, 0}, {3, 2, 0}, {2, 3, 0}, {1, 2, 0}, {2, 0, 0}};
    const Ring island{{5, 2, 0}, {6, 4, 0}, {5, 5, 0}, {4, 4, 0}, {5, 2, 0}};
    const Ring eight{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    // One ring round a square that turns in at (2, 0) round a hole; one hole ring that
    // turns in at (5, 2) round an island.
    const Ring wrapped{{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {2, 3, 0}, {3, 2, 0},
                       {2, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}};
    const Ring holeWithIsland{{2, 2, 0}, {2, 8, 0}, {8, 8, 0}, {8, 2, 0}, {5, 2, 0},
                              {6, 4, 0}, {5, 5, 0}, {4, 4, 0}, {5, 2, 0}, {2, 2, 0}};
    const Case cases[] = {
        {"one ring round its own hole", {wrapped}, {}, 1, 1, 13.0},
        {"one hole ring round its island", {Rectangle(0, 0, 10, 10)}, {holeWithIsland}, 2, 1, 67.0},
        {"squares meeting at a corner", {Rectangle(0, 0, 1, 1), Rectangle(1, 1, 2, 2)}, {}, 2, 0, 2.0},
        {"one ring through a corner twice", {eight}, {}, 2, 0, 2.0},
        {"hole touching its outer ring", {Rectangle(0, 0, 4, 4)}, {Reversed(diamond)}, 1, 1, 13.0},
        {"island touching its hole", {Rectangle(0, 0, 10, 10), island}, {Reversed(Rectangle(2, 2, 8, 8))}, 2, 1, 67.0},
        {"three squares round a corner hole",
         {Rectangle(0, 0, 2, 1), Rectangle(2, 0, 3, 2), Rectangle(0, 1, 1, 3), Rectangle(1, 2, 3, 3)},
         {},
         1,
         1,
         8.0},
    };
    for (const Case& c : cases) {
        std::vector<Clipping::InputRing> inputs;
        for (const Ring& ring : c.outers)
            inputs.push_back({ring.data(), ring.size(), false, false});
        for (const Ring& ring : c.holes)
            inputs.push_back({ring.data(), ring.size(), true, false});
        const auto polygons = Clipping::ClipPolygons(Clipping::Operation::Union, inputs);
        EXPECT_EQ(polygons.size(), c.polygons) << c.name;
        std::size_t holes = 0;
        double area = 0.0;
        for (const auto& polygon : polygons) {
            EXPECT_FALSE(PassesAPointTwice(polygon.outer)) << c.name;
            area += ShoelaceArea(polygon.outer);
            for (const Ring& hole : polygon.holes) {
                EXPECT_FALSE(PassesAPointTwice(hole)) << c.name;
                area -= ShoelaceArea(hole);
                ++holes;
            }
        }
        EXPECT_EQ(holes, c.holeCount) << c.name;
        EXPECT_NEAR(area, c.area, 1e-9) << c.name;
    }
}

// A path that goes back and forth along one of its own edges (a spike without width, as
// Clipper leaves in a large buffer) loses it, also when no loop with area is cut off.
TEST(ClippingPaths, ABackAndForthAlongAnEdgeIsCutFromThePath) {
    const ClipperLib::Path spiked{{0, 0}, {10, 0}, {10, 5}, {10, 6}, {10, 5}, {10, 6}, {10, 10}, {0, 10}};
    ClipperLib::Paths paths{spiked};
    Clipping::SplitTouchingRings(paths);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], (ClipperLib::Path{{0, 0}, {10, 0}, {10, 5}, {10, 6}, {10, 10}, {0, 10}}));
    // A path that passes no point twice stays as it is.
    const ClipperLib::Path square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    paths = {square};
    Clipping::SplitTouchingRings(paths);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], square);
}

// Distinct points that share a hash are two points: cut to a view centred on the origin, a
// polygon that keeps the view's corner (a, a) and the opposite corner (-a, -a) keeps both
// (the clip of a map view at 16 times an overview of census tracts lost them, and with
// them most of the view).
TEST(ClippingPaths, OppositeCornersOfTheViewStayTwoPoints) {
    const Ring view = Rectangle(-512, -512, 512, 512);
    // Beyond the view on every side but for a notch into its upper left.
    const Ring notched{{-600, -600, 0}, {600, -600, 0}, {600, 600, 0},  {-400, 600, 0},
                       {-400, 0, 0},    {-600, 0, 0},   {-600, -600, 0}};
    auto rings = Clipping::ClipRings(Clipping::Operation::Intersection, {{notched.data(), notched.size(), false, false},
                                                                         {view.data(), view.size(), false, true}});
    ASSERT_EQ(rings.size(), 1u);
    double twice = 0.0;
    for (std::size_t i = 0; i + 1 < rings[0].size(); ++i)
        twice += rings[0][i].x * rings[0][i + 1].y - rings[0][i + 1].x * rings[0][i].y;
    EXPECT_DOUBLE_EQ(std::fabs(twice) / 2.0, 1024.0 * 1024.0 - 112.0 * 512.0);
    for (const Point corner : {Point{-512, -512, 0}, Point{512, -512, 0}, Point{512, 512, 0}})
        EXPECT_NE(std::find(rings[0].begin(), rings[0].end(), corner), rings[0].end()) << corner.x << " " << corner.y;
}
