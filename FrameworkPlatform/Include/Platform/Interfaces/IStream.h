#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Core/IReadStream.h>

#include <cstdint>

namespace Platform::Interfaces {

// A sequence of bytes with a position; every operation with an error out-parameter
// reports failure as 0 or false and never throws. Read (from Core::IReadStream) is its
// first operation.
struct ZR_INTERFACE IStream : Core::IReadStream {
    virtual std::uint64_t Write(const void* buffer, std::uint64_t count, Core::IErrorCode** error) = 0;
    virtual std::uint64_t GetPosition(Core::IErrorCode** error) = 0;
    virtual bool SetPosition(std::uint64_t position, Core::IErrorCode** error) = 0;
    virtual std::uint64_t GetLength(Core::IErrorCode** error) = 0;
    virtual bool SetLength(std::uint64_t length, Core::IErrorCode** error) = 0;
    virtual bool CanSeek() = 0;
    virtual bool CanRead() = 0;
    virtual bool CanWrite() = 0;
    virtual bool IsEof() = 0;
};

} // namespace Platform::Interfaces
