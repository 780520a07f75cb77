/*
 * Gives callers value-like HttpRequest and HttpResponse wrappers over the request and response
 * interfaces. One constructor only splits a URL into base and path, while the sending methods need
 * an actual request behind the wrapper and throw without one. A response is reached either through
 * the task from GetResponseAsync or through a handler given to Send. In the second case a callback
 * object holds the handler and the request until the task ends, then lets go of both.
 */
#include <Platform/Http/HttpRequest.h>

#include "HttpRequestImpl.h"

#include <Core/ObjectImpl.h>
#include <Core/ObjectLock.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Platform/Interfaces/IAsyncTaskStatusCallback.h>
#include <Platform/Logger.h>
#include <Platform/Threading/ThreadWorker.h>
#include <Platform/Threading/Threading.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace Platform::Network::Http {

HttpRequest::HttpRequest(std::string_view url) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= url.size()) {
        const std::size_t end = url.find('/', start);
        const std::string_view piece = url.substr(start, end == std::string_view::npos ? url.size() - start : end - start);
        // Dropping empty pieces removes the gap after the scheme and also collapses doubled
        // slashes in the path.
        if (!piece.empty())
            pieces.push_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    m_data.Made = true;
    // Without both a scheme and a host piece, base and path stay as they were. This also covers an
    // empty URL, for which back() below would be undefined.
    if (pieces.size() < 2)
        return;
    const std::string scheme = Core::ToLower(std::string(pieces[0]));
    if (scheme == "https:" || scheme == "http:") {
        m_data.BaseUrl = (scheme == "https:" ? "https://" : "http://") + std::string(pieces[1]);
        for (std::size_t i = 2; i < pieces.size(); ++i) {
            m_data.Path += '/';
            m_data.Path += pieces[i];
        }
    }
    if (url.back() == '/')
        m_data.Path += "/";
}

namespace {

constexpr const char* SourceFile = "FrameworkPlatform/Source/HttpClient";

// Exceptions from the handler are logged and stop here, since it runs on a completion or worker
// thread where its caller cannot catch them.
void RunHandler(const HttpRequest::ResponseHandler& handler, const HttpResponse& response) {
    try {
        handler(response);
    } catch (const std::exception& e) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "Platform::Network::Http::HttpRequest::Send",
                                    SourceFile, __LINE__, "%s", e.what());
    } catch (...) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "Platform::Network::Http::HttpRequest::Send",
                                    SourceFile, __LINE__, "Uncaught exception");
    }
}

// Runs a response handler where the request's task ends (the HTTP layer's completion
// thread). A response that was complete before the handler was attached is handed to a
// worker, so the sender never runs it inline. It keeps the request alive until then and
// lets go of it and of the handler once the task has ended, however it ended.
class ResponseHandlerCallback final : public Core::impl::ObjectImpl<Interfaces::IAsyncTaskStatusCallback> {
public:
    // Constructed inside Send, so the thread recorded here is the sender's; OnCompleted compares
    // against it.
    ResponseHandlerCallback(HttpRequest::ResponseHandler handler, Core::Ptr<Interfaces::IHttpRequest> request)
        : m_handler(std::move(handler)), m_request(std::move(request)), m_sender(std::this_thread::get_id()) {}

    void OnFailed(Interfaces::IAsyncTask*) override { Drop(); }
    void OnProgress(Interfaces::IAsyncTask*, std::int32_t) override {}
    void OnCancelled(Interfaces::IAsyncTask*) override { Drop(); }
    void OnCompleted(Interfaces::IAsyncTask* task) override {
        HttpRequest::ResponseHandler handler;
        Core::Ptr<Interfaces::IHttpRequest> request;
        {
            // Handler and request are moved out under the lock, so the handler runs at most once,
            // and it runs after the lock is released.
            Core::ObjectLock lock(*this);
            std::swap(handler, m_handler);
            std::swap(request, m_request);
        }
        if (!handler || task == nullptr)
            return;
        try {
            Data::Variant result;
            task->GetResult(&result);
            auto* raw = dynamic_cast<Interfaces::IHttpResponse*>(result.GetObject());
            // A result that is not a response ends quietly; the handler is not called.
            if (raw == nullptr)
                return;
            const HttpResponse response{Core::Ptr<Interfaces::IHttpResponse>(raw)};
            // Being on another thread means the task ended after Send attached this callback, or
            // at least not inside it, so the handler may run right here.
            if (std::this_thread::get_id() != m_sender) {
                RunHandler(handler, response);
                return;
            }
            (void)Threading::GetThreadWorker("HttpResponseHandlers")->PostVoid([handler, response, request] {
                // The lambda owns copies of the handler, the response and the request; the request
                // is captured only to keep it alive until the handler has returned.
                RunHandler(handler, response);
            });
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, "Platform::Network::Http::HttpRequest::Send",
                                        SourceFile, __LINE__, "%s", e.what());
        }
    }

private:
    ~ResponseHandlerCallback() override = default;
    void Drop() {
        HttpRequest::ResponseHandler handler;
        Core::Ptr<Interfaces::IHttpRequest> request;
        // Taken after the two locals are declared, so it is released before they are destroyed.
        // Their destructors may run foreign code, which must not happen under this lock.
        Core::ObjectLock lock(*this);
        std::swap(handler, m_handler);
        std::swap(request, m_request);
    }

    HttpRequest::ResponseHandler m_handler;
    Core::Ptr<Interfaces::IHttpRequest> m_request;
    std::thread::id m_sender;
};

} // namespace

// The other methods of the wrapper reach the request through this check, so an empty wrapper
// throws instead of dereferencing null. The pointer remains owned by the wrapper.
Interfaces::IHttpRequest* HttpRequest::Get() const {
    if (m_request.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::IHttpRequest>());
    return m_request.GetRaw();
}

bool HttpRequest::AddHeaders(const Core::Ptr<Interfaces::IHttpHeaders>& headers) const {
    return Get()->AddHeaders(headers.GetRaw());
}

void HttpRequest::SetBody(const void* data, std::uint64_t length) const { Get()->SetBody(data, length); }

Threading::AsyncTask HttpRequest::GetResponseAsync() const {
    Core::Ptr<Interfaces::IAsyncTask> task;
    if (!Get()->GetResponseAsync(task.GetAddressOf()) || task.IsEmpty()) {
        // A request of this layer says why it did not start (credentials refused over plain http).
        auto* own = dynamic_cast<Platform::Windows::Network::Http::HttpRequestImpl*>(Get());
        const std::string reason = own != nullptr ? own->StartFailure() : std::string();
        throw std::runtime_error(reason.empty() ? "Failed to create response!" : reason);
    }
    return Threading::AsyncTask(std::move(task));
}

bool HttpRequest::Send(ResponseHandler handler) const {
    Core::Ptr<Interfaces::IAsyncTask> task;
    // A request that does not start returns false and its handler is dropped without being called.
    // A later failure or cancellation does not call it either.
    if (!Get()->GetResponseAsync(task.GetAddressOf()) || task.IsEmpty())
        return false;
    auto callback = Core::MakeObject<ResponseHandlerCallback>(std::move(handler), m_request);
    // The request is already under way here, so the response may have arrived. The callback's
    // thread comparison covers that case.
    task->SetStatusCallback(callback.GetRaw());
    return true;
}

Interfaces::IHttpResponse* HttpResponse::Get() const {
    if (m_response.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::IHttpResponse>());
    return m_response.GetRaw();
}

std::string HttpResponse::GetBodyText() const {
    Interfaces::IHttpResponse* response = Get();
    const unsigned char* body = response->GetBody();
    const std::uint64_t size = response->GetBodySize();
    // The bytes are copied by length, so NUL bytes in the body survive and the text does not
    // depend on the response's lifetime.
    return body != nullptr && size > 0 ? std::string(reinterpret_cast<const char*>(body), size) : std::string();
}

std::optional<std::string> HttpResponse::GetHeader(const std::string& name) const {
    const char* value = Get()->GetHeader(name.c_str());
    // An absent header is kept distinct from one that is present with an empty value.
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

} // namespace Platform::Network::Http
