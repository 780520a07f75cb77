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

} // namespace

CURL* HttpTransferBase::OpenHandle(const std::string& url, bool streamed, bool progress) {
    m_transfer.Easy = curl_easy_init();
    if (m_transfer.Easy == nullptr)
        throw std::runtime_error("Cannot create a transfer");
    m_streamed = streamed;
    m_receivedBody = impl::CreateMemoryStream();
    m_receivedHeaders.clear();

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
        m_transfer.Id = StartTransfer(m_transfer.Easy, this);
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
            const std::string message = TransferErrorText(result, m_transfer.ErrorBuffer);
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
        if (!AddReceivedLine(transfer->m_receivedHeaders, std::string_view(data, length)))
            return length;
        const std::int32_t status = ParseStatusCode(transfer->m_receivedHeaders);
        if (status < 200 || !transfer->IsFinalResponse(status))
            return length;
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
        if (transfer->m_streamed)
            return transfer->m_pipe.Write(data, length);
        transfer->m_receivedBody->Append(data, length);
        return length;
    } catch (...) {
        return 0;
    }
}

int HttpTransferBase::ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<HttpTransferBase*>(self);
    transfer->OnProgress();
    if (transfer->m_streamed)
        transfer->m_pipe.ResumeIfWanted(transfer->m_transfer.Easy);
    return 0;
}

} // namespace Platform::Windows::Network::Http
