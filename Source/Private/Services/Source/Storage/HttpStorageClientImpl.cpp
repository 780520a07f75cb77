#include "HttpStorageClientImpl.h"

#include "../Network/UrlText.h"
#include <ZR/Services/HttpReaders.h>

#include "StorageUtilities.h"
#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <Data/Variant.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/Url.h>
#include <Platform/Streams/AsyncStreamWrapper.h>

#include <stdexcept>
#include <utility>

namespace ZR::Network::impl {

namespace {

constexpr const char* UserAgent = "HttpClient/1.0";

[[noreturn]] void NotImplemented() { throw std::runtime_error("Function not implemented"); }

// The host of an authority without its port; brackets of an IPv6 address are kept.
std::string HostWithoutPort(const std::string& authority) {
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        return close == std::string::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

Core::Ptr<Data::Interfaces::IObjectList> NewObjectList() {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    if (!Data_CreateObjectList(list.GetAddressOf()) || list.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IObjectList>());
    return list;
}

std::vector<std::string> TextsOf(Data::Interfaces::IObjectList& list) {
    std::vector<std::string> texts;
    const std::size_t count = list.GetCount();
    texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto* text = dynamic_cast<Data::Interfaces::IString*>(list.GetAt(i));
        if (text == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
        texts.push_back(Data::String::ToStdString(text));
    }
    return texts;
}

Core::Ptr<Data::Interfaces::IVariantDictionary>
ToDictionary(const std::unordered_map<std::string, Data::Array>& hashes) {
    Core::Ptr<Data::Interfaces::IVariantDictionary> dictionary;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Data_CreateVariantDictionary(dictionary.GetAddressOf(), error); });
    for (const auto& [path, bytes] : hashes) {
        const Data::Variant key = Data::Variant::FromString(path);
        const Data::Variant value(bytes.GetInterface());
        Core::ErrorCode failure;
        dictionary->Add(&key, &value, failure.GetAddressOf());
        if (failure)
            throw std::runtime_error(std::string(failure.GetMessage()));
    }
    return dictionary;
}

template <class T>
Core::Ptr<Data::Interfaces::IObjectList> ToObjectList(const std::vector<Core::Ptr<T>>& items) {
    Core::Ptr<Data::Interfaces::IObjectList> list = NewObjectList();
    for (const auto& item : items)
        list->Add(item.GetRaw());
    return list;
}

} // namespace

std::string EncodeStoragePath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        throw std::runtime_error("Storage path must not contain a zero byte!");
    // A dot segment would let a request reach another endpoint of the service.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..")
            throw std::runtime_error("Storage path '" + std::string(path) +
                                     "' must not contain the segments \".\" or \"..\"!");
        start = end + 1;
    }
    return UrlText::EncodePath(path);
}

HttpStorageClientImpl::HttpStorageClientImpl(std::string_view server) : m_url(server) {
    std::string path = UrlText::GetPath(m_url);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    m_basePath = std::move(path);
    m_client = Platform::Network::Http::HttpClient::Create(std::string(server), UserAgent);
    m_client->SetReceiveTimeout(-1);
    m_client->SetSendTimeout(-1);
    const std::string scheme = Core::ToLower(UrlText::GetScheme(m_url));
    m_keyAllowed = scheme == "https" || Platform::Network::IsLoopbackHost(HostWithoutPort(UrlText::GetHost(m_url)));
}

std::string HttpStorageClientImpl::MakePath(std::string_view tail) const {
    return m_basePath.empty() ? "/" + std::string(tail) : "/" + m_basePath + "/" + std::string(tail);
}

Platform::Network::Http::HttpHeaders HttpStorageClientImpl::MakeHeaders(const std::string* body) const {
    Platform::Network::Http::HttpHeaders headers;
    if (body != nullptr) {
        headers.Add("Content-Type", "application/json");
        headers.Add("Content-Length", std::to_string(body->size()));
        headers.Add("Accept-Encoding", Http::AcceptedEncodings());
    }
    const Core::Ptr<Data::Interfaces::ISecureString> key = m_apiKey;
    if (!key.IsEmpty()) {
        if (!m_keyAllowed)
            throw std::runtime_error("The API key is not sent over plain http except to this machine");
        // The plain key lives only while the header is made; the revealed string wipes itself.
        Core::Ptr<Data::Interfaces::IString> text;
        Core::CallChecked([&](Core::IErrorCode** error) { return key->GetText(text.GetAddressOf(), error); });
        const char* plain = text.IsEmpty() ? nullptr : text->GetUtf8();
        headers.Add("x-api-key", plain != nullptr ? std::string_view(plain) : std::string_view());
    }
    return headers;
}

Core::Ptr<Platform::Interfaces::IHttpResponse> HttpStorageClientImpl::Send(Platform::Interfaces::RequestMethod method,
                                                                           const std::string& path,
                                                                           std::uint32_t acceptType,
                                                                           const std::string* body, bool async) const {
    Core::Ptr<Platform::Interfaces::IAcceptTypes> accept;
    if (!Platform::Network::Http::CreateAcceptTypes(accept.GetAddressOf()) || accept.IsEmpty())
        throw std::runtime_error("Request failed");
    Http::AddAcceptType(accept.GetRaw(), acceptType);
    // Headers first: a refused key fails before anything is created.
    const Platform::Network::Http::HttpHeaders headers = MakeHeaders(body);
    const Core::Ptr<Platform::Interfaces::IHttpRequest> request = m_client.CreateRequest(path, method, accept.GetRaw());
    if (!headers.IsEmpty() && headers.GetCount() > 0)
        request->AddHeaders(headers.GetInterface().GetRaw());
    if (body != nullptr)
        request->SetBody(body->data(), body->size());
    if (!async)
        return Core::Ptr<Platform::Interfaces::IHttpResponse>(request->GetResponse(true));
    Core::Ptr<Platform::Interfaces::IAsyncTask> started;
    if (!request->GetResponseAsync(started.GetAddressOf()) || started.IsEmpty())
        throw std::runtime_error("Failed to create response!");
    const Platform::Threading::AsyncTask task(started);
    task.Wait(-1);
    if (!task.IsCompleted() || task.IsFailed() || task.IsCancelled()) {
        const std::string message = task.GetErrorMessage();
        throw std::runtime_error(message.empty() ? std::string("Request failed") : message);
    }
    const Data::Variant result = task.GetResult();
    Core::IObject* object = result.GetKind() == Data::Structures::ValueKind::Reference ? result.GetObject() : nullptr;
    return Core::Ptr<Platform::Interfaces::IHttpResponse>(dynamic_cast<Platform::Interfaces::IHttpResponse*>(object));
}

void HttpStorageClientImpl::CheckResponse(Platform::Interfaces::IHttpResponse* response) {
    if (response == nullptr)
        throw std::runtime_error("Server did not return any response!");
    const std::int32_t status = response->GetStatusCode();
    if (status != 200) {
        const auto* body = reinterpret_cast<const char*>(response->GetBody());
        const std::string text = body != nullptr ? std::string(body, response->GetBodySize()) : std::string();
        throw std::runtime_error("Http returned status " + std::to_string(status) + " with message: " + text);
    }
}

void HttpStorageClientImpl::_abi_SetApiKey(Data::Interfaces::ISecureString* key, Core::IErrorCode**) {
    Core::Ptr<Data::Interfaces::ISecureString> incoming(key);
    std::swap(m_apiKey, incoming);
}

bool HttpStorageClientImpl::_abi_GetHashes(Data::Interfaces::IObjectList* paths,
                                           Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(paths);
        Core::CheckOutPointer(out);
        ToDictionary(GetHashes(TextsOf(*paths))).MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_GetAllHashes(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        ToDictionary(GetAllHashes()).MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_ListFiles(const char* path, bool recursive, Data::Interfaces::IObjectList** out,
                                           Core::IErrorCode** error) {
    return _abi_ListPaths(path, recursive, false, out, error);
}

bool HttpStorageClientImpl::_abi_ListAllFiles(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return _abi_ListFiles("/", true, out, error);
}

bool HttpStorageClientImpl::_abi_GetMetadata(Data::Interfaces::IObjectList* paths, Data::Interfaces::IObjectList** out,
                                             bool ignoreSha, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(paths);
        Core::CheckOutPointer(out);
        ToObjectList(GetMetadata(TextsOf(*paths), ignoreSha)).MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_GetAllMetadata(Data::Interfaces::IObjectList** out, bool ignoreSha,
                                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        ToObjectList(GetAllMetadata(ignoreSha)).MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_ListPaths(const char* path, bool recursive, bool includeDirectories,
                                           Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IObjectList> list = NewObjectList();
        for (const std::string& text : List(path, recursive, includeDirectories)) {
            Core::Ptr<Data::Interfaces::IString> string;
            Data_CreateString(string.GetAddressOf());
            if (string.IsEmpty())
                Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
            string->SetUtf8(text.data(), text.size());
            list->Add(string.GetRaw());
        }
        list.MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_ListEntries(const char* path, bool recursive, bool includeDirectories,
                                             Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::Ptr<Data::Interfaces::IObjectList> list = ListDetailed(path, recursive, includeDirectories);
        Core::CheckOutPointer(out);
        list.MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_GetPathInfo(const char* path, Interfaces::IPathInfo** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::Ptr<Interfaces::IPathInfo> info = GetPathInfo(path);
        Core::CheckOutPointer(out);
        if (!info.IsEmpty())
            info.MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_Reserved1(void*, void*, void*, void*, void*, void*, void*, Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { NotImplemented(); });
}

bool HttpStorageClientImpl::_abi_Reserved2(void*, void*, Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { NotImplemented(); });
}

bool HttpStorageClientImpl::_abi_DownloadFiles(const char* remotePath, const char* localPath, bool recursive,
                                               bool replaceChanged, Api::Services::SyncFileComparison comparison,
                                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(localPath);
        Core::CheckNotNull(remotePath);
        const Platform::Network::Url remote(remotePath);
        // The local location is parsed here too, so that a malformed one fails before any request.
        const Platform::Network::Url local(localPath);
        DownloadFiles(remote, localPath, comparison, recursive, replaceChanged);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_DownloadToMemory(Data::Interfaces::IObjectList* paths,
                                                  Data::Interfaces::IObjectList** out, bool ignoreSha,
                                                  Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(paths);
        Core::CheckOutPointer(out);
        ToObjectList(DownloadToMemory(ToDataStrings(TextsOf(*paths)), ignoreSha)).MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_UploadFiles(const char* localPath, const char* remotePath, bool recursive,
                                             bool replaceChanged, Api::Services::SyncFileComparison comparison,
                                             Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(localPath);
        Core::CheckNotNull(remotePath);
        const Platform::Network::Url local(localPath);
        const Platform::Network::Url remote(remotePath);
        UploadFiles(localPath, remote, comparison, recursive, replaceChanged, 1073741824);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_UploadArray(Data::Interfaces::IArray* package,
                                             Api::Services::SyncFileComparison comparison, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(package);
        UploadStream(Platform::IO::CreateArrayStream(package, true, false), comparison);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_SyncFolderFiles(const char* localFolder, Data::Interfaces::IObjectList* paths,
                                                 ConflictResolveStrategy strategy,
                                                 Api::Services::SyncFileComparison comparison,
                                                 Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(localFolder);
        std::vector<std::string> names;
        if (paths != nullptr && paths->GetCount() > 0)
            names = TextsOf(*paths);
        SyncFolder(localFolder, names, strategy, comparison);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_SyncFolder(const char* localFolder, ConflictResolveStrategy strategy,
                                            Api::Services::SyncFileComparison comparison, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(localFolder);
        SyncFolder(localFolder, {}, strategy, comparison);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_UploadStream(Platform::Interfaces::IStream* package,
                                              Api::Services::SyncFileComparison comparison, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(package);
        UploadStream(Platform::IO::Stream(Core::Ptr<Platform::Interfaces::IStream>(package)), comparison);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_DownloadToStream(Data::Interfaces::IObjectList* paths,
                                                  Platform::Interfaces::IStream** out, bool ignoreSha,
                                                  Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(paths);
        const std::vector<Data::String> requested = ToDataStrings(TextsOf(*paths));
        const Core::Ptr<Platform::Interfaces::IHttpResponseStream> response = OpenDownloadStream(requested, ignoreSha);
        CheckResponseStream(response.GetRaw());
        const Platform::IO::Stream body = Platform::IO::CreateAsyncStreamWrapper(response.GetRaw());
        Core::CheckOutPointer(out);
        Core::Ptr<Platform::Interfaces::IStream>(body.GetInterface()).MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_DownloadToFolder(Data::Interfaces::IObjectList* paths, const char* localFolder,
                                                  bool flatten, bool ignoreSha, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(paths);
        Core::CheckNotNull(localFolder);
        const std::vector<Data::String> requested = ToDataStrings(TextsOf(*paths));
        const Core::Ptr<Platform::Interfaces::IHttpResponseStream> response = OpenDownloadStream(requested, ignoreSha);
        CheckResponseStream(response.GetRaw());
        Data::Structures::_UUID uuid{};
        Data_NewUuid(&uuid);
        Core::Ptr<Data::Interfaces::IString> uuidText;
        Data_UuidToString(&uuid, uuidText.GetAddressOf());
        const std::string folderText =
            std::string(localFolder) + "/.tmp_" + Data::String::ToStdString(uuidText.GetRaw()) + "/";
        std::filesystem::path folder = std::filesystem::weakly_canonical(folderText);
        if (!folder.is_absolute())
            folder = std::filesystem::absolute(folder);
        std::filesystem::create_directories(folder);
        struct Remover {
            std::filesystem::path Folder;
            ~Remover() {
                std::error_code ignored;
                std::filesystem::remove_all(Folder, ignored);
            }
        } remover{folder};
        DownloadViaTempFile(response.GetRaw(), localFolder, "", false, flatten, folder, &requested);
        return true;
    });
}

} // namespace ZR::Network::impl
