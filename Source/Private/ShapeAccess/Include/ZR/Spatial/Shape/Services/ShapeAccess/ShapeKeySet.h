#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape::Services {

// A set of shape keys numbered in the order they were first added. Open addressing over
// one array of 64-bit slots (a part of the key's hash and its number), so a key that is
// not in the set costs about one cache miss; the keys themselves lie in one vector.
class ShapeKeySet {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The hash the set files a key under; Prefetch asks for the key's first slot early,
    // so a loop can look a few keys ahead.
    static std::size_t HashOf(std::string_view key) { return std::hash<std::string_view>()(key); }
    void Prefetch(std::size_t hash) const noexcept {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[hash & m_mask]);
    }

    // The number of the key, or npos.
    std::size_t Find(std::string_view key) const { return Find(key, HashOf(key)); }
    std::size_t Find(std::string_view key, std::size_t hash) const {
        if (m_keys.empty())
            return npos;
        for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const std::uint64_t slot = m_slots[i];
            if (slot == 0)
                return npos;
            if (Tag(slot) == TagOf(hash) && m_keys[Number(slot)] == key)
                return Number(slot);
        }
    }
    // Adds the key unless it is there; gives its number and whether it was added.
    std::pair<std::size_t, bool> Insert(std::string key) {
        const std::size_t hash = HashOf(key);
        return Insert(std::move(key), hash);
    }
    std::pair<std::size_t, bool> Insert(std::string key, std::size_t hash) {
        if ((m_keys.size() + 1) * 2 > m_slots.size())
            Grow();
        std::size_t i = hash & m_mask;
        for (;; i = (i + 1) & m_mask) {
            const std::uint64_t slot = m_slots[i];
            if (slot == 0)
                break;
            if (Tag(slot) == TagOf(hash) && m_keys[Number(slot)] == key)
                return {Number(slot), false};
        }
        const std::size_t number = m_keys.size();
        m_keys.push_back(std::move(key));
        m_slots[i] = (static_cast<std::uint64_t>(TagOf(hash)) << 32) | static_cast<std::uint64_t>(number + 1);
        return {number, true};
    }
    bool insert(std::string key) { return Insert(std::move(key)).second; }
    std::size_t count(std::string_view key) const { return Find(key) != npos ? 1 : 0; }
    bool empty() const noexcept { return m_keys.empty(); }
    std::size_t size() const noexcept { return m_keys.size(); }
    void clear() noexcept {
        m_keys.clear();
        m_slots.clear();
        m_mask = 0;
    }
    void reserve(std::size_t count) {
        m_keys.reserve(count);
        if (count * 2 > m_slots.size())
            Rehash(count * 2);
    }
    // The keys by number.
    const std::vector<std::string>& Keys() const noexcept { return m_keys; }

private:
    static std::uint32_t TagOf(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32) | 1u; }
    static std::uint32_t Tag(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
    static std::size_t Number(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xffffffffu) - 1; }

    void Grow() { Rehash(m_slots.empty() ? 16 : m_slots.size() * 2); }
    void Rehash(std::size_t minimum) {
        std::size_t size = 16;
        while (size < minimum)
            size *= 2;
        m_slots.assign(size, 0);
        m_mask = size - 1;
        for (std::size_t number = 0; number < m_keys.size(); ++number) {
            const std::size_t hash = HashOf(m_keys[number]);
            std::size_t i = hash & m_mask;
            while (m_slots[i] != 0)
                i = (i + 1) & m_mask;
            m_slots[i] = (static_cast<std::uint64_t>(TagOf(hash)) << 32) | static_cast<std::uint64_t>(number + 1);
        }
    }

    std::vector<std::string> m_keys;
    std::vector<std::uint64_t> m_slots;
    std::size_t m_mask = 0;
};

} // namespace ZR::Spatial::Shape::Services
