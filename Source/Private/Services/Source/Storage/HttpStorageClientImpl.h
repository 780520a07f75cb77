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
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Streams/MultiFileStream.h>
#include <Platform/Streams/Stream.h>
#include <ZR/Interfaces/IStorageServices.h>

#include <cstdint>
#include <filesystem>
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
    // The same for a streamed response: "Http returned status %d".
    static void CheckResponseStream(Platform::Interfaces::IHttpResponseStream* response);

    // Uploads and downloads of multi-file containers; each throws on failure.
    using UploadPair = std::pair<Platform::IO::FileMetadata, Data::String>;
    using UploadList = std::vector<UploadPair>;
    // The local files a path or URL text names; a bare path keeps whether it is absolute,
    // which the parsed URL no longer tells.
    std::vector<std::string> FindLocalFiles(const std::string& location, bool recursive, bool mustExist) const;
    // Sends the container; the response stream once the service answered (not checked).
    Core::Ptr<Platform::Interfaces::IHttpResponseStream>
    UploadAsync(const Platform::IO::Stream& container, Api::Services::SyncFileComparison comparison) const;
    void UploadStream(const Platform::IO::Stream& container, Api::Services::SyncFileComparison comparison) const;
    void UploadInBatches(const UploadList& files, Api::Services::SyncFileComparison comparison,
                         std::uint64_t maxBatchSize) const;
    std::vector<Core::Ptr<Platform::Interfaces::IDeserializedFile>>
    DownloadToMemory(const std::vector<Data::String>& paths, bool ignoreSha) const;
    Core::Ptr<Platform::Interfaces::IHttpResponseStream> OpenDownloadStream(const std::vector<Data::String>& paths,
                                                                            bool ignoreSha) const;
    // Places the files of a download answer; with requested, each of those paths must be
    // among them, or nothing is placed.
    void DownloadViaTempFile(Platform::Interfaces::IHttpResponseStream* response, const std::string& target,
                             const std::string& remotePrefix, bool asDestination, bool flatten,
                             const std::filesystem::path& tempFolder,
                             const std::vector<Data::String>* requested = nullptr) const;
    void DownloadThroughTempFolder(const std::vector<Data::String>& paths, const std::string& target,
                                   const std::string& remotePrefix, bool asDestination, bool ignoreSha) const;

    // Transfers of file sets and the folder synchronisation.
    void UploadFiles(const std::string& localPath, const Platform::Network::Url& remotePath,
                     Api::Services::SyncFileComparison comparison, bool recursive, bool replaceChanged,
                     std::uint64_t maxBatchSize) const;
    void DownloadFiles(const Platform::Network::Url& remotePath, const std::string& localPath,
                       Api::Services::SyncFileComparison comparison, bool recursive, bool replaceChanged) const;
    void SyncFolder(const std::string& folder, const std::vector<std::string>& names, ConflictResolveStrategy strategy,
                    Api::Services::SyncFileComparison comparison) const;
    std::vector<Platform::IO::FileMetadata>
    ScanLocalFolder(const std::string& folder, const std::vector<std::string>& names, bool ignoreSha) const;

    // Containers longer than this go out with chunked transfer encoding.
    static constexpr std::uint64_t ChunkedTransferThreshold = 2000000000;
    // For tests: another threshold, so that both framings are seen without 2 GB bodies.
    void SetChunkedTransferThreshold(std::uint64_t bytes) noexcept { m_chunkedThreshold = bytes; }

    // One entry of a directory answer per path: (path, error or null).
    struct PathResults {
        Core::Ptr<Data::Interfaces::IVariantPairList> Results;
        Core::Ptr<Core::IErrorCode> Error;
    };
    PathResults DeleteDirectories(Data::Interfaces::IObjectList& paths, bool recursive) const;
    PathResults CreateDirectories(Data::Interfaces::IObjectList& paths) const;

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
    Core::Ptr<Platform::Interfaces::IAcceptTypes> AcceptAnything() const;
    Core::Ptr<Platform::Interfaces::IHttpRequest> CreateDownloadRequest(const std::vector<Data::String>& paths,
                                                                        bool ignoreSha) const;
    PathResults PostPathList(Data::Interfaces::IObjectList& paths, const std::string& path) const;
    // Sends a single-file request and turns its outcome into null (2xx) or an error.
    Core::Ptr<Core::IErrorCode> SingleFileOutcome(Platform::Interfaces::RequestMethod method, const std::string& path,
                                                  Platform::Interfaces::IStream* content) const;

    Platform::Network::Http::HttpClient m_client;
    Platform::Network::Url m_url;
    Core::Ptr<Data::Interfaces::ISecureString> m_apiKey;
    std::string m_basePath;   // without leading or trailing slash
    bool m_keyAllowed = true; // false for plain http to another machine
    std::uint64_t m_chunkedThreshold = ChunkedTransferThreshold;
};

// A storage path as it goes into a request: refused when a segment is "." or ".."
// (split at "/" and "\"), or when it holds a zero byte; otherwise percent-encoded with
// "/" kept.
std::string EncodeStoragePath(std::string_view path);

// The file-system path of a local location: a bare path as given ('\\' as '/'), the
// path of a file URL from the root, the path of any other URL as it parses.
std::string LocalPathOf(std::string_view location);

} // namespace ZR::Network::impl
