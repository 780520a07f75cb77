#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>

#include <cstdint>

namespace Core {

// Bytes read in sequence: the first operation of every platform stream, so that libraries
// below the platform can read a stream they are handed.
struct ZR_INTERFACE IReadStream : IObject {
    // Returns the bytes read, 0 at the end or on failure (then with the error); never throws.
    virtual std::uint64_t Read(void* buffer, std::uint64_t count, IErrorCode** error) = 0;
};

} // namespace Core
