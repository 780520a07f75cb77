// Column statistics of the column tables: the last value, the sum and the quantile, whose
// 75th percentile is compared with numpy's on generated columns.
#include <Data/ColumnStatistics.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Without a precision argument std::to_chars writes the shortest text that reads back as the same
// double, so numpy works on exactly the values used here. The longest such text has 24 characters
// and fits the buffer.
std::string Shortest(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

TEST(ColumnStatistics, SeventyFifthPercentileAsNumpyHasIt) {
    // The fixed seed repeats the same columns from run to run, so a failure can be reproduced.
    std::mt19937 random(1361);
    std::uniform_real_distribution<double> value(-40.0, 60.0);
    std::uniform_int_distribution<int> length(1, 40);
    std::ostringstream columns;
    std::vector<double> ours;
    columns << "[";
    for (int c = 0; c < 60; ++c) {
        // The length is at least 1: numpy has no percentile for an empty column, and that case is
        // tested separately below.
        std::vector<double> column(static_cast<std::size_t>(length(random)));
        for (double& v : column)
            v = c % 5 == 0 ? std::round(value(random)) : value(random); // repeated values too
        columns << (c ? "," : "") << "[";
        for (std::size_t i = 0; i < column.size(); ++i)
            columns << (i ? "," : "") << Shortest(column[i]);
        columns << "]";
        ours.push_back(Data::Statistics::Quantile(column, 0.75));
    }
    columns << "]";
    const auto numpy =
        ZrTesting::RunPython("import json, sys, numpy\n"
                             "for c in json.loads(sys.argv[1]): print(repr(float(numpy.percentile(c, 75))))\n",
                             {columns.str()}, {std::nullopt, true});
    ASSERT_EQ(numpy.status, 0) << numpy.output;
    std::istringstream lines(numpy.output);
    // Despite its name, expected holds the result of Quantile; reference is numpy's, read from one
    // output line per column in the same order.
    for (double expected : ours) {
        double reference = 0;
        ASSERT_TRUE(lines >> reference);
        // The tolerance is relative above 1 and absolute below: a reference of 50 allows 5e-11,
        // one of 0.2 allows 1e-12.
        EXPECT_NEAR(expected, reference, 1e-12 * std::max(1.0, std::fabs(reference)));
    }
}

TEST(ColumnStatistics, EdgesOfTheColumns) {
    const std::vector<double> none;
    // An empty column gives 0 for the quantile and the sum, but Last throws.
    EXPECT_EQ(Data::Statistics::Quantile(none, 0.75), 0.0);
    EXPECT_EQ(Data::Statistics::Quantile(std::vector<double>{7.5}, 0.75), 7.5);
    const std::vector<double> three{3, 1, 2};
    EXPECT_EQ(Data::Statistics::Quantile(three, 0.0), 1.0);
    EXPECT_EQ(Data::Statistics::Quantile(three, 1.0), 3.0);
    // Sorted, the values are 1, 2, 3. The position is 0.75 * (3 - 1) = 1.5, halfway between 2 and
    // 3, which gives 2.5.
    EXPECT_EQ(Data::Statistics::Quantile(three, 0.75), 2.5);
    EXPECT_EQ(Data::Statistics::Sum(three), 6.0);
    EXPECT_EQ(Data::Statistics::Sum(none), 0.0);
    EXPECT_EQ(Data::Statistics::Last(three), 2.0);
    // The index in the message is 2^64 - 1, the result of 0 - 1 in a 64-bit unsigned size.
    ZR_EXPECT_THROW_MESSAGE(Data::Statistics::Last(none), "Index out of bounds! Index: 18446744073709551615");
}

} // namespace
