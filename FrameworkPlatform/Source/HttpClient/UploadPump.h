#pragma once

#include <Core/Ptr.h>
#include <Platform/Interfaces/IStream.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Windows::Network::Http {

// Reads a request body from its stream on a thread of its own, one piece ahead of the
// transfer, so that a slow or blocking stream (another response, say) never holds up
// the I/O thread that every transfer shares.
class UploadPump final : public std::enable_shared_from_this<UploadPump> {
public:
    // Reads `length` bytes when the length is known, else up to the stream's end.
    static std::shared_ptr<UploadPump> Start(Core::Ptr<Interfaces::IStream> stream, bool lengthKnown,
                                             std::uint64_t length);

    // On the I/O thread: the bytes copied into buffer, 0 at the end,
    // CURL_READFUNC_PAUSE while the next piece is not read yet, CURL_READFUNC_ABORT
    // when the stream failed or ended before its announced length.
    std::size_t Take(char* buffer, std::size_t size);
    // On the I/O thread: true once after a paused upload got its next piece.
    bool TakeResume();
    // No more reads are started; a read in progress ends on its own.
    void Stop();

    UploadPump(Core::Ptr<Interfaces::IStream> stream, bool lengthKnown, std::uint64_t length);

private:
    void Run();

    Core::Ptr<Interfaces::IStream> m_stream;
    const bool m_lengthKnown;
    std::uint64_t m_remaining;

    std::mutex m_mutex;
    std::condition_variable m_consumed;
    std::vector<unsigned char> m_ready;
    std::size_t m_readyPosition = 0;
    bool m_end = false;
    bool m_failed = false;
    bool m_stopped = false;
    bool m_paused = false;
    bool m_resume = false;
};

} // namespace Platform::Windows::Network::Http
