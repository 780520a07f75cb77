// The two sign-ins and the session renewal against the Tarsel stand-in's scripted answers.

#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Core/StringFunctions.h>
#include <Platform/Logger.h>
#include <Tarsel/ServicesUrl.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>
#include <ZrTesting/TestCa.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Certificates of the test CA's key for the stand-in: one that has expired, one for another
// host name.
void MakeCertificates(const std::filesystem::path& folder) {
    const std::filesystem::path ca = ZrTesting::TestCa::Instance().CaFile();
    const auto made = ZrTesting::RunPython(R"(
import datetime, sys, ipaddress
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.oid import NameOID
ca_pem, ca_key, server_key, out = sys.argv[1:5]
issuer = x509.load_pem_x509_certificate(open(ca_pem, "rb").read())
signer = serialization.load_pem_private_key(open(ca_key, "rb").read(), None)
key = serialization.load_pem_private_key(open(server_key, "rb").read(), None)
now = datetime.datetime.utcnow()
for name, start, end, names in (
        ("expired", now - datetime.timedelta(days=10), now - datetime.timedelta(days=1),
         [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
        ("other-host", now - datetime.timedelta(days=1), now + datetime.timedelta(days=5),
         [x509.DNSName("other.example")])):
    certificate = (x509.CertificateBuilder().subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)]))
                   .issuer_name(issuer.subject).public_key(key.public_key()).serial_number(x509.random_serial_number())
                   .not_valid_before(start).not_valid_after(end)
                   .add_extension(x509.SubjectAlternativeName(names), critical=False)
                   .sign(signer, hashes.SHA256()))
    open(out + "/" + name + ".pem", "wb").write(certificate.public_bytes(serialization.Encoding.PEM))
)",
                                           {ca.string(), (ca.parent_path() / "ca.key").string(),
                                            ZrTesting::TestCa::Instance().ServerKey().string(), folder.string()});
    ASSERT_EQ(made.status, 0) << made.output;
}

// A listener on 127.0.0.1 that takes one connection, reads what the client sends first and
// closes: a server that ends the TLS handshake.
class ClosingListener {
public:
    ClosingListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 4) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            const int peer = ::accept(m_socket, nullptr, nullptr);
            if (peer < 0)
                return;
            char hello[512];
            (void)::recv(peer, hello, sizeof hello, 0);
            ::close(peer);
        });
    }
    ~ClosingListener() {
        ::shutdown(m_socket, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_socket);
    }
    int Port() const noexcept { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
};

// A sign-in that the transport ends says why: the certificate's fault, a handshake the
// server closed, or credentials refused over plain http to another machine.
TEST_F(TarselSignInTest, TransportFailuresOfTheSignInSayWhy) {
    ZrTesting::TempFolder folder;
    MakeCertificates(folder.Path());
    const ZrTesting::TestCa& ca = ZrTesting::TestCa::Instance();
    struct Server {
        std::filesystem::path certificate;
        std::filesystem::path key;
        pid_t pid = 0;
        int port = 0;
    };
    Server servers[] = {{folder.Path() / "expired.pem", ca.ServerKey()},
                        {folder.Path() / "other-host.pem", ca.ServerKey()},
                        {ca.UntrustedCertificate(), ca.UntrustedKey()}};
    for (Server& server : servers) {
        const std::filesystem::path root = folder.Path() / ("root-" + std::to_string(&server - servers));
        std::filesystem::create_directories(root);
        server.port = ZrTesting::StartPythonServer({ZR_TARSEL_SERVER_SCRIPT, root.string(), "--cert",
                                                    server.certificate.string(), "--key", server.key.string()},
                                                   server.pid);
        ASSERT_GT(server.port, 0);
    }
    ClosingListener closing;
    ASSERT_GT(closing.Port(), 0);
    setenv("SSL_CERT_FILE", ca.CaFile().c_str(), 1);
    const auto https = [](int port) { return "https://localhost:" + std::to_string(port) + "/api/"; };
    const std::pair<std::string, std::string> cases[] = {
        {https(servers[0].port), "the server's certificate has expired"},
        {https(servers[1].port), "the server's certificate is for another host name"},
        {https(servers[2].port), "the server's certificate is self-signed"},
        {https(closing.Port()), "the server closed the connection during the TLS handshake"},
        {"http://192.0.2.1:9/api/", "Credentials are not sent over plain http except to this machine"},
    };
    for (const auto& [address, reason] : cases) {
        SCOPED_TRACE(address);
        const auto client =
            Core::MakeObject<TarselServicesImpl>(Tarsel::SplitServicesUrl(address), 0, [](const Tarsel::ServicesUrl&) {
                return Tarsel::impl::ServiceAccount{};
            });
        try {
            client->AuthenticateUser("u", Tarsel::impl::MakeSecureString("p"));
            ADD_FAILURE() << "signed in";
        } catch (const std::exception& e) {
            const std::string expected = "User login failed: " + reason;
            EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
        }
    }
    unsetenv("SSL_CERT_FILE");
    for (Server& server : servers)
        ZrTesting::StopPythonServer(server.pid);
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
