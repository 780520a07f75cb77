/*
 * Tests requests whose body is uploaded from a stream, from creation through sending to the
 * response, either buffered or streamed. Each test makes a request with NewRequest, gives it a
 * body stream and sends it with Run or StreamedBodyOf. The /digest path answers with the verb, the
 * size and SHA-256 of the body it got and the two framing headers, so one string comparison covers
 * the whole upload. GatedStream holds a read open so that a cancel lands in the middle of a
 * transfer. A request can be sent once, so each send needs a new one.
 */
#include "HttpTestServer.h"
#include "HttpTestSupport.h"

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/Variant.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Streams/AsyncStreamWrapper.h>
#include <Platform/Threading/AsyncTask.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using PlatformTests::Sha256Hex;
using PlatformTests::StreamOptions;
using PlatformTests::TestBodyStream;
using Platform::Interfaces::IAsyncTask;
using Platform::Interfaces::IHttpRequestStream;
using Platform::Interfaces::IHttpRequestStream2;
using Platform::Interfaces::IHttpResponse;
using Platform::Interfaces::RequestMethod;

// Makes repeatable test data with a linear congruential generator: the same size gives the same
// bytes, and a shorter result is a prefix of a longer one. The first step turns the state into
// 1967335287, whose top byte is 0x75.
std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 0x12345678;
    for (char& c : bytes) {
        // The unsigned 32-bit arithmetic wraps on purpose; the wrap is the generator's modulus.
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A stream whose first read waits until the test opens the gate.
class GatedStream final : public Core::impl::UnlockedObjectImpl<Platform::Interfaces::IStream> {
public:
    // Called by the client while it uploads. It announces itself, then blocks until Open is
    // called; later reads pass straight through. It returns data for every non-zero count, so the
    // body has no end and an upload of it can only stop by a cancel or an error.
    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode**) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_reading = true;
        // Must come before the wait, or WaitUntilReading would sleep on while this read sleeps
        // too.
        m_condition.notify_all();
        // The wait gives up the mutex, which lets Open take it. The condition also covers a gate
        // opened before the first read and spurious wake-ups.
        m_condition.wait(lock, [this] { return m_open; });
        // Caps one read at 4096 bytes, however large the caller's buffer is.
        const std::uint64_t n = std::min<std::uint64_t>(count, 4096);
        std::memset(buffer, 'g', n);
        return n;
    }
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    std::uint64_t GetPosition(Core::IErrorCode**) override { return 0; }
    bool SetPosition(std::uint64_t, Core::IErrorCode**) override { return false; }
    std::uint64_t GetLength(Core::IErrorCode** error) override {
        // The error tells an unknown length from a real length of 0, which the return value alone
        // could not.
        Core::StoreError(error, Core::ErrorCodeStandard, "endless");
        return 0;
    }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return false; }
    bool CanSeek() override { return false; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return false; }

    // m_reading is not reset, so this marks the first read only; any later call returns at once.
    void WaitUntilReading() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait(lock, [this] { return m_reading; });
    }
    // The gate can't be shut again. A test has to open it before it waits for the task, because a
    // read blocked in here has no other way out.
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }

private:
    // Guards both flags, which the test and the reading side share.
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_reading = false;
    bool m_open = false;
};

// Copies the text by its stated length, so the string outlives the error object. No error gives an
// empty string.
std::string MessageOf(const Core::Ptr<Core::IErrorCode>& error) {
    return error ? std::string(error->GetMessage(), error->GetLength()) : std::string();
}

class HttpRequestStreamServer : public PlatformTests::HttpServerSuite {
protected:
    void SetUp() override {
        HttpServerSuite::SetUp();
        // The base SetUp may have skipped the test; the server's port is needed only after this
        // check.
        if (IsSkipped())
            return;
        ASSERT_TRUE(Platform::Network::Http::CreateHttpClient(m_client.GetAddressOf()));
        // The session has to be open before requests can be created; ClientRefusesBadCreation
        // shows the error otherwise.
        ASSERT_TRUE(m_client->Open("ZR tests", 0));
        const std::string url = "http://127.0.0.1:" + std::to_string(s_server->Port());
        ASSERT_TRUE(m_client->ConnectUrl(url.c_str()));
    }

    // Creation hands out the base interface, and the cast gives the extended one that the tests
    // use. A failed creation is recorded but does not stop the test here.
    Core::Ptr<IHttpRequestStream2> NewRequest(const char* path, RequestMethod method) {
        Core::Ptr<IHttpRequestStream> request;
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_TRUE(m_client->CreateRequestStream(path, nullptr, method, request.GetAddressOf(),
                                                  error.GetAddressOf()))
            << MessageOf(error);
        return Core::PtrCast<IHttpRequestStream2>(request);
    }

    // Sends the request and waits for its task, which must finish either way.
    static Core::Ptr<IAsyncTask> Run(const Core::Ptr<IHttpRequestStream2>& request) {
        Core::Ptr<IAsyncTask> task;
        Core::Ptr<Core::IErrorCode> error;
        // A refused send is recorded as a failure and then gives the caller a null task, hence the
        // check before the wait and the ASSERT_TRUE(task) in the tests.
        EXPECT_TRUE(request->GetResponseAsync(task.GetAddressOf(), error.GetAddressOf())) << MessageOf(error);
        if (task) {
            // The wait says only that the task is over. Whether it completed, failed or was
            // cancelled is left for the caller to check.
            EXPECT_TRUE(task->Wait(-1));
        }
        return task;
    }

    // Sends the request with its response as a stream and reads that stream to its end.
    static std::string StreamedBodyOf(const Core::Ptr<IHttpRequestStream2>& request) {
        Core::Ptr<IAsyncTask> task;
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_TRUE(request->GetResponseStreamAsync(task.GetAddressOf(), error.GetAddressOf())) << MessageOf(error);
        // Returns a marker text instead of an empty string, so the caller's comparison fails with
        // a readable reason.
        if (!task || !task->Wait(-1) || task->GetStatus() != Platform::Interfaces::Completed)
            return "(no response stream)";
        Data::Variant result;
        task->GetResult(&result);
        Core::Ptr<Platform::Interfaces::IHttpResponseStream> response(
            Core::PtrCast<Platform::Interfaces::IHttpResponseStream>(result.ToObject()));
        // The wrapper turns the asynchronous body into blocking reads. The response stays in a
        // local variable for as long as the body is read.
        Platform::IO::Stream body = Platform::IO::CreateAsyncStreamWrapper(response.GetRaw());
        std::string text;
        char piece[4096];
        // A read of 0 bytes ends the loop. A body cut short is noticed by the caller's comparison,
        // not here.
        while (const std::uint64_t n = body.Read(piece, sizeof piece))
            text.append(piece, n);
        return text;
    }

    // Does not wait, so the task must already be over, as it is after Run. A task that did not
    // complete, a missing response and a missing body all give an empty string.
    static std::string BodyOf(const Core::Ptr<IAsyncTask>& task) {
        if (!task || task->GetStatus() != Platform::Interfaces::Completed)
            return {};
        auto response = Platform::Threading::AsyncTaskWithResultBase<IHttpResponse>::ReadResult(
            Platform::Threading::AsyncTask(task).GetResult());
        if (!response || response->GetBody() == nullptr)
            return {};
        return std::string(reinterpret_cast<const char*>(response->GetBody()), response->GetBodySize());
    }

    Core::Ptr<Platform::Interfaces::IHttpClient> m_client;
};

TEST_F(HttpRequestStreamServer, UploadsArriveByteForByte) {
    // One upload and the answer expected for it. In the two header fields "-" stands for a header
    // the server did not get.
    struct Case {
        const char* name;
        RequestMethod method;
        const char* verb;
        std::size_t size;
        StreamOptions options;
        std::vector<std::pair<std::string, std::string>> headers;
        // Position of the body stream before the send; the bytes ahead of it must not be sent.
        std::uint64_t startAt;
        const char* transferEncoding;
        std::string contentLength; // empty: the size sent
    };
    // The odd sizes leave a remainder: 3 * 1024 * 1024 + 5 bytes in reads of 7777 end with a
    // partial one. A false second option hides the length, and the upload then has to be chunked.
    // A chunked upload carries no Content-Length, and a caller's own "Chunked" must reach the
    // server in the caller's spelling.
    const std::vector<Case> cases = {
        {"declared length", RequestMethod::Post, "POST", 1000, {}, {}, 0, "-", ""},
        {"empty body", RequestMethod::Post, "POST", 0, {}, {}, 0, "-", "0"},
        {"many small reads", RequestMethod::Put, "PUT", 3 * 1024 * 1024 + 5, {7777}, {}, 0, "-", ""},
        {"unknown length is chunked", RequestMethod::Patch, "PATCH", 1024 * 1024 + 3,
         {5000, false}, {}, 0, "chunked", "-"},
        {"chunked asked in any case", RequestMethod::Post, "POST", 5 * 1024 * 1024 + 1, {},
         {{"TRANSFER-ENCODING", "Chunked"}, {"X-Upload", "1"}}, 0, "Chunked", "-"},
        {"delete with a body", RequestMethod::Delete, "DELETE", 10, {}, {}, 0, "-", ""},
        {"read from the current position", RequestMethod::Post, "POST", 1000, {}, {}, 100, "-", ""},
        {"slow reads pause the upload", RequestMethod::Put, "PUT", 300000, {65536, true, 0, UINT64_MAX, 40}, {}, 0,
         "-", ""},
        {"slow reads pause a chunked upload", RequestMethod::Put, "PUT", 300000, {65536, false, 0, UINT64_MAX, 40},
         {}, 0, "chunked", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = PatternBytes(c.size);
        auto stream = Core::MakeObject<TestBodyStream>(data, c.options);
        // Must happen before the request is sent, since the upload begins wherever the stream
        // stands.
        stream->SetPosition(c.startAt, nullptr);
        auto request = NewRequest("/digest", c.method);
        Core::Ptr<Core::IErrorCode> error;
        ASSERT_TRUE(request->SetBodyStream(stream.GetRaw(), error.GetAddressOf()));
        auto headers = Core::MakeObject<PlatformTests::RawHeaders>(c.headers);
        // Most cases add an empty list here, which must succeed as well.
        ASSERT_TRUE(request->AddHeaders(headers.GetRaw(), error.GetAddressOf()));
        auto task = Run(request);
        ASSERT_TRUE(task);
        ASSERT_EQ(task->GetStatus(), Platform::Interfaces::Completed) << task->GetErrorMessage();
        // With startAt 100 and 1000 bytes of data, 900 bytes are expected on the wire.
        const std::string sent = data.substr(c.startAt);
        // For that case the answer reads "POST 900", the hash of those 900 bytes,
        // "Transfer-Encoding: -" and "Content-Length: 900".
        const std::string expected =
            std::string(c.verb) + " " + std::to_string(sent.size()) + " " + Sha256Hex(sent) +
            "\nTransfer-Encoding: " + c.transferEncoding +
            "\nContent-Length: " + (c.contentLength.empty() ? std::to_string(sent.size()) : c.contentLength) + "\n";
        EXPECT_EQ(BodyOf(task), expected);
    }
}

TEST_F(HttpRequestStreamServer, ResponsesOfUploadsCanBeStreamed) {
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "declared length");
        // In pieces of 65536 this is 32 full ones and a last one of 17 bytes, so the tail of the
        // upload is covered too.
        const std::string data = PatternBytes(2 * 1024 * 1024 + 17);
        auto stream = Core::MakeObject<TestBodyStream>(data, StreamOptions{65536, !chunked});
        auto request = NewRequest("/digest", RequestMethod::Put);
        ASSERT_TRUE(request->SetBodyStream(stream.GetRaw(), nullptr));
        // The answer arrives as a stream here, so the request has to switch from sending a stream
        // to serving one.
        EXPECT_EQ(StreamedBodyOf(request),
                  "PUT " + std::to_string(data.size()) + " " + Sha256Hex(data) + "\nTransfer-Encoding: " +
                      (chunked ? "chunked" : "-") + "\nContent-Length: " +
                      (chunked ? "-" : std::to_string(data.size())) + "\n");
        // Sent once: neither form of the response can be asked for again.
        Core::Ptr<IAsyncTask> again;
        EXPECT_FALSE(request->GetResponseStreamAsync(again.GetAddressOf(), nullptr));
        EXPECT_FALSE(request->GetResponseAsync(again.GetAddressOf(), nullptr));
        // A refused call must leave the task pointer empty.
        EXPECT_FALSE(again);
    }
}

TEST_F(HttpRequestStreamServer, UploadsTheBodyOfAnotherResponse) {
    // The body is read while the other transfer is still running on the same I/O thread.
    for (const bool streamedResponse : {false, true}) {
        SCOPED_TRACE(streamedResponse ? "response streamed" : "response buffered");
        Core::Ptr<Platform::Interfaces::IHttpRequest> created;
        ASSERT_TRUE(m_client->CreateRequest("/stream/large", nullptr, RequestMethod::Get, created.GetAddressOf()));
        auto download = created.Cast<Platform::Interfaces::IHttpRequest2>();
        Core::Ptr<IAsyncTask> downloadTask;
        ASSERT_TRUE(download->GetResponseStreamAsync(downloadTask.GetAddressOf(), nullptr));
        // The task is over once the response is there; the body is still to be read, and the
        // upload below is what reads it.
        ASSERT_TRUE(downloadTask->Wait(-1));
        ASSERT_EQ(downloadTask->GetStatus(), Platform::Interfaces::Completed);
        Data::Variant result;
        downloadTask->GetResult(&result);
        Core::Ptr<Platform::Interfaces::IHttpResponseStream> response(
            Core::PtrCast<Platform::Interfaces::IHttpResponseStream>(result.ToObject()));
        // Both response and body live until the end of this loop pass, so the source of the upload
        // outlasts the upload.
        Platform::IO::Stream body = Platform::IO::CreateAsyncStreamWrapper(response.GetRaw());

        auto upload = NewRequest("/digest", RequestMethod::Put);
        ASSERT_TRUE(upload->SetBodyStream(body.GetInterface().GetRaw(), nullptr));
        // Rebuilds the served file by its formula, i * 7 % 251, for 1 << 20 = 1048576 bytes.
        std::string expected(1 << 20, '\0');
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<char>(i * 7 % 251);
        const std::string answer = streamedResponse ? StreamedBodyOf(upload) : BodyOf(Run(upload));
        // Only the first line is compared: it holds verb, size and hash, while the framing headers
        // are left open here.
        EXPECT_EQ(answer.substr(0, answer.find('\n')), "PUT 1048576 " + Sha256Hex(expected));
    }
}

TEST_F(HttpRequestStreamServer, GetSendsNoBodyEvenWithAStream) {
    auto request = NewRequest("/digest", RequestMethod::Get);
    auto stream = Core::MakeObject<TestBodyStream>(PatternBytes(100), StreamOptions{});
    // Setting the stream is accepted for a GET; the method decides only later, at the send, that
    // it is not used.
    ASSERT_TRUE(request->SetBodyStream(stream.GetRaw(), nullptr));
    auto task = Run(request);
    ASSERT_TRUE(task);
    ASSERT_EQ(task->GetStatus(), Platform::Interfaces::Completed);
    EXPECT_EQ(BodyOf(task), "GET 0 " + Sha256Hex("") + "\nTransfer-Encoding: -\nContent-Length: -\n");
    // A position of 0 shows that the stream was not even read from, not just that its bytes were
    // not sent.
    EXPECT_EQ(stream->GetPosition(nullptr), 0u);
}

// A body that breaks off must not look like a finished upload, whether its length was declared or
// it goes out in chunks.
TEST_F(HttpRequestStreamServer, BrokenBodyStreamsFailTheTask) {
    struct Case {
        const char* name;
        StreamOptions options;
    };
    const Case cases[] = {
        {"read error with declared length", {1024, true, 0, 4096}},
        {"read error while chunked", {1024, false, 0, 4096}},
        {"stream shorter than its length", {SIZE_MAX, true, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = NewRequest("/digest", RequestMethod::Post);
        auto stream = Core::MakeObject<TestBodyStream>(PatternBytes(10000), c.options);
        ASSERT_TRUE(request->SetBodyStream(stream.GetRaw(), nullptr));
        // The send itself still starts and hands out a task; the trouble with the stream comes to
        // light only during the transfer and so shows in the task.
        auto task = Run(request);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Failed);
        // Some text is required, but no fixed wording.
        EXPECT_STRNE(task->GetErrorMessage(), "");
        EXPECT_FALSE(request->Cancel()); // the failure closed the request
    }
}

TEST_F(HttpRequestStreamServer, CancelDuringUploadEndsTheTask) {
    auto request = NewRequest("/digest", RequestMethod::Post);
    auto stream = Core::MakeObject<GatedStream>();
    ASSERT_TRUE(request->SetBodyStream(stream.GetRaw(), nullptr));
    Core::Ptr<IAsyncTask> task;
    ASSERT_TRUE(request->GetResponseAsync(task.GetAddressOf(), nullptr));
    // Without this the cancel could come before the upload had begun, which is a different case.
    stream->WaitUntilReading();
    EXPECT_TRUE(request->Cancel());
    // The first cancel closed the request, so there is nothing left to cancel.
    EXPECT_FALSE(request->Cancel());
    // Comes after the cancel, so the blocked read returns into a request that is already
    // cancelled. It has to come before the wait, which has no time limit.
    stream->Open();
    ASSERT_TRUE(task->Wait(-1));
    EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Cancelled);

    // Cancelling the task cancels its request, with either form of the response.
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "response stream" : "buffered response");
        auto other = NewRequest("/digest", RequestMethod::Post);
        auto gated = Core::MakeObject<GatedStream>();
        ASSERT_TRUE(other->SetBodyStream(gated.GetRaw(), nullptr));
        Core::Ptr<IAsyncTask> otherTask;
        ASSERT_TRUE(streamed ? other->GetResponseStreamAsync(otherTask.GetAddressOf(), nullptr)
                             : other->GetResponseAsync(otherTask.GetAddressOf(), nullptr));
        gated->WaitUntilReading();
        // The same cancel from the other end: the task is cancelled and the request has to follow.
        otherTask->Cancel();
        gated->Open();
        ASSERT_TRUE(otherTask->Wait(-1));
        EXPECT_FALSE(other->Cancel()); // the task's cancel closed the request
    }
}

TEST_F(HttpRequestStreamServer, RequestsThatCannotBeSent) {
    // Methods without a defined send hand out no task and no error.
    for (RequestMethod method : {RequestMethod::Options, RequestMethod::Connect, RequestMethod::Trace}) {
        auto request = NewRequest("/digest", method);
        Core::Ptr<IAsyncTask> task;
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(request->GetResponseAsync(task.GetAddressOf(), error.GetAddressOf()));
        EXPECT_FALSE(task);
        EXPECT_FALSE(error);
    }

    // A body method without a body stream.
    auto noBody = NewRequest("/digest", RequestMethod::Post);
    Core::Ptr<IAsyncTask> task;
    Core::Ptr<Core::IErrorCode> error;
    // The missing stream is found at the send, not at creation, because SetBodyStream may be
    // called at any time in between.
    EXPECT_FALSE(noBody->GetResponseAsync(task.GetAddressOf(), error.GetAddressOf()));
    EXPECT_FALSE(task);
    EXPECT_EQ(MessageOf(error),
              "Null pointer exception! Interface is not accessible: struct Platform::Interfaces::IStream");

    // A cancelled request, and one that was already sent.
    auto cancelled = NewRequest("/digest", RequestMethod::Get);
    // An unsent request can be cancelled too, and is then closed for good.
    EXPECT_TRUE(cancelled->Cancel());
    EXPECT_FALSE(cancelled->Cancel());
    Core::Ptr<IAsyncTask> none;
    EXPECT_FALSE(cancelled->GetResponseAsync(none.GetAddressOf(), nullptr));
    EXPECT_FALSE(none);

    auto once = NewRequest("/digest", RequestMethod::Get);
    // Run waits for the end, so the refusal below is due to the request being used up, not to a
    // transfer still running.
    auto first = Run(once);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetStatus(), Platform::Interfaces::Completed);
    Core::Ptr<IAsyncTask> second;
    EXPECT_FALSE(once->GetResponseAsync(second.GetAddressOf(), nullptr));
}

// All refusals run against one request, which is then sent. That shows that a refused argument
// neither closes the request nor spoils it.
TEST_F(HttpRequestStreamServer, ArgumentsAreChecked) {
    auto request = NewRequest("/digest", RequestMethod::Post);
    struct Case {
        const char* name;
        // The call under test takes only the place for its error, so calls with different
        // arguments fit into one table.
        std::function<bool(Core::IErrorCode**)> call;
        std::string message;
    };
    // A valid header stands first, so the check has to go through the whole list. The CR LF inside
    // the second value would otherwise end its line and start another header.
    auto badValue = Core::MakeObject<PlatformTests::RawHeaders>(std::vector<std::pair<std::string, std::string>>{
        {"X-Fine", "1"}, {"X-Bad", "a\r\nX-Injected: 1"}});
    auto badName = Core::MakeObject<PlatformTests::RawHeaders>(std::vector<std::pair<std::string, std::string>>{{"Bad Name", "1"}});
    const std::vector<Case> cases = {
        {"null headers", [&](Core::IErrorCode** e) { return request->AddHeaders(nullptr, e); },
         "Pointer of struct Platform::Interfaces::IHttpHeaders must not be null!"},
        {"null stream", [&](Core::IErrorCode** e) { return request->SetBodyStream(nullptr, e); },
         "Pointer of struct Platform::Interfaces::IStream must not be null!"},
        {"header value with a line break", [&](Core::IErrorCode** e) { return request->AddHeaders(badValue.GetRaw(), e); },
         "Request header refused: X-Bad"},
        {"header name with a blank", [&](Core::IErrorCode** e) { return request->AddHeaders(badName.GetRaw(), e); },
         "Request header refused: invalid name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(c.call(error.GetAddressOf()));
        EXPECT_EQ(MessageOf(error), c.message);
    }
    auto empty = Core::MakeObject<PlatformTests::RawHeaders>(std::vector<std::pair<std::string, std::string>>{});
    Core::Ptr<Core::IErrorCode> error;
    // An empty list is no error, unlike a null one.
    EXPECT_TRUE(request->AddHeaders(empty.GetRaw(), error.GetAddressOf()));
    EXPECT_FALSE(error);

    // Refused headers were not kept: the request still goes out cleanly.
    auto stream = Core::MakeObject<TestBodyStream>("abc", StreamOptions{});
    ASSERT_TRUE(request->SetBodyStream(stream.GetRaw(), nullptr));
    auto task = Run(request);
    ASSERT_TRUE(task);
    // The three bytes of "abc" arrive with a declared length, as for a request that saw no refused
    // calls.
    EXPECT_EQ(BodyOf(task), "POST 3 " + Sha256Hex("abc") + "\nTransfer-Encoding: -\nContent-Length: 3\n");

    // A borrowed pointer that owns nothing; it only makes the output place non-null. This request
    // was already sent, yet the message is about the pointer, so the argument is checked before
    // the request's state.
    IAsyncTask* occupied = task.GetRaw();
    Core::Ptr<Core::IErrorCode> occupiedError;
    EXPECT_FALSE(request->GetResponseAsync(&occupied, occupiedError.GetAddressOf()));
    EXPECT_EQ(MessageOf(occupiedError),
              "Pointer of struct Platform::Interfaces::IAsyncTask must be null in order to avoid memory leaks!");
}

TEST_F(HttpRequestStreamServer, ClientRefusesBadCreation) {
    Core::Ptr<IHttpRequestStream> request;
    Core::Ptr<Core::IErrorCode> error;
    // With no place to put the request, creation is refused and the error says so.
    EXPECT_FALSE(m_client->CreateRequestStream("/digest", nullptr, RequestMethod::Post, nullptr, error.GetAddressOf()));
    EXPECT_TRUE(error);

    // Made but not opened, so it has no session to create a request in.
    Core::Ptr<Platform::Interfaces::IHttpClient> unopened;
    ASSERT_TRUE(Platform::Network::Http::CreateHttpClient(unopened.GetAddressOf()));
    Core::Ptr<Core::IErrorCode> sessionError;
    EXPECT_FALSE(unopened->CreateRequestStream("/digest", nullptr, RequestMethod::Post, request.GetAddressOf(),
                                               sessionError.GetAddressOf()));
    EXPECT_FALSE(request);
    EXPECT_EQ(MessageOf(sessionError), "Invalid session");
}

} // namespace
