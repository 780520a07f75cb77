#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Structures/Variant.h>
#include <Platform/Interfaces/IFileMetadata.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Platform::IO {

// Two lower-case hexadecimal digits per byte; an array without data gives "".
std::string ToHexText(Data::Interfaces::IArray& bytes);

} // namespace Platform::IO

// File fingerprints, listing tables, path sets and the file primitives of the storage
// controllers. Local file names are std::filesystem paths; storage paths are UTF-8 with
// "/" separators, relative to the storage root.
namespace ZR::Storage::impl {

namespace fs = std::filesystem;

// The storage path of a text against the current directory ("/" + a storage path):
// drive and server prefixes are dropped and nothing climbs above the root.
std::string NormalizePath(std::string_view text, std::string_view currentDirectory);
// The folder and the name as one path, lexically normalised, "/" separators.
std::string JoinPath(std::string_view folder, std::string_view name);

// Columns "SLR_PATH" (String) and "SLR_IS_DIR" (Bool).
Core::Ptr<Data::Interfaces::ITable> CreatePathsTable();
// The paths table with "SLR_MODIFIED" (DateTime) and "SLR_SIZE" (Int64).
Core::Ptr<Data::Interfaces::ITable> CreateListingTable();
void SetCell(Data::Interfaces::ITable& table, std::int64_t row, Data::Interfaces::IColumn* column,
             const Data::Structures::_VARIANT& value);

struct FileTimeAndSize {
    std::uint64_t Size = 0;
    Core::Ptr<Data::Interfaces::IDateTime> LastWrite;
};
FileTimeAndSize ReadFileTimeAndSize(const fs::path& file);

// Name, SHA-256 (lower-case hex, empty when skipped), "/" + path, time and size.
Core::Ptr<Platform::Interfaces::IFileMetadata> MakeFileMetadata(const std::string& storagePath, const fs::path& file,
                                                                bool skipHash);

// Texts up to and including the last "/"; the empty text for a path without one.
std::unordered_set<std::string> ParentPrefixes(std::vector<std::string>&& paths);
// The paths that have no ancestor in the list (components split at the separator).
std::vector<std::string> TopmostPaths(const std::vector<std::string>& paths, char separator);
// The entry relative to "/" + folder, "/" separators; "." for the folder itself.
std::string MakeRelativeStoragePath(std::string_view folder, std::string_view entry);

Core::Ptr<Data::Interfaces::IObjectList> ToStringList(const std::vector<std::string>& texts);
Core::Ptr<Data::Interfaces::IObjectList>
ToStreamList(const std::vector<Core::Ptr<Platform::Interfaces::IStream>>& streams);
// The texts of a list of IString elements, in order.
std::vector<std::string> ToTexts(Data::Interfaces::IObjectList& list);

// Creates or empties the file and writes the bytes in one write.
void WriteWholeFile(const std::string& file, Data::Interfaces::IArray& data);
// Never throws: a failure comes back as the error.
Core::ErrorCode SetLastWriteTime(const std::string& file, std::uint64_t milliseconds);

// Status following links; a failure other than a missing entry throws the step's error.
fs::file_status QueryStatus(const fs::path& path, const char* step);

struct LocalEntry {
    fs::path Path;
    bool IsDirectory = false;
};
// The folder's entries in walk order, links to folders not followed.
std::vector<LocalEntry> CollectLocalEntries(const fs::path& folder, bool recursive, bool includeDirectories);
// Every file below the folder, links to folders not followed.
std::vector<fs::path> CollectFiles(const fs::path& folder);

// Copies a file or folder into a destination folder by the two flags.
void CopyInto(const fs::path& source, const fs::path& destination, bool recursive, bool contentsOnly);

// A serialized multi-file stream over {metadata, local file name} records.
using FileRecord = std::pair<Core::Ptr<Platform::Interfaces::IFileMetadata>, std::string>;
Core::Ptr<Platform::Interfaces::IStream> MakeMultiFileStream(const std::vector<FileRecord>& records);

} // namespace ZR::Storage::impl
