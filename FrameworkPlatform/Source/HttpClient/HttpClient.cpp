/*
 * Wraps the client interface in calls that throw on failure and adds blocking helpers for a single
 * GET. Create and Connect both make a client, open its session and connect it, in that order, and
 * return it only if each step worked. GetSync builds on Connect, sends the request and waits on
 * its task; GetTextSync reduces the answer to its text. CreateHttpClient reports failure as false
 * instead.
 */
#include <HttpClient/HttpClientImpl.h>

#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/HttpRequest.h>
#include <Platform/Threading/AsyncTask.h>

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
    // The session has to be open before ConnectUrl, which refuses a target while it is closed.
    // Proxy kind 1 leaves libcurl's own proxy choice in place, which includes the proxy
    // environment variables.
    if (!client->Open(userAgent.c_str(), 1))
        throw std::runtime_error("Session creation failed");
    // The connection's scheme is the one read from the URL; a URL without a scheme
    // stays on TLS rather than going to port 443 in clear.
    if (!client->ConnectUrl(url.c_str()))
        throw std::runtime_error("Cannot connect to the specified server");
    return client;
}

namespace {

bool StartsWithHttps(const std::string& text) {
    return text.size() >= 5 && Core::ToLower(text.substr(0, 5)) == "https";
}

} // namespace

HttpClient HttpClient::Connect(const std::string& server, const std::string& userAgent, std::int32_t proxyKind) {
    HttpClient client(Core::MakeObject<Windows::Network::Http::HttpClientImpl>());
    if (!client->Open(userAgent.c_str(), proxyKind))
        throw std::runtime_error("Session creation failed");
    // ConnectUrl sets the security flag itself, so SetSecure has to come after it; the other way
    // round its choice would be overwritten.
    if (!client->ConnectUrl(server.c_str()))
        throw std::runtime_error("Cannot connect to the specified server");
    // The scheme decides, in any letter case: "HTTPS://" is TLS as well.
    client->SetSecure(StartsWithHttps(server));
    return client;
}

Core::Ptr<Interfaces::IHttpResponse> GetSync(const std::string& url, std::uint32_t acceptKind, std::int32_t proxyKind,
                                             const Core::Ptr<Interfaces::IHttpHeaders>& headers) {
    const HttpRequest::HttpRequestData where = HttpRequest(url).GetData();
    const HttpClient client = HttpClient::Connect(where.BaseUrl, "HttpClient/1.0", proxyKind);
    Core::Ptr<Interfaces::IAcceptTypes> accept;
    CreateAcceptTypes(accept.GetAddressOf());
    AddAcceptType(accept, acceptKind);
    const HttpRequest request(
        client.CreateRequest(where.Path.empty() ? "/" : where.Path, Interfaces::RequestMethod::Get, accept.GetRaw()));
    // Headers must be on the request before GetResponseAsync starts it; a null or empty collection
    // adds none.
    if (!headers.IsEmpty() && headers->GetCount() > 0)
        request.AddHeaders(headers);
    const Threading::AsyncTask task = request.GetResponseAsync();
    task.WaitAlertable();
    // The wait also ends for a task that failed, so completion is checked before the result is
    // read. An empty error message is replaced by a general one.
    if (!task.IsCompleted()) {
        const std::string error = task.GetErrorMessage();
        throw std::runtime_error(error.empty() ? std::string("Failed to create response!") : error);
    }
    return Threading::AsyncTaskWithResultBase<Interfaces::IHttpResponse>::ReadResult(task.GetResult());
}

std::optional<std::string> GetTextSync(const std::string& url, std::uint32_t acceptKind, std::int32_t proxyKind,
                                       const Core::Ptr<Interfaces::IHttpHeaders>& headers) {
    const HttpResponse response(GetSync(url, acceptKind, proxyKind, headers));
    // Any status but 200 gives nullopt, even another success such as 204. A failed transfer does
    // not: GetSync throws, and the exception passes through.
    if (response.IsEmpty() || response.GetStatusCode() != 200)
        return std::nullopt;
    return response.GetBodyText();
}

Core::Ptr<Interfaces::IHttpRequest> HttpClient::CreateRequest(const std::string& path,
                                                              Interfaces::RequestMethod method,
                                                              Interfaces::IAcceptTypes* acceptTypes) const {
    Core::Ptr<Interfaces::IHttpRequest> request;
    if (!Get()->CreateRequest(path.c_str(), acceptTypes, method, request.GetAddressOf()))
        throw std::runtime_error("Request failed");
    return request;
}

// Stops an empty wrapper with an exception before its null pointer is used.
Interfaces::IHttpClient* HttpClient::Get() const {
    if (m_client.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::IHttpClient>());
    return m_client.GetRaw();
}

} // namespace Platform::Network::Http
