// Uploads and downloads of multi-file containers: local file discovery, batches, and
// the placement of downloaded files through a temporary folder.
#include "HttpStorageClientImpl.h"

#include "../Limits.h"
#include "../Network/UrlText.h"
#include "StorageLog.h"
#include "StorageUtilities.h"
#include <ZR/Services/HttpReaders.h>

#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Variant.h>
#include <Platform/File.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/Url.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Logger.h>
#include <Platform/Streams/AsyncStreamWrapper.h>
#include <Platform/Threading/AsyncTask.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <source_location>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace ZR::Network::impl {

namespace fs = std::filesystem;
using Platform::Interfaces::RequestMethod;

namespace {

std::string NewUuidText() {
    Data::Structures::_UUID uuid{};
    Data_NewUuid(&uuid);
    Core::Ptr<Data::Interfaces::IString> text;
    Data_UuidToString(&uuid, text.GetAddressOf());
    if (text.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
    return Data::String::ToStdString(text.GetRaw());
}

Core::Ptr<Platform::Interfaces::IHttpResponseStream> WaitForResponseStream(const Platform::Threading::AsyncTask& task) {
    task.Wait(-1);
    if (!task.IsCompleted() || task.IsFailed() || task.IsCancelled()) {
        const std::string message = task.GetErrorMessage();
        throw std::runtime_error(message.empty() ? std::string("Request failed") : message);
    }
    const Data::Variant result = task.GetResult();
    Core::IObject* object = result.GetKind() == Data::Structures::ValueKind::Reference ? result.GetObject() : nullptr;
    return Core::Ptr<Platform::Interfaces::IHttpResponseStream>(
        dynamic_cast<Platform::Interfaces::IHttpResponseStream*>(object));
}

std::string JsonArrayOf(const std::vector<Data::String>& paths) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (const Data::String& path : paths) {
        const std::string text = path.ToStdString();
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    }
    writer.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A placement fault: logged at FATAL with the call stack, then raised.
[[noreturn]] void FailPlacement(const std::string& message,
                                const std::source_location& location = std::source_location::current()) {
    LogAt(Platform::Logger::LevelFatal, message, location);
    Platform::Logger::LogStackTrace();
    throw std::runtime_error(message);
}

// The place of a downloaded file, relative to the target: no root, no "..", and no
// symbolic link between the target and the file, so that the service never chooses
// a place outside the target.
void CheckPlacement(const fs::path& target, const std::string& relative) {
    const fs::path path(relative);
    if (relative.empty() || path.has_root_path() || relative.find('\\') != std::string::npos)
        throw std::runtime_error("Refused to place downloaded file '" + relative + "' outside the target");
    fs::path walked = target;
    for (const fs::path& part : path) {
        if (part == ".." || part == ".")
            throw std::runtime_error("Refused to place downloaded file '" + relative + "' outside the target");
        walked /= part;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(walked, ec)))
            throw std::runtime_error("Refused to place downloaded file '" + relative + "' through a symbolic link");
    }
}

// Sets the last-write time to the millisecond and makes the new file durable.
void FinishPlacedFile(const std::string& destination, std::int64_t milliseconds) {
    const int fd = ::open(destination.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int code = errno;
        FailPlacement(FillPlaceholders("Can't open newly moved file to change attributes (Ec: {} {})", code,
                                       std::strerror(code)));
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    std::int64_t seconds = milliseconds / 1000;
    std::int64_t rest = milliseconds % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(rest * 1000000);
    const bool timed = ::futimens(fd, times) == 0;
    const int code = errno;
    ::fsync(fd);
    ::close(fd);
    if (!timed)
        FailPlacement(FillPlaceholders("Cannot set DateModified on new file (Ec: {} {})", code, std::strerror(code)));
}

// Milliseconds since 1970 of a description's time: whole seconds times 1000 plus the milliseconds.
std::int64_t MillisecondsOf(const Platform::IO::FileMetadata& file) {
    const Core::Ptr<Data::Interfaces::IDateTime> time = file.GetTimeModified();
    if (time.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<Data::Interfaces::IDateTime>());
    // Ticks of 100 ns since 1601; 116444736000000000 ticks lie between 1601 and 1970.
    const std::int64_t ticks = time->GetTicks() - 116444736000000000LL;
    std::int64_t milliseconds = ticks / 10000;
    if (ticks % 10000 < 0)
        --milliseconds;
    return milliseconds;
}

} // namespace

void HttpStorageClientImpl::CheckResponseStream(Platform::Interfaces::IHttpResponseStream* response) {
    if (response == nullptr)
        throw std::runtime_error("Server did not return any response!");
    const std::int32_t status = response->GetStatusCode();
    if (status == 200)
        return;
    // The service tells why in the body ("disk full"); a bounded part of it is kept.
    std::string text;
    try {
        const Platform::IO::Stream body = Platform::IO::CreateAsyncStreamWrapper(response);
        char block[4096];
        while (text.size() < Limits::MaxErrorTextBytes) {
            const std::uint64_t read =
                body.Read(block, std::min<std::uint64_t>(sizeof(block), Limits::MaxErrorTextBytes - text.size()));
            if (read == 0)
                break;
            text.append(block, static_cast<std::size_t>(read));
        }
    } catch (const std::exception&) {
        // The status alone is still the answer.
    }
    if (text.empty())
        throw std::runtime_error("Http returned status " + std::to_string(status));
    throw std::runtime_error("Http returned status " + std::to_string(status) + " with message: " + text);
}

Core::Ptr<Platform::Interfaces::IAcceptTypes> HttpStorageClientImpl::AcceptAnything() const {
    Core::Ptr<Platform::Interfaces::IAcceptTypes> accept;
    if (!Platform::Network::Http::CreateAcceptTypes(accept.GetAddressOf()) || accept.IsEmpty())
        throw std::runtime_error("Request failed");
    Http::AddAcceptType(accept.GetRaw(), Http::AcceptAny);
    return accept;
}

std::string LocalPathOf(std::string_view location) {
    const auto pieces = Platform::Network::SplitUrl(location);
    const bool hasScheme =
        pieces && !pieces->Scheme.empty() && pieces->Scheme.find_first_of("/\\") == std::string_view::npos;
    if (!hasScheme) {
        std::string path(location);
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    const Platform::Network::Url url(location);
    const std::string path = UrlText::GetPath(url);
    return Core::ToLower(UrlText::GetScheme(url)) == "file" ? "/" + path : path;
}

std::vector<std::string> HttpStorageClientImpl::FindLocalFiles(const std::string& location, bool recursive,
                                                               bool mustExist) const {
    const Platform::Network::Url url(location);
    const std::string scheme = UrlText::GetScheme(url);
    if (scheme.size() >= 2 && scheme.compare(0, 2, "ss") == 0)
        throw std::runtime_error(FillPlaceholders("Url must be local path: {}", UrlText::ToString(url)));
    const std::string text = UrlText::ToString(url);
    LogAt(Platform::Logger::LevelDebug, FillPlaceholders("Determining if file or directory: {}", text));
    const std::string urlPath = LocalPathOf(location);
    std::string path = ToNormalizedGenericPath(urlPath);
    if (path != ".") {
        const bool absolute = !path.empty() && path.front() == '/';
        TrimPathEnds(path);
        // An absolute path stays absolute: trimming its root would make it relative.
        if (absolute)
            path.insert(0, "/");
    }
    if (path.empty())
        path = ".";
    bool isDirectory = false;
    const bool exists = Platform::IO::FileExists(path.c_str(), &isDirectory);
    std::vector<std::string> files;
    if (exists && isDirectory) {
        LogAt(Platform::Logger::LevelDebug, FillPlaceholders("Path {} is directory. Scanning for files...", text));
        Core::Ptr<Data::Interfaces::IArrayContainer> listing;
        Core::ErrorCode error;
        if (!Platform::IO::ListDirectory(path.c_str(), recursive, listing.GetAddressOf(), error.GetAddressOf()))
            throw std::runtime_error(std::string(error.GetMessage()));
        const std::size_t count = listing.IsEmpty() ? 0 : listing->GetBlockCount() / 2;
        for (std::size_t i = 0; i < count; ++i) {
            const PathEntry entry = GetPathEntry(listing, i);
            if (entry.Record.size() < sizeof(Platform::IO::PathEntryRecord) ||
                entry.Record[6] == static_cast<std::uint8_t>(Platform::IO::PathEntryKind::Directory))
                continue;
            std::string name(reinterpret_cast<const char*>(entry.Name.data()), entry.Name.size());
            std::replace(name.begin(), name.end(), '\\', '/');
            for (std::size_t at = name.find("./"); at != std::string::npos; at = name.find("./", at)) {
                // Only whole "." components: a name ending in a dot stays as it is.
                if (at == 0 || name[at - 1] == '/')
                    name.erase(at, 2);
                else
                    at += 2;
            }
            files.push_back(std::move(name));
        }
        return files;
    }
    if (exists || !mustExist) {
        LogAt(Platform::Logger::LevelDebug, FillPlaceholders("Path {} is file", text));
        files.push_back(urlPath);
        return files;
    }
    const std::string message = FillPlaceholders("Path {} does not exists on the local filesystem", urlPath);
    LogAt(Platform::Logger::LevelFatal, message);
    throw std::runtime_error(message);
}

Core::Ptr<Platform::Interfaces::IHttpResponseStream>
HttpStorageClientImpl::UploadAsync(const Platform::IO::Stream& container,
                                   Api::Services::SyncFileComparison comparison) const {
    if (container.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IStream>());
    const Core::Ptr<Platform::Interfaces::IAcceptTypes> accept = AcceptAnything();
    const std::string path = MakePath("upload?fileComparison=" + std::string(ToString(comparison)));
    Platform::Network::Http::HttpHeaders headers;
    headers.Add("Content-Type", "application/octet-stream");
    const std::uint64_t length = container.GetLength();
    if (length > m_chunkedThreshold) {
        LogAt(Platform::Logger::LevelInfo,
              FillPlaceholders(
                  "Datastream exceeds max length of 2GB ({}). Chunked transfer encoding will be used instead "
                  "for compatibility with webservers.",
                  Core::FormatSize(length)));
        headers.Add("Transfer-Encoding", "chunked");
    } else {
        LogAt(Platform::Logger::LevelInfo,
              FillPlaceholders("Sending datastream of size {}.", Core::FormatSize(length)));
        headers.Add("Content-Length", std::to_string(length));
    }
    headers.Add("Accept-Encoding", Http::AcceptedEncodings());
    // The key step of every request: its own header set, never shared with a running one.
    const Platform::Network::Http::HttpHeaders keyed = MakeHeaders(nullptr);
    for (std::uint64_t i = 0; !keyed.IsEmpty() && i < keyed.GetCount(); ++i) {
        const char* name = keyed.GetInterface()->GetNameAt(i);
        const char* value = keyed.GetInterface()->Get(name);
        headers.Add(name, value != nullptr ? value : "");
    }
    Core::Ptr<Platform::Interfaces::IHttpRequestStream> request;
    Core::Ptr<Core::IErrorCode> error;
    if (!m_client->CreateRequestStream(path.c_str(), accept.GetRaw(), RequestMethod::Post, request.GetAddressOf(),
                                       error.GetAddressOf()) ||
        request.IsEmpty())
        throw std::runtime_error("Request failed");
    Core::CallChecked([&](Core::IErrorCode** e) { return request->AddHeaders(headers.GetInterface().GetRaw(), e); });
    Core::CallChecked(
        [&](Core::IErrorCode** e) { return request->SetBodyStream(container.GetInterface().GetRaw(), e); });
    Core::Ptr<Platform::Interfaces::IAsyncTask> started;
    Core::CallChecked([&](Core::IErrorCode** e) { return request->GetResponseStreamAsync(started.GetAddressOf(), e); });
    if (started.IsEmpty())
        throw std::runtime_error("Failed to create response!");
    return WaitForResponseStream(Platform::Threading::AsyncTask(started));
}

void HttpStorageClientImpl::UploadStream(const Platform::IO::Stream& container,
                                         Api::Services::SyncFileComparison comparison) const {
    CheckResponseStream(UploadAsync(container, comparison).GetRaw());
}

namespace {

Platform::IO::Stream ContainerOf(const HttpStorageClientImpl::UploadList& files, std::size_t first, std::size_t last) {
    Core::Ptr<Data::Interfaces::IVariantPairList> pairs;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Data_CreateVariantPairList(pairs.GetAddressOf(), error); });
    for (std::size_t i = first; i < last; ++i) {
        const Data::Variant metadata(files[i].first.GetInterface());
        const Data::Variant path = Data::Variant::FromString(files[i].second.ToStdString());
        Core::CallChecked([&](Core::IErrorCode** error) { return pairs->Add(&metadata, &path, error); });
    }
    return Platform::IO::CreateMultiSerializedFileStream(pairs.GetRaw());
}

} // namespace

void HttpStorageClientImpl::UploadInBatches(const UploadList& files, Api::Services::SyncFileComparison comparison,
                                            std::uint64_t maxBatchSize) const {
    // The batch is a list of indices, so that files keep their order within a container.
    std::vector<std::size_t> batch;
    std::uint64_t total = 0;
    auto sendBatch = [&] {
        UploadList selected;
        selected.reserve(batch.size());
        for (std::size_t index : batch)
            selected.push_back(files[index]);
        UploadStream(ContainerOf(selected, 0, selected.size()), comparison);
        LogAt(Platform::Logger::LevelInfo, FillPlaceholders("Uploaded batch of size {}", Core::FormatSize(total)));
        batch.clear();
        total = 0;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Platform::IO::FileMetadata& metadata = files[i].first;
        const std::uint64_t size = metadata.GetSize() + metadata.GetJsonLength();
        if (size > maxBatchSize) {
            LogAt(Platform::Logger::LevelInfo,
                  FillPlaceholders(
                      "File '{}' with total size of {} is too large for batching! Uploading it separately...",
                      metadata.GetName(), Core::FormatSize(size)));
            UploadStream(ContainerOf(files, i, i + 1), comparison);
            LogAt(Platform::Logger::LevelInfo,
                  FillPlaceholders("Uploaded file '{}' of size {}", metadata.GetName(), Core::FormatSize(size)));
            continue;
        }
        if (total + size > maxBatchSize)
            sendBatch();
        batch.push_back(i);
        total += size;
    }
    if (!batch.empty())
        sendBatch();
}

Core::Ptr<Platform::Interfaces::IHttpRequest>
HttpStorageClientImpl::CreateDownloadRequest(const std::vector<Data::String>& paths, bool ignoreSha) const {
    const Core::Ptr<Platform::Interfaces::IAcceptTypes> accept = AcceptAnything();
    const std::string body = JsonArrayOf(paths);
    const Platform::Network::Http::HttpHeaders headers = MakeHeaders(&body);
    const Core::Ptr<Platform::Interfaces::IHttpRequest> request =
        m_client.CreateRequest(MakePath(std::string("download?ignoreSha=") + (ignoreSha ? "True" : "False")),
                               RequestMethod::Post, accept.GetRaw());
    request->AddHeaders(headers.GetInterface().GetRaw());
    request->SetBody(body.data(), body.size());
    return request;
}

std::vector<Core::Ptr<Platform::Interfaces::IDeserializedFile>>
HttpStorageClientImpl::DownloadToMemory(const std::vector<Data::String>& paths, bool ignoreSha) const {
    const Core::Ptr<Platform::Interfaces::IHttpRequest> request = CreateDownloadRequest(paths, ignoreSha);
    const Core::Ptr<Platform::Interfaces::IHttpResponse> response(request->GetResponse(true));
    CheckResponse(response.GetRaw());
    Core::Ptr<Data::Interfaces::IArray> bytes;
    if (!Data_CreateArray(bytes.GetAddressOf()) || bytes.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IArray>());
    if (response->GetBodySize() > 0)
        bytes->Assign(response->GetBody(), 1, response->GetBodySize());
    Core::Ptr<Data::Interfaces::IObjectList> unpacked;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Platform::IO::DeserializeFiles(bytes.GetRaw(), unpacked.GetAddressOf(), error);
    });
    std::vector<Core::Ptr<Platform::Interfaces::IDeserializedFile>> files;
    for (std::size_t i = 0; i < unpacked->GetCount(); ++i) {
        auto* file = dynamic_cast<Platform::Interfaces::IDeserializedFile*>(unpacked->GetAt(i));
        if (file == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IDeserializedFile>());
        files.emplace_back(file);
    }
    return files;
}

Core::Ptr<Platform::Interfaces::IHttpResponseStream>
HttpStorageClientImpl::OpenDownloadStream(const std::vector<Data::String>& paths, bool ignoreSha) const {
    const Core::Ptr<Platform::Interfaces::IHttpRequest> request = CreateDownloadRequest(paths, ignoreSha);
    return WaitForResponseStream(Http::GetResponseStreamAsync(request.GetRaw()));
}

void HttpStorageClientImpl::DownloadViaTempFile(Platform::Interfaces::IHttpResponseStream* response,
                                                const std::string& target, const std::string& remotePrefix,
                                                bool asDestination, bool flatten, const fs::path& tempFolder,
                                                const std::vector<Data::String>* requested) const {
    const Platform::IO::Stream body = Platform::IO::CreateAsyncStreamWrapper(response);
    Core::Ptr<Data::Interfaces::IVariantPairList> entries;
    // The path checks of the container reader are always on.
    const std::string tempText = tempFolder.string();
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Platform::IO::DeserializeFilesToFolder(body.GetInterface().GetRaw(), tempText.c_str(), 10485760, true,
                                                      entries.GetAddressOf(), error);
    });
    const std::size_t count = entries->GetCount();
    if (requested != nullptr) {
        // Every requested file arrives, or nothing is placed and the call fails naming it.
        std::unordered_set<std::string> arrived;
        for (std::size_t i = 0; i < count; ++i) {
            Data::Variant first;
            Data::Variant second;
            Core::CallChecked([&](Core::IErrorCode** error) { return entries->GetAt(i, &first, &second, error); });
            if (auto* described = dynamic_cast<Platform::Interfaces::IFileMetadata*>(first.GetObject())) {
                std::string path = ToNormalizedGenericPath(
                    Platform::IO::FileMetadata{Core::Ptr<Platform::Interfaces::IFileMetadata>(described)}.GetPath());
                TrimPathEnds(path);
                arrived.insert(std::move(path));
            }
        }
        for (const Data::String& wanted : *requested) {
            std::string path = ToNormalizedGenericPath(wanted.ToStdString());
            TrimPathEnds(path);
            if (arrived.count(path) == 0)
                throw std::runtime_error("The service's download answer lacks the requested file " +
                                         wanted.ToStdString() + "!");
        }
    }
    const std::string prefix = ToNormalizedGenericPath(remotePrefix);
    const fs::path targetPath(target);
    for (std::size_t i = 0; i < count; ++i) {
        Data::Variant first;
        Data::Variant second;
        Core::CallChecked([&](Core::IErrorCode** error) { return entries->GetAt(i, &first, &second, error); });
        auto* described = dynamic_cast<Platform::Interfaces::IFileMetadata*>(first.GetObject());
        if (described == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IFileMetadata>());
        const Platform::IO::FileMetadata metadata{Core::Ptr<Platform::Interfaces::IFileMetadata>(described)};
        Core::Ptr<Data::Interfaces::IString> uuidText;
        Data::Structures::_UUID uuid{};
        const auto bytes = second.GetBytes16();
        static_assert(sizeof(bytes) == sizeof(uuid));
        std::memcpy(&uuid, &bytes, sizeof(uuid));
        Data_UuidToString(&uuid, uuidText.GetAddressOf());
        const fs::path temporary = tempFolder / Data::String::ToStdString(uuidText.GetRaw());

        std::string relative = ToNormalizedGenericPath(metadata.GetPath());
        if (prefix != "/" && !prefix.empty() && relative.compare(0, prefix.size(), prefix) == 0)
            relative.erase(0, prefix.size());
        const std::string name = metadata.GetName();
        if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
            throw std::runtime_error("Refused to place downloaded file named '" + name + "'");
        std::string destination = JoinPathsNormalized(target, relative);
        if (!flatten && !asDestination)
            CheckPlacement(targetPath, relative);
        bool targetIsDirectory = false;
        const bool targetExists = Platform::IO::FileExists(target.c_str(), &targetIsDirectory);
        if (!asDestination && !flatten) {
            const fs::path parent = fs::path(destination).parent_path();
            bool parentIsDirectory = false;
            if (!Platform::IO::FileExists(parent.string().c_str(), &parentIsDirectory) || !parentIsDirectory)
                Platform::IO::CreateDirectories(parent.string().c_str(), nullptr);
        }
        if (asDestination)
            destination = targetExists && targetIsDirectory ? JoinPathsNormalized(target, name) : target;
        else if (flatten)
            destination = JoinPathsNormalized(target, name);

        Core::ErrorCode moveError;
        if (!Platform::IO::MovePath(temporary.string().c_str(), destination.c_str(), true, moveError.GetAddressOf())) {
            const std::int64_t code = moveError ? moveError.GetCode() : 2147483648LL;
            FailPlacement(FillPlaceholders("Couldn't move the temp file from {} to {} (Ec: {} {})", temporary.string(),
                                           destination, code, moveError ? std::string(moveError.GetMessage()) : ""));
        }
        FinishPlacedFile(destination, MillisecondsOf(metadata));
    }
}

void HttpStorageClientImpl::DownloadThroughTempFolder(const std::vector<Data::String>& paths, const std::string& target,
                                                      const std::string& remotePrefix, bool asDestination,
                                                      bool ignoreSha) const {
    const std::string name = NewUuidText() + ".tmp/";
    const std::string folderText = asDestination ? target + name : target + "/" + name;
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(fs::path(folderText), ec);
    if (ec)
        throw fs::filesystem_error("weakly_canonical", fs::path(folderText), ec);
    if (!folder.is_absolute())
        folder = fs::absolute(folder);
    fs::create_directories(folder);
    struct Remover {
        fs::path Folder;
        ~Remover() {
            std::error_code ignored;
            fs::remove_all(Folder, ignored);
        }
    } remover{folder};
    const Core::Ptr<Platform::Interfaces::IHttpResponseStream> response = OpenDownloadStream(paths, ignoreSha);
    CheckResponseStream(response.GetRaw());
    DownloadViaTempFile(response.GetRaw(), target, remotePrefix, asDestination, false, folder, &paths);
}

} // namespace ZR::Network::impl
