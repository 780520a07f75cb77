#include "PolygonTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace SpatialTests;

namespace {

// A polygon set on the integer grid: outer rings and holes.
struct Shape {
    Rings outers;
    Rings holes;
};

struct AreaCase {
    std::string name;
    Shape a;
    Shape b;
};

// Even-odd crossing test of one ring.
bool InRing(const Ring& ring, double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point& p = ring[i];
        const Point& q = ring[j];
        if ((p.y > y) != (q.y > y) && x < (q.x - p.x) * (y - p.y) / (q.y - p.y) + p.x)
            inside = !inside;
    }
    return inside;
}

// The non-zero rule over outer rings and holes of opposite winding.
bool InShape(const Shape& shape, double x, double y) {
    int winding = 0;
    for (const Ring& ring : shape.outers)
        winding += InRing(ring, x, y) ? 1 : 0;
    for (const Ring& ring : shape.holes)
        winding -= InRing(ring, x, y) ? 1 : 0;
    return winding != 0;
}

// Independent area for shapes whose edges run along the integer grid or at 45 degrees
// through grid points: such edges never cut the four triangles between a unit cell's
// diagonals, so counting the triangles whose centroid the predicate accepts is exact.
template <class Inside>
double CellArea(Inside inside) {
    int count = 0;
    for (int x = -5; x < 30; ++x)
        for (int y = -5; y < 30; ++y)
            for (auto [dx, dy] : {std::pair{0.5, 1.0 / 6}, {0.5, 5.0 / 6}, {1.0 / 6, 0.5}, {5.0 / 6, 0.5}})
                count += inside(x + dx, y + dy) ? 1 : 0;
    return count / 4.0;
}

double Plane(double x, double y) { return 0.5 * x + 0.25 * y + 3.0; }

// Moves every point by an offset off the scaling grid and puts it on a sloped plane.
Rings Place(const Rings& rings, double offset, bool reverse) {
    Rings placed;
    for (Ring ring : rings) {
        for (Point& p : ring) {
            p.x += offset;
            p.y += offset;
            p.z = Plane(p.x, p.y);
        }
        placed.push_back(reverse ? Reversed(ring) : ring);
    }
    return placed;
}

Ring Polygon(std::vector<std::pair<double, double>> corners) {
    Ring ring;
    for (auto [x, y] : corners)
        ring.push_back({x, y, 0.0});
    ring.push_back(ring.front());
    return ring;
}

// Every result ring is closed; a vertex at an input position is that input point
// exactly; any other vertex lies on the plane that all input points lie on.
void ExpectVertices(const Rings& result, const std::vector<const Rings*>& inputs) {
    for (const Ring& ring : result) {
        ASSERT_GE(ring.size(), 4u);
        EXPECT_EQ(ring.front(), ring.back());
        for (const Point& vertex : ring) {
            const Point* near = nullptr;
            for (const Rings* rings : inputs)
                for (const Ring& input : *rings)
                    for (const Point& p : input)
                        if (std::fabs(p.x - vertex.x) < 1e-3 && std::fabs(p.y - vertex.y) < 1e-3)
                            near = &p;
            if (near != nullptr)
                EXPECT_EQ(vertex, *near);
            else
                EXPECT_NEAR(vertex.z, Plane(vertex.x, vertex.y), 1e-3) << vertex.x << ", " << vertex.y;
        }
    }
}

// Cases print as their names.
void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class PolygonAreas : public testing::TestWithParam<AreaCase> {};

TEST_P(PolygonAreas, MatchCellCountsAndInclusionExclusion) {
    const AreaCase& c = GetParam();
    const double unionCells = CellArea([&](double x, double y) { return InShape(c.a, x, y) || InShape(c.b, x, y); });
    const double intersectionCells =
        CellArea([&](double x, double y) { return InShape(c.a, x, y) && InShape(c.b, x, y); });
    const double differenceCells =
        CellArea([&](double x, double y) { return InShape(c.a, x, y) && !InShape(c.b, x, y); });

    for (double offset : {0.0, 0.123456789}) {
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << (reverse ? ", reversed rings" : ""));
            // Scaled coordinates are truncated to 0.0001, which moves new vertices a little.
            const double tolerance = offset == 0.0 ? 1e-9 : 0.05;
            Rings aOuters = Place(c.a.outers, offset, reverse);
            Rings aHoles = Place(c.a.holes, offset, reverse);
            Rings bOuters = Place(c.b.outers, offset, !reverse);
            Rings bHoles = Place(c.b.holes, offset, !reverse);
            std::vector<const Rings*> inputs{&aOuters, &aHoles, &bOuters, &bHoles};

            Outcome a = Apply(Operation::Union, aOuters, aHoles);
            Outcome b = Apply(Operation::Union, bOuters, bHoles);
            Outcome both = Apply(Operation::Union, Concat(aOuters, bOuters), Concat(aHoles, bHoles));
            Outcome intersection = Apply(Operation::Intersect, aOuters, aHoles, bOuters, bHoles);
            Outcome difference = Apply(Operation::Difference, aOuters, aHoles, bOuters, bHoles);
            ASSERT_TRUE(a.ok && b.ok && both.ok && intersection.ok && difference.ok);

            EXPECT_NEAR(Area(both.rings), unionCells, tolerance);
            EXPECT_NEAR(Area(intersection.rings), intersectionCells, tolerance);
            EXPECT_NEAR(Area(difference.rings), differenceCells, tolerance);
            EXPECT_NEAR(Area(both.rings), Area(a.rings) + Area(b.rings) - Area(intersection.rings), tolerance);
            EXPECT_NEAR(Area(difference.rings), Area(a.rings) - Area(intersection.rings), tolerance);

            for (const Outcome* outcome : {&a, &b, &both, &intersection, &difference})
                ExpectVertices(outcome->rings, inputs);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    GridShapes, PolygonAreas,
    testing::Values(
        AreaCase{"OverlappingSquaresWithHoles",
                 {{Rectangle(0, 0, 10, 10)}, {Rectangle(2, 2, 4, 4)}},
                 {{Rectangle(5, 3, 15, 13)}, {Rectangle(8, 8, 10, 10)}}},
        AreaCase{"ShapeInsideTheHoleOfTheOther",
                 {{Rectangle(0, 0, 20, 20)}, {Rectangle(5, 5, 15, 15)}},
                 {{Rectangle(7, 7, 13, 13), Rectangle(18, 1, 25, 4)}, {}}},
        AreaCase{"LShapeThroughAFrame",
                 {{Polygon({{0, 0}, {12, 0}, {12, 4}, {4, 4}, {4, 12}, {0, 12}})}, {}},
                 {{Rectangle(2, 2, 14, 14)}, {Rectangle(3, 3, 11, 11)}}},
        AreaCase{"IdenticalShapes",
                 {{Rectangle(0, 0, 6, 6)}, {Rectangle(2, 2, 3, 3)}},
                 {{Rectangle(0, 0, 6, 6)}, {Rectangle(2, 2, 3, 3)}}},
        AreaCase{"TouchingEdges", {{Rectangle(0, 0, 5, 5)}, {}}, {{Rectangle(5, 0, 10, 5)}, {}}},
        AreaCase{"Disjoint", {{Rectangle(0, 0, 3, 3)}, {}}, {{Rectangle(10, 0, 13, 3)}, {}}},
        AreaCase{"CrossingBars", {{Rectangle(0, 4, 12, 8)}, {}}, {{Rectangle(4, 0, 8, 12)}, {}}},
        AreaCase{"TwoOutersAgainstAHoledShape",
                 {{Rectangle(0, 0, 4, 4), Rectangle(6, 0, 10, 4)}, {}},
                 {{Rectangle(2, 1, 8, 5)}, {Rectangle(3, 2, 7, 3)}}},
        AreaCase{"DiagonalCrossings",
                 {{Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}})}, {Polygon({{5, 2}, {8, 5}, {5, 8}, {2, 5}})}},
                 {{Polygon({{5, -3}, {13, 5}, {5, 13}, {-3, 5}})}, {}}}),
    [](const testing::TestParamInfo<AreaCase>& info) { return info.param.name; });

TEST(PolygonSetOperations, UnionKeepsSharedVerticesAndInterpolatesNewOnes) {
    const double o = 0.123456789;
    // Two rectangles share their lower-left corner; B's top edge crosses A's right edge.
    Ring a = Rectangle(o, o, 2 + o, 2 + o, 10.0);
    Ring b = Rectangle(o, o, 3 + o, 1 + o, 20.0);
    Outcome result = Apply(Operation::Union, {a, b});
    ASSERT_TRUE(result.ok) << result.error.GetMessage();
    ASSERT_EQ(result.rings.size(), 1u);

    // The shared corner comes from the point added last (B); the crossing lies on an
    // edge of each rectangle, at z 10 and z 20.
    const Ring expected{{o, o, 20.0},           {3 + o, o, 20.0},      {3 + o, 1 + o, 20.0},
                        {2.1234, 1.1234, 15.0}, {2 + o, 2 + o, 10.0}, {o, 2 + o, 10.0}};
    const Ring& ring = result.rings[0];
    ASSERT_EQ(ring.size(), expected.size() + 1);
    EXPECT_EQ(ring.front(), ring.back());
    for (const Point& p : expected)
        EXPECT_EQ(std::count(ring.begin(), ring.end() - 1, p), 1) << p.x << ", " << p.y << ", " << p.z;
}

TEST(PolygonSetOperations, NewVerticesFollowTheSlopeOfTheirEdges) {
    // z rises along x on both rings; every vertex Clipper creates takes the z of its position.
    auto sloped = [](Ring ring) {
        for (Point& p : ring)
            p.z = 100.0 + 2.0 * p.x;
        return ring;
    };
    Ring a = sloped(Rectangle(0, 0, 4, 4));
    Ring b = sloped(Polygon({{2, -1}, {7, 2}, {2, 5}}));
    for (Operation operation : {Operation::Union, Operation::Intersect, Operation::Difference}) {
        Outcome result = operation == Operation::Union ? Apply(operation, {a, b}) : Apply(operation, {a}, {}, {b});
        ASSERT_TRUE(result.ok) << result.error.GetMessage();
        int created = 0;
        for (const Ring& ring : result.rings)
            for (const Point& p : ring) {
                // Within what the 0.0001 grid of new vertices allows.
                EXPECT_NEAR(p.z, 100.0 + 2.0 * p.x, 1e-3);
                bool input = std::count(a.begin(), a.end(), p) + std::count(b.begin(), b.end(), p) > 0;
                created += input ? 0 : 1;
            }
        EXPECT_GT(created, 0);
    }
}

// A closed ring around (cx, cy) whose radius wobbles, on the sloped plane.
Ring Wobbly(std::size_t vertices, double cx, double cy, double radius, int waves) {
    Ring ring;
    for (std::size_t i = 0; i < vertices; ++i) {
        double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(vertices);
        double r = radius * (1.0 + 0.1 * std::sin(waves * angle));
        double x = cx + r * std::cos(angle);
        double y = cy + r * std::sin(angle);
        ring.push_back({x, y, Plane(x, y)});
    }
    ring.push_back(ring.front());
    return ring;
}

TEST(PolygonSetOperations, ManyNewVerticesOnShortAndLongEdges) {
    Ring huge{{-1e9, -1e9, 0}, {1e9, -1e9, 0}, {0, 0.3, 0}, {-1e9, -1e9, 0}};
    for (Point& p : huge)
        p.z = Plane(p.x, p.y);
    const std::pair<Ring, Ring> cases[] = {
        {Wobbly(720, 0, 0, 10, 37), Wobbly(720, 3, 2, 10, 53)}, // hundreds of crossings of short edges
        {Wobbly(200, 0, 0, 1, 7), huge},                        // crossings on edges far longer than the result
    };
    for (const auto& [a, b] : cases) {
        for (Operation operation : {Operation::Union, Operation::Intersect, Operation::Difference}) {
            Outcome result = operation == Operation::Union ? Apply(operation, {a, b}) : Apply(operation, {a}, {}, {b});
            ASSERT_TRUE(result.ok) << result.error.GetMessage();
            int created = 0;
            for (const Ring& ring : result.rings)
                for (const Point& p : ring) {
                    if (std::count(a.begin(), a.end(), p) + std::count(b.begin(), b.end(), p) > 0)
                        continue;
                    ++created;
                    EXPECT_NEAR(p.z, Plane(p.x, p.y), 1e-3) << p.x << ", " << p.y;
                }
            EXPECT_GT(created, 1);
        }
    }
}

TEST(PolygonSetOperations, DifferenceWithoutClipKeepsTheHole) {
    Outcome result = Apply(Operation::Difference, {Rectangle(0, 0, 10, 10)}, {Rectangle(2, 2, 4, 4)});
    ASSERT_TRUE(result.ok) << result.error.GetMessage();
    ASSERT_EQ(result.rings.size(), 2u);
    double first = SignedArea(result.rings[0]);
    double second = SignedArea(result.rings[1]);
    EXPECT_LT(first * second, 0.0);
    EXPECT_DOUBLE_EQ(std::fabs(first) + std::fabs(second), 104.0);
    EXPECT_DOUBLE_EQ(Area(result.rings), 96.0);
}

TEST(PolygonSetOperations, UnclosedRingsKeepTheirRole) {
    // Far from the origin, leaving out the closing edge would flip this hole's
    // orientation sum; it must still cut the square.
    Ring hole{{0, 1000, 0}, {10, 1000, 0}, {10, 1010, 0}};
    Ring square = Rectangle(-5, 995, 15, 1015);
    for (const Ring& h : {hole, Reversed(hole)}) {
        Outcome result = Apply(Operation::Union, {square}, {h});
        ASSERT_TRUE(result.ok) << result.error.GetMessage();
        EXPECT_DOUBLE_EQ(Area(result.rings), 400.0 - 50.0);
    }

    // An unclosed outer ring in set 1 of an intersection is accepted.
    Ring open = Rectangle(0, 0, 4, 4);
    open.pop_back();
    Outcome closed = Apply(Operation::Intersect, {Rectangle(0, 0, 4, 4)}, {}, {Rectangle(2, 2, 6, 6)});
    Outcome unclosed = Apply(Operation::Intersect, {open}, {}, {Rectangle(2, 2, 6, 6)});
    ASSERT_TRUE(closed.ok && unclosed.ok);
    EXPECT_EQ(unclosed.rings, closed.rings);
}

TEST(PolygonSetOperations, EmptySetsGiveNoRings) {
    for (Operation operation : {Operation::Union, Operation::Difference, Operation::Intersect}) {
        Outcome result = Apply(operation, {});
        ASSERT_TRUE(result.ok) << result.error.GetMessage();
        EXPECT_TRUE(result.rings.empty());
    }
    // Empty rings are rings without points, outside the clip set of an intersection.
    Outcome result = Apply(Operation::Difference, {Ring{}, Rectangle(0, 0, 1, 1)}, {Ring{}}, {Ring{}}, {});
    ASSERT_TRUE(result.ok) << result.error.GetMessage();
    EXPECT_DOUBLE_EQ(Area(result.rings), 1.0);
}

TEST(PolygonSetOperations, PointsOnTheSameScaledPositionTakeTheLastOne) {
    // Both lower-left corners scale to (0, 0); the later ring's point wins.
    Ring a = Rectangle(0.00001, 0.00001, 2, 2, 1.0);
    Ring b = Rectangle(0.00002, 0.00002, 2, 2, 2.0);
    Outcome result = Apply(Operation::Union, {a, b});
    ASSERT_TRUE(result.ok) << result.error.GetMessage();
    ASSERT_EQ(result.rings.size(), 1u);
    const Ring& ring = result.rings[0];
    EXPECT_EQ(std::count(ring.begin(), ring.end(), a.front()), 0);
    EXPECT_GE(std::count(ring.begin(), ring.end(), b.front()), 1);
}

} // namespace
