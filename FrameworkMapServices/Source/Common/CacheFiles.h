#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace MapServices::impl::CacheFiles {

// The folder an empty cache root stands for: $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path DefaultCacheRoot();

// Makes base and then base/relative exist. Folders made here get mode 0700; the
// components of `relative` must be real folders, never symbolic links.
void CreatePrivateDirectories(const std::filesystem::path& base, const std::filesystem::path& relative);

// Writes the bytes under a temporary name beside the target (O_EXCL, O_NOFOLLOW, 0600)
// and renames it over the target, so readers never see a partial file. Throws on failure.
void WriteFileAtomically(const std::filesystem::path& target, const void* data, std::uint64_t size);

// The whole file, without following a symbolic link; empty when it cannot be opened or
// is not a regular file. Throws when it holds more than maxBytes or a read fails.
Core::Ptr<Data::Interfaces::IArray> ReadFileNoFollow(const std::filesystem::path& path, std::uint64_t maxBytes);

// The text of a small file (empty when absent), without following a symbolic link.
std::string ReadSmallFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// Lower-case hexadecimal SHA-256 of a text.
std::string Sha256Hex(const std::string& text);

} // namespace MapServices::impl::CacheFiles
