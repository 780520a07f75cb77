/*
 * Holds the status, headers and body of a response, and runs reads of a body that is still
 * arriving. QueueReadAsync just records buffers; WaitForCompletion then starts them in queue order
 * through the transfer source and sleeps on an event until OnReadCompleted or OnReadFailed, called
 * from the transfer's side, has run the callback and signalled. The entry map, keyed by buffer
 * address, links a completion to its read. Cancel and destruction both detach the source, after
 * which no new read can start.
 */
#include <HttpClient/HttpResponseStreamImpl.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <Data/VariantDictionary.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <stdexcept>
#include <utility>

namespace Platform::Windows::Network::Http {

namespace {

constexpr const char* SourceFile = "FrameworkPlatform/Source/HttpClient";
// Largest length one read can carry, since ReadEntry and StartRead hold it in 32 bits.
constexpr std::uint64_t MaximumReadLength = 4294967295ULL;

void LogError(const char* function, int line, const char* text) {
    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, line, "%s", text);
}

[[noreturn]] void Fail(const char* function, int line, const char* text) {
    LogError(function, line, text);
    throw std::runtime_error(text);
}

} // namespace

namespace impl {

// The content length is kept for GetLength alone; the end of the body is recognised by a read of
// zero bytes.
AsyncStreamImpl::AsyncStreamImpl(AsyncReadSource* source, std::uint64_t contentLength, Core::IObject* owner)
    : m_owner(owner), m_source(source), m_contentLength(contentLength),
      m_event(std::make_unique<Platform::Threading::AlertableEvent>()) {
    m_entries.reserve(8);
    m_entries.max_load_factor(1.0f);
}

AsyncStreamImpl::~AsyncStreamImpl() {
    // The exchange takes the source out in one step, so StreamReleased is called once even if
    // Cancel came earlier.
    if (AsyncReadSource* source = m_source.exchange(nullptr))
        source->StreamReleased();
    // An owner is still here only if Cancel did not run. Dropping an uncancelled stream therefore
    // cancels the request behind it, whichever of the two request interfaces it has.
    if (m_owner) {
        if (auto* request = dynamic_cast<Interfaces::IHttpRequest*>(m_owner.GetRaw()))
            request->Cancel();
        else if (auto* requestStream = dynamic_cast<Interfaces::IHttpRequestStream*>(m_owner.GetRaw()))
            requestStream->Cancel();
    }
    ClearEntries();
}

void AsyncStreamImpl::ClearEntries() {
    m_entries.clear();
    m_order.clear();
}

void AsyncStreamImpl::SignalEvent() {
    // WaitForCompletion replaces the event object before a read; the lock keeps it from being
    // destroyed while Set runs on it.
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_event->Set();
}

bool AsyncStreamImpl::QueueReadAsync(void* buffer, std::uint64_t length, Core::IObject* context,
                                     std::uint64_t fileOffset, Interfaces::AsyncReadCallback callback,
                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        constexpr const char* function = "Platform::Windows::Network::Http::impl::AsyncStreamImpl::QueueReadAsync";
        Core::CheckNotNull(buffer);
        // The wait loop walks m_order and holds references into m_entries, so the queue must not
        // change under it. This also refuses a callback that tries to queue its next read during
        // the wait.
        if (m_busy != 0)
            Fail(function, __LINE__, "Cannot queue reads while another operation is in progress!");
        if (fileOffset != 0)
            Fail(function, __LINE__, "fileOffset parameter must be 0 as stream seek is not supported!");
        if (m_source.load() == nullptr || m_cancelled.load() != 0)
            Fail(function, __LINE__,
                 "Async http stream request reference was dropped and cannot queue anymore reads!");
        const auto first = reinterpret_cast<std::uintptr_t>(buffer);
        // Keeps first + length from wrapping round, which would make the overlap test below
        // meaningless.
        if (length > UINTPTR_MAX - first)
            throw std::runtime_error("The buffer area does not fit in the address space!");
        // Areas are half-open, so touching buffers are allowed: with 100 bytes queued at address
        // 1000, a buffer starting at 1100 passes and one starting at 1099 is refused. Besides
        // protecting the data, this keeps the map keys distinct.
        for (const auto& [key, entry] : m_entries) {
            const auto start = reinterpret_cast<std::uintptr_t>(key);
            if (length != 0 && first < start + entry.Length && start < first + length)
                throw std::runtime_error(
                    "Another buffer was already queued which overlaps with the buffer area that was provided! Queued "
                    "reads must not have overlapped memory regions!");
        }
        auto* bytes = static_cast<unsigned char*>(buffer);
        std::uint64_t remaining = length;
        // Splits a length beyond 32 bits: 5000000000 bytes become reads of 4294967295 and
        // 705032705. The pieces share context and callback, so the callback runs for both. A
        // length of zero queues nothing and still succeeds.
        while (remaining > 0) {
            ReadEntry entry;
            entry.Buffer = bytes;
            entry.Length = static_cast<std::uint32_t>(remaining < MaximumReadLength ? remaining : MaximumReadLength);
            entry.Context = Core::Ptr<Core::IObject>(context);
            entry.Callback = callback;
            // The map has no order of its own; this list keeps the sequence in which the body's
            // bytes must fill the buffers.
            m_order.push_back(bytes);
            m_entries.insert_or_assign(bytes, std::move(entry));
            bytes += m_entries[m_order.back()].Length;
            remaining -= m_entries[m_order.back()].Length;
        }
        return true;
    });
}

bool AsyncStreamImpl::QueueWriteAsync(void*, std::uint64_t, Core::IObject*, std::uint64_t,
                                      Interfaces::AsyncReadCallback, Core::IErrorCode** error) {
    Core::StoreError(error, Core::ErrorCodeStandard, "Stream is read only!");
    return false;
}

// Runs the queued reads one at a time. The timeout applies to a single read, not to the whole
// queue: with a timeout of 1000, three reads may wait up to 3000 together. An empty queue returns
// true at once. True means the wait ended, not that the reads succeeded; their callbacks tell
// that.
bool AsyncStreamImpl::WaitForCompletion(std::uint32_t timeout, bool alertable, bool processMessages) {
    constexpr const char* function = "Platform::Windows::Network::Http::impl::AsyncStreamImpl::WaitForCompletion";
    try {
        if (m_busy != 0) {
            LogError(function, __LINE__, "Another WaitForCompletion call is already in progress. Cannot wait twice!");
            return false;
        }
        // Set before the first read starts, so that neither a second wait nor QueueReadAsync gets
        // in until the queue has been cleared.
        m_busy = 1;
        for (const unsigned char* key : m_order) {
            ReadEntry& entry = m_entries.at(key);
            if (entry.Done != 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_eventMutex);
                // A fresh event for this read, made before StartRead: a signal left from an
                // earlier read cannot end this wait, and a completion that comes at once is not
                // lost.
                m_event = std::make_unique<Platform::Threading::AlertableEvent>();
            }
            // Loaded once, so the pointer tested is the pointer used even if Cancel empties
            // m_source in between. It is loaded again for the next read, which is how a cancel
            // during the wait stops the rest of the queue.
            AsyncReadSource* source = m_source.load();
            if (m_cancelled.load() == 0 && source != nullptr) {
                std::int32_t code = 0;
                std::string message;
                if (source->StartRead(entry.Buffer, entry.Length, code, message)) {
                    if (!Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(*m_event, timeout,
                                                                                          alertable, processMessages)) {
                        // Nothing may land in the caller's buffers once control is back with
                        // the caller: the read is aborted (its bytes stay for the next read)
                        // and the queue dropped, so the caller may queue and wait again.
                        if (AsyncReadSource* current = m_source.load())
                            current->AbortRead(entry.Buffer);
                        ClearEntries();
                        m_busy = 0;
                        return false;
                    }
                    // The completion handler has already run the callback and marked the entry, so
                    // the loop just moves on. This holds for a read that failed midway too.
                    continue;
                }
                Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                            "WinHttpReadData failed (%d) %s", code, message.c_str());
                // A read that did not start gets no completion from the source, so its callback is
                // run here, on the waiting thread, with the error and zero bytes.
                if (entry.Callback != nullptr) {
                    const auto readError = Core::MakeError(code, message);
                    entry.Callback(entry.Context.GetRaw(), readError.GetRaw(), 0);
                }
            } else if (entry.Callback != nullptr) {
                const auto readError = Core::MakeError(Core::ErrorCodeMessage, "Request IO was cancelled!");
                entry.Callback(entry.Context.GetRaw(), readError.GetRaw(), 0);
            }
            entry.Done = 1;
            SignalEvent();
            // The first read that cannot start ends the pass. Reads queued after it are discarded
            // without their callbacks being called, and the method still returns true.
            break;
        }
        ClearEntries();
        m_busy = 0;
        return true;
    } catch (const std::exception& e) {
        LogError(function, __LINE__, e.what());
        return false;
    } catch (...) {
        return false;
    }
}

void AsyncStreamImpl::OnReadCompleted(void* buffer, std::uint32_t bytesRead) {
    // The address must be the one given to StartRead, which for a split read is the start of the
    // piece, not of the caller's whole buffer.
    const auto found = m_entries.find(static_cast<const unsigned char*>(buffer));
    if (found == m_entries.end()) {
        LogError("Platform::Windows::Network::Http::impl::AsyncStreamImpl::OnReadCompleted", __LINE__,
                 "OnReadCompleted logic error!");
        return;
    }
    ReadEntry& entry = found->second;
    if (entry.Callback != nullptr)
        entry.Callback(entry.Context.GetRaw(), nullptr, bytesRead);
    // Marking and signalling come after the callback: once signalled, the waiting thread may clear
    // the queue, and the entry reference would dangle.
    entry.Done = 1;
    // Zero bytes mark the end of the body. The flag is set before the signal, so IsEof is already
    // right when WaitForCompletion returns.
    if (bytesRead == 0)
        m_endOfStream.exchange(1);
    SignalEvent();
}

void AsyncStreamImpl::OnReadFailed(void* buffer, std::int32_t code, const std::string& message) {
    const auto found = m_entries.find(static_cast<const unsigned char*>(buffer));
    if (found == m_entries.end()) {
        LogError("Platform::Windows::Network::Http::impl::AsyncStreamImpl::OnReadFailed", __LINE__,
                 "OnReadCompleted logic error!");
        return;
    }
    // Ends the read as a completion does, but leaves the end-of-stream flag alone, so IsEof tells
    // a broken body from a finished one. The waiting thread learns of the failure through the
    // callback, not through its return value.
    ReadEntry& entry = found->second;
    if (entry.Callback != nullptr) {
        try {
            const auto error = Core::MakeError(code, message);
            entry.Callback(entry.Context.GetRaw(), error.GetRaw(), 0);
        } catch (...) {
            entry.Callback(entry.Context.GetRaw(), nullptr, 0);
        }
    }
    entry.Done = 1;
    SignalEvent();
}

bool AsyncStreamImpl::Cancel(Core::IErrorCode**) {
    Core::Ptr<Core::IObject> owner;
    if (AsyncReadSource* source = m_source.exchange(nullptr))
        source->StreamReleased();
    // The reference moves into the local and is released on return, after the cancelled flag is
    // set, because letting go of the owner may destroy the request. With m_owner empty, the
    // destructor will not cancel the request again.
    std::swap(owner, m_owner);
    m_cancelled.exchange(1);
    return true;
}

} // namespace impl

HttpResponseStreamImpl::HttpResponseStreamImpl(HttpHeaderMap headers, Core::IObject* body, Core::IObject* owner)
    : m_body(body), m_owner(owner), m_headers(std::move(headers)) {
    // Reads the member, not the parameter, which has been moved from by now.
    m_statusCode = ParseStatusCode(m_headers);
}

bool HttpResponseStreamImpl::GetHeaders(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // Filled under a local pointer and handed out by Detach at the end, so a failure midway
        // frees it and the caller gets no half-filled dictionary. A new one is built for this
        // call, and changing it does not touch the response.
        Core::Ptr<Data::Interfaces::IVariantDictionary> created;
        Core::CallChecked(
            [&](Core::IErrorCode** inner) { return Data_CreateVariantDictionary(created.GetAddressOf(), inner); });
        Data::VariantDictionary dictionary(created);
        for (const auto& [name, value] : m_headers)
            dictionary.SetValue(Data::Variant::FromString(name), Data::Variant::FromString(value));
        *out = created.Detach();
        return true;
    });
}

bool HttpResponseStreamImpl::HasHeader(const char* name) {
    return name != nullptr && m_headers.find(name) != m_headers.end();
}

const char* HttpResponseStreamImpl::GetHeader(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&]() -> const char* {
            Core::CheckNotNull(name);
            const auto found = m_headers.find(name);
            if (found == m_headers.end())
                throw std::out_of_range("invalid unordered_map<K, T> key");
            // Points into the header map, which is not changed after construction, so the text
            // lives as long as this object.
            return found->second.c_str();
        },
        static_cast<const char*>(nullptr));
}

Interfaces::IAsyncStream* HttpResponseStreamImpl::GetStream(Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&]() -> Interfaces::IAsyncStream* {
            if (m_body.IsEmpty())
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<Core::IObject>());
            // The body is held as a plain object because it may be of either kind. For a buffered
            // response the cast fails and the call reports an error; such a body is reached
            // through GetBody. The pointer returned is borrowed from m_body.
            auto* stream = dynamic_cast<impl::AsyncStreamImpl*>(m_body.GetRaw());
            if (stream == nullptr)
                throw std::runtime_error("Cannot cast to desired interface: Interface: " +
                                         Core::TypeName<Core::IObject>() +
                                         " Implementation: " + Core::TypeName<impl::AsyncStreamImpl>());
            return stream;
        },
        static_cast<Interfaces::IAsyncStream*>(nullptr));
}

Core::Ptr<impl::AsyncStreamImpl> CreateAsyncStream(AsyncReadSource* source, std::uint64_t contentLength,
                                                   Core::IObject* owner) {
    return Core::MakeObject<impl::AsyncStreamImpl>(source, contentLength, owner);
}

Core::Ptr<HttpResponseStreamImpl> CreateResponseStream(HttpHeaderMap headers, Core::IObject* body,
                                                       Core::IObject* owner) {
    return Core::MakeObject<HttpResponseStreamImpl>(std::move(headers), body, owner);
}

HttpHeaderMap ParseRawHeaders(std::u16string_view text) {
    HttpHeaderMap headers;
    bool first = true;
    while (!text.empty()) {
        const auto end = text.find(u"\r\n");
        const std::u16string_view piece = text.substr(0, end);
        // Without a closing "\r\n" the rest is the last line and the loop ends; otherwise the two
        // separator characters are skipped.
        text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 2);
        // Blank pieces come from the empty line that ends the block, and do not count as the first
        // line.
        if (piece.empty())
            continue;
        const std::string line = Data::ToUtf8(std::u16string(piece));
        if (first) {
            // The status line has no name, so it is stored under "Response". "HTTP/1.1 200
            // OK\r\nA: b\r\n\r\n" gives Response = "HTTP/1.1 200 OK", and "A: b" goes to
            // AddHeaderLine.
            headers["Response"] = line;
            first = false;
        } else {
            AddHeaderLine(headers, line);
        }
    }
    return headers;
}

} // namespace Platform::Windows::Network::Http
