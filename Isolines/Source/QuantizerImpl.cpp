/*
 * Turns values into grey levels by binary search in a list of limits. The list can be built one
 * limit at a time, spread evenly over a range, or learned from the commonest values of a matrix.
 * SetUniformLimits replaces what was there, while LearnLimits adds to it through AddLimit.
 */
#include "QuantizerImpl.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace Algorithms {

std::uint32_t QuantizerImpl::Quantize(double value) const {
    if (m_limits.empty() || std::isnan(value))
        return 0;
    // Finds the first limit not below the value, so a value equal to a limit belongs to that
    // limit's level. With limits 0, 10, 20 the value 10 gives level 1 and 10.5 gives level 2.
    auto found = std::lower_bound(m_limits.begin(), m_limits.end(), value);
    // Values above the last limit share the top level.
    if (found == m_limits.end())
        return static_cast<std::uint32_t>(m_limits.size() - 1);
    return static_cast<std::uint32_t>(found - m_limits.begin());
}

double QuantizerImpl::GetLimit(std::int32_t index) const {
    // Outside the limits: NaN rather than a read past the array.
    if (index < 0 || static_cast<std::size_t>(index) >= m_limits.size())
        return std::nan("");
    return m_limits[static_cast<std::size_t>(index)];
}

bool QuantizerImpl::AddLimit(double value) {
    auto position = std::lower_bound(m_limits.begin(), m_limits.end(), value);
    if (position != m_limits.end() && *position == value)
        return false;
    m_limits.insert(position, value);
    return true;
}

void QuantizerImpl::SetUniformLimits(double min, double max, std::int32_t count) {
    m_limits.clear();
    // The range 0 to 8 with count 4 gives limits 0, 2, 4, 6; max itself is no limit, and 7 or 8
    // falls into level 3.
    double step = (max - min) / count;
    double limit = min;
    for (std::int32_t i = 0; i < count; ++i) {
        m_limits.push_back(limit);
        limit += step;
    }
    if (m_limits.empty())
        m_limits.push_back(min);
}

void QuantizerImpl::LearnLimits(IMatrix* matrix, std::int32_t minimumOccurrences, std::int32_t maximumLevels) {
    if (matrix == nullptr)
        return;
    const double* data = matrix->GetData();
    if (data == nullptr)
        return;
    std::uint64_t count = std::uint64_t{matrix->GetRowCount()} * matrix->GetColumnCount();
    std::unordered_map<double, std::int64_t> occurrences;
    for (std::uint64_t i = 0; i < count; ++i)
        ++occurrences[data[i]];
    std::vector<std::pair<double, std::int64_t>> frequent;
    for (const auto& [value, occurred] : occurrences)
        if (occurred >= minimumOccurrences)
            frequent.emplace_back(value, occurred);
    // Most frequent first; equal counts by value, so the result does not depend on hashing.
    std::sort(frequent.begin(), frequent.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // A negative maximum counts as zero; otherwise the cast to an unsigned size would make it
    // huge.
    std::size_t taken = std::min(frequent.size(), static_cast<std::size_t>(std::max(maximumLevels, 0)));
    for (std::size_t i = 0; i < taken; ++i)
        AddLimit(frequent[i].first);
}

} // namespace Algorithms
