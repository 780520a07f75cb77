#include "StorageControllers.h"
#include "StorageUtilities.h"

#include <Core/ObjectLock.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Variant.h>
#include <Platform/Streams/Stream.h>
#include <ZR/Services/StorageServices.h>

#include <cstring>
#include <map>
#include <set>

namespace ZR::Storage::impl {

namespace {

using Data::Structures::ValueType;

constexpr const char* IgnoreSha = "IgnoreSha";
constexpr const char* EnableCaching = "EnableCaching";
constexpr const char* PrioritizeLocal = "PrioritizeLocal";

Data::Interfaces::IColumn* ColumnOf(Data::Interfaces::ITable& table, const char* name) {
    Core::Ptr<Core::IErrorCode> error;
    Data::Interfaces::IColumn* column = table.GetColumn(name, error.GetAddressOf());
    if (column == nullptr)
        throw std::runtime_error("Error while setting cell value");
    return column;
}

struct MergeRecord {
    bool IsDirectory = false;
    Core::Ptr<Data::Interfaces::IDateTime> RemoteModified;
    std::int64_t RemoteSize = -1;
    Core::Ptr<Data::Interfaces::IDateTime> CachedModified;
    std::int64_t CachedSize = -1;
};

// The path without its last component and the separators before it, "/" form.
std::pair<std::string, std::string> SplitParent(const std::string& path) {
    std::string text = path;
    for (char& c : text)
        if (c == '\\')
            c = '/';
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), fs::path(text).lexically_normal().generic_string()};
    std::string parent = text.substr(0, slash);
    while (!parent.empty() && parent.back() == '/')
        parent.pop_back();
    std::string normal = parent.empty() ? std::string() : fs::path(parent).lexically_normal().generic_string();
    return {normal, fs::path(text.substr(slash + 1)).lexically_normal().generic_string()};
}

std::string MissingText(const std::string& path) {
    return "The path '" + path + "' is missing from cache and from the remote server!";
}

} // namespace

RemoteStorageImpl::RemoteStorageImpl(Interfaces::IStorageServices* service, fs::path cache)
    : StorageWithLocalRoot<1>(std::move(cache)) {
    if (service == nullptr)
        throw std::runtime_error("Storage cannot initialize from a null storage service");
    m_service = ServicePtr(service);
    const struct {
        const char* name;
        const char* description;
        bool value;
    } options[] = {
        {IgnoreSha, "Skips SHA calculations to boost performance.", false},
        {EnableCaching, "Enables automatic caching of downloaded files.", true},
        {PrioritizeLocal, "When opening files, prioritize cached versions.", true},
    };
    for (const auto& option : options) {
        m_options.RegisterProperty(option.name, option.description, ValueType::Bool, "bool", "bool", true);
        m_options.SetValue(option.name, Data::Variant(static_cast<std::int32_t>(option.value ? 1 : 0)));
    }
}

bool RemoteStorageImpl::ReadOption(const std::string& name) const {
    const Data::Variant value = m_options.GetValue(name);
    if (Data::Structures::KindOf(value) != static_cast<std::uint16_t>(Data::Structures::ValueKind::Value))
        throw std::runtime_error("Must be value type!");
    const std::uint16_t type = Data::Structures::TypeOf(value);
    if (type == static_cast<std::uint16_t>(ValueType::Double)) {
        double number = 0;
        std::memcpy(&number, value.Value, sizeof number);
        return number != 0;
    }
    if (type == static_cast<std::uint16_t>(ValueType::Float)) {
        float number = 0;
        std::memcpy(&number, value.Value, sizeof number);
        return number != 0;
    }
    std::uint32_t low = 0;
    std::memcpy(&low, value.Value, sizeof low);
    return low != 0;
}

Core::Ptr<Data::Interfaces::ITable> RemoteStorageImpl::CreateListingTable() {
    Core::Ptr<Data::Interfaces::ITable> table = impl::CreateListingTable();
    for (const auto& [name, type] : {std::pair{"SLR_RS_REMOTE_MODIFIED", ValueType::DateTime},
                                     std::pair{"SLR_RS_REMOTE_SIZE", ValueType::UInt64}}) {
        Data::Interfaces::IColumn* column = table->AddColumn(name);
        if (column == nullptr)
            throw std::runtime_error(std::string("Cannot add the column ") + name);
        column->SetValueType(static_cast<std::int32_t>(type));
        column->SetNullable(true);
    }
    return table;
}

Core::Ptr<Data::Interfaces::ITable> RemoteStorageImpl::List(const std::string& path, bool includeDirectories,
                                                            bool recursive, bool pathsOnly) {
    Core::Ptr<Data::Interfaces::ITable> table = pathsOnly ? CreatePathsTable() : CreateListingTable();
    std::vector<Network::PathInfo> entries;
    {
        const Core::ObjectLock<Core::IObject> lock(*m_service);
        entries = Network::StorageServices(m_service).ListEntries(path, recursive, includeDirectories);
    }
    std::map<std::string, MergeRecord> merged;
    for (const Network::PathInfo& entry : entries) {
        // Only storage paths: nothing the service names may reach above the cache.
        const std::string listed = entry.GetPath();
        if (listed.empty() || impl::NormalizePath(listed, "/") != listed)
            continue;
        MergeRecord& record = merged[listed];
        record.IsDirectory = entry.GetType() == 1;
        if (!pathsOnly) {
            record.RemoteModified = entry.GetLastWrite();
            record.RemoteSize = entry.GetSize() < 0 ? 0 : entry.GetSize();
        }
    }
    const fs::path local = GetLocalPath(path);
    if (fs::exists(QueryStatus(local, "exists"))) {
        for (const LocalEntry& entry : CollectLocalEntries(local, recursive, includeDirectories)) {
            const std::string key = entry.Path.lexically_relative(m_root).lexically_normal().generic_string();
            const auto [at, added] = merged.try_emplace(key);
            if (added)
                at->second.IsDirectory = entry.IsDirectory;
            else if (at->second.IsDirectory != entry.IsDirectory)
                throw std::runtime_error("Cached path '" + entry.Path.string() +
                                         "' is not of the same type as remote path");
            if (!pathsOnly && !entry.IsDirectory) {
                const FileTimeAndSize timeAndSize = ReadFileTimeAndSize(entry.Path);
                at->second.CachedModified = timeAndSize.LastWrite;
                at->second.CachedSize = static_cast<std::int64_t>(timeAndSize.Size);
            }
        }
    }
    Data::Interfaces::IColumn* pathColumn = ColumnOf(*table, "SLR_PATH");
    Data::Interfaces::IColumn* dirColumn = ColumnOf(*table, "SLR_IS_DIR");
    for (const auto& [key, record] : merged) {
        if (table->AddRow() == nullptr)
            throw std::runtime_error("Error while setting cell value");
        const std::int64_t row = table->GetRowCount() - 1;
        SetCell(*table, row, pathColumn, Data::Variant::FromString(MakeRelativeStoragePath(path, key)));
        SetCell(*table, row, dirColumn, Data::Variant(record.IsDirectory));
        if (pathsOnly)
            continue;
        const bool remote = record.RemoteSize >= 0;
        const bool cached = record.CachedSize >= 0;
        SetCell(*table, row, ColumnOf(*table, "SLR_RS_REMOTE_MODIFIED"),
                remote && !record.RemoteModified.IsEmpty() ? Data::Variant(record.RemoteModified) : Data::Variant());
        SetCell(*table, row, ColumnOf(*table, "SLR_MODIFIED"),
                cached ? Data::Variant(record.CachedModified) : Data::Variant());
        SetCell(*table, row, ColumnOf(*table, "SLR_RS_REMOTE_SIZE"),
                remote ? Data::Variant(record.RemoteSize) : Data::Variant());
        SetCell(*table, row, ColumnOf(*table, "SLR_SIZE"), cached ? Data::Variant(record.CachedSize) : Data::Variant());
    }
    return table;
}

bool RemoteStorageImpl::Exists(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(GetLocalPath(path), ec);
    if (ec && status.type() != fs::file_type::not_found)
        throw std::runtime_error(ec.message());
    if (fs::exists(status))
        return true;
    try {
        const auto [parent, last] = SplitParent(path);
        const Core::Ptr<Data::Interfaces::ITable> table = List(parent, true, false, true);
        Data::Interfaces::IColumn* column = ColumnOf(*table, "SLR_PATH");
        for (std::int64_t row = 0; row < table->GetRowCount(); ++row) {
            Data::Variant value;
            if (table->GetValue(row, column, &value, nullptr) && value.ToStringInterface().IsEmpty() == false &&
                Data::String::ToStdString(value.ToStringInterface().GetRaw()) == last)
                return true;
        }
    } catch (const std::runtime_error&) {
    }
    return false;
}

Core::Ptr<Data::Interfaces::IObjectList> RemoteStorageImpl::OpenFiles(const std::vector<std::string>& paths) {
    std::vector<Core::Ptr<Platform::Interfaces::IStream>> streams;
    if (ReadOption(EnableCaching)) {
        GetLocalFiles(paths, false, false);
        for (const fs::path& local : ToLocalPaths(*this, paths))
            streams.push_back(
                Network::impl::OpenFileStream(local.string(), Platform::IO::GenericRead,
                                              Platform::IO::FileShareRead | Platform::IO::FileShareDelete));
        return ToStreamList(streams);
    }
    std::vector<std::string> normalized;
    for (const std::string& path : paths)
        normalized.push_back(NormalizePath(path));
    const Core::ObjectLock<Core::IObject> lock(*m_service);
    for (const auto& file : DownloadToMemory(m_service, normalized)) {
        if (file.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Platform::Interfaces::IDeserializedFile>());
        if (auto* stream = dynamic_cast<Platform::Interfaces::IStream*>(file.GetRaw())) {
            streams.emplace_back(stream);
            continue;
        }
        // The platform's downloaded files hold their bytes: read them through an array stream.
        Core::Ptr<Data::Interfaces::IArray> data;
        Core::CallChecked([&](Core::IErrorCode** error) { return file->GetData(data.GetAddressOf(), error); });
        if (data.IsEmpty())
            throw std::runtime_error("Cannot cast to desired interface: Interface: " +
                                     Core::TypeName<Platform::Interfaces::IDeserializedFile>() +
                                     " Implementation: " + Core::TypeName<Platform::Interfaces::IStream>());
        streams.push_back(Platform::IO::CreateArrayStream(data.GetRaw(), true, false).GetInterface());
    }
    return ToStreamList(streams);
}

std::vector<std::string> RemoteStorageImpl::GetLocalFiles(const std::vector<std::string>& paths, bool fetch,
                                                          bool skipMissing) {
    std::unordered_map<std::string, bool> remoteKinds;
    std::vector<std::string> folders;
    std::vector<std::string> downloads;
    std::vector<std::string> result;
    const Network::StorageServices service(m_service);
    for (const std::string& path : paths) {
        const fs::path local = GetLocalPath(path);
        const fs::file_status status = QueryStatus(local, "exists");
        const bool cached = fs::exists(status);
        const bool cachedFolder = fs::is_directory(status);
        if (remoteKinds.find(path) == remoteKinds.end()) {
            const std::size_t slash = path.rfind('/');
            const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
            // A failing listing is raised rather than shortening the result.
            for (const Network::PathInfo& entry : service.ListEntries(parent, false, true))
                remoteKinds.try_emplace(entry.GetPath(), entry.GetType() == 1);
        }
        const auto remote = remoteKinds.find(path);
        const bool listed = remote != remoteKinds.end();
        if (!cached && !listed) {
            if (skipMissing)
                continue;
            throw std::runtime_error(MissingText(path));
        }
        if (cached && listed && cachedFolder != remote->second)
            throw std::runtime_error("Path type mismatch for '" + path + "'");
        if (cachedFolder || (listed && remote->second))
            folders.push_back(path);
        else if (!cached)
            downloads.push_back(path);
        result.push_back(local.string());
    }
    if (folders.empty() && downloads.empty())
        return result;
    const std::string cache = m_root.string();
    if (fetch) {
        // The client places a folder's files below the local address it is given.
        for (const std::string& folder : TopmostPaths(folders, '/'))
            Core::CallChecked([&](Core::IErrorCode** error) {
                CreateDirectories(folder);
                const std::string target = GetLocalPath(folder).string();
                return m_service->_abi_DownloadFiles(folder.c_str(), target.c_str(), true, false,
                                                     Api::Services::SyncFileComparison::TimeModified, error);
            });
    } else {
        for (const std::string& folder : folders)
            CreateDirectories(folder);
    }
    DownloadToFolder(m_service, downloads, cache, false, ReadOption(IgnoreSha));
    return result;
}

void RemoteStorageImpl::ExportFiles(const std::vector<std::string>& paths, const fs::path& destination, bool recursive,
                                    bool contentsOnly) {
    std::set<std::string> pending(paths.begin(), paths.end());
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::set<std::string> listedParents;
    // The storage root is a folder without a parent listing.
    if (pending.erase(std::string()) > 0 && recursive)
        folders.emplace_back();
    while (!pending.empty()) {
        const std::string path = *pending.begin();
        const std::string parent = SplitParent(path).first;
        if (!listedParents.insert(parent).second)
            throw std::runtime_error(MissingText(path));
        const Core::Ptr<Data::Interfaces::ITable> table = List(parent, recursive, false, true);
        Data::Interfaces::IColumn* pathColumn = ColumnOf(*table, "SLR_PATH");
        Data::Interfaces::IColumn* dirColumn = ColumnOf(*table, "SLR_IS_DIR");
        for (std::int64_t row = 0; row < table->GetRowCount(); ++row) {
            Data::Variant name;
            Data::Variant directory;
            table->GetValue(row, pathColumn, &name, nullptr);
            table->GetValue(row, dirColumn, &directory, nullptr);
            const std::string text = Data::String::ToStdString(name.ToStringInterface().GetRaw());
            const std::string full = parent.empty() ? text : JoinRemotePath(parent, text);
            if (pending.erase(full) == 0)
                continue;
            std::uint32_t isDirectory = 0;
            std::memcpy(&isDirectory, directory.Value, sizeof isDirectory);
            (isDirectory != 0 ? folders : files).push_back(full);
        }
    }
    for (const std::string& folder : folders) {
        const Core::Ptr<Data::Interfaces::ITable> table = List(folder, false, true, true);
        Data::Interfaces::IColumn* pathColumn = ColumnOf(*table, "SLR_PATH");
        for (std::int64_t row = 0; row < table->GetRowCount(); ++row) {
            Data::Variant name;
            table->GetValue(row, pathColumn, &name, nullptr);
            std::string text = Data::String::ToStdString(name.ToStringInterface().GetRaw());
            while (text.starts_with('/'))
                text.erase(0, 1);
            files.push_back(folder.empty() ? text : folder + "/" + text);
        }
    }
    if (ReadOption(EnableCaching)) {
        GetLocalFiles(files, false, false);
        StorageWithLocalRoot<1>::ExportFiles(paths, destination, recursive, contentsOnly);
        return;
    }
    DownloadToFolder(m_service, files, destination.string(), contentsOnly, ReadOption(IgnoreSha));
}

Core::Ptr<Platform::Interfaces::IStream>
RemoteStorageImpl::OpenCachedHalf(const std::vector<std::string>& paths, bool recursive, bool ignoreSha,
                                  std::unordered_set<std::string>& claimed,
                                  std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>>* metadata) {
    std::vector<FileRecord> records;
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        if (claimed.count(path) > 0)
            continue;
        const fs::path local = GetLocalPath(path);
        const fs::file_status status = QueryStatus(local, "status");
        if (!fs::exists(status))
            continue;
        if (fs::is_directory(status)) {
            if (recursive)
                folders.push_back(local.string());
            continue;
        }
        claimed.insert(path);
        records.emplace_back(MakeFileMetadata(path, local, ignoreSha), local.string());
    }
    for (const std::string& folder : TopmostPaths(folders, '/')) {
        for (const fs::path& file : CollectFiles(folder)) {
            const std::string storagePath = file.lexically_relative(m_root).lexically_normal().generic_string();
            if (!claimed.insert(storagePath).second)
                continue;
            records.emplace_back(MakeFileMetadata(storagePath, file, ignoreSha), file.string());
        }
    }
    if (metadata != nullptr)
        for (const FileRecord& record : records)
            metadata->push_back(record.first);
    return MakeMultiFileStream(records);
}

Core::Ptr<Platform::Interfaces::IStream> RemoteStorageImpl::OpenFilesAsStream(const std::vector<std::string>& paths,
                                                                              bool recursive,
                                                                              Data::Interfaces::IObjectList* metadata) {
    const bool ignoreSha = ReadOption(IgnoreSha);
    const bool localFirst = ReadOption(PrioritizeLocal);
    std::unordered_set<std::string> claimed;
    std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>> cachedMetadata;
    std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>> remoteMetadata;
    const bool wanted = metadata != nullptr;

    const auto remoteHalf = [&]() {
        const Network::StorageServices service(m_service);
        const std::unordered_set<std::string> requested(paths.begin(), paths.end());
        struct RemoteFile {
            std::string Path;
            Network::PathInfo Entry;
        };
        std::vector<RemoteFile> files;
        std::vector<std::string> folders;
        for (const std::string& parent : ParentPrefixes(std::vector<std::string>(paths))) {
            for (const Network::PathInfo& entry : service.ListEntries(parent, false, true)) {
                const std::string path = entry.GetPath();
                if (requested.count(path) == 0)
                    continue;
                if (entry.GetType() == 1)
                    folders.push_back(path);
                else if (claimed.insert(path).second)
                    files.push_back({path, entry});
            }
        }
        if (recursive) {
            for (const std::string& folder : TopmostPaths(folders, '/'))
                for (const Network::PathInfo& entry : service.ListEntries(folder, true, false))
                    if (claimed.insert(entry.GetPath()).second)
                        files.push_back({entry.GetPath(), entry});
        }
        std::vector<std::string> names;
        for (const RemoteFile& file : files)
            names.push_back(file.Path);
        if (wanted) {
            std::unordered_map<std::string, Core::Ptr<Data::Interfaces::IArray>> hashes;
            if (!ignoreSha)
                hashes = GetRemoteHashes(m_service, names);
            for (const RemoteFile& file : files) {
                std::string sha2;
                if (!ignoreSha) {
                    const auto found = hashes.find(file.Path);
                    if (found == hashes.end() || found->second.IsEmpty())
                        throw std::runtime_error("The service gave no hash for '" + file.Path + "'");
                    sha2 = Platform::IO::ToHexText(*found->second);
                }
                const std::size_t slash = file.Path.rfind('/');
                const Data::String name(slash == std::string::npos ? file.Path : file.Path.substr(slash + 1));
                const Data::String hash(sha2);
                const Data::String rooted("/" + file.Path);
                const Core::Ptr<Data::Interfaces::IDateTime> time = file.Entry.GetLastWrite();
                Core::Ptr<Platform::Interfaces::IFileMetadata> made;
                Core::CallChecked([&](Core::IErrorCode** error) {
                    return Platform::IO::CreateFileMetadata(
                        name.GetRaw(), hash.GetRaw(), rooted.GetRaw(), time.GetRaw(),
                        static_cast<std::uint64_t>(file.Entry.GetSize() < 0 ? 0 : file.Entry.GetSize()),
                        made.GetAddressOf(), error);
                });
                remoteMetadata.push_back(made);
            }
        }
        return DownloadToStream(m_service, names, ignoreSha);
    };

    Core::Ptr<Platform::Interfaces::IStream> cached;
    Core::Ptr<Platform::Interfaces::IStream> remote;
    if (localFirst) {
        cached = OpenCachedHalf(paths, recursive, ignoreSha, claimed, wanted ? &cachedMetadata : nullptr);
        remote = remoteHalf();
    } else {
        remote = remoteHalf();
        cached = OpenCachedHalf(paths, recursive, ignoreSha, claimed, wanted ? &cachedMetadata : nullptr);
    }
    if (wanted) {
        for (const auto& list : {&cachedMetadata, &remoteMetadata})
            for (const auto& item : *list) {
                if (item.IsEmpty())
                    throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                             Core::TypeName<Platform::Interfaces::IFileMetadata>());
                metadata->Add(item.GetRaw());
            }
    }
    const Core::Ptr<Data::Interfaces::IObjectList> streams = ToStreamList({cached, remote});
    return Platform::IO::CreateMultiStreamView(streams.GetRaw()).GetInterface();
}

} // namespace ZR::Storage::impl
