// The service client against the Tarsel stand-in (Testing/Servers/tarsel_server.py) on
// 127.0.0.1, over TLS under the test CA and over plain HTTP on the same port.

#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Core/ObjectImpl.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Outside/Credentials/Credentials.h>
#include <Platform/AppLogger.h>
#include <Platform/Application.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/HttpRequest.h>
#include <Platform/Interfaces/IAsyncTaskStatusCallback.h>
#include <Platform/Logger.h>
#include <Tarsel/ServicesUrl.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/SessionKeyring.h>
#include <ZrTesting/TarselServer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Network::Http::HttpRequest;
using Tarsel::impl::TarselServicesImpl;

constexpr const char* ServicePassword = "Ab0kJ2zL4vL5iT0qH9uK";

std::unique_ptr<ZrTesting::TarselServer> g_server;

// The library fills the pointer through an out-parameter; the returned Ptr then owns the object,
// so a caller can pass the result straight into a request.
Core::Ptr<Platform::Interfaces::IAcceptTypes> Accept(std::uint32_t kind) {
    Core::Ptr<Platform::Interfaces::IAcceptTypes> accept;
    Platform::Network::Http::CreateAcceptTypes(accept.GetAddressOf());
    Platform::Network::Http::AddAcceptType(accept, kind);
    return accept;
}

// Gives the same account for whatever address, which keeps these tests independent of a stored
// password. The parameter is there because the client calls its account source with the address.
Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

// The result once the task has ended; the wait is alertable, so handlers run.
template <class Task>
auto ValueOf(const Task& task) {
    task.WaitAlertable();
    // For a failed task GetValue throws the task's error text; tests that expect a failure
    // therefore wrap this call in ErrorOf.
    return task.GetValue();
}

// Builds the implementation directly, with TestAccount in place of the stored account. The call
// blocks while the force-connect variable is "TRUE" and the health check does not succeed.
Core::Ptr<TarselServicesImpl> Connect(const std::string& url) {
    return Core::MakeObject<TarselServicesImpl>(Tarsel::SplitServicesUrl(url), 0, &TestAccount);
}

// The values of a header in a logged request, in order.
std::vector<std::string> HeaderValues(const ZrTesting::LoggedRequest& request, const std::string& name) {
    // The result is a list, so a header sent twice shows up as two values and an absent one as an
    // empty list.
    std::vector<std::string> values;
    for (const auto& [key, value] : request.Headers)
        if (Core::ToLower(key) == Core::ToLower(name))
            values.push_back(value);
    return values;
}

// Records the stack-trace blocks the deliverable's logger writes.
class TraceConsole final : public Core::impl::ObjectImpl<Platform::Interfaces::IConsole> {
public:
    void SetTextColor(std::uint32_t) override {}
    void ResetTextColor() override {}
    // The writer may be on another thread than the test, so the text is appended under the lock;
    // calls add up to one string that the test searches later.
    void WriteUtf8(const char* text, std::size_t length) override {
        std::lock_guard lock(m_mutex);
        m_text.append(text, length);
    }
    std::string Text() {
        // Returns a copy made under the lock, so the caller can search it while further writes
        // arrive.
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

// Notes the thread on which a task ends.
class EndingThread final : public Core::impl::ObjectImpl<Platform::Interfaces::IAsyncTaskStatusCallback> {
public:
    // Failure, completion and cancellation are all endings and are noted alike; progress is
    // ignored because the task goes on after it.
    void OnFailed(Platform::Interfaces::IAsyncTask*) override { Note(); }
    void OnProgress(Platform::Interfaces::IAsyncTask*, std::int32_t) override {}
    void OnCompleted(Platform::Interfaces::IAsyncTask*) override { Note(); }
    void OnCancelled(Platform::Interfaces::IAsyncTask*) override { Note(); }
    // Empty until an ending was reported, so a test can tell "has not run" from "ran on the wrong
    // thread".
    std::optional<std::thread::id> Thread() {
        std::lock_guard lock(m_mutex);
        return m_thread;
    }

private:
    void Note() {
        // The ending may be reported on one thread and read on another, hence the lock. A second
        // ending would overwrite the first.
        std::lock_guard lock(m_mutex);
        m_thread = std::this_thread::get_id();
    }
    std::mutex m_mutex;
    std::optional<std::thread::id> m_thread;
};

class TarselServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        g_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!g_server->Start())
            g_server.reset();
        else
            setenv("SSL_CERT_FILE", g_server->CaFile().c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The server goes first, then the variable, so that later suites in the process do not
        // keep a path to its CA file.
        g_server.reset();
        unsetenv("SSL_CERT_FILE");
    }
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so Server() is not
        // reached with an empty pointer.
        if (!g_server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        // Set again before each test because one test removes the variable to lose its trust in
        // the CA.
        setenv("SSL_CERT_FILE", g_server->CaFile().c_str(), 1);
        // Left set by a failed test, it would make the next Connect wait for a health check and
        // log requests that the test does not expect.
        unsetenv(TarselServicesImpl::ForceConnectVariable);
        g_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword +
                            R"(", "users": {"u": "p"}, "tokens": ["t"]})");
        // Starts the request log from empty, since tests compare its exact size.
        g_server->ClearRequests();
    }
    static ZrTesting::TarselServer& Server() { return *g_server; }
    static std::string Https() { return g_server->HttpsAddress(); }
    static std::string Http() { return g_server->HttpAddress(); }

    static void SignIn(const Core::Ptr<TarselServicesImpl>& client, const std::string& token,
                       Core::Ptr<Tarsel::ICredentials> credentials = {}) {
        Tarsel::impl::TarselSession session;
        session.accessToken = Tarsel::impl::MakeSecureString(token);
        session.credentials = std::move(credentials);
        client->SetSession(std::move(session));
    }
};

TEST(TarselServicesUrl, SplitsTheAddress) {
    struct Case {
        const char* text;
        const char* server;
        const char* basePath;
    };
    // Covers a base path with and without its closing slash, a scheme in capitals that becomes
    // lower case, doubled slashes joined into one ("/a//b/" becomes "/a/b/") and an address
    // without a path, which gives an empty base path.
    const Case cases[] = {
        {"https://localhost:44312/api/", "https://localhost:44312", "/api/"},
        {"http://127.0.0.1:8080/api", "http://127.0.0.1:8080", "/api"},
        {"HTTPS://host/a//b/", "https://host", "/a/b/"},
        {"https://host", "https://host", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Tarsel::ServicesUrl url = Tarsel::SplitServicesUrl(c.text);
        EXPECT_EQ(url.valid, 1);
        // The original text is kept as given, capitals and doubled slashes included; only the
        // split parts are brought into a common form.
        EXPECT_EQ(url.url, c.text);
        EXPECT_EQ(url.server, c.server);
        EXPECT_EQ(url.basePath, c.basePath);
    }
    EXPECT_EQ(Tarsel::DefaultServicesUrl, "https://localhost:44312/api/");
}

TEST_F(TarselServicesTest, HealthCheckGoesOverTlsWithTheUserAgent) {
    // The second address has its scheme in capitals and uses the host name, and must be recognised
    // as TLS all the same.
    for (const std::string& address : {Https(), "HTTPS://localhost:" + std::to_string(Server().Port()) + "/api/"}) {
        SCOPED_TRACE(address);
        // Cleared per address, so that the single request expected below belongs to this pass.
        Server().ClearRequests();
        auto client = Connect(address);
        EXPECT_TRUE(client->GetHttpClient()->IsSecure());
        EXPECT_TRUE(ValueOf(client->IsServicesOnlineAsync()));
        const auto requests = Server().Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Method, "GET");
        EXPECT_EQ(requests[0].Path, "/api/healthcheck");
        // Comparing the whole list also shows that the header is sent once and not repeated.
        EXPECT_EQ(HeaderValues(requests[0], "User-Agent"), std::vector<std::string>{"Brambor HttpClient/2.0"});
        EXPECT_EQ(HeaderValues(requests[0], "Accept"), std::vector<std::string>{"application/json"});
        // The health check must work before a sign-in and must not carry the service account's
        // header either.
        EXPECT_TRUE(HeaderValues(requests[0], "Authorization").empty());
    }
}

TEST_F(TarselServicesTest, PlainAddressGoesWithoutTls) {
    auto client = Connect(Http());
    EXPECT_FALSE(client->GetHttpClient()->IsSecure());
    EXPECT_TRUE(ValueOf(client->IsServicesOnlineAsync()));
    ASSERT_EQ(Server().Requests().size(), 1u);
}

TEST_F(TarselServicesTest, UntrustedCertificateFailsUnlogged) {
    // Without the variable the test CA is unknown to the client, so the certificate check fails.
    // SetUp sets the variable again for the next test.
    unsetenv("SSL_CERT_FILE");
    auto client = Connect(Https());
    // The health check turns the failed connection into a plain false, while the download below
    // ends as a failed task.
    EXPECT_FALSE(ValueOf(client->IsServicesOnlineAsync()));
    const auto json = client->DownloadJson(client->CreateOpenRequest("healthcheck", Accept(15), 0));
    json.WaitAlertable();
    EXPECT_TRUE(json.IsFailed());
    EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(TarselServicesTest, HealthCheckIsFalseForOtherAnswersAndNoAnswer) {
    Server().Configure(R"({"answers": {"GET /api/healthcheck": {"status": 503, "body": "down"}}})");
    auto client = Connect(Https());
    const auto answered = client->IsServicesOnlineAsync();
    EXPECT_FALSE(ValueOf(answered));
    // The task has completed and not failed: a bad answer is a result of the health check and not
    // an error.
    EXPECT_TRUE(answered.IsCompleted());
    // A port nobody listens on: false, not an error.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The socket is bound but listen is not called, so a connection to its port is refused.
    // Keeping it open until the end of the test stops another process from taking the port
    // meanwhile.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, which lets the system choose a free one; getsockname
    // then tells which it was.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The port comes back in network byte order and would be a different number without the
    // conversion.
    const int port = ntohs(address.sin_port);
    auto refused = Connect("http://127.0.0.1:" + std::to_string(port) + "/api/");
    const auto unreachable = refused->IsServicesOnlineAsync();
    EXPECT_FALSE(ValueOf(unreachable));
    EXPECT_TRUE(unreachable.IsCompleted());
    // The pipelines fail with the layer's error at ERROR, and nothing hangs.
    ZrTesting::LogCapture log;
    // The same unreachable address through a download: here the lack of an answer must become a
    // failed task with a text, and that text must be what was logged.
    const auto json = refused->DownloadJson(refused->CreateOpenRequest("healthcheck", Accept(15), 0));
    json.WaitAlertable();
    EXPECT_TRUE(json.IsFailed());
    EXPECT_FALSE(json.GetErrorMessage().empty());
    EXPECT_TRUE(log.Has(Platform::Logger::LevelError, "Tarsel::impl::TarselServicesImpl::DownloadJson",
                        json.GetErrorMessage()));
    // Releases the port only after the last request to it has ended.
    close(fd);
}

TEST_F(TarselServicesTest, DroppedExchangeFailsThePipelines) {
    // The path is configured for both methods, since the requests below are created with 0 for GET
    // and 1 for POST.
    Server().Configure(R"({"answers": {"GET /api/x": {"drop": true}, "POST /api/x": {"drop": true}}})");
    auto client = Connect(Https());
    ZrTesting::LogCapture log;
    // The three pipelines are started before the first wait, so one broken exchange must not
    // disturb the others.
    const auto json = client->DownloadJson(client->CreateOpenRequest("x", Accept(15), 0));
    const auto bytes = client->DownloadData(client->CreateOpenRequest("x", Accept(1), 0));
    const auto post = client->PostRequest(client->CreateOpenRequest("x", Accept(15), 1));
    // The tasks have different result types; the casts bring them to their common base so that one
    // loop can check them.
    for (const Platform::Threading::AsyncTask* task : {static_cast<const Platform::Threading::AsyncTask*>(&json),
                                                       static_cast<const Platform::Threading::AsyncTask*>(&bytes),
                                                       static_cast<const Platform::Threading::AsyncTask*>(&post)}) {
        task->WaitAlertable();
        // The message names the pipeline by comparing addresses, because the loop variable alone
        // does not tell which task failed to fail.
        EXPECT_TRUE(task->IsFailed()) << (task == &json    ? "json"
                                          : task == &bytes ? "bytes"
                                                           : "post")
                                      << " " << task->GetResult().ToString();
        EXPECT_TRUE(log.Contains(Platform::Logger::LevelError, task->GetErrorMessage()));
    }
    // Each was sent; libcurl sends once more when a reused connection dies unanswered.
    EXPECT_GE(Server().Requests().size(), 3u);
}

TEST_F(TarselServicesTest, ForcedConnectWaitsForTheHealthCheck) {
    Server().Configure(R"({"answers": {"GET /api/healthcheck": {"status": 503, "times": 2}}})");
    setenv(TarselServicesImpl::ForceConnectVariable, "TRUE", 1);
    ZrTesting::LogCapture log;
    auto client = Connect(Https());
    // The requests were made while Connect ran: two refused and one successful. Each refusal
    // leaves one information line, hence the count of two below.
    EXPECT_EQ(Server().Requests().size(), 3u);
    EXPECT_EQ(log.CountStarting(Platform::Logger::LevelInfo, "Tarsel services are not online"), 2u);
    // Values that look like a yes, and an empty one, must not switch the wait on; of the values
    // tried here "TRUE" alone does.
    for (const char* value : {"1", "yes", ""}) {
        SCOPED_TRACE(value);
        Server().ClearRequests();
        setenv(TarselServicesImpl::ForceConnectVariable, value, 1);
        auto other = Connect(Https());
        EXPECT_TRUE(Server().Requests().empty());
    }
    unsetenv(TarselServicesImpl::ForceConnectVariable);
    // With the variable removed the client is created without a request, which keeps start-up from
    // depending on the server.
    auto unset = Connect(Https());
    EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(TarselServicesTest, BasicHeadersAreBase64OfUserColonPassword) {
    auto client = Connect(Https());
    struct Case {
        std::string user;
        std::string password;
    };
    // Besides a usual pair: an empty password, which must still leave the colon, and a user name
    // outside ASCII with a colon in the password. The receiver splits at the first colon, so one
    // in the password is allowed.
    for (const Case& c : {Case{"Tarsel", ServicePassword}, Case{"u", ""}, Case{"č", "p:w"}}) {
        SCOPED_TRACE(c.user);
        // Python computes the expected value on its own from the UTF-8 bytes, so the client's
        // encoder is not checked against itself.
        const auto python = ZrTesting::RunPython(
            "import base64,sys;print(base64.b64encode((sys.argv[1]+':'+sys.argv[2]).encode()).decode())",
            {c.user, c.password});
        ASSERT_EQ(python.status, 0) << python.output;
        std::string expected = python.output;
        // print adds a line break, which is not part of the encoded text.
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
            expected.pop_back();
        Platform::Network::Http::HttpHeaders headers(client->CreateBasicAuthorizationHeaders(c.user, c.password));
        EXPECT_EQ(headers.GetCount(), 1u);
        EXPECT_EQ(headers.Get("Authorization"), "Basic " + expected);
    }
    // A fixed value that needs no Python: "u:" is two bytes, which base64 writes as three
    // characters and one '=' of padding.
    EXPECT_EQ(
        Platform::Network::Http::HttpHeaders(client->CreateBasicAuthorizationHeaders("u", "")).Get("Authorization"),
        "Basic dTo=");
}

TEST_F(TarselServicesTest, ServiceRequestCarriesOneBasicHeader) {
    auto client = Connect(Https());
    // The header comes with CreateServiceRequest; the download serves only to send it, so its
    // result is not looked at.
    const auto task = client->DownloadData(client->CreateServiceRequest("instance/configuration/database", Accept(15)));
    task.WaitAlertable();
    const auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/api/instance/configuration/database");
    const auto python = ZrTesting::RunPython(
        "import base64,sys;print(base64.b64encode(('Tarsel:'+sys.argv[1]).encode()).decode(),end='')",
        {ServicePassword});
    // One value is expected, so a header added a second time by the download would fail here.
    EXPECT_EQ(HeaderValues(requests[0], "Authorization"), std::vector<std::string>{"Basic " + python.output});
    EXPECT_EQ(Platform::Network::Http::HttpHeaders(client->CreateServiceAuthorizationHeaders()).Get("Authorization"),
              "Basic " + python.output);
}

TEST_F(TarselServicesTest, MissingServicePasswordRefusesServiceRequests) {
    // The account source returns an empty account. The client is still created, because the
    // password is needed only for service requests.
    auto client =
        Core::MakeObject<TarselServicesImpl>(Tarsel::SplitServicesUrl(Https()), 0,
                                             [](const Tarsel::ServicesUrl&) { return Tarsel::impl::ServiceAccount{}; });
    ZrTesting::LogCapture log;
    // The refusal comes while the request is being built, so no request with an empty password can
    // leave.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { client->CreateServiceRequest("instance/configuration/database", Accept(15)); }),
              "Service account password is not configured");
    EXPECT_TRUE(log.Has(Platform::Logger::LevelFatal, "Service account password is not configured"));
    EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(TarselServicesTest, UserRequestWithoutTokenFailsUnsent) {
    auto* logger = Platform::Logger::impl::AppLogger::GetLocalInstance();
    auto console = Core::MakeObject<TraceConsole>();
    // The logger gets a raw pointer, so the local Ptr must outlive its use; the console is taken
    // out again further down, before the test ends.
    logger->SetConsole(console.GetRaw());
    logger->SetEnabled(true);
    // Level and switch are opened up so that the logger writes its trace blocks to the console.
    logger->SetLevel(0);
    auto client = Connect(Https());
    ZrTesting::LogCapture log;
    // The client has no session yet. The error comes from building the request, so there is no
    // task that could fail later.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { client->CreateUserProtectedRequest("tasks", Accept(15), 0); }),
              "Invalid access token. User not authorized");
    // Asking for the headers alone must be refused in the same way, or a caller could get round
    // the check by adding them by hand.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { client->CreateAuthorizationHeaders(); }),
              "Invalid access token. User not authorized");
    // An empty token is no token either.
    SignIn(client, "");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { client->CreateUserProtectedRequest("tasks", Accept(15), 0); }),
              "Invalid access token. User not authorized");
    // Detaches the console while it still exists and switches the logger off for the tests that
    // follow.
    logger->SetConsole(nullptr);
    logger->SetEnabled(false);
    logger->SetLevel(4);
    // Three refusals, three lines: the request without a session, the headers without a session
    // and the request with an empty token.
    EXPECT_EQ(log.Count(Platform::Logger::LevelFatal, "Invalid access token. User not authorized"), 3u);
    // The refusal also has to leave a stack trace, which goes to the logger's console.
    EXPECT_NE(console->Text().find("STACK_TRACE: ["), std::string::npos);
    EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(TarselServicesTest, UserRequestsCarryTheSchemeOfTheSignIn) {
    auto client = Connect(Https());
    SignIn(client, "t");
    auto bearer = client->DownloadJson(client->CreateUserProtectedRequest("user", Accept(15), 0));
    ASSERT_FALSE(ValueOf(bearer).IsEmpty());
    // The same token with credentials attached: the scheme in the header must change while the
    // token stays.
    SignIn(client, "t", Core::MakeObject<TarselTests::CredentialsFake>());
    auto negotiate = client->DownloadJson(client->CreateUserProtectedRequest("user", Accept(15), 0));
    ASSERT_FALSE(ValueOf(negotiate).IsEmpty());
    const auto requests = Server().Requests();
    // One request per sign-in, in order, so the two headers below can be told apart by index.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(HeaderValues(requests[0], "Authorization"), std::vector<std::string>{"Bearer t"});
    EXPECT_EQ(HeaderValues(requests[1], "Authorization"), std::vector<std::string>{"Negotiate t"});
    // The headers given out separately must follow the latest sign-in, as the request did.
    EXPECT_EQ(Platform::Network::Http::HttpHeaders(client->CreateAuthorizationHeaders()).Get("Authorization"),
              "Negotiate t");
}

TEST_F(TarselServicesTest, CredentialsStayOffPlainHttpToOtherHosts) {
    // The host lies under a name reserved never to resolve. Should the check be missing, the error
    // would be about the connection and not the expected text, and the token would still reach
    // nobody.
    auto client = Connect("http://example.invalid/api/");
    SignIn(client, "t");
    ZrTesting::LogCapture log;
    // Building the request succeeds since there is a token; the refusal comes through the task,
    // like other send errors.
    const auto task = client->DownloadJson(client->CreateUserProtectedRequest("user", Accept(15), 0));
    task.WaitAlertable();
    EXPECT_TRUE(task.IsFailed());
    EXPECT_EQ(task.GetErrorMessage(), "Credentials are not sent over plain http except to this machine");
    EXPECT_TRUE(
        log.Contains(Platform::Logger::LevelError, "Credentials are not sent over plain http except to this machine"));
}

TEST_F(TarselServicesTest, PipelinesTreatOnly200AsSuccess) {
    // One table of answers for the three pipelines; the letter in a path says which one uses it (j
    // for JSON, p for POST, b for bytes) and the number is the status.
    Server().Configure(R"({"tokens": ["t"], "answers": {
        "GET /api/j200": {"body": {"a": [1, 2]}},
        "GET /api/j201": {"status": 201, "body": "made"},
        "GET /api/j204": {"status": 204},
        "POST /api/p500": {"status": 500, "body": "broken"},
        "POST /api/p200": {"status": 200},
        "GET /api/b200": {"body": "abc"},
        "GET /api/b400": {"status": 400, "body": "bad request text"}}})");
    auto client = Connect(Https());
    ZrTesting::LogCapture log;

    const auto json = client->DownloadJson(client->CreateOpenRequest("j200", Accept(15), 0));
    const Core::Ptr<Data::Interfaces::IJsonDocument> document = ValueOf(json);
    ASSERT_FALSE(document.IsEmpty());
    EXPECT_TRUE(document->IsValid());
    // The text is kept as the server sent it, blanks after the colon and the comma included.
    EXPECT_STREQ(document->GetText()->GetUtf8(), R"({"a": [1, 2]})");

    // 201 is a success in HTTP but not for this pipeline, which wants a document and takes it from
    // a 200 alone.
    const auto created = client->DownloadJson(client->CreateOpenRequest("j201", Accept(15), 0));
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ValueOf(created); }), "Response failed: Code 201 :: made");
    EXPECT_TRUE(created.IsFailed());
    const auto empty = client->DownloadJson(client->CreateOpenRequest("j204", Accept(15), 0));
    // An empty body leaves the text ending in ":: " with its blank; code or tests that compare the
    // message must keep it.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ValueOf(empty); }), "Response failed: Code 204 :: ");
    EXPECT_TRUE(log.Has(Platform::Logger::LevelError, "Response failed: Code 204 :: "));

    // A POST behaves differently from the downloads: a 500 completes the task with the status as
    // its value, so callers must look at the number. The body is found in the log only.
    const auto failedPost = client->PostRequest(client->CreateOpenRequest("p500", Accept(15), 1));
    EXPECT_EQ(ValueOf(failedPost), 500);
    EXPECT_TRUE(failedPost.IsCompleted());
    EXPECT_TRUE(log.Has(Platform::Logger::LevelError, "POST failed: 500: broken"));
    const auto post = client->PostRequest(client->CreateOpenRequest("p200", Accept(15), 1));
    EXPECT_EQ(ValueOf(post), 200);
    EXPECT_TRUE(log.Has(Platform::Logger::LevelDebug, "Got POST response: 200"));

    const auto bytes = client->DownloadData(client->CreateOpenRequest("b200", Accept(1), 0));
    const Core::Ptr<Data::Interfaces::IArray> array = ValueOf(bytes);
    ASSERT_FALSE(array.IsEmpty());
    // The bytes come as an array of one-byte elements, so its size can be used as the length of
    // the text.
    EXPECT_EQ(array->GetElementSize(), 1u);
    EXPECT_EQ(std::string(static_cast<const char*>(array->GetData()), array->GetSize()), "abc");
    // For bytes the error text is the answer's body alone, without the status code that the JSON
    // pipeline puts in front.
    const auto refused = client->DownloadData(client->CreateOpenRequest("b400", Accept(1), 0));
    refused.WaitAlertable();
    EXPECT_TRUE(refused.IsFailed());
    EXPECT_EQ(refused.GetErrorMessage(), "bad request text");
    // GetValue on the failed task throws the same text that GetErrorMessage returns.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { refused.GetValue(); }), "bad request text");
}

// A hostile server: answers nested a million deep, bodies without end or with a
// length that never comes. Each fails with a message; none takes the process down.
TEST_F(TarselServicesTest, AnswersNestedAMillionDeepAreRefused) {
    // Both kinds of sign-in are configured, the token and the service password, so the calls get
    // past authorisation and reach the nested answers.
    Server().Configure(std::string(R"({"servicePassword": ")") + ServicePassword + R"(", "tokens": ["t"], "answers": {
        "GET /api/assessment/risk/powerlines": {"nested": 1000000},
        "GET /api/instance/configuration/database": {"nested": 1000000}}})");
    auto client = Connect(Https());
    SignIn(client, "t");
    ZrTesting::LogCapture log;
    // A reader that recursed once per level could use up the stack at this depth. The call must
    // end in an ordinary exception with the text for a wrong document instead.
    ZR_EXPECT_THROW_MESSAGE(client->GetEndangeredPowerlineIds(std::nullopt), "Invalid response: Not array!");
    ZR_EXPECT_THROW_MESSAGE(client->GetDatabaseConnectionString(), "Json content is not valid!");
}

TEST_F(TarselServicesTest, BodiesOverTheDocumentLimitFailNamingIt) {
    // The announced length is 1073741824, twice the limit of 536870912. The endless answers give
    // no length, so there the bytes have to be counted as they arrive.
    Server().Configure(R"({"answers": {"GET /api/endless": {"endless": true},
        "GET /api/announced": {"announce": 1073741824}, "GET /api/data": {"endless": true}}})");
    auto client = Connect(Http());
    // Looked for as a part of the message, so the layer may add words of its own around it.
    const std::string limit = "The response body exceeds the limit of 536870912 bytes";
    // Announced above the limit: refused before any byte of the body.
    const auto announced = client->DownloadJson(client->CreateOpenRequest("announced", Accept(15), 0));
    // The announced body does not have to arrive for this to end; a client waiting for it would
    // hang here.
    announced.WaitAlertable();
    EXPECT_TRUE(announced.IsFailed());
    EXPECT_THAT(announced.GetErrorMessage(), ::testing::HasSubstr(limit));
    // Without a length: cut where it passes the limit, for documents and for data.
    const auto endless = client->DownloadJson(client->CreateOpenRequest("endless", Accept(15), 0));
    endless.WaitAlertable();
    EXPECT_TRUE(endless.IsFailed());
    EXPECT_THAT(endless.GetErrorMessage(), ::testing::HasSubstr(limit));
    const auto data = client->DownloadData(client->CreateOpenRequest("data", Accept(1), 0));
    data.WaitAlertable();
    EXPECT_TRUE(data.IsFailed());
    EXPECT_THAT(data.GetErrorMessage(), ::testing::HasSubstr(limit));
}

TEST_F(TarselServicesTest, StandInSignsInAndOut) {
    auto client = Connect(Https());
    HttpRequest login = client->CreateOpenRequest("user/login", Accept(15), 0);
    // The Basic header is added by hand because an open request carries no authorisation.
    login.AddHeaders(client->CreateBasicAuthorizationHeaders("u", "p"));
    const Core::Ptr<Data::Interfaces::IArray> issued = ValueOf(client->DownloadData(login));
    ASSERT_FALSE(issued.IsEmpty());
    std::string token(static_cast<const char*>(issued->GetData()), issued->GetSize());
    // Six characters are the opening quote, "tok-" and at least one more, so the two cuts below
    // stay inside the text.
    ASSERT_GE(token.size(), 6u);
    EXPECT_EQ(token.substr(0, 5), "\"tok-");
    // The answer is a JSON string; its first and last characters are the quotes. From 8 characters
    // this keeps the 6 in between.
    token = token.substr(1, token.size() - 2);
    SignIn(client, token);
    EXPECT_FALSE(ValueOf(client->DownloadJson(client->CreateUserProtectedRequest("user", Accept(15), 0))).IsEmpty());
    EXPECT_EQ(ValueOf(client->PostRequest(client->CreateUserProtectedRequest("user/logout", Accept(15), 0))), 200);
    const auto after = client->DownloadJson(client->CreateUserProtectedRequest("user", Accept(15), 0));
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ValueOf(after); }), "Response failed: Code 401 :: Unauthorized");

    HttpRequest wrong = client->CreateOpenRequest("user/login", Accept(15), 0);
    wrong.AddHeaders(client->CreateBasicAuthorizationHeaders("u", "x"));
    const auto refused = client->DownloadData(wrong);
    // The message is the body of the refusal, as for other failed byte downloads.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ValueOf(refused); }), "Invalid username or password");
    // The path differs from the valid one in a single capital letter; paths are case-sensitive.
    const auto unknown = client->DownloadData(client->CreateOpenRequest("User/login", Accept(15), 0));
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ValueOf(unknown); }), "Not Found");
}

TEST_F(TarselServicesTest, HandlersRunOnTheCallingThreadInItsAlertableWait) {
    auto client = Connect(Https());
    std::thread::id caller;
    Core::Ptr<EndingThread> ending = Core::MakeObject<EndingThread>();
    bool online = false;
    // Runs on a thread of its own, so the check is against the thread that started the task and
    // waited, not just the main thread.
    std::thread worker([&] {
        caller = std::this_thread::get_id();
        const auto task = client->IsServicesOnlineAsync();
        // Setting the callback after the start loses nothing, because the ending is delivered only
        // in this thread's alertable wait, which comes next.
        task->SetStatusCallback(ending.GetRaw());
        online = ValueOf(task);
    });
    // After the join the values written by the worker can be read without a lock.
    worker.join();
    EXPECT_TRUE(online);
    ASSERT_TRUE(ending->Thread().has_value());
    EXPECT_EQ(*ending->Thread(), caller);

    auto json = client->DownloadJson(client->CreateOpenRequest("healthcheck", Accept(15), 0));
    auto endingJson = Core::MakeObject<EndingThread>();
    json->SetStatusCallback(endingJson.GetRaw());
    // Without an alertable wait the handler cannot run, so the task stays open.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The answer has had time to arrive, but the task may end only inside a wait. Code that polls
    // IsCompleted without such a wait would poll forever.
    EXPECT_FALSE(json.IsCompleted());
    // The wait lets the handler run, and the task then has its document.
    EXPECT_FALSE(ValueOf(json).IsEmpty());
    ASSERT_TRUE(endingJson->Thread().has_value());
    EXPECT_EQ(*endingJson->Thread(), std::this_thread::get_id());
}

TEST_F(TarselServicesTest, SendWithHandlerRunsOnTheHttpThread) {
    // One answer sends the same header twice, to fix which value is returned; the other drops the
    // connection without an answer.
    Server().Configure(R"({"answers": {
        "GET /api/twice": {"headers": [["X-Value", "first"], ["X-Value", "second"]], "body": "ok"},
        "GET /api/drop": {"drop": true}}})");
    // Uses the HTTP client without the service client on top, so the handler is called directly
    // and not passed on to a waiting thread.
    const auto client = Platform::Network::Http::HttpClient::Connect(
        "http://127.0.0.1:" + std::to_string(Server().Port()), "Brambor HttpClient/2.0", 0);
    // Shared with the handler, which runs on another thread; declared before the request so that
    // they outlive it.
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::thread::id> handlerThread;
    std::optional<std::string> header;
    std::int32_t status = 0;
    const HttpRequest request(client.CreateRequest("/api/twice", Platform::Interfaces::RequestMethod::Get));
    ASSERT_TRUE(request.Send([&](Platform::Network::Http::HttpResponse response) {
        // The thread id doubles as the sign that the handler ran. The lock is held until the last
        // value is set, so a waiter that sees the id also sees the header and the status.
        std::lock_guard lock(mutex);
        handlerThread = std::this_thread::get_id();
        header = response.GetHeader("x-value");
        status = response.GetStatusCode();
        done.notify_all();
    }));
    {
        std::unique_lock lock(mutex);
        // The condition is checked before waiting, so a handler that was faster than this thread
        // is not missed. The time limit turns a hang into a failure.
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return handlerThread.has_value(); }));
    }
    EXPECT_NE(*handlerThread, std::this_thread::get_id());
    EXPECT_EQ(status, 200);
    // The name was asked for in lower case and the header was sent twice: lookup ignores case and
    // gives the first value.
    EXPECT_EQ(header, "first");

    // Without a response no handler runs; the request still ends.
    std::atomic<int> calls{0};
    const HttpRequest dropped(client.CreateRequest("/api/drop", Platform::Interfaces::RequestMethod::Get));
    ASSERT_TRUE(dropped.Send([&](Platform::Network::Http::HttpResponse) { ++calls; }));
    // Must return although no response comes; only then is a count of zero meaningful.
    dropped->WaitForResponse();
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(TarselServicesTest, GetSyncAndGetTextSync) {
    Server().Configure(R"({"answers": {"GET /api/down": {"status": 503, "body": "later"}}})");
    const std::string base = "http://127.0.0.1:" + std::to_string(Server().Port());
    Platform::Network::Http::HttpHeaders headers;
    headers.Add("X-Test", "1");
    // The headers belong to the local object and are passed by interface, so the object has to
    // stay alive during the call. The value 15 leaves as the Accept type application/json, as
    // checked below.
    const auto response = Platform::Network::Http::GetSync(base + "/api/healthcheck", 15, 0, headers.GetInterface());
    ASSERT_FALSE(response.IsEmpty());
    EXPECT_EQ(response->GetStatusCode(), 200);
    // The body is returned as it stands, including the quotes of the JSON string.
    EXPECT_EQ(Platform::Network::Http::GetTextSync(Https() + "healthcheck", 6, 0), "\"Healthy\"");
    // A status of 503 gives no value, so the body "later" is not mistaken for the wanted text.
    EXPECT_EQ(Platform::Network::Http::GetTextSync(base + "/api/down", 1, 0), std::nullopt);
    const auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 3u);
    // These helpers name themselves differently from the service client's own user agent.
    EXPECT_EQ(HeaderValues(requests[0], "User-Agent"), std::vector<std::string>{"HttpClient/1.0"});
    EXPECT_EQ(HeaderValues(requests[0], "Accept"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(HeaderValues(requests[0], "X-Test"), std::vector<std::string>{"1"});
    EXPECT_EQ(HeaderValues(requests[1], "Accept"), std::vector<std::string>{"text/*"});
    // An unsupported scheme is refused with an exception, unlike a bad status, and adds no request
    // to the log.
    EXPECT_EQ(ZrTesting::ErrorOf([] { Platform::Network::Http::GetSync("ftp://127.0.0.1/x", 1, 0); }),
              "Cannot connect to the specified server");
}

// A private session bus with an unlocked keyring: the Secret Service of the suite.
class TarselSecretServiceTest : public ::testing::Test {
protected:
    // The keyring is started once and shared, so a test has to remove what it stores.
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        s_keyring.Start();
    }
    static void TearDownTestSuite() { s_keyring.Stop(); }
    void SetUp() override {
        // Without the private keyring the test must not go on, or it would work on whatever Secret
        // Service the session offers.
        if (!s_keyring.IsRunning())
            GTEST_FAIL() << "no session bus with a keyring";
    }
    static inline ZrTesting::SessionKeyring s_keyring;
};

TEST_F(TarselSecretServiceTest, ServicePasswordComesFromTheSecretService) {
    const std::string url = "https://localhost:1/api/";
    // Creating the client succeeds without a stored password; the lack shows when the service
    // headers are asked for.
    auto client = Tarsel::CreateTarselServices(Tarsel::SplitServicesUrl(url), 0);
    // Nothing stored: refused, and nothing is made up.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { client->CreateServiceAuthorizationHeaders(); }),
              "Service account password is not configured");
    // The entry is stored under the full address of the services, which is the key the client
    // looks it up by.
    Platform::Windows::Credentials::Write(url, "Tarsel", Tarsel::impl::MakeSecureString(ServicePassword));
    // A new client is made after the password was stored, so the test does not depend on when the
    // first one reads it.
    auto configured = Tarsel::CreateTarselServices(Tarsel::SplitServicesUrl(url), 0);
    const auto python = ZrTesting::RunPython(
        "import base64,sys;print(base64.b64encode(('Tarsel:'+sys.argv[1]).encode()).decode(),end='')",
        {ServicePassword});
    EXPECT_EQ(
        Platform::Network::Http::HttpHeaders(configured->CreateServiceAuthorizationHeaders()).Get("Authorization"),
        "Basic " + python.output);
    // Another address has a password of its own.
    auto other = Tarsel::CreateTarselServices(Tarsel::SplitServicesUrl("https://localhost:2/api/"), 0);
    // The two addresses differ in the port alone, and the stored password must not be used for the
    // other one.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { other->CreateServiceAuthorizationHeaders(); }),
              "Service account password is not configured");
    // Leaves the shared keyring without the entry for later tests.
    Platform::Windows::Credentials::Delete(url);
}

TEST(TarselPlatform, EnvironmentRead) {
    setenv("ZR_TARSEL_TEST_VALUE", "wert č", 1);
    EXPECT_EQ(Platform::Application::GetEnvironmentVariable("ZR_TARSEL_TEST_VALUE"), "wert č");
    unsetenv("ZR_TARSEL_TEST_VALUE");
    // An unset variable reads as an empty text, the same as an empty name, so a caller cannot tell
    // "unset" from "set to nothing".
    EXPECT_EQ(Platform::Application::GetEnvironmentVariable("ZR_TARSEL_TEST_VALUE"), "");
    EXPECT_EQ(Platform::Application::GetEnvironmentVariable(""), "");
}

TEST(TarselPlatform, ConnectionRoutineTexts) {
    // An empty address and an unsupported scheme give the same text, whether they come through the
    // HTTP client or through the creation of the services.
    EXPECT_EQ(ZrTesting::ErrorOf([] { Platform::Network::Http::HttpClient::Connect("", "agent", 0); }),
              "Cannot connect to the specified server");
    EXPECT_EQ(ZrTesting::ErrorOf([] { Tarsel::CreateTarselServices(Tarsel::SplitServicesUrl("ftp://host/api/"), 0); }),
              "Cannot connect to the specified server");
    // No request is sent: the scheme by itself decides IsSecure, also when it is written in
    // capitals.
    const auto plain = Platform::Network::Http::HttpClient::Connect("http://127.0.0.1:1", "agent", 0);
    EXPECT_FALSE(plain->IsSecure());
    const auto secure = Platform::Network::Http::HttpClient::Connect("HTTPS://127.0.0.1:1", "agent", 0);
    EXPECT_TRUE(secure->IsSecure());
}

// Checks the fakes themselves, since tests built on them would otherwise take a wrong fake for a
// fault of the code.
TEST(TarselFakes, ModuleInstanceAnswersWhatIsSet) {
    auto instance = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    instance->Root = "/r";
    // The paths are built from Root, which is given without a closing slash, and end in one
    // themselves.
    EXPECT_EQ(instance->GetTempPath(), "/r/Temp/");
    EXPECT_EQ(instance->GetFileStoragePath(), "/r/Data/FileStorage/");
    EXPECT_EQ(instance->GetDataAccessMode(), 0);
    // What the fake does not provide throws instead of returning an empty text that a test could
    // mistake for a path.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { instance->GetSqlPath(); }), "Not implemented");
    // Two calls must differ, because callers use the names to keep things apart.
    EXPECT_NE(instance->NewUniqueName(), instance->NewUniqueName());
    auto credentials = Core::MakeObject<TarselTests::CredentialsFake>(Tarsel::CredentialUse::Both);
    EXPECT_EQ(credentials->GetCredentialUse(), Tarsel::CredentialUse::Both);
    EXPECT_EQ(credentials->GetSecurityPackage()->GetName(), "Negotiate");
}

} // namespace
