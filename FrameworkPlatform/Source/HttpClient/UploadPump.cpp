/*
 * Feeds an upload body from a stream to curl through a one-piece buffer between two threads. Run,
 * on the detached reader thread, fills a private piece and swaps it into m_ready once Take has
 * emptied that. When Take finds nothing ready it pauses the transfer; Run then sets m_resume with
 * the next piece and wakes the engine, and TakeResume reports it once. m_mutex guards the buffer
 * and the flags both sides share.
 */
#include <HttpClient/UploadPump.h>

#include <HttpClient/CurlEngine.h>

#include <Core/LogRecord.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <thread>

namespace Platform::Windows::Network::Http {

namespace {

// 1,048,576 bytes per read. A known length of 2,500,000 gives, with full reads, two such pieces
// and one of 402,848.
constexpr std::size_t PieceSize = 1 << 20;

} // namespace

UploadPump::UploadPump(Core::Ptr<Interfaces::IStream> stream, bool lengthKnown, std::uint64_t length)
    : m_stream(std::move(stream)), m_lengthKnown(lengthKnown), m_remaining(length) {}

std::shared_ptr<UploadPump> UploadPump::Start(Core::Ptr<Interfaces::IStream> stream, bool lengthKnown,
                                              std::uint64_t length) {
    auto pump = std::make_shared<UploadPump>(std::move(stream), lengthKnown, length);
    // No reader thread exists yet, so m_end can be set without the lock; the first Take then
    // returns 0.
    if (lengthKnown && length == 0) {
        pump->m_end = true;
        pump->m_stream.Reset();
        return pump;
    }
    std::thread reader([pump] { pump->Run(); });
    pthread_setname_np(reader.native_handle(), "HttpClient body");
    reader.detach(); // the thread holds the pump; it ends after its current read once stopped
    return pump;
}

void UploadPump::Run() {
    std::vector<unsigned char> piece;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped)
                break;
        }
        const std::uint64_t wanted = m_lengthKnown ? std::min<std::uint64_t>(PieceSize, m_remaining) : PieceSize;
        piece.resize(static_cast<std::size_t>(wanted));
        Core::Ptr<Core::IErrorCode> error;
        std::uint64_t read = 0;
        bool failed = false;
        try {
            read = m_stream->Read(piece.data(), wanted, error.GetAddressOf());
            failed = !error.IsEmpty();
        } catch (...) {
            failed = true;
        }
        // Keeps a count larger than asked for from reaching past the piece or taking a known
        // m_remaining below zero.
        read = std::min(read, wanted);
        if (!failed && read == 0 && m_lengthKnown && m_remaining > 0)
            failed = true; // the stream ended before its announced length
        if (failed)
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "Platform::Windows::Network::Http::HttpRequestStreamImpl::ReadFromStream",
                                        "FrameworkPlatform/Source/HttpClient", __LINE__, "Reading from stream failed");
        // Only the reader thread uses m_remaining once it runs, so no lock is needed. The value
        // matters only when the length is known.
        m_remaining -= read;
        bool wake = false;
        bool done = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // One piece ahead: the next is handed over once the transfer took the last.
            m_consumed.wait(lock, [this] { return m_stopped || m_readyPosition >= m_ready.size(); });
            if (m_stopped)
                break;
            piece.resize(static_cast<std::size_t>(read));
            std::swap(m_ready, piece);
            m_readyPosition = 0;
            // Take looks at these flags only after m_ready is used up, so bytes read before a
            // failure, or in the last piece, still go out first.
            m_failed = failed;
            m_end = !failed && (read == 0 || (m_lengthKnown && m_remaining == 0));
            done = m_failed || m_end;
            // Take sets m_paused under this same lock, so a pause can't slip in unseen between the
            // swap and this test.
            if (m_paused) {
                m_paused = false;
                m_resume = true;
                wake = true;
            }
        }
        if (wake)
            WakeEngine();
        if (done)
            break;
    }
    m_stream.Reset(); // released on this thread: the transfer never waits for it
}

std::size_t UploadPump::Take(char* buffer, std::size_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_readyPosition < m_ready.size()) {
        const std::size_t count = std::min(size, m_ready.size() - m_readyPosition);
        std::memcpy(buffer, m_ready.data() + m_readyPosition, count);
        m_readyPosition += count;
        if (m_readyPosition >= m_ready.size())
            m_consumed.notify_one();
        return count;
    }
    if (m_failed)
        return CURL_READFUNC_ABORT;
    if (m_end)
        return 0;
    m_paused = true;
    return CURL_READFUNC_PAUSE;
}

bool UploadPump::TakeResume() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool resume = m_resume;
    m_resume = false;
    return resume;
}

void UploadPump::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    // Frees a reader that waits for Take to empty the buffer, which may not happen any more.
    m_consumed.notify_one();
}

} // namespace Platform::Windows::Network::Http
