/*
 * Gives access to a ShapePart through raw runs of doubles and signed counts. Incoming runs are cut
 * to whole points and copied before they enter the part, and inserting or removing points moves
 * the flag records at the same index. Ranges that don't fit are ignored and not reported as
 * errors.
 */
#include <ZR/Spatial/Shape/ShapePartImpl.h>

#include <cstring>

namespace ZR::Spatial::Shape::impl {

namespace {

// Whole x, y, z triples in a run of doubles; a remainder is ignored.
std::size_t PointCountOf(const double* coordinates, std::int32_t doubleCount) {
    if (coordinates == nullptr || doubleCount <= 0)
        return 0;
    // A point takes three doubles of 8 bytes. Seven doubles give 56 / 24 = 2 points, and the
    // seventh is dropped.
    return static_cast<std::size_t>(doubleCount) * 8 / 24;
}

} // namespace

bool ShapePartImpl::IsInnerRing() const { return m_part.Hole == 1; }

bool ShapePartImpl::SetInnerRing(bool value) {
    m_part.MarkHole(value ? 1 : 0);
    return true;
}

// The pointer leads into the vector's storage, so adding, inserting or removing points can
// invalidate it.
Geometry::Point3<double>* ShapePartImpl::GetPoints() { return m_part.Points.empty() ? nullptr : m_part.Points.data(); }

const Geometry::Point3<double>* ShapePartImpl::GetPointsConst() const {
    return m_part.Points.empty() ? nullptr : m_part.Points.data();
}

std::uint64_t ShapePartImpl::GetPointCount() const { return m_part.Points.size(); }

void ShapePartImpl::AddPoints(const double* coordinates, std::int32_t doubleCount) {
    const std::size_t count = PointCountOf(coordinates, doubleCount);
    // The temporary copy also covers coordinates that point into this part, whose storage may move
    // while it grows.
    std::vector<ShapePart::Point> points(count);
    if (count != 0)
        std::memcpy(points.data(), coordinates, count * sizeof(ShapePart::Point));
    m_part.AppendPoints(points.data(), count);
    m_part.Indexes.clear();
    m_part.Counter = 0;
}

void ShapePartImpl::InsertPoints(std::int32_t index, const double* coordinates, std::int32_t doubleCount) {
    const std::size_t count = PointCountOf(coordinates, doubleCount);
    // An index outside the points is a caller error; it changes nothing here.
    if (count == 0 || index < 0 || static_cast<std::size_t>(index) > m_part.Points.size())
        return;
    std::vector<ShapePart::Point> points(count);
    std::memcpy(points.data(), coordinates, count * sizeof(ShapePart::Point));
    m_part.Points.insert(m_part.Points.begin() + index, points.begin(), points.end());
    m_part.Flags.Insert(static_cast<std::size_t>(index), count, DefaultPointFlags);
}

std::int32_t ShapePartImpl::RemovePoints(std::int32_t index, std::int32_t count) {
    const auto size = static_cast<std::int64_t>(m_part.Points.size());
    if (index < 0 || index > size)
        return 0;
    // A count of -1 means up to the end: with 10 points and index 4, it removes 6. The 64-bit sum
    // below can't overflow.
    std::int64_t removed = count == -1 ? size - index : count;
    // A range that reaches past the end is refused as a whole, not clipped as in
    // PointFlagList::Erase.
    if (removed < 0 || index + removed > size)
        return 0;
    m_part.Points.erase(m_part.Points.begin() + index, m_part.Points.begin() + index + removed);
    m_part.Flags.Erase(static_cast<std::size_t>(index), static_cast<std::size_t>(removed));
    return static_cast<std::int32_t>(removed);
}

// Hole is kept, so an emptied inner ring remains one.
void ShapePartImpl::Clear() {
    m_part.Points.clear();
    m_part.Flags.clear();
    m_part.Indexes.clear();
    m_part.Counter = 0;
}

} // namespace ZR::Spatial::Shape::impl
