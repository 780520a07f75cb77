#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Variant.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/Url.h>
#include <Platform/Threading/AsyncTask.h>
#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>

#include <functional>
#include <string>
#include <string_view>

namespace ZR::Network::impl {

// Client of the direct database access service: one HTTP client connected to the
// service's host, a fresh request per operation, the API key revealed only to build
// a request's header. Requests never follow redirects: an answer that is not 2xx
// fails its task.
class DirectDatabaseAccessServicesImpl final
    : public Core::impl::ObjectImpl<Interfaces::IDirectDatabaseAccessServices> {
public:
    // Parses the address and connects; throws the platform's text on failure.
    explicit DirectDatabaseAccessServicesImpl(std::string_view serviceAddress);

    void SetApiKey(Data::Interfaces::ISecureString* key, Core::IErrorCode** error) override;
    Platform::Interfaces::IUrl* GetUrl() override;
    bool GetDatabasesAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool GetDatabaseNamesAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool GetDatabaseTablesAsync(const char* database, Platform::Interfaces::IAsyncTask** task,
                                Core::IErrorCode** error) override;
    bool GetDatabaseTableColumnsAsync(const char* database, const char* table, Platform::Interfaces::IAsyncTask** task,
                                      Core::IErrorCode** error) override;
    void QueryAsync(const char* database, const char* query, std::uint64_t querySize,
                    Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    void ExecuteAsync(const char* database, const char* statement, std::uint64_t statementSize,
                      Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    void QueryMultipleAsync(const char* database, Data::Interfaces::IVariantPairList* statements,
                            Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    void ExecuteMultipleAsync(const char* database, Data::Interfaces::IVariantPairList* statements,
                              Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool StreamAsync(const char* database, Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool GetApiKey(Data::Interfaces::ISecureString** key, Core::IErrorCode** error) override;

    // How a successful answer becomes the task's result.
    enum class Reader { Json, Csv, Bytes };
    using Conversion = std::function<Data::Variant(const Data::Variant&)>;

private:
    ~DirectDatabaseAccessServicesImpl() override = default;

    // "/<service path>/<tail>", with no doubled slash when the service path is empty.
    std::string MakePath(const std::string& tail) const;
    Platform::Network::Http::HttpHeaders MakeHeaders(bool post) const;
    Core::Ptr<Platform::Interfaces::IHttpRequestStream>
    CreateRequest(const std::string& path, Platform::Interfaces::RequestMethod method, std::uint32_t acceptType) const;
    Platform::Threading::AsyncTask GetJson(const std::string& tail, Conversion conversion) const;
    Platform::Threading::AsyncTask Post(const std::string& path, std::string body, Reader reader) const;
    void Single(const char* database, const char* text, std::uint64_t size, const char* last,
                Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) const;
    void Multiple(const char* database, Data::Interfaces::IVariantPairList* statements, const char* last,
                  Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) const;

    Platform::Network::Url m_url;
    std::string m_servicePath; // without leading or trailing slash
    Platform::Network::Http::HttpClient m_client;
    Core::Ptr<Data::Interfaces::ISecureString> m_apiKey;
};

// A database or table name as one path segment; empty, "." and ".." are refused.
std::string EncodeName(const char* name, const char* what);

} // namespace ZR::Network::impl
