/*
 * Keeps the points of a shape part together with one flag record per point, storing the flags in
 * as little memory as possible. While m_records is null, all points share the record encoded in
 * m_shared; otherwise each point has its own entry in an array. Edits stay in the shared form as
 * long as the result can be encoded, and pass through Separate and Reserve when it can't. The
 * methods that set or append points change Points and Flags together, so that both keep the same
 * length, and reset Indexes and Counter.
 */
#include <ZR/Spatial/Shape/ShapePart.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Shape {

// ---------------------------------------------------------------- flag records

PointFlagList::PointFlagList(const PointFlagList& other) : m_count(other.m_count), m_shared(other.m_shared) {
    if (other.m_records != nullptr) {
        m_records = std::make_unique<PointFlags[]>(CapacityFor(m_count));
        std::copy_n(other.m_records.get(), m_count, m_records.get());
    }
}

PointFlagList& PointFlagList::operator=(const PointFlagList& other) {
    if (this != &other) {
        // Copying first means that a failed allocation leaves this list as it was.
        PointFlagList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Rounds up to a power of two: 0 gives 1, 5 gives 8, and 8 stays 8. Capacity isn't stored but
// derived from m_count, so every allocation must use this function.
std::size_t PointFlagList::CapacityFor(std::size_t count) noexcept {
    return std::bit_ceil(std::max<std::size_t>(count, 1));
}

std::uint32_t PointFlagList::CheckedCount(std::size_t count) {
    // The limit is 2147483647, half the 32-bit range, so the rounded-up capacity still fits in 32
    // bits.
    if (count > (std::numeric_limits<std::uint32_t>::max() >> 1))
        throw std::length_error("Too many points in one part!");
    return static_cast<std::uint32_t>(count);
}

void PointFlagList::Separate() {
    if (m_records != nullptr)
        return;
    const PointFlags shared = FlagsOf(m_shared);
    m_records = std::make_unique<PointFlags[]>(CapacityFor(m_count));
    std::fill_n(m_records.get(), m_count, shared);
}

void PointFlagList::Reserve(std::size_t count) {
    // Storage holds at least CapacityFor(m_count) records.
    if (count <= CapacityFor(m_count))
        return;
    auto records = std::make_unique<PointFlags[]>(CapacityFor(count));
    std::copy_n(m_records.get(), m_count, records.get());
    m_records = std::move(records);
}

void PointFlagList::assign(std::size_t count, const PointFlags& flags) {
    const std::uint32_t checked = CheckedCount(count);
    const std::uint8_t shared = SharedOf(flags);
    if (shared != NotShared) {
        m_records.reset();
        m_count = checked;
        m_shared = shared;
        return;
    }
    // The new array is filled before the old one is released, since flags may refer to a record
    // inside it.
    auto records = std::make_unique<PointFlags[]>(CapacityFor(count));
    std::fill_n(records.get(), count, flags);
    m_records = std::move(records);
    m_count = checked;
}

void PointFlagList::resize(std::size_t count, const PointFlags& flags) {
    // Shrinking only lowers the count and keeps the storage.
    if (count <= m_count) {
        m_count = static_cast<std::uint32_t>(count);
        return;
    }
    Insert(m_count, count - m_count, flags);
}

void PointFlagList::Insert(std::size_t index, std::size_t count, const PointFlags& flags) {
    if (count == 0)
        return;
    index = std::min<std::size_t>(index, m_count);
    const std::uint32_t total = CheckedCount(static_cast<std::size_t>(m_count) + count);
    // Stays in the shared form if the new flags match the shared ones, or if the list is empty and
    // can take over their code.
    if (m_records == nullptr && (m_count == 0 || SharedOf(flags) == m_shared)) {
        if (m_count == 0)
            m_shared = SharedOf(flags);
        if (m_shared != NotShared) {
            m_count = total;
            return;
        }
        // The list is empty here and the flags have no shared code. Separate decodes m_shared, so
        // it needs a valid code first, though no record is filled from it.
        m_shared = SharedOf(DefaultPointFlags);
    }
    Separate();
    // Must run after Separate, which creates the array it copies from, and before m_count changes,
    // from which it derives the present capacity.
    Reserve(total);
    PointFlags* records = m_records.get();
    // Copies from the back because the ranges can overlap when records move up.
    std::copy_backward(records + index, records + m_count, records + total);
    std::fill_n(records + index, count, flags);
    m_count = total;
}

void PointFlagList::Erase(std::size_t index, std::size_t count) noexcept {
    if (index >= m_count)
        return;
    // A range past the end is clipped: with 5 records, erasing 10 from index 3 removes 2.
    count = std::min<std::size_t>(count, m_count - index);
    if (m_records != nullptr) {
        PointFlags* records = m_records.get();
        std::copy(records + index + count, records + m_count, records + index);
    }
    m_count = static_cast<std::uint32_t>(m_count - count);
}

void PointFlagList::SetByte(std::size_t byte, std::uint8_t value) {
    if (byte >= std::tuple_size_v<PointFlags>)
        return;
    if (m_records == nullptr) {
        PointFlags shared = FlagsOf(m_shared);
        shared[byte] = value;
        // One byte changed for all points often still has a shared code, and then no array is
        // needed.
        if (SharedOf(shared) != NotShared) {
            m_shared = SharedOf(shared);
            return;
        }
        Separate();
    }
    for (std::uint32_t i = 0; i < m_count; ++i)
        m_records[i][byte] = value;
}

bool operator==(const PointFlagList& a, const PointFlagList& b) {
    if (a.m_count != b.m_count)
        return false;
    if (a.m_records == nullptr && b.m_records == nullptr)
        return a.m_count == 0 || a.m_shared == b.m_shared;
    // Reached when at least one list has its own records; comparing by value makes a shared and a
    // separate list with the same flags equal.
    return std::equal(a.begin(), a.end(), b.begin());
}

// ---------------------------------------------------------------- parts

void ShapePart::SetPoints(const Point* points, std::size_t count) {
    // Null empties the part, whatever count says.
    if (points == nullptr)
        count = 0;
    Points.assign(points, points + count);
    Flags.assign(count, DefaultPointFlags);
    Indexes.clear();
    Counter = 0;
}

void ShapePart::AppendPoints(const Point* points, std::size_t count) {
    if (points == nullptr || count == 0)
        return;
    Points.insert(Points.end(), points, points + count);
    Flags.Insert(Flags.size(), count, DefaultPointFlags);
    Indexes.clear();
    Counter = 0;
}

void ShapePart::MarkHole(std::int32_t value) {
    Hole = value;
    Flags.SetByte(0, static_cast<std::uint8_t>(value));
}

} // namespace ZR::Spatial::Shape
