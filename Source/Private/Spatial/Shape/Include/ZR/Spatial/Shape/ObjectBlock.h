#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

namespace ZR::Spatial::Shape::impl {

// Storage for many objects of one size side by side, freed with the last object that lives
// in it: making and freeing the objects of a large batch one heap block at a time costs
// more than the objects' own work.
class ObjectBlock {
public:
    // A block of room for capacity objects of the size, held once by its maker.
    static ObjectBlock* Make(std::size_t objectSize, std::size_t capacity) {
        void* memory = ::operator new(Header + objectSize * capacity);
        return new (memory) ObjectBlock(objectSize, capacity);
    }
    ObjectBlock(const ObjectBlock&) = delete;
    ObjectBlock& operator=(const ObjectBlock&) = delete;

    std::size_t Capacity() const noexcept { return m_capacity; }
    void* Slot(std::size_t index) noexcept { return reinterpret_cast<std::byte*>(this) + Header + index * m_size; }
    void Hold() noexcept { m_count.fetch_add(1, std::memory_order_relaxed); }
    // Frees the block with its last hold.
    void Release() noexcept {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        const std::size_t bytes = Header + m_size * m_capacity;
        this->~ObjectBlock();
        ::operator delete(static_cast<void*>(this), bytes);
    }

private:
    ObjectBlock(std::size_t size, std::size_t capacity) noexcept : m_size(size), m_capacity(capacity) {}
    ~ObjectBlock() = default;

    static constexpr std::size_t Header = 32;

    std::atomic<std::size_t> m_count{1};
    std::size_t m_size;
    std::size_t m_capacity;
};

// Hands out the room of blocks in turn, for objects of one type. Each object made in a slot
// holds its block, and releases it when it is freed.
template <class T>
class ObjectBlockFiller {
public:
    static_assert(alignof(T) <= 16, "blocks align their objects to 16 bytes");
    // count: how many objects are expected (it sizes the blocks); most: the largest block.
    ObjectBlockFiller(std::size_t count, std::size_t most) noexcept : m_left(count), m_most(most) {}
    ObjectBlockFiller(const ObjectBlockFiller&) = delete;
    ObjectBlockFiller& operator=(const ObjectBlockFiller&) = delete;
    ~ObjectBlockFiller() {
        if (m_block != nullptr)
            m_block->Release();
    }

    // Room for one object and its block, held for the object, which releases it when it goes.
    std::pair<void*, ObjectBlock*> Next() {
        if (m_block == nullptr || m_used == m_block->Capacity()) {
            ObjectBlock* made = ObjectBlock::Make(Size, std::clamp<std::size_t>(m_left, 1, m_most));
            if (m_block != nullptr)
                m_block->Release();
            m_block = made;
            m_used = 0;
        }
        if (m_left > 0)
            --m_left;
        m_block->Hold();
        return {m_block->Slot(m_used++), m_block};
    }

private:
    static constexpr std::size_t Size = (sizeof(T) + 15) / 16 * 16;

    ObjectBlock* m_block = nullptr;
    std::size_t m_used = 0;
    std::size_t m_left = 0;
    std::size_t m_most = 0;
};

} // namespace ZR::Spatial::Shape::impl
