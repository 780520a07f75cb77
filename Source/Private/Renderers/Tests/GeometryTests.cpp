/*
 * Tests triangulation, ring clipping and interior points against independent answers: areas worked
 * by hand, shapely run through Python, and Clipper called directly. The helpers build closed
 * rings, lend them out as views and add up triangle areas, and the tests compare those sums or the
 * clipped rings with the expected result. Random cases come from generators with fixed seeds, so
 * the order of the draws is part of a test: one extra draw changes every case after it.
 */
#include <Geometry/ClipRings.h>
#include <ZR/Spatial/Algorithm/ComposedPolygon.h>
#include <ZR/Spatial/Algorithm/Earcut.h>
#include <ZR/Spatial/Algorithm/InteriorPoint.h>
#include <ZR/Spatial/Clipping/RingClipping.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using Point = Geometry::Point3<double>;
using Ring = std::vector<Point>;
using View = Geometry::PolygonView<Point>;

// Passes on only a pointer and a size, so the ring has to stay alive and unresized while the view
// is in use. A temporary ring lasts just to the end of the full expression that makes the call.
View ViewOf(const Ring& ring) { return {ring.data(), ring.size()}; }

// Half the absolute cross product of two edges, so the winding does not matter. (0,0), (4,0),
// (0,3) gives |4*3 - 0*0| / 2 = 6. Because no area is negative, overlapping triangles raise a sum
// instead of cancelling out.
double TriangleArea(const Point& a, const Point& b, const Point& c) {
    return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
}

// The summed areas of the triangles, over the outer ring's points and then the holes'.
double TriangulatedArea(const Ring& outer, const std::vector<Ring>& holes, std::size_t* triangles = nullptr) {
    std::vector<View> views;
    // Indices count through the outer ring first and then each hole in order, closing points
    // included. With an outer square of five stored points, the first hole starts at index 5;
    // leaving out the closing points here would shift every hole index.
    std::vector<Point> all = outer;
    for (const Ring& hole : holes) {
        views.push_back(ViewOf(hole));
        all.insert(all.end(), hole.begin(), hole.end());
    }
    std::vector<std::int32_t> indices;
    Geometry::Earcut(indices, ViewOf(outer), views);
    // EXPECT is used throughout this helper because the ASSERT macros return without a value,
    // which a function returning double cannot do.
    EXPECT_EQ(indices.size() % 3, 0u);
    double area = 0.0;
    // Testing i + 2 keeps the loop out for an empty list and stops it before an incomplete last
    // triple.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(indices[i + k], 0);
            EXPECT_LT(static_cast<std::size_t>(indices[i + k]), all.size());
        }
        area += TriangleArea(all[indices[i]], all[indices[i + 1]], all[indices[i + 2]]);
    }
    if (triangles != nullptr)
        *triangles = indices.size() / 3;
    return area;
}

// Needs at least one point, since front() of an empty vector is undefined. The parameter is the
// function's own copy, so a list of three corners becomes a ring of four points and the caller's
// list stays as it was.
Ring Closed(std::vector<Point> points) {
    points.push_back(points.front());
    return points;
}

// A star-shaped ring around (cx, cy): evenly spread angles with a jitter, radii between
// low and high, so the centre's disc of radius low lies inside.
Ring Star(std::mt19937& random, double cx, double cy, double low, double high, int count, bool clockwise) {
    const double step = 2.0 * 3.14159265358979 / count;
    // Jitter below 0.9 of a step keeps the angles in rising order: angle i stays under (i + 0.9)
    // steps, and the next one starts at i + 1. The vertices therefore go round the centre once
    // without the ring crossing itself.
    std::uniform_real_distribution<double> jitter(0.0, 0.9 * step);
    std::uniform_real_distribution<double> radius(low, high);
    std::vector<double> angles(count);
    for (int i = 0; i < count; ++i)
        angles[i] = i * step + jitter(random);
    // Rising angles run counter-clockwise with y pointing up, so reversing them gives the
    // clockwise ring. The radii are drawn afterwards, in the final vertex order.
    if (clockwise)
        std::reverse(angles.begin(), angles.end());
    std::vector<Point> points;
    for (double a : angles) {
        const double r = radius(random);
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0.0});
    }
    return Closed(points);
}

std::string Number(double value) {
    char buffer[32];
    // to_chars writes the shortest text that reads back as the same double, so the file loses no
    // precision. It adds no terminating zero, hence the string is built from the end pointer. The
    // longest such text has 24 characters, which fits the buffer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// Writes one WKT ring such as (0 0,4 0,4 4,0 0), leaving out z. It does not close the ring itself,
// so the caller has to pass a closed one.
void WriteRing(std::ostream& out, const Ring& ring) {
    out << '(';
    for (std::size_t i = 0; i < ring.size(); ++i)
        out << (i ? "," : "") << Number(ring[i].x) << ' ' << Number(ring[i].y);
    out << ')';
}

TEST(EarcutTest, SquareWithAHole) {
    const Ring outer = Closed({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    const Ring hole = Closed({{3, 3, 0}, {3, 6, 0}, {6, 6, 0}, {6, 3, 0}});
    std::size_t triangles = 0;
    // The 10 by 10 square has area 100 and the 3 by 3 hole takes away 9, leaving 91. The hole
    // winds the opposite way to the outer ring.
    EXPECT_DOUBLE_EQ(TriangulatedArea(outer, {hole}, &triangles), 91.0);
    EXPECT_EQ(triangles, 8u); // n + 2h - 2 for 8 corners and one hole
}

TEST(EarcutTest, DegenerateRingsGiveNothing) {
    // In turn: no points, too few points, three corners on one line, and one point repeated. None
    // of them encloses an area.
    const std::vector<Ring> cases = {{},
                                     {{0, 0, 0}, {1, 1, 0}},
                                     Closed({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}),
                                     Closed({{5, 5, 0}, {5, 5, 0}, {5, 5, 0}})};
    for (const Ring& ring : cases) {
        std::vector<std::int32_t> indices;
        Geometry::Earcut(indices, ViewOf(ring), std::vector<View>{});
        EXPECT_TRUE(indices.empty()) << ring.size();
    }
}

TEST(EarcutTest, EitherOrientationAndLargeRings) {
    std::mt19937 random(7);
    // Large enough for the z-order index.
    for (bool clockwise : {false, true}) {
        // Both passes draw from the same generator, so the clockwise ring is a new shape and not
        // the first one reversed.
        const Ring ring = Star(random, 0, 0, 50, 100, 2000, clockwise);
        // The expected area also scales the tolerance, so Area() has to be positive for both
        // windings: a negative tolerance could never be met.
        const double expected = View{ring.data(), ring.size()}.Area();
        EXPECT_NEAR(TriangulatedArea(ring, {}), expected, expected * 1e-9);
    }
}

// Rings that cross themselves, repeat points, fold back or hold no numbers: never a crash,
// indices always in range, and no recursion that a large ring could exhaust.
TEST(EarcutTest, BadRingsGiveIndicesInRange) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> coordinate(-10.0, 10.0);
    std::uniform_int_distribution<int> size(3, 60);
    for (int n = 0; n < 300; ++n) {
        Ring outer;
        const int count = size(random);
        // Rounding leaves just 21 possible values per axis, from -10 to 10, so repeated points,
        // edges on one line and crossings turn up often.
        for (int i = 0; i < count; ++i)
            outer.push_back({std::round(coordinate(random)), std::round(coordinate(random)), 0.0});
        std::vector<Ring> holes;
        if (n % 3 == 0)
            holes.push_back({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 0, 0}});
        // The returned area is ignored because a crossing ring has no agreed one. What is tested
        // are the index checks inside the helper.
        TriangulatedArea(outer, holes);
    }
    // A zigzag of 200,000 points that crosses itself everywhere.
    Ring zigzag;
    // The first points are (0,0), (-2,7), (2,14), (0,21): x jumps back by two and forward by four
    // while y cycles through four heights. The ring is left unclosed.
    for (int i = 0; i < 200000; ++i)
        zigzag.push_back({static_cast<double>(i % 2 == 0 ? i : i - 3), static_cast<double>(i % 4) * 7.0, 0.0});
    TriangulatedArea(zigzag, {});
    const Ring withNan = Closed({{0, 0, 0}, {4, 0, 0}, {std::nan(""), 4, 0}, {0, 4, 0}});
    // Starts at 1 so that the zero expected below shows the helper really wrote the count.
    std::size_t triangles = 1;
    EXPECT_EQ(TriangulatedArea(withNan, {}, &triangles), 0.0);
    EXPECT_EQ(triangles, 0u);
}

// The triangles' areas sum to the polygon's area as shapely computes it.
TEST(EarcutTest, AreasMatchShapelyOnRandomPolygonsWithHoles) {
    std::mt19937 random(20261219);
    std::uniform_int_distribution<int> vertices(3, 120);
    std::uniform_int_distribution<int> holeCount(0, 4);
    // Neighbouring centres are about 35.4 apart and a hole's radius is at most 10, so two holes
    // can never touch. The loop below takes the first h centres, which keeps them distinct.
    const double holeCentres[4][2] = {{-25, 0}, {25, 0}, {0, 25}, {0, -25}};
    ZrTesting::TempFolder folder;
    const auto path = folder.Path() / "polygons.wkt";
    std::ofstream file(path);
    // Areas are stored in the order the polygons are written, one per line, and the script prints
    // one area per line in the same order. The index is the only link between the two.
    std::vector<double> ours;
    for (int n = 0; n < 1000; ++n) {
        // Outer rings get 6 to 123 vertices and holes 3 to 22. The winding alternates with n for
        // the outer ring and with k for the holes, so equal and opposite windings both occur.
        const Ring outer = Star(random, 0, 0, 60, 100, vertices(random) + 3, n % 2 == 0);
        std::vector<Ring> holes;
        const int h = holeCount(random);
        for (int k = 0; k < h; ++k)
            holes.push_back(
                Star(random, holeCentres[k][0], holeCentres[k][1], 2, 10, vertices(random) % 20 + 3, k % 2 == 1));
        ours.push_back(TriangulatedArea(outer, holes));
        file << "POLYGON(";
        WriteRing(file, outer);
        for (const Ring& hole : holes) {
            file << ',';
            WriteRing(file, hole);
        }
        file << ")\n";
    }
    // Python opens the file by its path, so the buffered text has to be flushed to disk first.
    file.close();
    // The assertion makes the script exit with an error on an invalid polygon, so a bad input
    // stops the test at the status check and is not mistaken for a wrong area. repr prints each
    // area without losing digits.
    const auto result = ZrTesting::RunPython("import sys\n"
                                             "from shapely import wkt\n"
                                             "for line in open(sys.argv[1]):\n"
                                             "    g = wkt.loads(line)\n"
                                             "    assert g.is_valid\n"
                                             "    print(repr(g.area))\n",
                                             {path.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        double expected = 0.0;
        ASSERT_TRUE(lines >> expected) << i;
        EXPECT_NEAR(ours[i], expected, expected * 1e-9) << "polygon " << i;
    }
}

TEST(ClipRingsTest, ChecksTheClipRings) {
    const Ring square = Closed({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    // Two points that are also unclosed give the message about the count, so the count is checked
    // before closure. The next call passes three points and reaches the closure check.
    ZR_EXPECT_THROW_MESSAGE(Geometry::ClipRings({}, {square}, {{{0, 0, 0}, {1, 0, 0}}}, {}),
                            "Expected at least 3 points");
    ZR_EXPECT_THROW_MESSAGE(Geometry::ClipRings({}, {square}, {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {}),
                            "First and last point need to have same coordinates!");
    // Subject rings are not checked: degenerate or unusable ones add nothing.
    const double nan = std::nan("");
    // The two-point ring goes in as a hole and the ring with NaN as a second outer ring. Clipping
    // the square by itself then leaves just its own 4 * 4 = 16.
    const auto rings = Geometry::ClipRings({{{0, 0, 0}, {1, 0, 0}}},
                                           {square, Closed({{nan, 0, 0}, {1, 0, 0}, {1, 1, 0}})}, {square}, {});
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_DOUBLE_EQ(ViewOf(rings[0]).Area(), 16.0);
}

TEST(ClipRingsTest, HolesSubtractAndCoordinatesAreTruncated) {
    const Ring outer = Closed({{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {0, 10, 1}});
    const Ring hole = Closed({{2, 2, 5}, {2, 4, 5}, {4, 4, 5}, {4, 2, 5}});
    const Ring clip = Closed({{1.00004, -5, 0}, {1.00004, 20, 0}, {20, 20, 0}, {20, -5, 0}});
    const auto rings = Geometry::ClipRings({hole}, {outer}, {clip}, {});
    std::vector<double> areas;
    bool heightKept = false;
    for (const Ring& ring : rings) {
        ASSERT_EQ(ring.front(), ring.back());
        areas.push_back(ViewOf(ring).Area());
        for (const Point& p : ring) {
            // 1.00004 becomes 1.0000 on the 1/10000 grid.
            if (p.x < 1.5) {
                EXPECT_EQ(p.x, 1.0);
            }
            // The clip ring lies at height 0, so finding height 1 at (10, 10) shows that an
            // untouched subject corner keeps its own z.
            heightKept = heightKept || (p.x == 10 && p.y == 10 && p.z == 1);
        }
    }
    ASSERT_EQ(areas.size(), 2u);
    // The rings come back as a flat list, and the test does not rely on their order. After
    // sorting, the larger is the outer ring of 9 * 10 = 90 and the smaller the hole of 2 * 2 = 4,
    // so the difference is 86.
    std::sort(areas.begin(), areas.end());
    EXPECT_NEAR(areas[1] - areas[0], 9 * 10 - 4, 1e-9);
    EXPECT_TRUE(heightKept);
}

TEST(RingPointsTest, VertexMeanAndInteriorPoint) {
    const Ring square = Closed({{0, 0, 2}, {4, 0, 2}, {4, 4, 4}, {0, 4, 4}});
    // The closing point must not count as a vertex: x is (0 + 4 + 4 + 0) / 4 = 2, whereas counting
    // the first corner twice would give 8 / 5 = 1.6. Height is averaged the same way, to 3.
    const Point mean = Geometry::GetVertexMean(ViewOf(square));
    EXPECT_EQ(mean, (Point{2, 2, 3}));
    Point inside{};
    EXPECT_TRUE(Geometry::GetInteriorPoint(ViewOf(square), inside));
    // When the vertex mean already lies inside, it is returned as the interior point, height
    // included.
    EXPECT_EQ(inside, mean);

    // A U shape: the mean lies in the notch, the interior point in an arm.
    const Ring u =
        Closed({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {8, 10, 0}, {8, 2, 0}, {2, 2, 0}, {2, 10, 0}, {0, 10, 0}});
    // The mean of the eight corners is (5, 5.5), inside the notch from x 2 to 8 above y 2, so
    // returning the mean would fail the containment check below.
    ASSERT_TRUE(Geometry::GetInteriorPoint(ViewOf(u), inside));
    EXPECT_TRUE(ViewOf(u).ContainsPoint(inside, true));

    // Two points, and then three on one line, have no interior, so the function reports false.
    EXPECT_FALSE(Geometry::GetInteriorPoint(ViewOf(Ring{{0, 0, 0}, {1, 1, 0}}), inside));
    EXPECT_FALSE(Geometry::GetInteriorPoint(ViewOf(Closed({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}})), inside));
}

} // namespace

namespace {

// Clipper's own intersection of one subject ring with the clip ring.
std::vector<Ring> ClipperIntersection(const Ring& subject, const Ring& clip) {
    using namespace ZR::Spatial::Clipping;
    // The inputs hold pointers into both rings, which have to outlive the call. A subject of fewer
    // than three points is left out, and the clip ring is then the only input.
    std::vector<InputRing> inputs;
    if (subject.size() >= 3)
        inputs.push_back({subject.data(), subject.size(), false, false, true});
    inputs.push_back({clip.data(), clip.size(), false, true, false});
    return ZR::Spatial::Clipping::ClipRings(Operation::Intersection, inputs, Grid());
}

// The same closed ring, whatever vertex it starts at.
bool SameRing(const Ring& a, const Ring& b) {
    if (a.size() != b.size() || a.size() < 2 || a.front() != a.back() || b.front() != b.back())
        return false;
    // The closing point is left out of the rotation. A B C A matches B C A B with shift 2: a[0]
    // meets b[2], then a[1] meets b[0]. Direction still counts, so a reversed ring does not match
    // in general.
    const std::size_t n = a.size() - 1;
    for (std::size_t shift = 0; shift < n; ++shift) {
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i)
            same = a[i] == b[(i + shift) % n];
        if (same)
            return true;
    }
    return false;
}

} // namespace

// A lone ring inside the clip rectangle comes back as Clipper's intersection gives it:
// rings near and across the edges, with vertices in a line, repeated, crossing or closer
// than the grid, either way round, closed or not.
TEST(ClipRingsTest, RingsInsideTheRectangleComeBackAsClipperGivesThem) {
    const Ring clip = Closed({{0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}});
    std::mt19937 random(137);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto grid = [&](double v) { return std::round(v * 1e5) / 1e5; }; // finer than Clipper's grid
    // Counts rings that return whole. Without it, the comparisons could all pass on empty or
    // reduced results.
    std::size_t kept = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const double cx = 2.0 + unit(random) * 96.0, cy = 2.0 + unit(random) * 96.0;
        // The usual radius stays below 2 and the centre at least 2 from each edge, so those rings
        // lie inside. Radius 5 can cross an edge: a centre at x 2.5 allows a vertex near -2.5.
        // Radius 2e-4 is two cells of the 1/10000 grid, so such a ring may collapse. A trial
        // divisible by both 7 and 11 gets 5.
        const double radius = trial % 7 == 0 ? 5.0 : (trial % 11 == 0 ? 2e-4 : 0.5 + unit(random) * 1.5);
        const int n = 3 + static_cast<int>(unit(random) * 10);
        std::vector<double> angles;
        for (int k = 0; k < n; ++k)
            angles.push_back(unit(random) * 6.283185307179586);
        if (trial % 5 != 0) // otherwise in random order: often crossing
            std::sort(angles.begin(), angles.end());
        Ring ring;
        for (double angle : angles) {
            const double r = radius * (0.3 + 0.7 * unit(random));
            ring.push_back({grid(cx + r * std::cos(angle)), grid(cy + r * std::sin(angle)), unit(random)});
        }
        if (trial % 13 == 0) // a vertex in the middle of an edge
            ring.insert(ring.begin() + 1, {(ring[0].x + ring[1].x) / 2, (ring[0].y + ring[1].y) / 2, 0.5});
        if (trial % 17 == 0) // a vertex twice
            ring.insert(ring.begin() + 2, ring[1]);
        if (trial % 3 == 0)
            std::reverse(ring.begin(), ring.end());
        if (trial % 2 == 0) {
            // The closing point repeats x and y but has height 7, outside the 0 to 1 range of the
            // other vertices. The ring is thus closed in the plane though not in height.
            Point last = ring.front();
            last.z = 7.0;
            ring.push_back(last);
        }
        const auto ours = Geometry::ClipRings({}, {ring}, {clip}, {});
        const auto clipper = ClipperIntersection(ring, clip);
        // Stops here on a mismatch because the loop below indexes both lists. Rings are paired by
        // position, so their order has to agree as well.
        ASSERT_EQ(ours.size(), clipper.size()) << "trial " << trial;
        for (std::size_t r = 0; r < ours.size(); ++r)
            EXPECT_TRUE(SameRing(ours[r], clipper[r])) << "trial " << trial << " ring " << r;
        // An unclosed input gains a closing point in the result, so five open vertices count as
        // kept when six points come back.
        kept += ours.size() == 1 && ours[0].size() == (ring.front() == ring.back() ? ring.size() : ring.size() + 1);
    }
    // Many come back with every vertex.
    EXPECT_GT(kept, 800u);
    // A clip ring of axis-parallel edges that is no rectangle has no inside.
    const Ring folded = Closed({{0, 0, 0}, {0, 100, 0}, {0, 0, 0}, {100, 0, 0}});
    const Ring square = Closed({{40, 40, 0}, {60, 40, 0}, {60, 60, 0}, {40, 60, 0}});
    // The folded ring runs out and back along two edges and encloses nothing, yet its bounding box
    // is the full 100 by 100 and contains the square. Judging by the bounding box alone would
    // wrongly return the square.
    EXPECT_EQ(Geometry::ClipRings({}, {square}, {folded}, {}).size(), ClipperIntersection(square, folded).size());
}
