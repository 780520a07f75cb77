/*
 * Declares the store of finished contour paths: points of three doubles in one flat list and a
 * record for each path. The getters for a single path go through Record, so a bad index yields
 * zeros instead of a read past the list.
 */
#pragma once

#include <Algorithms/Interfaces.h>
#include <Core/ObjectImpl.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Algorithms {

struct IsopathRecord {
    std::int64_t id;
    // Counted in points, not doubles: after a path of 4 points the next one starts at 4.
    std::uint64_t first;
    std::uint64_t count;
    double low;
    double high;
};

class IsolinesResultImpl final : public Core::impl::ObjectImpl<IIsopathsResult> {
public:
    using Point = std::array<double, 3>;

    std::uint64_t GetPathCount() const override { return m_records.size(); }
    bool CopyPoints(std::uint64_t firstPath, std::uint64_t pathCount, double* destination) const override;
    // Sums the points of paths first up to, but not including, last; paths beyond the records add
    // nothing.
    std::uint64_t GetPointCount(std::uint64_t first, std::uint64_t last) const override;
    std::int64_t GetPathId(std::uint64_t index) const override { return Record(index).id; }
    std::uint64_t GetPathFirstPoint(std::uint64_t index) const override { return Record(index).first; }
    std::uint64_t GetPathPointCount(std::uint64_t index) const override { return Record(index).count; }
    double GetPathLow(std::uint64_t index) const override { return Record(index).low; }
    double GetPathHigh(std::uint64_t index) const override { return Record(index).high; }

    void Append(std::int64_t id, const std::vector<Point>& points, double low, double high);
    // Empties points and records together, since a record without its points would index past the
    // list.
    void Clear();

private:
    // An index beyond the records reads as an empty record.
    const IsopathRecord& Record(std::uint64_t index) const;

    std::vector<Point> m_points;
    std::vector<IsopathRecord> m_records;
};

} // namespace Algorithms
