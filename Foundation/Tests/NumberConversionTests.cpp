// The two truncation rules side by side: where they agree and where they part.
#include <Data/Internal/NumberConversion.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace Data::Internal;

// Each table row sends one double through both rules in a signed and an unsigned form, so a
// changed boundary shows up as a single failing row.
TEST(NumberConversion, SaturatingAndIndefiniteTruncation) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
    constexpr std::uint64_t maxU64 = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        double Value;
        std::int64_t Saturating;
        std::uint64_t SaturatingUnsigned;
        std::int64_t Indefinite;
        std::uint64_t IndefiniteUnsigned;
    };
    // Saturating clamps to the nearest limit and turns NaN into 0, while indefinite answers min64
    // for NaN and whatever does not fit. The unsigned forms still accept negatives and wrap them,
    // so -2.9 becomes 2^64 - 2. 1e19 lies between 2^63 and 2^64: both unsigned forms keep it
    // exactly, but the signed ones give max64 and min64.
    const Case cases[] = {
        {2.9, 2, 2, 2, 2},
        {-2.9, -2, static_cast<std::uint64_t>(-2), -2, static_cast<std::uint64_t>(-2)},
        {nan, 0, 0, min64, static_cast<std::uint64_t>(min64)},
        {inf, max64, maxU64, min64, static_cast<std::uint64_t>(min64)},
        {-inf, min64, static_cast<std::uint64_t>(min64), min64, static_cast<std::uint64_t>(min64)},
        {TwoPow63, max64, std::uint64_t{1} << 63, min64, std::uint64_t{1} << 63},
        {1e19, max64, 10000000000000000000ull, min64, 10000000000000000000ull},
        {TwoPow64, max64, maxU64, min64, static_cast<std::uint64_t>(min64)},
        {-1e19, min64, static_cast<std::uint64_t>(min64), min64, static_cast<std::uint64_t>(min64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(TruncateSaturatingToInt64(c.Value), c.Saturating);
        EXPECT_EQ(TruncateSaturatingToUInt64(c.Value), c.SaturatingUnsigned);
        EXPECT_EQ(TruncateIndefiniteToInt64(c.Value), c.Indefinite);
        EXPECT_EQ(TruncateIndefiniteToUInt64(c.Value), c.IndefiniteUnsigned);
    }
    // 3e9 is above the 32-bit maximum of 2147483647, yet the answer is the minimum, not a clamp to
    // the maximum.
    EXPECT_EQ(TruncateIndefiniteToInt32(3e9), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(TruncateIndefiniteToInt32(-2147483649.0), std::numeric_limits<std::int32_t>::min());
    // The largest finite float is about 3.4e38, so 1e39 has to become an infinity that keeps its
    // sign.
    EXPECT_EQ(NarrowToFloat(1e39), std::numeric_limits<float>::infinity());
    EXPECT_EQ(NarrowToFloat(-1e39), -std::numeric_limits<float>::infinity());
}
