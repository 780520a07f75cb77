#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IString.h>

#include <cstdint>

namespace Platform::Interfaces {

// An open file; the object owns its descriptor.
struct ZR_INTERFACE IFile : Core::IObject {
    virtual std::uint64_t GetSize(Core::IErrorCode** error) = 0;
    virtual std::intptr_t GetHandle() = 0;
    virtual std::uint32_t GetAttributes(Core::IErrorCode** error) = 0;
    virtual bool SetAttributes(std::uint32_t attributes, Core::IErrorCode** error) = 0;
    virtual bool GetPath(Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    virtual std::uint32_t GetDesiredAccess() = 0;
    virtual std::uint32_t GetShareMode() = 0;
};

// A file with blocking reads, writes and its own position.
struct ZR_INTERFACE ISynchrounousFile : IFile {
    virtual std::uint32_t Read(void* buffer, std::uint64_t size, Core::IErrorCode** error) = 0;
    virtual std::uint32_t Write(const void* buffer, std::uint64_t size, Core::IErrorCode** error) = 0;
    virtual bool SetPosition(std::int64_t offset, Core::IErrorCode** error) = 0;
    virtual bool SeekToEnd(Core::IErrorCode** error) = 0;
    virtual std::uint64_t GetPosition(Core::IErrorCode** error) = 0;
};

// Name only: overlapped files are refused when opened.
struct ZR_INTERFACE IAsynchrounousFile : IFile {};

} // namespace Platform::Interfaces
