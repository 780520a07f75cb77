#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

// Statistics over one column of a column table: the last value, the sum and the
// p-quantile by linear interpolation between order statistics.
namespace Data::Statistics {

// The most recently appended value; an empty column names the index it asked for.
template <class T>
T Last(const std::vector<T>& column) {
    if (column.empty())
        throw std::runtime_error("Index out of bounds! Index: " + std::to_string(column.size() - 1));
    return column.back();
}

template <class T>
double Sum(const std::vector<T>& column) {
    double sum = 0.0;
    for (const T& value : column)
        sum += static_cast<double>(value);
    return sum;
}

// 0 for no values, the smallest for one value or p 0, the largest for p 1, else the
// values at floor and ceil of (n - 1) p interpolated; p is clamped to [0, 1].
template <class T>
double Quantile(const std::vector<T>& column, double p) {
    if (column.empty())
        return 0.0;
    std::vector<double> sorted(column.begin(), column.end());
    std::sort(sorted.begin(), sorted.end());
    if (sorted.size() == 1 || !(p > 0.0))
        return sorted.front();
    if (p >= 1.0)
        return sorted.back();
    const double x = static_cast<double>(sorted.size() - 1) * p;
    const std::size_t i = static_cast<std::size_t>(std::floor(x));
    const std::size_t j = static_cast<std::size_t>(std::ceil(x));
    const double t = x - static_cast<double>(i);
    return (1.0 - t) * sorted[i] + t * sorted[j];
}

} // namespace Data::Statistics
