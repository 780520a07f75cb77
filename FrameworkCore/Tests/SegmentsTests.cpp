/*
 * Checks the segment predicates of Geometry against a Python peer that computes its answers in
 * exact fractions and compares its crossings with GEOS. The first test sends a hand-made table as
 * command-line arguments, the peer adds its own random families and prints one line a case, and
 * the test parses each line back and compares the functions on it. Doubles travel as text with
 * enough digits to come back unchanged, so both sides judge the very same points. Where a case's
 * coordinates are whole numbers, the integer versions have to give the same answers. The second
 * test covers coordinates that are NaN.
 */
#include <Geometry/Segments.h>

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Geometry::GridPoint;
using Geometry::PlanePoint;

struct Case {
    std::string name;
    // The first segment runs from a to b and the second from c to d.
    PlanePoint a, b, c, d;
};

// Seventeen significant digits are enough to tell any finite double from its neighbours, so
// Python's float() gets the same value back: 0.1 goes out as 0.10000000000000001. The longest such
// text, with sign, point and a three-digit exponent, has 24 characters, well inside the 40.
std::string Exact(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// GEOS through shapely answers every case: the closed segments intersect; exactly, in fractions,
// they cross (a single point inside both), all four points lie on one line, and the turn of
// a, b, c. Where GEOS's crosses differs from the exact crossing, its rounded crossing point must
// be an end of a segment (counted on the last line). Besides the given cases it makes families
// of its own over three seeds: random segments in degrees and in metres, ends moved onto or just
// beside the other segment, shared ends, dyadic collinear runs and integer grid points up to 2^50.
const char* Peer = R"(
import random, sys
from fractions import Fraction as F
from shapely.geometry import LineString

def turn(p, q, r):
    v = (F(q[0]) - F(p[0])) * (F(r[1]) - F(p[1])) - (F(q[1]) - F(p[1])) * (F(r[0]) - F(p[0]))
    return (v > 0) - (v < 0)

cases = [(a[0], [float(v) for v in a[1:]]) for a in (line.split() for line in sys.argv[1:])]
for seed in (231, 7, 2027):
    rng = random.Random(seed)
    for i in range(150):
        lon, lat = rng.uniform(13.3, 16.6), rng.uniform(45.4, 46.9)
        cases.append(("degrees", [lon, lat] + [v + rng.uniform(-1e-3, 1e-3) for v in (lon, lat, lon, lat, lon, lat)]))
        x, y = rng.uniform(374000, 624000), rng.uniform(31000, 195000)
        s = [x, y] + [v + rng.uniform(-50, 50) for v in (x, y, x, y, x, y)]
        cases.append(("metres", s))
        # An end put on the other segment by interpolation: on it, or a rounding beside it.
        for base in ([lon, lat, lon + rng.uniform(-1e-3, 1e-3), lat + rng.uniform(-1e-3, 1e-3)], s[:4]):
            t = rng.random()
            on = [base[0] + t * (base[2] - base[0]), base[1] + t * (base[3] - base[1])]
            far = [on[0] + rng.uniform(-1, 1) * abs(base[2] - base[0]), on[1] + rng.uniform(-1, 1) * abs(base[3] - base[1])]
            cases.append(("interpolated end", base + on + far))
            cases.append(("shared end", base + base[2:4] + far))
            # Along the segment's own line, past it or inside it.
            u = rng.uniform(-0.5, 1.5)
            ahead = [base[0] + u * (base[2] - base[0]), base[1] + u * (base[3] - base[1])]
            cases.append(("along the line", base + on + ahead))
        # Exactly collinear runs: dyadic steps from a far origin.
        step = [rng.randint(-64, 64) / 1024.0, rng.randint(-64, 64) / 1024.0]
        if step != [0.0, 0.0]:
            k = sorted(rng.sample(range(-8, 9), 4))
            rng.shuffle(k)
            p = [[x + j * step[0], y + j * step[1]] for j in k]
            cases.append(("dyadic collinear", p[0] + p[1] + p[2] + p[3]))
        # Integer grid points, some nearly on one line.
        g = [rng.randint(-2**50, 2**50) for _ in range(4)]
        m = rng.randint(2, 1000)
        q = [g[0] + (g[2] - g[0]) * rng.randint(0, m) // m, g[1] + (g[3] - g[1]) * rng.randint(0, m) // m]
        cases.append(("grid", [float(v) for v in g + q + [rng.randint(-2**50, 2**50), rng.randint(-2**50, 2**50)]]))
rounded = []
for name, v in cases:
    a, b, c, d = (v[0], v[1]), (v[2], v[3]), (v[4], v[5]), (v[6], v[7])
    if a == b or c == d:
        continue
    first, second = LineString([a, b]), LineString([c, d])
    collinear = turn(a, b, c) == 0 and turn(a, b, d) == 0
    cross = turn(a, b, c) * turn(a, b, d) < 0 and turn(c, d, a) * turn(c, d, b) < 0
    if cross != first.crosses(second):
        # GEOS rounds the crossing point and takes it as a touch where it lands on an end.
        point = first.intersection(second)
        if point.geom_type != "Point" or (point.x, point.y) not in (a, b, c, d):
            print("GEOS differs", name, *[repr(x) for x in v])
        rounded.append(name)
    print(name, *[repr(x) for x in v], int(first.intersects(second)), int(cross), int(collinear), turn(a, b, c))
print("rounded", len(rounded))
)";

// The table holds cases where rounding could tip the answer. In "grid near miss" the first segment
// climbs by 1 over 1125899906842624 steps, so at half way it is at height 0.5, while the second
// segment starts there at 0 and goes down: they miss by half a unit.
TEST(Segments, EveryFormAgreesWithGeosInDegreesAndMetres) {
    // Hand-made cases: crossings, touches, overlaps and near misses, in degrees and in metres.
    const std::vector<Case> table = {
        {"cross", {0, 0}, {2, 2}, {0, 2}, {2, 0}},
        {"T touch", {0, 0}, {2, 0}, {1, 0}, {1, 5}},
        {"end to end", {0, 0}, {1, 1}, {1, 1}, {2, 0}},
        {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}},
        {"collinear touch", {0, 0}, {1, 0}, {1, 0}, {2, 0}},
        {"collinear apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}},
        {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}},
        {"degrees cross", {14.5058, 46.0569}, {14.5102, 46.0511}, {14.5031, 46.0523}, {14.5123, 46.0578}},
        {"degrees tenths on a line", {0.1, 0.1}, {0.3, 0.3}, {0.2, 0.2}, {0.7, 0.7}},
        {"degrees end beside", {14.1, 46.3}, {14.7, 46.9}, {14.3, 46.5}, {14.3, 47.0}},
        {"metres cross", {500000.25, 100000.5}, {500010.75, 100020.125}, {500000.5, 100020}, {500011, 100000}},
        {"metres end on the line", {500000.1, 100000.1}, {500000.3, 100000.3}, {500000.2, 100000.2}, {500001, 99999}},
        {"metres far collinear", {4e15, 4e15}, {4e15 + 2, 4e15 + 2}, {4e15 + 1, 4e15 + 1}, {4e15 + 4, 4e15 + 4}},
        {"grid near miss", {0, 0}, {1125899906842624, 1}, {562949953421312, 0}, {562949953421312, -5}},
    };
    std::vector<std::string> arguments;
    for (const Case& c : table) {
        std::string name = c.name;
        // The script splits each argument at blanks and takes the first word as the name and the
        // rest as numbers. Sent as it is, "T touch" would make it call float("touch") and fail;
        // "T_touch" stays one word.
        for (char& ch : name)
            ch = ch == ' ' ? '_' : ch;
        std::string line = name;
        // This order, x before y from a to d, is the one in which the script prints the
        // coordinates and v[0] to v[7] are read below.
        for (double v : {c.a.x, c.a.y, c.b.x, c.b.y, c.c.x, c.c.y, c.d.x, c.d.y})
            line += " " + Exact(v);
        arguments.push_back(line);
    }
    const ZrTesting::CommandResult peer = ZrTesting::RunPython(Peer, arguments);
    ASSERT_EQ(peer.status, 0) << peer.output;
    std::istringstream lines(peer.output);
    std::string line;
    int cases = 0, grid = 0, meets = 0, crosses = 0, collinear = 0;
    // Stays -1 if the closing "rounded" line never arrives, so the check after the loop also
    // catches output that was cut short.
    int rounded = -1;
    while (std::getline(lines, line)) {
        // With position 0, rfind can match only at the start of the line, which makes it a prefix
        // test. A match means that GEOS and the fractions disagree for a reason other than a
        // crossing point rounded onto an end, so the reference itself is in doubt and the test
        // stops.
        ASSERT_EQ(line.rfind("GEOS differs", 0), std::string::npos) << line;
        if (line.rfind("rounded ", 0) == 0) {
            rounded = std::stoi(line.substr(8));
            continue;
        }
        // The family's name runs up to the first number.
        std::istringstream words(line);
        std::string name, word;
        std::vector<double> v;
        while (words >> word) {
            char* end = nullptr;
            const double value = std::strtod(word.c_str(), &end);
            // A word is a number only if strtod consumed all of it, and the first word goes to the
            // name whatever it looks like. From "dyadic collinear 5.5 7.0" the name becomes
            // "dyadic collinear" and v starts with 5.5.
            if (end != word.c_str() && *end == '\0' && (v.size() > 0 || !name.empty()))
                v.push_back(value);
            else
                name += (name.empty() ? "" : " ") + word;
        }
        // Eight coordinates, then four answers: intersects, cross, collinear and turn. The
        // indexing below relies on this count.
        ASSERT_EQ(v.size(), 12u) << line;
        const PlanePoint a{v[0], v[1]}, b{v[2], v[3]}, c{v[4], v[5]}, d{v[6], v[7]};
        const bool intersects = v[8] != 0, cross = v[9] != 0, onOneLine = v[10] != 0;
        const int turn = static_cast<int>(v[11]);
        SCOPED_TRACE(line);
        // The script's turn is -1, 0 or 1, so Orientation has to return exactly the sign and not
        // just some value of that sign.
        EXPECT_EQ(Geometry::Orientation(a, b, c), turn);
        EXPECT_EQ(Geometry::SegmentsMeet(a, b, c, d), intersects);
        EXPECT_EQ(Geometry::SegmentsCross(a, b, c, d), cross);
        // A point is expected when the segments meet and do not share a line. "collinear touch"
        // meets in the single point (1, 0) and still must give none.
        EXPECT_EQ(Geometry::CrossingPoint(a, b, c, d).has_value(), intersects && !onOneLine);
        // Up to 2^53 in size every whole number has its own double, so the casts to 64-bit
        // integers below lose nothing. Only the eight coordinates are looked at, not the answers
        // after them.
        const bool integral = std::all_of(v.begin(), v.begin() + 8, [](double x) {
            return std::floor(x) == x && std::fabs(x) <= 9007199254740992.0;
        });
        if (integral) {
            const auto at = [](double x, double y) {
                return GridPoint{static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)};
            };
            const GridPoint ga = at(v[0], v[1]), gb = at(v[2], v[3]), gc = at(v[4], v[5]), gd = at(v[6], v[7]);
            EXPECT_EQ(Geometry::Integer::Orientation(ga, gb, gc), turn);
            EXPECT_EQ(Geometry::Integer::SegmentsCross(ga, gb, gc, gd), cross);
            // The integer version takes the point first and leaves out both ends. In "end to end"
            // c equals b, so the expected answer is false.
            EXPECT_EQ(Geometry::Integer::InsideSegment(gc, ga, gb),
                      Geometry::PointOnSegment(c, a, b) && !(gc == ga) && !(gc == gb));
            ++grid;
        }
        ++cases;
        meets += intersects;
        crosses += cross;
        collinear += onOneLine;
    }
    EXPECT_GE(rounded, 0) << peer.output;
    // Three seeds of 150 rounds with at least nine cases each give about 4050, so this bound fails
    // if a large part of the families disappears. The grid family alone adds about 450
    // whole-number cases, against the 400 asked for next.
    EXPECT_GT(cases, 3000);
    // Every kind of answer occurs often enough to count.
    EXPECT_GT(grid, 400);
    EXPECT_GT(meets, 1000);
    EXPECT_GT(crosses, 200);
    EXPECT_GT(collinear, 400);
}

// With the NaN replaced by the finite number that fits, each of these pairs is the same cross
// through (1, 1). The negative answer therefore comes from the NaN alone, which is tried in a, b
// and c.
TEST(Segments, ANotFiniteCoordinateMeetsNothing) {
    const double nan = std::nan("");
    EXPECT_FALSE(Geometry::SegmentsMeet({0, 0}, {nan, 2}, {0, 2}, {2, 0}));
    EXPECT_FALSE(Geometry::SegmentsCross({0, 0}, {2, 2}, {0, nan}, {2, 0}));
    EXPECT_FALSE(Geometry::CrossingPoint({nan, 0}, {2, 2}, {0, 2}, {2, 0}).has_value());
}

} // namespace
