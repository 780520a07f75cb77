#include "ArrayImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace Data::impl {

namespace {

[[noreturn]] void ThrowTooLarge() {
    throw std::length_error("Array size is too large");
}

// Offset of a pointer inside [base, base + size), or -1 when it points elsewhere.
std::int64_t OffsetInside(const std::byte* pointer, const std::byte* base, std::uint64_t size) {
    if (pointer == nullptr || base == nullptr)
        return -1;
    const auto p = reinterpret_cast<std::uintptr_t>(pointer);
    const auto b = reinterpret_cast<std::uintptr_t>(base);
    if (p < b || p - b >= size)
        return -1;
    return static_cast<std::int64_t>(p - b);
}

} // namespace

ArrayImpl::~ArrayImpl() {
    std::free(m_data);
}

std::uint64_t ArrayImpl::ByteSize(std::uint64_t elementSize, std::uint64_t count) {
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(elementSize, count, &bytes) || bytes > MaxSize)
        ThrowTooLarge();
    return bytes;
}

void ArrayImpl::GrowTo(std::uint64_t capacity) {
    if (capacity <= m_capacity)
        return;
    if (capacity > MaxSize)
        ThrowTooLarge();
    void* grown = std::realloc(m_data, static_cast<std::size_t>(capacity));
    if (grown == nullptr)
        throw std::bad_alloc();
    m_data = static_cast<std::byte*>(grown);
    m_capacity = capacity;
}

const std::byte* ArrayImpl::GrowForAppend(const std::byte* source, std::uint64_t length) {
    const std::uint64_t required = m_size + length;
    if (required <= m_capacity)
        return source;
    const std::uint64_t doubled = m_capacity > MaxSize / 2 ? MaxSize : m_capacity * 2;
    const std::int64_t inside = OffsetInside(source, m_data, m_capacity);
    GrowTo(std::max(required, doubled));
    return inside < 0 ? source : m_data + inside;
}

void ArrayImpl::AppendUnchecked(const std::byte* source, std::uint64_t length) {
    if (length != 0)
        std::memmove(m_data + m_size, source, static_cast<std::size_t>(length));
    m_size += length;
    m_count += length;
    m_elementSize = 1;
}

void ArrayImpl::Reserve(std::uint64_t capacity) {
    GrowTo(capacity);
}

void* ArrayImpl::Assign(const void* source, std::uint64_t elementSize, std::uint64_t count) {
    const std::uint64_t bytes = ByteSize(elementSize, count);
    if (bytes != 0)
        Core::CheckNotNull(source);
    GrowTo(bytes);
    if (bytes != 0)
        std::memmove(m_data, source, static_cast<std::size_t>(bytes));
    m_elementSize = elementSize;
    m_count = count;
    m_size = bytes;
    return m_data;
}

void ArrayImpl::Resize(std::uint64_t elementSize, std::uint64_t count) {
    const std::uint64_t bytes = ByteSize(elementSize, count);
    GrowTo(bytes);
    m_elementSize = elementSize;
    m_count = count;
    m_size = bytes;
}

void* ArrayImpl::GetDataAt(std::uint64_t offset, std::uint64_t length, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> void* {
        if (offset > m_size)
            throw std::out_of_range("Offset is not in data bounds");
        if (length > m_size - offset)
            throw std::out_of_range("Offset or size are not in data bounds");
        return m_data == nullptr ? nullptr : m_data + offset;
    });
}

std::uint64_t ArrayImpl::Write(std::uint64_t offset, const void* source, std::uint64_t length) {
    // Writing starts inside the data or right at its end; anything further would leave a gap.
    if (offset > m_size)
        throw std::out_of_range("Offset is not in data bounds");
    if (length == 0)
        return offset;
    Core::CheckNotNull(source);

    const std::uint64_t overwritten = std::min(length, m_size - offset);
    const std::uint64_t appended = length - overwritten;
    const auto* bytes = static_cast<const std::byte*>(source);
    if (appended == 0) {
        std::memmove(m_data + offset, bytes, static_cast<std::size_t>(overwritten));
        return offset + length;
    }

    // Room for the tail first, so that a failed allocation changes nothing.
    if (appended > MaxSize - m_size)
        ThrowTooLarge();
    if (appended > std::numeric_limits<std::uint64_t>::max() - m_count)
        ThrowTooLarge();
    bytes = GrowForAppend(bytes, appended);
    if (overwritten != 0)
        std::memmove(m_data + offset, bytes, static_cast<std::size_t>(overwritten));
    AppendUnchecked(bytes + overwritten, appended);
    return m_count;
}

std::uint64_t ArrayImpl::Append(const void* source, std::uint64_t length) {
    if (length != 0)
        Core::CheckNotNull(source);
    if (length > MaxSize - m_size)
        ThrowTooLarge();
    if (length > std::numeric_limits<std::uint64_t>::max() - m_count)
        ThrowTooLarge();
    const auto* bytes = GrowForAppend(static_cast<const std::byte*>(source), length);
    AppendUnchecked(bytes, length);
    return m_count;
}

} // namespace Data::impl
