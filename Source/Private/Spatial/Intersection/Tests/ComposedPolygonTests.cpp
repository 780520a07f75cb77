// Rings grouped into polygons with holes.
#include <ZR/Spatial/Algorithm/ComposedPolygon.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using Geometry::GetComposedPolygons;
using Point = Geometry::Point3<double>;
using View = Geometry::PolygonView<Point>;

namespace {

std::vector<Point> Square(double x, double y, double size) {
    return {{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}, {x, y, 0}};
}

View ViewOf(const std::vector<Point>& ring) { return {ring.data(), ring.size()}; }

} // namespace

TEST(ComposedPolygons, AreaIgnoresOrientationAndOpenRings) {
    auto ring = Square(0, 0, 2);
    EXPECT_DOUBLE_EQ(ViewOf(ring).Area(), 4.0);
    std::vector<Point> reversed(ring.rbegin(), ring.rend());
    EXPECT_DOUBLE_EQ(ViewOf(reversed).Area(), 4.0);
    auto open = ring;
    open.back().z = 1;
    EXPECT_EQ(ViewOf(open).Area(), 0.0);
    EXPECT_EQ((View{ring.data(), 2}.Area()), 0.0);
}

TEST(ComposedPolygons, NestingAlternates) {
    EXPECT_TRUE(GetComposedPolygons({}, false).empty());

    auto big = Square(0, 0, 10), hole = Square(2, 2, 6), island = Square(4, 4, 2), other = Square(20, 0, 1);
    auto polygons = GetComposedPolygons({ViewOf(island), ViewOf(other), ViewOf(hole), ViewOf(big)}, false);
    ASSERT_EQ(polygons.size(), 3u);
    EXPECT_EQ(polygons[0].outer.points, big.data());
    ASSERT_EQ(polygons[0].holes.size(), 1u);
    EXPECT_EQ(polygons[0].holes[0].points, hole.data());
    EXPECT_EQ(polygons[1].outer.points, island.data());
    EXPECT_TRUE(polygons[1].holes.empty());
    EXPECT_EQ(polygons[2].outer.points, other.data());
    EXPECT_EQ(polygons[0].bounds.max.x, 10.0);

    // Without the hole check the island is a further hole of the outer ring.
    polygons = GetComposedPolygons({ViewOf(island), ViewOf(hole), ViewOf(big)}, true);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].holes.size(), 2u);
}

TEST(ComposedPolygons, HolesLargestFirstAndTouchingHolesAccepted) {
    auto outer = Square(0, 0, 10), small = Square(1, 1, 1), large = Square(5, 5, 3), touching = Square(0, 8, 2);
    auto polygons = GetComposedPolygons({ViewOf(small), ViewOf(touching), ViewOf(outer), ViewOf(large)}, false);
    ASSERT_EQ(polygons.size(), 1u);
    ASSERT_EQ(polygons[0].holes.size(), 3u);
    EXPECT_EQ(polygons[0].holes[0].points, large.data());
    EXPECT_EQ(polygons[0].holes[2].points, small.data());
}

TEST(ComposedPolygons, HolesTouchingAtACornerBothStayHoles) {
    // Two holes sharing the corner (15 15), and an island whose corners all lie on the
    // outline of the hole around it.
    auto outer = Square(0, 0, 30), first = Square(10, 10, 5), second = Square(15, 15, 5);
    auto around = Square(2, 22, 6);
    std::vector<Point> inscribed{{5, 22, 0}, {8, 25, 0}, {5, 28, 0}, {2, 25, 0}, {5, 22, 0}};
    auto polygons = GetComposedPolygons({ViewOf(outer), ViewOf(first), ViewOf(second), ViewOf(around)}, false);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].holes.size(), 3u);
    polygons = GetComposedPolygons({ViewOf(outer), ViewOf(around), ViewOf(inscribed)}, false);
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_EQ(polygons[0].holes.size(), 1u);
    EXPECT_EQ(polygons[1].outer.points, inscribed.data());
}

TEST(ComposedPolygons, OpenRingSortsLastAndStandsAlone) {
    auto outer = Square(0, 0, 10);
    std::vector<Point> open{{20, 20, 0}, {30, 20, 0}, {30, 30, 0}};
    auto polygons = GetComposedPolygons({ViewOf(open), ViewOf(outer)}, false);
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_EQ(polygons[1].outer.points, open.data());
    // A ring that was taken as a hole is not taken again by a later ring.
    auto hole = Square(1, 1, 2);
    auto twin = Square(0, 0, 10);
    polygons = GetComposedPolygons({ViewOf(outer), ViewOf(twin), ViewOf(hole)}, false);
    std::size_t holes = 0;
    for (const auto& polygon : polygons)
        holes += polygon.holes.size();
    EXPECT_EQ(polygons.size() + holes, 3u);
}

TEST(ComposedPolygons, LargeOuterRingsGiveTheSameHolesAsThePlainTest) {
    // A star of 400 vertices and 200 small squares in and around it, some placed on
    // its vertices and edges.
    std::vector<Point> star;
    for (int k = 0; k < 400; ++k) {
        const double angle = 2.0 * 3.141592653589793 * k / 400.0;
        const double r = k % 2 == 0 ? 100.0 : 70.0;
        star.push_back({std::round(r * std::cos(angle)), std::round(r * std::sin(angle)), 0});
    }
    star.push_back(star.front());
    std::vector<std::vector<Point>> squares;
    std::uint32_t seed = 35;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
    };
    for (int k = 0; k < 200; ++k) {
        const double side = 1.0 + 3.0 * next();
        if (k % 10 == 0) {
            const Point& v = star[static_cast<std::size_t>(k)];
            squares.push_back(Square(v.x - side, v.y - side, side));
        } else {
            squares.push_back(Square(-110 + 220 * next(), -110 + 220 * next(), side));
        }
    }
    std::vector<View> views{ViewOf(star)};
    for (const auto& square : squares)
        views.push_back(ViewOf(square));
    const auto polygons = GetComposedPolygons(views, false);
    ASSERT_FALSE(polygons.empty());
    ASSERT_EQ(polygons[0].outer.points, star.data());

    // The plain test, ring by ring in the same order.
    Geometry::ComposedPolygon<Point> plain(ViewOf(star));
    for (const auto& hole : polygons[0].holes)
        EXPECT_TRUE(plain.AddHole(hole, false));
    for (const auto& square : squares) {
        const bool taken = std::any_of(polygons[0].holes.begin(), polygons[0].holes.end(),
                                       [&](const View& hole) { return hole.points == square.data(); });
        if (!taken) {
            EXPECT_FALSE(plain.AddHole(ViewOf(square), false));
        }
    }
    EXPECT_GT(polygons[0].holes.size(), 20u);
    std::size_t total = 0;
    for (const auto& polygon : polygons)
        total += 1 + polygon.holes.size();
    EXPECT_EQ(total, views.size());
}

TEST(ComposedPolygons, HolesOnTheEdgesOfALargeRingAtOtherHeightsStayHoles) {
    // A square outline of 160 vertices at height 5 and twelve squares at height 7 lying
    // against its sides between its vertices, as clipping leaves holes of another layer.
    std::vector<Point> outer;
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 40; ++k) {
            const double t = k * 2.5;
            const Point corners[4] = {{t, 0, 5}, {100, t, 5}, {100 - t, 100, 5}, {0, 100 - t, 5}};
            outer.push_back(corners[side]);
        }
    outer.push_back(outer.front());
    std::vector<std::vector<Point>> squares;
    for (int k = 0; k < 12; ++k) {
        const double at = 3.3 + 8.0 * k;
        auto square = k % 2 == 0 ? Square(at, 0, 4) : Square(0, at, 4);
        for (Point& p : square)
            p.z = 7;
        squares.push_back(square);
    }
    std::vector<View> views{ViewOf(outer)};
    for (const auto& square : squares)
        views.push_back(ViewOf(square));
    const auto polygons = GetComposedPolygons(views, false);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].holes.size(), squares.size());
}

// A triangle in a notch of a bigger ring, its three corners on the notch's outline: two
// polygons, not a polygon with a hole. The same with the notched ring's edges cut into many
// vertices, which the indexed test takes.
TEST(ComposedPolygons, APieceInANotchWithEveryCornerOnTheOutlineIsNoHole) {
    const std::vector<Point> notched{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 7, 0}, {3, 8, 0},
                                     {5, 7, 0}, {6, 5, 0},  {5, 3, 0},   {3, 2, 0},  {0, 3, 0}, {0, 0, 0}};
    std::vector<Point> dense;
    for (std::size_t i = 0; i + 1 < notched.size(); ++i)
        for (int k = 0; k < 8; ++k) {
            const double t = k / 8.0;
            dense.push_back({notched[i].x + t * (notched[i + 1].x - notched[i].x),
                             notched[i].y + t * (notched[i + 1].y - notched[i].y), 0});
        }
    dense.push_back(dense.front());
    const std::vector<Point> triangle{{3, 8, 0}, {3, 2, 0}, {6, 5, 0}, {3, 8, 0}};
    // Nine square holes of the notched ring: enough rings in its box for the index.
    std::vector<std::vector<Point>> holes;
    for (int k = 0; k < 9; ++k)
        holes.push_back(Square(7.5, 0.5 + k, 0.5));
    for (const std::vector<Point>* outer : {&notched, static_cast<const std::vector<Point>*>(&dense)}) {
        std::vector<View> views{ViewOf(*outer), ViewOf(triangle)};
        for (const auto& square : holes)
            views.push_back(ViewOf(square));
        const auto polygons = GetComposedPolygons(views, false);
        ASSERT_EQ(polygons.size(), 2u) << outer->size();
        EXPECT_EQ(polygons[0].holes.size(), holes.size());
        EXPECT_EQ(polygons[1].outer.count, triangle.size());
        EXPECT_TRUE(polygons[1].holes.empty());
    }
}
