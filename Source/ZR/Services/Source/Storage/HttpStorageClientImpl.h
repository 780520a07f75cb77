#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Array.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/JsonObject.h>
#include <Data/String.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/Url.h>
#include <Platform/Interfaces/IFileMetadata.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <ZR/Interfaces/IStorageServices.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ZR::Network::impl {

// Client of the storage service under one root address: every operation is one or a
// few blocking requests through one HTTP client, each with its own header set, the API
// key revealed only while that set is made. Requests never follow redirects.
class HttpStorageClientImpl final : public Core::impl::ObjectImpl<Interfaces::IStorageServices2> {
public:
    // Parses the address and connects; throws the platform's text on failure.
    explicit HttpStorageClientImpl(std::string_view server);

    bool _abi_GetHashes(Data::Interfaces::IObjectList* paths, Data::Interfaces::IVariantDictionary** out,
                        Core::IErrorCode** error) override;
    bool _abi_GetAllHashes(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) override;
    bool _abi_ListFiles(const char* path, bool recursive, Data::Interfaces::IObjectList** out,
                        Core::IErrorCode** error) override;
    bool _abi_ListAllFiles(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool _abi_DownloadFiles(const char* remotePath, const char* localPath, bool recursive, bool replaceChanged,
                            Api::Services::SyncFileComparison comparison, Core::IErrorCode** error) override;
    bool _abi_DownloadToMemory(Data::Interfaces::IObjectList* paths, Data::Interfaces::IObjectList** out,
                               bool ignoreSha, Core::IErrorCode** error) override;
    bool _abi_UploadFiles(const char* localPath, const char* remotePath, bool recursive, bool replaceChanged,
                          Api::Services::SyncFileComparison comparison, Core::IErrorCode** error) override;
    bool _abi_UploadArray(Data::Interfaces::IArray* package, Api::Services::SyncFileComparison comparison,
                          Core::IErrorCode** error) override;
    bool _abi_SyncFolderFiles(const char* localFolder, Data::Interfaces::IObjectList* paths,
                              ConflictResolveStrategy strategy, Api::Services::SyncFileComparison comparison,
                              Core::IErrorCode** error) override;
    bool _abi_SyncFolder(const char* localFolder, ConflictResolveStrategy strategy,
                         Api::Services::SyncFileComparison comparison, Core::IErrorCode** error) override;
    bool _abi_GetMetadata(Data::Interfaces::IObjectList* paths, Data::Interfaces::IObjectList** out, bool ignoreSha,
                          Core::IErrorCode** error) override;
    bool _abi_GetAllMetadata(Data::Interfaces::IObjectList** out, bool ignoreSha, Core::IErrorCode** error) override;
    void _abi_SetApiKey(Data::Interfaces::ISecureString* key, Core::IErrorCode** error) override;

    bool _abi_UploadStream(Platform::Interfaces::IStream* package, Api::Services::SyncFileComparison comparison,
                           Core::IErrorCode** error) override;
    bool _abi_ListPaths(const char* path, bool recursive, bool includeDirectories, Data::Interfaces::IObjectList** out,
                        Core::IErrorCode** error) override;
    bool _abi_DownloadToStream(Data::Interfaces::IObjectList* paths, Platform::Interfaces::IStream** out,
                               bool ignoreSha, Core::IErrorCode** error) override;
    bool _abi_Reserved1(void*, void*, void*, void*, void*, void*, void*, Core::IErrorCode** error) override;
    bool _abi_DownloadToFolder(Data::Interfaces::IObjectList* paths, const char* localFolder, bool flatten,
                               bool ignoreSha, Core::IErrorCode** error) override;

    bool _abi_GetFileContent(const char* path, Platform::Interfaces::IStream** out, Core::IErrorCode** error) override;
    bool _abi_OpenRandomAccessStream(const char* serverPath, Platform::Interfaces::IStream** out,
                                     Core::IErrorCode** error) override;
    bool _abi_PutFileContent(const char* path, Platform::Interfaces::IStream* content,
                             Core::IErrorCode** error) override;
    bool _abi_RemoveFile(const char* path, Core::IErrorCode** error) override;
    bool _abi_Reserved2(void*, void*, Core::IErrorCode** error) override;
    bool _abi_DeleteDirectory(const char* path, bool recursive, Core::IErrorCode** error) override;
    bool _abi_DeleteDirectories(Data::Interfaces::IObjectList* paths, Data::Interfaces::IVariantPairList** out,
                                bool recursive, Core::IErrorCode** error) override;
    bool _abi_MakeDirectory(const char* path, Core::IErrorCode** error) override;
    bool _abi_MakeDirectories(Data::Interfaces::IObjectList* paths, Data::Interfaces::IVariantPairList** out,
                              Core::IErrorCode** error) override;
    bool _abi_ListEntries(const char* path, bool recursive, bool includeDirectories,
                          Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool _abi_GetPathInfo(const char* path, Interfaces::IPathInfo** out, Core::IErrorCode** error) override;

    // Queries; each throws on failure.
    std::vector<std::string> List(std::string_view path, bool recursive, bool includeDirectories) const;
    Core::Ptr<Data::Interfaces::IObjectList> ListDetailed(std::string_view path, bool recursive,
                                                          bool includeDirectories) const;
    // Null when the path does not exist.
    Core::Ptr<Interfaces::IPathInfo> GetPathInfo(std::string_view path) const;
    std::unordered_map<std::string, Data::Array> GetHashes(const std::vector<std::string>& paths) const;
    std::unordered_map<std::string, Data::Array> GetAllHashes() const;
    std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>> GetAllMetadata(bool ignoreSha) const;
    std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>> GetMetadata(const std::vector<std::string>& paths,
                                                                            bool ignoreSha) const;
    std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>> GetMetadata(const std::vector<Data::String>& paths,
                                                                            bool ignoreSha) const;
    static std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>>
    ReadMetadataResponse(Platform::Interfaces::IHttpResponse* response);

    // "Server did not return any response!" without a response, "Http returned status
    // %d with message: %s" for any status but 200.
    static void CheckResponse(Platform::Interfaces::IHttpResponse* response);

    // The request path: "/", the service base path and the tail, without a doubled slash.
    std::string MakePath(std::string_view tail) const;
    // The header set of one request: with a body, its content type and length and the
    // accepted encodings first; then "x-api-key" when a key object is held.
    Platform::Network::Http::HttpHeaders MakeHeaders(const std::string* body) const;

private:
    ~HttpStorageClientImpl() override = default;

    // A request to the path with one accepted type, the header set and the body; async
    // waits on the response task, otherwise the request is sent synchronously.
    Core::Ptr<Platform::Interfaces::IHttpResponse> Send(Platform::Interfaces::RequestMethod method,
                                                        const std::string& path, std::uint32_t acceptType,
                                                        const std::string* body, bool async) const;
    // The checked answer parsed as JSON.
    Data::JsonObject SendForJson(Platform::Interfaces::RequestMethod method, const std::string& path,
                                 std::uint32_t acceptType, const std::string* body, bool async) const;
    std::unordered_map<std::string, Data::Array> ReadHashes(const Data::JsonObject& answer) const;

    Platform::Network::Http::HttpClient m_client;
    Platform::Network::Url m_url;
    Core::Ptr<Data::Interfaces::ISecureString> m_apiKey;
    std::string m_basePath;   // without leading or trailing slash
    bool m_keyAllowed = true; // false for plain http to another machine
};

// A storage path as it goes into a request: refused when a segment is "." or ".."
// (split at "/" and "\"), or when it holds a zero byte; otherwise percent-encoded with
// "/" kept.
std::string EncodeStoragePath(std::string_view path);

} // namespace ZR::Network::impl
