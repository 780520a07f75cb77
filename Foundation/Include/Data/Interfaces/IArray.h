/*
 * Interface of a byte buffer that is filled and read as elements or by offset and length.
 */
#pragma once

#include <Core/IErrorCode.h>

#include <cstdint>

namespace Data::Interfaces {

// Growable byte buffer that also records an element size and an element count.
struct ZR_INTERFACE IArray : Core::IObject {
    // An elementSize of 8 with a count of 3 describes 24 bytes.
    virtual void* Assign(const void* source, std::uint64_t elementSize, std::uint64_t count) = 0;
    virtual void Resize(std::uint64_t elementSize, std::uint64_t count) = 0;
    // The one accessor with an error out-parameter; GetData and GetBuffer have none.
    virtual void* GetDataAt(std::uint64_t offset, std::uint64_t length, Core::IErrorCode** error) = 0;
    virtual const void* GetData() const = 0;
    // Not const: through a const IArray only GetData is callable.
    virtual void* GetBuffer() = 0;
    virtual std::uint64_t GetElementSize() const = 0;
    virtual std::uint64_t GetCount() const = 0;
    virtual std::uint64_t GetSize() const = 0;
    virtual std::uint64_t Write(std::uint64_t offset, const void* source, std::uint64_t length) = 0;
    virtual std::uint64_t Append(const void* source, std::uint64_t length) = 0;
};

} // namespace Data::Interfaces
