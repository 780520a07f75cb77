#pragma once

#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpClient.h>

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

} // namespace Platform::Network::Http
