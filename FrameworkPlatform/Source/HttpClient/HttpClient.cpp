#include <HttpClient/HttpClientImpl.h>

#include <Core/TypeName.h>
#include <Platform/Http/HttpClient.h>

#include <stdexcept>

namespace Platform::Network::Http {

bool CreateHttpClient(Interfaces::IHttpClient** client) {
    if (client == nullptr || *client != nullptr)
        return false;
    try {
        *client = new Windows::Network::Http::HttpClientImpl();
        return true;
    } catch (...) {
        return false;
    }
}

HttpClient HttpClient::Create(const std::string& url, const std::string& userAgent) {
    HttpClient client(Core::MakeObject<Windows::Network::Http::HttpClientImpl>());
    if (!client->Open(userAgent.c_str(), 1))
        throw std::runtime_error("Session creation failed");
    // The connection's scheme is the one read from the URL; a URL without a scheme
    // stays on TLS rather than going to port 443 in clear.
    if (!client->ConnectUrl(url.c_str()))
        throw std::runtime_error("Cannot connect to the specified server");
    return client;
}

Core::Ptr<Interfaces::IHttpRequest> HttpClient::CreateRequest(const std::string& path,
                                                              Interfaces::RequestMethod method,
                                                              Interfaces::IAcceptTypes* acceptTypes) const {
    Core::Ptr<Interfaces::IHttpRequest> request;
    if (!Get()->CreateRequest(path.c_str(), acceptTypes, method, request.GetAddressOf()))
        throw std::runtime_error("Request failed");
    return request;
}

Interfaces::IHttpClient* HttpClient::Get() const {
    if (m_client.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::IHttpClient>());
    return m_client.GetRaw();
}

} // namespace Platform::Network::Http
