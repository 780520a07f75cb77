#pragma once

#include <HttpClient/HttpHeaderMap.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Threading/AlertableEvent.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Platform::Windows::Network::Http {

// The transfer behind an asynchronous body stream (the request's handle).
class AsyncReadSource {
public:
    // Starts one read into the buffer; its end is told through OnReadCompleted.
    // False with an error code and text when the read cannot start.
    virtual bool StartRead(void* buffer, std::uint32_t length, std::int32_t& code, std::string& message) = 0;
    // Ends a read still in flight: once this returns, nothing more is written into
    // the buffer and no completion for it follows.
    virtual void AbortRead(void* buffer) = 0;
    // The stream is going away (cancelled or released): no more completions for it.
    virtual void StreamReleased() = 0;

protected:
    ~AsyncReadSource() = default;
};

namespace impl {

// Forward-only reader of a response body: reads are queued into the caller's
// buffers and run one after the other by WaitForCompletion.
class AsyncStreamImpl final : public Core::impl::ObjectImpl<Interfaces::IAsyncStream> {
public:
    AsyncStreamImpl(AsyncReadSource* source, std::uint64_t contentLength, Core::IObject* owner);

    bool QueueReadAsync(void* buffer, std::uint64_t length, Core::IObject* context, std::uint64_t fileOffset,
                        Interfaces::AsyncReadCallback callback, Core::IErrorCode** error) override;
    bool QueueWriteAsync(void* buffer, std::uint64_t length, Core::IObject* context, std::uint64_t fileOffset,
                         Interfaces::AsyncReadCallback callback, Core::IErrorCode** error) override;
    bool WaitForCompletion(std::uint32_t timeout, bool alertable, bool processMessages) override;
    bool Cancel(Core::IErrorCode** error) override;
    std::uint64_t GetLength() override { return m_contentLength; }
    bool CanSeek() override { return false; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_endOfStream.load() != 0; }

    // The end of the read into the buffer, on the transfer's thread.
    void OnReadCompleted(void* buffer, std::uint32_t bytesRead);
    // The body broke off during the read into the buffer: its callback gets the error.
    void OnReadFailed(void* buffer, std::int32_t code, const std::string& message);

private:
    ~AsyncStreamImpl() override;

    struct ReadEntry {
        unsigned char* Buffer = nullptr;
        std::uint32_t Length = 0;
        Core::Ptr<Core::IObject> Context;
        Interfaces::AsyncReadCallback Callback = nullptr;
        std::uint8_t Done = 0;
    };

    void SignalEvent();
    void ClearEntries();

    std::atomic<std::uint8_t> m_cancelled{0};
    std::atomic<std::uint8_t> m_endOfStream{0};
    Core::Ptr<Core::IObject> m_owner;
    std::atomic<AsyncReadSource*> m_source;
    std::uint64_t m_contentLength;
    std::uint8_t m_busy = 0;
    std::mutex m_eventMutex;
    std::unique_ptr<Platform::Threading::AlertableEvent> m_event;
    std::unordered_map<const unsigned char*, ReadEntry> m_entries;
    std::vector<const unsigned char*> m_order;
};

} // namespace impl

// Status, headers and body of one response: an asynchronous body stream, or a
// memory stream inside a buffered response.
class HttpResponseStreamImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpResponseStream> {
public:
    HttpResponseStreamImpl(HttpHeaderMap headers, Core::IObject* body, Core::IObject* owner);

    std::int32_t GetStatusCode() override { return m_statusCode; }
    bool GetHeaders(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) override;
    bool HasHeader(const char* name) override;
    const char* GetHeader(const char* name, Core::IErrorCode** error) override;
    Interfaces::IAsyncStream* GetStream(Core::IErrorCode** error) override;

    // The body: an asynchronous stream, or the memory stream of a buffered response.
    Core::IObject* GetBody() const noexcept { return m_body.GetRaw(); }

private:
    ~HttpResponseStreamImpl() override = default;

    Core::Ptr<Core::IObject> m_body;
    Core::Ptr<Core::IObject> m_owner;
    HttpHeaderMap m_headers;
    std::int32_t m_statusCode = 0;
};

Core::Ptr<impl::AsyncStreamImpl> CreateAsyncStream(AsyncReadSource* source, std::uint64_t contentLength,
                                                   Core::IObject* owner);
Core::Ptr<HttpResponseStreamImpl> CreateResponseStream(HttpHeaderMap headers, Core::IObject* body,
                                                       Core::IObject* owner);

// The raw header block ("\r\n"-separated, status line first) as a header map.
HttpHeaderMap ParseRawHeaders(std::u16string_view text);

} // namespace Platform::Windows::Network::Http
