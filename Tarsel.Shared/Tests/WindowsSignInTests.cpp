// Windows sign-in over the security support provider against the throwaway KDC of the fixture
// "Kdc", with the Tarsel stand-in accepting the Negotiate exchange over the service keytab.

#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Core/StringFunctions.h>
#include <Platform/Logger.h>
#include <Tarsel/Modules/Authorization/Windows.h>
#include <Tarsel/ServicesUrl.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/KdcServer.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Windows = Tarsel::Modules::Authorization::Windows;
using Tarsel::CredentialUse;
using Tarsel::impl::TarselServicesImpl;

std::vector<std::string> HeaderValues(const ZrTesting::LoggedRequest& request, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& [key, value] : request.Headers)
        if (Core::ToLower(key) == Core::ToLower(name))
            values.push_back(value);
    return values;
}

std::string JsonText(const Core::Ptr<Data::Interfaces::IJsonDocument>& document) {
    Data::Interfaces::IString* text = document.IsEmpty() ? nullptr : document->GetText();
    return text != nullptr && text->GetUtf8() != nullptr ? text->GetUtf8() : "";
}

class TarselWindowsSignInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        Kdc = ZrTesting::KdcServer::Find();
        if (!Kdc)
            return;
        Cache = std::make_unique<ZrTesting::TempFolder>();
        // The stand-in inherits the realm and the service keytab.
        Kdc->Use(Cache->Path());
        Server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!Server->Start())
            Server.reset();
    }
    static void TearDownTestSuite() {
        Server.reset();
        Cache.reset();
    }
    void SetUp() override {
        if (!Kdc)
            GTEST_SKIP() << "runs in the CTest fixture Kdc";
        ASSERT_TRUE(Server) << "the Tarsel stand-in did not start";
        const ZrTesting::CommandResult signedIn = Kdc->SignInAlice();
        ASSERT_EQ(signedIn.status, 0) << signedIn.output;
        Server->Configure(R"({"negotiate": {"mode": "gss"}})");
        Server->ClearRequests();
        std::filesystem::remove(Server->Root() / "negotiate.log");
    }

    static Core::Ptr<TarselServicesImpl> Connect() {
        return Core::MakeObject<TarselServicesImpl>(
            Tarsel::SplitServicesUrl(Server->HttpAddress()), 0,
            [](const Tarsel::ServicesUrl&) { return Tarsel::impl::ServiceAccount{}; });
    }
    static Core::Ptr<Tarsel::ICredentials> Outbound() {
        return Windows::CreateCredentials(Windows::FindSecurityPackage("negotiate"), CredentialUse::Outbound);
    }

    static inline std::optional<ZrTesting::KdcServer> Kdc;
    static inline std::unique_ptr<ZrTesting::TempFolder> Cache;
    static inline std::unique_ptr<ZrTesting::TarselServer> Server;
};

TEST_F(TarselWindowsSignInTest, PackagesAndCredentialsOfTheLogon) {
    const auto packages = Windows::EnumerateSecurityPackages();
    ASSERT_FALSE(packages.empty());
    EXPECT_EQ(packages[0]->GetName(), "Negotiate");
    const auto package = Windows::FindSecurityPackage("negotiate");
    EXPECT_EQ(package->GetName(), "Negotiate");
    EXPECT_EQ(package->GetMaxToken(), 48256u);
    ZR_EXPECT_THROW_MESSAGE(Windows::FindSecurityPackage("Digest"), "Security package Digest not found");
    ZR_EXPECT_THROW_MESSAGE(Windows::CreateCredentials(package, static_cast<CredentialUse>(3)),
                            "Invalid credential use specified");

    // The expiry is klist's end, read as local time of the zone and kept in UTC.
    ::setenv("TZ", "Europe/Ljubljana", 1);
    ::tzset();
    const auto credentials = Windows::CreateCredentials(package, CredentialUse::Outbound);
    EXPECT_EQ(credentials->GetPrincipalName(), "alice@TEST.LAN");
    EXPECT_EQ(credentials->GetSecurityPackage()->GetName(), "Negotiate");
    const std::string listing = ZrTesting::RunShell("LC_ALL=C klist | grep krbtgt/");
    std::tm local{};
    int year = 0;
    ASSERT_EQ(std::sscanf(listing.c_str(), "%*s %*s %d/%d/%d %d:%d:%d", &local.tm_mon, &local.tm_mday, &year,
                          &local.tm_hour, &local.tm_min, &local.tm_sec),
              6);
    local.tm_year = year + 100;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    const std::time_t end = std::mktime(&local);
    std::tm utc{};
    gmtime_r(&end, &utc);
    const auto expiry = credentials->GetExpiry();
    EXPECT_EQ(expiry->GetYear(), utc.tm_year + 1900);
    EXPECT_EQ(expiry->GetMonth(), utc.tm_mon + 1);
    EXPECT_EQ(expiry->GetDay(), utc.tm_mday);
    EXPECT_EQ(expiry->GetHour(), utc.tm_hour) << listing;
    EXPECT_EQ(expiry->GetMinute(), utc.tm_min);
    EXPECT_EQ(expiry->GetSecond(), utc.tm_sec);
    ::unsetenv("TZ");
    ::tzset();

    // Inbound credentials come from the keytab and start no client.
    const auto inbound = Windows::CreateCredentials(Windows::FindSecurityPackage("Kerberos"), CredentialUse::Inbound);
    EXPECT_EQ(inbound->GetExpiry()->GetYear(), 9999);
    ZR_EXPECT_THROW_MESSAGE(Windows::CreateClientSecurityContext(inbound, "HTTP/localhost"),
                            "Inbound credentials cannot be used for client security context!");
    EXPECT_FALSE(
        Windows::CreateClientSecurityContext(Windows::CreateCredentials(package, CredentialUse::Both), "HTTP/localhost")
            ->IsComplete());
    EXPECT_THAT(ZrTesting::ErrorOf([] { Windows::CreateClientSecurityContext({}, "HTTP/localhost"); }),
                ::testing::StartsWith("Null pointer exception! Interface is not accessible: "));
    EXPECT_THAT(ZrTesting::ErrorOf([] {
                    Windows::CreateClientSecurityContext(Core::MakeObject<TarselTests::CredentialsFake>(),
                                                         "HTTP/localhost");
                }),
                ::testing::AllOf(::testing::StartsWith("Cannot cast to desired interface: Interface: "),
                                 ::testing::HasSubstr(" Desired Interface: ")));
}

TEST_F(TarselWindowsSignInTest, NegotiatesWithTheServerAsCurlDoes) {
    const auto client = Connect();
    const auto user = client->AuthenticateUser(Outbound(), "HTTP/localhost");
    user.WaitAlertable();
    ASSERT_FALSE(user.IsFailed()) << user.GetErrorMessage();
    EXPECT_THAT(JsonText(user.GetValue()), ::testing::HasSubstr("\"loginName\""));

    const auto requests = Server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Path, "/api/user/sspi/login");
    EXPECT_TRUE(HeaderValues(requests[0], "Authorization").empty());
    EXPECT_EQ(requests[1].Path, "/api//user/sspi/login");
    ASSERT_EQ(HeaderValues(requests[1], "Authorization").size(), 1u);
    EXPECT_THAT(HeaderValues(requests[1], "Authorization")[0], ::testing::StartsWith("Negotiate YII"));
    EXPECT_EQ(HeaderValues(requests[1], "Connection"), std::vector<std::string>{"Keep-Alive"});
    EXPECT_EQ(requests[2].Path, "/api/user");
    ASSERT_EQ(HeaderValues(requests[2], "Authorization").size(), 1u);
    const std::string bearer = HeaderValues(requests[2], "Authorization")[0];
    EXPECT_THAT(bearer, ::testing::StartsWith("Negotiate oY"));
    const auto session = client->GetSession();
    EXPECT_EQ("Negotiate " + Tarsel::impl::RevealSecureString(session.accessToken), bearer);
    EXPECT_EQ(session.servicePrincipalName, "HTTP/localhost");

    // The service was not trusted with alice's ticket.
    std::ifstream log(Server->Root() / "negotiate.log");
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_THAT(line, ::testing::HasSubstr("\"initiator\": \"alice@TEST.LAN\""));
    EXPECT_THAT(line, ::testing::HasSubstr("\"delegated\": false"));

    // curl --negotiate speaks the same exchange with the stand-in.
    Server->ClearRequests();
    const ZrTesting::CommandResult curl =
        ZrTesting::RunCommand({"curl", "-s", "--negotiate", "-u", ":", "-o", "/dev/null", "-w", "%{http_code}",
                               "http://localhost:" + std::to_string(Server->Port()) + "/api/user/sspi/login"},
                              false);
    EXPECT_EQ(curl.output, "200");
    const auto curlRequests = Server->Requests();
    ASSERT_FALSE(curlRequests.empty());
    ASSERT_EQ(HeaderValues(curlRequests.back(), "Authorization").size(), 1u);
    EXPECT_THAT(HeaderValues(curlRequests.back(), "Authorization")[0], ::testing::StartsWith("Negotiate YII"));
}

TEST_F(TarselWindowsSignInTest, AnUnknownServiceFailsAfterOneRequest) {
    const auto client = Connect();
    const std::string error = ZrTesting::ErrorOf([&] { client->AuthenticateUser(Outbound(), "HTTP/nosuch"); });
    EXPECT_THAT(error, ::testing::MatchesRegex("-2146893053: .*not found in Kerberos database.*"));
    EXPECT_EQ(Server->Requests().size(), 1u);
    EXPECT_FALSE(client->HasAccessToken());
}

TEST_F(TarselWindowsSignInTest, WithoutATicketTheCredentialsAreRefused) {
    ASSERT_EQ(Kdc->SignOut().status, 0);
    const std::string error = ZrTesting::ErrorOf([] { Outbound(); });
    EXPECT_THAT(error, ::testing::StartsWith("-2146893042: "));
}

TEST_F(TarselWindowsSignInTest, AnExpiredTicketIsNamedByItsKerberosTexts) {
    ASSERT_EQ(ZrTesting::RunCommand({"kinit", "-l", "2s", "-k", "-t", Kdc->AliceKeytab, "alice"}, true).status, 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string error = ZrTesting::ErrorOf([&] {
        const auto client = Connect();
        client->AuthenticateUser(Outbound(), "HTTP/localhost");
    });
    // The GSS-API's texts, without the errno text of the mechanism's empty code.
    EXPECT_EQ(error, "-2146893042: The referenced credential has expired");
}

TEST_F(TarselWindowsSignInTest, ClientContextStepsUntilComplete) {
    const auto context = Windows::CreateClientSecurityContext(Outbound(), "HTTP/localhost");
    EXPECT_TRUE(context->IsContinueNeeded());
    const auto token = context->Initialize(nullptr);
    EXPECT_GT(token->GetSize(), 0u);
    EXPECT_FALSE(context->IsComplete());
    EXPECT_TRUE(context->IsContinueNeeded());
    EXPECT_EQ(context->GetPackageInfo()->GetName(), "Negotiate");
}

TEST_F(TarselWindowsSignInTest, ManualExchangeFailuresAndTheIdentityStore) {
    // The server's follow-up answer lacks its challenge.
    Server->Configure(R"({"negotiate": {"mode": "scripted", "answers": [
        {"status": 401, "headers": [["WWW-Authenticate", "Negotiate"]]}, {"status": 200}]}})");
    const auto client = Connect();
    ZrTesting::LogCapture log;
    ZR_EXPECT_THROW_MESSAGE(client->AuthenticateUser(Outbound(), "HTTP/localhost"),
                            "Server did not respond with WWW-Authenticate challenge!");
    EXPECT_THAT(log.Messages(),
                ::testing::IsSupersetOf({"Autologon policy is disabled. Application will manually establish client "
                                         "security context!",
                                         "SecurityPackage: Negotiate", "ServicePrincipalName: HTTP/localhost"}));
    EXPECT_EQ(Server->Requests().size(), 2u);
    EXPECT_FALSE(client->HasAccessToken());

    // The user of the credentials needs the identity store, whose configuration this program lacks.
    const auto module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    ZR_EXPECT_THROW_MESSAGE(Outbound()->GetUser(module.GetRaw()), "Not implemented!");
}

TEST_F(TarselWindowsSignInTest, ARefusedTokenSignsInAgainWithTheSameCredentials) {
    const auto client = Connect();
    const auto credentials = Outbound();
    client->AuthenticateUser(credentials, "HTTP/localhost").WaitAlertable();
    const std::string first = Tarsel::impl::RevealSecureString(client->GetSession().accessToken);
    ASSERT_FALSE(first.empty());
    Server->Configure(R"({"negotiate": {"mode": "gss"}, "revoked": [")" + first + R"("]})");
    Server->ClearRequests();
    client->RefreshLoginAsync();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (client->GetRenewalCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(client->WaitForRenewal(20000));
    const auto session = client->GetSession();
    EXPECT_EQ(session.credentials.GetRaw(), credentials.GetRaw());
    EXPECT_EQ(session.servicePrincipalName, "HTTP/localhost");
    EXPECT_NE(Tarsel::impl::RevealSecureString(session.accessToken), first);
    std::vector<std::string> paths;
    for (const auto& request : Server->Requests())
        paths.push_back(request.Path);
    EXPECT_THAT(paths, ::testing::IsSupersetOf({"/api/user", "/api/user/sspi/login", "/api//user/sspi/login"}));
}

} // namespace
