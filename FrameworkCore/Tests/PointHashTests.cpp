// Geometry::Point2Hash: fixed values, the zero rule, order, and a Python model of the hash.
#include <Geometry/Point.h>

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_set>

namespace {

using Geometry::Point2;
using Geometry::Point2Hash;

std::uint64_t HashOf(double x, double y) { return Point2Hash{}(Point2<double>{x, y}); }

TEST(Point2Hash, KnownValueAndZeroRule) {
    EXPECT_EQ(HashOf(1.0, 2.0), 0xdb9a479b48aa864bull);
    // The two zeros compare equal as doubles though their bits differ, so a hash of the raw bits
    // would break the rule that equal keys have equal hashes.
    EXPECT_EQ(HashOf(0.0, 1.0), HashOf(-0.0, 1.0));
    EXPECT_EQ(HashOf(1.0, -0.0), HashOf(1.0, 0.0));
    EXPECT_EQ(HashOf(-0.0, -0.0), HashOf(0.0, 0.0));
    EXPECT_NE(HashOf(1.0, 2.0), HashOf(2.0, 1.0));
    // The seed starts at zero, so the hash is not one of a coordinate alone.
    EXPECT_NE(HashOf(0.0, 0.0), 0u);
}

TEST(Point2Hash, KeysUnorderedSetsByValue) {
    std::unordered_set<Point2<double>, Point2Hash> points;
    points.insert({0.0, 1.0});
    // Equal to the point before it, so the set must drop it: three inserts leave two points.
    points.insert({-0.0, 1.0});
    points.insert({1.0, 0.0});
    EXPECT_EQ(points.size(), 2u);
    EXPECT_EQ(points.count({0.0, 1.0}), 1u);
}

TEST(Point2Hash, AgreesWithThePythonModel) {
    auto result =
        ZrTesting::RunCommand({"/usr/bin/python3", "TestingData/Geometry/point2_hash.py", "10000", "20261229"}, true);
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    std::string xBits, yBits, hash;
    int count = 0, mismatches = 0;
    while (lines >> xBits >> yBits >> hash) {
        // The coordinates travel as hexadecimal bit patterns, so no decimal rounding can change
        // the value that is hashed.
        const double x = std::bit_cast<double>(std::stoull(xBits, nullptr, 16));
        const double y = std::bit_cast<double>(std::stoull(yBits, nullptr, 16));
        // The increment runs for every mismatch, but only the first five are printed; the total is
        // checked after the loop.
        if (HashOf(x, y) != std::stoull(hash, nullptr, 16) && ++mismatches <= 5)
            ADD_FAILURE() << "(" << xBits << ", " << yBits << ") expected " << hash;
        ++count;
    }
    // The loop also ends at the first line it cannot split into three words, so short output would
    // pass without this count.
    EXPECT_EQ(count, 10000);
    EXPECT_EQ(mismatches, 0);
}

} // namespace
