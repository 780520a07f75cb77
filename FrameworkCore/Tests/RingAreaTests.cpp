/*
 * Checks the ring area functions against hand-computed rings, first with small coordinates, where
 * both reference-point modes must agree, then with one far-off ring where rounding matters.
 */
#include <Geometry/RingArea.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct P {
    double x, y;
};

TEST(RingArea, SignFollowsTheTurnAndTheClosingPointIsOptional) {
    // The expected value is twice the area, positive for counter-clockwise: the triangle has base
    // 3 and height 4, so 12.
    const struct {
        const char* name;
        std::vector<P> ring;
        double twice;
    } cases[] = {
        {"square counter-clockwise", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 8.0},
        {"square clockwise", {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, -8.0},
        {"square closed", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}, 8.0},
        {"triangle", {{1, 1}, {4, 1}, {1, 5}}, 12.0},
        {"L shape", {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}, 10.0},
        {"two points", {{0, 0}, {5, 5}}, 0.0},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}}, 0.0},
        {"empty", {}, 0.0},
    };
    for (const auto& c : cases) {
        for (const bool aboutFirst : {false, true}) {
            EXPECT_DOUBLE_EQ(Geometry::TwiceSignedRingArea(c.ring.data(), c.ring.size(), aboutFirst), c.twice)
                << c.name;
            EXPECT_DOUBLE_EQ(Geometry::RingArea(c.ring.data(), c.ring.size(), aboutFirst), std::abs(c.twice) / 2.0)
                << c.name;
        }
    }
    // The cast gives the template its point type; a null pointer yields 0 even with a count of 5.
    EXPECT_EQ(Geometry::RingArea(static_cast<const P*>(nullptr), 5), 0.0);
}

// A small ring far from the origin keeps its digits only when taken about its first point.
TEST(RingArea, AboutTheFirstPointKeepsTheDigitsOfFarRings) {
    // Products x*y here are near 2.6e15, where doubles lie 0.5 apart, too coarse for a doubled
    // area of 0.25. Offsets from the first point are exact, so EXPECT_EQ can be used.
    const double x = 512345678.25, y = 5123456.5;
    const std::vector<P> ring = {{x, y}, {x + 0.5, y}, {x + 0.5, y + 0.25}, {x, y + 0.25}};
    EXPECT_EQ(Geometry::RingArea(ring.data(), ring.size(), true), 0.125);
}

} // namespace
