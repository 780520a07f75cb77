#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>

#include <cstdint>

namespace Platform::Interfaces {

// A whole file mapped into memory; the view lives as long as the object.
struct ZR_INTERFACE IFileMapping : Core::IObject {
    virtual void Flush(bool asynchronous, std::uint64_t from, std::uint64_t to, Core::IErrorCode** error) = 0;
    virtual bool IsReadOnly() = 0;
    virtual void* GetBuffer() = 0;
    virtual const void* GetConstBuffer() = 0;
    virtual std::uint64_t GetSize() = 0;
};

} // namespace Platform::Interfaces
