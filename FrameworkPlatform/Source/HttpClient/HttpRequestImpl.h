#pragma once

#include <HttpClient/HttpAsyncTaskImpl.h>
#include <HttpClient/HttpClientImpl.h>
#include <HttpClient/HttpResponseImpl.h>
#include <HttpClient/HttpTransferBase.h>

#include <Core/ObjectImpl.h>
#include <Core/ObjectLock.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpResponseLimits.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Windows::Network::Http {

enum HttpRequestMode : std::int32_t { HttpRequestModeIdle = 0, HttpRequestModeBuffered = 1, HttpRequestModeStream = 2 };

// An HTTP exchange over one libcurl transfer, its response buffered or streamed. Everything after the send
// runs on the engine's I/O thread; callers wait, or get a task whose status
// callbacks reach them on their own thread.
class HttpRequestImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpRequest2, Interfaces::IHttpResponseLimits>,
                              private HttpTransferBase {
public:
    HttpRequestImpl(Core::Ptr<HttpClientImpl> client, HttpRequestSettings settings, std::vector<std::string> accept,
                    Interfaces::RequestMethod method);

    bool AddHeaders(Interfaces::IHttpHeaders* headers) override;
    void SetBody(const void* data, std::uint64_t length) override;
    std::uint64_t GetBodySize() override { return m_body.size(); }
    const unsigned char* GetBody() override { return m_body.empty() ? nullptr : m_body.data(); }
    bool Send() override;
    bool Cancel() override;
    bool IsCompleted() override { return m_completed.load(); }
    bool IsClosed() override { return m_transfer.Closed.load() && !m_transfer.Open.load(); }
    Interfaces::IHttpResponse* GetResponse(bool wait) override;
    bool GetResponseAsync(Interfaces::IAsyncTask** task) override;
    // Why the request could not start, when it could not; empty otherwise.
    std::string StartFailure();
    void SetCompletionCallback(Interfaces::HttpCompletionCallback callback) override {
        m_completionCallback.store(callback);
    }
    void SetCallbackContext(std::uint64_t context) override { m_callbackContext = context; }
    void WaitForResponse() override;
    void SetTask(Interfaces::IAsyncTask* task) override;
    Interfaces::IAsyncTask* GetTask() override;
    bool GetResponseStreamAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;

    void SetMaximumResponseSize(std::uint64_t bytes) override { SetMaximumBodySize(bytes); }
    std::uint64_t GetMaximumResponseSize() override { return GetMaximumBodySize(); }

    // Completion callback of GetResponseAsync: completes the request's task with
    // the response, or marks it cancelled when there is none.
    static void AsyncCompletion(Interfaces::IHttpRequest* request, Interfaces::IHttpResponse* response);

private:
    ~HttpRequestImpl() override;

    bool SendRequestInternal();
    // Sends in the mode; a send that fails leaves the request idle again.
    bool SendInMode(std::int32_t mode);
    std::int32_t GetMode();
    // Sends in the mode with the task as the request's task; false leaves neither behind.
    bool SendWithTask(HttpAsyncTaskImpl* task, std::int32_t mode);
    void WaitForEvent();
    void SetEvent();
    void RequestError(std::int32_t code, const std::string& message);
    bool PrepareRedirect(long status, const char* location, std::string& refusal);
    curl_slist* BuildHeaderList() const;
    void ConfigureMethod();

    void OnTransferError(std::int32_t code, const std::string& message) override { RequestError(code, message); }
    std::optional<bool> FollowAnswer() override;
    void OnStreamEnded() override { SetEvent(); }
    void OnBufferedResponse(Core::Ptr<HttpResponseImpl> response) override;
    void OnTransferClosed(bool aborted) override;

    Core::IObject* TransferObject() noexcept override { return static_cast<Interfaces::IHttpRequest*>(this); }
    bool IsFinalResponse(std::int32_t status) override;
    // A buffered answer and a body held in memory: nothing waits on the caller.
    bool NeverPauses() const override { return !m_streamed; }
    void DeliverResponseStream() override;

    Interfaces::RequestMethod m_method;
    Interfaces::RequestMethod m_sentMethod; // changes when a redirect turns the request into a GET
    std::vector<std::string> m_accept;
    std::vector<std::pair<std::string, std::string>> m_headers;

    std::mutex m_eventMutex;
    std::condition_variable m_eventCondition;
    bool m_eventSet = false;

    Core::Ptr<HttpResponseImpl> m_response;
    Core::Ptr<HttpClientImpl> m_client;
    std::mutex m_taskMutex;
    Core::Ptr<Interfaces::IAsyncTask> m_task;
    std::atomic<Interfaces::HttpCompletionCallback> m_completionCallback{nullptr};
    std::atomic<std::uint64_t> m_callbackContext{0};
    std::vector<unsigned char> m_body;
    std::int32_t m_mode = HttpRequestModeIdle;

    // Transfer state, owned by the I/O thread while the transfer runs.
    std::string m_currentUrl;
    // Why the last start failed (a refusal of the request's own checks), for the wrapper's error.
    std::string m_startFailure;
    int m_redirects = 0;
    bool m_crossHost = false;
};

} // namespace Platform::Windows::Network::Http
