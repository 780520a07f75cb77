/*
 * Uploads a request body from a stream through libcurl and finishes one async task with the
 * answer, either buffered or as a stream. A response call creates the task, then the send
 * configures the easy handle, starts the upload pump and hands the transfer to the engine. From
 * there callbacks take over: body bytes are pulled from the pump, the task is completed, failed or
 * cancelled, and the closing callback releases what the transfer held. Callers and callbacks share
 * the task under the object lock. Headers and the body stream are read at send time, so they must
 * be set before a response is requested.
 */
#include <HttpClient/HttpRequestStreamImpl.h>

#include <HttpClient/HttpResponseImpl.h>
#include <HttpClient/RedirectPolicy.h>
#include <HttpClient/RequestCommon.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/UrlRedaction.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace Platform::Windows::Network::Http {

namespace {

constexpr const char* SourceFile = "FrameworkPlatform/Source/HttpClient";
constexpr const char* ClassName = "Platform::Windows::Network::Http::HttpRequestStreamImpl::";

std::string FunctionName(const char* name) { return std::string(ClassName) + name; }

} // namespace

HttpRequestStreamImpl::HttpRequestStreamImpl(Core::Ptr<HttpClientImpl> client, HttpRequestSettings settings,
                                             std::vector<std::string> accept, Interfaces::RequestMethod method)
    : HttpTransferBase(std::move(settings)), m_method(method), m_client(std::move(client)),
      m_accept(std::move(accept)) {}

HttpRequestStreamImpl::~HttpRequestStreamImpl() {
    Cancel();
}

bool HttpRequestStreamImpl::AddHeaders(Interfaces::IHttpHeaders* headers, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (headers == nullptr)
            throw std::runtime_error("Pointer of " + Core::TypeName<Interfaces::IHttpHeaders>() +
                                     " must not be null!");
        bool chunked = false;
        // Read before the lock is taken, so the caller's object is not called while this one is
        // locked, and an exception here leaves m_headers unchanged.
        HeaderLines lines = ReadHeaderLines(*headers, chunked);
        Core::ObjectLock lock(*this);
        m_headers.insert(m_headers.end(), lines.begin(), lines.end());
        // Sticky across calls: once one batch asks for chunked, a later batch without it does not
        // switch it off.
        m_chunked = m_chunked || chunked;
        return true;
    });
}

bool HttpRequestStreamImpl::SetBodyStream(Interfaces::IStream* stream, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (stream == nullptr)
            throw std::runtime_error("Pointer of " + Core::TypeName<Interfaces::IStream>() + " must not be null!");
        Core::Ptr<Interfaces::IStream> incoming(stream);
        {
            Core::ObjectLock lock(*this);
            std::swap(m_bodyStream, incoming);
        }
        return true; // the previous stream is released here, outside the lock
    });
}

bool HttpRequestStreamImpl::GetResponseStreamAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] { return StartResponse(task, true); });
}

bool HttpRequestStreamImpl::GetResponseAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] { return StartResponse(task, false); });
}

// Returns false for a request already sent or one that cannot start, and throws when the setup
// fails; *task is written only after a successful send.
bool HttpRequestStreamImpl::StartResponse(Interfaces::IAsyncTask** task, bool streamed) {
    Core::CheckOutPointer(task);
    auto created = Core::MakeObject<HttpAsyncTaskImpl>();
    {
        Core::ObjectLock lock(*this);
        if (m_sent.load())
            return false; // sent once only
        // Stored before the send, because the transfer callbacks find the task through m_task and
        // may run before this method returns.
        m_task = created;
        m_streamResponse = streamed;
    }
    // Set ahead of the send, so it cannot overwrite a later status set from the I/O thread.
    created->SetTaskStatus(Interfaces::InQueue);
    // Cancelling the task cancels the transfer; the link ends with the transfer.
    created->SetRequestStream(this);
    try {
        if (!SendRequestInternal()) {
            created->SetRequestStream(nullptr);
            return false;
        }
    } catch (...) {
        created->SetRequestStream(nullptr);
        throw;
    }
    *task = created.Detach();
    return true;
}

void HttpRequestStreamImpl::DeliverResponseStream() {
    auto response = m_pipe.Deliver(m_receivedHeaders, static_cast<Interfaces::IHttpRequestStream*>(this));
    Core::Ptr<HttpAsyncTaskImpl> task;
    {
        // The task is copied under the lock but completed outside it. The local reference keeps it
        // alive even if m_task is swapped out meanwhile.
        Core::ObjectLock lock(*this);
        task = m_task;
    }
    // A task that already reached a final status, such as a cancelled one, keeps it.
    if (task && !Platform::Threading::impl::AsyncTaskImpl::IsFinal(task->GetStatus())) {
        task->SetRequestStream(nullptr);
        task->SetTaskStatus(Interfaces::Running);
        const Data::Variant result{Core::Ptr<Interfaces::IHttpResponseStream>(response.GetRaw())};
        // The result goes in before the status, so whoever sees Completed also finds the response.
        task->SetResult(&result);
        task->SetTaskStatus(Interfaces::Completed);
        task->SignalCompletion();
    }
}

curl_slist* HttpRequestStreamImpl::BuildHeaderList() const {
    return Http::BuildHeaderList(m_headers, m_accept, m_method, false);
}

void HttpRequestStreamImpl::ConfigureBody(CURL* easy) {
    switch (m_method) {
    case Interfaces::RequestMethod::Get:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return;
    case Interfaces::RequestMethod::Head:
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return;
    default:
        break;
    }
    if (m_bodyStream.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::IStream>());
    // Stays false when the headers ask for chunked, when the stream cannot report its length or
    // position, or when the position lies past the end.
    m_lengthKnown = false;
    if (!m_chunked) {
        // The stream is read from where it stands, so only what is left of it is announced.
        Core::Ptr<Core::IErrorCode> lengthError;
        const std::uint64_t length = m_bodyStream->GetLength(lengthError.GetAddressOf());
        if (!lengthError) {
            Core::Ptr<Core::IErrorCode> positionError;
            const std::uint64_t position = m_bodyStream->GetPosition(positionError.GetAddressOf());
            // Guards the unsigned subtraction: length 1000 at position 200 announces 800 bytes,
            // while position 1200 would wrap to a huge number.
            if (!positionError && position <= length) {
                m_lengthKnown = true;
                m_uploadLength = length - position;
            }
        }
    }
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // With no POSTFIELDS data, libcurl takes the body from the read callback.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &HttpRequestStreamImpl::ReadCallback);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     m_lengthKnown ? static_cast<curl_off_t>(m_uploadLength) : static_cast<curl_off_t>(-1));
    SetCustomVerb(easy, m_method);
}

bool HttpRequestStreamImpl::SendRequestInternal() {
    Core::ObjectLock lock(*this);
    if (m_completed.load() || !m_transfer.Open.load() || m_transfer.Closed.load() || m_sent.load() ||
        !CanSend(m_method))
        return false;
    try {
        CheckCredentialHeaders(m_headers, m_settings.Url);
        // The body stream is never rewound, so a redirect is handed back as the response.
        CURL* easy = OpenHandle(m_settings.Url, m_streamResponse, true);
        ConfigureBody(easy);
        // libcurl does not copy the list, so it is kept in m_transfer for as long as the transfer
        // uses it.
        m_transfer.HeaderList = BuildHeaderList();
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_transfer.HeaderList);
        // Needs the length worked out by ConfigureBody, and must come before StartOnEngine because
        // ReadCallback aborts the transfer when there is no pump.
        if (HasBody(m_method))
            m_upload = UploadPump::Start(m_bodyStream, m_lengthKnown, m_uploadLength);
        StartOnEngine();
        return true;
    } catch (...) {
        // A pump exists here only if the failure came after it was started, for example from
        // StartOnEngine.
        if (m_upload) {
            m_upload->Stop();
            m_upload.reset();
        }
        UndoStart();
        throw;
    }
}

// Only closes the transfer. The task is not touched here; a later callback finds the transfer
// closed and ends the task as cancelled.
bool HttpRequestStreamImpl::Cancel() {
    Core::ObjectLock lock(*this);
    return m_transfer.Close();
}

void HttpRequestStreamImpl::OnRequestError(std::int32_t code, const std::string& message) {
    Platform::Logger::LogRecord(Platform::Logger::LevelError, FunctionName("OnRequestError").c_str(), SourceFile,
                                __LINE__, "HTTP request to %s failed (%d) %s",
                                Platform::Logger::RedactUrls(m_settings.Url).c_str(), code, message.c_str());
    Core::ObjectLock lock(*this);
    Core::Ptr<HttpAsyncTaskImpl> task = m_task;
    if (task)
        FailTask(*task, Core::ErrorCodeMessage, message, FunctionName("OnRequestError").c_str());
    // Closed after the task has failed, since OnTransferClosed treats a closed transfer as
    // cancelled for a task still unfinished.
    m_transfer.Close();
}

// The task needs nothing here: DeliverResponseStream completed it when the response stream was
// handed over.
void HttpRequestStreamImpl::OnStreamEnded() {
    Core::ObjectLock lock(*this);
    m_completed.store(true);
    m_transfer.Close();
}

void HttpRequestStreamImpl::OnBufferedResponse(Core::Ptr<HttpResponseImpl> response) {
    Core::ObjectLock lock(*this);
    Core::Ptr<HttpAsyncTaskImpl> task = m_task;
    m_completed.store(true);
    if (task && !Platform::Threading::impl::AsyncTaskImpl::IsFinal(task->GetStatus())) {
        // Cancel may have taken the lock first. The response is then dropped and the task ends as
        // Cancelled, although m_completed is already true.
        if (m_transfer.Open.load() && !task->IsCancelled()) {
            const Data::Variant value{Core::Ptr<Interfaces::IHttpResponse>(response.GetRaw())};
            task->SetResult(&value);
            task->SetTaskStatus(Interfaces::Completed);
        } else {
            task->SetTaskStatus(Interfaces::Cancelled);
        }
        task->SignalCompletion();
    }
    m_transfer.Close();
}

void HttpRequestStreamImpl::OnTransferClosed(bool aborted) {
    EndTransfer(aborted);

    Core::Ptr<HttpAsyncTaskImpl> task;
    Core::Ptr<Core::IObject> self;
    std::shared_ptr<UploadPump> upload;
    bool cancelled = aborted;
    {
        Core::ObjectLock lock(*this);
        // Swapping empties the members under the lock, while the task and pump are finished and
        // released after it is dropped.
        std::swap(task, m_task);
        std::swap(upload, m_upload);
        // A request closed before its transfer ended was cancelled.
        cancelled = aborted || !m_transfer.Open.load();
        // Cleared only after cancelled has read it; in the reverse order every transfer would
        // count as cancelled.
        m_transfer.Open = false;
        m_transfer.Closed.exchange(true);
        // Held in a local until the last line, so the request outlives the remaining steps.
        self = LeaveLocked();
    }
    // No waiter is left behind: a task that nothing finished ends here.
    if (task) {
        EndUnfinishedTask(*task, cancelled);
        // The caller may keep the task longer than this request lives, so the link back is cut.
        task->SetRequestStream(nullptr);
    }
    task.Reset();
    if (upload)
        upload->Stop();
    upload.reset();
    self.Reset(); // may destroy the request: nothing follows
}

std::size_t HttpRequestStreamImpl::ReadCallback(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* request = static_cast<HttpRequestStreamImpl*>(self);
    if (!request->m_upload)
        return CURL_READFUNC_ABORT;
    // A failed or short body ends the transfer with an error, never as a truncated success.
    return request->m_upload->Take(buffer, size * count);
}

// A paused upload gets no more read callbacks until it is unpaused. The pump's wish to resume is
// picked up here, in the transfer's own callback, because an easy handle must not be used by two
// threads at once.
void HttpRequestStreamImpl::OnProgress() {
    if (m_upload && m_upload->TakeResume())
        curl_easy_pause(m_transfer.Easy, CURLPAUSE_CONT);
}

} // namespace Platform::Windows::Network::Http
