#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IStream.h>

#include <cstddef>
#include <cstdint>

namespace Platform::Interfaces {

// Key-addressed object storage. A key is UTF-8 text given by pointer and byte length
// (no terminating zero needed); every operation hands out a task that carries its result.
struct ZR_INTERFACE IObjectStorage : Core::IObject {
    // Result: a PathEntryResult with one entry.
    virtual bool _abi_GetObjectInfoAsync(const char* key, std::size_t keyLength, IAsyncTask** out,
                                         Core::IErrorCode** error) = 0;
    // Result: the PathEntries of the key taken as a folder.
    virtual bool _abi_ListAsync(const char* key, std::size_t keyLength, bool recursive, IAsyncTask** out,
                                Core::IErrorCode** error) = 0;
    // Result: an IStream read front to back.
    virtual bool _abi_OpenSequentialReadAsync(const char* key, std::size_t keyLength, IAsyncTask** out,
                                              Core::IErrorCode** error) = 0;
    // Result: a seekable IStream.
    virtual bool _abi_OpenRandomAccessReadAsync(const char* key, std::size_t keyLength, IAsyncTask** out,
                                                Core::IErrorCode** error) = 0;
    // Result: an IArray with the whole object.
    virtual bool _abi_ReadBlobAsync(const char* key, std::size_t keyLength, IAsyncTask** out,
                                    Core::IErrorCode** error) = 0;
    // Result: an IArray with the bytes [offset, offset + length), fewer at the object's end.
    virtual bool _abi_ReadBlobRangeAsync(const char* key, std::size_t keyLength, std::uint64_t offset,
                                         std::uint64_t length, IAsyncTask** out, Core::IErrorCode** error) = 0;
    // Result: an ErrorCode, empty on success.
    virtual bool _abi_WriteStreamAsync(const char* key, std::size_t keyLength, IStream* data, IAsyncTask** out,
                                       Core::IErrorCode** error) = 0;
    virtual bool _abi_WriteBlobAsync(const char* key, std::size_t keyLength, Data::Interfaces::IArray* data,
                                     IAsyncTask** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_DeleteAsync(const char* key, std::size_t keyLength, IAsyncTask** out,
                                  Core::IErrorCode** error) = 0;
};

} // namespace Platform::Interfaces
