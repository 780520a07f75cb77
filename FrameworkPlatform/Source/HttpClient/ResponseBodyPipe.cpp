#include <HttpClient/ResponseBodyPipe.h>

#include <HttpClient/CurlEngine.h>

#include <cstring>

namespace Platform::Windows::Network::Http {

Core::Ptr<HttpResponseStreamImpl> ResponseBodyPipe::Deliver(HttpHeaderMap headers, Core::IObject* owner) {
    const auto length = headers.find("Content-Length");
    const std::uint64_t contentLength = length == headers.end() ? 0 : ParseContentLength(length->second);
    auto stream = CreateAsyncStream(this, contentLength, owner);
    auto response = CreateResponseStream(std::move(headers), stream.GetRaw(), owner);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stream = stream.GetRaw();
    m_delivered = true;
    return response; // the response stream keeps the async stream
}

bool ResponseBodyPipe::IsDelivered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delivered;
}

std::size_t ResponseBodyPipe::Write(const char* data, std::size_t length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bodies of interim answers and redirects, and a body nobody reads any more, go.
    if (!m_delivered || m_stream == nullptr)
        return length;
    if (m_readBuffer == nullptr) {
        m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Pieces of one engine pass gather in the pending read; it completes when full
    // or when the pass ends (Flush), so one wake-up carries many pieces.
    const std::size_t room = m_readLength - m_readFilled;
    const std::size_t count = length < room ? length : room;
    std::memcpy(m_readBuffer + m_readFilled, data, count);
    m_readFilled += static_cast<std::uint32_t>(count);
    if (m_readFilled < m_readLength)
        return length;
    m_leftover.assign(data + count, data + length);
    m_leftoverPosition = 0;
    unsigned char* buffer = m_readBuffer;
    m_readBuffer = nullptr;
    m_readFilled = 0;
    m_stream->OnReadCompleted(buffer, m_readLength);
    return length;
}

void ResponseBodyPipe::Flush() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_readBuffer == nullptr || m_readFilled == 0 || m_stream == nullptr)
        return;
    unsigned char* buffer = m_readBuffer;
    const std::uint32_t filled = m_readFilled;
    m_readBuffer = nullptr;
    m_readFilled = 0;
    m_stream->OnReadCompleted(buffer, filled);
}

void ResponseBodyPipe::End(std::int32_t code, const std::string& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended)
        return;
    m_ended = true;
    m_errorCode = code;
    m_error = error;
    if (m_readBuffer != nullptr && m_stream != nullptr) {
        unsigned char* buffer = m_readBuffer;
        const std::uint32_t filled = m_readFilled;
        m_readBuffer = nullptr;
        m_readFilled = 0;
        if (filled > 0) {
            m_stream->OnReadCompleted(buffer, filled);
            return;
        }
        // Only a transfer that curl ended without error gives the end of the body.
        if (error.empty())
            m_stream->OnReadCompleted(buffer, 0);
        else
            m_stream->OnReadFailed(buffer, code, error);
    }
}

bool ResponseBodyPipe::ResumeIfWanted(CURL* easy) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_paused || m_readBuffer == nullptr)
            return true;
        m_paused = false;
    }
    // The paused data may be written from inside this call; a piece the write callback
    // refuses is told only here.
    return curl_easy_pause(easy, CURLPAUSE_CONT) == CURLE_OK;
}

bool ResponseBodyPipe::StartRead(void* buffer, std::uint32_t length, std::int32_t& code, std::string& message) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stream == nullptr) {
            code = 0;
            message = "Request IO was cancelled!";
            return false;
        }
        if (m_leftoverPosition < m_leftover.size()) {
            const std::size_t available = m_leftover.size() - m_leftoverPosition;
            const std::size_t count = available < length ? available : length;
            std::memcpy(buffer, m_leftover.data() + m_leftoverPosition, count);
            m_leftoverPosition += count;
            m_stream->OnReadCompleted(buffer, static_cast<std::uint32_t>(count));
            return true;
        }
        if (m_ended) {
            if (!m_error.empty()) {
                code = m_errorCode;
                message = m_error;
                return false;
            }
            m_stream->OnReadCompleted(buffer, 0);
            return true;
        }
        m_readBuffer = static_cast<unsigned char*>(buffer);
        m_readLength = length;
        m_readFilled = 0;
        wake = m_paused;
    }
    // The woken I/O thread's progress callback resumes the paused body.
    if (wake)
        WakeEngine();
    return true;
}

void ResponseBodyPipe::AbortRead(void* buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_readBuffer != buffer)
        return;
    // Bytes already in the abandoned buffer are kept for the next read.
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    m_leftover.insert(m_leftover.begin() + static_cast<std::ptrdiff_t>(m_leftoverPosition), bytes, bytes + m_readFilled);
    m_readBuffer = nullptr;
    m_readFilled = 0;
}

void ResponseBodyPipe::StreamReleased() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stream = nullptr;
    m_readBuffer = nullptr;
    m_readFilled = 0;
}

} // namespace Platform::Windows::Network::Http
