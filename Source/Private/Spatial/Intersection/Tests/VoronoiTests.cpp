// Delaunay triangles and Voronoi cells of point sets, checked against GEOS.
#include "GeosReference.h"

#include <ZR/Spatial/Algorithm/GeometryUtility.h>
#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

using Geometry::Utility;
using GeosReference::Geos;
using GeosReference::XY;
using Point = Utility::Point;
using PointList = Utility::PointList;
using Triangle = Geometry::Triangle<Point>;
using Site = Geometry::Point2<int>;

namespace {

// Half the cross product of the two edges leaving the first corner: positive when the corners run
// counter-clockwise, zero when they lie on one line. For (0,0), (4,0), (1,3) it is (4 * 3 - 1 * 0)
// / 2 = 6.
double SignedArea(const Triangle& t) {
    return ((t.second.x - t.first.x) * (t.third.y - t.first.y) - (t.third.x - t.first.x) * (t.second.y - t.first.y)) /
           2.0;
}

// The shoelace formula over consecutive pairs. The ring must be closed, its first point repeated
// at the end, because the loop adds no edge from the last point back to the first.
double SignedArea(const std::vector<XY>& ring) {
    double sum = 0.0;
    // Starting at 1 gives an empty ring the area 0 without an index below zero. The closed unit
    // square from (0,0) adds 0 + 1 + 1 + 0, which halves to 1.
    for (std::size_t i = 1; i < ring.size(); ++i)
        sum += ring[i - 1].x * ring[i].y - ring[i].x * ring[i - 1].y;
    return sum / 2.0;
}

// The first corner is repeated so that the ring is closed, as GEOS polygons and the ring overload
// of SignedArea need.
std::vector<XY> Ring(const Triangle& t) {
    return {{t.first.x, t.first.y}, {t.second.x, t.second.y}, {t.third.x, t.third.y}, {t.first.x, t.first.y}};
}

// Triangles as sorted triples of the input positions their corners carry in z.
std::set<std::array<int, 3>> IndexTriples(const std::vector<Triangle>& triangles) {
    std::set<std::array<int, 3>> triples;
    for (const Triangle& t : triangles) {
        std::array<int, 3> triple{static_cast<int>(t.first.z), static_cast<int>(t.second.z),
                                  static_cast<int>(t.third.z)};
        // Sorting makes the triple independent of the corner a triangle starts with: (7,2,5) and
        // (5,7,2) both become (2,5,7). The set also swallows a triangle given twice, so a caller
        // that must notice repeats has to compare counts or areas as well.
        std::sort(triple.begin(), triple.end());
        triples.insert(triple);
    }
    return triples;
}

// Puts each point's position into z, which the triangulation hands through to the corners.
// IndexTriples reads it back, so triangles can be compared by input position although their x and
// y have been moved to a grid.
PointList Tagged(const std::vector<XY>& points) {
    PointList tagged;
    for (std::size_t i = 0; i < points.size(); ++i)
        tagged.push_back({points[i].x, points[i].y, static_cast<double>(i)});
    return tagged;
}

std::vector<XY> ToXY(const std::vector<Site>& sites) {
    std::vector<XY> points;
    for (const Site& s : sites)
        points.push_back({static_cast<double>(s.x), static_cast<double>(s.y)});
    return points;
}

// Our cells against GEOS's, both clipped to the box; every cell closed, counter-clockwise,
// valid and holding its site.
void ExpectCellsMatchGeos(const std::vector<Site>& sites, double minX, double minY, double maxX, double maxY) {
    // The ASSERT macros below return from this helper only. A calling test goes on with its next
    // statement after such a failure.
    const std::vector<Utility::VoronoiCell> cells = Utility::GenerateVoronoiCells(sites);
    Geos geos;
    const auto box = geos.Box(minX, minY, maxX, maxY);
    const std::vector<XY> points = ToXY(sites);
    auto reference = geos.VoronoiCells(points, box.get());
    ASSERT_EQ(cells.size(), reference.size());
    for (const auto& cell : cells) {
        // A triangle is the smallest possible cell, and closed it has four points. The check also
        // comes first because front and back need a ring that is not empty.
        ASSERT_GE(cell.ring.size(), 4u);
        EXPECT_EQ(cell.ring.front(), cell.ring.back());
        EXPECT_GT(SignedArea(cell.ring), 0.0);
        // The cell's site is a position in the input, and ToXY keeps the input order. A negative
        // site becomes a huge index here, so at throws instead of reading outside the list.
        const XY site = points.at(static_cast<std::size_t>(cell.site));
        const auto polygon = geos.Polygon(cell.ring);
        ASSERT_TRUE(geos.IsValid(polygon.get()));
        EXPECT_TRUE(geos.Contains(polygon.get(), site));
        // Matched by coordinates, so the order in which GEOS returns its cells does not matter.
        // Exact comparison works because an int converts to double without rounding.
        auto match = std::find_if(reference.begin(), reference.end(), [&](const auto& r) { return r.first == site; });
        ASSERT_NE(match, reference.end());
        // Our cells reach to a frame of their own, so they are cut to the box before the
        // comparison. The box has to lie within that frame, or our clipped outer cells would be
        // too small. The symmetric difference counts both missing and surplus area, so shapes of
        // equal area in different places still fail.
        const auto clipped = geos.Intersection(polygon.get(), box.get());
        EXPECT_LT(geos.SymmetricDifferenceArea(clipped.get(), match->second.get()), 1e-6)
            << "site " << site.x << " " << site.y;
    }
}

} // namespace

TEST(PointTriangulation, TooFewOrCollinearPointsGiveNoTriangle) {
    const std::vector<PointList> cases{{},
                                       {{1, 1, 0}},
                                       {{1, 1, 0}, {2, 3, 0}},
                                       {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {5, 5, 0}},
                                       {{3, 0, 0}, {3, 1, 0}, {3, 7, 0}},
                                       {{0, 2, 0}, {4, 2, 0}, {9, 2, 0}},
                                       // One distinct point: a zero extent on both axes.
                                       {{4, 4, 1}, {4, 4, 2}, {4, 4, 3}}};
    for (const PointList& points : cases)
        EXPECT_TRUE(Utility::Triangulate(points).empty()) << points.size();
}

TEST(PointTriangulation, TrianglesAreCounterClockwiseWithExactHeights) {
    // The three heights differ, so z tells which input point a corner came from, whatever corner
    // the triangle starts with.
    const auto triangles = Utility::Triangulate({{0, 0, 1.5}, {4, 0, 2.5}, {1, 3, 3.5}});
    ASSERT_EQ(triangles.size(), 1u);
    const Triangle& t = triangles[0];
    EXPECT_GT(SignedArea(t), 0.0);
    // One grid step: the larger extent, 4, divided into 2147483647 parts, about 1.9e-9. Only x and
    // y get this tolerance; z is compared exactly.
    const double step = 4.0 / 2147483647.0;
    for (const Point& corner : {t.first, t.second, t.third}) {
        const Point expected = corner.z == 1.5   ? Point{0, 0, 1.5}
                               : corner.z == 2.5 ? Point{4, 0, 2.5}
                                                 : Point{1, 3, 3.5};
        EXPECT_NEAR(corner.x, expected.x, step);
        EXPECT_NEAR(corner.y, expected.y, step);
    }
    // The lookup above takes any other height for the third point. This check closes that gap: the
    // corners must carry exactly the three input heights, each once.
    EXPECT_EQ(std::set<double>({t.first.z, t.second.z, t.third.z}), (std::set<double>{1.5, 2.5, 3.5}));

    // Width 10 and height 1: one scale for both axes, corners within half a grid step.
    const PointList flat{{0, 0, 0}, {10, 0.25, 1}, {5, 1, 2}, {2, 0.75, 3}};
    // The step follows the larger extent, 10, on both axes, so y may be off by as much as x
    // although the heights span only 1.
    const double flatStep = 10.0 / 2147483647.0;
    for (const Triangle& triangle : Utility::Triangulate(flat)) {
        EXPECT_GT(SignedArea(triangle), 0.0);
        for (const Point& corner : {triangle.first, triangle.second, triangle.third}) {
            const Point& input = flat.at(static_cast<std::size_t>(corner.z));
            EXPECT_NEAR(corner.x, input.x, flatStep);
            EXPECT_NEAR(corner.y, input.y, flatStep);
        }
    }
}

TEST(PointTriangulation, SquareGivesTwoTrianglesCoveringIt) {
    const std::vector<XY> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const auto triangles = Utility::Triangulate(Tagged(square));
    // Four sites on one circle meet at one vertex: fanned, not overlapping.
    ASSERT_EQ(triangles.size(), 2u);
    Geos geos;
    std::vector<Geos::Geometry> ours;
    double sum = 0.0;
    for (const Triangle& t : triangles) {
        EXPECT_GT(SignedArea(t), 0.0);
        sum += SignedArea(t);
        ours.push_back(geos.Polygon(Ring(t)));
    }
    // The sum and the union's area are needed together. An overlap as large as a gap would leave
    // the sum at 100, and the union alone would not show an overlap; both at 100 mean the
    // triangles tile the square.
    EXPECT_NEAR(sum, 100.0, 1e-6);
    const auto ourUnion = geos.Union(std::move(ours));
    EXPECT_NEAR(geos.Area(ourUnion.get()), 100.0, 1e-6);

    std::vector<Geos::Geometry> theirs;
    for (const auto& t : geos.Delaunay(square))
        theirs.push_back(geos.Polygon({t[0], t[1], t[2], t[0]}));
    EXPECT_EQ(theirs.size(), 2u);
    const auto theirUnion = geos.Union(std::move(theirs));
    EXPECT_NEAR(geos.Area(theirUnion.get()), 100.0, 1e-9);
    // The triangles themselves are not compared: either diagonal of a square gives a valid
    // Delaunay triangulation, so the two libraries may differ. Only the covered region has to
    // agree.
    EXPECT_LT(geos.SymmetricDifferenceArea(ourUnion.get(), theirUnion.get()), 1e-6);

    // A regular octagon: one vertex of eight sites gives six triangles that tile it.
    PointList octagon;
    // Eight points on the circle of radius 50 around (100,100), up to the rounding of the cosine
    // and sine. Their heights are all 0, so only the count and areas are checked.
    for (int k = 0; k < 8; ++k)
        octagon.push_back({100 + 50 * std::cos(k * M_PI / 4), 100 + 50 * std::sin(k * M_PI / 4), 0.0});
    const auto fan = Utility::Triangulate(octagon);
    double octagonArea = 0.0;
    for (const Triangle& t : fan) {
        EXPECT_GT(SignedArea(t), 0.0);
        octagonArea += SignedArea(t);
    }
    // A convex polygon of n corners splits into n - 2 triangles, here 8 - 2. Triangles overlapping
    // at the shared vertex would raise the count or the area.
    EXPECT_EQ(fan.size(), 6u);
    // The area of a regular octagon with circumradius r is 2 * sqrt(2) * r * r, about 7071.07 for
    // r = 50.
    EXPECT_NEAR(octagonArea, 2.0 * std::sqrt(2.0) * 50 * 50, 1e-4);
}

TEST(PointTriangulation, RandomSetsMatchGeos) {
    // Square and very flat sets: a scale per axis would change which triangles are Delaunay.
    struct Case {
        std::size_t count;
        double width;
        double height;
        unsigned seed;
    };
    for (const Case& c : {Case{300, 1000, 1000, 1}, Case{300, 1000, 1, 2}, Case{200, 0.01, 5, 3}, Case{50, 1, 1, 4},
                          Case{1000, 1e5, 1e5, 5}}) {
        const std::vector<XY> points = GeosReference::RandomPoints(c.count, c.width, c.height, c.seed);
        const auto triangles = Utility::Triangulate(Tagged(points));
        // GEOS returns corners as coordinates, so this map leads back from coordinates to input
        // positions. The lookup is exact to the last bit, and at throws for a corner that is no
        // input point.
        std::map<std::pair<double, double>, int> position;
        for (std::size_t i = 0; i < points.size(); ++i)
            position[{points[i].x, points[i].y}] = static_cast<int>(i);
        std::set<std::array<int, 3>> expected;
        for (const auto& t : Geos().Delaunay(points)) {
            std::array<int, 3> triple{position.at({t[0].x, t[0].y}), position.at({t[1].x, t[1].y}),
                                      position.at({t[2].x, t[2].y})};
            // Sorted as IndexTriples sorts, or equal triangles would count as different.
            std::sort(triple.begin(), triple.end());
            expected.insert(triple);
        }
        // Both sides are std::set, whose iteration is ordered; std::includes needs that, and the
        // order in which either library lists its triangles drops out.
        const auto ours = IndexTriples(triangles);
        // GEOS builds inside a finite frame triangle and misses thin triangles along the
        // hull of flat sets; every triangle it has is ours, and ours tile the hull.
        if (c.width == c.height)
            EXPECT_EQ(ours, expected) << c.seed;
        else
            EXPECT_TRUE(std::includes(ours.begin(), ours.end(), expected.begin(), expected.end())) << c.seed;
        Geos geos;
        std::vector<Geos::Geometry> polygons;
        double sum = 0.0;
        for (const Triangle& t : triangles) {
            sum += SignedArea(t);
            polygons.push_back(geos.Polygon(Ring(t)));
        }
        const auto hull = geos.ConvexHull(geos.MultiPoint(points).get());
        // The polygons are moved away here, so the check after the areas goes through the
        // triangles again.
        const auto all = geos.Union(std::move(polygons));
        // Corners sit on the grid: up to half a step off along the hull's outline.
        const double step = std::max(c.width, c.height) / 2147483647.0;
        // The outline of the hull is no longer than the perimeter of the surrounding rectangle,
        // and moving it by at most a step changes the area by at most about perimeter times step.
        // For the 1000 by 1000 case that is 4000 * 4.66e-7, about 0.0019.
        EXPECT_NEAR(sum, geos.Area(hull.get()), 2.0 * (c.width + c.height) * step) << c.seed;
        // Equal areas of union and sum rule out overlaps. The tolerance is relative because the
        // areas run from about 0.05 to about 1e10 over the cases.
        EXPECT_NEAR(geos.Area(all.get()), sum, sum * 1e-9) << c.seed;
        for (const Triangle& t : triangles)
            EXPECT_GT(SignedArea(t), 0.0);
    }
}

TEST(PointTriangulation, FilterDuplicatesAndLimits) {
    // The five points form a convex pentagon, hence the 5 - 2 = 3 triangles expected below. Each z
    // is the point's position.
    const PointList points{{0, 0, 0}, {10, 0, 1}, {10, 11, 2}, {0, 10, 3}, {5, -3, 4}};
    const auto all = Utility::Triangulate(points);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_TRUE(Utility::Triangulate(points, [](const Triangle&) { return true; }).empty());
    // The filter sees every triangle and keeps those it returns false for.
    std::size_t seen = 0;
    // Rejects the triangles that touch point 4. That point is a corner of the hull and so belongs
    // to at least one triangle, which is why the result must be strictly smaller.
    const auto withoutFirst = Utility::Triangulate(points, [&](const Triangle& t) {
        ++seen;
        return t.first.z == 4 || t.second.z == 4 || t.third.z == 4;
    });
    EXPECT_EQ(seen, all.size());
    for (const Triangle& t : withoutFirst)
        EXPECT_TRUE(t.first.z != 4 && t.second.z != 4 && t.third.z != 4);
    EXPECT_LT(withoutFirst.size(), all.size());

    // Two points on one grid point count once; the corner's z is the first one's.
    const auto merged = Utility::Triangulate({{0, 4, 5}, {0, 0, 1}, {4, 0, 3}, {0, 0, 2}, {0, 4, 4}});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ((std::set<double>{merged[0].first.z, merged[0].second.z, merged[0].third.z}),
              (std::set<double>{1, 3, 5}));

    // Too wide in x, too high in y, then not a number and infinite. The second list has just two
    // points, so the limits must be checked before too few points lead to an empty result.
    for (const PointList& bad :
         {PointList{{0, 0, 0}, {3e9, 1, 0}, {1, 2, 0}}, PointList{{0, 0, 0}, {1, 3e9, 0}},
          PointList{{0, 0, 0}, {NAN, 1, 0}, {1, 2, 0}}, PointList{{0, 0, 0}, {INFINITY, 1, 0}, {1, 2, 0}}})
        ZR_EXPECT_THROW_MESSAGE(Utility::Triangulate(bad),
                                "Points cannot be triangulated: coordinates must be finite and the extent below "
                                "2147483647 units!");
}

TEST(VoronoiCells, FourSitesMatchGeosInSortedSiteOrder) {
    const std::vector<Site> sites{{0, 0}, {10, 0}, {0, 10}, {10, 11}};
    const auto cells = Utility::GenerateVoronoiCells(sites);
    ASSERT_EQ(cells.size(), 4u);
    std::vector<std::int32_t> order;
    for (const auto& cell : cells)
        order.push_back(cell.site);
    // Sites sorted by x, then y.
    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 2, 1, 3}));
    // The second box reaches further out, so it also compares the parts of the open outer cells
    // that the first one cuts away.
    ExpectCellsMatchGeos(sites, -5, -5, 15, 16);
    ExpectCellsMatchGeos(sites, -10, -10, 20, 21);
}

TEST(VoronoiCells, FewOrCollinearSitesAreCutToTheFrame) {
    // Without a finite edge (two sites, three sites, sites on one line) the cells are
    // still whole near the sites.
    const std::vector<std::vector<Site>> cases{
        {{0, 0}, {10, 0}},        {{0, 0}, {10, 0}, {3, 7}}, {{0, 0}, {5, 5}, {10, 10}, {20, 20}},
        {{0, 0}, {0, 3}, {0, 4}}, {{2, 1}, {8, 1}, {5, 2}},  {{0, 0}, {1000, 0}, {500, 1}}};
    for (const auto& sites : cases) {
        int minX = sites[0].x, minY = sites[0].y, maxX = minX, maxY = minY;
        for (const Site& s : sites) {
            minX = std::min(minX, s.x);
            minY = std::min(minY, s.y);
            maxX = std::max(maxX, s.x);
            maxY = std::max(maxY, s.y);
        }
        // Taken from the larger extent because sites on one line have no extent on the other axis,
        // and the box would have no area. For (0,0) and (10,0) the margin is 9 and the box runs
        // from (-9,-9) to (19,9).
        const double margin = std::max(maxX - minX, maxY - minY) * 0.9;
        SCOPED_TRACE(sites.size());
        ExpectCellsMatchGeos(sites, minX - margin, minY - margin, maxX + margin, maxY + margin);
    }
}

TEST(VoronoiCells, RandomSitesMatchGeosAndTileTheFrame) {
    for (unsigned seed : {11u, 12u, 13u}) {
        // Truncation to whole numbers can make two random points equal: (3.2, 7.9) and (3.6, 7.1)
        // both become (3,7). Equal sites share a cell, so only the first is kept. The set also
        // sorts by x, then y, which gives the expected order further down.
        std::set<std::pair<int, int>> distinct;
        std::vector<Site> sites;
        for (const XY& p : GeosReference::RandomPoints(150, 1000, 600, seed))
            if (distinct.insert({static_cast<int>(p.x), static_cast<int>(p.y)}).second)
                sites.push_back({static_cast<int>(p.x), static_cast<int>(p.y)});
        SCOPED_TRACE(seed);
        ExpectCellsMatchGeos(sites, -500, -500, 1500, 1100);

        // Cells in the order of their sites sorted by x, then y, whatever the input order.
        std::vector<std::pair<int, int>> order;
        for (const auto& cell : Utility::GenerateVoronoiCells(sites))
            order.emplace_back(sites[cell.site].x, sites[cell.site].y);
        const std::vector<std::pair<int, int>> sorted(distinct.begin(), distinct.end());
        EXPECT_EQ(order, sorted);

        // The cells do not overlap and fill a rectangle.
        Geos geos;
        std::vector<Geos::Geometry> polygons;
        double sum = 0.0;
        for (const auto& cell : Utility::GenerateVoronoiCells(sites)) {
            sum += SignedArea(cell.ring);
            polygons.push_back(geos.Polygon(cell.ring));
        }
        const auto all = geos.Union(std::move(polygons));
        // Together with the envelope check below: a union as large as the sum means no overlap,
        // and a bounding rectangle as large as the sum means no gap.
        EXPECT_NEAR(geos.Area(all.get()), sum, sum * 1e-9);
        const auto envelope = geos.Envelope(all.get());
        EXPECT_NEAR(geos.Area(envelope.get()), sum, sum * 1e-9);
    }
}

TEST(VoronoiCells, EqualSitesShareOneCellAndTooFewSitesFail) {
    // Positions 1 and 2 hold the same site. Sorted by x, then y, the distinct sites are at
    // positions 0, 3, 1 and 4, and position 2 gets no cell.
    const auto cells = Utility::GenerateVoronoiCells({{0, 0}, {10, 0}, {10, 0}, {0, 10}, {10, 11}});
    ASSERT_EQ(cells.size(), 4u);
    // The first of the equal sites owns the cell.
    std::vector<std::int32_t> indices;
    for (const auto& cell : cells)
        indices.push_back(cell.site);
    EXPECT_EQ(indices, (std::vector<std::int32_t>{0, 3, 1, 4}));

    // Three equal sites count as one, so they fail like a single site. Triangulate differs: it
    // answers too few points with an empty list.
    for (const std::vector<Site>& sites :
         {std::vector<Site>{}, std::vector<Site>{{3, 4}}, std::vector<Site>{{3, 4}, {3, 4}, {3, 4}}})
        ZR_EXPECT_THROW_MESSAGE(Utility::GenerateVoronoiCells(sites), "Container is empty!");
}

TEST(PointTriangulation, PointsOnASlantedLineGiveNoTriangle) {
    // Steps of 3.7 and 1.3 have no exact binary form, so the points lie only nearly on the line,
    // and the grid moves them again. The thin slivers this could produce must not come out as
    // triangles.
    PointList points;
    for (int i = 0; i < 50; ++i)
        points.push_back({500000.0 + 3.7 * i, 100000.0 + 1.3 * i, static_cast<double>(i)});
    EXPECT_TRUE(Utility::Triangulate(points).empty());
    // One point off the line: triangles again.
    points.push_back({500050.0, 100030.0, 50.0});
    // At x = 500050 the line is at about y = 100017.6, so the added point lies some 12 units above
    // it, far more than any rounding.
    EXPECT_FALSE(Utility::Triangulate(points).empty());
}
