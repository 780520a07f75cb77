#pragma once

#include <Core/Ptr.h>
#include <Platform/Http/HttpResponse.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Threading/AsyncTask.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Platform::Network::Http {

// Value type over a request (copies share it), which also splits a URL text into what a
// client needs: the base URL for ConnectUrl and the path for CreateRequest.
class HttpRequest {
public:
    struct HttpRequestData {
        std::string BaseUrl; // "http://host[:port]" or "https://host[:port]"; empty for other schemes
        std::string Path;     // "/a/b", with a trailing "/" when the text had one
        bool Made = false;    // the description was made
    };

    // Told once the whole response has been read, on the HTTP layer's completion thread.
    using ResponseHandler = std::function<void(HttpResponse)>;

    HttpRequest() = default;
    // The text is split at "/" into its non-empty pieces; with fewer than two only the
    // mark is set. The scheme ("http:" or "https:") is read without regard to case.
    explicit HttpRequest(std::string_view url);
    explicit HttpRequest(Core::Ptr<Interfaces::IHttpRequest> request) noexcept : m_request(std::move(request)) {}

    const HttpRequestData& GetData() const noexcept { return m_data; }

    // The request; throws "Null pointer exception! ..." when there is none.
    Interfaces::IHttpRequest* Get() const;
    Interfaces::IHttpRequest* operator->() const { return Get(); }
    bool IsEmpty() const noexcept { return m_request.IsEmpty(); }
    const Core::Ptr<Interfaces::IHttpRequest>& GetInterface() const noexcept { return m_request; }

    // Appends each header as one line, so a name the request has already is sent twice.
    bool AddHeaders(const Core::Ptr<Interfaces::IHttpHeaders>& headers) const;
    void SetBody(const void* data, std::uint64_t length) const;
    void SetBody(std::string_view body) const { SetBody(body.data(), body.size()); }

    // Sends the request; the task completes with the response (an IHttpResponse), fails on
    // a transport error and is cancelled when the exchange ends without a response. Throws
    // "Failed to create response!" when the request cannot be started.
    Threading::AsyncTask GetResponseAsync() const;

    // Sends the request and keeps the handler with it; the handler runs on the HTTP layer's
    // completion thread once the response has been read. An exchange that ends without a
    // response calls no handler. False when the request cannot be started. Exceptions of the
    // handler are logged and go no further.
    bool Send(ResponseHandler handler) const;

private:
    HttpRequestData m_data;
    Core::Ptr<Interfaces::IHttpRequest> m_request;
};

} // namespace Platform::Network::Http
