#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/ITypedArray.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Data::impl {

// Elements of one size back to back, with their value-type word and two free type names.
// A reference array (kind 1 in the type word) holds one reference per element; every
// operation checks its input before it changes anything and releases dropped elements
// only once the array is consistent again.
class TypedArrayImpl final : public Core::impl::ObjectImpl<Interfaces::ITypedArray> {
public:
    TypedArrayImpl(const void* data, std::size_t elementSize, std::size_t count, std::uint32_t elementType);
    ~TypedArrayImpl() override;

    std::size_t GetElementSize() const override { return m_elementSize; }
    std::size_t GetCount() const override { return m_buffer.size() / m_elementSize; }
    std::size_t GetSize() const override { return m_buffer.size(); }
    std::size_t Append(const void* data, std::size_t byteCount) override;
    bool SetBytes(std::size_t offset, const void* data, std::size_t byteCount, Core::IErrorCode** error) override;
    bool RemoveLast(Core::IErrorCode** error) override;
    void Clear() override;
    void* GetDataAt(std::size_t offset, std::size_t size, Core::IErrorCode** error) override;
    const void* GetData() const override { return m_buffer.data(); }
    void* GetBuffer() override { return m_buffer.data(); }
    void SetTypeName(const char* name) override { m_typeName = name == nullptr ? "" : name; }
    void SetTypeName2(const char* name) override { m_typeName2 = name == nullptr ? "" : name; }
    std::uint32_t GetElementType() const override { return m_elementType; }
    const char* GetTypeName() const override { return m_typeName.c_str(); }
    const char* GetTypeName2() const override { return m_typeName2.c_str(); }

    // Whether a type word describes counted references (kind 1 in its high 16 bits).
    static bool IsReferenceType(std::uint32_t elementType) noexcept { return (elementType >> 16) == 1; }

private:
    bool IsReferenceArray() const noexcept { return IsReferenceType(m_elementType); }
    Core::IObject* ElementAt(std::size_t index) const noexcept;
    // Drops the last element; returns it for the caller to release.
    Core::IObject* PopLast() noexcept;
    // Releases every element, last first, keeping the capacity; tells whether one was null.
    bool ReleaseAll() noexcept;

    std::size_t m_elementSize;
    std::vector<std::byte> m_buffer;
    std::uint32_t m_elementType;
    std::string m_typeName;
    std::string m_typeName2;
};

} // namespace Data::impl
