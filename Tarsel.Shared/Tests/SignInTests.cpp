// The two sign-ins and the session renewal against the Tarsel stand-in's scripted answers.

#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Core/StringFunctions.h>
#include <Platform/Logger.h>
#include <Tarsel/ServicesUrl.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/TarselServer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Tarsel::CredentialUse;
using Tarsel::impl::TarselServicesImpl;
using TarselTests::CredentialsFake;

std::unique_ptr<ZrTesting::TarselServer> g_server;

std::vector<std::string> HeaderValues(const ZrTesting::LoggedRequest& request, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& [key, value] : request.Headers)
        if (Core::ToLower(key) == Core::ToLower(name))
            values.push_back(value);
    return values;
}

std::vector<std::string> Paths(const std::vector<ZrTesting::LoggedRequest>& requests) {
    std::vector<std::string> paths;
    for (const auto& request : requests)
        paths.push_back(request.Method + " " + request.Path);
    return paths;
}

class TarselSignInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        g_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!g_server->Start())
            g_server.reset();
    }
    static void TearDownTestSuite() { g_server.reset(); }
    void SetUp() override {
        ASSERT_TRUE(g_server) << "the Tarsel stand-in did not start";
        Configure(R"("users": {"u": "p"})");
    }
    static void Configure(const std::string& members) {
        g_server->Configure("{" + members + "}");
        g_server->ClearRequests();
    }
    static Core::Ptr<TarselServicesImpl> Connect() {
        return Core::MakeObject<TarselServicesImpl>(
            Tarsel::SplitServicesUrl(g_server->HttpAddress()), 0,
            [](const Tarsel::ServicesUrl&) { return Tarsel::impl::ServiceAccount{}; });
    }
    static std::string Token(const Core::Ptr<TarselServicesImpl>& client) {
        return Tarsel::impl::RevealSecureString(client->GetSession().accessToken);
    }
    static void SignIn(const Core::Ptr<TarselServicesImpl>& client, const std::string& name = "u",
                       const std::string& password = "p") {
        const auto user = client->AuthenticateUser(name, Tarsel::impl::MakeSecureString(password));
        user.WaitAlertable();
        ASSERT_FALSE(user.IsFailed()) << user.GetErrorMessage();
    }
};

TEST_F(TarselSignInTest, WindowsSignInFailuresNameWhatTheServerSent) {
    struct Case {
        const char* answers;
        const char* error;
    };
    const Case cases[] = {
        {R"([{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"x\""]]}])",
         "Invalid WWW-Authenticate schema returned! Expected Negotiate, got [Basic realm=\"x\"]"},
        {R"([{"status": 401, "headers": [["WWW-Authenticate", "  negotiate x \t"]]}])",
         "Invalid WWW-Authenticate schema returned! Expected Negotiate, got [negotiate x]"},
        {R"([{"status": 401, "headers": [["WWW-Authenticate", "NTLM"]]}])",
         "Invalid WWW-Authenticate schema returned! Expected Negotiate, got [NTLM]"},
        {R"([{"status": 401}])", "WWW-Authenticate response is missing!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        Configure(std::string(R"("negotiate": {"mode": "scripted", "answers": )") + c.answers + "}");
        const auto client = Connect();
        ZR_EXPECT_THROW_MESSAGE(client->AuthenticateUser(Core::MakeObject<CredentialsFake>(), "HTTP/localhost"),
                                c.error);
        EXPECT_EQ(g_server->Requests().size(), 1u);
        EXPECT_FALSE(client->HasAccessToken());
    }

    // Only outbound credentials sign in, before anything is sent.
    Configure("");
    const auto client = Connect();
    for (const CredentialUse use : {CredentialUse::Both, CredentialUse::Inbound})
        ZR_EXPECT_THROW_MESSAGE(client->AuthenticateUser(Core::MakeObject<CredentialsFake>(use), "HTTP/localhost"),
                                "Outbound credentials are required!");
    ZR_EXPECT_THROW_MESSAGE(client->AuthenticateUser(Core::Ptr<Tarsel::ICredentials>(), "HTTP/localhost"),
                            "Outbound credentials are required!");
    EXPECT_TRUE(g_server->Requests().empty());
}

TEST_F(TarselSignInTest, AutologonTakesTheFirstAnswersToken) {
    Configure(R"("negotiate": {"mode": "autologon"})");
    ZrTesting::LogCapture log;
    const auto client = Connect();
    const auto user = client->AuthenticateUser(Core::MakeObject<CredentialsFake>(), "HTTP/localhost");
    user.WaitAlertable();
    ASSERT_FALSE(user.IsFailed()) << user.GetErrorMessage();
    EXPECT_THAT(log.Messages(),
                ::testing::Contains("Autologon was used to authenticate current windows user with the server."));
    const auto requests = g_server->Requests();
    ASSERT_EQ(Paths(requests), (std::vector<std::string>{"GET /api/user/sspi/login", "GET /api/user"}));
    EXPECT_EQ(HeaderValues(requests[1], "Authorization"), std::vector<std::string>{"Negotiate " + Token(client)});
    EXPECT_THAT(Token(client), ::testing::StartsWith("neg-"));
}

TEST_F(TarselSignInTest, FailedWindowsSignInKeepsTheSession) {
    const auto client = Connect();
    SignIn(client);
    const std::string before = Token(client);
    Configure(R"("users": {"u": "p"}, "negotiate": {"mode": "scripted", "answers": [{"status": 401,
                 "headers": [["WWW-Authenticate", "Basic"]]}]})");
    EXPECT_THAT(
        ZrTesting::ErrorOf([&] { client->AuthenticateUser(Core::MakeObject<CredentialsFake>(), "HTTP/localhost"); }),
        ::testing::StartsWith("Invalid WWW-Authenticate schema returned!"));
    EXPECT_EQ(Token(client), before);
    EXPECT_TRUE(client->GetSession().credentials.IsEmpty());
}

TEST_F(TarselSignInTest, UserNameSignInFailuresKeepTheSession) {
    const auto client = Connect();
    SignIn(client);
    const std::string before = Token(client);
    EXPECT_THAT(before, ::testing::StartsWith("tok-"));

    ZR_EXPECT_THROW_MESSAGE(client->AuthenticateUser("u", Tarsel::impl::MakeSecureString("wrong")),
                            "User login failed: Invalid username or password");
    EXPECT_EQ(Token(client), before);
    EXPECT_EQ(client->GetSession().userName, "u");

    Configure(R"("users": {"u": "p"}, "answers": {"GET /api/user/login": {"status": 200, "body": "not json",
                 "contentType": "text/plain"}})");
    ZR_EXPECT_THROW_MESSAGE(client->AuthenticateUser("v", Tarsel::impl::MakeSecureString("p")),
                            "Json content is not valid!");
    EXPECT_EQ(Token(client), before);
    EXPECT_EQ(client->GetSession().userName, "u");

    // A token that is not a text is refused, not sent on as it came.
    Configure(R"("users": {"u": "p"}, "answers": {"GET /api/user/login": {"status": 200,
                 "body": {"token": ["a", 1]}}})");
    ZR_EXPECT_THROW_MESSAGE(client->AuthenticateUser("v", Tarsel::impl::MakeSecureString("p")),
                            "User login failed: the answer holds no token text");
    EXPECT_EQ(Token(client), before);
    EXPECT_EQ(client->GetSession().userName, "u");

    // The old session still works.
    Configure(R"("users": {"u": "p"})");
    const auto tasks = client->GetRunningTasks();
    tasks.WaitAlertable();
    EXPECT_FALSE(tasks.IsFailed()) << tasks.GetErrorMessage();
}

TEST_F(TarselSignInTest, UserNameSignInCarriesOneBearerHeader) {
    const auto client = Connect();
    SignIn(client);
    const auto requests = g_server->Requests();
    ASSERT_EQ(Paths(requests), (std::vector<std::string>{"GET /api/user/login", "GET /api/user"}));
    EXPECT_EQ(HeaderValues(requests[0], "Authorization").size(), 1u);
    EXPECT_THAT(HeaderValues(requests[0], "Authorization")[0], ::testing::StartsWith("Basic "));
    EXPECT_EQ(HeaderValues(requests[1], "Authorization"), std::vector<std::string>{"Bearer " + Token(client)});
    EXPECT_THAT(Token(client), ::testing::MatchesRegex("tok-[0-9a-f]{24}"));
}

TEST_F(TarselSignInTest, RefreshSignsInAgainOnlyAfterA401) {
    const auto client = Connect();
    SignIn(client);
    const std::string first = Token(client);

    // Accepted: nothing changes.
    g_server->ClearRequests();
    client->RefreshLoginAsync();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_server->Requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(client->WaitForRenewal(20000));
    EXPECT_EQ(Paths(g_server->Requests()), std::vector<std::string>{"GET /api/user"});
    EXPECT_EQ(Token(client), first);
    EXPECT_EQ(client->GetRenewalCount(), 0u);

    // Refused ten times: one renewal by the same road.
    Configure(R"("users": {"u": "p"}, "revoked": [")" + first + R"("])");
    for (int i = 0; i < 10; ++i)
        client->RefreshLoginAsync();
    while (client->GetRenewalCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(client->WaitForRenewal(20000));
    EXPECT_EQ(client->GetRenewalCount(), 1u);
    int logins = 0;
    for (const std::string& path : Paths(g_server->Requests()))
        logins += path == "GET /api/user/login";
    EXPECT_EQ(logins, 1);
    EXPECT_NE(Token(client), first);
    EXPECT_THAT(Token(client), ::testing::StartsWith("tok-"));

    // After Logout there is nothing to check.
    client->Logout().WaitAlertable();
    g_server->ClearRequests();
    ZR_EXPECT_THROW_MESSAGE(client->RefreshLoginAsync(), "Invalid access token. User not authorized");
    EXPECT_TRUE(g_server->Requests().empty());
}

TEST_F(TarselSignInTest, AFailedRenewalIsLoggedAndKeepsTheSession) {
    const auto client = Connect();
    SignIn(client);
    const std::string first = Token(client);
    Configure(R"("users": {"u": "changed"}, "revoked": [")" + first + R"("])");
    ZrTesting::LogCapture log;
    client->RefreshLoginAsync();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (client->GetRenewalCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(client->WaitForRenewal(20000));
    EXPECT_THAT(log.Messages(Platform::Logger::LevelError, std::vector<std::string>{"Renewing the session failed"}),
                ::testing::ElementsAre("Renewing the session failed: User login failed: Invalid username or password"));
    EXPECT_EQ(Token(client), first);
    EXPECT_EQ(client->GetSession().userName, "u");
}

} // namespace
