/*
 * Runs one HTTP request on a libcurl handle, from setup through redirects to the response, in
 * either a buffered or a streaming mode that exclude each other. Callers start it synchronously or
 * through a task; the transfer's end then arrives at OnBufferedResponse, DeliverResponseStream or
 * RequestError, and OnTransferClosed finishes whatever is left. The object lock guards the
 * request's state and a separate mutex guards the task pointer, always taken second when both are
 * needed. Waiting callers sleep on an event that success, failure and closing each set.
 */
#include <HttpClient/HttpRequestImpl.h>

#include <HttpClient/HttpAsyncTaskImpl.h>
#include <HttpClient/RedirectPolicy.h>
#include <HttpClient/RequestCommon.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/UrlRedaction.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace Platform::Windows::Network::Http {

namespace {

constexpr const char* SourceFile = "FrameworkPlatform/Source/HttpClient";
// Redirects followed for one request; the next one fails it.
constexpr int MaximumRedirects = 5;

} // namespace

// The method is kept twice: m_method is what the caller asked for, while m_sentMethod may become
// GET when a redirect demands it.
HttpRequestImpl::HttpRequestImpl(Core::Ptr<HttpClientImpl> client, HttpRequestSettings settings,
                                 std::vector<std::string> accept, Interfaces::RequestMethod method)
    : HttpTransferBase(std::move(settings)), m_method(method), m_sentMethod(method), m_accept(std::move(accept)),
      m_client(std::move(client)) {}

HttpRequestImpl::~HttpRequestImpl() {
    // If the callback is still stored, a task may be waiting; a null response ends it as
    // cancelled. OnTransferClosed clears the callback, so a request closed that way skips this.
    if (auto callback = m_completionCallback.load())
        callback(this, nullptr);
}

bool HttpRequestImpl::AddHeaders(Interfaces::IHttpHeaders* headers) {
    try {
        if (headers == nullptr || headers->GetCount() == 0)
            return false;
        bool chunked = false;
        // The lines are read in full before the lock is taken, so headers that fail to read add
        // nothing to the request.
        HeaderLines lines = ReadHeaderLines(*headers, chunked);
        Core::ObjectLock lock(*this);
        m_headers.insert(m_headers.end(), lines.begin(), lines.end());
        return true;
    } catch (const std::runtime_error& e) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Platform::Windows::Network::Http::HttpRequestImpl::AddHeaders", SourceFile,
                                    __LINE__, "%s", e.what());
        return false;
    } catch (...) {
        return false;
    }
}

// Copies the bytes before taking the lock, so the caller may free its data on return. The swap
// leaves the old body in the local, which is destroyed after the lock is released. Null data or a
// zero length clears the body.
void HttpRequestImpl::SetBody(const void* data, std::uint64_t length) {
    std::vector<unsigned char> body;
    if (data != nullptr && length > 0) {
        const auto* first = static_cast<const unsigned char*>(data);
        body.assign(first, first + length);
    }
    Core::ObjectLock lock(*this);
    std::swap(m_body, body);
}

bool HttpRequestImpl::Send() {
    {
        Core::ObjectLock lock(*this);
        // Testing and claiming the mode under one lock lets only one of two concurrent callers go
        // on.
        if (m_mode != HttpRequestModeIdle)
            return false;
        m_mode = HttpRequestModeBuffered;
    }
    return SendInMode(HttpRequestModeBuffered);
}

bool HttpRequestImpl::SendInMode(std::int32_t mode) {
    {
        Core::ObjectLock lock(*this);
        // Set before sending because SendRequestInternal chooses the handle's setup by it.
        m_mode = mode;
    }
    if (SendRequestInternal())
        return true;
    Core::ObjectLock lock(*this);
    // A failed start returns to idle, so that the mode checks do not turn away a later call.
    m_mode = HttpRequestModeIdle;
    return false;
}

std::int32_t HttpRequestImpl::GetMode() {
    Core::ObjectLock lock(*this);
    return m_mode;
}

curl_slist* HttpRequestImpl::BuildHeaderList() const {
    // Once another origin is involved, credentials stay behind.
    return Http::BuildHeaderList(m_headers, m_accept, m_sentMethod, m_crossHost);
}

void HttpRequestImpl::ConfigureMethod() {
    static const char empty[1] = {0};
    // The handle is reused for redirects, so the verb of the previous hop must go first; otherwise
    // a PUT that became a GET would still be sent as PUT.
    curl_easy_setopt(m_transfer.Easy, CURLOPT_CUSTOMREQUEST, nullptr);
    switch (m_sentMethod) {
    case Interfaces::RequestMethod::Get:
        curl_easy_setopt(m_transfer.Easy, CURLOPT_HTTPGET, 1L);
        break;
    case Interfaces::RequestMethod::Head:
        curl_easy_setopt(m_transfer.Easy, CURLOPT_NOBODY, 1L);
        break;
    default:
        curl_easy_setopt(m_transfer.Easy, CURLOPT_POST, 1L);
        // The size is stated so that libcurl does not measure the body with strlen, which would
        // cut it at the first NUL byte.
        curl_easy_setopt(m_transfer.Easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
        // libcurl keeps this pointer without copying, so m_body must not change while the transfer
        // runs. An empty body still needs a non-null pointer, because with null libcurl would ask
        // a read callback for the data.
        curl_easy_setopt(m_transfer.Easy, CURLOPT_POSTFIELDS, m_body.empty() ? empty : reinterpret_cast<const char*>(m_body.data()));
        SetCustomVerb(m_transfer.Easy, m_sentMethod);
        break;
    }
}

bool HttpRequestImpl::SendRequestInternal() {
    Core::ObjectLock lock(*this);
    // A request goes out once: being completed, closed or already sent refuses it here, without a
    // log entry or a stored reason.
    if (m_completed.load() || !m_transfer.Open.load() || m_transfer.Closed.load() || m_sent.load() ||
        !CanSend(m_method))
        return false;
    try {
        m_currentUrl = m_settings.Url;
        // Throws before the handle is opened, so refused credentials never reach the network.
        CheckCredentialHeaders(m_headers, m_currentUrl);
        // Redirects are followed here, so that their scheme and credentials are checked.
        CURL* easy = OpenHandle(m_currentUrl, m_mode == HttpRequestModeStream, m_mode == HttpRequestModeStream);
        // libcurl does not copy the list, so it is kept in m_transfer for as long as the handle
        // uses it.
        m_transfer.HeaderList = BuildHeaderList();
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_transfer.HeaderList);
        // An exchange bound to its connection (a "Connection" header, as the Negotiate
        // handshake sends) stays on HTTP/1.1, where that header is legal.
        for (const auto& header : m_headers) {
            if (Core::EqualsIgnoreCase(header.first, "Connection")) {
                curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
                break;
            }
        }
        ConfigureMethod();
        // Comes last because the transfer may begin at once, and every option has to be in place
        // by then.
        StartOnEngine();
        return true;
    } catch (const std::exception& e) {
        UndoStart();
        // Kept for StartFailure, from which HttpRequest::GetResponseAsync takes the text of its
        // exception.
        m_startFailure = e.what();
        // Released early so that logging does not run under the object lock.
        lock.Unlock();
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Platform::Windows::Network::Http::HttpRequestImpl::SendRequestInternal",
                                    SourceFile, __LINE__, "Sending the request failed: %s", e.what());
        return false;
    }
}

std::string HttpRequestImpl::StartFailure() {
    Core::ObjectLock lock(*this);
    return m_startFailure;
}

bool HttpRequestImpl::Cancel() {
    Core::ObjectLock lock(*this);
    // The task hears of the cancellation first: a null response makes AsyncCompletion mark it
    // Cancelled. The transfer is closed afterwards.
    if (auto callback = m_completionCallback.load())
        callback(this, nullptr);
    return m_transfer.Close();
}

void HttpRequestImpl::WaitForEvent() {
    std::unique_lock<std::mutex> lock(m_eventMutex);
    // The predicate lets a waiter through at once if the event was set before it came, and absorbs
    // spurious wakeups.
    m_eventCondition.wait(lock, [this] { return m_eventSet; });
}

void HttpRequestImpl::SetEvent() {
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        // Changed under the mutex so that a waiter cannot miss it between testing the flag and
        // falling asleep.
        m_eventSet = true;
    }
    m_eventCondition.notify_all();
}

// Returns a buffered response, sending the request first if need be. The pointer is the one
// m_response holds, with no reference added for the caller. Null means streaming mode, a failed
// start or a transfer that ended without a response.
Interfaces::IHttpResponse* HttpRequestImpl::GetResponse(bool wait) {
    if (GetMode() == HttpRequestModeStream) {
        Platform::Logger::LogRecord(
            Platform::Logger::LevelError, "Platform::Windows::Network::Http::HttpRequestImpl::GetResponse", SourceFile,
            __LINE__,
            "GetResponseStreamAsync was called previously which state is incompatible with GetResponse or "
            "GetResponseAsync functions.");
        return nullptr;
    }
    if (m_completed.load())
        return m_response.GetRaw();
    // Without waiting this is a mere poll: it neither sends the request nor blocks.
    if (!wait)
        return nullptr;
    if (!m_sent.load() && !SendInMode(HttpRequestModeBuffered)) {
        Cancel();
        return nullptr;
    }
    // Failure and closing set the event as well, so this wait ends without a response too;
    // m_response is then still empty.
    WaitForEvent();
    Cancel();
    Core::ObjectLock lock(*this);
    return m_response.GetRaw();
}

void HttpRequestImpl::WaitForResponse() {
    if (GetMode() == HttpRequestModeStream) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Platform::Windows::Network::Http::HttpRequestImpl::WaitForResponse", SourceFile,
                                    __LINE__,
                                    "GetResponseStreamAsync was called previously which state is incompatible with "
                                    "WaitForResponse");
        return;
    }
    // The wait is entered only for a request that is under way; after a failed start there might
    // be nothing left to set the event.
    if (m_sent.load() || SendInMode(HttpRequestModeBuffered))
        WaitForEvent();
    Cancel();
}

bool HttpRequestImpl::GetResponseAsync(Interfaces::IAsyncTask** task) {
    try {
        // The output must be null on entry, so that a task the caller still holds is not
        // overwritten and leaked.
        if (task == nullptr || *task != nullptr)
            return false;
        if (GetMode() == HttpRequestModeStream) {
            Platform::Logger::LogRecord(
                Platform::Logger::LevelError, "Platform::Windows::Network::Http::HttpRequestImpl::GetResponseAsync",
                SourceFile, __LINE__,
                "GetResponseStreamAsync was called previously which state is incompatible with GetResponse or "
                "GetResponseAsync functions.");
            return false;
        }
        auto created = Core::MakeObject<HttpAsyncTaskImpl>();
        // The response is already here, so the caller gets a task that is finished from the start,
        // with no second transfer.
        if (m_completed.load()) {
            const Data::Variant result(Core::Ptr<Interfaces::IHttpResponse>(m_response.GetRaw()));
            created->SetResult(&result);
            created->SetTaskStatus(Interfaces::Completed);
            created->SignalCompletion();
            *task = created.Detach();
            return true;
        }
        // Stored before sending, because the response may arrive on another thread before
        // SendWithTask returns.
        m_completionCallback.store(&HttpRequestImpl::AsyncCompletion);
        if (!SendWithTask(created.GetRaw(), HttpRequestModeBuffered))
            return false;
        *task = created.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

// Attaches the task and then starts the transfer, in this order because completion can follow
// immediately and looks for the task in m_task. If the start fails, both links are undone, so
// neither side refers to the other.
bool HttpRequestImpl::SendWithTask(HttpAsyncTaskImpl* task, std::int32_t mode) {
    SetTask(task);
    task->SetTaskStatus(Interfaces::InQueue);
    // Cancelling the task cancels the transfer; the link ends when the handle closes.
    task->SetRequest(this);
    if (SendInMode(mode))
        return true;
    task->SetRequest(nullptr);
    SetTask(nullptr);
    return false;
}

void HttpRequestImpl::SetTask(Interfaces::IAsyncTask* task) {
    Core::Ptr<Interfaces::IAsyncTask> incoming(task);
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        std::swap(m_task, incoming);
    }
    // The old task is released here, outside the lock.
}

// Returns the pointer without a reference, so it lasts only as long as the request, or the caller,
// holds the task.
Interfaces::IAsyncTask* HttpRequestImpl::GetTask() {
    std::lock_guard<std::mutex> lock(m_taskMutex);
    return m_task.GetRaw();
}

bool HttpRequestImpl::GetResponseStreamAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(task);
        bool hasResponse = false;
        std::int32_t mode = HttpRequestModeIdle;
        {
            // Both values are read under one lock so that they belong together; the exceptions are
            // thrown after it is released.
            Core::ObjectLock lock(*this);
            hasResponse = !m_response.IsEmpty();
            mode = m_mode;
        }
        if (hasResponse)
            throw std::runtime_error(
                "Other GetResponse method was already called. GetResponseStreamAsync and GetResponseAsync are "
                "mutually exclusive!");
        if (mode == HttpRequestModeBuffered)
            throw std::runtime_error(
                "GetResponse or GetResponseAsync method was already called. GetResponseStreamAsync and "
                "GetResponseAsync are mutually exclusive and cannot be used on the same request!");
        if (mode == HttpRequestModeStream)
            return false; // sent once only
        auto created = Core::MakeObject<HttpAsyncTaskImpl>();
        // No completion callback is stored on this path: DeliverResponseStream finishes the task
        // itself once the headers are in.
        if (!SendWithTask(created.GetRaw(), HttpRequestModeStream))
            return false;
        *task = created.Detach();
        return true;
    });
}

void HttpRequestImpl::DeliverResponseStream() {
    auto response = m_pipe.Deliver(m_receivedHeaders, static_cast<Interfaces::IHttpRequest*>(this));
    Core::Ptr<Interfaces::IAsyncTask> task;
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        // Moving the task out makes this its only finisher; a later error or close finds m_task
        // empty and leaves the result alone.
        std::swap(task, m_task);
    }
    if (auto* httpTask = dynamic_cast<HttpAsyncTaskImpl*>(task.GetRaw())) {
        // The link is cut before completion is announced, so cancelling the task from now on does
        // not reach this request.
        httpTask->SetRequest(nullptr);
        httpTask->SetTaskStatus(Interfaces::Running);
        const Data::Variant result{Core::Ptr<Interfaces::IHttpResponseStream>(response.GetRaw())};
        httpTask->SetResult(&result);
        // The result is stored before the status changes and the signal follows, so whoever sees
        // Completed also finds the stream.
        httpTask->SetTaskStatus(Interfaces::Completed);
        httpTask->SignalCompletion();
    }
}

bool HttpRequestImpl::IsFinalResponse(std::int32_t status) {
    // A redirect with a target is followed; its body is not the response.
    const bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                          m_receivedHeaders.find("Location") != m_receivedHeaders.end();
    // A 302 without a Location header is final, and so is a 200 or 304 that happens to carry one.
    return !redirect;
}

// Ends the request's task: with a response it becomes Completed, and with null it becomes
// Cancelled. It has the shape of a plain callback, so it must not let exceptions out. With no task
// attached it does nothing.
void HttpRequestImpl::AsyncCompletion(Interfaces::IHttpRequest* request, Interfaces::IHttpResponse* response) {
    try {
        if (request == nullptr)
            return;
        auto* impl = dynamic_cast<HttpRequestImpl*>(request);
        Core::Ptr<Interfaces::IAsyncTask> task;
        if (impl != nullptr) {
            // A counted reference is taken under the mutex, since another thread may swap m_task
            // out and release it while the task is being finished here.
            std::lock_guard<std::mutex> lock(impl->m_taskMutex);
            task = impl->m_task;
        } else {
            task = Core::Ptr<Interfaces::IAsyncTask>(request->GetTask());
        }
        if (task.IsEmpty())
            return;
        auto* httpTask = dynamic_cast<HttpAsyncTaskImpl*>(task.GetRaw());
        if (httpTask == nullptr)
            throw std::runtime_error("Cannot cast to desired interface: Interface: " +
                                     Core::TypeName<Interfaces::IAsyncTask>() +
                                     " Implementation: " + Core::TypeName<HttpAsyncTaskImpl>());
        httpTask->SetTaskStatus(Interfaces::Running);
        if (response != nullptr) {
            const Data::Variant result{Core::Ptr<Interfaces::IHttpResponse>(response)};
            httpTask->SetResult(&result);
            httpTask->SetTaskStatus(Interfaces::Completed);
        } else {
            httpTask->SetTaskStatus(Interfaces::Cancelled);
        }
        httpTask->SignalCompletion();
    } catch (const std::exception& e) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Platform::Windows::Network::Http::HttpRequestImpl::AsyncCompletion", SourceFile,
                                    __LINE__, "%s", e.what());
    }
}

void HttpRequestImpl::RequestError(std::int32_t code, const std::string& message) {
    Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                "Platform::Windows::Network::Http::HttpRequestImpl::RequestError", SourceFile,
                                __LINE__, "HTTP request to %s failed (%d) %s",
                                Platform::Logger::RedactUrls(m_currentUrl).c_str(), code, message.c_str());
    {
        Core::ObjectLock lock(*this);
        Core::Ptr<Interfaces::IAsyncTask> task;
        {
            // Nested inside the object lock, in the same order as OnTransferClosed. Taking the two
            // in reverse anywhere could deadlock.
            std::lock_guard<std::mutex> taskLock(m_taskMutex);
            // With the task taken out, the closing that follows cannot mark it again, so its
            // failure code and message stand.
            std::swap(task, m_task);
        }
        if (task) {
            FailTask(*task, code, message, "Platform::Windows::Network::Http::HttpRequestImpl::RequestError");
        } else if (auto callback = m_completionCallback.load()) {
            callback(this, nullptr);
        }
        m_transfer.Close();
    }
    // Set after the object lock is released, because a waiter in GetResponse takes that lock as
    // soon as it wakes.
    SetEvent();
}

// Checks a redirect and sets the handle up for the next hop. On false, the refusal text says why
// and the URL, method and header list are unchanged. The counter rises before the test, so hops 1
// to 5 pass and the sixth is refused.
bool HttpRequestImpl::PrepareRedirect(long status, const char* location, std::string& refusal) {
    if (++m_redirects > MaximumRedirects) {
        refusal = "Too many redirects";
        return false;
    }
    bool sameOrigin = false;
    refusal = CheckRedirect(m_currentUrl, location, sameOrigin);
    if (!refusal.empty())
        return false;
    // Once another origin is involved, credentials stay behind for the rest of the chain.
    if (!sameOrigin)
        m_crossHost = true;
    // A move to another server is followed, and said, as service documents that name one are.
    const std::string fromHost = OriginHostPort(m_currentUrl);
    const std::string toHost = OriginHostPort(location);
    if (fromHost != toHost)
        Platform::Logger::LogRecord(Platform::Logger::LevelWarn,
                                    "Platform::Windows::Network::Http::HttpRequestImpl::PrepareRedirect", SourceFile,
                                    __LINE__, "The request is redirected from host %s to host %s", fromHost.c_str(),
                                    toHost.c_str());
    // A 303 turns everything but HEAD into GET, whereas 301 and 302 change only POST. A PUT thus
    // stays PUT after 301 and becomes GET after 303; 307 and 308 keep the method and its body.
    if ((status == 303 && m_sentMethod != Interfaces::RequestMethod::Head) ||
        ((status == 301 || status == 302) && m_sentMethod == Interfaces::RequestMethod::Post))
        m_sentMethod = Interfaces::RequestMethod::Get;

    // Built only now because the list depends on m_crossHost and m_sentMethod, both of which may
    // just have changed.
    curl_slist* list = BuildHeaderList();
    // The handle still points at the freed list until CURLOPT_HTTPHEADER is set below, so the
    // transfer must not run in between.
    curl_slist_free_all(m_transfer.HeaderList);
    m_transfer.HeaderList = list;
    // location is memory owned by the curl handle, so it is copied before the handle is given its
    // new URL.
    m_currentUrl = location;
    curl_easy_setopt(m_transfer.Easy, CURLOPT_URL, m_currentUrl.c_str());
    curl_easy_setopt(m_transfer.Easy, CURLOPT_HTTPHEADER, m_transfer.HeaderList);
    ConfigureMethod();
    // What the redirect answer brought is discarded, or its headers and body would mix with those
    // of the final response.
    m_receivedHeaders.clear();
    m_receivedBody = impl::CreateMemoryStream();
    return true;
}

// Decides what follows a finished exchange. No value means the answer is the response, true means
// the handle is ready for another hop, and false means the redirect was refused and RequestError
// has already ended the request.
std::optional<bool> HttpRequestImpl::FollowAnswer() {
    long status = 0;
    curl_easy_getinfo(m_transfer.Easy, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    // libcurl reports the target as an absolute URL even if the server sent a relative one, which
    // lets PrepareRedirect compare hosts and reuse it directly.
    curl_easy_getinfo(m_transfer.Easy, CURLINFO_REDIRECT_URL, &location);
    if ((status != 301 && status != 302 && status != 303 && status != 307 && status != 308) || location == nullptr)
        return std::nullopt;
    std::string refusal;
    if (PrepareRedirect(status, location, refusal))
        return true;
    RequestError(0, refusal);
    return false;
}

void HttpRequestImpl::OnBufferedResponse(Core::Ptr<HttpResponseImpl> response) {
    // Declared outside the lock so that a replaced response is released only after unlocking.
    Core::Ptr<HttpResponseImpl> previous;
    {
        Core::ObjectLock lock(*this);
        previous = std::move(m_response);
        // Must precede m_completed: GetResponse and GetResponseAsync read m_response without the
        // lock once they see that flag.
        m_response = response;
        m_completed.store(true);
        if (auto callback = m_completionCallback.load()) {
            // Holds the request through the callback and Close, either of which may drop other
            // references to it.
            Core::Ptr<HttpRequestImpl> self(this);
            callback(this, response.GetRaw());
            // Only the callback path closes here. Synchronous callers wake up and close the
            // transfer themselves through Cancel.
            m_transfer.Close();
        }
    }
    SetEvent();
}

// Last step of a transfer, whether it finished or was aborted. Everything the request holds on to
// is moved into locals under the lock and released after it, since those releases may run other
// destructors.
void HttpRequestImpl::OnTransferClosed(bool aborted) {
    EndTransfer(aborted);

    Core::Ptr<Interfaces::IAsyncTask> task;
    Core::Ptr<HttpClientImpl> client;
    Core::Ptr<Core::IObject> self;
    {
        Core::ObjectLock lock(*this);
        {
            std::lock_guard<std::mutex> taskLock(m_taskMutex);
            std::swap(task, m_task);
        }
        std::swap(client, m_client);
        // Cleared so that neither a later Cancel nor the destructor reports the end a second time.
        m_completionCallback.store(nullptr);
        m_callbackContext.store(0);
        self = LeaveLocked();
    }
    // No waiter is left behind: a task that nothing finished ends here.
    if (task)
        EndUnfinishedTask(*task, aborted);
    // Breaks the task's link back to this request, which may be about to disappear. The cast gives
    // null for an empty or foreign task, and both are skipped.
    if (auto* httpTask = dynamic_cast<HttpAsyncTaskImpl*>(task.GetRaw()))
        httpTask->SetRequest(nullptr);
    // An aborted transfer may have set no event yet, so threads in WaitForEvent are let go here at
    // the latest.
    SetEvent();
    task.Reset();
    client.Reset();
    self.Reset(); // may destroy the request: nothing follows
}

} // namespace Platform::Windows::Network::Http
