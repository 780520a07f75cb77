/*
 * Owns objects through unique_ptr in a growing array of slots and hands out integer handles for
 * them. Add fills a freed slot before growing the array, Find checks a handle against its slot's
 * current generation, and Remove passes ownership back and frees the slot. There is no locking
 * here, so callers on several threads must serialise their calls.
 */
#pragma once

// Table of the layer's objects behind handle numbers: a handle is (generation << 20)
// | (slot + 1), so a handle whose object is gone never finds a later object in its slot.

#include <cstdint>
#include <memory>
#include <vector>

namespace Outside {

template <class T>
class HandleTable {
public:
    // Returns 0 when the table is full, and the object is then destroyed with the parameter. The
    // first handle is 0x100001: generation 1, slot 0.
    std::uintptr_t Add(std::unique_ptr<T> object) {
        std::uint32_t slot;
        if (!m_free.empty()) {
            slot = m_free.back();
            m_free.pop_back();
        } else {
            slot = static_cast<std::uint32_t>(m_slots.size());
            if (slot >= SlotLimit)
                return 0;
            m_slots.emplace_back();
        }
        Slot& entry = m_slots[slot];
        entry.Object = std::move(object);
        return (static_cast<std::uintptr_t>(entry.Generation) << SlotBits) | (slot + 1);
    }

    // The pointer stays good until the object is removed, even when the array grows, since only
    // the unique_ptr moves.
    T* Find(std::uintptr_t handle) const noexcept {
        const std::uintptr_t slot = (handle & SlotMask);
        if (slot == 0 || slot > m_slots.size())
            return nullptr;
        const Slot& entry = m_slots[slot - 1];
        if (entry.Generation != (handle >> SlotBits) || entry.Object == nullptr)
            return nullptr;
        return entry.Object.get();
    }

    std::unique_ptr<T> Remove(std::uintptr_t handle) {
        if (Find(handle) == nullptr)
            return nullptr;
        Slot& entry = m_slots[(handle & SlotMask) - 1];
        std::unique_ptr<T> object = std::move(entry.Object);
        // Advancing the generation here makes old handles fail at once: after 0x100001 is removed,
        // the slot's next handle is 0x200001.
        entry.Generation = (entry.Generation + 1) & GenerationMask;
        if (entry.Generation == 0)
            entry.Generation = 1;
        m_free.push_back(static_cast<std::uint32_t>((handle & SlotMask) - 1));
        return object;
    }

    template <class F>
    void ForEach(F&& f) const {
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].Object != nullptr)
                f((static_cast<std::uintptr_t>(m_slots[i].Generation) << SlotBits) | (i + 1), *m_slots[i].Object);
    }

private:
    static constexpr unsigned SlotBits = 20;
    static constexpr std::uintptr_t SlotMask = (1u << SlotBits) - 1;
    static constexpr std::uint32_t SlotLimit = SlotMask - 1;
    // Eleven bits above the 20 slot bits keep each handle within 31 bits.
    static constexpr std::uint32_t GenerationMask = 0x7FF;

    struct Slot {
        std::unique_ptr<T> Object;
        std::uint32_t Generation = 1;
    };
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_free;
};

} // namespace Outside
