#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>

#include <cstdint>

namespace Data::Interfaces {
struct IVariantDictionary;
}

namespace Platform::Interfaces {

// Told once when one queued read ends: error is null for a completed read and is
// only valid during the call.
using AsyncReadCallback = void (*)(Core::IObject* context, Core::IErrorCode* error, std::uint32_t bytesRead);

// A forward-only asynchronous reader: reads are queued into the caller's buffers
// and run by WaitForCompletion.
struct ZR_INTERFACE IAsyncStream : Core::IObject {
    virtual bool QueueReadAsync(void* buffer, std::uint64_t length, Core::IObject* context, std::uint64_t fileOffset,
                                AsyncReadCallback callback, Core::IErrorCode** error) = 0;
    virtual bool QueueWriteAsync(void* buffer, std::uint64_t length, Core::IObject* context,
                                 std::uint64_t fileOffset, AsyncReadCallback callback, Core::IErrorCode** error) = 0;
    virtual bool WaitForCompletion(std::uint32_t timeout, bool alertable, bool processMessages) = 0;
    virtual bool Cancel(Core::IErrorCode** error) = 0;
    virtual std::uint64_t GetLength() = 0;
    virtual bool CanSeek() = 0;
    virtual bool CanRead() = 0;
    virtual bool CanWrite() = 0;
    virtual bool IsEof() = 0;
};

// Status, headers (with the status line under "Response") and body of one response.
struct ZR_INTERFACE IHttpResponseStream : Core::IObject {
    virtual std::int32_t GetStatusCode() = 0;
    virtual bool GetHeaders(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) = 0;
    virtual bool HasHeader(const char* name) = 0;
    // The stored value, valid while the response stream lives; null on failure.
    virtual const char* GetHeader(const char* name, Core::IErrorCode** error) = 0;
    // The asynchronous body stream, no reference added.
    virtual IAsyncStream* GetStream(Core::IErrorCode** error) = 0;
};

} // namespace Platform::Interfaces
