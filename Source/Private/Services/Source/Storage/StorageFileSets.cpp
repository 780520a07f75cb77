// Upload and download of a local file or folder, and the synchronisation of a folder.
// Nothing is ever deleted on either side.
#include "HttpStorageClientImpl.h"

#include "../Network/UrlText.h"
#include "StorageLog.h"
#include "StorageUtilities.h"

#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>

#include <set>
#include <source_location>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace ZR::Network::impl {

namespace fs = std::filesystem;
using Api::Services::SyncFileComparison;

namespace {

constexpr std::int32_t Debug = Platform::Logger::LevelDebug;
constexpr std::int32_t Info = Platform::Logger::LevelInfo;
constexpr std::int32_t Error = Platform::Logger::LevelError;

fs::path Canonical(const std::string& text) {
    fs::path path = fs::weakly_canonical(fs::path(text));
    return path.is_absolute() ? path : fs::absolute(path);
}

Platform::IO::FileMetadata MakeMetadata(const std::string& name, const std::string& sha2, const std::string& path,
                                        const Core::Ptr<Data::Interfaces::IDateTime>& time, std::uint64_t size) {
    const Data::String nameText(name);
    const Data::String shaText(sha2);
    const Data::String pathText(path);
    Core::Ptr<Platform::Interfaces::IFileMetadata> made;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Platform::IO::CreateFileMetadata(nameText.GetRaw(), shaText.GetRaw(), pathText.GetRaw(), time.GetRaw(),
                                                size, made.GetAddressOf(), error);
    });
    return Platform::IO::FileMetadata(std::move(made));
}

std::uint64_t SumOfSizes(const HttpStorageClientImpl::UploadList& list) {
    std::uint64_t total = 0;
    for (const auto& pair : list)
        total += pair.first.GetSize();
    return total;
}

std::vector<Platform::IO::FileMetadata>
ToMetadata(const std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>>& records) {
    std::vector<Platform::IO::FileMetadata> list;
    list.reserve(records.size());
    for (const auto& record : records)
        list.emplace_back(record);
    return list;
}

} // namespace

void HttpStorageClientImpl::UploadFiles(const std::string& localPath, const Platform::Network::Url& remotePath,
                                        SyncFileComparison comparison, bool recursive, bool replaceChanged,
                                        std::uint64_t maxBatchSize) const {
    const std::string localText = UrlText::ToString(Platform::Network::Url(localPath));
    const std::string remoteText = UrlText::ToString(remotePath);
    const std::string localRoot = LocalPathOf(localPath);
    const std::string remoteRoot = UrlText::GetPath(remotePath);
    LogAt(Info, FillPlaceholders("Uploading {} -> {}", localText, remoteText));
    const std::vector<std::string> localFiles = FindLocalFiles(localPath, recursive, true);
    if (localFiles.empty()) {
        LogAt(Info, FillPlaceholders("No files to upload were found in the local filesystem at {}", localRoot));
        return;
    }
    LogAt(Debug, FillPlaceholders("Found {} local files at {}", localFiles.size(), localText));
    LogAt(Debug, FillPlaceholders("Scanning remote files at {}", remoteText));
    const std::vector<std::string> listing = List(remoteRoot, recursive, false);
    LogAt(Debug, FillPlaceholders("Found {} files at remote: {}", listing.size(), remoteText));
    const std::unordered_set<std::string> remoteSet(listing.begin(), listing.end());

    const fs::path root = Canonical(localRoot);
    UploadList uploads;
    std::vector<std::string> present;
    std::unordered_map<std::string, std::string> presentMap;
    for (const std::string& file : localFiles) {
        const fs::path canonical = Canonical(file);
        std::string relative = canonical.lexically_relative(root).lexically_normal().generic_string();
        if (relative == ".")
            relative = fs::path(file).filename().string();
        fs::path targetPath;
        AppendPathComponent(targetPath, remoteRoot);
        AppendPathComponent(targetPath, relative);
        const std::string target = targetPath.lexically_normal().generic_string();
        if (remoteSet.count(target) == 0) {
            const Platform::IO::FileMetadata local = Platform::IO::CreateFileMetadataFromFile(file.c_str(), true);
            uploads.emplace_back(
                MakeMetadata(local.GetName(), local.GetSha2(), target, local.GetTimeModified(), local.GetSize()),
                Data::String(file));
            LogAt(Debug, FillPlaceholders("Uploading {} -> {} [{}]", file, target, Core::FormatSize(local.GetSize())));
        } else {
            present.push_back(target);
            presentMap[target] = file;
        }
    }
    const std::size_t missing = uploads.size();
    if (!uploads.empty()) {
        LogAt(Info, FillPlaceholders("Uploading missing {} files of total size of {} to the remote location {}",
                                     missing, Core::FormatSize(SumOfSizes(uploads)), remoteRoot));
        UploadInBatches(uploads, comparison, maxBatchSize);
    }
    if (!replaceChanged || present.empty()) {
        LogAt(Info, FillPlaceholders("Upload completed. Uploaded: {}, Skipped: {}", missing, present.size()));
        return;
    }
    uploads.clear();
    std::size_t skipped = 0;
    const bool ignoreSha = comparison != SyncFileComparison::Hash;
    for (const Platform::IO::FileMetadata& remote : ToMetadata(GetMetadata(present, ignoreSha))) {
        const auto mapped = presentMap.find(remote.GetPath());
        if (mapped == presentMap.end()) {
            LogAt(Error, FillPlaceholders("File {} not found on the local filesystem!", remote.GetPath()));
            ++skipped;
            continue;
        }
        const Platform::IO::FileMetadata local =
            Platform::IO::CreateFileMetadataFromFile(mapped->second.c_str(), ignoreSha);
        if (IsTransferNeeded(local, remote, comparison)) {
            LogAt(Info,
                  FillPlaceholders("Local file {} and remote file {} are not the same. Local file will be uploaded.",
                                   local.GetPath(), remote.GetPath()));
            uploads.emplace_back(MakeMetadata(remote.GetName(), local.GetSha2(), remote.GetPath(),
                                              local.GetTimeModified(), local.GetSize()),
                                 Data::String(mapped->second));
            LogAt(Info, FillPlaceholders("Uploading {} -> {} [{}]", local.GetPath(), remote.GetPath(),
                                         Core::FormatSize(local.GetSize())));
        } else {
            LogAt(Debug, FillPlaceholders("Local file {} and remote file {} are the same. File won't be uploaded.",
                                          local.GetPath(), remote.GetPath()));
            ++skipped;
        }
    }
    if (uploads.empty()) {
        LogAt(Info, FillPlaceholders("Upload completed. Uploaded: {}, Skipped: {}", missing, present.size()));
        return;
    }
    LogAt(Info, FillPlaceholders("Uploading and replacing {} files of total size of {} on the remote location {}",
                                 uploads.size(), Core::FormatSize(SumOfSizes(uploads)), remoteRoot));
    UploadInBatches(uploads, comparison, maxBatchSize);
    LogAt(Info, FillPlaceholders("Upload completed. Uploaded: {}, Skipped: {}", missing + uploads.size(), skipped));
}

void HttpStorageClientImpl::DownloadFiles(const Platform::Network::Url& remotePath, const std::string& localPath,
                                          SyncFileComparison comparison, bool recursive, bool replaceChanged) const {
    const std::string remoteText = UrlText::ToString(remotePath);
    const std::string localText = UrlText::ToString(Platform::Network::Url(localPath));
    const std::string remoteRoot = UrlText::GetPath(remotePath);
    const std::string localPathText = LocalPathOf(localPath);
    LogAt(Info, FillPlaceholders("Begin download {} -> {}", remoteText, localPathText));
    const std::vector<std::string> localFiles = FindLocalFiles(localPath, recursive, false);
    if (!localFiles.empty())
        LogAt(Debug, FillPlaceholders("Found {} local files at {}", localFiles.size(), localText));
    LogAt(Debug, FillPlaceholders("Scanning remote files at {}", remoteText));
    const std::vector<std::string> listing = List(remoteRoot, recursive, false);
    if (listing.empty()) {
        LogAt(Info, FillPlaceholders("No files to download at {}", remoteRoot));
        return;
    }
    const std::unordered_set<std::string> localSet(localFiles.begin(), localFiles.end());
    const bool ignoreSha = comparison != SyncFileComparison::Hash;
    std::unordered_map<std::string, Platform::IO::FileMetadata> index;
    for (const Platform::IO::FileMetadata& record : ToMetadata(GetMetadata(listing, ignoreSha)))
        index.insert_or_assign(record.GetPath(), record);
    auto recordOf = [&](const std::string& path) -> const Platform::IO::FileMetadata& {
        const auto found = index.find(path);
        if (found == index.end())
            throw std::out_of_range("invalid unordered_map<K, T> key");
        return found->second;
    };
    std::string remotePrefix = remoteRoot;
    TrimPathEnds(remotePrefix);
    remotePrefix += "/";
    std::string downloadPrefix = remotePrefix;
    std::string localRoot = localPathText;
    TrimPathEnds(localRoot);
    // Trimming must not turn an absolute local path into a relative one.
    if (!localPathText.empty() && localPathText.front() == '/')
        localRoot.insert(0, "/");

    bool singleFile = false;
    UploadList downloads;
    std::vector<std::string> present;
    std::unordered_map<std::string, std::string> presentMap;
    for (const std::string& entry : listing) {
        std::string remote = entry;
        TrimPathEnds(remote);
        if (listing.size() == 1) {
            singleFile = remote == remoteRoot;
            // The prefix that names the file itself becomes its folder: its last component goes.
            const std::string name = recordOf(remote).GetName();
            if (!name.empty() && downloadPrefix.size() >= name.size() + 1 &&
                downloadPrefix.compare(downloadPrefix.size() - name.size() - 1, name.size() + 1, name + "/") == 0 &&
                (downloadPrefix.size() == name.size() + 1 ||
                 downloadPrefix[downloadPrefix.size() - name.size() - 2] == '/'))
                downloadPrefix.erase(downloadPrefix.size() - name.size() - 1);
        }
        std::string target;
        if (singleFile) {
            target = GetPathKind(localRoot) == PathKindFile ? localRoot
                                                            : localRoot + "/" + fs::path(remote).filename().string();
        } else {
            std::string relative = remote;
            if (relative.compare(0, remotePrefix.size(), remotePrefix) == 0)
                relative.erase(0, remotePrefix.size());
            target = localRoot + "/" + relative;
            // Only the leading slashes the join made; an absolute local root keeps its own.
            if (localRoot.empty())
                while (!target.empty() && target.front() == '/')
                    target.erase(0, 1);
        }
        if (localSet.count(target) != 0) {
            present.push_back(target);
            presentMap[target] = remote;
            continue;
        }
        const Platform::IO::FileMetadata& record = recordOf(remote);
        downloads.emplace_back(record, Data::String(remote));
        LogAt(Debug, FillPlaceholders("Downloading {} -> {} [{}]", remote, target, Core::FormatSize(record.GetSize())));
    }
    const std::string targetText = ToNormalizedGenericPath(localPathText);
    auto download = [&] {
        std::vector<Data::String> paths;
        for (const auto& pair : downloads)
            paths.push_back(pair.second);
        DownloadThroughTempFolder(paths, targetText, downloadPrefix, singleFile, ignoreSha);
        LogAt(Info, "Download completed");
    };
    if (!downloads.empty()) {
        LogAt(Info, FillPlaceholders("Downloading missing {} files of total size of {} to local storage {}",
                                     downloads.size(), Core::FormatSize(TotalSize(downloads)), localPathText));
        download();
    }
    if (!replaceChanged || present.empty())
        return;
    downloads.clear();
    for (const std::string& target : present) {
        const Platform::IO::FileMetadata local = Platform::IO::CreateFileMetadataFromFile(target.c_str(), false);
        const std::string& remote = presentMap.at(target);
        const Platform::IO::FileMetadata& record = recordOf(remote);
        if (IsTransferNeeded(record, local, comparison)) {
            LogAt(Info,
                  FillPlaceholders("Remote file {} and local file {} are not the same. Remote file will be downloaded.",
                                   record.GetPath(), local.GetPath()));
            downloads.emplace_back(record, Data::String(remote));
            LogAt(Debug,
                  FillPlaceholders("Downloading {} -> {} [{}]", remote, target, Core::FormatSize(record.GetSize())));
        } else {
            LogAt(Debug, FillPlaceholders("Remote file {} and local file {} are the same. File won't be downloaded.",
                                          record.GetPath(), local.GetPath()));
        }
    }
    if (downloads.empty()) {
        LogAt(Info, "No file changes were detected between remote and local files.");
        return;
    }
    LogAt(Info, FillPlaceholders("Downloading and replacing {} files of total size of {} on the local path {}",
                                 downloads.size(), Core::FormatSize(TotalSize(downloads)), localPathText));
    download();
}

std::vector<Platform::IO::FileMetadata> HttpStorageClientImpl::ScanLocalFolder(const std::string& folder,
                                                                               const std::vector<std::string>& names,
                                                                               bool ignoreSha) const {
    const fs::path root = Canonical(folder);
    std::set<fs::path> selected;
    for (const std::string& name : names)
        selected.insert(Canonical(JoinPaths(folder, name)));
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::error_code ec;
        const fs::file_status status = it->status(ec);
        if (ec) {
            if (ec == std::errc::no_such_file_or_directory)
                continue;
            throw fs::filesystem_error("status", it->path(), ec);
        }
        if (fs::is_directory(status))
            continue;
        files.push_back(it->path());
    }
    // Every run sees the same order, whatever order the directory gives.
    std::sort(files.begin(), files.end());
    std::vector<Platform::IO::FileMetadata> scanned;
    for (const fs::path& file : files) {
        const fs::path canonical = fs::weakly_canonical(file);
        if (!selected.empty() && selected.count(canonical) == 0)
            continue;
        const Platform::IO::FileMetadata read = Platform::IO::CreateFileMetadataFromFile(file.c_str(), ignoreSha);
        const std::string relative = canonical.lexically_relative(root).lexically_normal().generic_string();
        scanned.push_back(
            MakeMetadata(read.GetName(), read.GetSha2(), relative, read.GetTimeModified(), read.GetSize()));
    }
    return scanned;
}

void HttpStorageClientImpl::SyncFolder(const std::string& folder, const std::vector<std::string>& names,
                                       ConflictResolveStrategy strategy, SyncFileComparison comparison) const {
    const bool ignoreSha = comparison != SyncFileComparison::Hash;
    const MetadataList remote =
        ToMetadata(names.empty() ? GetAllMetadata(ignoreSha) : GetMetadata(ToDataStrings(names), ignoreSha));
    const MetadataList local = ScanLocalFolder(folder, names, ignoreSha);
    const MetadataList remoteOnly = ExceptByPath(remote, local);
    const MetadataList localOnly = ExceptByPath(local, remote);
    const std::vector<std::string> conflicts = GetPaths(WhereAnyMatches(remote, local, comparison));
    if (!conflicts.empty() && strategy == ConflictResolveStrategy::Manual)
        throw std::runtime_error("Some files are different on server. Manually resolve conflicts or select a "
                                 "different conflict resolve strategy");
    const fs::path root = Canonical(folder);
    UploadList uploads;
    auto addUpload = [&](const std::string& relative) {
        const std::string full = JoinPathsNormalized(folder, relative);
        const Platform::IO::FileMetadata read = Platform::IO::CreateFileMetadataFromFile(full.c_str(), false);
        // The service receives the path relative to the folder, in the '/' form it stores.
        const std::string path = Canonical(full).lexically_relative(root).generic_string();
        uploads.emplace_back(MakeMetadata(read.GetName(), read.GetSha2(), path, read.GetTimeModified(), read.GetSize()),
                             Data::String(full));
    };
    for (const Platform::IO::FileMetadata& file : localOnly)
        addUpload(file.GetPath());
    std::vector<Data::String> downloads;
    for (const Platform::IO::FileMetadata& file : remoteOnly)
        downloads.emplace_back(file.GetPath());
    for (const std::string& path : conflicts) {
        switch (strategy) {
        case ConflictResolveStrategy::KeepLocal: addUpload(path); break;
        case ConflictResolveStrategy::KeepRemote: downloads.emplace_back(path); break;
        case ConflictResolveStrategy::KeepNewer: {
            const Platform::IO::FileMetadata localCopy = FindByPath(local, path);
            const Platform::IO::FileMetadata remoteCopy = FindByPath(remote, path);
            if (localCopy.GetTimeModified()->CompareTo(remoteCopy.GetTimeModified().GetRaw()) < 0)
                downloads.emplace_back(path);
            else
                addUpload(path);
            break;
        }
        default: break;
        }
    }
    if (!uploads.empty()) {
        Core::Ptr<Data::Interfaces::IVariantPairList> pairs;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return Data_CreateVariantPairList(pairs.GetAddressOf(), error); });
        for (const auto& [metadata, path] : uploads) {
            const Data::Variant first(metadata.GetInterface());
            const Data::Variant second = Data::Variant::FromString(path.ToStdString());
            Core::CallChecked([&](Core::IErrorCode** error) { return pairs->Add(&first, &second, error); });
        }
        UploadStream(Platform::IO::CreateMultiSerializedFileStream(pairs.GetRaw()), comparison);
    }
    if (!downloads.empty())
        DownloadThroughTempFolder(downloads, folder, "", false, ignoreSha);
}

} // namespace ZR::Network::impl
