/*
 * Stores equally sized elements in one byte buffer and, when the type word marks references, owns
 * one reference for each stored pointer. New elements are checked as a whole, stored, and only
 * then referenced; dropped ones leave the buffer before their Release runs, because a release can
 * run a destructor that uses this array. SetBytes, RemoveLast and GetDataAt report failures
 * through Core::CallBoundary, while the constructor, Append and Clear throw.
 */
#include "TypedArrayImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Data::impl {

namespace {

// Distances within the buffer are ptrdiff_t values, so a larger block could not be measured.
constexpr std::size_t MaxSize = static_cast<std::size_t>(PTRDIFF_MAX);

[[noreturn]] void ThrowNullElement() {
    Core::detail::ThrowNotAccessible(Core::TypeName<Core::IObject>());
}

// memcpy reads the pointer from raw bytes without alignment or aliasing assumptions.
Core::IObject* ReadPointer(const std::byte* at) noexcept {
    Core::IObject* object = nullptr;
    std::memcpy(&object, at, sizeof object);
    return object;
}

// Every element of a block of object pointers must be set.
void CheckElements(const std::byte* data, std::size_t byteCount) {
    // byteCount must be a multiple of the pointer size, or the last read would pass the end;
    // callers check this first.
    for (std::size_t at = 0; at < byteCount; at += sizeof(Core::IObject*))
        if (ReadPointer(data + at) == nullptr)
            ThrowNullElement();
}

void AddReferences(const std::byte* data, std::size_t byteCount) noexcept {
    for (std::size_t at = 0; at < byteCount; at += sizeof(Core::IObject*))
        ReadPointer(data + at)->AddReference();
}

} // namespace

TypedArrayImpl::TypedArrayImpl(const void* data, std::size_t elementSize, std::size_t count,
                               std::uint32_t elementType)
    : m_elementSize(elementSize), m_elementType(elementType) {
    if (elementSize == 0)
        throw std::invalid_argument("Element size must not be 0.");
    // Reference elements are read as object pointers: nothing else fits.
    if (IsReferenceArray() && elementSize != sizeof(Core::IObject*))
        throw std::invalid_argument("Element size of a reference array must be the size of a pointer.");
    std::size_t bytes = 0;
    // Without the overflow check, 2^61 elements of 8 bytes would wrap to 0 on a 64-bit system and
    // pass for an empty array.
    if (__builtin_mul_overflow(elementSize, count, &bytes) || bytes > MaxSize)
        throw std::length_error("Array size is too large");
    // An empty array may be created from a null data pointer.
    if (bytes == 0)
        return;
    Core::CheckNotNull(data);
    const auto* source = static_cast<const std::byte*>(data);
    if (IsReferenceArray())
        CheckElements(source, bytes);
    // References are added only after the copy succeeds, so a failed allocation leaves the counts
    // untouched. The destructor would not run to undo them.
    m_buffer.assign(source, source + bytes);
    if (IsReferenceArray())
        AddReferences(m_buffer.data(), m_buffer.size());
}

TypedArrayImpl::~TypedArrayImpl() {
    ReleaseAll();
}

Core::IObject* TypedArrayImpl::ElementAt(std::size_t index) const noexcept {
    return ReadPointer(m_buffer.data() + index * m_elementSize);
}

// The array must not be empty, or GetCount() - 1 wraps. Value arrays yield null, so callers have
// nothing to release.
Core::IObject* TypedArrayImpl::PopLast() noexcept {
    Core::IObject* last = IsReferenceArray() ? ElementAt(GetCount() - 1) : nullptr;
    m_buffer.resize(m_buffer.size() - m_elementSize);
    return last;
}

bool TypedArrayImpl::ReleaseAll() noexcept {
    if (!IsReferenceArray()) {
        m_buffer.clear();
        return false;
    }
    // One element at a time, so that a destructor run by a release finds a whole array.
    bool sawNull = false;
    // Emptiness is tested on each pass, so elements that a destructor appends meanwhile are
    // released too.
    while (!m_buffer.empty()) {
        // Append and SetBytes refuse null elements, but GetBuffer and GetDataAt give out writable
        // memory through which one can be stored.
        if (Core::IObject* element = PopLast())
            element->Release();
        else
            sawNull = true;
    }
    return sawNull;
}

std::size_t TypedArrayImpl::Append(const void* data, std::size_t byteCount) {
    if (byteCount == 0)
        return GetCount();
    Core::CheckNotNull(data);
    if (byteCount % m_elementSize != 0)
        throw std::invalid_argument("Incorrect bytesCount provided.");
    // Written as a subtraction because adding the two sizes could overflow.
    if (byteCount > MaxSize - m_buffer.size())
        throw std::length_error("Array size is too large");

    const auto* source = static_cast<const std::byte*>(data);
    if (IsReferenceArray())
        CheckElements(source, byteCount);

    // A source inside this array would move with the buffer: copy it first.
    std::vector<std::byte> copy;
    // The addresses are compared as integers, since ordering pointers into unrelated blocks is
    // unspecified.
    const auto address = reinterpret_cast<std::uintptr_t>(source);
    const auto begin = reinterpret_cast<std::uintptr_t>(m_buffer.data());
    if (!m_buffer.empty() && address >= begin && address - begin < m_buffer.size()) {
        copy.assign(source, source + byteCount);
        source = copy.data();
    }

    const std::size_t oldSize = m_buffer.size();
    // If growing fails here, no reference has been taken yet.
    m_buffer.insert(m_buffer.end(), source, source + byteCount);
    if (IsReferenceArray())
        AddReferences(m_buffer.data() + oldSize, byteCount);
    return GetCount();
}

bool TypedArrayImpl::SetBytes(std::size_t offset, const void* data, std::size_t byteCount,
                              Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (offset % m_elementSize != 0)
            throw std::invalid_argument("Incorrect offset provided.");
        if (byteCount % m_elementSize != 0)
            throw std::invalid_argument("Incorrect bytesCount provided.");
        // An offset equal to the size is refused even when no bytes are to be set.
        if (offset >= m_buffer.size())
            throw std::out_of_range("Offset out of range.");
        // With 24 bytes stored, offset 16 leaves room for 8, so setting 16 bytes fails.
        if (byteCount > m_buffer.size() - offset)
            throw std::out_of_range("Setting bytes out of range.");
        if (byteCount == 0)
            return true;
        Core::CheckNotNull(data);

        if (!IsReferenceArray()) {
            std::memmove(m_buffer.data() + offset, data, byteCount);
            return true;
        }

        // The new elements are taken (the source may overlap the range) and referenced
        // before the old ones are released: an element set over itself must survive.
        const auto* source = static_cast<const std::byte*>(data);
        std::vector<std::byte> incoming(source, source + byteCount);
        CheckElements(incoming.data(), incoming.size());
        // Keeps the old pointers for release after they are overwritten. Both copies and checks
        // come before the first change, so a failure leaves the array and the counts as they were.
        std::vector<std::byte> outgoing(m_buffer.data() + offset, m_buffer.data() + offset + byteCount);
        CheckElements(outgoing.data(), outgoing.size());

        AddReferences(incoming.data(), incoming.size());
        std::memcpy(m_buffer.data() + offset, incoming.data(), byteCount);
        for (std::size_t at = 0; at < outgoing.size(); at += m_elementSize)
            ReadPointer(outgoing.data() + at)->Release();
        return true;
    });
}

bool TypedArrayImpl::RemoveLast(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (m_buffer.empty())
            throw std::out_of_range("No elements are in the array.");
        // Checked before anything is dropped, so this failure leaves the array unchanged.
        if (IsReferenceArray() && ElementAt(GetCount() - 1) == nullptr)
            ThrowNullElement();
        if (Core::IObject* last = PopLast())
            last->Release();
        return true;
    });
}

void TypedArrayImpl::Clear() {
    // The error is raised after the array has been emptied, so the other elements are released
    // even when one was null.
    if (ReleaseAll())
        ThrowNullElement();
}

void* TypedArrayImpl::GetDataAt(std::size_t offset, std::size_t size, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> void* {
        if (offset >= m_buffer.size())
            throw std::out_of_range("Offset is not in data bounds");
        if (size > m_buffer.size() - offset)
            throw std::out_of_range("Offset or size are not in data bounds");
        // The pointer refers to the live buffer and becomes invalid when an append reallocates it.
        // The offset need not fall on an element boundary.
        return m_buffer.data() + offset;
    });
}

} // namespace Data::impl
