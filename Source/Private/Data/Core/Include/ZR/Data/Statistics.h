#pragma once

// Descriptive statistics over a sequence of doubles: a view that holds no values of its own
// and walks the sequence again on every call.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace ZR::Data {

enum class NanPolicy : std::int32_t {
    Keep = 0, // every element is a value, NaN included
    Skip = 1, // NaN elements are not values
};

struct HistogramBin {
    std::int32_t count = 0;
    double upperEdge = 0.0;
    double lowerEdge = 0.0;
};

struct HistogramFraction {
    double fraction = 0.0;
    double upperEdge = 0.0;
    double lowerEdge = 0.0;
};

struct HistogramValuesBin {
    std::vector<double> values;
    std::int32_t count = 0;
    double upperEdge = 0.0;
    double lowerEdge = 0.0;
};

// The sequence must outlive the view and must not change while it is used.
template <class Iterator>
class Statistics {
public:
    Statistics(Iterator begin, Iterator end, NanPolicy policy) : m_begin(begin), m_end(end), m_policy(policy) {}

    double Count() const {
        if (m_policy == NanPolicy::Keep)
            return static_cast<double>(std::distance(m_begin, m_end));
        std::size_t count = 0;
        for (Iterator it = m_begin; it != m_end; ++it)
            count += !std::isnan(static_cast<double>(*it));
        return static_cast<double>(count);
    }

    // Added one after the other in sequence order.
    double Sum() const {
        double sum = 0.0;
        ForEach([&](double value) { sum += value; });
        return sum;
    }

    double Minimum() const {
        double result = std::numeric_limits<double>::max();
        ForEach([&](double value) {
            if (value < result)
                result = value;
        });
        return result;
    }

    double Maximum() const {
        double result = std::numeric_limits<double>::lowest();
        ForEach([&](double value) {
            if (value > result)
                result = value;
        });
        return result;
    }

    // The sample variance (n - 1 in the denominator).
    double Variance() const {
        if (m_begin == m_end)
            return 0.0;
        const double n = Count();
        const double mean = Mean(n);
        double s2 = 0.0;
        ForEach([&](double value) {
            const double d = value - mean;
            s2 += d * d;
        });
        if (s2 == 0.0)
            return 0.0;
        const double factor = 1.0 / (n - 1.0);
        return s2 * factor;
    }

    double Skewness() const {
        const double n = Count();
        if (n < 3.0)
            return 0.0;
        const double mean = Mean(n);
        double s2 = 0.0, s3 = 0.0;
        ForEach([&](double value) {
            const double d = value - mean;
            s2 += d * d;
            s3 += d * (d * d);
        });
        const double factor = 1.0 / (n - 1.0);
        const double variance = s2 * factor;
        if (variance == 0.0)
            return 0.0;
        return (s3 / n) / std::pow(variance, 1.5);
    }

    // Excess kurtosis.
    double Kurtosis() const {
        const double n = Count();
        if (n < 4.0)
            return 0.0;
        const double mean = Mean(n);
        double s2 = 0.0, s4 = 0.0;
        ForEach([&](double value) {
            const double d = value - mean;
            s2 += d * d;
            s4 += (d * (d * d)) * d;
        });
        const double factor = 1.0 / (n - 1.0);
        const double variance = s2 * factor;
        if (variance == 0.0)
            return 0.0;
        return (s4 / n) / (variance * variance) - 3.0;
    }

    // The most frequent value; of equally frequent values the smallest, 0 without values.
    double Mode() const {
        std::vector<double> values;
        std::size_t nans = 0;
        Ordered(values, nans);
        double mode = 0.0;
        std::size_t best = 0;
        for (std::size_t i = 0; i < values.size();) {
            std::size_t j = i + 1;
            while (j < values.size() && values[j] == values[i])
                ++j;
            if (j - i > best) {
                best = j - i;
                mode = values[i];
            }
            i = j;
        }
        // NaN (under Keep) never equals itself: each one is a value seen once.
        if (nans > 0 && best == 0)
            mode = std::numeric_limits<double>::quiet_NaN();
        return mode;
    }

    // Different values by exact comparison (-0.0 and +0.0 are one value, so are all NaNs).
    double DistinctCount() const {
        std::vector<double> values;
        std::size_t nans = 0;
        Ordered(values, nans);
        const auto distinct = static_cast<std::size_t>(std::unique(values.begin(), values.end()) - values.begin());
        return static_cast<double>(distinct + (nans > 0 ? 1 : 0));
    }

    // Ascending; NaNs (under Keep) at the end.
    std::vector<double> SortedValues() const {
        std::vector<double> values;
        std::size_t nans = 0;
        Ordered(values, nans);
        values.insert(values.end(), nans, std::numeric_limits<double>::quiet_NaN());
        return values;
    }

    // Linear interpolation between the closest ranks of the sorted values (NaNs, under Keep, sort
    // last); p in [0, 1]. The median is Percentile(0.5). The two ranks are selected, not sorted.
    double Percentile(double p) const {
        assert(p >= 0.0 && p <= 1.0);
        std::vector<double> values;
        values.reserve(static_cast<std::size_t>(std::distance(m_begin, m_end)));
        std::size_t nans = 0;
        ForEach([&](double value) {
            if (std::isnan(value))
                ++nans;
            else
                values.push_back(value);
        });
        const std::size_t m = values.size() + nans;
        if (m == 0)
            return 0.0;
        // The value of rank k; rank lo is selected first, so rank lo + 1 is the least above it.
        const auto rank = [&](std::size_t k, std::size_t below) {
            if (k >= values.size())
                return std::numeric_limits<double>::quiet_NaN();
            if (k == below + 1)
                return *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
            std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
            return values[k];
        };
        const std::size_t none = std::numeric_limits<std::size_t>::max() - 1;
        if (m == 1 || p <= 0.0)
            return rank(0, none);
        if (p >= 1.0)
            return rank(m - 1, none);
        const double h = static_cast<double>(m - 1) * p;
        const double lo = std::floor(h), hi = std::ceil(h);
        const double f = h - lo;
        const auto low = static_cast<std::size_t>(lo), high = static_cast<std::size_t>(hi);
        const double a = rank(low, none);
        const double b = high == low ? a : rank(high, low);
        return (1.0 - f) * a + f * b;
    }

    // k bins of equal width from minimum to maximum: edge j is minimum + j * width and the last
    // upper edge is the maximum itself. A bin holds [lower, upper), the last one [lower, maximum];
    // values outside are counted nowhere. No bins for k below 1.
    std::vector<HistogramBin> Histogram(double minimum, double maximum, int bins) const {
        std::vector<HistogramBin> result;
        Bins(minimum, maximum, bins, result, [&](std::size_t bin, double) { ++result[bin].count; });
        return result;
    }

    // The bins of Histogram, each count divided by Count (values outside still count there).
    std::vector<HistogramFraction> HistogramFractions(double minimum, double maximum, int bins) const {
        const std::vector<HistogramBin> counts = Histogram(minimum, maximum, bins);
        const double n = Count();
        std::vector<HistogramFraction> result;
        result.reserve(counts.size());
        for (const HistogramBin& bin : counts)
            result.push_back({static_cast<double>(bin.count) / n, bin.upperEdge, bin.lowerEdge});
        return result;
    }

    // The bins of Histogram with the values each one counted, in sequence order.
    std::vector<HistogramValuesBin> HistogramWithValues(double minimum, double maximum, int bins) const {
        std::vector<HistogramValuesBin> result;
        Bins(minimum, maximum, bins, result, [&](std::size_t bin, double value) {
            ++result[bin].count;
            result[bin].values.push_back(value);
        });
        return result;
    }

private:
    template <class Function>
    void ForEach(Function function) const {
        const bool skip = m_policy == NanPolicy::Skip;
        for (Iterator it = m_begin; it != m_end; ++it) {
            const double value = *it;
            if (skip && std::isnan(value))
                continue;
            function(value);
        }
    }

    double Mean(double n) const { return n != 0.0 ? Sum() / n : 0.0; }

    // The values other than NaN, ascending, and the number of NaNs.
    void Ordered(std::vector<double>& values, std::size_t& nans) const {
        values.reserve(static_cast<std::size_t>(std::distance(m_begin, m_end)));
        nans = 0;
        ForEach([&](double value) {
            if (std::isnan(value))
                ++nans;
            else
                values.push_back(value);
        });
        std::sort(values.begin(), values.end());
    }

    template <class Bin, class Count>
    void Bins(double minimum, double maximum, int k, std::vector<Bin>& result, Count count) const {
        if (k < 1)
            return;
        const auto bins = static_cast<std::size_t>(k);
        const double width = (maximum - minimum) / k;
        result.resize(bins);
        for (std::size_t j = 0; j < bins; ++j) {
            result[j].lowerEdge = minimum + static_cast<double>(j) * width;
            result[j].upperEdge = j + 1 == bins ? maximum : minimum + static_cast<double>(j + 1) * width;
        }
        if (maximum == minimum) {
            // Width 0: every bin is [minimum, minimum] and bin 0 takes the values equal to it.
            ForEach([&](double value) {
                if (value == minimum)
                    count(0, value);
            });
            return;
        }
        if (!(maximum > minimum))
            return;
        const double range = maximum - minimum;
        const double last = static_cast<double>(bins - 1);
        ForEach([&](double value) {
            if (!(value >= minimum && value <= maximum))
                return;
            double index = (value - minimum) / range * k;
            if (!std::isfinite(index))
                index = 0.0;
            index = std::clamp(index, 0.0, last);
            auto bin = static_cast<std::size_t>(index);
            // Rounding may put a value one bin off: the bin whose edges hold it counts it.
            if (value < result[bin].lowerEdge && bin > 0)
                --bin;
            else if (bin + 1 < bins && value >= result[bin + 1].lowerEdge)
                ++bin;
            if (value >= result[bin].lowerEdge && value <= result[bin].upperEdge)
                count(bin, value);
        });
    }

    Iterator m_begin;
    Iterator m_end;
    NanPolicy m_policy;
};

} // namespace ZR::Data
