#pragma once

#include <Core/IObject.h>

#include <cstdint>

namespace Platform::Interfaces {

// The media types a request accepts, in order.
struct ZR_INTERFACE IAcceptTypes : Core::IObject {
    virtual std::uint64_t GetCount() = 0;
    virtual void Clear() = 0;
    virtual void Add(const char* mediaType) = 0;
};

} // namespace Platform::Interfaces
