#include "ArrayContainerImpl.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

namespace Data::impl {

namespace {

constexpr std::uint64_t OffsetSize = sizeof(std::uint64_t);
constexpr const char* IndexOutOfBounds = "Index out of bounds!";
constexpr const char* OffsetBeyondData = "Offsets contains offset value greater than data size which is illegal.";
constexpr const char* OffsetsDescending = "Offsets must be in ascending order.";

} // namespace

ArrayContainerImpl::ArrayContainerImpl(std::size_t dataCapacity, std::size_t offsetCapacity)
    : m_data(Core::MakeObject<ArrayImpl>()), m_offsets(Core::MakeObject<ArrayImpl>()) {
    std::uint64_t offsetBytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(offsetCapacity), OffsetSize, &offsetBytes))
        throw std::length_error("Array size is too large");
    m_data->Reserve(dataCapacity);
    m_offsets->Reserve(offsetBytes);
    m_data->Resize(1, 0);
    m_offsets->Resize(OffsetSize, 0);
}

void ArrayContainerImpl::Load(const void* data, std::size_t dataSize, const std::uint64_t* offsets,
                              std::size_t offsetsSize) {
    if (data == nullptr)
        return;
    if (offsets == nullptr) {
        const std::uint64_t first = 0;
        m_offsets->Append(&first, sizeof first);
    } else {
        // A partial offset would shift every offset appended after it.
        if (offsetsSize % OffsetSize != 0)
            throw std::invalid_argument("Size of the offsets must be a multiple of 8.");
        const auto* bytes = reinterpret_cast<const std::byte*>(offsets);
        std::uint64_t previous = 0;
        for (std::size_t i = 0; i < offsetsSize / OffsetSize; ++i) {
            std::uint64_t offset = 0;
            std::memcpy(&offset, bytes + i * OffsetSize, sizeof offset);
            if (offset >= dataSize)
                throw std::out_of_range(OffsetBeyondData);
            if (offset < previous)
                throw std::out_of_range(OffsetsDescending);
            previous = offset;
        }
        m_offsets->Append(offsets, offsetsSize);
    }
    m_data->Append(data, dataSize);
}

std::uint64_t ArrayContainerImpl::OffsetAt(std::size_t index) const {
    std::uint64_t offset = 0;
    std::memcpy(&offset, static_cast<const std::byte*>(m_offsets->GetData()) + index * OffsetSize, sizeof offset);
    return offset;
}

ArrayContainerImpl::Block ArrayContainerImpl::Locate(std::size_t index) const {
    const std::uint64_t dataSize = m_data->GetSize();
    const std::uint64_t start = OffsetAt(index);
    const std::uint64_t end = index + 1 < GetBlockCount() ? OffsetAt(index + 1) : dataSize;
    if (start > dataSize || end > dataSize)
        throw std::out_of_range(OffsetBeyondData);
    if (end < start)
        throw std::out_of_range(OffsetsDescending);
    return {start, end - start};
}

void ArrayContainerImpl::AddBlock(const void* data, std::size_t size, Core::IErrorCode** error) {
    if (size != 0 && data == nullptr) {
        Core::StoreError(error, Core::ErrorCodeValidation, "Data cannot be nullptr!");
        return;
    }
    Core::CallBoundaryVoid(error, [&] {
        // Room for the offset first, so that once the data is in, nothing can fail and
        // a failure before leaves the container as it was. A block read from the offsets
        // array itself is copied before that array may move.
        std::vector<std::byte> copy;
        const auto* source = static_cast<const std::byte*>(data);
        const auto* offsets = static_cast<const std::byte*>(m_offsets->GetData());
        if (size != 0 && offsets != nullptr && std::less_equal<>()(offsets, source) &&
            std::less<>()(source, offsets + m_offsets->GetCapacity())) {
            copy.assign(source, source + size);
            source = copy.data();
        }

        const std::uint64_t offset = m_data->GetSize();
        const std::uint64_t required = m_offsets->GetSize() + OffsetSize;
        const std::uint64_t capacity = m_offsets->GetCapacity();
        if (required > capacity)
            m_offsets->Reserve(
                std::max(required, capacity > ArrayImpl::MaxSize / 2 ? ArrayImpl::MaxSize : capacity * 2));
        if (size != 0)
            m_data->Append(source, size);
        m_offsets->Append(&offset, sizeof offset);
    });
}

bool ArrayContainerImpl::ReplaceBlock(std::size_t index, const void* data, std::size_t size,
                                      Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (size != 0)
            Core::CheckNotNull(data);
        if (index >= GetBlockCount()) {
            Core::StoreError(error, Core::ErrorCodeUncaught, IndexOutOfBounds);
            return true;
        }
        const Block block = Locate(index);
        if (block.Size != size) {
            Core::StoreError(error, Core::ErrorCodeUncaught,
                             "Cannot replace existing data! Size must be same as original. Must not be less and "
                             "must not be more!");
            return true;
        }
        // The source may be another block of this container.
        if (size != 0)
            std::memmove(static_cast<std::byte*>(m_data->GetBuffer()) + block.Offset, data, size);
        return true;
    });
}

std::size_t ArrayContainerImpl::GetBlockSize(std::size_t index, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::size_t {
        if (index >= GetBlockCount()) {
            Core::StoreError(error, Core::ErrorCodeUncaught, IndexOutOfBounds);
            return 0;
        }
        return static_cast<std::size_t>(Locate(index).Size);
    });
}

void* ArrayContainerImpl::GetBlockData(std::size_t index, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> void* {
        if (index >= GetBlockCount()) {
            Core::StoreError(error, Core::ErrorCodeUncaught, IndexOutOfBounds);
            return nullptr;
        }
        const Block block = Locate(index);
        auto* buffer = static_cast<std::byte*>(m_data->GetBuffer());
        return buffer == nullptr ? nullptr : buffer + block.Offset;
    });
}

bool ArrayContainerImpl::GetBlock(std::size_t index, Core::SizedPointer* block, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(block);
        if (index >= GetBlockCount()) {
            Core::StoreError(error, Core::ErrorCodeUncaught, IndexOutOfBounds);
            return true;
        }
        const Block found = Locate(index);
        const auto* buffer = static_cast<const std::byte*>(m_data->GetData());
        block->Data = buffer == nullptr ? nullptr : buffer + found.Offset;
        block->Size = static_cast<std::size_t>(found.Size);
        return true;
    });
}

std::size_t ArrayContainerImpl::GetBlockCount() const {
    return static_cast<std::size_t>(m_offsets->GetSize() / OffsetSize);
}

void ArrayContainerImpl::Clear() {
    m_data->Resize(1, 0);
    m_offsets->Resize(OffsetSize, 0);
}

Interfaces::IArray* ArrayContainerImpl::GetDataArray() {
    if (!m_data)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IArray>());
    return m_data.GetRaw();
}

Interfaces::IArray* ArrayContainerImpl::GetOffsetsArray() {
    if (!m_offsets)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IArray>());
    return m_offsets.GetRaw();
}

} // namespace Data::impl
