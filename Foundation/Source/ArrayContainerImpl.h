#pragma once

#include "ArrayImpl.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArrayContainer.h>

#include <cstddef>
#include <cstdint>

namespace Data::impl {

// Blocks back to back in one data array, with one 64-bit start offset per block in a
// second array. Both arrays are handed out as live views, so every read of the offsets
// is checked against the data before it is used.
class ArrayContainerImpl final : public Core::impl::ObjectImpl<Interfaces::IArrayContainer> {
public:
    // Reserves the data capacity in bytes and room for the given number of offsets.
    explicit ArrayContainerImpl(std::size_t dataCapacity = 0, std::size_t offsetCapacity = 0);

    // Fills a new container from packed data and its offsets, validated first: each
    // offset lies inside the data and none is smaller than the one before it.
    void Load(const void* data, std::size_t dataSize, const std::uint64_t* offsets, std::size_t offsetsSize);

    void AddBlock(const void* data, std::size_t size, Core::IErrorCode** error) override;
    bool ReplaceBlock(std::size_t index, const void* data, std::size_t size, Core::IErrorCode** error) override;
    std::size_t GetBlockSize(std::size_t index, Core::IErrorCode** error) override;
    void* GetBlockData(std::size_t index, Core::IErrorCode** error) override;
    bool GetBlock(std::size_t index, Core::SizedPointer* block, Core::IErrorCode** error) override;
    std::size_t GetBlockCount() const override;
    void Clear() override;
    Interfaces::IArray* GetDataArray() override;
    Interfaces::IArray* GetOffsetsArray() override;

private:
    struct Block {
        std::uint64_t Offset;
        std::uint64_t Size;
    };

    // Start and size of a block whose index is below the block count.
    Block Locate(std::size_t index) const;
    std::uint64_t OffsetAt(std::size_t index) const;

    // Declared in this order so that the offsets are released first, then the data.
    Core::Ptr<ArrayImpl> m_data;
    Core::Ptr<ArrayImpl> m_offsets;
};

} // namespace Data::impl
