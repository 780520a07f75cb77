#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpClient.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Windows::Network::Http {

// The session and connection a request was created under. Closing them (Close,
// Disconnect, or an Open or Connect that replaces them) cancels the requests in
// flight under them and keeps their unsent requests from going out.
class ConnectionScope {
public:
    // A running request (an IHttpRequest or IHttpRequestStream, kept alive by its
    // transfer until Leave); false once the scope is closed.
    bool Enter(Core::IObject* request);
    void Leave(Core::IObject* request);
    // Cancels every request that entered and did not leave.
    void Close();

private:
    std::mutex m_mutex;
    bool m_closed = false;
    std::vector<Core::IObject*> m_running;
};

// What a request takes over from its client when it is created.
struct HttpRequestSettings {
    std::string Url; // scheme, host, port and path
    bool Secure = false;
    std::int32_t ProxyKind = 1;
    std::string UserAgent;
    std::int32_t ResolveTimeout = 0;
    std::int32_t ConnectTimeout = 0;
    std::int32_t SendTimeout = 0;
    std::int32_t ReceiveTimeout = 0;
    std::shared_ptr<ConnectionScope> Scope;
};

// Options every transfer of a client gets: http and https only, redirects left to the
// caller, TLS 1.2 or later with peer and host verification, HTTP/2 over TLS, gzip and
// deflate, the session's user agent, proxy and time-outs. `easy` is a CURL handle.
void ApplyTransferSettings(void* easy, const HttpRequestSettings& settings, char* errorBuffer);

// HTTP client over libcurl: a session (user agent, proxy kind, time-outs) with one
// host and port. Requests run on the module's I/O thread (the process's engine in Outside.Http).
class HttpClientImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpClient> {
public:
    static constexpr std::uint32_t SecureFlag = 0x00800000;

    HttpClientImpl() = default;

    bool Open(const char* userAgent, std::int32_t proxyKind) override;
    void Close() override;
    bool Connect(const char* host, std::int32_t port) override;
    bool ConnectUrl(const char* url) override;
    void Disconnect() override;
    void SetSecure(bool secure) override;
    bool IsSecure() override { return m_secureFlag == SecureFlag; }
    bool CreateRequest(const char* path, Interfaces::IAcceptTypes* acceptTypes, Interfaces::RequestMethod method,
                       Interfaces::IHttpRequest** request) override;
    void SetResolveTimeout(std::int32_t milliseconds) override { m_resolveTimeout = milliseconds; }
    void SetConnectTimeout(std::int32_t milliseconds) override { m_connectTimeout = milliseconds; }
    void SetSendTimeout(std::int32_t milliseconds) override { m_sendTimeout = milliseconds; }
    void SetReceiveTimeout(std::int32_t milliseconds) override { m_receiveTimeout = milliseconds; }
    std::int32_t GetResolveTimeout() override { return m_resolveTimeout; }
    std::int32_t GetConnectTimeout() override { return m_connectTimeout; }
    std::int32_t GetSendTimeout() override { return m_sendTimeout; }
    std::int32_t GetReceiveTimeout() override { return m_receiveTimeout; }
    const char* GetUserAgent() override { return m_userAgent.c_str(); }
    const char* GetBaseUrl() override { return m_baseUrl.c_str(); }
    bool CreateRequestStream(const char* path, Interfaces::IAcceptTypes* acceptTypes, Interfaces::RequestMethod method,
                             Interfaces::IHttpRequestStream** request, Core::IErrorCode** error) override;

    // The settings of a new request to the path; throws "Invalid session",
    // "Invalid connection handle" or for a path that could leave the host.
    HttpRequestSettings MakeRequestSettings(const char* path, Interfaces::RequestMethod method);

private:
    ~HttpClientImpl() override = default;
    void CloseScope();
    void RebuildBaseUrl();
    bool ConnectStored();

    std::int32_t m_resolveTimeout = 0;
    std::int32_t m_connectTimeout = 60000;
    std::int32_t m_sendTimeout = 30000;
    std::int32_t m_receiveTimeout = 30000;
    bool m_sessionOpen = false;
    bool m_connected = false;
    std::uint32_t m_secureFlag = 0;
    std::int32_t m_proxyKind = 1;
    std::string m_userAgent;
    std::string m_host;
    std::string m_baseUrl;
    std::int32_t m_port = 0;
    std::shared_ptr<ConnectionScope> m_scope = std::make_shared<ConnectionScope>();
};

// The enumerator name of a method ("Get", "Post", ...); empty for unknown values.
const char* GetMethodName(Interfaces::RequestMethod method) noexcept;

} // namespace Platform::Windows::Network::Http
