#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IArray.h>

#include <cstddef>
#include <cstdint>

namespace Data::impl {

// Growable byte buffer on the C heap. Assign and Resize allocate exactly what they
// need; Append grows geometrically. The capacity never shrinks. Every size is checked
// before anything changes, so a failed operation leaves the array as it was.
class ArrayImpl final : public Core::impl::ObjectImpl<Interfaces::IArray> {
public:
    // Largest byte size an array may reach.
    static constexpr std::uint64_t MaxSize = static_cast<std::uint64_t>(PTRDIFF_MAX);

    ArrayImpl() = default;
    ~ArrayImpl() override;

    // Allocates at least the given number of bytes; the contents stay.
    void Reserve(std::uint64_t capacity);
    std::uint64_t GetCapacity() const noexcept { return m_capacity; }

    void* Assign(const void* source, std::uint64_t elementSize, std::uint64_t count) override;
    void Resize(std::uint64_t elementSize, std::uint64_t count) override;
    void* GetDataAt(std::uint64_t offset, std::uint64_t length, Core::IErrorCode** error) override;
    const void* GetData() const override { return m_data; }
    void* GetBuffer() override { return m_data; }
    std::uint64_t GetElementSize() const override { return m_elementSize; }
    std::uint64_t GetCount() const override { return m_count; }
    std::uint64_t GetSize() const override { return m_size; }
    std::uint64_t Write(std::uint64_t offset, const void* source, std::uint64_t length) override;
    std::uint64_t Append(const void* source, std::uint64_t length) override;

private:
    static std::uint64_t ByteSize(std::uint64_t elementSize, std::uint64_t count);
    void GrowTo(std::uint64_t capacity);
    // Makes room for length more bytes after the used part; returns where the source
    // now is, since it may lie inside the buffer that is being moved.
    const std::byte* GrowForAppend(const std::byte* source, std::uint64_t length);
    void AppendUnchecked(const std::byte* source, std::uint64_t length);

    std::uint64_t m_capacity = 0;
    std::uint64_t m_elementSize = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_size = 0;
    std::byte* m_data = nullptr;
};

} // namespace Data::impl
