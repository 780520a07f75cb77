#include <HttpClient/HttpTransferBase.h>

#include <HttpClient/Limits.h>
#include <HttpClient/RequestCommon.h>

#include <stdexcept>
#include <string_view>
#include <utility>

namespace Platform::Windows::Network::Http {

namespace {

// Whether the answer carries the body its Content-Length announces (a HEAD answer does not).
bool AnswerHasBody(CURL* easy, std::int32_t status) {
    if (status == 204 || status == 304)
        return false;
    char* method = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_METHOD, &method);
    return method == nullptr || std::string_view(method) != "HEAD";
}

// "scheme://authority" of the URL; empty when it has none.
std::string OriginOf(const std::string& url) {
    const std::size_t start = url.find("://");
    if (start == std::string::npos)
        return {};
    return url.substr(0, url.find('/', start + 3));
}

} // namespace

CURL* HttpTransferBase::OpenHandle(const std::string& url, bool streamed, bool progress) {
    m_transfer.Easy = curl_easy_init();
    if (m_transfer.Easy == nullptr)
        throw std::runtime_error("Cannot create a transfer");
    m_streamed = streamed;
    m_receivedBody = impl::CreateMemoryStream();
    m_receivedHeaders.clear();
    m_bodyBytes = 0;
    m_limitError.clear();

    CURL* easy = m_transfer.Easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    ApplyTransferSettings(easy, m_settings, m_transfer.ErrorBuffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransferBase::HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransferBase::WriteCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (progress) {
        // Resumes a paused upload or response body on the I/O thread.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpTransferBase::ProgressCallback);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    }
    // Large socket reads: the pieces of one pass gather in the pending read.
    if (streamed)
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
    return easy;
}

void HttpTransferBase::StartOnEngine() {
    Core::IObject* self = TransferObject();
    if (m_settings.Scope && !m_settings.Scope->Enter(self))
        throw std::runtime_error("The connection of the request was closed");
    m_transferReference = Core::Ptr<Core::IObject>(self);
    m_transfer.Running = true;
    m_sent.store(true);
    try {
        // Only a streamed body has pieces to hand on when a pass ends.
        const std::string origin = NeverPauses() ? OriginOf(m_settings.Url) : std::string();
        m_transfer.Id = StartTransfer(m_transfer.Easy, this, m_streamed, origin.empty() ? nullptr : origin.c_str());
    } catch (...) {
        m_transfer.Running = false;
        throw;
    }
}

void HttpTransferBase::UndoStart() noexcept {
    if (!m_transfer.Running)
        m_transfer.Free();
    if (m_settings.Scope)
        m_settings.Scope->Leave(TransferObject());
    // The caller holds the request too, so this is never the last reference.
    m_transferReference.Reset();
    m_transfer.Running = false;
    m_sent.store(false);
}

bool HttpTransferBase::OnTransferDone(CURLcode result) {
    try {
        if (!m_transfer.Open.load())
            return false; // cancelled meanwhile: the closing tells the rest
        if (result != CURLE_OK) {
            // A body over the limit ends as a write error; its own reason tells more.
            if (!m_limitError.empty())
                result = CURLE_FILESIZE_EXCEEDED;
            const std::string message = m_limitError.empty()
                                            ? TransferErrorText(result, m_transfer.ErrorBuffer, m_transfer.Easy)
                                            : m_limitError;
            if (m_streamed)
                m_pipe.End(static_cast<std::int32_t>(result), message);
            OnTransferError(static_cast<std::int32_t>(result), message);
            return false;
        }
        if (const std::optional<bool> followed = FollowAnswer())
            return *followed;
        if (m_streamed) {
            if (!m_pipe.IsDelivered())
                DeliverResponseStream();
            m_pipe.End(0, std::string());
            OnStreamEnded();
            return false;
        }
        // curl ended the transfer without error, so the body is complete. An absent
        // Content-Length reads as an empty value afterwards.
        (void)m_receivedHeaders["Content-Length"];
        auto response = CreateBufferedResponse(std::move(m_receivedHeaders), std::move(m_receivedBody));
        m_receivedHeaders.clear();
        OnBufferedResponse(std::move(response));
        return false;
    } catch (const std::exception& e) {
        OnTransferError(0, e.what());
        return false;
    }
}

void HttpTransferBase::EndTransfer(bool aborted) {
    if (m_streamed)
        m_pipe.End(0, aborted ? "Request IO was cancelled!" : "The request ended without a response");
    m_transfer.Free();
}

Core::Ptr<Core::IObject> HttpTransferBase::LeaveLocked() noexcept {
    if (m_settings.Scope)
        m_settings.Scope->Leave(TransferObject());
    m_transfer.Running = false;
    return std::exchange(m_transferReference, Core::Ptr<Core::IObject>());
}

std::size_t HttpTransferBase::HeaderCallback(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<HttpTransferBase*>(self);
    const std::size_t length = size * count;
    try {
        // A status line starts another answer (interim, redirect, final) and its body count;
        // trailers may come while a paused body waits, so their end must not reset it.
        const std::string_view line(data, length);
        if (line.substr(0, 5) == "HTTP/")
            transfer->m_bodyBytes = 0;
        if (!AddReceivedLine(transfer->m_receivedHeaders, line))
            return length;
        const std::int32_t status = ParseStatusCode(transfer->m_receivedHeaders);
        if (status < 200 || !transfer->IsFinalResponse(status))
            return length;
        // A body announced above the limit is refused before it comes (a coded body
        // is decoded first, so only its decoded bytes count).
        if (const auto found = transfer->m_receivedHeaders.find("Content-Length");
            found != transfer->m_receivedHeaders.end() &&
            transfer->m_receivedHeaders.find("Content-Encoding") == transfer->m_receivedHeaders.end() &&
            AnswerHasBody(transfer->m_transfer.Easy, status) && !transfer->BodyFits(ParseContentLength(found->second)))
            return 0;
        if (transfer->m_streamed) {
            if (!transfer->m_pipe.IsDelivered())
                transfer->DeliverResponseStream();
        } else if (const auto found = transfer->m_receivedHeaders.find("Content-Length");
                   found != transfer->m_receivedHeaders.end() && AnswerHasBody(transfer->m_transfer.Easy, status)) {
            // A known length is taken in one allocation instead of growing piece by piece.
            const std::uint64_t announced = ParseContentLength(found->second);
            transfer->m_receivedBody->Reserve(announced < MaximumReservedBody ? announced : MaximumReservedBody);
        }
        return length;
    } catch (...) {
        return 0; // ends the transfer with an error
    }
}

std::size_t HttpTransferBase::WriteCallback(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<HttpTransferBase*>(self);
    const std::size_t length = size * count;
    try {
        if (!transfer->BodyFits(length))
            return 0; // ends the transfer; the reason is kept
        if (transfer->m_streamed) {
            const std::size_t taken = transfer->m_pipe.Write(data, length);
            // A paused piece comes again later and is counted then.
            if (taken == length)
                transfer->m_bodyBytes += length;
            return taken;
        }
        try {
            transfer->m_receivedBody->Append(data, length, transfer->m_maximumBody.load());
        } catch (const std::bad_alloc&) {
            // Out of memory before the limit: said with what was held and the limit, not
            // as curl's failed write.
            const std::uint64_t maximum = transfer->m_maximumBody.load();
            transfer->m_limitError = "The response body could not be held in memory after " +
                                     std::to_string(transfer->m_bodyBytes) + " bytes" +
                                     (maximum != 0 ? " (its limit is " + std::to_string(maximum) + " bytes)" : "");
            return 0;
        }
        transfer->m_bodyBytes += length;
        return length;
    } catch (...) {
        return 0;
    }
}

bool HttpTransferBase::BodyFits(std::uint64_t length) {
    const std::uint64_t maximum = m_maximumBody.load();
    if (maximum == 0 || (m_bodyBytes <= maximum && length <= maximum - m_bodyBytes))
        return true;
    m_limitError = "The response body exceeds the limit of " + std::to_string(maximum) + " bytes";
    return false;
}

int HttpTransferBase::ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<HttpTransferBase*>(self);
    transfer->OnProgress();
    // A body piece refused while resuming (over the limit) must end the transfer, or
    // curl would drop the piece and go on.
    if (transfer->m_streamed && !transfer->m_pipe.ResumeIfWanted(transfer->m_transfer.Easy))
        return 1;
    return 0;
}

} // namespace Platform::Windows::Network::Http
