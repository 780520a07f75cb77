#pragma once

#include <Core/IObject.h>

#include <cstdint>

namespace Platform::Interfaces {

// A complete HTTP response: status, headers and the whole body in memory.
struct ZR_INTERFACE IHttpResponse : Core::IObject {
    virtual std::int32_t GetStatusCode() = 0;
    // Writes the body to a file; false for an empty body (no file is made).
    virtual bool SaveToFile(const char* path) = 0;
    virtual std::uint64_t GetBodySize() = 0;
    virtual const unsigned char* GetBody() = 0;
    // The value of a header (names compare without regard to case), or null.
    virtual const char* GetHeader(const char* name) = 0;
};

} // namespace Platform::Interfaces
