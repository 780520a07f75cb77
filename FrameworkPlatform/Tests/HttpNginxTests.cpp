/*
 * Drives the HTTP client against a real nginx process over plain HTTP, HTTPS with a test CA, and
 * HTTPS with an untrusted certificate. One server and one block of pseudo-random data serve the
 * whole suite, and SSL_CERT_FILE points to the test CA until the suite ends. Tests compare what
 * the client delivers with the files under the server's root, and what nginx logged with the
 * protocol, status and byte count they expect. The log is shared by the tests, so those that count
 * lines or look for the absence of one use paths that no other test requests.
 */
#include "HttpTestSupport.h"
#include <ZrTesting/NginxTestServer.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IArrayContainer.h>
#include <Data/Interfaces/IHashing.h>
#include <Data/Variant.h>
#include <Platform/File.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpFileOperations.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/SuccessfulResponse.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Streams/Stream.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <Platform/Http/HttpHeaders.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Interfaces::IAsyncStream;
using Platform::Interfaces::IAsyncTask;
using Platform::Interfaces::IHttpRequest;
using Platform::Interfaces::IHttpRequest2;
using Platform::Interfaces::IHttpRequestStream;
using Platform::Interfaces::IHttpRequestStream2;
using Platform::Interfaces::IHttpResponse;
using Platform::Interfaces::IHttpResponseStream;
using Platform::Interfaces::RequestMethod;
using Platform::Network::Http::HttpClient;
using PlatformTests::NginxTestServer;
using PlatformTests::ResultError;
using PlatformTests::Sha256Hex;

enum class Scheme { Http, Https };

const char* NameOf(Scheme scheme) { return scheme == Scheme::Http ? "http" : "https"; }

// What nginx logs as $server_protocol for each scheme.
const char* ProtocolOf(Scheme scheme) { return scheme == Scheme::Http ? "HTTP/1.1" : "HTTP/2.0"; }

// A file that cannot be opened gives an empty string and no error, so a missing upload shows as a
// wrong size or hash in the caller.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The same size and seed give the same bytes on each run, so a test can compute the expected
// content again instead of keeping it. Each byte is the top eight bits of one 32-bit output.
std::string RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(engine() >> 24);
    return bytes;
}

// Gives an empty string for a missing response as well as for a missing body. The copy goes by
// size, so zero bytes inside a body survive.
std::string BodyOf(IHttpResponse* response) {
    if (response == nullptr || response->GetBody() == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(response->GetBody()), response->GetBodySize());
}

std::string HeaderOf(IHttpResponse* response, const char* name) {
    const char* value = response != nullptr ? response->GetHeader(name) : nullptr;
    // The placeholder keeps an absent header apart from one that is present with an empty value.
    return value != nullptr ? value : "<none>";
}

// Outcome of one queued read of a response stream.
struct ReadOutcome final : Core::impl::ObjectImpl<Core::IObject> {
    bool Called = false;
    std::uint32_t Bytes = 0;
    std::string Error;
    // Has to be queued together with a ReadOutcome as its context, because the cast back is
    // unchecked. It overwrites the previous read's result, so one object serves a whole series of
    // reads as long as they run one at a time.
    static void Callback(Core::IObject* context, Core::IErrorCode* error, std::uint32_t bytes) {
        auto* self = static_cast<ReadOutcome*>(context);
        self->Called = true;
        self->Bytes = bytes;
        self->Error = error != nullptr ? error->GetMessage() : "";
    }
};

// Reads a response body to its end in pieces of `piece` bytes (varied a little), sleeping
// `pause` after every `pauseEvery` reads so the transfer stops in between.
std::string ReadToEnd(IAsyncStream* stream, std::size_t piece, int pauseEvery = 0,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    std::string body;
    // Lengths run up to piece + 6, so 7 spare bytes cover the largest read.
    std::vector<unsigned char> buffer(piece + 7);
    auto outcome = Core::MakeObject<ReadOutcome>();
    for (int reads = 1;; ++reads) {
        // With a piece of 1500 the lengths go 1501, 1502 up to 1506, then 1500 and round again, so
        // reads do not stay aligned with the blocks of the transfer.
        const std::uint32_t length = static_cast<std::uint32_t>(piece + reads % 7);
        // Cleared before each read; otherwise the flag of the previous read would hide a callback
        // that did not run.
        outcome->Called = false;
        Core::ErrorCode error;
        // Buffer and outcome are used by the pending read, so the loop waits for completion before
        // it touches either one or leaves the round.
        if (!stream->QueueReadAsync(buffer.data(), length, outcome.GetRaw(), 0, &ReadOutcome::Callback,
                                    error.GetAddressOf())) {
            ADD_FAILURE() << "read refused: " << error.GetMessage();
            break;
        }
        if (!stream->WaitForCompletion(Platform::Windows::Threading::ThreadHelpers::Infinite, false, false) ||
            !outcome->Called || !outcome->Error.empty()) {
            ADD_FAILURE() << "read " << reads << " at " << body.size() << " failed: " << outcome->Error;
            break;
        }
        // Zero bytes without an error mark the end of the body. On an error the function returns
        // what it has so far, and the caller's size or hash check fails too.
        if (outcome->Bytes == 0)
            break;
        body.append(reinterpret_cast<const char*>(buffer.data()), outcome->Bytes);
        if (pauseEvery > 0 && reads % pauseEvery == 0)
            std::this_thread::sleep_for(pause);
    }
    return body;
}

// Leaves the result variant untouched, for tests that look at nothing but the task's status and
// error text.
void KeepNothing(IHttpRequest*, IHttpResponse*, Data::Structures::_VARIANT*, Core::IErrorCode**) {}

// Size of /data/random.bin, a few MiB of pseudo-random bytes.
constexpr std::size_t DataSize = 3 * 1024 * 1024 + 123;

// Holds the server and its data in static members, which are set up once for the suite, and offers
// helpers that start a request, wait for it and unwrap the result. Tests add files under the root
// and leave the shared ones as they are.
class HttpNginx : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!NginxTestServer::Available())
            return;
        try {
            s_server = new NginxTestServer();
        } catch (const std::exception& e) {
            // A start failure is kept as text and not thrown, so SetUp can fail each test with the
            // reason.
            s_startError = e.what();
            return;
        }
        // Saved before the variable is overwritten. The optional keeps "was not set" apart from
        // "was set to an empty string", which decides between unsetenv and setenv at the end.
        if (const char* previous = std::getenv("SSL_CERT_FILE"); previous != nullptr)
            s_savedCertFile = previous;
        setenv("SSL_CERT_FILE", s_server->CaFile().c_str(), 1);

        s_data = new std::string(RandomBytes(DataSize, 20261217));
        WriteFile(s_server->Root() / "data" / "random.bin", *s_data);
        // Many similar lines make a text that gzip shrinks strongly. The same text goes under
        // /gzip/ and /data/, so the two locations differ in how nginx sends it and not in content.
        std::string text;
        for (int i = 0; i < 4000; ++i)
            text += "line " + std::to_string(i) + " of a text that compresses well\n";
        WriteFile(s_server->Root() / "gzip" / "text.txt", text);
        WriteFile(s_server->Root() / "data" / "text.txt", text);
        // The content is 15 bytes long including the newline, which is the byte count expected in
        // the log lines for these files.
        for (const char* name : {"h1.txt", "h2.txt", "untrusted.txt", "trust.txt"})
            WriteFile(s_server->Root() / "proto" / name, "protocol probe\n");
    }

    static void TearDownTestSuite() {
        // The variable was changed only after the server had started, so without a server there is
        // nothing to restore.
        if (s_server != nullptr) {
            if (s_savedCertFile)
                setenv("SSL_CERT_FILE", s_savedCertFile->c_str(), 1);
            else
                unsetenv("SSL_CERT_FILE");
        }
        s_savedCertFile.reset();
        delete s_server;
        s_server = nullptr;
        delete s_data;
        s_data = nullptr;
    }

    void SetUp() override {
        // The skip comes first: without nginx or openssl the server pointer is null as well, and
        // the check after it would report a failure instead.
        if (!NginxTestServer::Available())
            GTEST_SKIP() << "/usr/sbin/nginx or /usr/bin/openssl is not available";
        ASSERT_NE(s_server, nullptr) << s_startError;
    }

    static std::string BaseUrl(Scheme scheme) {
        return scheme == Scheme::Http ? s_server->HttpUrl("") : s_server->HttpsUrl("");
    }

    static HttpClient Client(Scheme scheme) { return HttpClient::Create(BaseUrl(scheme), "ZR nginx tests"); }

    static Core::Ptr<IHttpRequest2> NewRequest(const HttpClient& client, const std::string& path,
                                               RequestMethod method) {
        return client.CreateRequest(path, method).Cast<IHttpRequest2>();
    }

    // The buffered response of a request, waited for through its task.
    static Core::Ptr<IHttpResponse> ResponseAsync(const Core::Ptr<IHttpRequest2>& request) {
        Core::Ptr<IAsyncTask> task;
        // These helpers return a value, so they use EXPECT with early returns; the ASSERT macros
        // return without a value and fit void functions.
        EXPECT_TRUE(request->GetResponseAsync(task.GetAddressOf()));
        if (task.IsEmpty())
            return {};
        EXPECT_TRUE(task->WaitAlertable(true));
        EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Completed) << task->GetErrorMessage();
        if (task->GetStatus() != Platform::Interfaces::Completed)
            return {};
        // Completed means that an answer arrived, whatever its status: a 404 comes back here as a
        // normal response.
        return Platform::Threading::AsyncTaskWithResultBase<IHttpResponse>::ReadResult(
            Platform::Threading::AsyncTask(task).GetResult());
    }

    // The response stream of a request, once its headers are in.
    static Core::Ptr<IHttpResponseStream> OpenStream(const Core::Ptr<IHttpRequest2>& request) {
        // The task finishes while the body is still to be read, so later transfer errors show up
        // in the reads and not in this status.
        Core::Ptr<IAsyncTask> task;
        Core::ErrorCode error;
        EXPECT_TRUE(request->GetResponseStreamAsync(task.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
        if (task.IsEmpty())
            return {};
        EXPECT_TRUE(task->WaitAlertable(true));
        EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Completed) << task->GetErrorMessage();
        Data::Variant result;
        task->GetResult(&result);
        return Core::PtrCast<IHttpResponseStream>(result.ToObject());
    }

    // Uploads through a request stream; the buffered response.
    static Core::Ptr<IHttpResponse> UploadStreamed(const HttpClient& client, const std::string& path,
                                                   const std::string& data, bool lengthKnown) {
        Core::Ptr<IHttpRequestStream> plain;
        Core::ErrorCode error;
        EXPECT_TRUE(client->CreateRequestStream(path.c_str(), nullptr, RequestMethod::Put, plain.GetAddressOf(),
                                                error.GetAddressOf()))
            << error.GetMessage();
        // The plain interface is what the client creates; the body stream is set through the
        // extended one.
        auto request = Core::PtrCast<IHttpRequestStream2>(plain);
        // With lengthKnown false the stream does not tell its size, which leads to chunked sending
        // over HTTP/1.1. The object stays in scope until the task has been waited for.
        auto body = Core::MakeObject<PlatformTests::TestBodyStream>(data, PlatformTests::StreamOptions{40000, lengthKnown});
        EXPECT_TRUE(request->SetBodyStream(body.GetRaw(), error.GetAddressOf())) << error.GetMessage();
        Core::Ptr<IAsyncTask> task;
        EXPECT_TRUE(request->GetResponseAsync(task.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
        if (task.IsEmpty())
            return {};
        EXPECT_TRUE(task->WaitAlertable(true));
        EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Completed) << task->GetErrorMessage();
        if (task->GetStatus() != Platform::Interfaces::Completed)
            return {};
        return Platform::Threading::AsyncTaskWithResultBase<IHttpResponse>::ReadResult(
            Platform::Threading::AsyncTask(task).GetResult());
    }

    // Body bytes nginx logged for the first line that starts with `start`, or -1.
    static long long LoggedBodyBytes(const std::string& start) {
        // The client can have the whole answer before nginx has written its log line, so the log
        // is read again up to 500 times with 10 ms between, about five seconds in all. The byte
        // count is the text behind the last blank of the line.
        for (int attempt = 0; attempt < 500; ++attempt) {
            std::istringstream lines(s_server->AccessLog());
            for (std::string line; std::getline(lines, line);)
                if (line.rfind(start, 0) == 0)
                    return std::stoll(line.substr(line.rfind(' ') + 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    // Null when nginx is not available or did not start; SetUp tells the two apart. Created and
    // deleted by the suite functions, not by single tests.
    static NginxTestServer* s_server;
    static std::string s_startError;
    static std::optional<std::string> s_savedCertFile;
    static std::string* s_data;
};

NginxTestServer* HttpNginx::s_server = nullptr;
std::string HttpNginx::s_startError;
std::optional<std::string> HttpNginx::s_savedCertFile;
std::string* HttpNginx::s_data = nullptr;

// --- Downloads ---

TEST_F(HttpNginx, DownloadsMatchTheServedFile) {
    // Two schemes, three ways of reading and two methods make twelve downloads of the same file,
    // compared by hash so that a failure does not print megabytes.
    enum class Mode { Blocking, Task, Stream };
    const std::string expected = Sha256Hex(*s_data);
    for (Scheme scheme : {Scheme::Http, Scheme::Https})
        for (Mode mode : {Mode::Blocking, Mode::Task, Mode::Stream})
            for (RequestMethod method : {RequestMethod::Get, RequestMethod::Head}) {
                const bool head = method == RequestMethod::Head;
                SCOPED_TRACE(std::string(NameOf(scheme)) + (head ? " HEAD" : " GET") + " mode " +
                             std::to_string(static_cast<int>(mode)));
                const HttpClient client = Client(scheme);
                auto request = NewRequest(client, "/data/random.bin", method);
                if (mode == Mode::Stream) {
                    auto response = OpenStream(request);
                    ASSERT_TRUE(response);
                    EXPECT_EQ(response->GetStatusCode(), 200);
                    Core::ErrorCode error;
                    const char* length = response->GetHeader("Content-Length", error.GetAddressOf());
                    EXPECT_STREQ(length, std::to_string(DataSize).c_str()) << error.GetMessage();
                    // A raw pointer that is not released here, so the response has to stay in
                    // scope while the stream is read.
                    IAsyncStream* stream = response->GetStream(nullptr);
                    ASSERT_NE(stream, nullptr);
                    const std::string body = ReadToEnd(stream, 65536);
                    EXPECT_TRUE(stream->IsEof());
                    // An answer to HEAD announces the length of the file but sends none of it.
                    // That is why Content-Length is checked for both methods and the body must be
                    // empty for this one.
                    if (head) {
                        EXPECT_TRUE(body.empty());
                    } else {
                        EXPECT_EQ(body.size(), DataSize);
                        EXPECT_EQ(Sha256Hex(body), expected);
                    }
                    continue;
                }
                Core::Ptr<IHttpResponse> response;
                if (mode == Mode::Blocking)
                    response = Core::Ptr<IHttpResponse>(request->GetResponse(true));
                else
                    response = ResponseAsync(request);
                ASSERT_TRUE(response);
                EXPECT_EQ(response->GetStatusCode(), 200);
                EXPECT_EQ(HeaderOf(response.GetRaw(), "Content-Length"), std::to_string(DataSize));
                if (head) {
                    EXPECT_EQ(response->GetBodySize(), 0u);
                } else {
                    EXPECT_EQ(response->GetBodySize(), DataSize);
                    EXPECT_EQ(Sha256Hex(BodyOf(response.GetRaw())), expected);
                }
            }
}

// Far more buffered GETs than run at once on one origin: each gets its own file's bytes, and
// those cancelled at once (still waiting their turn, or already under way) end cancelled.
TEST_F(HttpNginx, HundredsOfGetsAtOnceEachGetTheirOwnBody) {
    // Sizes run from 100 bytes in steps of 7 up to 2193 for file 299, and each file has its own
    // seed. Bodies given to the wrong request therefore differ in length as well as in content.
    constexpr int Count = 300;
    constexpr int Cancelled = 20;
    for (int i = 0; i < Count; ++i)
        WriteFile(s_server->Root() / "many" / (std::to_string(i) + ".txt"), RandomBytes(100 + i * 7, 90000 + i));
    for (Scheme scheme : {Scheme::Http, Scheme::Https}) {
        SCOPED_TRACE(NameOf(scheme));
        const HttpClient client = Client(scheme);
        std::vector<Core::Ptr<IHttpRequest2>> requests;
        // Sized in advance, because each slot is handed out by address to receive its task.
        std::vector<Core::Ptr<IAsyncTask>> tasks(Count);
        for (int i = 0; i < Count; ++i) {
            requests.push_back(NewRequest(client, "/many/" + std::to_string(i) + ".txt", RequestMethod::Get));
            ASSERT_TRUE(requests.back()->GetResponseAsync(tasks[i].GetAddressOf()));
        }
        // Cancels the last 20, indexes 280 to 299, once all 300 have been started.
        for (int i = Count - Cancelled; i < Count; ++i)
            tasks[i]->Cancel();
        for (int i = 0; i < Count; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(tasks[i]->WaitAlertable(true));
            const auto status = tasks[i]->GetStatus();
            // A cancelled request may have finished before the cancellation reached it. It then
            // falls through and must be as correct as the others; a failed status is not accepted
            // for either group.
            if (i >= Count - Cancelled && status == Platform::Interfaces::Cancelled)
                continue;
            ASSERT_EQ(status, Platform::Interfaces::Completed) << tasks[i]->GetErrorMessage();
            const auto response = Platform::Threading::AsyncTaskWithResultBase<IHttpResponse>::ReadResult(
                Platform::Threading::AsyncTask(tasks[i]).GetResult());
            ASSERT_TRUE(response);
            EXPECT_EQ(response->GetStatusCode(), 200);
            EXPECT_EQ(BodyOf(response.GetRaw()), RandomBytes(100 + i * 7, 90000 + i));
        }
    }
}

TEST_F(HttpNginx, GzipBodyIsDecodedAndOnlyUnderItsLocation) {
    const std::string text = ReadFile(s_server->Root() / "gzip" / "text.txt");
    for (Scheme scheme : {Scheme::Http, Scheme::Https}) {
        SCOPED_TRACE(NameOf(scheme));
        const HttpClient client = Client(scheme);
        // Both paths must give the same text. The client's result does not show whether nginx
        // compressed it, so the log is examined afterwards.
        for (const char* path : {"/gzip/text.txt", "/data/text.txt"}) {
            SCOPED_TRACE(path);
            auto response = ResponseAsync(NewRequest(client, path, RequestMethod::Get));
            ASSERT_TRUE(response);
            EXPECT_EQ(response->GetStatusCode(), 200);
            EXPECT_EQ(BodyOf(response.GetRaw()), text);
        }
    }
    // nginx sent far fewer bytes than the text under /gzip/, and all of them elsewhere.
    for (Scheme scheme : {Scheme::Http, Scheme::Https}) {
        SCOPED_TRACE(NameOf(scheme));
        // The prefix ends with the status and a blank, leaving just the byte count. If no such
        // line turns up the helper gives -1, which the check for more than 0 catches.
        const long long compressed = LoggedBodyBytes(std::string("GET /gzip/text.txt ") + ProtocolOf(scheme) + " 200 ");
        EXPECT_GT(compressed, 0);
        EXPECT_LT(compressed, static_cast<long long>(text.size() / 4));
        EXPECT_EQ(LoggedBodyBytes(std::string("GET /data/text.txt ") + ProtocolOf(scheme) + " 200 "),
                  static_cast<long long>(text.size()));
    }
}

// Connection is a header of HTTP/1.1 that HTTP/2 does not allow, so a request carrying it has to
// stay on the older protocol even over HTTPS.
TEST_F(HttpNginx, AConnectionHeaderKeepsTheExchangeOnHttp11) {
    const HttpClient client = Client(Scheme::Https);
    auto request = NewRequest(client, "/data/text.txt", RequestMethod::Get);
    Platform::Network::Http::HttpHeaders headers;
    headers.Add("Connection", "Keep-Alive");
    ASSERT_TRUE(request->AddHeaders(headers.GetInterface().GetRaw()));
    auto response = ResponseAsync(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetStatusCode(), 200);
    const std::size_t size = ReadFile(s_server->Root() / "data" / "text.txt").size();
    // The logged protocol is the proof; status and body would look the same over HTTP/2.
    EXPECT_TRUE(s_server->WaitForAccessLogLine("GET /data/text.txt HTTP/1.1 200 " + std::to_string(size)))
        << s_server->AccessLog();
    // Without it the same client speaks HTTP/2.
    auto plain = ResponseAsync(NewRequest(client, "/data/random.bin", RequestMethod::Head));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(s_server->WaitForAccessLogLine("HEAD /data/random.bin HTTP/2.0 200 0")) << s_server->AccessLog();
}

// With about 1500 bytes a read, the 3145851 bytes take some 2100 reads, so the 20 ms pause after
// each hundredth read occurs about twenty times. The log line at the end confirms that the body
// really came over HTTP/2.
TEST_F(HttpNginx, SlowReadsOverHttp2YieldTheExactBytes) {
    const HttpClient client = Client(Scheme::Https);
    auto response = OpenStream(NewRequest(client, "/data/random.bin", RequestMethod::Get));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetStatusCode(), 200);
    // Small reads, and pauses long enough for nginx to fill the stream's flow-control window.
    const std::string body = ReadToEnd(response->GetStream(nullptr), 1500, 100, std::chrono::milliseconds(20));
    EXPECT_EQ(body.size(), DataSize);
    EXPECT_EQ(Sha256Hex(body), Sha256Hex(*s_data));
    EXPECT_TRUE(s_server->WaitForAccessLogLine("GET /data/random.bin HTTP/2.0 200 " + std::to_string(DataSize)));
}

// --- Uploads, deletion, refused methods ---

TEST_F(HttpNginx, UploadsAreStoredByteForByte) {
    enum class Mode { Buffered, KnownLength, UnknownLength };
    // Indexed by the value of Mode, so both lists must keep the same order.
    const char* modeNames[] = {"buffered", "known-length", "chunked"};
    // Raised before each use, so each upload and each replacement has bytes of its own; a file
    // left from an earlier step cannot pass for the new one.
    std::uint32_t seed = 1;
    for (Scheme scheme : {Scheme::Http, Scheme::Https})
        for (Mode mode : {Mode::Buffered, Mode::KnownLength, Mode::UnknownLength}) {
            const std::string name = std::string(NameOf(scheme)) + "-" + modeNames[static_cast<int>(mode)];
            SCOPED_TRACE(name);
            const std::string path = "/uploads/" + name + "/file.bin";
            const std::string data = RandomBytes(2 * 1024 * 1024 + 4097, ++seed);
            const HttpClient client = Client(scheme);
            Core::Ptr<IHttpResponse> response;
            if (mode == Mode::Buffered) {
                auto request = NewRequest(client, path, RequestMethod::Put);
                // The request gets pointer and size; data stays in scope until the blocking call
                // has returned.
                request->SetBody(data.data(), data.size());
                response = Core::Ptr<IHttpResponse>(request->GetResponse(true));
            } else {
                response = UploadStreamed(client, path, data, mode == Mode::KnownLength);
            }
            ASSERT_TRUE(response);
            // The path contains scheme and mode, so the file is new in each round and nginx
            // answers 201 rather than 204.
            EXPECT_EQ(response->GetStatusCode(), 201) << BodyOf(response.GetRaw());
            // The path starts with a slash, and appending an absolute path with operator/ would
            // replace the root. The leading dot makes it relative, so the file is looked up under
            // the server's directory.
            const std::string stored = ReadFile(s_server->Root() / ("." + path));
            EXPECT_EQ(stored.size(), data.size());
            EXPECT_EQ(Sha256Hex(stored), Sha256Hex(data));
            EXPECT_TRUE(s_server->WaitForAccessLogLine("PUT " + path + " " + ProtocolOf(scheme) + " 201 0"));
            // A known length goes out as Content-Length; an unknown one chunked (HTTP/2 frames it itself).
            const bool chunked = mode == Mode::UnknownLength;
            // For example, an upload of known length over http must log "PUT
            // /uploads/http-known-length/file.bin HTTP/1.1 te=- cl=2101249", and one of unknown
            // length "te=chunked cl=-". Over HTTP/2 the unknown length shows a dash in both
            // places.
            const std::string framing =
                "PUT " + path + " " + ProtocolOf(scheme) + " te=" +
                (chunked && scheme == Scheme::Http ? "chunked" : "-") +
                " cl=" + (chunked ? "-" : std::to_string(data.size()));
            EXPECT_TRUE(s_server->WaitForFramingLogLine(framing)) << framing << "\n" << s_server->FramingLog();

            // Replacing the file answers 204.
            const std::string replacement = RandomBytes(100000, ++seed);
            // The replacement is far shorter than the first body, so a tail left from the old file
            // would change the hash. The buffered mode also takes the streaming way here, with its
            // length known.
            auto again = UploadStreamed(client, path, replacement, mode != Mode::UnknownLength);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->GetStatusCode(), 204);
            EXPECT_EQ(Sha256Hex(ReadFile(s_server->Root() / ("." + path))), Sha256Hex(replacement));
        }
}

TEST_F(HttpNginx, DeleteRemovesTheFileAndLaterGetsFailWith404) {
    for (Scheme scheme : {Scheme::Http, Scheme::Https}) {
        SCOPED_TRACE(NameOf(scheme));
        const std::string path = std::string("/delete/") + NameOf(scheme) + ".bin";
        const std::filesystem::path file = s_server->Root() / ("." + path);
        // Written straight to disk, so the test does not depend on uploads working.
        WriteFile(file, "to be deleted");
        const HttpClient client = Client(scheme);
        auto deleted = ResponseAsync(NewRequest(client, path, RequestMethod::Delete));
        ASSERT_TRUE(deleted);
        EXPECT_EQ(deleted->GetStatusCode(), 204);
        EXPECT_FALSE(std::filesystem::exists(file));

        // The plain request treats 404 as an ordinary answer and delivers nginx's error page as
        // its body.
        auto missing = ResponseAsync(NewRequest(client, path, RequestMethod::Get));
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->GetStatusCode(), 404);
        const std::string page = BodyOf(missing.GetRaw());
        EXPECT_NE(page.find("404 Not Found"), std::string::npos) << page;

        auto request = NewRequest(client, path, RequestMethod::Get);
        // The same request through this helper ends as a failed task. Its message joins the status
        // code and the page, so the page read above serves as the expected tail.
        auto task = Platform::Network::Http::ReceiveSuccessfulHttpResponse(request.GetRaw(), &KeepNothing);
        ASSERT_TRUE(task.WaitAlertable(true));
        EXPECT_EQ(task.GetStatus(), Platform::Interfaces::Failed);
        EXPECT_EQ(task.GetErrorMessage(), "Request failed with status code 404 and message: " + page);
    }
}

TEST_F(HttpNginx, PostAndPatchToAStaticFileFailWith405) {
    // Taken from the data in memory and compared at the end with the file on disk, to show that
    // the refused requests did not change it.
    const std::string before = Sha256Hex(*s_data);
    for (Scheme scheme : {Scheme::Http, Scheme::Https})
        for (RequestMethod method : {RequestMethod::Post, RequestMethod::Patch}) {
            SCOPED_TRACE(std::string(NameOf(scheme)) + (method == RequestMethod::Post ? " POST" : " PATCH"));
            const HttpClient client = Client(scheme);
            auto request = NewRequest(client, "/data/random.bin", method);
            request->SetBody("x=1", 3);
            auto task = Platform::Network::Http::ReceiveSuccessfulHttpResponse(request.GetRaw(), &KeepNothing);
            ASSERT_TRUE(task.WaitAlertable(true));
            EXPECT_EQ(task.GetStatus(), Platform::Interfaces::Failed);
            const std::string message = task.GetErrorMessage();
            const std::string prefix = "Request failed with status code 405 and message: ";
            EXPECT_EQ(message.substr(0, prefix.size()), prefix);
            EXPECT_NE(message.find("405 Not Allowed"), std::string::npos) << message;
            // The answer stays with the request after the task has failed, so its body can be
            // compared with the text in the message.
            ASSERT_NE(request->GetResponse(false), nullptr);
            EXPECT_EQ(message, prefix + BodyOf(request->GetResponse(false)));
        }
    EXPECT_EQ(Sha256Hex(ReadFile(s_server->Root() / "data" / "random.bin")), before);
}

// --- Protocols and trust ---

TEST_F(HttpNginx, HttpsIsAnsweredOverHttp2AndHttpOverHttp11) {
    struct Case {
        Scheme scheme;
        const char* path;
        const char* logLine;
    };
    // A log line holds method, path, protocol, status and body bytes; 15 is the length of the
    // probe text.
    const Case cases[] = {{Scheme::Http, "/proto/h1.txt", "GET /proto/h1.txt HTTP/1.1 200 15"},
                          {Scheme::Https, "/proto/h2.txt", "GET /proto/h2.txt HTTP/2.0 200 15"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto response = ResponseAsync(NewRequest(Client(c.scheme), c.path, RequestMethod::Get));
        ASSERT_TRUE(response);
        EXPECT_EQ(BodyOf(response.GetRaw()), "protocol probe\n");
        EXPECT_TRUE(s_server->WaitForAccessLogLine(c.logLine)) << s_server->AccessLog();
    }
}

TEST_F(HttpNginx, UntrustedCertificateIsRefusedBeforeAnyRequest) {
    const HttpClient client = HttpClient::Create(s_server->UntrustedHttpsUrl(""), "ZR nginx tests");
    auto blocking = NewRequest(client, "/proto/untrusted.txt", RequestMethod::Get);
    // The blocking call reports the failure as a null response and gives no reason; the task below
    // carries the message.
    EXPECT_EQ(blocking->GetResponse(true), nullptr);

    auto request = NewRequest(client, "/proto/untrusted.txt", RequestMethod::Get);
    Core::Ptr<IAsyncTask> task;
    ASSERT_TRUE(request->GetResponseAsync(task.GetAddressOf()));
    ASSERT_TRUE(task->WaitAlertable(true));
    EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Failed);
    EXPECT_NE(std::string(task->GetErrorMessage()).find("certificate"), std::string::npos)
        << task->GetErrorMessage();
    // A request that was answered is logged before its connection goes idle; this one never was.
    auto probe = ResponseAsync(NewRequest(Client(Scheme::Http), "/proto/h1.txt", RequestMethod::Head));
    ASSERT_TRUE(probe);
    // Waiting for this later request first gives the missing line its meaning: without it the log
    // might merely lag behind.
    ASSERT_TRUE(s_server->WaitForAccessLogLine("HEAD /proto/h1.txt HTTP/1.1 200 0"));
    EXPECT_EQ(s_server->AccessLog().find("/proto/untrusted.txt"), std::string::npos);
}

TEST_F(HttpNginx, TrustComesFromTheTestCa) {
    // No transfer is in flight here, so the variable may change.
    unsetenv("SSL_CERT_FILE");
    {
        // The client is created after the variable was removed, and request and task go out of
        // scope before it is set again, so nothing of the refused attempt is carried into the
        // second one.
        auto request = NewRequest(Client(Scheme::Https), "/proto/trust.txt", RequestMethod::Get);
        Core::Ptr<IAsyncTask> task;
        ASSERT_TRUE(request->GetResponseAsync(task.GetAddressOf()));
        task->WaitAlertable(true);
        EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Failed);
        EXPECT_NE(std::string(task->GetErrorMessage()).find("certificate"), std::string::npos)
            << task->GetErrorMessage();
    }
    setenv("SSL_CERT_FILE", s_server->CaFile().c_str(), 1);
    auto response = ResponseAsync(NewRequest(Client(Scheme::Https), "/proto/trust.txt", RequestMethod::Get));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetStatusCode(), 200);
    EXPECT_TRUE(s_server->WaitForAccessLogLine("GET /proto/trust.txt HTTP/2.0 200 15"));
    std::istringstream lines(s_server->AccessLog());
    int answered = 0;
    for (std::string line; std::getline(lines, line);)
        answered += line.find("/proto/trust.txt") != std::string::npos;
    // Both attempts asked for this path, but the refused one ended before a request was sent, so
    // one line is all the log may hold.
    EXPECT_EQ(answered, 1);
}

// --- Response limits and redirects ---

// The error a buffered request failed with; empty when it was answered.
std::string FailureOf(const Core::Ptr<IHttpRequest2>& request) {
    Core::Ptr<IAsyncTask> task;
    EXPECT_TRUE(request->GetResponseAsync(task.GetAddressOf()));
    // Returned as text so that a comparison with an expected refusal, or with an empty string,
    // fails in a readable way.
    if (task.IsEmpty())
        return "no task";
    EXPECT_TRUE(task->WaitAlertable(true));
    return task->GetStatus() == Platform::Interfaces::Failed ? std::string(task->GetErrorMessage()) : std::string();
}

// The error a streamed response failed with, before its headers or while its body is read.
std::string StreamFailureOf(const Core::Ptr<IHttpRequest2>& request) {
    Core::Ptr<IAsyncTask> task;
    Core::ErrorCode error;
    EXPECT_TRUE(request->GetResponseStreamAsync(task.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    if (task.IsEmpty())
        return "no task";
    EXPECT_TRUE(task->WaitAlertable(true));
    // A failure known before the body, such as an announced length above the limit, ends the task;
    // one that is found while the body comes in is reported by a read further down.
    if (task->GetStatus() == Platform::Interfaces::Failed)
        return task->GetErrorMessage();
    Data::Variant result;
    task->GetResult(&result);
    auto response = Core::PtrCast<IHttpResponseStream>(result.ToObject());
    IAsyncStream* stream = response ? response->GetStream(nullptr) : nullptr;
    if (stream == nullptr)
        return "no stream";
    std::vector<unsigned char> buffer(65536);
    auto outcome = Core::MakeObject<ReadOutcome>();
    for (;;) {
        outcome->Called = false;
        if (!stream->QueueReadAsync(buffer.data(), static_cast<std::uint32_t>(buffer.size()), outcome.GetRaw(), 0,
                                    &ReadOutcome::Callback, nullptr))
            return "read refused";
        stream->WaitForCompletion(Platform::Windows::Threading::ThreadHelpers::Infinite, false, false);
        // The error is looked at before the byte count, because a failed read can also report 0
        // bytes and would then pass for the end of the body.
        if (!outcome->Error.empty())
            return outcome->Error;
        if (outcome->Bytes == 0)
            return {};
    }
}

TEST_F(HttpNginx, ResponseBodiesEndAtTheirLimit) {
    using Platform::Network::Http::SetMaximumResponseSize;
    // Size of the text on disk, which is what the client holds after decoding and what the limit
    // is compared with.
    const std::uint64_t textSize = ReadFile(s_server->Root() / "gzip" / "text.txt").size();
    struct Case {
        const char* path;
        std::uint64_t size;
    };
    // A length announced above the limit is refused before the body; a gzip body counts decoded.
    const Case cases[] = {{"/data/random.bin", DataSize}, {"/gzip/text.txt", textSize}};
    for (Scheme scheme : {Scheme::Http, Scheme::Https})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(NameOf(scheme)) + " " + c.path);
            const HttpClient client = Client(scheme);
            // The limit is inclusive. For random.bin a limit of 3145851 lets the whole body
            // through, and 3145850 refuses it with that number in the message.
            auto exact = NewRequest(client, c.path, RequestMethod::Get);
            ASSERT_TRUE(SetMaximumResponseSize(exact.GetRaw(), c.size));
            auto response = ResponseAsync(exact);
            ASSERT_TRUE(response);
            EXPECT_EQ(response->GetBodySize(), c.size);

            const std::string refusal =
                "The response body exceeds the limit of " + std::to_string(c.size - 1) + " bytes";
            auto over = NewRequest(client, c.path, RequestMethod::Get);
            ASSERT_TRUE(SetMaximumResponseSize(over.GetRaw(), c.size - 1));
            EXPECT_EQ(FailureOf(over), refusal);
            // No partial response is left on the request after the refusal.
            EXPECT_EQ(over->GetResponse(false), nullptr);

            auto blocking = NewRequest(client, c.path, RequestMethod::Get);
            ASSERT_TRUE(SetMaximumResponseSize(blocking.GetRaw(), c.size - 1));
            // As with other failures, the blocking form gives null in place of the message.
            EXPECT_EQ(blocking->GetResponse(true), nullptr);

            auto streamed = NewRequest(client, c.path, RequestMethod::Get);
            ASSERT_TRUE(SetMaximumResponseSize(streamed.GetRaw(), c.size - 1));
            // Covers both moments of refusal, since the helper gives the same text whether the
            // task fails or a later read does.
            EXPECT_EQ(StreamFailureOf(streamed), refusal);
        }
}

// A kilobyte count of the process's status ("VmHWM:", "VmRSS:"), in bytes.
std::uint64_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10) * 1024;
    return 0;
}

// A body of unknown length (gzip-coded on the fly) stopped at its limit holds about the
// limit at its peak: its room grows without copying what came.
TEST_F(HttpNginx, ABodyStoppedAtItsLimitPeaksNearIt) {
    using Platform::Network::Http::SetMaximumResponseSize;
    // 96 MiB. The file is 32 MiB longer, written as lines of 1023 letters and a newline, so the
    // transfer is cut off at the limit and does not reach its end.
    const std::uint64_t limit = std::uint64_t{96} << 20;
    {
        std::ofstream out(s_server->Root() / "gzip" / "large.txt", std::ios::binary);
        const std::string line(1023, 'a');
        for (std::uint64_t written = 0; written < limit + (std::uint64_t{32} << 20); written += 1024)
            out << line << '\n';
    }
    // The peak is counted from here (writing 5 to clear_refs resets it to the resident size).
    std::ofstream("/proc/self/clear_refs") << "5";
    // Read after the temporary stream above has closed, and thus after the reset was written. It
    // is the baseline that is subtracted from the peak.
    const std::uint64_t before = StatusBytes("VmRSS:");
    auto request = NewRequest(Client(Scheme::Http), "/gzip/large.txt", RequestMethod::Get);
    ASSERT_TRUE(SetMaximumResponseSize(request.GetRaw(), limit));
    EXPECT_EQ(FailureOf(request), "The response body exceeds the limit of " + std::to_string(limit) + " bytes");
    const std::uint64_t peak = StatusBytes("VmHWM:");
    ASSERT_GT(peak, 0u);
    // The growth may reach 120 MiB, the limit plus a quarter. A buffer that doubles by copying can
    // hold its old and new block at once and go well beyond that. The minimum keeps the unsigned
    // subtraction from wrapping when the peak is below the baseline.
    EXPECT_LT(peak - std::min(peak, before), limit + limit / 4) << "peak " << peak << ", before " << before;
    // Takes the 128 MiB file away again, since the server's directory is used by the rest of the
    // suite.
    std::filesystem::remove(s_server->Root() / "gzip" / "large.txt");
}

TEST_F(HttpNginx, RedirectsStopAfterFiveAndNeverLeaveHttpsForHttp) {
    // Five redirects are followed and a sixth is refused. A step up from http to https is allowed,
    // a step down is not, and a target that is neither is refused.
    struct Case {
        Scheme scheme;
        const char* path;
        const char* refusal; // empty: the chain arrives
    };
    const Case cases[] = {
        {Scheme::Http, "/hops/5", ""},
        {Scheme::Https, "/hops/5", ""},
        {Scheme::Http, "/hops/6", "Too many redirects"},
        {Scheme::Https, "/hops/6", "Too many redirects"},
        {Scheme::Http, "/to-https", ""},
        {Scheme::Https, "/to-http", "Redirect from https to http was refused"},
        {Scheme::Http, "/to-ftp", "Redirect to an unsupported location was refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.scheme)) + " " + c.path);
        const HttpClient client = Client(c.scheme);
        if (*c.refusal == '\0') {
            auto response = ResponseAsync(NewRequest(client, c.path, RequestMethod::Get));
            ASSERT_TRUE(response);
            EXPECT_EQ(response->GetStatusCode(), 200);
            EXPECT_EQ(BodyOf(response.GetRaw()), "arrived\n");
        } else {
            // Asked twice with fresh requests, because the buffered and the streamed form must
            // stop with the same message.
            EXPECT_EQ(FailureOf(NewRequest(client, c.path, RequestMethod::Get)), c.refusal);
            EXPECT_EQ(StreamFailureOf(NewRequest(client, c.path, RequestMethod::Get)), c.refusal);
        }
    }
    // Only the five-hop chain reached the end over plain http: the longer chain and the
    // step down from https stopped before asking.
    ASSERT_TRUE(s_server->WaitForAccessLogLine("GET /hops/0 HTTP/1.1 200 8"));
    std::istringstream lines(s_server->AccessLog());
    int arrived = 0;
    for (std::string line; std::getline(lines, line);)
        arrived += line.rfind("GET /hops/0 HTTP/1.1 ", 0) == 0;
    // The https chain of five ends on the same path but is logged as HTTP/2.0, so it does not
    // match the prefix and the count stays at one.
    EXPECT_EQ(arrived, 1);
}

// --- Ranges and file operations ---

TEST_F(HttpNginx, RangedReadsReturnExactlyTheBytesAskedFor) {
    // Expected differs from count where the range runs past the end: 100 bytes asked for at
    // DataSize - 10 give 10.
    struct Case {
        std::uint64_t offset;
        std::uint64_t count;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {0, 100, 100},
        {1, 1, 1},
        {1234567, 300001, 300001},
        {DataSize - 10, 100, 10},
        {DataSize - 1, 1, 1},
    };
    for (Scheme scheme : {Scheme::Http, Scheme::Https}) {
        SCOPED_TRACE(NameOf(scheme));
        const HttpClient client = Client(scheme);
        // One stream serves all the cases, so the positions jump forwards and, in between, across
        // most of the file.
        auto open = Platform::Network::Http::GetRandomAccessStreamAsync(client, "/data/random.bin");
        ASSERT_TRUE(open.WaitAlertable(true));
        auto stream = open.GetValue();
        ASSERT_TRUE(stream);
        EXPECT_TRUE(stream->CanSeek());
        EXPECT_EQ(stream->GetLength(nullptr), DataSize);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
            const std::string wanted = s_data->substr(c.offset, c.expected);

            // The buffer is longer than the request and filled with a marker. The byte right
            // behind the expected data must still be the marker, which shows that the read did not
            // write further.
            std::vector<unsigned char> buffer(c.count + 16, 0xee);
            Core::ErrorCode error;
            ASSERT_TRUE(stream->SetPosition(c.offset, error.GetAddressOf()));
            ASSERT_EQ(stream->Read(buffer.data(), c.count, error.GetAddressOf()), c.expected) << error.GetMessage();
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), c.expected), wanted);
            EXPECT_EQ(buffer[c.expected], 0xee);
            // The position moves by the bytes delivered, not by those asked for: after the short
            // read it is exactly DataSize.
            EXPECT_EQ(stream->GetPosition(nullptr), c.offset + c.expected);

            // The same range without a stream must give the same bytes, and its array is cut to
            // what exists.
            auto ranges = Platform::Network::Http::GetRangesAsync(client, "/data/random.bin", c.offset, c.count);
            ASSERT_TRUE(ranges.WaitAlertable(true));
            auto array = ranges.GetValue();
            ASSERT_TRUE(array);
            ASSERT_EQ(array->GetSize(), c.expected);
            EXPECT_EQ(std::string(static_cast<const char*>(array->GetData()), c.expected), wanted);
            // nginx sent only the range, not the whole file.
            EXPECT_TRUE(s_server->WaitForAccessLogLine(std::string("GET /data/random.bin ") + ProtocolOf(scheme) +
                                                       " 206 " + std::to_string(c.expected)));
        }
        Core::ErrorCode error;
        // Standing at the very end is a valid position. A read there gives 0 bytes without an
        // error, which is how a caller tells the end from a failure.
        ASSERT_TRUE(stream->SetPosition(DataSize, error.GetAddressOf()));
        unsigned char byte = 0;
        EXPECT_EQ(stream->Read(&byte, 1, error.GetAddressOf()), 0u);
        EXPECT_FALSE(error) << error.GetMessage();
        EXPECT_TRUE(stream->IsEof());
    }
}

TEST_F(HttpNginx, FileOperationsAgainstWebDav) {
    for (Scheme scheme : {Scheme::Http, Scheme::Https}) {
        SCOPED_TRACE(NameOf(scheme));
        const HttpClient client = Client(scheme);
        // Each scheme has a file of its own, and the steps build on each other: upload, replace,
        // inspect, download, delete.
        const std::string path = std::string("/ops/") + NameOf(scheme) + "/file.bin";
        const std::filesystem::path file = s_server->Root() / ("." + path);

        // Upload of an array, then of a stream over it.
        const std::string first = RandomBytes(1024 * 1024 + 5, 77);
        Core::Ptr<Data::Interfaces::IArray> array;
        ASSERT_TRUE(Data_CreateArray(array.GetAddressOf()));
        array->Resize(1, first.size());
        std::memcpy(array->GetBuffer(), first.data(), first.size());
        ASSERT_EQ(ResultError(Platform::Network::Http::WriteAsync(client, path, array, RequestMethod::Put)), "");
        EXPECT_EQ(Sha256Hex(ReadFile(file)), Sha256Hex(first));

        // Shorter than the first upload, so the hash would also reveal bytes left over from it.
        const std::string second = RandomBytes(700000, 78);
        auto body = Core::MakeObject<PlatformTests::TestBodyStream>(second, PlatformTests::StreamOptions{40000});
        ASSERT_EQ(ResultError(Platform::Network::Http::WriteAsync(
                      client, path, Core::Ptr<Platform::Interfaces::IStream>(body), RequestMethod::Put)),
                  "");
        EXPECT_EQ(Sha256Hex(ReadFile(file)), Sha256Hex(second));

        // Entry information: the size and nginx's Last-Modified, the file's time in whole seconds.
        auto head = Platform::Network::Http::HeadFileAsync(client, path);
        ASSERT_TRUE(head.WaitAlertable(true));
        auto entries = head.GetValue();
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->GetBlockCount(), 2u);
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_EQ(std::string(static_cast<const char*>(entries->GetBlockData(0, error.GetAddressOf())),
                              entries->GetBlockSize(0, error.GetAddressOf())),
                  path);
        ASSERT_EQ(entries->GetBlockSize(1, error.GetAddressOf()), sizeof(Platform::IO::PathEntryRecord));
        Platform::IO::PathEntryRecord record;
        std::memcpy(&record, entries->GetBlockData(1, error.GetAddressOf()), sizeof(record));
        // The expected time comes from the file on disk. An HTTP date has no fraction of a second,
        // so the whole seconds are multiplied by 1000 and nanoseconds are left out.
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(record.Kind, 3);
        EXPECT_EQ(record.FileSize, second.size());
        EXPECT_EQ(record.LastWriteTime, static_cast<std::int64_t>(info.st_mtime) * 1000);

        // Whole and sequential downloads.
        auto get = Platform::Network::Http::GetAsync(client, path);
        ASSERT_TRUE(get.WaitAlertable(true));
        auto bytes = get.GetValue();
        ASSERT_TRUE(bytes);
        EXPECT_EQ(Sha256Hex(bytes->GetData(), bytes->GetSize()), Sha256Hex(second));

        auto sequential = Platform::Network::Http::GetSequentialStreamAsync(client, path);
        ASSERT_TRUE(sequential.WaitAlertable(true));
        Platform::IO::Stream stream(sequential.GetValue());
        // The 100 spare bytes let a stream that gives too much show it in the total; the string is
        // then cut to what was read before hashing.
        std::string read(second.size() + 100, '\0');
        std::uint64_t total = 0;
        while (std::uint64_t n = stream.Read(read.data() + total, read.size() - total))
            total += n;
        read.resize(total);
        EXPECT_EQ(Sha256Hex(read), Sha256Hex(second));

        // nginx answers DELETE with 204, which the delete operation does not count as success:
        // the file is gone, and the result is the status line.
        std::string deleteError = ResultError(Platform::Network::Http::DeleteAsync(client, path));
        // HTTP/2 has no reason phrase, so its status line ends with the number.
        EXPECT_EQ(deleteError, scheme == Scheme::Http ? "HTTP/1.1 204 No Content" : "HTTP/2 204");
        EXPECT_FALSE(std::filesystem::exists(file));
        // For the missing file the entry query succeeds with no blocks, while the download fails
        // with the status and nginx's page; the rfind at position 0 checks just the fixed start of
        // that message.
        auto gone = Platform::Network::Http::HeadFileAsync(client, path);
        ASSERT_TRUE(gone.WaitAlertable(true));
        EXPECT_EQ(gone.GetValue()->GetBlockCount(), 0u);
        auto missing = Platform::Network::Http::GetAsync(client, path);
        missing.WaitAlertable(true);
        EXPECT_TRUE(missing.IsFailed());
        EXPECT_EQ(missing.GetErrorMessage().rfind("Request failed with status code 404 and message: ", 0), 0u)
            << missing.GetErrorMessage();
    }
}

} // namespace
