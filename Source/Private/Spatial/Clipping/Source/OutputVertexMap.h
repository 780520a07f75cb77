#pragma once

#include <Geometry/Point.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace ZR::Spatial::Clipping {

// Gives the vertices of a clipping result back their input points. The result's
// integer keys (X, Y) go into a hash table first; then every input point is offered
// in input order, and a point whose key the result has becomes that key's point, a
// later point replacing an earlier one. This is the input-point map turned round:
// the table holds the result's keys, usually far fewer than the input points, so it
// stays in the processor's cache while the input streams past.
//
// Open addressing with linear probing, at most three quarters full; a slot holds 32
// bits of the key's hash and the key's number.
class OutputVertexMap {
public:
    using Point = Geometry::Point3<double>;

    explicit OutputVertexMap(std::size_t expected) : m_slots(Capacity(expected)), m_mask(m_slots.size() - 1) {
        m_keys.reserve(expected);
    }

    // Registers a result vertex; vertices with the same key share its number.
    std::uint32_t Add(std::int64_t x, std::int64_t y) {
        const std::uint64_t hash = Hash(x, y);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.number == 0) {
                m_keys.push_back({x, y});
                slot = {tag, static_cast<std::uint32_t>(m_keys.size())};
                return slot.number - 1;
            }
            const Key& key = m_keys[slot.number - 1];
            if (slot.tag == tag && key.x == x && key.y == y)
                return slot.number - 1;
        }
    }

    // Once all vertices are registered.
    void Seal() { m_points.assign(m_keys.size(), nullptr); }

    void Offer(std::int64_t x, std::int64_t y, const Point* point) noexcept {
        const std::uint64_t hash = Hash(x, y);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.number == 0)
                return;
            const Key& key = m_keys[slot.number - 1];
            if (slot.tag == tag && key.x == x && key.y == y) {
                m_points[slot.number - 1] = point;
                return;
            }
        }
    }

    // The input point of a key, or null for a vertex that Clipper created.
    const Point* PointOf(std::uint32_t number) const noexcept { return m_points[number]; }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t number = 0; // 1-based; 0 is a free slot
    };

    struct Key {
        std::int64_t x;
        std::int64_t y;
    };

    static std::size_t Capacity(std::size_t expected) {
        // Key numbers are 32 bits wide.
        if (expected >= std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("Too many points");
        return std::bit_ceil(std::max<std::size_t>(16, expected + expected / 3 + 1));
    }

    static std::uint64_t Hash(std::int64_t x, std::int64_t y) noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(y) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= h >> 31;
        h *= 0xD6E8FEB86659FD93ull;
        h ^= h >> 32;
        return h;
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask;
    std::vector<Key> m_keys;
    std::vector<const Point*> m_points;
};

} // namespace ZR::Spatial::Clipping
