#include "HttpTestServer.h"
#include "HttpTestSupport.h"

#include <HttpClient/AcceptTypesImpl.h>
#include <HttpClient/HttpClientImpl.h>
#include <HttpClient/MemoryStreamImpl.h>
#include <HttpClient/RedirectPolicy.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Variant.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/HttpRequest.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/SuccessfulResponse.h>

#include <Outside/Http/HttpEngine.h>
#include <ZrTesting/LogCapture.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator holds for the program.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Interfaces::IHttpRequest;
using Platform::Interfaces::IHttpResponse;
using Platform::Interfaces::RequestMethod;
using Platform::Network::Http::HttpClient;

std::string BodyOf(IHttpResponse* response) {
    if (response == nullptr || response->GetBody() == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(response->GetBody()), response->GetBodySize());
}

Core::Ptr<Platform::Interfaces::IHttpClient> NewClient() {
    Core::Ptr<Platform::Interfaces::IHttpClient> client;
    EXPECT_TRUE(Platform::Network::Http::CreateHttpClient(client.GetAddressOf()));
    return client;
}

} // namespace

// --- Connecting, without a server ---

TEST(HttpClientConnect, SplitsUrlsIntoHostPortAndScheme) {
    struct Case {
        const char* url;
        bool connects;
        const char* baseUrl;
        bool secure;
    };
    const Case cases[] = {
        {"https://example.org:8443/api/v1", true, "https://example.org:8443", true},
        {"http://example.org/path/to", true, "http://example.org", false},
        {"example.org:9000", true, "https://example.org:9000", true},
        {"HTTP://Example.org/x", true, "http://Example.org", false},
        {"HtTpS://example.org", true, "https://example.org", true},
        {"https://[::1]:8080/x", true, "https://[::1]:8080", true},
        {"ftp://example.org/file", false, "", false},
        {"https://user@example.org/", false, "https://user@example.org", true},
        // The port ends the authority and is all digits: this host is evil.example, never 127.0.0.1.
        {"http://127.0.0.1:8080@evil.example/", false, "http://127.0.0.1:8080@evil.example", false},
        {"http://example.org:80x/", false, "http://example.org:80x", false},
        {"http://example.org:99999/", false, "http://example.org:99999", false},
        {"http:///path", false, "http://", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto client = NewClient();
        ASSERT_TRUE(client->Open("tests", 0));
        EXPECT_EQ(client->ConnectUrl(c.url), c.connects);
        EXPECT_STREQ(client->GetBaseUrl(), c.baseUrl);
        if (*c.baseUrl != '\0') {
            EXPECT_EQ(client->IsSecure(), c.secure);
        }
    }
}

TEST(HttpClientConnect, SecureFlagRebuildsTheBaseUrlAndDefaultsHold) {
    auto client = NewClient();
    EXPECT_EQ(client->GetConnectTimeout(), 60000);
    EXPECT_EQ(client->GetSendTimeout(), 30000);
    EXPECT_EQ(client->GetReceiveTimeout(), 30000);
    EXPECT_EQ(client->GetResolveTimeout(), 0);
    ASSERT_TRUE(client->Open("agent/1.0", 0));
    EXPECT_STREQ(client->GetUserAgent(), "agent/1.0");
    ASSERT_TRUE(client->ConnectUrl("http://example.org/"));
    client->SetSecure(true);
    EXPECT_STREQ(client->GetBaseUrl(), "https://example.org");
    EXPECT_TRUE(client->IsSecure());
}

TEST(HttpClientConnect, NoRequestWithoutSessionOrConnection) {
    auto client = NewClient();
    IHttpRequest* marker = nullptr;
    EXPECT_FALSE(client->CreateRequest("/x", nullptr, RequestMethod::Get, &marker));
    EXPECT_EQ(marker, nullptr);
    EXPECT_FALSE(client->Connect("example.org", 80)); // no session yet
    ASSERT_TRUE(client->Open("tests", 0));
    EXPECT_FALSE(client->CreateRequest("/x", nullptr, RequestMethod::Get, &marker));
    EXPECT_FALSE(client->Open("bad\r\nX-Injected: 1", 0));
    EXPECT_THROW(HttpClient().CreateRequest("/", RequestMethod::Get), std::runtime_error);
    EXPECT_THROW(HttpClient::Create("ftp://example.org/", "tests"), std::runtime_error);
}

TEST(HttpClientConnect, RequestsThatCannotBeSent) {
    auto client = NewClient();
    ASSERT_TRUE(client->Open("tests", 0));
    ASSERT_TRUE(client->Connect("127.0.0.1", 9));
    Core::Ptr<IHttpRequest> request;
    ASSERT_TRUE(client->CreateRequest("/x", nullptr, RequestMethod::Options, request.GetAddressOf()));
    EXPECT_FALSE(request->Send());
    EXPECT_EQ(request->GetResponse(false), nullptr);
    // A path with a control character would change the request line.
    Core::Ptr<IHttpRequest> bad;
    EXPECT_FALSE(client->CreateRequest("/x\r\nHost: evil", nullptr, RequestMethod::Get, bad.GetAddressOf()));
}

namespace {
std::atomic<int> g_nullCompletions{0};
void CountNullCompletions(IHttpRequest*, IHttpResponse* response) {
    if (response == nullptr)
        ++g_nullCompletions;
}
} // namespace

TEST(HttpClientConnect, CancelTwiceBeforeSending) {
    auto client = NewClient();
    ASSERT_TRUE(client->Open("tests", 0));
    ASSERT_TRUE(client->Connect("127.0.0.1", 9));
    Core::Ptr<IHttpRequest> request;
    ASSERT_TRUE(client->CreateRequest("/x", nullptr, RequestMethod::Get, request.GetAddressOf()));
    g_nullCompletions = 0;
    request->SetCompletionCallback(&CountNullCompletions);
    EXPECT_TRUE(request->Cancel());
    EXPECT_FALSE(request->Cancel());
    EXPECT_EQ(g_nullCompletions.load(), 2);
    EXPECT_TRUE(request->IsClosed());
    EXPECT_FALSE(request->Send());
    request->SetCompletionCallback(nullptr);
}

void ThrowingCompletion(IHttpRequest*, IHttpResponse*) { throw std::runtime_error("completion failed"); }

TEST(HttpClientConnect, CancelWithAThrowingCallbackLeavesTheRequestUnlocked) {
    auto client = NewClient();
    ASSERT_TRUE(client->Open("tests", 0));
    ASSERT_TRUE(client->Connect("127.0.0.1", 9));
    Core::Ptr<IHttpRequest> request;
    ASSERT_TRUE(client->CreateRequest("/x", nullptr, RequestMethod::Get, request.GetAddressOf()));
    request->SetCompletionCallback(&ThrowingCompletion);
    EXPECT_THROW(request->Cancel(), std::runtime_error);
    request->SetCompletionCallback(nullptr);
    // Another thread can take the lock: the failed callback did not keep it.
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    const bool locked = request->TryLock();
                    if (locked)
                        request->Unlock();
                    return locked;
                }).get());
    EXPECT_TRUE(request->Cancel());
}

TEST(HttpRequestDescription, SplitsUrlsIntoBaseAndPath) {
    struct Case {
        const char* text;
        const char* base;
        const char* path;
    };
    const Case cases[] = {
        {"https://example.org/a/b", "https://example.org", "/a/b"},
        {"HTTP://example.org:8080//a//b/", "http://example.org:8080", "/a/b/"},
        {"https://example.org", "https://example.org", ""},
        {"https://example.org/", "https://example.org", "/"},
        {"ftp://example.org/a", "", ""},
        {"example.org", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Platform::Network::Http::HttpRequest request(c.text);
        const auto& data = request.GetData();
        EXPECT_TRUE(data.Made);
        EXPECT_EQ(data.BaseUrl, c.base);
        EXPECT_EQ(data.Path, c.path);
    }
    const Platform::Network::Http::HttpRequest none;
    EXPECT_FALSE(none.GetData().Made);
}

TEST(HttpRedirectPolicy, SchemesAndOrigins) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
        bool sameOrigin;
    };
    const Case cases[] = {
        {"https://a.example/x", "https://a.example/y", true, true},
        {"https://a.example/x", "https://a.example:443/y", true, true},
        {"https://a.example/x", "HTTPS://A.EXAMPLE/y", true, true},
        {"https://a.example/x", "http://a.example/y", false, false},
        {"https://a.example/x", "HTTP://b.example/y", false, false},
        {"http://a.example/x", "https://a.example/y", true, false},
        {"http://a.example/x", "http://a.example:8080/y", true, false},
        {"http://a.example/x", "http://b.example/x", true, false},
        {"http://a.example/x", "ftp://a.example/x", false, false},
        {"http://a.example/x", "file:///etc/passwd", false, false},
        {"http://a.example/x", "http://user:pw@a.example/y", false, false},
        {"http://127.0.0.1/x", "http://127.0.0.1:80@evil.example/y", false, false},
        {"http://a.example/x", "http://a.example:80x/y", false, false},
        {"https://[::1]:8080/x", "https://[::1]:8080/y", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        bool sameOrigin = true;
        const std::string refusal = Platform::Windows::Network::Http::CheckRedirect(c.from, c.to, sameOrigin);
        EXPECT_EQ(refusal.empty(), c.allowed) << refusal;
        EXPECT_EQ(sameOrigin, c.sameOrigin);
    }
}

TEST(HttpRedirectPolicy, CredentialsTravelEncryptedOrStayOnThisMachine) {
    const std::pair<const char*, bool> cases[] = {
        {"https://a.example/x", true},
        {"HTTPS://a.example:8443/x", true},
        {"http://a.example/x", false},
        {"http://10.0.0.1/x", false},
        {"http://localhost:8080/x", true},
        {"http://127.0.0.1/x", true},
        {"http://127.9.8.7/x", true},
        {"http://[::1]:80/x", true},
        {"http://127.0.0.1.example/x", false},
        {"http://127.example/x", false},
        {"not a url", false},
        {"http://127.0.0.1:80@evil.example/x", false},
    };
    for (const auto& [url, allowed] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Platform::Windows::Network::Http::CheckCredentialsInClear(url).empty(), allowed);
    }
    // Such a request is refused before anything is sent (192.0.2.1 is never reached).
    auto client = NewClient();
    ASSERT_TRUE(client->Open("tests", 0));
    ASSERT_TRUE(client->ConnectUrl("http://192.0.2.1"));
    for (const char* name : {"Authorization", "X-Api-Key", "Cookie"}) {
        SCOPED_TRACE(name);
        Core::Ptr<IHttpRequest> request;
        ASSERT_TRUE(client->CreateRequest("/x", nullptr, RequestMethod::Get, request.GetAddressOf()));
        Platform::Network::Http::HttpHeaders headers;
        headers.Add(name, "secret");
        ASSERT_TRUE(request->AddHeaders(headers.GetInterface().GetRaw()));
        EXPECT_FALSE(request->Send());
    }
}

TEST(HttpMemoryStream, ReservedLengthTakesTheBodyWithoutMovingIt) {
    auto stream = Platform::Windows::Network::Http::impl::CreateMemoryStream();
    stream->Reserve(1 << 20);
    const std::vector<unsigned char> piece(16 * 1024, 7);
    stream->Append(piece.data(), piece.size());
    const unsigned char* first = stream->GetData();
    for (int i = 1; i < 64; ++i)
        stream->Append(piece.data(), piece.size());
    EXPECT_EQ(stream->GetData(), first);
    EXPECT_EQ(stream->GetSize(), 1u << 20);
}

TEST(HttpMemoryStream, AppendsAndRefusesWrites) {
    auto stream = Platform::Windows::Network::Http::impl::CreateMemoryStream();
    EXPECT_EQ(stream->GetLength(nullptr), 0u);
    stream->Append("abc", 3);
    stream->Append("defg", 4);
    stream->Append(nullptr, 0);
    char buffer[16] = {};
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, nullptr), 7u);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_TRUE(stream->IsEof());
    Core::ErrorCode error;
    EXPECT_EQ(stream->Write("x", 1, error.GetAddressOf()), 0u);
    EXPECT_EQ(error.GetMessage(), "Stream is read only! Write operation is not supported");
    Core::ErrorCode lengthError;
    EXPECT_FALSE(stream->SetLength(1, lengthError.GetAddressOf()));
    EXPECT_EQ(lengthError.GetMessage(), "Stream is read only! Write operation is not supported");
    EXPECT_EQ(stream->GetLength(nullptr), 7u);
}

TEST(HttpHelpers, AddAcceptType) {
    Core::Ptr<Platform::Interfaces::IAcceptTypes> empty;
    try {
        Platform::Network::Http::AddAcceptType(empty, 1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Null pointer exception! Interface is not accessible: struct "
                                         "Platform::Interfaces::IAcceptTypes");
    }
    Core::Ptr<Platform::Interfaces::IAcceptTypes> list;
    ASSERT_TRUE(Platform::Network::Http::CreateAcceptTypes(list.GetAddressOf()));
    Platform::Network::Http::AddAcceptType(list, 1);
    Platform::Network::Http::AddAcceptType(list, 999);
    EXPECT_EQ(list->GetCount(), 1u);
}

TEST(HttpHelpers, ReadBodyToArrayRefusesNulls) {
    Core::ErrorCode error;
    Data::Variant result;
    EXPECT_FALSE(Platform::Network::Http::ReadBodyToArray(nullptr, nullptr, &result, error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer of struct Platform::Interfaces::IHttpRequest must not be null!");
}

// --- Against a local server ---

class HttpClientServer : public PlatformTests::HttpServerSuite {
protected:
    void SetUp() override {
        HttpServerSuite::SetUp();
        if (IsSkipped())
            return;
        m_client = NewClient();
        ASSERT_TRUE(m_client->Open("ZR tests", 0));
        ASSERT_TRUE(m_client->ConnectUrl(BaseUrl().c_str()));
    }
    static std::string BaseUrl(const char* host = "127.0.0.1") {
        return std::string("http://") + host + ":" + std::to_string(s_server->Port());
    }
    Core::Ptr<IHttpRequest> NewRequest(const char* path, RequestMethod method = RequestMethod::Get,
                                       Platform::Interfaces::IAcceptTypes* accept = nullptr) {
        Core::Ptr<IHttpRequest> request;
        EXPECT_TRUE(m_client->CreateRequest(path, accept, method, request.GetAddressOf()));
        return request;
    }

    Core::Ptr<Platform::Interfaces::IHttpClient> m_client;
};

TEST_F(HttpClientServer, GetWaitsForTheWholeResponse) {
    auto request = NewRequest("/echo");
    EXPECT_EQ(request->GetResponse(false), nullptr); // nothing sent yet
    IHttpResponse* response = request->GetResponse(true);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetStatusCode(), 200);
    const std::string body = BodyOf(response);
    EXPECT_NE(body.find("METHOD GET\n"), std::string::npos);
    EXPECT_NE(body.find("Accept: */*\n"), std::string::npos);
    EXPECT_NE(body.find("User-Agent: ZR tests\n"), std::string::npos);
    EXPECT_STREQ(response->GetHeader("content-type"), "text/plain");
    EXPECT_EQ(response->GetHeader("X-Absent"), nullptr);
    EXPECT_TRUE(request->IsCompleted());
    EXPECT_TRUE(request->IsClosed());
    EXPECT_EQ(request->GetResponse(false), response);
}

TEST_F(HttpClientServer, MethodsSendTheirBodies) {
    struct Case {
        RequestMethod method;
        const char* verb;
        bool bodySent;
    };
    const Case cases[] = {
        {RequestMethod::Get, "GET", false},      {RequestMethod::Post, "POST", true},
        {RequestMethod::Put, "PUT", true},       {RequestMethod::Patch, "PATCH", true},
        {RequestMethod::Delete, "DELETE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        auto request = NewRequest("/echo", c.method);
        request->SetBody("payload=1", 9);
        EXPECT_EQ(request->GetBodySize(), 9u);
        IHttpResponse* response = request->GetResponse(true);
        ASSERT_NE(response, nullptr);
        const std::string body = BodyOf(response);
        EXPECT_NE(body.find(std::string("METHOD ") + c.verb + "\n"), std::string::npos);
        EXPECT_EQ(body.find("payload=1") != std::string::npos, c.bodySent);
        // Nothing added that the request did not ask for.
        EXPECT_EQ(body.find("Content-Type:"), std::string::npos);
        EXPECT_EQ(body.find("Expect:"), std::string::npos);
    }
}

TEST_F(HttpClientServer, PostWithEmptyBodySendsZeroLength) {
    auto request = NewRequest("/echo", RequestMethod::Post);
    IHttpResponse* response = request->GetResponse(true);
    ASSERT_NE(response, nullptr);
    EXPECT_NE(BodyOf(response).find("Content-Length: 0\n"), std::string::npos);
}

TEST_F(HttpClientServer, HeadAndBodilessStatusesEndTheWait) {
    struct Case {
        const char* path;
        RequestMethod method;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"/echo", RequestMethod::Head, 200, ""},
        {"/status/204", RequestMethod::Get, 204, ""},
        {"/status/304", RequestMethod::Get, 304, ""},
        {"/status/404", RequestMethod::Get, 404, "status 404 body"},
        {"/status/500", RequestMethod::Get, 500, "status 500 body"},
        {"/gzip", RequestMethod::Get, 200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = NewRequest(c.path, c.method);
        IHttpResponse* response = request->GetResponse(true);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->GetStatusCode(), c.status);
        if (c.body != nullptr) {
            EXPECT_EQ(BodyOf(response), c.body);
        }
    }
    auto gzip = NewRequest("/gzip");
    IHttpResponse* response = gzip->GetResponse(true);
    ASSERT_NE(response, nullptr);
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "hello gzip ";
    EXPECT_EQ(BodyOf(response), expected);
}

TEST_F(HttpClientServer, ResponseWithoutContentLength) {
    auto request = NewRequest("/nolength");
    IHttpResponse* response = request->GetResponse(true);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetBodySize(), 5000u);
    ASSERT_NE(response->GetHeader("Content-Length"), nullptr);
    EXPECT_STREQ(response->GetHeader("Content-Length"), "");
}

TEST_F(HttpClientServer, AcceptTypesAndHeaders) {
    Core::Ptr<Platform::Interfaces::IAcceptTypes> none;
    ASSERT_TRUE(Platform::Network::Http::CreateAcceptTypes(none.GetAddressOf()));
    auto bare = NewRequest("/echo", RequestMethod::Get, none.GetRaw());
    EXPECT_EQ(BodyOf(bare->GetResponse(true)).find("Accept:"), std::string::npos);

    Core::Ptr<Platform::Interfaces::IAcceptTypes> json;
    ASSERT_TRUE(Platform::Network::Http::CreateAcceptTypes(json.GetAddressOf()));
    json->Add("application/json");
    json->Add("text/plain");
    auto request = NewRequest("/echo", RequestMethod::Get, json.GetRaw());
    Platform::Network::Http::HttpHeaders empty;
    empty.Add("X-Temp", "1");
    empty.Clear();
    EXPECT_FALSE(request->AddHeaders(empty.GetInterface().GetRaw()));
    EXPECT_FALSE(request->AddHeaders(nullptr));
    auto injected = Core::MakeObject<PlatformTests::RawHeaders>(
        std::vector<std::pair<std::string, std::string>>{{"X-Bad", "a\r\nX-Injected: 1"}});
    EXPECT_FALSE(request->AddHeaders(injected.GetRaw()));
    Platform::Network::Http::HttpHeaders headers;
    headers.Set("X-First", "one");
    headers.Set("X-Last", "two   ");
    EXPECT_TRUE(request->AddHeaders(headers.GetInterface().GetRaw()));
    const std::string body = BodyOf(request->GetResponse(true));
    EXPECT_NE(body.find("Accept: application/json, text/plain\n"), std::string::npos);
    EXPECT_NE(body.find("X-First: one\n"), std::string::npos);
    EXPECT_NE(body.find("X-Last: two\n"), std::string::npos);
    EXPECT_EQ(body.find("X-Injected"), std::string::npos);
}

TEST_F(HttpClientServer, AsyncResponseAndAlreadyCompletedRequest) {
    auto request = NewRequest("/echo");
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(request->GetResponseAsync(task.GetAddressOf()));
    ASSERT_TRUE(task->Wait(-1));
    EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Completed);
    auto response = Platform::Threading::AsyncTaskWithResultBase<IHttpResponse>::ReadResult(
        Platform::Threading::AsyncTask(task).GetResult());
    EXPECT_EQ(response->GetStatusCode(), 200);

    Core::Ptr<Platform::Interfaces::IAsyncTask> again;
    ASSERT_TRUE(request->GetResponseAsync(again.GetAddressOf()));
    EXPECT_EQ(again->GetStatus(), Platform::Interfaces::Completed);
    auto same = Platform::Threading::AsyncTaskWithResultBase<IHttpResponse>::ReadResult(
        Platform::Threading::AsyncTask(again).GetResult());
    EXPECT_EQ(same.GetRaw(), response.GetRaw());
}

TEST_F(HttpClientServer, BrokenExchangesNeverLeaveTheWaiterHanging) {
    // A body shorter than its Content-Length, and a server that stops sending.
    m_client->SetReceiveTimeout(1000);
    m_client->SetSendTimeout(1000);
    for (const char* path : {"/short", "/slow"}) {
        SCOPED_TRACE(path);
        auto blocking = NewRequest(path);
        EXPECT_EQ(blocking->GetResponse(true), nullptr);
        EXPECT_FALSE(blocking->IsCompleted());

        auto async = NewRequest(path);
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        ASSERT_TRUE(async->GetResponseAsync(task.GetAddressOf()));
        ASSERT_TRUE(task->Wait(-1));
        EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Failed);
        EXPECT_STRNE(task->GetErrorMessage(), "");
    }
}

TEST_F(HttpClientServer, AnAnnouncedLengthReservesLittleBeforeItsBytesCome) {
#if defined(__SANITIZE_ADDRESS__)
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    auto request = NewRequest("/announced");
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(request->GetResponseAsync(task.GetAddressOf()));
    std::size_t most = before;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
        most = std::max(most, __sanitizer_get_current_allocated_bytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(task->Wait(-1));
    EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Failed);
    // Ten bytes came: far less than the 2 GB announced may be held for them.
    EXPECT_LT(most - before, std::size_t{64} << 20);
#else
    GTEST_SKIP() << "reads the sanitizer's count of allocated bytes";
#endif
}

TEST_F(HttpClientServer, CancellingTheTaskEndsTheTransfer) {
    auto request = NewRequest("/slow");
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(request->GetResponseAsync(task.GetAddressOf()));
    task->Cancel();
    ASSERT_TRUE(task->Wait(-1));
    EXPECT_TRUE(task->IsCancelled());
    request->WaitForResponse(); // the transfer has ended or ends now
    EXPECT_TRUE(request->IsClosed());
}

TEST_F(HttpClientServer, ClosingTheConnectionOrSessionCancelsItsRequests) {
    struct Case {
        const char* name;
        std::function<void(Platform::Interfaces::IHttpClient&)> close;
    };
    const Case cases[] = {
        {"disconnect", [](Platform::Interfaces::IHttpClient& client) { client.Disconnect(); }},
        {"close", [](Platform::Interfaces::IHttpClient& client) { client.Close(); }},
        {"connect elsewhere", [](Platform::Interfaces::IHttpClient& client) { client.ConnectUrl("http://127.0.0.1:9"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_client->Open("ZR tests", 0));
        ASSERT_TRUE(m_client->ConnectUrl(BaseUrl().c_str()));
        auto running = NewRequest("/slow");
        auto unsent = NewRequest("/echo");
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        ASSERT_TRUE(running->GetResponseAsync(task.GetAddressOf()));
        c.close(*m_client);
        ASSERT_TRUE(task->Wait(-1));
        EXPECT_TRUE(task->IsCancelled());
        // A request made under the closed connection is not sent any more.
        EXPECT_FALSE(unsent->Send());
    }
    // A new connection sends again.
    ASSERT_TRUE(m_client->Open("ZR tests", 0));
    ASSERT_TRUE(m_client->ConnectUrl(BaseUrl().c_str()));
    auto fresh = NewRequest("/echo");
    ASSERT_NE(fresh->GetResponse(true), nullptr);
    EXPECT_EQ(fresh->GetResponse(true)->GetStatusCode(), 200);
}

TEST_F(HttpClientServer, RedirectsKeepCredentialsOnTheirHost) {
    const std::string sameHost = "/redirect/302?to=" + BaseUrl() + "/echo";
    const std::string otherHost = "/redirect/307?to=" + BaseUrl("localhost") + "/echo";
    struct Case {
        std::string path;
        bool credentialsKept;
    };
    const Case cases[] = {{sameHost, true}, {otherHost, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZrTesting::LogCapture log;
        auto request = NewRequest(c.path.c_str());
        Platform::Network::Http::HttpHeaders headers;
        headers.Set("Authorization", "Bearer secret-token");
        headers.Set("x-api-key", "key-123");
        headers.Set("X-Plain", "visible");
        ASSERT_TRUE(request->AddHeaders(headers.GetInterface().GetRaw()));
        IHttpResponse* response = request->GetResponse(true);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->GetStatusCode(), 200);
        const std::string body = BodyOf(response);
        EXPECT_NE(body.find("X-Plain: visible"), std::string::npos);
        EXPECT_EQ(body.find("Bearer secret-token") != std::string::npos, c.credentialsKept);
        EXPECT_EQ(body.find("key-123") != std::string::npos, c.credentialsKept);
        // A move to another host is said once.
        const std::vector<std::string> warnings =
            ZrTesting::LogCapture::Messages(Platform::Logger::LevelWarn, "The request is redirected");
        if (c.credentialsKept) {
            EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
        } else {
            const std::string port = BaseUrl().substr(BaseUrl().rfind(':') + 1);
            EXPECT_EQ(warnings, (std::vector<std::string>{"The request is redirected from host 127.0.0.1:" + port +
                                                          " to host localhost:" + port}));
        }
    }
}

TEST_F(HttpClientServer, RedirectsChangeMethodAsHttpSays) {
    const std::string seeOther = "/redirect/303?to=/echo";
    auto post = NewRequest(seeOther.c_str(), RequestMethod::Post);
    post->SetBody("abc", 3);
    EXPECT_NE(BodyOf(post->GetResponse(true)).find("METHOD GET\n"), std::string::npos);

    const std::string temporary = "/redirect/307?to=/echo";
    auto put = NewRequest(temporary.c_str(), RequestMethod::Put);
    put->SetBody("abc", 3);
    const std::string body = BodyOf(put->GetResponse(true));
    EXPECT_NE(body.find("METHOD PUT\n"), std::string::npos);
    EXPECT_NE(body.find("abc"), std::string::npos);

    auto refused = NewRequest("/redirect/302?to=file:///etc/passwd");
    EXPECT_EQ(refused->GetResponse(true), nullptr);
}

TEST_F(HttpClientServer, RedirectsWithUserInformationAreRefused) {
    const std::string port = std::to_string(s_server->Port());
    // libcurl would turn user information into a Basic Authorization header.
    const std::string targets[] = {"http://user:pw@127.0.0.1:" + port + "/echo",
                                   "http://127.0.0.1:" + port + "@localhost:" + port + "/echo"};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const std::string path = "/redirect/302?to=" + target;
        auto request = NewRequest(path.c_str());
        EXPECT_EQ(request->GetResponse(true), nullptr);
    }
    // The same server through a redirect without them is followed.
    const std::string plain = "/redirect/302?to=http://127.0.0.1:" + port + "/echo";
    auto followed = NewRequest(plain.c_str());
    ASSERT_NE(followed->GetResponse(true), nullptr);
    EXPECT_EQ(followed->GetResponse(true)->GetStatusCode(), 200);
}

TEST_F(HttpClientServer, ConnectsToABracketedIpv6Host) {
    auto client = NewClient();
    ASSERT_TRUE(client->Open("ZR tests", 0));
    ASSERT_TRUE(client->ConnectUrl(("http://[::1]:" + std::to_string(s_server->Port()) + "/").c_str()));
    EXPECT_EQ(std::string(client->GetBaseUrl()), "http://[::1]:" + std::to_string(s_server->Port()));
}

TEST_F(HttpClientServer, OneEngineThreadServesTheProcess) {
    ASSERT_NE(NewRequest("/echo")->GetResponse(true), nullptr);
    // The engine lives in the shared Outside.Http, not in each copy of the platform module.
    int engines = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        engines += name == "HttpClient I/O" ? 1 : 0;
    }
    EXPECT_EQ(engines, 1);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&ZRHttp_AddTransfer), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libOutside.Http.so"), std::string::npos) << info.dli_fname;
}

// --- Successful responses ---

namespace {

void KeepNothing(IHttpRequest*, IHttpResponse*, Data::Structures::_VARIANT*, Core::IErrorCode**) {}

void StoreAnError(IHttpRequest*, IHttpResponse*, Data::Structures::_VARIANT*, Core::IErrorCode** error) {
    Core::StoreError(error, Core::ErrorCodeMessage, "callback refused");
}

void BodyAsArray(IHttpRequest* request, IHttpResponse* response, Data::Structures::_VARIANT* result,
                 Core::IErrorCode** error) {
    Platform::Network::Http::ReadBodyToArray(request, response, result, error);
}

} // namespace

TEST_F(HttpClientServer, SuccessfulResponseByStatus) {
    struct Case {
        const char* path;
        Platform_HttpResultCallback callback;
        std::int32_t status;
        const char* error;
    };
    const Case cases[] = {
        {"/status/399", &BodyAsArray, Platform::Interfaces::Completed, ""},
        {"/status/400", &BodyAsArray, Platform::Interfaces::Failed,
         "Request failed with status code 400 and message: status 400 body"},
        {"/status/200", &KeepNothing, Platform::Interfaces::Completed, ""},
        {"/status/200", &StoreAnError, Platform::Interfaces::Failed, "callback refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = NewRequest(c.path);
        auto task = Platform::Network::Http::ReceiveSuccessfulHttpResponse(request.GetRaw(), c.callback);
        ASSERT_TRUE(task.WaitAlertable());
        EXPECT_EQ(task.GetStatus(), c.status);
        EXPECT_EQ(task.GetErrorMessage(), c.error);
        if (c.callback == &BodyAsArray && c.status == Platform::Interfaces::Completed) {
            const Data::Variant result = task.GetResult();
            ASSERT_EQ(result.GetType(), Data::Structures::ValueType::Array);
            auto* array = dynamic_cast<Data::Interfaces::IArray*>(result.GetObject());
            ASSERT_NE(array, nullptr);
            EXPECT_EQ(std::string(static_cast<const char*>(array->GetData()), array->GetSize()), "status 399 body");
        }
        if (c.callback == &KeepNothing) {
            EXPECT_EQ(task.GetResult().GetType(), Data::Structures::ValueType::Null);
        }
    }
}

TEST_F(HttpClientServer, SuccessfulResponseFailuresAreTasks) {
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::Ptr<Core::IErrorCode> error;
    Platform_ReceiveSuccessfulHttpResponse(nullptr, &KeepNothing, task.GetAddressOf(), error.GetAddressOf());
    EXPECT_TRUE(error.IsEmpty());
    ASSERT_FALSE(task.IsEmpty());
    EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Failed);
    EXPECT_STREQ(task->GetErrorMessage(),
                 "Null pointer exception! Interface is not accessible: struct Platform::Interfaces::IHttpRequest");

    // A request that cannot start.
    auto options = NewRequest("/echo", RequestMethod::Options);
    auto refused = Platform::Network::Http::ReceiveSuccessfulHttpResponse(options.GetRaw(), &KeepNothing);
    EXPECT_EQ(refused.GetErrorMessage(), "Failed to create response!");

    // Cancelling the response task fails the outer one.
    auto slow = NewRequest("/slow");
    auto outer = Platform::Network::Http::ReceiveSuccessfulHttpResponse(slow.GetRaw(), &KeepNothing);
    ASSERT_NE(slow->GetTask(), nullptr);
    slow->GetTask()->Cancel();
    ASSERT_TRUE(outer.WaitAlertable());
    EXPECT_EQ(outer.GetStatus(), Platform::Interfaces::Failed);
    EXPECT_EQ(outer.GetErrorMessage(), "Request was cancelled!");

    // A transport failure carries its text.
    m_client->SetReceiveTimeout(1000);
    auto shortBody = NewRequest("/short");
    auto failed = Platform::Network::Http::ReceiveSuccessfulHttpResponse(shortBody.GetRaw(), &KeepNothing);
    ASSERT_TRUE(failed.WaitAlertable());
    EXPECT_EQ(failed.GetStatus(), Platform::Interfaces::Failed);
    EXPECT_NE(failed.GetErrorMessage(), "");
}

TEST_F(HttpClientServer, SaveToFile) {
    const auto folder = std::filesystem::temp_directory_path() / ("zr-http-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto empty = NewRequest("/status/204");
    IHttpResponse* none = empty->GetResponse(true);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->SaveToFile((folder / "empty.bin").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder / "empty.bin"));

    auto full = NewRequest("/status/200");
    IHttpResponse* response = full->GetResponse(true);
    ASSERT_NE(response, nullptr);
    // An older, longer file is replaced whole, and nothing else is left in the folder.
    {
        std::ofstream old(folder / "body.bin", std::ios::binary);
        old << std::string(100, 'x');
    }
    EXPECT_TRUE(response->SaveToFile((folder / "body.bin").c_str()));
    std::ifstream in(folder / "body.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "status 200 body");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    // A folder that does not exist: an error, and nothing is made.
    EXPECT_THROW(response->SaveToFile((folder / "missing" / "body.bin").c_str()), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    std::filesystem::remove_all(folder);
}

TEST_F(HttpClientServer, ValueWrapperConnectsFromTheUrl) {
    auto client = HttpClient::Create(BaseUrl() + "/ignored/path", "wrapper");
    EXPECT_FALSE(client->IsSecure());
    client->Open("wrapper", 0);
    client->ConnectUrl(BaseUrl().c_str());
    auto request = client.CreateRequest("echo", RequestMethod::Get);
    IHttpResponse* response = request->GetResponse(true);
    ASSERT_NE(response, nullptr);
    EXPECT_NE(BodyOf(response).find("METHOD GET"), std::string::npos);
}

// --- TLS ---

TEST(HttpClientTls, UntrustedCertificateFails) {
    if (access("/usr/bin/openssl", X_OK) != 0)
        GTEST_SKIP() << "openssl is not available";
    const auto folder = std::filesystem::temp_directory_path() / ("zr-tls-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string cert = (folder / "cert.pem").string();
    const std::string key = (folder / "key.pem").string();
    const std::string command = "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                key + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    PlatformTests::HttpTestServer server;
    if (!server.Start(cert, key)) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "/usr/bin/python3 is not available";
    }
    auto client = NewClient();
    ASSERT_TRUE(client->Open("tls tests", 0));
    ASSERT_TRUE(client->ConnectUrl(("https://127.0.0.1:" + std::to_string(server.Port())).c_str()));
    Core::Ptr<IHttpRequest> request;
    ASSERT_TRUE(client->CreateRequest("/echo", nullptr, RequestMethod::Get, request.GetAddressOf()));
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(request->GetResponseAsync(task.GetAddressOf()));
    ASSERT_TRUE(task->Wait(-1));
    EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Failed);
    EXPECT_NE(std::string(task->GetErrorMessage()).find("certificate"), std::string::npos) << task->GetErrorMessage();
    server.Stop();
    std::filesystem::remove_all(folder);
}
