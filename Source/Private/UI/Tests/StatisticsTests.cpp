/*
 * Checks the descriptive statistics and histograms of a range of doubles, and the text of
 * date-time labels. Small samples have expected values worked out by hand, while large generated
 * ones are written to binary files and compared with the output of a Python script run as a
 * separate process. The order of values in those files must match the order in which the test
 * reads the lines back. The label tests also change the process's time zone, which their fixture
 * restores afterwards.
 */
#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <ZR/Data/Statistics.h>

#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Data/DateTime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ZR::Data::HistogramBin;
using ZR::Data::NanPolicy;
using View = ZR::Data::Statistics<std::vector<double>::const_iterator>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The path is relative, so the tests that run the script need a working directory from which it
// resolves.
const std::string Peer = "TestingData/Statistics/statistics_numpy.py";

// Only iterators are passed on, so each test keeps its vector alive and unchanged while it uses
// the view.
View Of(const std::vector<double>& values, NanPolicy policy = NanPolicy::Skip) {
    return View(values.begin(), values.end(), policy);
}

// The count is tested first because 0 / 0 would give NaN where an empty view is expected to have
// mean 0.
double Mean(const View& view) { return view.Count() != 0 ? view.Sum() / view.Count() : 0.0; }
double Std(const View& view) { return view.Variance() == 0 ? 0.0 : std::sqrt(view.Variance()); }
// An empty view is deliberately not special here: 0 / 0 gives the NaN that the test of empty views
// expects.
double StdErr(const View& view) { return Std(view) / std::sqrt(view.Count()); }

// Writes the bare 8-byte values in the machine's byte order, without a header or count. The stream
// closes on return, so the file is complete before a command reads it.
void WriteDoubles(const std::string& path, const std::vector<double>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
}

// A newline at the end of the text adds no empty line, so the number of lines can be compared
// directly with the number of inputs.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The tolerance scales with the expected value: for 2500 it is 2.5e-9. An expected 0 therefore
// demands exactly 0, and a NaN on either side fails because the comparison is false.
void ExpectRelative(double actual, double expected, const std::string& what) {
    EXPECT_LE(std::abs(actual - expected), 1e-12 * std::abs(expected)) << what << ": " << actual << " vs " << expected;
}

TEST(Statistics, DescribesSmallSamples) {
    const std::vector<double> values{2, 4, 4, 4, 5, 5, 7, 9};
    const View view = Of(values);
    EXPECT_EQ(view.Count(), 8);
    EXPECT_EQ(view.Sum(), 40);
    EXPECT_EQ(Mean(view), 5);
    // The squared distances from the mean 5 add up to 9 + 1 + 1 + 1 + 0 + 0 + 4 + 16 = 32, divided
    // by n - 1 = 7.
    EXPECT_DOUBLE_EQ(view.Variance(), 32.0 / 7.0);
    EXPECT_DOUBLE_EQ(Std(view), std::sqrt(32.0 / 7.0));
    EXPECT_DOUBLE_EQ(StdErr(view), std::sqrt(32.0 / 7.0) / std::sqrt(8.0));
    // The rank is 7 * 0.5 = 3.5, halfway between the sorted values 4 and 5.
    EXPECT_EQ(view.Percentile(0.5), 4.5);
    EXPECT_EQ(view.Mode(), 4);
    EXPECT_EQ(view.Minimum(), 2);
    EXPECT_EQ(view.Maximum(), 9);
    EXPECT_EQ(view.DistinctCount(), 5);
    EXPECT_EQ(view.SortedValues(), values);

    // With one value n - 1 is 0, so the spread and shape figures must come out as 0 instead of the
    // NaN of a 0 / 0.
    const std::vector<double> one{3};
    const View single = Of(one);
    EXPECT_EQ(single.Variance(), 0);
    EXPECT_EQ(Std(single), 0);
    EXPECT_EQ(StdErr(single), 0);
    EXPECT_EQ(single.Skewness(), 0);
    EXPECT_EQ(single.Kurtosis(), 0);
    EXPECT_EQ(single.Percentile(0.5), 3);

    const std::vector<double> withNan{1, NaN, 2};
    EXPECT_EQ(Of(withNan).Count(), 2);
    EXPECT_EQ(Mean(Of(withNan)), 1.5);
    EXPECT_EQ(Of(withNan).Percentile(1), 2);
    EXPECT_EQ(Of(withNan, NanPolicy::Keep).Count(), 3);
    EXPECT_TRUE(std::isnan(Of(withNan, NanPolicy::Keep).Sum()));
    // Minimum and maximum pass over the NaN even under Keep, unlike the sum.
    EXPECT_EQ(Of(withNan, NanPolicy::Keep).Minimum(), 1);
    EXPECT_EQ(Of(withNan, NanPolicy::Keep).Maximum(), 2);
    // Under Keep the NaN is a value that sorts last.
    EXPECT_EQ(Of(withNan, NanPolicy::Keep).Percentile(0.5), 2);
    EXPECT_EQ(Of(withNan, NanPolicy::Keep).Percentile(0.25), 1.5);
    EXPECT_TRUE(std::isnan(Of(withNan, NanPolicy::Keep).Percentile(1)));
    // The rank is 2 * 0.75 = 1.5, so the result mixes 2 with the NaN in last place.
    EXPECT_TRUE(std::isnan(Of(withNan, NanPolicy::Keep).Percentile(0.75)));

    const std::vector<double> four{10, 20, 30, 40};
    // The rank is 3 * 0.25 = 0.75, which gives 10 + 0.75 * 10 = 17.5.
    EXPECT_EQ(Of(four).Percentile(0.25), 17.5);
    EXPECT_EQ(Of(four).Percentile(0), 10);

    // Equally frequent values: the smallest is the mode.
    const std::vector<double> tie{2, 2, 1, 1};
    EXPECT_EQ(Of(tie).Mode(), 1);
    // Negative and positive zero compare equal, so they are one value seen twice and outnumber the
    // 5.
    const std::vector<double> zeros{-0.0, 0.0, 5};
    EXPECT_EQ(Of(zeros).DistinctCount(), 2);
    EXPECT_EQ(Of(zeros).Mode(), 0);
}

// The selected ranks are those of the sorted values, duplicates and all.
TEST(Statistics, PercentilesAreTheInterpolatedRanksOfTheSortedValues) {
    std::mt19937_64 random(11);
    // Only seven different values are drawn for up to 17 places, so duplicates are frequent.
    std::uniform_int_distribution<int> small(0, 6);
    for (int round = 0; round < 200; ++round) {
        std::vector<double> values(1 + round % 17);
        for (double& value : values)
            value = small(random);
        const View view = Of(values);
        const std::vector<double> sorted = view.SortedValues();
        for (double p : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 0.999, 1.0}) {
            // With five values and p = 0.9 the rank h is about 3.6, so the result is roughly 0.4
            // of sorted[3] plus 0.6 of sorted[4].
            const double h = static_cast<double>(sorted.size() - 1) * p;
            const double f = h - std::floor(h);
            const double expected = sorted.size() == 1 || p <= 0 ? sorted[0]
                                    : p >= 1                     ? sorted.back()
                                             : (1 - f) * sorted[static_cast<std::size_t>(std::floor(h))] +
                                                   f * sorted[static_cast<std::size_t>(std::ceil(h))];
            // The comparison is exact, so the form of the formula matters: a + f * (b - a) is
            // algebraically the same but can round differently.
            EXPECT_EQ(view.Percentile(p), expected) << round << " " << p;
        }
    }
}

TEST(Statistics, AnEmptyViewHasItsStartValues) {
    const std::vector<double> none;
    // Under the default Skip policy a range of nothing but NaN must behave like an empty one.
    const std::vector<double> onlyNan{NaN, NaN};
    for (const View& view : {Of(none), Of(onlyNan)}) {
        EXPECT_EQ(view.Count(), 0);
        EXPECT_EQ(view.Sum(), 0);
        EXPECT_EQ(Mean(view), 0);
        // The extremes start at the opposite ends of the finite range, so a minimum above the
        // maximum means that no value was seen.
        EXPECT_EQ(view.Minimum(), 1.7976931348623157e308);
        EXPECT_EQ(view.Maximum(), -1.7976931348623157e308);
        EXPECT_EQ(view.Mode(), 0);
        EXPECT_EQ(view.Percentile(0.5), 0);
        EXPECT_EQ(view.Variance(), 0);
        EXPECT_EQ(view.Skewness(), 0);
        EXPECT_EQ(view.Kurtosis(), 0);
        EXPECT_EQ(view.DistinctCount(), 0);
        EXPECT_TRUE(std::isnan(StdErr(view)));
        const auto fractions = view.HistogramFractions(0, 1, 2);
        ASSERT_EQ(fractions.size(), 2u);
        // The bins are still returned, but each fraction would be 0 / 0.
        EXPECT_TRUE(std::isnan(fractions[0].fraction));
    }
}

TEST(Statistics, PercentileOutsideZeroToOneIsAProgrammingError) {
    // This style runs the death test in a freshly started process instead of continuing in a plain
    // fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<double> values{1, 2};
    EXPECT_DEATH(Of(values).Percentile(1.5), "p >= 0.0 && p <= 1.0");
    // NaN compares false with both bounds, so the range condition rejects it as well.
    EXPECT_DEATH(Of(values).Percentile(NaN), "p >= 0.0 && p <= 1.0");
}

TEST(Statistics, HistogramBinsHoldTheirEdgesAndTheLastTakesTheMaximum) {
    // The bins are 2 wide: 0 falls in the first, 2 sits on an edge and goes to the second, 9.99
    // and 10 share the last, and 11 and -1 are outside.
    const std::vector<double> values{0, 2, 9.99, 10, 11, -1};
    const auto bins = Of(values).Histogram(0, 10, 5);
    ASSERT_EQ(bins.size(), 5u);
    const int counts[] = {1, 1, 0, 0, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bins[i].lowerEdge, 2.0 * i);
        EXPECT_EQ(bins[i].upperEdge, 2.0 * (i + 1));
        EXPECT_EQ(bins[i].count, counts[i]) << i;
    }
    const auto fractions = Of(values).HistogramFractions(0, 10, 5);
    // The divisor is the count of all six values, including the two outside the range, so the
    // fractions here add up to 4/6 and not to 1.
    EXPECT_EQ(fractions[4].fraction, 2.0 / 6.0);
    EXPECT_EQ(fractions[4].upperEdge, 10);
    const auto withValues = Of(values).HistogramWithValues(0, 10, 5);
    EXPECT_EQ(withValues[4].values, (std::vector<double>{9.99, 10}));
    EXPECT_EQ(withValues[4].count, 2);

    // The maximum of accumulated edges would fall short of 0.3 here (0.1 + 0.1 + 0.1).
    const std::vector<double> tenths{0.0, 0.1, 0.2, 0.3};
    const auto thirds = Of(tenths).Histogram(0.0, 0.3, 3);
    EXPECT_EQ(thirds[2].upperEdge, 0.3);
    EXPECT_EQ(thirds[0].count + thirds[1].count + thirds[2].count, 4);
    // 0.2 sits on an inner edge and belongs to the bin above it; 0.3 is the closed upper end of
    // the range.
    EXPECT_EQ(thirds[2].count, 2);

    // Width 0: every bin is [minimum, minimum] and bin 0 counts the values equal to it.
    const std::vector<double> same{4, 4, 5};
    const auto flat = Of(same).Histogram(4, 4, 3);
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[0].count, 2);
    EXPECT_EQ(flat[1].count, 0);
    EXPECT_EQ(flat[2].lowerEdge, 4);
    EXPECT_EQ(flat[2].upperEdge, 4);

    // A bin count of zero or less gives an empty result and no error.
    EXPECT_TRUE(Of(values).Histogram(0, 10, 0).empty());
    EXPECT_TRUE(Of(values).HistogramWithValues(0, 10, -3).empty());
    // NaN under Keep is counted nowhere.
    const std::vector<double> nan{NaN, 1};
    EXPECT_EQ(Of(nan, NanPolicy::Keep).Histogram(0, 2, 2)[1].count, 1);
    EXPECT_EQ(Of(nan, NanPolicy::Keep).Histogram(0, 2, 2)[0].count, 0);
}

// 10,001 values, 37 of them NaN, half of the rest on a coarse grid so that values repeat.
std::vector<double> Generated() {
    // The fixed seed repeats the data from run to run, but the standard leaves the algorithm of
    // normal_distribution to the library. Expected figures are therefore computed from the same
    // data and not written down here.
    std::mt19937_64 random(20241);
    std::normal_distribution<double> normal(1000.0, 50.0);
    std::vector<double> values(10001);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = normal(random);
        // Even positions are rounded to halves, so 1000.3 becomes 2001 / 2 = 1000.5.
        values[i] = i % 2 == 0 ? std::round(x * 2) / 2 : x;
    }
    std::uniform_int_distribution<std::size_t> position(0, values.size() - 1);
    // The counter advances only when a number is replaced, so a position drawn twice is not
    // counted twice and exactly 37 values become NaN.
    for (int placed = 0; placed < 37;) {
        double& value = values[position(random)];
        if (!std::isnan(value)) {
            value = NaN;
            ++placed;
        }
    }
    return values;
}

TEST(Statistics, AgreesWithNumpyAndScipy) {
    const std::vector<double> values = Generated();
    ZrTesting::TempFolder folder;
    WriteDoubles(folder / "values.bin", values);
    const auto result = ZrTesting::RunCommand({"/usr/bin/python3", Peer, "summary", folder / "values.bin"});
    ASSERT_EQ(result.status, 0) << result.output;
    std::map<std::string, double> reference;
    for (const std::string& line : Lines(result.output)) {
        std::istringstream in(line);
        std::string key, number;
        in >> key >> number;
        reference[key] = std::strtod(number.c_str(), nullptr);
    }
    // Eight named figures and five percentiles make 13. The check matters because operator[] below
    // would silently supply 0 for a missing key.
    ASSERT_EQ(reference.size(), 13u) << result.output;

    const View view = Of(values);
    // Sum is expected to add the values one by one in input order. The comparison is exact, so a
    // pairwise or compensated sum could fail it in the last digits.
    double sequential = 0.0;
    for (double value : values)
        if (!std::isnan(value))
            sequential += value;
    EXPECT_EQ(view.Sum(), sequential);
    EXPECT_EQ(view.Count(), 10001 - 37);
    EXPECT_EQ(view.Count(), reference["count"]);
    ExpectRelative(view.Variance(), reference["variance"], "variance");
    ExpectRelative(view.Skewness(), reference["skewness"], "skewness");
    ExpectRelative(view.Kurtosis(), reference["kurtosis"], "kurtosis");
    EXPECT_EQ(view.DistinctCount(), reference["distinct"]);
    // Makes sure the data really contains repeated values; otherwise the mode and distinct count
    // would prove little.
    EXPECT_LT(view.DistinctCount(), view.Count());
    EXPECT_EQ(view.Mode(), reference["mode"]);
    EXPECT_EQ(view.Minimum(), reference["minimum"]);
    EXPECT_EQ(view.Maximum(), reference["maximum"]);
    for (double p : {0.0, 0.25, 0.5, 0.9, 1.0}) {
        char key[32];
        // %g drops trailing zeros, so the keys read percentile0.25 and percentile1, and the script
        // must print the same names.
        std::snprintf(key, sizeof key, "percentile%g", p);
        ExpectRelative(view.Percentile(p), reference[key], key);
    }
}

TEST(Statistics, HistogramsAgreeWithNumpyOnRandomRanges) {
    const std::vector<double> values = Generated();
    const View view = Of(values);
    const double low = view.Minimum(), high = view.Maximum();
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> inside(low, high);
    std::uniform_int_distribution<int> bins(1, 60);
    std::vector<double> cases;
    for (int i = 0; i < 10000; ++i) {
        double lo, hi;
        switch (i % 4) {
        case 0: lo = low, hi = high; break;            // the data's own range, as the window draws it
        case 1: lo = inside(random), hi = high; break; // up to the maximum
        // Starts at most 10 below the minimum, since the quotient lies between 0 and 1, and ends
        // somewhere inside the data.
        case 2: lo = low - 10 * std::abs(inside(random) - low) / (high - low), hi = inside(random); break;
        default: lo = inside(random), hi = inside(random); break;
        }
        // Only the last kind of case can come out reversed, as both of its ends are drawn
        // independently.
        if (lo > hi)
            std::swap(lo, hi);
        // A range of width 0 has its own rule, covered by the test of bin edges, so it is widened
        // here.
        if (lo == hi)
            hi = lo + 1;
        // Each case takes three doubles, read back below at 3 * i. The bin count is stored as a
        // double so that the file has one type, and converts back exactly.
        cases.insert(cases.end(), {lo, hi, static_cast<double>(bins(random))});
    }
    ZrTesting::TempFolder folder;
    WriteDoubles(folder / "values.bin", values);
    WriteDoubles(folder / "cases.bin", cases);
    const auto result =
        ZrTesting::RunCommand({"/usr/bin/python3", Peer, "histograms", folder / "values.bin", folder / "cases.bin"});
    ASSERT_EQ(result.status, 0) << result.output;
    const std::vector<std::string> lines = Lines(result.output);
    ASSERT_EQ(lines.size(), 10000u);
    int differing = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double lo = cases[3 * i], hi = cases[3 * i + 1];
        const int k = static_cast<int>(cases[3 * i + 2]);
        const std::vector<HistogramBin> ours = view.Histogram(lo, hi, k);
        std::ostringstream text;
        for (std::size_t j = 0; j < ours.size(); ++j)
            text << (j == 0 ? "" : " ") << ours[j].count;
        // The counter moves only on a mismatch. The first five are printed in full and the rest
        // only counted, so a general error does not flood the log.
        if (text.str() != lines[i] && ++differing <= 5)
            ADD_FAILURE() << "range " << lo << " to " << hi << " in " << k << " bins: " << text.str() << " vs "
                          << lines[i];
        // Relies on the switch above giving every fourth case the full range of the data.
        if (i % 4 == 0) {
            // Every value lies in the data's own range, the maximum in the last bin.
            int total = 0;
            for (const HistogramBin& bin : ours)
                total += bin.count;
            EXPECT_EQ(total, static_cast<int>(view.Count()));
        }
        // The top edge must be the requested end itself, not a sum of bin widths that may have
        // been rounded.
        ASSERT_EQ(ours.back().upperEdge, hi);
    }
    EXPECT_EQ(differing, 0);
}

// Labels of date-time values in the local zone, against Python's zoneinfo.
class DateTimeLabels : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* tz = std::getenv("TZ"))
            m_previous = tz;
        setenv("TZ", "Europe/Ljubljana", 1);
        // Makes the C library read TZ again; the change of the variable alone need not affect
        // later conversions.
        tzset();
    }
    void TearDown() override {
        if (m_previous)
            setenv("TZ", m_previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Empty when TZ was not set at all, which differs from being set to an empty text: TearDown
    // removes the variable in the first case and restores it in the second.
    std::optional<std::string> m_previous;
};

using ZR::UI::Components::impl::StatisticsControlImpl;

TEST_F(DateTimeLabels, MidnightShowsTheLocalDateOnASecondLine) {
    // The date line depends on midnight in UTC, while the text shows local time: 00:00 UTC is
    // 01:00 here in winter and still gets the date.
    EXPECT_EQ(StatisticsControlImpl::FormatDateTimeLabel(Data::DateTime::FromIso8601("2024-01-15T00:00:00Z")),
              "01:00\n2024-01-15");
    EXPECT_EQ(StatisticsControlImpl::FormatDateTimeLabel(Data::DateTime::FromIso8601("2024-07-15T00:01:00Z")), "02:01");
    // A default-constructed value holds no date-time and must throw instead of giving an empty
    // label.
    ZR_EXPECT_THROW_MESSAGE(StatisticsControlImpl::FormatDateTimeLabel(Data::DateTime()),
                            "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IDateTime");
}

TEST_F(DateTimeLabels, AgreeWithZoneinfo) {
    // Midnights and minutes around the changes of daylight saving time and random instants.
    std::vector<double> seconds;
    std::mt19937_64 random(5);
    std::uniform_int_distribution<std::int64_t> instant(0, 4102444800); // 1970 to 2100
    for (int i = 0; i < 300; ++i) {
        std::int64_t s = instant(random);
        // Random seconds almost never hit midnight, so every third one is cut back to it: 100000
        // becomes 86400.
        if (i % 3 == 0)
            s -= s % 86400; // midnight UTC
        seconds.push_back(static_cast<double>(s));
    }
    // Each pair is the minute before a change and the change itself. Local time goes from 01:59 to
    // 03:00 in spring and from 02:59 to 02:00 in autumn.
    for (const std::int64_t s : {1711846800LL - 60, 1711846800LL, 1729990800LL - 60, 1729990800LL})
        seconds.push_back(static_cast<double>(s));
    ZrTesting::TempFolder folder;
    WriteDoubles(folder / "instants.bin", seconds);
    const auto result =
        ZrTesting::RunCommand({"/usr/bin/python3", Peer, "labels", "Europe/Ljubljana", folder / "instants.bin"});
    ASSERT_EQ(result.status, 0) << result.output;
    const std::vector<std::string> lines = Lines(result.output);
    ASSERT_EQ(lines.size(), seconds.size());
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        const auto s = static_cast<std::uint64_t>(seconds[i]);
        // File time counts units of 100 nanoseconds from an earlier start, so seconds are
        // multiplied by ten million and shifted. Second 0 becomes the added constant itself. The
        // unsigned arithmetic needs seconds that are not negative, as all of these are.
        const Data::DateTime value = Data::DateTime::FromFileTime(s * 10000000ull + 116444736000000000ull);
        std::string expected = lines[i];
        // The script prints a line break inside a label as a backslash and an n, which keeps one
        // label per output line. Those two characters become a real newline before the comparison.
        if (const auto at = expected.find("\\n"); at != std::string::npos)
            expected.replace(at, 2, "\n");
        EXPECT_EQ(StatisticsControlImpl::FormatDateTimeLabel(value), expected) << value.ToIso8601();
    }
}

} // namespace
