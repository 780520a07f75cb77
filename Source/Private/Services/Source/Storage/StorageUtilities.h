#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IArrayContainer.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Data/String.h>
#include <Platform/Interfaces/IFile.h>
#include <Platform/Streams/MultiFileStream.h>
#include <ZR/Interfaces/IStorageServices.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Paths, times, texts and lists shared by the storage client, its transfers and the
// storage controllers.
namespace ZR::Network::impl {

// Thrown for an answer that must be a JSON array and is not (a 200 answer that carries
// {"error": ...} is no result): names the request and gives the service's error text.
[[noreturn]] void FailNotJsonArray(std::string_view request, std::string_view errorText);

// "TimeModified", "Hash", or empty for any other value.
std::string_view ToString(Api::Services::SyncFileComparison comparison);

// Whether the candidate is the other copy of the target (same Path, byte for byte) and
// differs from it: any change of the modification time at millisecond resolution, the
// unit times cross the storage interfaces in, or another Sha2 text. Another comparison
// value throws "Unknown file comparison method" for copies of the same path.
bool IsConflictingFile(const Platform::IO::FileMetadata& target, const Platform::IO::FileMetadata& candidate,
                       Api::Services::SyncFileComparison comparison);
// Whether the source must replace the destination: newer by a second or more, or
// another Sha2 text; paths are not compared, other values give false.
bool IsTransferNeeded(const Platform::IO::FileMetadata& source, const Platform::IO::FileMetadata& destination,
                      Api::Services::SyncFileComparison comparison);
// Appends the component without its trailing separators; an empty rest leaves the path.
void AppendPathComponent(std::filesystem::path& path, std::string_view component);

// File-system join, no normalisation.
std::string JoinPaths(std::string_view base, std::string_view relative);
// Join, lexical normalisation and generic form.
std::string JoinPathsNormalized(std::string_view base, std::string_view relative);
// Lexical normalisation and generic form; a backslash counts as a separator.
std::string ToNormalizedGenericPath(std::string_view path);
// The base joined with each text, made weakly canonical.
std::vector<std::filesystem::path> CanonicalizeAll(const std::filesystem::path& base,
                                                   const std::vector<std::string>& relatives);

// Path kind codes of path entries.
inline constexpr std::int32_t PathKindNotFound = 2;
inline constexpr std::int32_t PathKindFile = 3;
inline constexpr std::int32_t PathKindDirectory = 4;
std::int32_t GetPathKind(const std::string& path);

// The open file's handle; a reported error is thrown.
std::intptr_t GetFileHandle(Platform::Interfaces::IFile& file);
// Sets only the last-write time (milliseconds since 1970 UTC); a refusal is returned
// as a Win32-style error of "FileAPI", never thrown.
Core::ErrorCode SetLastWriteTime(Platform::Interfaces::IFile& file, std::int64_t milliseconds);

// Two characters per byte read as base 16 (an odd last character is ignored); a pair
// that does not read throws "invalid stol argument".
Core::Ptr<Data::Interfaces::IArray> HexToBytes(std::string_view text);
// A storage path without its leading "/" and "./" and its trailing "/" and "/.": names
// such as ".env" or "notes." keep their dots.
void TrimPathEnds(std::string& path);

// One entry of a path-entries container: name and 24-byte record, valid while the
// container lives.
struct PathEntry {
    std::span<const std::uint8_t> Name;
    std::span<const std::uint8_t> Record;
    Core::Ptr<Data::Interfaces::IArrayContainer> Container;
};
std::span<const std::uint8_t> GetPathEntryBlock(Data::Interfaces::IArrayContainer& container, std::size_t index);
PathEntry GetPathEntry(const Core::Ptr<Data::Interfaces::IArrayContainer>& container, std::size_t index);

std::vector<Data::String> ToDataStrings(const std::vector<std::string>& texts);
std::vector<std::string> ToStdStrings(const std::vector<Data::String>& strings);
// Every element must be an IString.
std::vector<Data::String> ObjectListToDataStrings(Data::Interfaces::IObjectList& list);
std::vector<std::pair<std::string, Core::Ptr<Core::IObject>>>
ToTextObjectPairs(Data::Interfaces::IVariantPairList& list);

using MetadataList = std::vector<Platform::IO::FileMetadata>;
std::vector<std::string> GetPaths(const MetadataList& list);
// The first element with the path; none throws "No element was found that matches given predicate."
Platform::IO::FileMetadata FindByPath(const MetadataList& list, std::string_view path);
// The elements of a whose Path no element of b has.
MetadataList ExceptByPath(const MetadataList& a, const MetadataList& b);
// The elements of a in conflict with at least one element of b.
MetadataList WhereAnyMatches(const MetadataList& a, const MetadataList& b,
                             Api::Services::SyncFileComparison comparison);
std::uint64_t TotalSize(const std::vector<std::pair<Platform::IO::FileMetadata, Data::String>>& files);

} // namespace ZR::Network::impl

namespace ZR::Storage::impl {

// The base, one slash, and the relative text without its leading slashes.
std::string JoinRemotePath(std::string_view base, std::string_view relative);

} // namespace ZR::Storage::impl
