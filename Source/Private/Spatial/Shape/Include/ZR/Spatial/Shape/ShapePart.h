#pragma once

#include <Geometry/Point.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace ZR::Spatial::Shape {

// Per-point flags: 0 point of a hole ring, 1 and 2 selection marks, 3 default 1,
// 4 height-order violation.
using PointFlags = std::array<std::uint8_t, 5>;
inline constexpr PointFlags DefaultPointFlags{0, 0, 0, 1, 0};

// The flag records of a part's points, one per point. While every point has one
// record of 0 and 1 bytes (as after reading, marking a hole or selecting), the list
// keeps that record and the count only; reading a record then gives a copy, and the
// first access that may write one makes a record per point.
class PointFlagList {
public:
    // Reads records by value, so that a shared record needs no storage.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = PointFlags;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = PointFlags;

        const_iterator() = default;
        const_iterator(const PointFlagList* list, std::size_t index) : m_list(list), m_index(index) {}
        PointFlags operator*() const { return (*m_list)[m_index]; }
        PointFlags operator[](difference_type n) const { return (*m_list)[m_index + static_cast<std::size_t>(n)]; }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++m_index;
            return old;
        }
        const_iterator& operator--() {
            --m_index;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator old = *this;
            --m_index;
            return old;
        }
        const_iterator& operator+=(difference_type n) {
            m_index += static_cast<std::size_t>(n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            m_index -= static_cast<std::size_t>(n);
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_index <=> b.m_index; }

    private:
        const PointFlagList* m_list = nullptr;
        std::size_t m_index = 0;
    };
    using iterator = PointFlags*;
    using value_type = PointFlags;
    using size_type = std::size_t;

    PointFlagList() noexcept = default;
    PointFlagList(std::size_t count, const PointFlags& flags) { assign(count, flags); }
    PointFlagList(const PointFlagList& other);
    PointFlagList(PointFlagList&& other) noexcept
        : m_records(std::move(other.m_records)), m_count(other.m_count), m_shared(other.m_shared) {
        other.m_count = 0;
        other.m_shared = SharedOf(DefaultPointFlags);
    }
    PointFlagList& operator=(const PointFlagList& other);
    PointFlagList& operator=(PointFlagList&& other) noexcept {
        m_records = std::move(other.m_records);
        m_count = other.m_count;
        m_shared = other.m_shared;
        other.m_count = 0;
        other.m_shared = SharedOf(DefaultPointFlags);
        return *this;
    }
    ~PointFlagList() = default;

    std::size_t size() const noexcept { return m_count; }
    bool empty() const noexcept { return m_count == 0; }
    // True while the points share one record and the list holds no records.
    bool IsShared() const noexcept { return m_records == nullptr; }

    // A copy of the record of a point (unchecked, as a vector's).
    PointFlags operator[](std::size_t index) const {
        return m_records != nullptr ? m_records[index] : FlagsOf(m_shared);
    }
    // The record of a point, to read or write; makes a record per point.
    PointFlags& operator[](std::size_t index) {
        Separate();
        return m_records[index];
    }

    PointFlags front() const { return (*this)[0]; }
    PointFlags back() const { return (*this)[m_count - 1]; }

    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, m_count}; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    // Iteration that may write: makes a record per point.
    iterator begin() {
        Separate();
        return m_records.get();
    }
    iterator end() {
        Separate();
        return m_records.get() + m_count;
    }

    // count records equal to flags.
    void assign(std::size_t count, const PointFlags& flags);
    void clear() noexcept {
        m_records.reset();
        m_count = 0;
        m_shared = SharedOf(DefaultPointFlags);
    }
    void resize(std::size_t count, const PointFlags& flags);
    void pop_back() noexcept {
        if (m_count > 0)
            --m_count;
    }
    void push_back(const PointFlags& flags) { Insert(m_count, 1, flags); }
    // count records equal to flags before the record at index (at most the size).
    void Insert(std::size_t index, std::size_t count, const PointFlags& flags);
    // count records from index (both within the list).
    void Erase(std::size_t index, std::size_t count) noexcept;
    // One byte of every record.
    void SetByte(std::size_t byte, std::uint8_t value);

    friend bool operator==(const PointFlagList& a, const PointFlagList& b);

private:
    // A record of 0 and 1 bytes as one bit per byte; NotShared for any other.
    static constexpr std::uint8_t NotShared = 0xFF;
    static constexpr std::uint8_t SharedOf(const PointFlags& flags) noexcept {
        std::uint8_t bits = 0;
        for (std::size_t i = 0; i < flags.size(); ++i) {
            if (flags[i] > 1)
                return NotShared;
            bits = static_cast<std::uint8_t>(bits | (flags[i] << i));
        }
        return bits;
    }
    static constexpr PointFlags FlagsOf(std::uint8_t bits) noexcept {
        PointFlags flags{};
        for (std::size_t i = 0; i < flags.size(); ++i)
            flags[i] = static_cast<std::uint8_t>((bits >> i) & 1u);
        return flags;
    }
    // Room the records have for a count: the next power of two.
    static std::size_t CapacityFor(std::size_t count) noexcept;
    static std::uint32_t CheckedCount(std::size_t count);
    // Makes a record per point from the shared one.
    void Separate();
    // Storage for at least count records, keeping the first m_count.
    void Reserve(std::size_t count);

    std::unique_ptr<PointFlags[]> m_records;
    std::uint32_t m_count = 0;
    // The record all points share while m_records is null.
    std::uint8_t m_shared = SharedOf(DefaultPointFlags);
};

// The index list of a part; holds no storage while empty.
class PartIndexList {
public:
    PartIndexList() noexcept = default;
    PartIndexList(const PartIndexList& other)
        : m_values(other.m_values ? std::make_unique<std::vector<std::int32_t>>(*other.m_values) : nullptr) {}
    PartIndexList(PartIndexList&&) noexcept = default;
    PartIndexList& operator=(const PartIndexList& other) {
        if (this != &other)
            m_values = other.m_values ? std::make_unique<std::vector<std::int32_t>>(*other.m_values) : nullptr;
        return *this;
    }
    PartIndexList& operator=(PartIndexList&&) noexcept = default;

    std::size_t size() const noexcept { return m_values ? m_values->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    void clear() noexcept { m_values.reset(); }
    void push_back(std::int32_t value) {
        if (!m_values)
            m_values = std::make_unique<std::vector<std::int32_t>>();
        m_values->push_back(value);
    }
    // Replaces the indices with count values; none leaves the list without storage.
    void assign(const std::int32_t* values, std::size_t count) {
        if (count == 0) {
            m_values.reset();
            return;
        }
        if (!m_values)
            m_values = std::make_unique<std::vector<std::int32_t>>();
        m_values->assign(values, values + count);
    }
    std::int32_t operator[](std::size_t index) const { return (*m_values)[index]; }
    const std::int32_t* begin() const noexcept { return m_values ? m_values->data() : nullptr; }
    const std::int32_t* end() const noexcept { return m_values ? m_values->data() + m_values->size() : nullptr; }

private:
    std::unique_ptr<std::vector<std::int32_t>> m_values;
};

// One part of a shape: a point list with one flag record per point, an index list,
// a counter and the ring role (1 for a hole of the polygon opened by the nearest
// preceding part with role 0, else 0). Copied by value.
class ShapePart {
public:
    using Point = Geometry::Point3<double>;

    ShapePart() = default;
    ShapePart(const Point* points, std::size_t count) { SetPoints(points, count); }
    explicit ShapePart(const std::vector<Point>& points) { SetPoints(points.data(), points.size()); }

    // Replaces the points; one default flag record each; index list and counter reset.
    void SetPoints(const Point* points, std::size_t count);
    // Appends points with default flag records; index list and counter reset.
    void AppendPoints(const Point* points, std::size_t count);
    // Ring role and the first flag byte of every point.
    void MarkHole(std::int32_t value);

    std::size_t Size() const noexcept { return Points.size(); }

    std::vector<Point> Points;
    PointFlagList Flags;
    PartIndexList Indexes;
    std::int32_t Counter = 0;
    std::int32_t Hole = 0;
};

} // namespace ZR::Spatial::Shape
