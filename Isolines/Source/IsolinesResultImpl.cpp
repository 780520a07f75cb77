/*
 * Keeps contour paths as consecutive runs in one shared point list, with a record per path that
 * tells where its run starts and how long it is. Append puts points and record at the ends of
 * their lists together, and this lets CopyPoints fetch several neighbouring paths as one block.
 */
#include "IsolinesResultImpl.h"

#include <cstring>

namespace Algorithms {

const IsopathRecord& IsolinesResultImpl::Record(std::uint64_t index) const {
    static const IsopathRecord empty{0, 0, 0, 0.0, 0.0};
    return index < m_records.size() ? m_records[index] : empty;
}

bool IsolinesResultImpl::CopyPoints(std::uint64_t firstPath, std::uint64_t pathCount, double* destination) const {
    // Comparing pathCount with the records left, instead of adding it to firstPath, keeps a huge
    // count from wrapping around.
    if (destination == nullptr || m_points.empty() || m_records.empty() || firstPath > m_records.size() ||
        pathCount > m_records.size() - firstPath)
        return false;
    if (pathCount == 0)
        return true;
    std::uint64_t first = m_records[firstPath].first;
    std::uint64_t count = GetPointCount(firstPath, firstPath + pathCount);
    // Paths of 4 and 3 points copy as 7 * 3 = 21 doubles.
    std::memcpy(destination, m_points[first].data(), count * 3 * sizeof(double));
    return true;
}

std::uint64_t IsolinesResultImpl::GetPointCount(std::uint64_t first, std::uint64_t last) const {
    std::uint64_t total = 0;
    for (std::uint64_t i = first; i < last && i < m_records.size(); ++i)
        total += m_records[i].count;
    return total;
}

void IsolinesResultImpl::Append(std::int64_t id, const std::vector<Point>& points, double low, double high) {
    // Taken before the insert, while the size is still the index of the new path's first point.
    std::uint64_t first = m_points.size();
    m_points.insert(m_points.end(), points.begin(), points.end());
    m_records.push_back({id, first, points.size(), low, high});
}

void IsolinesResultImpl::Clear() {
    m_points.clear();
    m_records.clear();
}

} // namespace Algorithms
