#include "StorageControllerUtilities.h"

#include "StorageUtilities.h"
#include "StorageWrappers.h"

#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IHashing.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <Platform/File.h>
#include <Platform/MappedFileView.h>
#include <Platform/Streams/MultiFileStream.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::IO {

std::string ToHexText(Data::Interfaces::IArray& bytes) {
    std::string text;
    const auto* data = static_cast<const unsigned char*>(bytes.GetData());
    const std::uint64_t size = data == nullptr ? 0 : bytes.GetSize();
    text.reserve(static_cast<std::size_t>(size) * 2);
    char pair[3];
    for (std::uint64_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", data[i]);
        text.append(pair, 2);
    }
    return text;
}

} // namespace Platform::IO

namespace ZR::Storage::impl {

namespace {

using Data::Structures::ValueType;

// Ticks of 100 ns between 1601-01-01 and 1970-01-01.
constexpr std::int64_t FileTimeEpochOffset = 116444736000000000LL;

std::vector<std::string> SplitComponents(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t at = text.find('/', from);
        const std::size_t end = at == std::string_view::npos ? text.size() : at;
        parts.emplace_back(text.substr(from, end - from));
        if (at == std::string_view::npos)
            break;
        from = at + 1;
    }
    return parts;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Drops a root name (drive, server, long-path prefix); tells whether the rest is rooted
// and whether a root name was there.
std::string_view StripRootName(std::string_view text, bool& hadRootName) {
    hadRootName = false;
    if (text.starts_with("//?/") || text.starts_with("//./")) {
        text.remove_prefix(4);
        hadRootName = true;
        if (text.size() >= 2 && IsDriveLetter(text[0]) && text[1] == ':')
            text.remove_prefix(2);
        return text;
    }
    if (text.size() >= 2 && IsDriveLetter(text[0]) && text[1] == ':') {
        hadRootName = true;
        text.remove_prefix(2);
        return text;
    }
    if (text.size() > 2 && text[0] == '/' && text[1] == '/' && text[2] != '/') {
        hadRootName = true;
        const std::size_t end = text.find('/', 2);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
        return text;
    }
    return text;
}

// Lexical normalisation of a rooted text: ".." never climbs above the root. A trailing
// separator (or a last "." or "..") survives when something is left.
std::string NormalizeRooted(std::string_view text) {
    std::vector<std::string> kept;
    const std::vector<std::string> parts = SplitComponents(text);
    bool trailing = false;
    for (const std::string& part : parts) {
        trailing = part.empty() || part == "." || part == "..";
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string result;
    for (const std::string& part : kept) {
        if (!result.empty())
            result += '/';
        result += part;
    }
    if (trailing && !result.empty())
        result += '/';
    return result;
}

std::string Slashes(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

Core::Ptr<Data::Interfaces::IDateTime> DateTimeFromFileTime(std::uint64_t ticks) {
    Core::Ptr<Data::Interfaces::IDateTime> time;
    if (!Data_CreateDateTimeFromFileTime(ticks, time.GetAddressOf()) || time.IsEmpty())
        throw std::runtime_error("Cannot create a date-time from a file time");
    return time;
}

void AddColumn(Data::Interfaces::ITable& table, const char* name, ValueType type) {
    Data::Interfaces::IColumn* column = table.AddColumn(name);
    if (column == nullptr)
        throw std::runtime_error(std::string("Cannot add the column ") + name);
    column->SetValueType(static_cast<std::int32_t>(type));
    column->SetNullable(true);
}

struct TrieNode {
    std::map<std::string, std::unique_ptr<TrieNode>> Children;
    const std::string* Mark = nullptr;
};

void CollectMarked(const TrieNode& node, std::vector<std::string>& result) {
    for (const auto& [name, child] : node.Children) {
        if (child->Mark != nullptr)
            result.push_back(*child->Mark);
        else
            CollectMarked(*child, result);
    }
}

} // namespace

std::string NormalizePath(std::string_view text, std::string_view currentDirectory) {
    const std::string path = Slashes(text);
    bool hadRootName = false;
    const std::string_view rest = StripRootName(path, hadRootName);
    std::string joined;
    if (hadRootName || rest.starts_with('/'))
        joined = "/" + std::string(rest);
    else
        joined = Slashes(currentDirectory) + "/" + std::string(rest);
    // An empty relative text keeps the directory's trailing separator.
    if (!hadRootName && rest.empty() && !joined.ends_with('/'))
        joined += '/';
    return NormalizeRooted(joined);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string joined;
    for (std::string_view part : {folder, name}) {
        std::string text = Slashes(part);
        while (!text.empty() && text.back() == '/')
            text.pop_back();
        if (text.empty())
            continue;
        bool hadRootName = false;
        const std::string_view rest = StripRootName(text, hadRootName);
        if (hadRootName || rest.starts_with('/'))
            joined = text;
        else
            joined = joined.empty() ? text : joined + "/" + text;
    }
    const bool rooted = joined.starts_with('/');
    std::string result = fs::path(joined).lexically_normal().generic_string();
    if (rooted && !result.starts_with('/'))
        result.insert(result.begin(), '/');
    return result;
}

Core::Ptr<Data::Interfaces::ITable> CreatePathsTable() {
    Core::Ptr<Data::Interfaces::ITable> table;
    Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateTable(table.GetAddressOf(), error); });
    AddColumn(*table, "SLR_PATH", ValueType::String);
    AddColumn(*table, "SLR_IS_DIR", ValueType::Bool);
    return table;
}

Core::Ptr<Data::Interfaces::ITable> CreateListingTable() {
    Core::Ptr<Data::Interfaces::ITable> table = CreatePathsTable();
    AddColumn(*table, "SLR_MODIFIED", ValueType::DateTime);
    AddColumn(*table, "SLR_SIZE", ValueType::Int64);
    return table;
}

void SetCell(Data::Interfaces::ITable& table, std::int64_t row, Data::Interfaces::IColumn* column,
             const Data::Structures::_VARIANT& value) {
    Core::Ptr<Core::IErrorCode> error;
    if (column == nullptr || !table.SetValue(row, column, &value, error.GetAddressOf()))
        throw std::runtime_error("Error while setting cell value");
}

FileTimeAndSize ReadFileTimeAndSize(const fs::path& file) {
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(file, ec);
    if (ec)
        throw fs::filesystem_error("last_write_time", file, ec);
    const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    const std::int64_t ticks = since1970.count() / 100 + FileTimeEpochOffset;
    FileTimeAndSize result;
    result.LastWrite = DateTimeFromFileTime(static_cast<std::uint64_t>(ticks < 0 ? 0 : ticks));
    result.Size = fs::file_size(file, ec);
    if (ec)
        throw fs::filesystem_error("file_size", file, ec);
    return result;
}

Core::Ptr<Platform::Interfaces::IFileMetadata> MakeFileMetadata(const std::string& storagePath, const fs::path& file,
                                                                bool skipHash) {
    const FileTimeAndSize timeAndSize = ReadFileTimeAndSize(file);
    std::string sha2;
    if (!skipHash) {
        const Platform::IO::MappedFileView mapping(file);
        Core::Ptr<Data::Interfaces::IHashing> hashing;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return Data_CreateHashingInstanceSha2(0, hashing.GetAddressOf(), error); });
        // An empty file hashes the empty input.
        static const unsigned char nothing = 0;
        const void* data = mapping.Size() > 0 ? mapping.Data() : &nothing;
        const Core::Ptr<Data::Interfaces::IArray> digest =
            Network::impl::ComputeHash(hashing.GetRaw(), data, mapping.Size());
        sha2 = digest.IsEmpty() ? std::string() : Platform::IO::ToHexText(*digest);
    }
    const std::size_t slash = storagePath.rfind('/');
    const Data::String name(slash == std::string::npos ? storagePath : storagePath.substr(slash + 1));
    const Data::String hash(sha2);
    const Data::String path("/" + storagePath);
    Core::Ptr<Platform::Interfaces::IFileMetadata> metadata;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Platform::IO::CreateFileMetadata(name.GetRaw(), hash.GetRaw(), path.GetRaw(),
                                                timeAndSize.LastWrite.GetRaw(), timeAndSize.Size,
                                                metadata.GetAddressOf(), error);
    });
    return metadata;
}

std::unordered_set<std::string> ParentPrefixes(std::vector<std::string>&& paths) {
    std::unordered_set<std::string> prefixes;
    for (const std::string& path : paths) {
        const std::size_t slash = path.rfind('/');
        prefixes.insert(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    }
    paths.clear();
    return prefixes;
}

std::vector<std::string> TopmostPaths(const std::vector<std::string>& paths, char separator) {
    TrieNode root;
    for (const std::string& text : paths) {
        std::string_view rest(text);
        if (rest.starts_with(separator))
            rest.remove_prefix(1);
        if (rest.empty()) {
            root.Mark = &text;
            continue;
        }
        TrieNode* node = &root;
        std::size_t from = 0;
        while (true) {
            const std::size_t at = rest.find(separator, from);
            const std::string part(
                rest.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
            std::unique_ptr<TrieNode>& child = node->Children[part];
            if (!child)
                child = std::make_unique<TrieNode>();
            node = child.get();
            if (at == std::string_view::npos)
                break;
            from = at + 1;
        }
        node->Mark = &text;
    }
    std::vector<std::string> result;
    if (root.Mark != nullptr) {
        result.push_back(*root.Mark);
        return result;
    }
    CollectMarked(root, result);
    return result;
}

std::string MakeRelativeStoragePath(std::string_view folder, std::string_view entry) {
    fs::path entryPath(Slashes(entry));
    if (!entryPath.is_absolute())
        entryPath = fs::path("/") / entryPath;
    const fs::path base = fs::path("/" + Slashes(folder));
    const fs::path relative = entryPath.lexically_relative(base);
    const fs::path chosen = relative.empty() ? entryPath : relative;
    return chosen.lexically_normal().generic_string();
}

Core::Ptr<Data::Interfaces::IObjectList> ToStringList(const std::vector<std::string>& texts) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    if (!Data_CreateObjectList(list.GetAddressOf()) || list.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Data::Interfaces::IObjectList>());
    for (const std::string& text : texts) {
        const Data::String value(text);
        if (value.GetRaw() == nullptr)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Data::Interfaces::IString>());
        list->Add(value.GetRaw());
    }
    return list;
}

Core::Ptr<Data::Interfaces::IObjectList>
ToStreamList(const std::vector<Core::Ptr<Platform::Interfaces::IStream>>& streams) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    if (!Data_CreateObjectList(list.GetAddressOf()) || list.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Data::Interfaces::IObjectList>());
    for (const auto& stream : streams) {
        if (stream.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Platform::Interfaces::IStream>());
        list->Add(stream.GetRaw());
    }
    return list;
}

std::vector<std::string> ToTexts(Data::Interfaces::IObjectList& list) {
    std::vector<std::string> texts;
    const std::size_t count = list.GetCount();
    texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto* text = dynamic_cast<Data::Interfaces::IString*>(list.GetAt(i));
        if (text == nullptr)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Data::Interfaces::IString>());
        const char* utf8 = text->GetUtf8();
        texts.emplace_back(utf8 != nullptr ? utf8 : "");
    }
    return texts;
}

void WriteWholeFile(const std::string& file, Data::Interfaces::IArray& data) {
    const Core::Ptr<Platform::Interfaces::ISynchrounousFile> opened = Network::impl::OpenSynchronousFileChecked(
        file, Platform::IO::GenericWrite, Platform::IO::FileShareRead | Platform::IO::FileShareDelete,
        Platform::IO::CreateAlways);
    const std::uint64_t size = data.GetSize();
    if (size == 0)
        return;
    Core::Ptr<Core::IErrorCode> error;
    const std::uint64_t written = opened->Write(data.GetData(), size, error.GetAddressOf());
    if (written != size)
        throw std::runtime_error(error.IsEmpty() ? std::string("Write failed")
                                                 : std::string(error->GetMessage(), error->GetLength()));
}

Core::ErrorCode SetLastWriteTime(const std::string& file, std::uint64_t milliseconds) {
    try {
        // The time is set on the descriptor; reading access is enough for the owner.
        Platform::IO::FileResult opened = Network::impl::TryOpenFile(
            file, Platform::IO::GenericRead, Platform::IO::FileShareRead | Platform::IO::FileShareDelete,
            Platform::IO::OpenExisting, 0);
        if (opened.first.IsEmpty())
            return Core::ErrorCode(opened.second);
        return Network::impl::SetLastWriteTime(*opened.first, static_cast<std::int64_t>(milliseconds));
    } catch (const std::exception& e) {
        return Core::ErrorCode(Core::MakeError(Core::ErrorCodeStandard, e.what()));
    }
}

fs::file_status QueryStatus(const fs::path& path, const char* step) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error(step, path, ec);
    return status;
}

std::vector<LocalEntry> CollectLocalEntries(const fs::path& folder, bool recursive, bool includeDirectories) {
    std::vector<LocalEntry> entries;
    const auto keep = [&](const fs::directory_entry& entry) {
        std::error_code ec;
        const fs::file_status status = entry.status(ec);
        if (ec && status.type() != fs::file_type::not_found)
            throw fs::filesystem_error("directory_entry::status", entry.path(), ec);
        const bool directory = fs::is_directory(status);
        if (directory && !includeDirectories)
            return;
        entries.push_back({entry.path(), directory});
    };
    std::error_code ec;
    if (recursive) {
        fs::recursive_directory_iterator it(folder, ec);
        if (ec)
            throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", folder, ec);
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec)
                throw fs::filesystem_error("recursive_directory_iterator::operator++", folder, ec);
            keep(*it);
        }
        if (ec)
            throw fs::filesystem_error("recursive_directory_iterator::operator++", folder, ec);
    } else {
        fs::directory_iterator it(folder, ec);
        if (ec)
            throw fs::filesystem_error("directory_iterator::directory_iterator", folder, ec);
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec)
                throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
            keep(*it);
        }
        if (ec)
            throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
    }
    return entries;
}

std::vector<fs::path> CollectFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const LocalEntry& entry : CollectLocalEntries(folder, true, false))
        files.push_back(entry.Path);
    return files;
}

namespace {

void CopyFileInto(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec)
        throw fs::filesystem_error("copy_file", source, target, ec);
}

// Files flattened into one folder: two sources for one name are refused.
void CopyFlattened(const std::vector<fs::path>& files, const fs::path& destination) {
    std::map<fs::path, fs::path> targets;
    for (const fs::path& file : files) {
        const auto [at, added] = targets.emplace(file.filename(), file);
        if (!added)
            throw std::runtime_error("Files '" + at->second.string() + "' and '" + file.string() +
                                     "' would both be copied to '" + (destination / file.filename()).string() + "'");
    }
    for (const fs::path& file : files)
        CopyFileInto(file, destination / file.filename());
}

} // namespace

void CopyInto(const fs::path& source, const fs::path& destination, bool recursive, bool contentsOnly) {
    const fs::file_status target = QueryStatus(destination, "exists");
    if (!fs::exists(target)) {
        std::error_code ec;
        fs::create_directories(destination, ec);
        if (ec)
            throw fs::filesystem_error("create_directories", destination, ec);
    }
    const fs::file_status status = QueryStatus(source, "status");
    if (!fs::is_directory(status)) {
        CopyFileInto(source, destination / source.filename());
        return;
    }
    const fs::path named = destination / fs::path(source).lexically_normal().parent_path().filename();
    const fs::path folderName = source.filename().empty() ? named : destination / source.filename();
    if (contentsOnly) {
        CopyFlattened(recursive ? CollectFiles(source) : [&] {
            std::vector<fs::path> direct;
            for (const LocalEntry& entry : CollectLocalEntries(source, false, false))
                direct.push_back(entry.Path);
            return direct;
        }(), destination);
        return;
    }
    if (!recursive) {
        // The folder itself with its direct files.
        std::error_code ec;
        fs::create_directories(folderName, ec);
        if (ec)
            throw fs::filesystem_error("create_directories", folderName, ec);
        for (const LocalEntry& entry : CollectLocalEntries(source, false, false))
            CopyFileInto(entry.Path, folderName / entry.Path.filename());
        return;
    }
    std::error_code ec;
    fs::copy(source, folderName,
             recursive ? fs::copy_options::overwrite_existing | fs::copy_options::recursive
                       : fs::copy_options::overwrite_existing,
             ec);
    if (ec)
        throw fs::filesystem_error("copy", source, folderName, ec);
}

Core::Ptr<Platform::Interfaces::IStream> MakeMultiFileStream(const std::vector<FileRecord>& records) {
    Core::Ptr<Data::Interfaces::IVariantPairList> pairs;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Data_CreateVariantPairList(pairs.GetAddressOf(), error); });
    for (const FileRecord& record : records) {
        const Data::Variant metadata(record.first);
        const Data::Variant path = Data::Variant::FromString(record.second);
        Core::CallChecked([&](Core::IErrorCode** error) { return pairs->Add(&metadata, &path, error); });
    }
    return Platform::IO::CreateMultiSerializedFileStream(pairs.GetRaw()).GetInterface();
}

} // namespace ZR::Storage::impl
