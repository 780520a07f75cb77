#pragma once

#include <HttpClient/HttpHeaderMap.h>
#include <HttpClient/HttpResponseStreamImpl.h>

#include <Core/Ptr.h>

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Windows::Network::Http {

// Carries a response body from a transfer into the reads of its asynchronous stream:
// each piece lands in the caller's buffer, and the transfer pauses while no read is
// pending. Write, End and Resume run on the I/O thread; the reads on the caller's.
class ResponseBodyPipe final : public AsyncReadSource {
public:
    // Makes the response stream for the headers; owner is kept alive by both streams.
    Core::Ptr<HttpResponseStreamImpl> Deliver(HttpHeaderMap headers, Core::IObject* owner);
    bool IsDelivered();

    // A body piece from the transfer: the count taken, or CURL_WRITEFUNC_PAUSE.
    std::size_t Write(const char* data, std::size_t length);
    // The body ended: an empty error is its regular end, anything else breaks it off.
    void End(std::int32_t code, const std::string& error);
    // From the transfer's progress callback: resumes a paused body once a read waits;
    // false when the body written on resuming was refused (the transfer must end).
    bool ResumeIfWanted(CURL* easy);
    // End of an engine pass: a read that got part of its length completes with that.
    void Flush();

    bool StartRead(void* buffer, std::uint32_t length, std::int32_t& code, std::string& message) override;
    void AbortRead(void* buffer) override;
    void StreamReleased() override;

private:
    std::mutex m_mutex;
    impl::AsyncStreamImpl* m_stream = nullptr; // not counted: the stream holds the owner of the pipe
    bool m_delivered = false;
    bool m_ended = false;
    bool m_paused = false;
    unsigned char* m_readBuffer = nullptr;
    std::uint32_t m_readLength = 0;
    std::uint32_t m_readFilled = 0; // bytes of the pending read already in its buffer
    std::vector<unsigned char> m_leftover;
    std::size_t m_leftoverPosition = 0;
    std::int32_t m_errorCode = 0;
    std::string m_error; // why the body ended early, told to later reads
};

} // namespace Platform::Windows::Network::Http
