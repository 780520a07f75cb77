// The request catalogue, the start-up requests and the LAS transfers of the service client
// against the Tarsel stand-in (Testing/Servers/tarsel_server.py) on 127.0.0.1.

#include "RequestText.h"
#include "TarselServicesImpl.h"

#include <Core/StringFunctions.h>
#include <Data/JsonDocument.h>
#include <Platform/Logger.h>
#include <Tarsel/ServicesUrl.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/TarselServer.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Tarsel::impl::TarselServicesImpl;

// The test server is configured with this value and TestAccount hands the same one to the client,
// so the service requests depend on both using this constant.
constexpr const char* ServicePassword = "Ab0kJ2zL4vL5iT0qH9uK";

// One server process serves the whole suite. The pointer is empty when the start failed, and SetUp
// checks that before a test uses it.
std::unique_ptr<ZrTesting::TarselServer> g_server;

// The client gets this function by address and calls it for the service account. The URL is not
// looked at, so clients made with another address have the same account.
Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

// getline gives no part after a trailing separator, so that one is added by hand: "a," gives "a"
// and "", and "a,,b" gives three parts. Empty text gives no parts at all, not one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream input(text);
    while (std::getline(input, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// An empty field in a case line means that no snapshot is asked for, which is not the same as an
// all-zero UUID.
std::optional<Data::Uuid> Snapshot(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    return Data::Uuid::FromString(text);
}

// A call that reports failure and one that leaves the pointer empty are treated alike, so callers
// get a usable CRS or an exception.
Core::Ptr<ZR::Interfaces::ICrs> Crs(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    if (!ZRSpatialProjection_CreateCrsFromEpsg(code, crs.GetAddressOf()) || crs.IsEmpty())
        throw std::runtime_error("no CRS " + std::to_string(code));
    return crs;
}

// Only the key is set; the other members keep their defaults. Empty text gives an empty list.
std::vector<Tarsel::Activity> Activities(const std::string& keys) {
    std::vector<Tarsel::Activity> activities;
    for (const std::string& key : Split(keys, ',')) {
        Tarsel::Activity activity;
        activity.key = key;
        activities.push_back(activity);
    }
    return activities;
}

// Header names are compared without regard to case, as HTTP treats them. The values come back as a
// list, so a header sent twice shows up as two entries and fails a comparison with one.
std::vector<std::string> HeaderValues(const ZrTesting::LoggedRequest& request, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& [key, value] : request.Headers)
        if (Core::ToLower(key) == Core::ToLower(name))
            values.push_back(value);
    return values;
}

// Gives the 32 raw digest bytes, not hex text. Comparing digests keeps a failed check of a file of
// several megabytes from printing the whole file.
std::string Sha256(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// A file that cannot be opened reads as an empty string; there is no exception.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(input), {});
}

// Old content is replaced. The temporary stream closes at the end of the statement, so the bytes
// are in the file before the next call reads it or asks the server for it.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The session is put in directly, without a sign-in request, so the server's request log holds
// only what the test itself causes.
void SignInAs(const Core::Ptr<TarselServicesImpl>& client, const std::string& token) {
    Tarsel::impl::TarselSession session;
    session.accessToken = Tarsel::impl::MakeSecureString(token);
    client->SetSession(std::move(session));
}

class TarselCatalogueTest : public ::testing::Test {
protected:
    // Runs once before the first test. A server that does not start is dropped here, so that each
    // SetUp can report it instead of this function failing the suite.
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        g_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!g_server->Start())
            g_server.reset();
    }
    // Ends the server process at a known point, before static objects are destroyed.
    static void TearDownTestSuite() { g_server.reset(); }
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the bodies can
        // use g_server without a check.
        if (!g_server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        // Answers configured by an earlier test are replaced by the base configuration, and the
        // request log is emptied after that. Files written under Docs() are not touched here, so
        // tests that write there remove them.
        Configure("");
        g_server->ClearRequests();
        m_folder = g_server->Root() / ("work-" + std::to_string(++m_counter));
        std::filesystem::create_directories(m_folder);
    }
    // The base configuration with more members.
    static void Configure(const std::string& more) {
        // The extra members are given without outer braces and are joined after a comma:
        // "answers": {...} ends up beside servicePassword and tokens in one JSON object. The token
        // "t" is the one SignedIn uses, "lo" the one for the Logout case.
        g_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword + R"(", "tokens": ["t", "lo"])" +
                            (more.empty() ? "" : ", " + more) + "}");
    }
    // The client has no session yet, so it suits the open and service-account requests and the
    // checks that a call without a token is refused. An empty address means the suite's server.
    static Core::Ptr<TarselServicesImpl> Connect(const std::string& address = {}) {
        return Core::MakeObject<TarselServicesImpl>(
            Tarsel::SplitServicesUrl(address.empty() ? g_server->HttpAddress() : address), 0, &TestAccount);
    }
    static Core::Ptr<TarselServicesImpl> SignedIn() {
        auto client = Connect();
        SignInAs(client, "t");
        return client;
    }
    static std::vector<ZrTesting::LoggedRequest> Requests() { return g_server->Requests(); }

    std::filesystem::path m_folder;
    // Static, because each test has its own fixture object: a plain member would start at zero
    // again and two tests would share a folder.
    static inline int m_counter = 0;
};

// Runs one operation of the case file; the asynchronous ones are waited for.
void RunOperation(const Core::Ptr<TarselServicesImpl>& client, const std::string& operation,
                  const std::vector<std::string>& a) {
    using Task = Platform::Threading::AsyncTask;
    // The request log is read right after the operation, so the task has to end first. Its value
    // and any failure in it are left unread.
    const auto wait = [](const Task& task) { task.WaitAlertable(); };
    // The map only holds the calls; a single one is run at the end. Arguments are read with at(),
    // so a case line with too few throws before anything is sent, and the caller then misses its
    // request.
    const std::map<std::string, std::function<void()>> operations = {
        {"GetRunningTasks", [&] { wait(client->GetRunningTasks()); }},
        {"GetTaskHistory", [&] { wait(client->GetTaskHistory(std::stoi(a.at(0)), std::stoi(a.at(1)))); }},
        {"GetSnapshots", [&] { wait(client->GetSnapshots()); }},
        {"GetFeatureInfo",
         [&] {
             const std::vector<std::string> layers = a.at(0).empty() ? std::vector<std::string>{} : Split(a.at(0), ',');
             wait(client->GetFeatureInfo(layers, {std::stod(a.at(1)), std::stod(a.at(2))}, Crs(std::stoi(a.at(3))),
                                         Snapshot(a.at(4))));
         }},
        {"GetAuthenticationConfiguration", [&] { wait(client->GetAuthenticationConfiguration()); }},
        {"GetPipelineConfiguration", [&] { wait(client->GetPipelineConfiguration()); }},
        {"GetSystemConfiguration", [&] { wait(client->GetSystemConfiguration()); }},
        {"GetActivities", [&] { wait(client->GetActivities(std::stoi(a.at(0)), Snapshot(a.at(1)), a.at(2))); }},
        {"GetActivitiesByTypeAndStatus",
         [&] {
             wait(client->GetActivitiesByTypeAndStatus(std::stoi(a.at(0)), Snapshot(a.at(1)), a.at(2),
                                                       std::stoi(a.at(3)), std::stoi(a.at(4))));
         }},
        {"GetPowerlineActivities",
         [&] { wait(client->GetPowerlineActivities(std::stoi(a.at(0)), std::stoi(a.at(1)))); }},
        {"GetRelatedActivities", [&] { wait(client->GetRelatedActivities(a.at(0))); }},
        {"SynchronizeActivities",
         [&] {
             // The third argument counts as true only when it is exactly "true"; other text gives
             // false.
             const auto activities = a.at(0).empty() ? std::vector<Tarsel::Activity>{} : Activities(a.at(0));
             wait(client->SynchronizeActivities(activities, a.at(1), a.at(2) == "true"));
         }},
        {"GetDataSources", [&] { wait(client->GetDataSources()); }},
        {"GetLidarDataSources", [&] { wait(client->GetLidarDataSources()); }},
        {"GetDataSource", [&] { wait(client->GetDataSource(a.at(0))); }},
        {"GetDatabaseConnections", [&] { wait(client->GetDatabaseConnections()); }},
        {"GetWfsFeatures", [&] { wait(client->GetWfsFeatures(a.at(0))); }},
        {"PostActivities", [&] { wait(client->PostActivities(Activities(a.at(0)))); }},
        {"DeleteActivity", [&] { wait(client->DeleteActivity(Activities(a.at(0)).at(0))); }},
        {"DeleteActivities", [&] { wait(client->DeleteActivities(Activities(a.at(0)))); }},
        {"GetPowerlineRisk", [&] { wait(client->GetPowerlineRisk(Snapshot(a.at(0)), std::stoll(a.at(1)))); }},
        {"GetShapes", [&] { wait(client->GetShapes(a.at(0), a.at(1))); }},
        {"GetLidarProduct", [&] { wait(client->GetLidarProduct(a.at(0), std::stoi(a.at(1)))); }},
        {"GetEndangeredPowerlineIds", [&] { client->GetEndangeredPowerlineIds(Snapshot(a.at(0))); }},
        {"TerminateTask", [&] { client->TerminateTask(Data::Uuid::FromString(a.at(0))); }},
        {"PostWork",
         [&] {
             // Each argument becomes one command, so two arguments give a body with two items.
             std::vector<Tarsel::CommandItem> items;
             for (const std::string& command : a)
                 items.push_back({command, false});
             client->PostWork(items);
         }},
        {"DeleteLasFile", [&] { wait(client->DeleteLasFile(Data::Uuid::FromString(a.at(0)))); }},
        {"Logout",
         [&] {
             // Logout uses a token of its own. Whatever the server does with a token that logs
             // out, the "t" of the other cases is not affected.
             SignInAs(client, "lo");
             wait(client->Logout());
         }},
        {"GetApplicationVersion", [&] { client->GetApplicationVersion(); }},
    };
    const auto found = operations.find(operation);
    // The test that calls this catches the exception as well, so a misspelt name shows up there as
    // zero requests instead of one.
    if (found == operations.end())
        throw std::runtime_error("unknown operation " + operation);
    found->second();
}

// The six fields of a case are the operation, its arguments split by "|", the method, the path
// with its query, the Accept value and the body. A new operation needs a case line and an entry in
// RunOperation.
TEST_F(TarselCatalogueTest, RequestsAsTheCaseFileGivesThem) {
    for (const ZrTesting::CaseLine& line : ZrTesting::ReadCaseFiles("Tarsel", ".cases")) {
        SCOPED_TRACE(line.Where());
        ASSERT_EQ(line.Fields.size(), 6u);
        // A cleared log and a new client for each line make sure that the single request found
        // below belongs to this case and that no session state is carried over.
        g_server->ClearRequests();
        const auto client = SignedIn();
        // "_" stands for an empty argument, as does an empty field.
        std::vector<std::string> arguments =
            line.Fields[1].empty() ? std::vector<std::string>{""} : Split(line.Fields[1], '|');
        // Placeholders are cleared after splitting, so "a|_|b" becomes "a", "" and "b".
        for (std::string& argument : arguments)
            if (argument == "_")
                argument.clear();
        try {
            RunOperation(client, line.Fields[0], arguments);
        } catch (const std::exception& e) {
            // The answer is not what this test looks at; the request is.
        }
        const auto requests = Requests();
        // Exactly one request: an operation that first asks for something else, or sends twice,
        // fails here. The check is fatal because the lines below index the first entry.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Method, line.Fields[2]);
        EXPECT_EQ(requests[0].Path, line.Fields[3]);
        EXPECT_EQ(HeaderValues(requests[0], "Accept"), std::vector<std::string>{line.Fields[4]});
        // A "*" leaves the body text unchecked, for bodies that are not spelled out in the case
        // file. The field is still not empty, so the content type is checked below.
        if (line.Fields[5] != "*") {
            EXPECT_EQ(requests[0].Body, line.Fields[5]);
        }
        // The client is signed in for every case, so an empty list here shows that these three
        // operations leave the token out on purpose and not for lack of one.
        const bool open = line.Fields[0] == "GetFeatureInfo" || line.Fields[0] == "GetWfsFeatures" ||
                          line.Fields[0] == "GetApplicationVersion";
        const auto authorization = HeaderValues(requests[0], "Authorization");
        if (open) {
            EXPECT_TRUE(authorization.empty());
        } else {
            ASSERT_EQ(authorization.size(), 1u);
            // Configuration requests and the database connections go out with the service account,
            // the rest with the user's token. The prefix length follows the scheme: "Basic " has 6
            // characters, "Bearer " has 7.
            const bool service =
                line.Fields[0].find("Configuration") != std::string::npos || line.Fields[0] == "GetDatabaseConnections";
            EXPECT_EQ(authorization[0].substr(0, service ? 6 : 7), service ? "Basic " : "Bearer ");
        }
        if (!line.Fields[5].empty()) {
            EXPECT_EQ(HeaderValues(requests[0], "Content-Type"), std::vector<std::string>{"application/json"});
        }
    }
}

TEST_F(TarselCatalogueTest, HealthCheckIsFalseForAnErrorAndARefusedPort) {
    Configure(R"("answers": {"GET /api/healthcheck": {"status": 503}})");
    // The client is a temporary that goes away at the end of this statement, so the task must be
    // able to finish without the caller holding the client.
    const auto online = Connect()->IsServicesOnlineAsync();
    online.WaitAlertable();
    EXPECT_TRUE(online.IsCompleted());
    EXPECT_FALSE(online.GetValue());

    // A port nobody listens on: bound, then closed again.
    std::string refused;
    {
        // The second server only lends its port. It stops at the end of the block, and the address
        // that was copied out then refuses connections.
        ZrTesting::TarselServer other(ZR_TARSEL_SERVER_SCRIPT);
        ASSERT_TRUE(other.Start());
        refused = other.HttpAddress();
    }
    const auto offline = Connect(refused)->IsServicesOnlineAsync();
    offline.WaitAlertable();
    // A connection that cannot be made is told apart by the task's status, yet reading the value
    // still gives false and does not throw, so callers need no special handling.
    EXPECT_EQ(offline.GetStatus(), 5);
    EXPECT_FALSE(offline.GetValue());
}

// The server names no driver; the client puts its own in front of the string. The log is captured
// from the start because no part of the string may appear in it.
TEST_F(TarselCatalogueTest, DatabaseConnectionStringNamesTheLocalDriver) {
    ZrTesting::LogCapture log;
    const auto client = Connect();
    EXPECT_EQ(client->GetDatabaseConnectionString(), "Driver={ODBC Driver 17 for SQL Server};Server=db1;Database=op");
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/api/instance/configuration/database");
    EXPECT_EQ(HeaderValues(requests[0], "Authorization").at(0).substr(0, 6), "Basic ");

    // The driver is looked up at each call: the same client uses the new name for its next answer,
    // without a new connection object.
    client->SetDatabaseDriver("ODBC Driver 18 for SQL Server");
    WriteFile(g_server->Docs() / "database.json", R"({"connectionString": "Server=db1; Pwd={a;b}}c};Uid=op;;"})");
    // The value in braces is kept whole, with its semicolon and the doubled brace that stands for
    // one "}" in ODBC. The space before Pwd and the empty entries after Uid=op are dropped.
    EXPECT_EQ(client->GetDatabaseConnectionString(),
              "Driver={ODBC Driver 18 for SQL Server};Server=db1;Pwd={a;b}}c};Uid=op");
    // A repeated key: the last one holds, as Python's json reads it.
    WriteFile(g_server->Docs() / "database.json",
              R"({"connectionString": "Server=first", "other": 1, "connectionString": "Server=db2"})");
    EXPECT_EQ(client->GetDatabaseConnectionString(), "Driver={ODBC Driver 18 for SQL Server};Server=db2");
    EXPECT_FALSE(log.Contains("db1"));
    EXPECT_FALSE(log.Contains("a;b"));
    // The server outlives this test, so its changed document has to go or later tests would be
    // answered from it.
    std::filesystem::remove(g_server->Docs() / "database.json");
}

TEST_F(TarselCatalogueTest, DatabaseConnectionStringFailures) {
    struct Case {
        const char* answer;
        const char* error;
    };
    // Driver, DSN, FileDsn and SaveFile are refused with one message whatever their letter case,
    // since the client sets the driver itself. An open brace or an entry without "=" makes the
    // string invalid. A NUL inside a value is reported with its key, here Server or Pwd; one
    // outside a value only makes the string invalid.
    const Case cases[] = {
        {R"({"status": 200, "body": {"other": 1}})", "Key connectionString does not exist!"},
        {R"({"status": 200, "body": "[1"})", "Json content is not valid!"},
        {R"({"status": 401, "body": "no"})",
         "Failed to connect to the tarsel services which is required for app to launch"},
        {R"({"status": 200, "body": {"connectionString": "DRIVER={x};Server=a"}})",
         "Database connection string from the server names a driver"},
        {R"({"status": 200, "body": {"connectionString": "Server=a;dsn=b"}})",
         "Database connection string from the server names a driver"},
        {R"({"status": 200, "body": {"connectionString": "Server=a;FileDsn=b"}})",
         "Database connection string from the server names a driver"},
        {R"({"status": 200, "body": {"connectionString": "Server=a;SaveFile=b"}})",
         "Database connection string from the server names a driver"},
        {R"({"status": 200, "body": {"connectionString": "Server=a;Pwd={open"}})",
         "Database connection string from the server is not valid"},
        {R"({"status": 200, "body": {"connectionString": "Server"}})",
         "Database connection string from the server is not valid"},
        // A NUL would cut the text where the driver reads it.
        {R"({"status": 200, "body": {"connectionString": "Server=a\u0000;Pwd=b"}})",
         "Database connection string from the server holds a NUL character in the value of Server"},
        {R"({"status": 200, "body": {"connectionString": "Server=a;Pwd={x;\u0000y}"}})",
         "Database connection string from the server holds a NUL character in the value of Pwd"},
        {R"({"status": 200, "body": {"connectionString": "Server=a;\u0000"}})",
         "Database connection string from the server is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Configure(std::string(R"("answers": {"GET /api/instance/configuration/database": )") + c.answer + "}");
        // A new capture for each case ties the log check below to this failure alone. An error
        // must be reported without quoting the string from the server.
        ZrTesting::LogCapture log;
        ZR_EXPECT_THROW_MESSAGE(Connect()->GetDatabaseConnectionString(), c.error);
        EXPECT_FALSE(log.Contains("Server=a"));
    }
}

TEST_F(TarselCatalogueTest, ApplicationVersionReadsFourNumbers) {
    struct Case {
        const char* body;
        Tarsel::ApplicationVersion version;
        const char* error;
    };
    // Each part is read as a number as far as it goes: "x" gives 0, "7b" gives 7, a leading space
    // is skipped, a sign is kept, and 99999999999 stops at the largest 32-bit value. A fifth part
    // is ignored, while fewer than four parts is an error.
    const Case cases[] = {
        {"2.5.0.31", {2, 5, 0, 31}, nullptr},    {"2.5.0.31.7", {2, 5, 0, 31}, nullptr},
        {"2.x.0.1", {2, 0, 0, 1}, nullptr},      {" 3.-1.7b.99999999999", {3, -1, 7, 2147483647}, nullptr},
        {"2.5", {}, "invalid vector subscript"}, {"", {}, "invalid vector subscript"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        WriteFile(g_server->Docs() / "version.txt", c.body);
        if (c.error != nullptr) {
            // The message and the exception type are checked by separate calls, so a failing body
            // is requested twice.
            ZR_EXPECT_THROW_MESSAGE(Connect()->GetApplicationVersion(), c.error);
            EXPECT_THROW(Connect()->GetApplicationVersion(), std::out_of_range);
        } else {
            EXPECT_EQ(Connect()->GetApplicationVersion(), c.version);
        }
    }
    std::filesystem::remove(g_server->Docs() / "version.txt");
    // The body holds a readable version on purpose: the status has to be looked at first, or an
    // error page could pass as a version.
    Configure(R"("answers": {"GET /api/application/version": {"status": 503, "body": "1.2.3.4"}})");
    ZR_EXPECT_THROW_MESSAGE(Connect()->GetApplicationVersion(), "Server version request failed: 503");
}

// These calls only build text, so nothing has to listen at the address. The path is appended to
// the address as configured, with no slash put in between: a base that should be a folder of its
// own has to end in one.
TEST_F(TarselCatalogueTest, LinksKeepTheConfiguredAddress) {
    const auto slash = Connect("http://127.0.0.1:9/api/");
    const auto bare = Connect("http://127.0.0.1:9/api");
    const Tarsel::ApplicationVersion version{1, 4, 2, 7};
    EXPECT_EQ(slash->GetReleaseUrl(version), "http://127.0.0.1:9/api/application/releases/1.4.2.7");
    EXPECT_EQ(bare->GetReleaseUrl(version), "http://127.0.0.1:9/apiapplication/releases/1.4.2.7");
    EXPECT_EQ(slash->GetReleaseInstallerLink(version),
              "ms-appinstaller:?source=http://127.0.0.1:9/api/application/releases/1.4.2.7");
    EXPECT_EQ(slash->GetWmsCapabilitiesUrl(),
              "http://127.0.0.1:9/api/gis/tarsel/wms?VERSION=1.3.0&REQUEST=Getcapabilities");
    // The UUID is given in braces with a capital A and appears in the link in lower case without
    // braces.
    EXPECT_EQ(
        slash->GetSnapshotWmsCapabilitiesUrl(Data::Uuid::FromString("{6F1C2A3B-0000-4000-8000-00000000000A}")),
        "http://127.0.0.1:9/api/gis/6f1c2a3b-0000-4000-8000-00000000000a/wms?VERSION=1.3.0&REQUEST=Getcapabilities");
    // The file path is a single query value, so its colon, slashes, space and "&" are encoded. A
    // bare "&" would end the value after "a b".
    EXPECT_EQ(slash->GetDataSourceFileUrl("C:/data/a b&c.gpkg"),
              "http://127.0.0.1:9/api/datasources/data?filePath=C%3A%2Fdata%2Fa%20b%26c.gpkg");
    // The address comes back in parts as well: server is the scheme, host and port, and basePath
    // is what follows.
    const Tarsel::ServicesUrl copy = bare->GetServiceUrl();
    EXPECT_EQ(copy.url, "http://127.0.0.1:9/api");
    EXPECT_EQ(copy.server, "http://127.0.0.1:9");
    EXPECT_EQ(copy.basePath, "/api");
    EXPECT_EQ(copy.valid, 1);
}

// Letters, digits and "-", "_", ".", "~" stay as they are; other characters are encoded byte by
// byte, so the two UTF-8 bytes of "č" give %C4%8D. An encoded slash or question mark cannot split
// the path or start a query.
TEST_F(TarselCatalogueTest, ArgumentsArePercentEncodedAndControlCharactersRefused) {
    EXPECT_EQ(Tarsel::impl::EncodeArgument("Parcele"), "Parcele");
    EXPECT_EQ(Tarsel::impl::EncodeArgument("a b/../x?y"), "a%20b%2F..%2Fx%3Fy");
    EXPECT_EQ(Tarsel::impl::EncodeArgument("\xC4\x8D"), "%C4%8D");
    EXPECT_EQ(Tarsel::impl::EncodeArgument("A-z_0.9~%&=#+"), "A-z_0.9~%25%26%3D%23%2B");
    const auto client = SignedIn();
    // The refusal comes out of the call itself and not through the returned task, before a request
    // is made.
    ZR_EXPECT_THROW_MESSAGE(client->GetDataSource("a\nb"), "Request argument holds a control character");
    // The length is given because the literal would otherwise end at its NUL and the test would
    // only send "a".
    ZR_EXPECT_THROW_MESSAGE(client->GetWfsFeatures(std::string("a\0b", 3)),
                            "Request argument holds a control character");
    ZR_EXPECT_THROW_MESSAGE(client->GetActivities(2020, std::nullopt, "L\x7f"),
                            "Request argument holds a control character");
    EXPECT_TRUE(Requests().empty());
}

TEST_F(TarselCatalogueTest, ActivitiesWithoutKeyFailUnsent) {
    const auto client = SignedIn();
    std::vector<Tarsel::Activity> activities = Activities("k1");
    // The added activity has no key. In the list it stands after a good one, so the batch calls
    // below have to notice it before they send anything for "k1".
    activities.emplace_back();
    EXPECT_THROW(client->DeleteActivity(activities[1]), std::bad_optional_access);
    EXPECT_THROW(client->DeleteActivities(activities), std::bad_optional_access);
    EXPECT_THROW(client->SynchronizeActivities(activities, "", true), std::bad_optional_access);
    // A batch with one missing key fails as a whole; no part of it reaches the server.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(TarselCatalogueTest, ActivityPostCarriesOneObjectPerActivity) {
    const auto client = SignedIn();
    auto activities = Activities("k1,k2");
    activities[1].description = "b";
    const auto status = client->PostActivities(activities);
    status.WaitAlertable();
    EXPECT_EQ(status.GetValue(), 200);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The body is parsed and written out again in compact form, so the searches below do not
    // depend on the spacing the client uses.
    const Data::JsonDocument body = Data::JsonDocument::Parse(requests[0].Body);
    ASSERT_TRUE(body.IsValid());
    const std::string text = body.GetCompactText();
    EXPECT_EQ(text.front(), '[');
    // The objects stand in the array in the order of the activities passed in.
    EXPECT_LT(text.find(R"("key":"k1")"), text.find(R"("key":"k2")"));
    EXPECT_NE(text.find(R"("description":"b")"), std::string::npos);
}

TEST_F(TarselCatalogueTest, EndangeredPowerlineIdsNeedAnArrayOfIntegers) {
    // A bad answer fails with its reason: an empty set would say that nothing is endangered.
    struct Case {
        const char* answer;
        // A set, so the answer [3, 3, 7] gives 3 and 7 once each.
        std::set<std::int64_t> ids;
        const char* error; // the start of the failure's message (and of the one ERROR line), or none
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it passes only if the numbers
    // are read as integers. -0 counts as an integer and -0.0 does not. One wrong element rejects
    // the whole answer, and the status comes before the body: a 404 with "[]" is a failure, not an
    // empty set.
    const Case cases[] = {
        {R"({"body": [3, 3, 7]})", {3, 7}, nullptr},
        {R"({"body": [9007199254740993]})", {9007199254740993}, nullptr},
        {R"({"body": []})", {}, nullptr},
        {R"({"body": [-0, 0]})", {0}, nullptr},
        {R"({"body": {}})", {}, "Invalid response: Not array!"},
        {R"({"body": "no json", "contentType": "text/plain"})", {}, "Invalid response: Not array!"},
        {R"({"body": [3, "7"]})", {}, "Invalid response: Not an array of integers!"},
        {R"({"body": [5, "x"]})", {}, "Invalid response: Not an array of integers!"},
        {R"({"body": [3, 7.5]})", {}, "Invalid response: Not an array of integers!"},
        {R"({"body": [5, 1.5]})", {}, "Invalid response: Not an array of integers!"},
        {R"({"body": [-0, 0, -0.0]})", {}, "Invalid response: Not an array of integers!"},
        {R"({"body": [1, null]})", {}, "Invalid response: Not an array of integers!"},
        {R"({"status": 500, "body": "broken"})", {}, "Invalid response: the server answered 500: broken"},
        {R"({"status": 404, "body": "[]"})", {}, "Invalid response: the server answered 404: []"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Configure(std::string(R"("answers": {"GET /api/assessment/risk/powerlines": )") + c.answer + "}");
        ZrTesting::LogCapture log;
        if (c.error == nullptr) {
            EXPECT_EQ(SignedIn()->GetEndangeredPowerlineIds(std::nullopt), c.ids);
            EXPECT_TRUE(log.Messages(Platform::Logger::LevelError, "Invalid response").empty());
            continue;
        }
        const std::string error = ZrTesting::ErrorOf([&] { SignedIn()->GetEndangeredPowerlineIds(std::nullopt); });
        // rfind with position 0 matches only at the start, so the message may go on after the
        // expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        const auto errors = log.Messages(Platform::Logger::LevelFatal, "Invalid response");
        // One failure gives one log line, with the same beginning as the exception's message.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
    }
}

TEST_F(TarselCatalogueTest, BytesAndDocumentsComeThrough) {
    // The bytes hold a NUL and 0xff, and the length 7 is given because of the NUL. Treating the
    // answer as text anywhere on its way would shorten or change it.
    const std::string risk("GPKG\0\x01\xff", 7);
    WriteFile(g_server->Files() / "risk.gpkg", risk);
    WriteFile(g_server->Docs() / "history.json", R"([{"n":1},{"n":2},{"n":3}])");
    const auto client = SignedIn();
    const auto bytes = client->GetPowerlineRisk(std::nullopt, 42);
    bytes.WaitAlertable();
    const auto array = bytes.GetValue();
    // The size check is fatal, since the line after it reads that many bytes from the array.
    ASSERT_EQ(array->GetSize(), risk.size());
    EXPECT_EQ(std::string(static_cast<const char*>(array->GetData()), array->GetSize()), risk);
    // With both arguments 1 the second of the three entries comes back: counting starts at 0.
    const auto page = client->GetTaskHistory(1, 1);
    page.WaitAlertable();
    EXPECT_EQ(Data::JsonDocument(page.GetValue()).GetCompactText(), R"([{"n":2}])");
    // A missing product fails the task.
    const auto product = client->GetLidarProduct("a", 1);
    // Waiting for a failed task does not throw; the failure is read from the task afterwards.
    product.WaitAlertable();
    EXPECT_TRUE(product.IsFailed());
}

TEST_F(TarselCatalogueTest, LogoutClearsTheSessionAlsoWhenTheAnswerIsDropped) {
    // The server takes the request and closes the connection without an answer, so the client
    // cannot know whether the logout was carried out.
    Configure(R"("answers": {"GET /api/user/logout": {"drop": true}})");
    const auto client = SignedIn();
    const auto task = client->Logout();
    task.WaitAlertable();
    // The local session goes even though the logout got no answer. The next call is then refused
    // by the client itself, without asking the server.
    EXPECT_FALSE(client->HasAccessToken());
    EXPECT_TRUE(client->GetSession().userName.empty());
    ZR_EXPECT_THROW_MESSAGE(client->GetRunningTasks(), "Invalid access token. User not authorized");
    // The HTTP layer may try a dropped exchange once more; each try carried the session.
    const auto requests = Requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests)
        EXPECT_EQ(HeaderValues(request, "Authorization"), std::vector<std::string>{"Bearer t"});
    // Without a session nothing is sent, and the session stays cleared.
    g_server->ClearRequests();
    ZR_EXPECT_THROW_MESSAGE(client->Logout(), "Invalid access token. User not authorized");
    EXPECT_TRUE(Requests().empty());
}

// The answer is taken as text and not decoded as JSON: the quotes at its ends go, and what is
// between them stays as it was sent.
TEST_F(TarselCatalogueTest, PostWorkReturnsTheTextBetweenTheQuotes) {
    struct Case {
        const char* body;
        const char* result;
    };
    // Three quotes leave nothing, a body without quotes comes back unchanged, and a quote inside
    // keeps its backslash. The texts carry one extra level of escapes because they are pasted into
    // a JSON string below.
    const Case cases[] = {
        {R"(\"4c1d-77\")", "4c1d-77"}, {"", ""}, {R"(\"\"\")", ""}, {R"(\"a\\\"b\")", R"(a\"b)"}, {"plain", "plain"}};
    const std::vector<Tarsel::CommandItem> items{{"Tarsel.Module.Lidar -a", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Configure(
            std::string(R"("answers": {"POST /api/tasks/run/worker": {"contentType": "application/json", "body": ")") +
            c.body + "\"}}");
        EXPECT_EQ(SignedIn()->PostWork(items), c.result);
    }
    // The stand-in's own answer: a new task's UUID.
    Configure("");
    EXPECT_EQ(Data::Uuid::FromString(SignedIn()->PostWork(items)).IsEmpty(), false);
    // The message is fixed: neither the status nor the body of the answer appears in it, unlike
    // the LAS transfers.
    Configure(R"("answers": {"POST /api/tasks/run/worker": {"status": 500, "body": "x"}})");
    ZR_EXPECT_THROW_MESSAGE(SignedIn()->PostWork(items), "Failed to refresh remote products");
    // The log is cleared so that the empty list below speaks for the call without a session only.
    g_server->ClearRequests();
    ZR_EXPECT_THROW_MESSAGE(Connect()->PostWork(items), "Invalid access token. User not authorized");
    EXPECT_TRUE(Requests().empty());
}

TEST_F(TarselCatalogueTest, TerminateTaskNeeds200) {
    // The same UUID is written out in the configured path below; the two have to be changed
    // together.
    const Data::Uuid id = Data::Uuid::FromString("6f1c2a3b-0000-4000-8000-00000000000b");
    EXPECT_NO_THROW(SignedIn()->TerminateTask(id));
    Configure(
        R"("answers": {"GET /api/tasks/6f1c2a3b-0000-4000-8000-00000000000b/terminate": {"status": 204, "body": ""}})");
    // 204 is a success code in HTTP too, but only 200 counts as a terminated task.
    ZR_EXPECT_THROW_MESSAGE(SignedIn()->TerminateTask(id), "Failed to terminate task with taskId");
}

TEST_F(TarselCatalogueTest, LasFilesGoUpAndComeBackWhole) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // 3 MiB and 17 bytes: the odd remainder leaves a last block that does not fill a buffer, where
    // a transfer in blocks would lose or repeat bytes.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    // Only the last extension is removed for the request, so this file must arrive under the name
    // "a.b".
    const std::filesystem::path local = m_folder / "a.b.las";
    WriteFile(local, bytes);
    const Data::Uuid id = Data::Uuid::FromString("6f1c2a3b-0000-4000-8000-0000000000aa");
    const auto client = SignedIn();
    ZrTesting::LogCapture log;
    // The source name has a space, a slash and a letter outside ASCII, which must arrive as %20,
    // %2F and %C4%8D. The CRS is sent as its EPSG number.
    client->UploadLasFile(id, "survey 2024/č", local, Crs(3794));
    EXPECT_TRUE(log.Contains("Upload of " + local.string() + " succeeded"));
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "PUT");
    EXPECT_EQ(requests[0].Path,
              "/api/Lidar/6f1c2a3b-0000-4000-8000-0000000000aa?srid=3794&source=survey%202024%2F%C4%8D&filename=a.b");
    EXPECT_EQ(HeaderValues(requests[0], "Authorization"), std::vector<std::string>{"Bearer t"});
    EXPECT_EQ(HeaderValues(requests[0], "Content-Type"), std::vector<std::string>{"application/octet-stream"});
    // The full length is announced, so the file is not sent in chunks of unknown total.
    EXPECT_EQ(HeaderValues(requests[0], "Content-Length"), std::vector<std::string>{std::to_string(bytes.size())});
    EXPECT_EQ(HeaderValues(requests[0], "User-Agent"), std::vector<std::string>{"HttpClient/1.0"});
    // The server files the data under the UUID; the local file name is only passed along in the
    // query.
    const std::filesystem::path stored = g_server->Root() / "lidar" / "6f1c2a3b-0000-4000-8000-0000000000aa.las";
    EXPECT_EQ(Sha256(ReadFile(stored)), Sha256(bytes));

    const std::filesystem::path back = m_folder / "back.las";
    // The target exists with other content and an unusual mode, so the download has to replace the
    // first and keep the second.
    WriteFile(back, "old");
    ::chmod(back.c_str(), 0640);
    client->DownloadLasFile(id, back);
    EXPECT_EQ(Sha256(ReadFile(back)), Sha256(bytes));
    // A replaced file keeps its mode; a new one gets the umask's.
    struct stat replaced {};
    ASSERT_EQ(::stat(back.c_str(), &replaced), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    const std::filesystem::path fresh = m_folder / "fresh.las";
    // The umask belongs to the whole process, so it is set for this one download and put back at
    // once. With 022 a new file gets 0666 without the group and other write bits, which is 0644.
    const mode_t mask = ::umask(022);
    client->DownloadLasFile(id, fresh);
    ::umask(mask);
    struct stat created {};
    ASSERT_EQ(::stat(fresh.c_str(), &created), 0);
    EXPECT_EQ(created.st_mode & 07777, 0644u);
    // Removed so that the count below has a fixed answer: the uploaded file and back.las, two
    // entries.
    std::filesystem::remove(fresh);
    EXPECT_TRUE(log.Contains("Download succeeded: [" + back.string() + "]"));
    requests = Requests();
    // One upload and two downloads, with no extra request to look up the file first.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].Path, "/api/Lidar/6f1c2a3b-0000-4000-8000-0000000000aa/file.las");
    EXPECT_EQ(HeaderValues(requests[1], "Authorization"), std::vector<std::string>{"Bearer t"});
    // No temporary file is left beside the target.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_folder))
        ++entries;
    EXPECT_EQ(entries, 2u);

    const auto removed = client->DeleteLasFile(id);
    removed.WaitAlertable();
    // The task's own result is not read; the file missing from the server's folder is the proof
    // that the request did its work.
    EXPECT_FALSE(std::filesystem::exists(stored));
}

TEST_F(TarselCatalogueTest, LasTransferEdges) {
    const auto client = SignedIn();
    const Data::Uuid id = Data::Uuid::FromString("6f1c2a3b-0000-4000-8000-0000000000bb");
    // An empty file without extension.
    const std::filesystem::path empty = m_folder / "tile_12";
    // With nothing to send, the length must still be announced as 0, and a name without an
    // extension is passed on whole.
    WriteFile(empty, "");
    client->UploadLasFile(id, "s", empty, Crs(3794));
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/api/Lidar/6f1c2a3b-0000-4000-8000-0000000000bb?srid=3794&source=s&filename=tile_12");
    EXPECT_EQ(HeaderValues(requests[0], "Content-Length"), std::vector<std::string>{"0"});
    EXPECT_TRUE(requests[0].Body.empty());

    // A download answered 404 leaves the file as it was.
    const std::filesystem::path existing = m_folder / "keep.las";
    WriteFile(existing, "keep me");
    // Nothing was uploaded under this UUID, so the server answers 404. The target may be replaced
    // only after a good answer, or the old file would be lost.
    const std::string missing = "6f1c2a3b-0000-4000-8000-0000000000cc";
    ZR_EXPECT_THROW_MESSAGE(client->DownloadLasFile(Data::Uuid::FromString(missing), existing),
                            "Download of " + existing.string() + " failed! Status(404), Message: No such LiDAR file");
    EXPECT_EQ(ReadFile(existing), "keep me");
    // A target that cannot be written fails the download.
    EXPECT_THROW(client->DownloadLasFile(id, m_folder / "no" / "such" / "x.las"), std::runtime_error);

    // A refused upload, and a file that cannot be read (nothing is sent).
    Configure(
        R"("answers": {"PUT /api/Lidar/6f1c2a3b-0000-4000-8000-0000000000bb?srid=3794&source=s&filename=tile_12": {"status": 409, "body": "exists"}})");
    // The status and the server's text both reach the message. The configured answer is found by
    // the whole path with its query, so it breaks if the order of the parameters changes.
    ZR_EXPECT_THROW_MESSAGE(client->UploadLasFile(id, "s", empty, Crs(3794)),
                            "Upload of " + empty.string() + " failed! Status(409), Message: exists");
    g_server->ClearRequests();
    ZR_EXPECT_THROW_MESSAGE(client->UploadLasFile(id, "s", m_folder / "absent.las", Crs(3794)),
                            "Failed to read data from file: [" + (m_folder / "absent.las").string() +
                                "] Maybe it was in use?");
    // A folder can be opened for reading on Linux but gives no data, so it has to end in the same
    // message as a missing file.
    ZR_EXPECT_THROW_MESSAGE(client->UploadLasFile(id, "s", m_folder, Crs(3794)),
                            "Failed to read data from file: [" + m_folder.string() + "] Maybe it was in use?");
    // Before sign-in there is no token: nothing is sent.
    ZR_EXPECT_THROW_MESSAGE(Connect()->UploadLasFile(id, "s", empty, Crs(3794)),
                            "Invalid access token. User not authorized");
    ZR_EXPECT_THROW_MESSAGE(Connect()->DownloadLasFile(id, existing), "Invalid access token. User not authorized");
    // Covers the calls since the log was cleared: two unreadable sources and two clients without a
    // session.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(TarselCatalogueTest, UpdateIsStoredOnlyFromA200Answer) {
    // The update is stored below the user's data folder, which this variable moves into the test's
    // own folder. It holds for the whole process and is therefore unset at the end.
    setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    const std::string package("PK\x03\x04 package", 12);
    WriteFile(g_server->Files() / "release-1.4.2.7.msix", package);
    const auto client = Connect();
    const std::string path = client->DownloadUpdate({1, 4, 2, 7});
    EXPECT_EQ(std::filesystem::path(path).filename(), "Update.msix");
    // The package lies one folder below the data folder, so two steps up from the file lead back
    // to it.
    EXPECT_EQ(std::filesystem::path(path).parent_path().parent_path(), m_folder);
    EXPECT_EQ(ReadFile(path), package);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/api/application/releases/1.4.2.7");
    // The client never signed in: an update can be fetched without a user.
    EXPECT_TRUE(HeaderValues(requests[0], "Authorization").empty());

    ZR_EXPECT_THROW_MESSAGE(client->DownloadUpdate({9, 9, 9, 9}), "Update download failed: 404");
    Configure(R"("answers": {"GET /api/application/releases/1.4.2.8": {"status": 200, "body": ""}})");
    // Status 200 alone is not enough; an empty body is refused as well.
    ZR_EXPECT_THROW_MESSAGE(client->DownloadUpdate({1, 4, 2, 8}),
                            "Update download failed: the answer holds no package");
    // Both failed downloads left the stored package as it was, so a bad answer cannot replace a
    // good update.
    EXPECT_EQ(ReadFile(path), package);
    unsetenv("XDG_DATA_HOME");
}

// The operations stand in the interface in the order of the catalogue.
TEST(TarselServicesInterface, SlotsStandInCatalogueOrder) {
    using S = Tarsel::ITarselServices;
    // In the Itanium C++ ABI, as on x86-64, a pointer to a virtual member is two words, and the
    // first is 1 plus the method's byte offset in the virtual table. A value of 17 thus means (17
    // - 1) / 8 = slot 2. memcpy is used because such a pointer cannot be cast to an integer.
    const auto slot = [](auto member) {
        static_assert(sizeof(member) == 2 * sizeof(std::ptrdiff_t));
        std::ptrdiff_t value[2];
        std::memcpy(value, &member, sizeof value);
        return (value[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
    };
    // Pairs of catalogue number and slot in the virtual table. Callers built against the interface
    // find a method by its slot, so moving a declaration breaks them without a compile error.
    const std::vector<std::pair<int, std::ptrdiff_t>> slots = {
        {1, slot(&S::GetDatabaseConnectionString)},
        {2, slot(&S::GetApplicationVersion)},
        {3, slot(&S::IsServicesOnlineAsync)},
        {6, slot(&S::GetRunningTasks)},
        {7, slot(&S::GetTaskHistory)},
        {8, slot(&S::GetSnapshots)},
        {9, slot(&S::GetFeatureInfo)},
        {10, slot(&S::GetAuthenticationConfiguration)},
        {11, slot(&S::GetPipelineConfiguration)},
        {12, slot(&S::GetSystemConfiguration)},
        {13, slot(&S::GetActivities)},
        {14, slot(&S::GetActivitiesByTypeAndStatus)},
        {15, slot(&S::GetPowerlineActivities)},
        {16, slot(&S::GetRelatedActivities)},
        {17, slot(&S::SynchronizeActivities)},
        {18, slot(&S::GetDataSources)},
        {19, slot(&S::GetLidarDataSources)},
        {20, slot(&S::GetDataSource)},
        {21, slot(&S::GetDatabaseConnections)},
        {22, slot(&S::GetWfsFeatures)},
        {23, slot(&S::PostActivities)},
        {24, slot(&S::DeleteActivity)},
        {25, slot(&S::DeleteActivities)},
        {26, slot(&S::GetReleaseUrl)},
        {27, slot(&S::GetReleaseInstallerLink)},
        {28, slot(&S::GetSnapshotWmsCapabilitiesUrl)},
        {29, slot(&S::GetWmsCapabilitiesUrl)},
        {30, slot(&S::DownloadUpdate)},
        {31, slot(&S::GetDataSourceFileUrl)},
        {32, slot(&S::GetServiceUrl)},
        {33, slot(&S::GetEndangeredPowerlineIds)},
        {34, slot(&S::GetPowerlineRisk)},
        {35, slot(&S::GetShapes)},
        {36, slot(&S::GetLidarProduct)},
        {37, slot(&S::PostWork)},
        {38, slot(&S::TerminateTask)},
        {50, slot(&S::DeleteLasFile)},
        {51, slot(&S::CreateAuthorizationHeaders)},
        {52, slot(&S::CreateServiceAuthorizationHeaders)},
        {54, slot(&S::Logout)},
        {55, slot(&S::UploadLasFile)},
        {56, slot(&S::DownloadLasFile)},
    };
    // Slots rise in catalogue order and neighbours in the catalogue are neighbours in the
    // table; the sign-in and raster operations (4, 5, 39 to 49, 53) go into the gaps.
    for (std::size_t i = 1; i < slots.size(); ++i) {
        // Names the later method of the failing pair by its catalogue number.
        SCOPED_TRACE(slots[i].first);
        EXPECT_GT(slots[i].second, slots[i - 1].second);
        // 36 and 37 must fill slots that follow each other, while from 38 to 50 the slot only has
        // to rise. A method declared between two neighbours therefore fails here even though the
        // order still holds.
        if (slots[i].first == slots[i - 1].first + 1) {
            EXPECT_EQ(slots[i].second, slots[i - 1].second + 1);
        }
    }
}

} // namespace
