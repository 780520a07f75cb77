#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArrayContainer.h>
#include <Platform/Interfaces/IFile.h>

#include <cstdint>
#include <string>
#include <utility>

namespace Platform::IO {

// Access, sharing and creation values as callers pass them.
inline constexpr std::uint32_t GenericRead = 0x80000000u;
inline constexpr std::uint32_t GenericWrite = 0x40000000u;
inline constexpr std::uint32_t GenericAll = 0x10000000u;
inline constexpr std::uint32_t FileReadData = 0x0001u;
inline constexpr std::uint32_t FileWriteData = 0x0002u;
inline constexpr std::uint32_t FileAppendData = 0x0004u;

inline constexpr std::uint32_t FileShareRead = 1;
inline constexpr std::uint32_t FileShareWrite = 2;
inline constexpr std::uint32_t FileShareDelete = 4;

inline constexpr std::uint32_t CreateNew = 1;
inline constexpr std::uint32_t CreateAlways = 2;
inline constexpr std::uint32_t OpenExisting = 3;
inline constexpr std::uint32_t OpenAlways = 4;
inline constexpr std::uint32_t TruncateExisting = 5;

inline constexpr std::uint32_t FileFlagOverlapped = 0x40000000u;

inline constexpr std::uint32_t FileAttributeReadonly = 0x1;
inline constexpr std::uint32_t FileAttributeHidden = 0x2;
inline constexpr std::uint32_t FileAttributeDirectory = 0x10;
inline constexpr std::uint32_t FileAttributeNormal = 0x80;
inline constexpr std::uint32_t FileAttributeReparsePoint = 0x400;

// Entry kinds of a directory listing record.
enum class PathEntryKind : std::uint8_t { Other = 0, None = 1, NotFound = 2, Regular = 3, Directory = 4, Symlink = 5 };

// The record written after each path of a listing: 24 bytes, little-endian.
#pragma pack(push, 1)
struct PathEntryRecord {
    std::uint16_t Size;
    std::uint32_t Reserved0;
    std::uint8_t Kind;
    std::uint8_t Reserved1;
    std::int64_t LastWriteTime; // milliseconds since 1970-01-01 UTC
    std::uint64_t FileSize;
};
#pragma pack(pop)
static_assert(sizeof(PathEntryRecord) == 24);

using PathEntries = Data::Interfaces::IArrayContainer;
// The entry information of one path: one (path, record) pair, or none.
using PathEntryResult = Data::Interfaces::IArrayContainer;

using FileResult = std::pair<Core::Ptr<Interfaces::IFile>, Core::Ptr<Core::IErrorCode>>;
using SynchronousFileResult = std::pair<Core::Ptr<Interfaces::ISynchrounousFile>, Core::Ptr<Core::IErrorCode>>;

bool OpenFile(const char* path, Interfaces::IFile** out, std::uint32_t desiredAccess, std::uint32_t shareMode,
              std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes, std::uint32_t reserved1,
              std::uint32_t overlappedFlags, std::uint32_t reserved3, Core::IErrorCode** error);

FileResult OpenOrCreateFile(const char* path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                            std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes);

SynchronousFileResult ToSynchronousFile(FileResult file);

// True when the path names an existing entry; isDirectory, when given, tells which kind.
bool FileExists(const char* path, bool* isDirectory) noexcept;

bool ListDirectory(const char* path, bool recursive, Data::Interfaces::IArrayContainer** out, Core::IErrorCode** error);
bool CreateDirectories(const char* path, Core::IErrorCode** error);
bool MovePath(const char* existingPath, const char* newPath, bool replace, Core::IErrorCode** error);
std::uint64_t FileSizeOf(const char* path, Core::IErrorCode** error);

// Paths need no prefix on this platform: these keep the text as given.
std::string ToLongPath(const std::string& path);
std::string NormalizeSeparators(const std::string& path);
// The strict form: refuses paths that are not absolute.
std::string ToAbsoluteLongPath(const std::string& path);

} // namespace Platform::IO
