/*
 * Tests how response bodies are read, in two halves. The first runs without a network: FakeSource
 * plays the transport below an asynchronous stream, ReadLog collects what the callbacks report,
 * and the body pipe, the header parser and the response objects are driven by hand. The second
 * half reads real answers from the local test server. In both, a read is queued first and
 * WaitForCompletion then carries it out, so buffers must stay valid until that wait returns. The
 * end of a body shows as a read of 0 bytes without an error.
 */
#include "HttpTestServer.h"

#include <HttpClient/HttpResponseImpl.h>
#include <HttpClient/HttpResponseStreamImpl.h>
#include <HttpClient/MemoryStreamImpl.h>
#include <HttpClient/ResponseBodyPipe.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Data/VariantDictionary.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpDates.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Platform::Windows::Network::Http;

// A body source driven by the test: it answers every read at once from its data,
// refuses reads, or leaves them in flight.
class FakeSource final : public AsyncReadSource {
public:
    // Answer completes a read inside StartRead, Refuse fails it with an error, and Hang accepts it
    // without completing it.
    enum class Mode { Answer, Refuse, Hang };

    // Stream must be set before the first call in Answer mode. With "hello world", reads of 5, 16
    // and 16 bytes give 5, 6 and 0; the 0 is the end of the body.
    bool StartRead(void* buffer, std::uint32_t length, std::int32_t& code, std::string& message) override {
        ++Started;
        if (CurrentMode == Mode::Refuse) {
            code = 12030;
            message = "The connection with the server was terminated abnormally";
            return false;
        }
        if (CurrentMode == Mode::Hang) {
            // Remembers only the latest buffer, which is enough for one read in flight.
            InFlight = buffer;
            return true;
        }
        // Position grows only by what was left, so it can't pass the end and the subtraction can't
        // wrap.
        const std::size_t count = std::min<std::size_t>(length, Data.size() - Position);
        // With nothing left the buffer is not touched at all; LongReadsAreCutAtTheLargestReadCount
        // relies on this.
        if (count > 0)
            std::memcpy(buffer, Data.data() + Position, count);
        Position += count;
        // Reports completion before StartRead has returned, so the stream has to cope with being
        // called back from inside its own call.
        Stream->OnReadCompleted(buffer, static_cast<std::uint32_t>(count));
        return true;
    }
    void AbortRead(void* buffer) override {
        // An abort of some other buffer is counted but leaves the pending read in place.
        if (buffer == InFlight)
            InFlight = nullptr;
        ++Aborted;
    }
    void StreamReleased() override { ++Released; }

    Mode CurrentMode = Mode::Answer;
    std::string Data;
    std::size_t Position = 0;
    // A plain pointer back to the stream, without ownership; the fixture sets it once the stream
    // exists.
    impl::AsyncStreamImpl* Stream = nullptr;
    void* InFlight = nullptr;
    int Started = 0;
    int Aborted = 0;
    int Released = 0;
};

// Serves as the context object of queued reads and keeps one entry per callback, in order. A read
// that ends without a callback leaves no entry.
struct ReadLog final : Core::impl::ObjectImpl<Core::IObject> {
    std::vector<std::pair<std::string, std::uint32_t>> Reads; // error text ("" for none), bytes
    static void Callback(Core::IObject* context, Core::IErrorCode* error, std::uint32_t bytes) {
        // The cast is unchecked: Callback may be queued only with a ReadLog as its context.
        static_cast<ReadLog*>(context)->Reads.emplace_back(error != nullptr ? error->GetMessage() : "", bytes);
    }
};

class AsyncStreamTest : public testing::Test {
protected:
    void SetUp() override {
        // The stream gets the source's address and the source gets the stream's, so they are
        // joined in two steps. The 11 is the length that GetLength reports, whatever data a test
        // puts in the source.
        stream = CreateAsyncStream(&source, 11, nullptr);
        source.Stream = stream.GetRaw();
    }

    // Queues a read that reports to the fixture's log. The message is overwritten on success too,
    // so old text does not linger.
    bool Queue(void* buffer, std::uint64_t length, std::string* message = nullptr, std::uint64_t offset = 0) {
        Core::ErrorCode error;
        const bool queued = stream->QueueReadAsync(buffer, length, log.GetRaw(), offset, &ReadLog::Callback,
                                                   error.GetAddressOf());
        if (message != nullptr)
            *message = std::string(error.GetMessage());
        return queued;
    }

    // Declared before the stream and so destroyed after it, which keeps the source alive while the
    // stream is released.
    FakeSource source;
    Core::Ptr<impl::AsyncStreamImpl> stream;
    Core::Ptr<ReadLog> log = Core::MakeObject<ReadLog>();
};

TEST_F(AsyncStreamTest, ReadsLandInTheCallersBuffersUntilEndOfBody) {
    source.Data = "hello world";
    char first[6] = {};
    char second[16] = {};
    ASSERT_TRUE(Queue(first, 5));
    ASSERT_TRUE(Queue(second, 16));
    // One wait works off the whole queue, both reads in the order in which they were queued.
    EXPECT_TRUE(stream->WaitForCompletion(1000, false, false));
    EXPECT_EQ(std::string(first, 5), "hello");
    EXPECT_EQ(std::string(second, 6), " world");
    // The second read got 6 of 16 bytes and so used up the data, but a short read is not yet the
    // end; only the read of 0 bytes below is.
    EXPECT_FALSE(stream->IsEof());
    ASSERT_TRUE(Queue(second, 16));
    EXPECT_TRUE(stream->WaitForCompletion(1000, false, false));
    EXPECT_TRUE(stream->IsEof());
    EXPECT_EQ(stream->GetLength(), 11u);
    const std::vector<std::pair<std::string, std::uint32_t>> expected{{"", 5}, {"", 6}, {"", 0}};
    EXPECT_EQ(log->Reads, expected);
    // The queue is empty again: a wait returns at once.
    EXPECT_TRUE(stream->WaitForCompletion(0, false, false));
    // Three reads were queued and three started: the wait on an empty queue asked the source for
    // nothing.
    EXPECT_EQ(source.Started, 3);
}

TEST_F(AsyncStreamTest, QueueChecks) {
    std::string message;
    char buffer[64] = {};
    // A length of 0 is accepted, while a null buffer is refused.
    EXPECT_TRUE(Queue(buffer, 0));
    EXPECT_FALSE(Queue(nullptr, 4, &message));
    EXPECT_EQ(message, "Pointer of void must not be null!");
    EXPECT_FALSE(Queue(buffer, 4, &message, 1));
    EXPECT_EQ(message, "fileOffset parameter must be 0 as stream seek is not supported!");

    // Touching areas are fine in either order; one shared byte is not.
    ASSERT_TRUE(Queue(buffer + 16, 16));
    EXPECT_TRUE(Queue(buffer + 32, 8));
    EXPECT_TRUE(Queue(buffer + 8, 8));
    // Covers bytes 39 to 42 and shares just byte 39 with the area queued at 32.
    EXPECT_FALSE(Queue(buffer + 39, 4, &message));
    EXPECT_EQ(message, "Another buffer was already queued which overlaps with the buffer area that was provided! "
                       "Queued reads must not have overlapped memory regions!");
    // Bytes 10 to 39 cut across all three areas; the single byte 15 in the next line is the last
    // one of the area queued at 8.
    EXPECT_FALSE(Queue(buffer + 10, 30, &message));
    EXPECT_FALSE(Queue(buffer + 15, 1, &message));

    Core::ErrorCode error;
    EXPECT_FALSE(stream->QueueWriteAsync(buffer, 4, nullptr, 0, nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Stream is read only!");
    EXPECT_FALSE(stream->CanWrite());
    EXPECT_FALSE(stream->CanSeek());
    EXPECT_TRUE(stream->CanRead());
}

TEST_F(AsyncStreamTest, LongReadsAreCutAtTheLargestReadCount) {
    // The source answers without touching the memory, so the area is only an address.
    source.Data.clear();
    // Not real memory. It must not be read or written, which holds because an empty source answers
    // with 0 bytes and copies nothing.
    auto* area = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x100000));
    // The length is 2 to the power of 32, one more than the 32-bit length of StartRead can hold,
    // so a single read can't cover it. Both parts run and report, even though the first already
    // returns 0 bytes.
    ASSERT_TRUE(Queue(area, 4294967296ULL));
    EXPECT_TRUE(stream->WaitForCompletion(1000, false, false));
    EXPECT_EQ(log->Reads.size(), 2u);
    EXPECT_EQ(source.Started, 2);
}

TEST_F(AsyncStreamTest, CancelEndsTheNextReadAndDropsTheRest) {
    char buffer[8] = {};
    ASSERT_TRUE(Queue(buffer, 4));
    ASSERT_TRUE(Queue(buffer + 4, 4));
    // Comes before any wait, so neither queued read has reached the source yet.
    EXPECT_TRUE(stream->Cancel(nullptr));
    std::string message;
    EXPECT_FALSE(Queue(buffer, 1, &message));
    EXPECT_EQ(message, "Async http stream request reference was dropped and cannot queue anymore reads!");
    // The wait counts as completed although the read ended in an error; only a time-out makes it
    // false.
    EXPECT_TRUE(stream->WaitForCompletion(1000, false, false));
    // Two reads were queued but one callback is expected: the first reports the cancel and the
    // second is dropped silently.
    const std::vector<std::pair<std::string, std::uint32_t>> expected{{"Request IO was cancelled!", 0}};
    EXPECT_EQ(log->Reads, expected);
    EXPECT_EQ(source.Started, 0);
    // The stream lets go of its source exactly once, at the cancel, and not again after the wait.
    EXPECT_EQ(source.Released, 1);
}

TEST_F(AsyncStreamTest, RefusedReadReportsTheErrorThroughTheCallback) {
    source.CurrentMode = FakeSource::Mode::Refuse;
    char buffer[8] = {};
    ASSERT_TRUE(Queue(buffer, 4));
    ASSERT_TRUE(Queue(buffer + 4, 4));
    // As with a cancel, a failed read still completes the wait; the error travels through the
    // callback.
    EXPECT_TRUE(stream->WaitForCompletion(1000, false, false));
    ASSERT_EQ(log->Reads.size(), 1u);
    EXPECT_EQ(log->Reads[0].first, "The connection with the server was terminated abnormally");
    // The second read is not even tried after the first one was refused.
    EXPECT_EQ(source.Started, 1);
}

TEST_F(AsyncStreamTest, TimedOutReadIsAbortedBeforeTheWaitReturns) {
    source.CurrentMode = FakeSource::Mode::Hang;
    char buffer[8] = {};
    ASSERT_TRUE(Queue(buffer, 8));
    EXPECT_FALSE(stream->WaitForCompletion(10, false, false));
    // The buffer is about to go out of use, so the source must have let go of it by the time the
    // wait returns.
    EXPECT_EQ(source.InFlight, nullptr);
    EXPECT_EQ(source.Aborted, 1);
    // The queue went with the time-out: a new read can be queued and waited for.
    source.CurrentMode = FakeSource::Mode::Answer;
    source.Data = "abc";
    char again[8] = {};
    ASSERT_TRUE(Queue(again, 8));
    // A limit of 0 is enough here, because the source answers inside StartRead.
    EXPECT_TRUE(stream->WaitForCompletion(0, false, false));
    EXPECT_EQ(std::string(again), "abc");
    // The only entry is the new read's; the timed-out one ended without a callback.
    ASSERT_EQ(log->Reads.size(), 1u);
    EXPECT_EQ(log->Reads[0].second, 3u);
    // A completion for a buffer that was never queued wakes nobody.
    char other = 0;
    // Completions are matched by buffer address, and this address is not in the queue.
    stream->OnReadCompleted(&other, 1);
    EXPECT_EQ(log->Reads.size(), 1u);
}

TEST(ResponseBodyPipe, PiecesGatherInTheReadAndNothingIsLostOnATimeOut) {
    ResponseBodyPipe pipe;
    // The pipe makes the response and is at the same time the source that its stream reads from.
    auto response = pipe.Deliver(ParseRawHeaders(u"HTTP/1.1 200 OK\r\nContent-Length: 9"), nullptr);
    Core::ErrorCode error;
    Platform::Interfaces::IAsyncStream* stream = response->GetStream(error.GetAddressOf());
    ASSERT_NE(stream, nullptr);
    auto log = Core::MakeObject<ReadLog>();
    char first[8] = {};
    ASSERT_TRUE(stream->QueueReadAsync(first, sizeof first, log.GetRaw(), 0, &ReadLog::Callback, nullptr));
    // The read starts inside the wait, and nothing arrives before the time-out.
    EXPECT_FALSE(stream->WaitForCompletion(10, false, false));
    // After this nobody will collect the body, which is the state the write below needs.
    stream->Cancel(nullptr);
    // A body nobody reads any more is taken and dropped.
    EXPECT_EQ(pipe.Write("abc", 3), 3u);

    // A fresh pipe: two pieces fill one read; the rest waits for the next.
    ResponseBodyPipe second;
    auto secondResponse = second.Deliver(ParseRawHeaders(u"HTTP/1.1 200 OK\r\nContent-Length: 9"), nullptr);
    Platform::Interfaces::IAsyncStream* body = secondResponse->GetStream(nullptr);
    std::int32_t code = 0;
    std::string message;
    char buffer[6] = {};
    // Driven directly: a read pending, pieces of one pass, then the end of the pass.
    auto reads = Core::MakeObject<ReadLog>();
    ASSERT_TRUE(body->QueueReadAsync(buffer, sizeof buffer, reads.GetRaw(), 0, &ReadLog::Callback, nullptr));
    // Starts the read on the pipe itself instead of through a wait. The test thread can then write
    // the pieces between two steps, which a blocking wait would not allow.
    ASSERT_TRUE(second.StartRead(buffer, sizeof buffer, code, message));
    // Takes 4 of the 6 bytes, so the read stays open for the next piece.
    EXPECT_EQ(second.Write("abcd", 4), 4u);
    EXPECT_EQ(second.Write("efgh", 4), 4u); // fills the read: "gh" stays for the next one
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    // A read whose wait gave up keeps nothing back: its copied bytes come again.
    char partial[4] = {};
    ASSERT_TRUE(second.StartRead(partial, sizeof partial, code, message));
    // The two bytes left over are copied as soon as the read starts, without another write.
    EXPECT_EQ(std::string(partial, 2), "gh");
    char again[4] = {};
    ASSERT_TRUE(second.StartRead(again, sizeof again, code, message));
    EXPECT_EQ(second.Write("i", 1), 1u);
    // The "i" was already copied into this buffer. The abort has to give it back to the pipe, so
    // that the next read starts with it.
    second.AbortRead(again);
    char last[4] = {};
    ASSERT_TRUE(second.StartRead(last, sizeof last, code, message));
    EXPECT_EQ(last[0], 'i');
}

TEST(HttpResponseStream, ParseRawHeaders) {
    // The input covers blanks and a tab around a value, a repeated name in other case, a line
    // without a colon and an empty value. The repeated header keeps its first spelling but takes
    // the later value, and the line without a colon becomes both name and value.
    const HttpHeaderMap headers = ParseRawHeaders(
        u"HTTP/1.1 200 OK\r\nContent-Type: \t text/plain \r\ncontent-type:a\r\nSingleWord\r\nX-Empty:\r\n\r\n");
    const HttpHeaderMap expected{{"Response", "HTTP/1.1 200 OK"},
                                 {"Content-Type", "a"},
                                 {"SingleWord", "SingleWord"},
                                 {"X-Empty", ""}};
    EXPECT_EQ(headers, expected);
    // Lookup ignores case and yields the name as first stored.
    EXPECT_EQ(headers.find("content-type")->first, "Content-Type");
    // A lone status line without a line break at its end must still be stored.
    const HttpHeaderMap single = ParseRawHeaders(u"HTTP/1.0 404 Not Found");
    EXPECT_EQ(single.at("Response"), "HTTP/1.0 404 Not Found");
}

TEST(HttpResponseStream, StatusCodeFromTheStatusLine) {
    // A missing reason text is fine, a bare number is taken as the code, and text without a number
    // or an empty line gives 0.
    const std::vector<std::pair<std::u16string, std::int32_t>> cases{
        {u"HTTP/1.1 200 OK", 200}, {u"HTTP/2 204", 204}, {u"HTTP/1.1 abc", 0}, {u"418", 418}, {u"", 0}};
    for (const auto& [line, code] : cases) {
        auto response = CreateResponseStream(ParseRawHeaders(line), nullptr, nullptr);
        EXPECT_EQ(response->GetStatusCode(), code);
        // The status line is kept under "Response" even when it is empty.
        EXPECT_TRUE(response->HasHeader("response"));
    }
}

TEST(HttpResponseStream, BufferedResponseReadsThroughItsInnerStream) {
    // A body of exactly 3 bytes, which GetBodySize must report.
    auto body = impl::CreateMemoryStream();
    body->Append("abc", 3);
    auto response = CreateBufferedResponse(ParseRawHeaders(u"HTTP/1.1 201 Created\r\nLocation: /x\r\n"), body);
    EXPECT_EQ(response->GetStatusCode(), 201);
    EXPECT_STREQ(response->GetHeader("location"), "/x");
    // A missing header gives null here, without an error object to explain it.
    EXPECT_EQ(response->GetHeader("Missing"), nullptr);
    EXPECT_EQ(response->GetBodySize(), 3u);

    // The inner stream's body is the memory stream, which is no asynchronous stream.
    Core::ErrorCode error;
    EXPECT_EQ(response->GetResponseStream()->GetStream(error.GetAddressOf()), nullptr);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the message and leaves the type names after it open.
    EXPECT_EQ(error.GetMessage().rfind("Cannot cast to desired interface: ", 0), 0u) << error.GetMessage();

    // A response is made only over a memory stream.
    FakeSource source;
    auto asyncBody = CreateAsyncStream(&source, 0, nullptr);
    auto streamed = CreateResponseStream(ParseRawHeaders(u"HTTP/1.1 200 OK"), asyncBody.GetRaw(), nullptr);
    EXPECT_THROW(Core::MakeObject<HttpResponseImpl>(streamed), std::runtime_error);
    EXPECT_THROW(Core::MakeObject<HttpResponseImpl>(Core::Ptr<HttpResponseStreamImpl>()), std::runtime_error);
}

TEST(HttpResponseStream, HeadersAndBody) {
    FakeSource source;
    auto body = CreateAsyncStream(&source, 0, nullptr);
    auto response = CreateResponseStream(ParseRawHeaders(u"HTTP/1.1 200 OK\r\nETag: \"x\"\r\n"), body.GetRaw(), nullptr);

    Core::ErrorCode error;
    EXPECT_STREQ(response->GetHeader("etag", error.GetAddressOf()), "\"x\"");
    // Null alone is the answer for a missing name; the error object carries the reason.
    EXPECT_EQ(response->GetHeader("Missing", error.GetAddressOf()), nullptr);
    EXPECT_EQ(error.GetMessage(), "invalid unordered_map<K, T> key");
    Core::ErrorCode nullName;
    EXPECT_EQ(response->GetHeader(nullptr, nullName.GetAddressOf()), nullptr);
    EXPECT_EQ(nullName.GetMessage(), "Pointer of char must not be null!");
    // HasHeader has no place for an error, so a null name just counts as not present.
    EXPECT_FALSE(response->HasHeader(nullptr));

    Core::Ptr<Data::Interfaces::IVariantDictionary> dictionary;
    ASSERT_TRUE(response->GetHeaders(dictionary.GetAddressOf(), nullptr));
    const Data::VariantDictionary headers(dictionary);
    // Two entries: the ETag and the status line stored as "Response".
    EXPECT_EQ(headers.GetCount(), 2u);
    EXPECT_EQ(headers.GetValue(Data::Variant::FromString("Response")).ToString(), "HTTP/1.1 200 OK");
    Core::ErrorCode notEmpty;
    // A second pointer to the same dictionary, without ownership. The call must refuse it and
    // leave it as it is, since overwriting it would lose the reference it holds.
    Data::Interfaces::IVariantDictionary* held = dictionary.GetRaw();
    EXPECT_FALSE(response->GetHeaders(&held, notEmpty.GetAddressOf()));
    EXPECT_EQ(held, dictionary.GetRaw());
    EXPECT_EQ(notEmpty.GetMessage(),
              "Pointer of struct Data::Interfaces::IVariantDictionary must be null in order to avoid memory leaks!");

    // The body comes back as the very same object, not as a wrapper around it.
    EXPECT_EQ(response->GetStream(nullptr), body.GetRaw());
}

TEST(HttpResponseStream, BufferedBodyIsNoAsyncStream) {
    auto memory = impl::CreateMemoryStream();
    auto buffered = CreateResponseStream(ParseRawHeaders(u"HTTP/1.1 200 OK"), memory.GetRaw(), nullptr);
    Core::ErrorCode error;
    // A body of the wrong kind and no body at all both give null, but their messages differ: a
    // failed cast here, a null pointer below.
    EXPECT_EQ(buffered->GetStream(error.GetAddressOf()), nullptr);
    EXPECT_EQ(error.GetMessage(), "Cannot cast to desired interface: Interface: struct Core::IObject Implementation: "
                                  "struct Platform::Windows::Network::Http::impl::AsyncStreamImpl");
    auto empty = CreateResponseStream(ParseRawHeaders(u"HTTP/1.1 200 OK"), nullptr, nullptr);
    Core::ErrorCode nullBody;
    EXPECT_EQ(empty->GetStream(nullBody.GetAddressOf()), nullptr);
    EXPECT_EQ(nullBody.GetMessage(), "Null pointer exception! Interface is not accessible: struct Core::IObject");
}

// --- Against a local server ---

using Platform::Interfaces::IHttpRequest2;
using Platform::Interfaces::IHttpResponseStream;
using Platform::Interfaces::RequestMethod;

// Bytes and outcomes of the reads of one body.
struct BodyReader final : Core::impl::ObjectImpl<Core::IObject> {
    std::uint32_t LastBytes = 0;
    std::string LastError;
    bool Called = false;
    static void Callback(Core::IObject* context, Core::IErrorCode* error, std::uint32_t bytes) {
        // The cast is unchecked, so Callback must be queued with a BodyReader as its context.
        auto* self = static_cast<BodyReader*>(context);
        self->Called = true;
        self->LastBytes = bytes;
        self->LastError = error != nullptr ? error->GetMessage() : "";
    }
};

class ResponseStreamServer : public PlatformTests::HttpServerSuite {
protected:
    void SetUp() override {
        HttpServerSuite::SetUp();
        // The client is set up only when the base class did not skip the test, because the
        // server's port is needed for it.
        if (IsSkipped())
            return;
        ASSERT_TRUE(Platform::Network::Http::CreateHttpClient(m_client.GetAddressOf()));
        ASSERT_TRUE(m_client->Open("ZR tests", 0));
        ASSERT_TRUE(m_client->ConnectUrl(("http://127.0.0.1:" + std::to_string(s_server->Port())).c_str()));
    }

    Core::Ptr<IHttpRequest2> NewRequest(const char* path, RequestMethod method = RequestMethod::Get) {
        Core::Ptr<Platform::Interfaces::IHttpRequest> request;
        EXPECT_TRUE(m_client->CreateRequest(path, nullptr, method, request.GetAddressOf()));
        return request.Cast<IHttpRequest2>();
    }

    // The response stream of the request, once its headers are in.
    static Core::Ptr<IHttpResponseStream> Open(const Core::Ptr<IHttpRequest2>& request) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        Core::ErrorCode error;
        EXPECT_TRUE(request->GetResponseStreamAsync(task.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
        // A refused request has no task to wait for, so an empty pointer goes back and the
        // caller's ASSERT_TRUE stops the test.
        if (task.IsEmpty())
            return {};
        EXPECT_TRUE(task->Wait(-1));
        EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Completed) << task->GetErrorMessage();
        Data::Variant result;
        task->GetResult(&result);
        return Core::PtrCast<IHttpResponseStream>(result.ToObject());
    }

    // One read of up to length bytes; false when the wait timed out.
    static bool Read(Platform::Interfaces::IAsyncStream* stream, BodyReader& reader, unsigned char* buffer,
                     std::uint32_t length, std::uint32_t timeout = Platform::Windows::Threading::ThreadHelpers::Infinite) {
        // Only Called is reset. After a time-out LastBytes and LastError still show the read
        // before it, so they count only when Called is true.
        reader.Called = false;
        Core::ErrorCode error;
        // The reader is passed by address and written to by the callback, so it has to live until
        // the wait below is over.
        EXPECT_TRUE(stream->QueueReadAsync(buffer, length, &reader, 0, &BodyReader::Callback, error.GetAddressOf()))
            << error.GetMessage();
        return stream->WaitForCompletion(timeout, false, false);
    }

    Core::Ptr<Platform::Interfaces::IHttpClient> m_client;
};

TEST_F(ResponseStreamServer, LargeBodyIsReadInTheCallersPieces) {
    auto request = NewRequest("/stream/large");
    auto response = Open(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetStatusCode(), 200);
    EXPECT_TRUE(response->HasHeader("accept-ranges"));
    Platform::Interfaces::IAsyncStream* stream = response->GetStream(nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetLength(), 1u << 20);

    std::vector<unsigned char> body(1u << 20);
    std::size_t position = 0;
    BodyReader reader;
    for (;;) {
        // The last piece is smaller: 149 pieces of 7000 bytes make 1043000 and leave 5576,
        // provided each read is filled.
        const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(7000, body.size() - position));
        if (piece == 0)
            break;
        ASSERT_TRUE(Read(stream, reader, body.data() + position, piece));
        ASSERT_TRUE(reader.Called);
        ASSERT_EQ(reader.LastError, "");
        // Without this a read of 0 bytes would leave the position where it is and the loop would
        // run for ever.
        ASSERT_GT(reader.LastBytes, 0u) << "at " << position;
        // Advances by what arrived, not by what was asked for, since a read may come back short.
        position += reader.LastBytes;
    }
    unsigned char extra[16];
    // All the bytes are in, but the end shows only when one more read returns 0.
    ASSERT_TRUE(Read(stream, reader, extra, sizeof extra));
    EXPECT_EQ(reader.LastBytes, 0u);
    EXPECT_TRUE(stream->IsEof());
    for (std::size_t i = 0; i < body.size(); ++i)
        ASSERT_EQ(body[i], static_cast<unsigned char>(i * 7 % 251)) << "at " << i;
}

// A HEAD answer and the statuses 204 and 304 carry no body by the rules of HTTP. Their first read
// has to end at once instead of waiting for data.
TEST_F(ResponseStreamServer, BodilessAnswersEndTheirFirstRead) {
    const std::pair<const char*, RequestMethod> cases[] = {{"/echo", RequestMethod::Head},
                                                          {"/status/204", RequestMethod::Get},
                                                          {"/status/304", RequestMethod::Get}};
    for (const auto& [path, method] : cases) {
        SCOPED_TRACE(path);
        auto response = Open(NewRequest(path, method));
        ASSERT_TRUE(response);
        BodyReader reader;
        unsigned char buffer[64];
        ASSERT_TRUE(Read(response->GetStream(nullptr), reader, buffer, sizeof buffer));
        EXPECT_TRUE(reader.Called);
        EXPECT_EQ(reader.LastBytes, 0u);
        EXPECT_TRUE(response->GetStream(nullptr)->IsEof());
    }
}

TEST_F(ResponseStreamServer, BrokenBodyIsAnErrorNotTheEnd) {
    auto response = Open(NewRequest("/short"));
    ASSERT_TRUE(response);
    Platform::Interfaces::IAsyncStream* stream = response->GetStream(nullptr);
    BodyReader reader;
    unsigned char buffer[200];
    std::size_t total = 0;
    // Reads until the first error. The limit of 10 passes keeps the test finite if no error ever
    // comes.
    for (int i = 0; i < 10 && reader.LastError.empty(); ++i) {
        ASSERT_TRUE(Read(stream, reader, buffer, sizeof buffer));
        ASSERT_TRUE(reader.Called);
        total += reader.LastBytes;
        // A read of 0 bytes without an error would mean a regular end of the body, which is just
        // what must not be reported here.
        ASSERT_TRUE(reader.LastBytes > 0 || !reader.LastError.empty());
    }
    // The bytes that came before the break are still delivered in full.
    EXPECT_EQ(total, 10u);
    EXPECT_NE(reader.LastError, "");
    EXPECT_FALSE(stream->IsEof());
}

TEST_F(ResponseStreamServer, TimedOutReadLeavesNothingInFlight) {
    auto response = Open(NewRequest("/slow"));
    ASSERT_TRUE(response);
    Platform::Interfaces::IAsyncStream* stream = response->GetStream(nullptr);
    BodyReader reader;
    unsigned char first[16] = {};
    // The first byte arrives, so the time-outs below hit a transfer that is running, not one that
    // has yet to start.
    ASSERT_TRUE(Read(stream, reader, first, sizeof first));
    EXPECT_EQ(reader.LastBytes, 1u);
    // On the heap so that it can be freed below; a late write would then hit freed memory, which a
    // memory checker can report.
    auto buffer = std::make_unique<unsigned char[]>(16);
    reader.Called = false;
    EXPECT_FALSE(Read(stream, reader, buffer.get(), 16, 50));
    buffer.reset(); // nothing may write here any more
    // The timed-out read left the queue: waiting again reads into new buffers only.
    unsigned char other[4] = {};
    // Times out as well, which shows that the stream can still take a read after the first
    // time-out.
    EXPECT_FALSE(Read(stream, reader, other, sizeof other, 50));
    // Releasing the response cancels the request and closes its transfer.
    response.Reset();
}

TEST_F(ResponseStreamServer, StreamAndBufferedModesExcludeEachOther) {
    auto streamed = NewRequest("/echo");
    auto response = Open(streamed);
    ASSERT_TRUE(response);
    // The response was already handed out as a stream, so the buffered form is refused with null.
    EXPECT_EQ(streamed->GetResponse(true), nullptr);

    auto buffered = NewRequest("/echo");
    ASSERT_NE(buffered->GetResponse(true), nullptr);
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode error;
    // The same rule the other way round, this time with an error text.
    EXPECT_FALSE(buffered->GetResponseStreamAsync(task.GetAddressOf(), error.GetAddressOf()));
    // Compares the first 44 characters, which is exactly this sentence, and leaves open what
    // follows it.
    EXPECT_EQ(error.GetMessage().substr(0, 44), "Other GetResponse method was already called.");
}

TEST_F(ResponseStreamServer, HeadResponseGivesTheResourceInfo) {
    auto response = Open(NewRequest("/stream/large", RequestMethod::Head));
    ASSERT_TRUE(response);
    Core::Ptr<Data::Interfaces::IVariantDictionary> headers;
    ASSERT_TRUE(response->GetHeaders(headers.GetAddressOf(), nullptr));
    // Reads the length and the range support from the headers alone, as a HEAD answer brings no
    // body. This is the kind of information the ranges stream is opened with.
    const auto info = Platform::Network::HttpInternal::ReadResourceInfo(Data::VariantDictionary(headers));
    EXPECT_EQ(info.ContentLength, 1u << 20);
    EXPECT_FALSE(info.LengthUnknown);
    EXPECT_TRUE(info.AcceptsRanges);
    // The text is the status line, a colon and a blank; nothing follows because there is no body
    // to quote.
    EXPECT_EQ(Platform::Network::HttpInternal::MakeResponseError(response.GetRaw()).GetMessage(),
              "HTTP/1.1 200 OK: ");
}

} // namespace
