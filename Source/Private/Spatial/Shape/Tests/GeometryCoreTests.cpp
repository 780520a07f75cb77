/*
 * Checks segment intersection, point location in a ring and orientation, first against hand-worked
 * values and then against GEOS. Describe turns a SegmentIntersection into a short text, so the
 * case table and the Python script's output can both be compared as strings. The random test fills
 * the script's argument and the list of pairs in the same loop, so output line n belongs to pair
 * n.
 */
#include <ZR/Spatial/Algorithm/GeometryCore.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace ZR::Spatial::Shape::Algorithm;

namespace {

// First is read only for a Point meeting, and Proper only picks the word in front. The stream's
// default precision is six significant digits, as in the "%g" of the Python script below, so both
// sides print whole numbers alike.
std::string Describe(const SegmentIntersection& meeting) {
    switch (meeting.Kind) {
    case SegmentMeeting::None: return "none";
    case SegmentMeeting::Overlap: return "overlap";
    case SegmentMeeting::Point: break;
    }
    std::ostringstream text;
    text << (meeting.Proper ? "proper " : "point ") << meeting.First.x << " " << meeting.First.y;
    return text.str();
}

} // namespace

TEST(GeometryCore, SegmentIntersectionCases) {
    struct Case {
        Point2 a0, a1, b0, b1;
        const char* expected;
    };
    const Case cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, "proper 1 1"},
        {{0, 0}, {2, 0}, {1, -1}, {1, 0}, "point 1 0"}, // an end on the other's inside
        {{0, 0}, {1, 0}, {1, 0}, {1, 5}, "point 1 0"},  // shared end
        {{0, 0}, {1, 0}, {1, 0}, {3, 0}, "point 1 0"},  // collinear, end to end
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, "overlap"},    // collinear stretch
        {{0, 0}, {2, 0}, {3, 0}, {4, 0}, "none"},       // collinear apart
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, "none"},       // parallel
        {{0, 0}, {1, 1}, {0, 3}, {3, 0}, "none"},       // lines meet past an end
        {{1, 1}, {1, 1}, {0, 0}, {2, 2}, "point 1 1"},  // a point segment on the other
        {{5, 5}, {5, 5}, {0, 0}, {2, 2}, "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(IntersectSegments(c.a0, c.a1, c.b0, c.b1)), c.expected)
            << c.a0.x << " " << c.a0.y << " " << c.a1.x << " " << c.a1.y << " / " << c.b0.x << " " << c.b0.y;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A coordinate that is not a number must give a result that tests as false.
    EXPECT_FALSE(IntersectSegments({nan, 0}, {1, 1}, {0, 1}, {1, 0}));
}

TEST(GeometryCore, PointLocationAndBoundaryRule) {
    const std::vector<Geometry::Point3<double>> ring{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}};
    EXPECT_EQ(LocateInRing(ring, {2, 2}), Location::Interior);
    EXPECT_EQ(LocateInRing(ring, {4, 2}), Location::Boundary);
    EXPECT_EQ(LocateInRing(ring, {0, 0}), Location::Boundary);
    EXPECT_EQ(LocateInRing(ring, {5, 2}), Location::Exterior);
    // A corner lies on the boundary, so the rule alone decides: the same point is in with Inside
    // and out with Outside.
    EXPECT_TRUE(RingContainsPoint(ring, {4, 4}, BoundaryRule::Inside));
    EXPECT_FALSE(RingContainsPoint(ring, {4, 4}, BoundaryRule::Outside));
    // An open ring is read as closed.
    const std::vector<Geometry::Point3<double>> open(ring.begin(), ring.end() - 1);
    // (0, 2) lies on the edge from (0, 4) back to (0, 0), the one edge the open ring does not
    // spell out.
    EXPECT_EQ(LocateInRing(open, {0, 2}), Location::Boundary);
    // The sign tells the side: 1 left of the line, -1 right of it, 0 on it, even past the
    // segment's end as with (5, 0).
    EXPECT_EQ(Orientation({0, 0}, {1, 0}, {0, 1}), 1);
    EXPECT_EQ(Orientation({0, 0}, {1, 0}, {0, -1}), -1);
    EXPECT_EQ(Orientation({0, 0}, {1, 0}, {5, 0}), 0);
}

// Random segments on a small grid (many touching and collinear pairs) against GEOS.
TEST(GeometryCore, SegmentIntersectionAgreesWithGeos) {
    // The fixed seed draws the same pairs on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> coordinate(0, 4);
    std::vector<std::array<Point2, 4>> pairs;
    std::ostringstream argument;
    for (int i = 0; i < 400; ++i) {
        std::array<Point2, 4> p;
        for (Point2& q : p) {
            q = {double(coordinate(random)), double(coordinate(random))};
            // Each pair adds eight whole numbers, which is the step the script uses to walk its
            // list.
            argument << q.x << " " << q.y << " ";
        }
        pairs.push_back(p);
    }
    // A zero-length segment becomes a Point here. A meeting point that equals an end of either
    // segment prints as "point", any other as "proper".
    const std::string script = R"(
import sys
from shapely.geometry import LineString, Point
v = [float(t) for t in sys.argv[1].split()]
for i in range(0, len(v), 8):
    a = LineString([(v[i], v[i+1]), (v[i+2], v[i+3])]) if (v[i], v[i+1]) != (v[i+2], v[i+3]) else Point(v[i], v[i+1])
    b = LineString([(v[i+4], v[i+5]), (v[i+6], v[i+7])]) if (v[i+4], v[i+5]) != (v[i+6], v[i+7]) else Point(v[i+4], v[i+5])
    m = a.intersection(b)
    if m.is_empty: print("none")
    elif m.geom_type != "Point": print("overlap")
    else:
        ends = [Point(c) for g in (a, b) for c in g.coords]
        proper = not any(m.equals(e) for e in ends)
        print(("proper " if proper else "point ") + "%g %g" % (m.x, m.y))
)";
    const auto result = ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, argument.str()});
    ASSERT_EQ(result.status, 0);
    std::istringstream lines(result.output);
    std::string expected;
    for (const auto& p : pairs) {
        // Too few output lines end the test instead of comparing a pair with nothing.
        ASSERT_TRUE(std::getline(lines, expected));
        SCOPED_TRACE(::testing::Message() << p[0].x << " " << p[0].y << ", " << p[1].x << " " << p[1].y << " / "
                                          << p[2].x << " " << p[2].y << ", " << p[3].x << " " << p[3].y);
        const SegmentIntersection meeting = IntersectSegments(p[0], p[1], p[2], p[3]);
        if (meeting.Proper) {
            // GEOS rounds the crossing point the same way only up to the last bits.
            std::istringstream fields(expected);
            std::string word;
            double x = 0, y = 0;
            fields >> word >> x >> y;
            EXPECT_EQ(word, "proper");
            // The script prints six significant digits, so 4/3 comes back as 1.33333, about 3.3e-6
            // off. On this grid the rounding stays within 5e-6.
            EXPECT_NEAR(meeting.First.x, x, 1e-5);
            EXPECT_NEAR(meeting.First.y, y, 1e-5);
        } else {
            // A point that is not proper is a segment's end, so it has whole coordinates and the
            // texts can match exactly.
            EXPECT_EQ(Describe(meeting), expected);
        }
    }
}
