#include <ZR/Spatial/Rules/RuleSolver.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ZR::Spatial::Shape::RuleSolver;

const std::vector<std::string> Columns{"value", "cloudCoverage", "višina"};

TEST(ValidateColumns, AcceptsQueriesWhoseComparisonsNameAColumn) {
    const struct {
        const char* query;
        bool valid;
    } cases[] = {
        {"(value > 0.700000 & value < 0.800000) | cloudCoverage < 50", true},
        {"cloudCoverage < 50", true},
        {"cloudcoverage < 50", false}, // the column test is case-sensitive
        {"value >= 1", true},
        {"value <= 1", true},
        {"value <> 1", true},
        {"value = \"a\"", true},
        {"višina > 2", true},  // names are UTF-8
        {"(value < 5", false}, // an unclosed bracket
        {"value < 5)", false},
        {"(value < 5) & (value > 1", false},
        {"", false}, // no comparison
        {"   ", false},
        {"value", false},         // no operator
        {"< 5", false},           // no left side
        {"value <", false},       // no right side
        {"1 < value < 5", false}, // three sides
        {"height > 2", false},    // not a column
        {"5 < value", false},     // the column must stand on the left
        {"((value > 1) | (value < -1)) & cloudCoverage = 0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuleSolver(c.query).ValidateColumns(Columns), c.valid) << c.query;
}

TEST(ValidateColumns, AnEmptyColumnListChecksOnlyTheForm) {
    EXPECT_TRUE(RuleSolver("anything > 2").ValidateColumns({}));
    EXPECT_TRUE(RuleSolver("a > 2 & b < 3").ValidateColumns({}));
    EXPECT_FALSE(RuleSolver("(a > 2").ValidateColumns({}));
    EXPECT_FALSE(RuleSolver("").ValidateColumns({}));
}

} // namespace
