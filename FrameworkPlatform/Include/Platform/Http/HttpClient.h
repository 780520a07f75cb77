#pragma once

#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Interfaces/IHttpResponse.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Platform::Network::Http {

// A new client with its session open (user agent, proxy kind); false without an
// out-parameter or when it is occupied.
bool CreateHttpClient(Interfaces::IHttpClient** client);

// Value type around an IHttpClient.
class HttpClient {
public:
    HttpClient() = default;
    explicit HttpClient(Core::Ptr<Interfaces::IHttpClient> client) noexcept : m_client(std::move(client)) {}

    // A client with the system's default proxy, connected to the URL's host and port.
    static HttpClient Create(const std::string& url, const std::string& userAgent);

    // A client whose session is open with the user agent and proxy kind ("Session creation
    // failed"), connected to the server text, scheme "://" host and optional port ("Cannot
    // connect to the specified server"), and secure when the scheme is https in any letter case.
    static HttpClient Connect(const std::string& server, const std::string& userAgent, std::int32_t proxyKind);

    // A new request to the path; throws "Request failed" when it cannot be made.
    Core::Ptr<Interfaces::IHttpRequest> CreateRequest(const std::string& path, Interfaces::RequestMethod method,
                                                      Interfaces::IAcceptTypes* acceptTypes = nullptr) const;

    Interfaces::IHttpClient* Get() const;
    Interfaces::IHttpClient* operator->() const { return Get(); }
    bool IsEmpty() const noexcept { return m_client.IsEmpty(); }
    const Core::Ptr<Interfaces::IHttpClient>& GetInterface() const noexcept { return m_client; }

private:
    Core::Ptr<Interfaces::IHttpClient> m_client;
};

// One GET of a URL on a new client with the user agent "HttpClient/1.0" and the proxy kind,
// accepting the media types of the kind (Platform/Http/HttpHelpers.h) and carrying the headers
// when given; waits alertably for the response. Throws the connection routine's texts,
// "Request failed", "Failed to create response!" and the HTTP layer's error when the exchange
// ends without a response.
Core::Ptr<Interfaces::IHttpResponse> GetSync(const std::string& url, std::uint32_t acceptKind, std::int32_t proxyKind,
                                             const Core::Ptr<Interfaces::IHttpHeaders>& headers = {});

// The same GET: the body as text when a response with status 200 arrived, else nothing.
std::optional<std::string> GetTextSync(const std::string& url, std::uint32_t acceptKind, std::int32_t proxyKind,
                                       const Core::Ptr<Interfaces::IHttpHeaders>& headers = {});

} // namespace Platform::Network::Http
