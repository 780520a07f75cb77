#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IArrayContainer.h>
#include <Data/Interfaces/IHashing.h>
#include <Data/Properties.h>
#include <Platform/File.h>
#include <Platform/Interfaces/IFile.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>
#include <string>
#include <utility>

// One-call wrappers through which the storage code reaches the platform's files and
// the data foundation: a reported error is thrown with its text unless a function
// says it returns it.
namespace ZR::Network::impl {

// The listing of a folder, or its error; nothing is thrown for a listing failure.
std::pair<Core::Ptr<Data::Interfaces::IArrayContainer>, Core::Ptr<Core::IErrorCode>>
ListDirectory(const std::string& folder, bool recursive);
// The opened file, or the error; nothing is thrown.
Platform::IO::FileResult TryOpenFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                                     std::uint32_t disposition, std::uint32_t flags);
Core::Ptr<Platform::Interfaces::IFile> OpenFileChecked(const std::string& path, std::uint32_t access,
                                                       std::uint32_t share, std::uint32_t disposition,
                                                       std::uint32_t flags);
Core::Ptr<Platform::Interfaces::ISynchrounousFile> OpenSynchronousFileChecked(const std::string& path,
                                                                              std::uint32_t access, std::uint32_t share,
                                                                              std::uint32_t disposition);
// A stream over an existing file.
Core::Ptr<Platform::Interfaces::IStream> OpenFileStream(const std::string& path, std::uint32_t access,
                                                        std::uint32_t share);

// The digest of the bytes; a null hashing object throws the null-pointer message.
Core::Ptr<Data::Interfaces::IArray> ComputeHash(Data::Interfaces::IHashing* hashing, const void* data,
                                                std::size_t length);

// Copies into the target the source values of the properties both have with the same
// type; Null and empty references are skipped, the target keeps its own names.
void MergeFrom(Data::Properties& target, const Data::Properties& source);

} // namespace ZR::Network::impl
