#pragma once

#include <Core/IObject.h>

#include <cstdint>

namespace Platform::Interfaces {

// Request header names and values; names compare without regard to ASCII case.
// Returned texts stay valid until the collection changes.
struct ZR_INTERFACE IHttpHeaders : Core::IObject {
    // Null name: removes all. Null value: removes the name. Otherwise sets the value,
    // or appends ";" and the value to a value already present.
    virtual void Add(const char* name, const char* value) = 0;
    // The value; an absent name is added with an empty value.
    virtual const char* Get(const char* name) = 0;
    virtual const char* GetNameAt(std::uint64_t index) = 0;
    virtual std::uint64_t GetCount() = 0;
};

} // namespace Platform::Interfaces
