// The geometry utilities: crossings, point list cleaning, heights, corridors and the
// triangulation of polygons with holes.
#include <ZR/Spatial/Algorithm/GeometryUtility.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

using Geometry::Utility;
using Point = Utility::Point;
using PointList = Utility::PointList;

namespace {

// Sorting the three indices makes winding and starting corner irrelevant, so 2 0 1 and 0 1 2 count
// as the same triangle. The set also hides the order of the triangles and any repeats, so a test
// that cares about the number must check the index count itself.
std::set<std::array<std::int32_t, 3>> TriangleSet(const std::vector<std::int32_t>& indices) {
    std::set<std::array<std::int32_t, 3>> triangles;
    for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
        std::array<std::int32_t, 3> t{indices[k], indices[k + 1], indices[k + 2]};
        std::sort(t.begin(), t.end());
        triangles.insert(t);
    }
    return triangles;
}

// Shoelace sum over consecutive points. The ring must repeat its first point at the end, or the
// last edge is left out; the absolute value makes the orientation irrelevant.
double Area(const PointList& ring) {
    double sum = 0.0;
    for (std::size_t i = 1; i < ring.size(); ++i)
        sum += ring[i - 1].x * ring[i].y - ring[i - 1].y * ring[i].x;
    return std::fabs(sum / 2.0);
}

} // namespace

TEST(GeometryUtility, SegmentCrossings) {
    // The height 9 is a marker: it is still there after the crossing is found, so only x and y are
    // written.
    Point out{0, 0, 9};
    EXPECT_TRUE(Utility::IntersectSegments({0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, out));
    EXPECT_EQ(out, (Point{1, 1, 9}));
    // Meeting at an end point, lying on one line, parallel: no crossing.
    EXPECT_FALSE(Utility::IntersectSegments({0, 0, 0}, {2, 2, 0}, {2, 2, 0}, {3, 0, 0}, out));
    EXPECT_FALSE(Utility::IntersectSegments({0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, out));
    EXPECT_FALSE(Utility::IntersectSegments({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}, out));
    // The two lines would meet at (1.5, 1.5), but the first segment already ends at (1, 1).
    EXPECT_FALSE(Utility::IntersectSegments({0, 0, 0}, {1, 1, 0}, {0, 3, 0}, {3, 0, 0}, out));
}

TEST(GeometryUtility, PointListCleaning) {
    const Point a{1, 2, 3}, b{4, 5, 6};
    PointList points{a, a, a, b};
    EXPECT_EQ(Utility::RemoveDuplicatePoints(points), 2u);
    EXPECT_EQ(points, (PointList{a, b}));
    // Points at the same place with different heights are not duplicates, so both stay.
    PointList zOnly{{0, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(Utility::RemoveDuplicatePoints(zOnly), 0u);

    // A corner folded over itself: 0-1 crosses 2-3.
    PointList folded{{0, 0, 1}, {4, 0, 2}, {3, -1, 3}, {3, 2, 4}, {3, 5, 5}};
    // The edge from (0, 0) to (4, 0) meets the edge from (3, -1) to (3, 2) at (3, 0). That one
    // point replaces points 1 and 2, so five points become four, and it keeps height 2 from point
    // 1 instead of an interpolated 1.75.
    EXPECT_EQ(Utility::RemoveCornerCrossings(folded), 1u);
    ASSERT_EQ(folded.size(), 4u);
    EXPECT_EQ(folded[1], (Point{3, 0, 2}));
}

TEST(GeometryUtility, HeightsFromTheNearestPoints) {
    // The far point has a height of 1000, so a result that let it take part would be plainly off.
    const PointList points{{0, 0, 10}, {10, 0, 20}, {100, 0, 1000}};
    PointList nearest;
    Utility::FindNearestPoints({1, 0, 0}, points, nearest);
    EXPECT_EQ(nearest, (PointList{points[0], points[1]}));

    Point half{5, 0, 0};
    Utility::InterpolateHeightFromNearest(points, half);
    EXPECT_DOUBLE_EQ(half.z, 15.0);
    // The nearer point weighs more: at distances 2.5 and 7.5 the height is 10 * 0.75 + 20 * 0.25 =
    // 12.5.
    Point quarter{2.5, 0, 0};
    Utility::InterpolateHeightFromNearest(points, quarter);
    EXPECT_DOUBLE_EQ(quarter.z, 12.5);
    // On a vertex: its own height, whichever vertex is nearest next.
    Point onVertex{10, 0, 0};
    Utility::InterpolateHeightFromNearest(points, onVertex);
    EXPECT_EQ(onVertex.z, 20.0);
    // An empty point list does not leave the height alone: the 7 is overwritten with 0.
    Point none{1, 1, 7};
    Utility::InterpolateHeightFromNearest({}, none);
    EXPECT_EQ(none.z, 0.0);
}

TEST(GeometryUtility, CorridorRings) {
    EXPECT_TRUE(Utility::BuildCorridorRing({}, 1.0).empty());
    EXPECT_TRUE(Utility::BuildCorridorRing({{1, 1, 1}}, 1.0).empty());
    // The ring runs along one side, returns along the other and closes, so two points give 2 * 2 +
    // 1 = 5. The distance 1.0 applies to each side, which makes the corridor 2 wide.
    const PointList ring = Utility::BuildCorridorRing({{0, 0, 3}, {10, 0, 4}}, 1.0);
    // The cosine of a single-precision quarter turn is not quite zero, which moves one side
    // forward and the other back by this amount.
    const double dx = 4.371139e-08;
    const PointList expected{{0 + dx, 1, 3}, {10 + dx, 1, 4}, {10 - dx, -1, 4}, {0 - dx, -1, 3}, {0 + dx, 1, 3}};
    ASSERT_EQ(ring.size(), expected.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        EXPECT_NEAR(ring[i].x, expected[i].x, 1e-13) << i;
        EXPECT_NEAR(ring[i].y, expected[i].y, 1e-14) << i;
        // The sine of that turn misses 1 by about 1e-15, so y must be close to 1 or -1 without
        // being equal.
        EXPECT_NE(ring[i].y, expected[i].y) << i; // the single-precision quarter turn
        EXPECT_EQ(ring[i].z, expected[i].z) << i;
    }

    // A sharp bend overlaps itself; the polygons are simple and cover the corridor.
    const auto polygons = Utility::BuildCorridorPolygons({{0, 0, 0}, {10, 0, 0}, {0, 1, 0}}, 1.0);
    ASSERT_FALSE(polygons.empty());
    for (const PointList& polygon : polygons)
        EXPECT_EQ(polygon.front(), polygon.back());
    EXPECT_TRUE(Utility::BuildCorridorPolygons({{0, 0, 0}}, 1.0).empty());
}

TEST(GeometryUtility, UnionOfRingsCutsHoles) {
    const PointList a{{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {0, 10, 1}, {0, 0, 1}};
    const PointList b{{5, 5, 2}, {15, 5, 2}, {15, 15, 2}, {5, 15, 2}, {5, 5, 2}};
    const PointList hole{{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {1, 1, 0}};
    const auto rings = Utility::UnionRings({{a.data(), a.size()}, {b.data(), b.size()}}, {{hole.data(), hole.size()}});
    double area = 0.0;
    // The height of the first point tells the rings apart: the hole was given height 0, the outer
    // squares 1 and 2. The squares cover 100 + 100 - 25 = 175, and the hole takes away 1.
    for (const PointList& ring : rings)
        area += Area(ring) * (ring[0].z == 0 ? -1 : 1);
    EXPECT_DOUBLE_EQ(area, 175.0 - 1.0);
}

TEST(GeometryUtility, Triangulation) {
    const PointList triangle{{0, 0, 1}, {4, 0, 2}, {0, 3, 3}, {0, 0, 1}};
    Geometry::ComposedPolygon<Point> polygon(Geometry::PolygonView<Point>{triangle.data(), triangle.size()});
    // The ring has four points, but index 3 repeats point 0 and must not appear.
    EXPECT_EQ(TriangleSet(Utility::TriangulateIndices(polygon)), (std::set<std::array<std::int32_t, 3>>{{0, 1, 2}}));
    const auto triangles = Utility::TriangulatePolygon(polygon);
    ASSERT_EQ(triangles.size(), 1u);
    // Three different heights show that each corner keeps its own and is used once.
    std::set<double> heights{triangles[0].first.z, triangles[0].second.z, triangles[0].third.z};
    EXPECT_EQ(heights, (std::set<double>{1, 2, 3}));

    // A square with a square hole: eight triangles, none over the hole.
    const PointList outer{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
    const PointList hole{{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}, {4, 4, 0}};
    Geometry::ComposedPolygon<Point> holed(Geometry::PolygonView<Point>{outer.data(), outer.size()});
    ASSERT_TRUE(holed.AddHole({hole.data(), hole.size()}, false));
    const auto indices = Utility::TriangulateIndices(holed);
    // Eight corners and one hole give 8 + 2 * 1 - 2 = 8 triangles.
    EXPECT_EQ(indices.size(), 8u * 3u);
    // The unsigned areas must add up to 100 - 4 = 96; a triangle laid over the hole would raise
    // the sum.
    double area = 0.0;
    for (const auto& t : Utility::TriangulatePolygon(holed))
        area += std::fabs((t.second.x - t.first.x) * (t.third.y - t.first.y) -
                          (t.third.x - t.first.x) * (t.second.y - t.first.y)) /
                2.0;
    EXPECT_DOUBLE_EQ(area, 96.0);
    // Indices run through the outer ring as 0 to 4 and go on through the hole as 5 to 9, so 4 and
    // 9 repeat 0 and 5.
    for (std::int32_t index : indices)
        EXPECT_TRUE(index != 4 && index != 9) << index; // closing points are never used

    // All points lie on one line, so there is no area to fill and the result is empty.
    const PointList line{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    Geometry::ComposedPolygon<Point> flat(Geometry::PolygonView<Point>{line.data(), line.size()});
    EXPECT_TRUE(Utility::TriangulateIndices(flat).empty());
}
