#pragma once

#include <HttpClient/CurlEngine.h>
#include <HttpClient/HttpClientImpl.h>
#include <HttpClient/HttpHeaderMap.h>
#include <HttpClient/HttpResponseImpl.h>
#include <HttpClient/MemoryStreamImpl.h>
#include <HttpClient/ResponseBodyPipe.h>
#include <HttpClient/TransferHandle.h>

#include <Core/Ptr.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Platform::Windows::Network::Http {

// The libcurl side that the request classes share: the handle, the response as it
// arrives (headers, a buffered body or the pipe of a streamed one), the callbacks that
// libcurl calls on the engine's thread, and the steps that start and close a transfer.
// Steps marked "locked" run under the request's object lock.
class HttpTransferBase : protected CurlTransfer {
protected:
    explicit HttpTransferBase(HttpRequestSettings settings) : m_settings(std::move(settings)) {}
    ~HttpTransferBase() = default;

    // The request object as the connection scope and the transfer's reference hold it.
    virtual Core::IObject* TransferObject() noexcept = 0;
    // Whether a response with this status (its headers in m_receivedHeaders) is the one
    // handed back, rather than an interim answer or a redirect that is followed.
    virtual bool IsFinalResponse(std::int32_t status) = 0;
    // Hands a streamed response to its waiter once its headers are in.
    virtual void DeliverResponseStream() = 0;
    // Further work of the progress callback (a paused upload).
    virtual void OnProgress() {}
    // Whether the transfer runs to its end without the caller's help (no paused upload or
    // body): such a transfer may wait for others of its origin before it starts.
    virtual bool NeverPauses() const { return false; }
    // A transfer that failed, or whose answer could not be handled; a streamed body has ended already.
    virtual void OnTransferError(std::int32_t code, const std::string& message) = 0;
    // An answer that is followed rather than handed back: true runs the reconfigured handle again,
    // false ends the transfer (the refusal told through OnTransferError). No answer to follow: empty.
    virtual std::optional<bool> FollowAnswer() { return std::nullopt; }
    // The whole body of a streamed response went through the pipe.
    virtual void OnStreamEnded() = 0;
    // The buffered response of a transfer that curl ended without error.
    virtual void OnBufferedResponse(Core::Ptr<HttpResponseImpl> response) = 0;

    // Locked. Creates the handle for the URL with the client's settings, a fresh
    // response, and the header, write and (when progress) progress callbacks.
    CURL* OpenHandle(const std::string& url, bool streamed, bool progress);
    // Locked. Hands the handle to the engine; the transfer holds the request until the
    // engine lets the handle go. A closed session or connection sends nothing.
    void StartOnEngine();
    // Locked. Undoes a start that failed before the engine took the handle.
    void UndoStart() noexcept;
    // First step when the engine lets the handle go: a streamed body ends, the handle is freed.
    void EndTransfer(bool aborted);
    // Locked. Last step: the request leaves its connection and the transfer's reference
    // is handed back to be released outside the lock (it may destroy the request).
    Core::Ptr<Core::IObject> LeaveLocked() noexcept;

    // How a transfer ends, in the order every request takes: a cancelled one is left to its
    // closing, a failure is told, an answer to follow is followed, else the response is handed on.
    bool OnTransferDone(CURLcode result) final;
    void OnPassDone() final { m_pipe.Flush(); }

    // Most bytes of a response body (0: no limit), set before the send.
    void SetMaximumBodySize(std::uint64_t bytes) noexcept { m_maximumBody.store(bytes); }
    std::uint64_t GetMaximumBodySize() const noexcept { return m_maximumBody.load(); }

    HttpRequestSettings m_settings;
    TransferHandle m_transfer;
    std::atomic<bool> m_completed{false};
    std::atomic<bool> m_sent{false};
    bool m_streamed = false; // the response body goes through the pipe
    HttpHeaderMap m_receivedHeaders;
    Core::Ptr<impl::MemoryStreamImpl> m_receivedBody;
    ResponseBodyPipe m_pipe;

private:
    static std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* self);
    static int ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    // Whether a body piece of the length still fits the limit; otherwise notes why not.
    bool BodyFits(std::uint64_t length);

    std::atomic<std::uint64_t> m_maximumBody{0};
    std::uint64_t m_bodyBytes = 0; // of the answer whose body arrives now
    std::string m_limitError;      // set when the body broke the limit
    Core::Ptr<Core::IObject> m_transferReference;
};

} // namespace Platform::Windows::Network::Http
