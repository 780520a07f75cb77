#pragma once

#include <Core/IErrorCode.h>

#include <cstddef>
#include <cstdint>

namespace Data::Interfaces {

// Growable array of fixed-size elements that records their value type. When the type
// word is a counted reference, every element is a Core::IObject pointer and the array
// holds one reference to each.
struct ZR_INTERFACE ITypedArray : Core::IObject {
    virtual std::size_t GetElementSize() const = 0;
    virtual std::size_t GetCount() const = 0;
    virtual std::size_t GetSize() const = 0;
    virtual std::size_t Append(const void* data, std::size_t byteCount) = 0;
    virtual bool SetBytes(std::size_t offset, const void* data, std::size_t byteCount, Core::IErrorCode** error) = 0;
    virtual bool RemoveLast(Core::IErrorCode** error) = 0;
    virtual void Clear() = 0;
    virtual void* GetDataAt(std::size_t offset, std::size_t size, Core::IErrorCode** error) = 0;
    virtual const void* GetData() const = 0;
    virtual void* GetBuffer() = 0;
    virtual void SetTypeName(const char* name) = 0;
    virtual void SetTypeName2(const char* name) = 0;
    virtual std::uint32_t GetElementType() const = 0;
    virtual const char* GetTypeName() const = 0;
    virtual const char* GetTypeName2() const = 0;
};

} // namespace Data::Interfaces
