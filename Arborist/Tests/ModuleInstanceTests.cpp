// The start-up road against the Tarsel stand-in, with a launch window that records what it is
// told and signs in by name, and the application context it leaves behind.
#include <Arb/VegetationModuleInstanceImpl.h>

#include "TarselServicesImpl.h"

#include <Core/ObjectImpl.h>
#include <Data/JsonDocument.h>
#include <Outside/Shell/ShellApi.h>
#include <Platform/Application.h>
#include <Platform/Logger.h>
#include <Platform/ProgramInfo.h>
#include <Tarsel/Json/ConfigurationJson.h>
#include <ZR/Data/ExpressionSolver/ExpressionFunction.h>
#include <ZR/Data/ExpressionSolver/ExpressionFunctionImplementator.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* ServicePassword = "Sv7hP8wJ9fE2hC8o";
// Shared by the recorder's sign-in and by the "users" entry that Prepare writes; the two must
// match for the sign-in to succeed.
constexpr const char* UserPassword = "Us3rPa55w0rd";

// What the road tells the launch window, in order, as "progress: …", "server: …", "database: …".
class LaunchRecorder final : public Core::impl::ObjectImpl<Arb::ILaunchInstance> {
public:
    // The four message setters append to this one list, so a test can check the order across the
    // progress line, the server line and the database line. With the database connected in the
    // background, a worker appends as well, and the list takes no lock: read it after
    // GetDatabase() has returned.
    std::vector<std::string> Lines;
    // This path, the log file path and the details flag are kept out of Lines, so the exact list
    // that the first test compares holds nothing but window texts.
    std::string RememberMePath;
    std::string LogFilePath;
    // Starts as false, so a start-up that ends early can be told by the flag still being false.
    bool DetailsAvailable = false;
    int Prompts = 0;
    // Empty: the prompt is cancelled.
    std::string UserName = "operator";
    // A copy of the settings as they stood when the prompt was called, so a test can look at them
    // after start-up is over.
    Tarsel::AuthenticationConfiguration PromptSettings;

    void SetProgressMessage(const std::string& text) override { Lines.push_back("progress: " + text); }
    void SetServer(const std::string& text) override { Lines.push_back("server: " + text); }
    void SetDatabase(const std::string& text) override { Lines.push_back("database: " + text); }
    void SetErrorMessage(const std::string& text) override { Lines.push_back("error: " + text); }
    void SetRememberMePath(const std::string& folder) override { RememberMePath = folder; }
    // Stands in for the login dialog: it signs in with UserName and the fixed password, blocks
    // until the answer arrives and turns the JSON answer into a user. An empty UserName returns a
    // default-constructed user without calling the services, and start-up takes that as a failed
    // log-in.
    Tarsel::User PromptForLogin(const Core::Ptr<Tarsel::ITarselServices>& services,
                                Tarsel::AuthenticationConfiguration& settings) override {
        // Counted before the check for cancelling, so a cancelled prompt still counts as one.
        ++Prompts;
        PromptSettings = settings;
        if (UserName.empty())
            return {};
        const auto task = services->AuthenticateUser(UserName, Tarsel::impl::MakeSecureString(UserPassword));
        // The task must have finished before its value is read on the next line.
        task.WaitAlertable();
        return Tarsel::Json::ToUser(Data::JsonDocument(task.GetValue()));
    }
    // This and WaitForClose do nothing, so no test blocks on a window that a person would have to
    // close.
    void Complete() override {}
    void SetLogFilePath(const std::string& path) override { LogFilePath = path; }
    void SetDetailsAvailable(bool available) override { DetailsAvailable = available; }
    void WaitForClose() override {}
    HWND GetWindowHandle() override { return nullptr; }
};

// Ignores the address and gives the same account for each server. It is passed as a function
// pointer, so it must keep this signature and cannot capture anything.
Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

// Begins with the default hooks and replaces just the one that creates the services. Tests that
// need more, such as a version or a question, change further members of the returned copy before
// they pass it to Build.
Arb::impl::StartupHooks TestHooks() {
    Arb::impl::StartupHooks hooks = Arb::impl::DefaultStartupHooks();
    hooks.CreateServices = [](const Tarsel::ServicesUrl& address, const std::string& driver) {
        auto services = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(address, 0, &TestAccount);
        // The driver name arrives as an argument of the hook and has to be passed on here, because
        // the services are built without it.
        services->SetDatabaseDriver(driver);
        return Core::Ptr<Tarsel::ITarselServices>(services);
    };
    return hooks;
}

// Returns the whole file byte for byte. A file that cannot be opened gives an empty string and no
// error, so a check that some text is absent means something only next to a check that other text
// is present; the log and trace tests below make both.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    // Replaces whatever the file held before. The temporary stream is closed at the end of this
    // statement, so the text is complete for the next reader, such as the server or a started
    // program. The folder must already exist, since the stream does not create it.
    std::ofstream(path, std::ios::binary) << text;
}

// "^[0-9a-f-]{36}_\d{8}T\d{6}Z\.log$"
bool IsLogFileName(const std::string& name) {
    // The parts are 36 characters of identifier, one underscore, 16 of time stamp and 4 of
    // extension, 57 together. The length is tested first, because substr would throw on a name
    // shorter than 36 characters.
    if (name.size() != 36 + 1 + 16 + 4 || name.substr(36, 1) != "_" || name.substr(name.size() - 4) != ".log")
        return false;
    // Each of the 36 characters may be a digit, a lower-case a to f or a dash, wherever it stands;
    // the places of the dashes are not checked, just as in the pattern above. The cast matters
    // because isdigit is undefined for negative char values.
    for (std::size_t i = 0; i < 36; ++i)
        if (!(std::isdigit(static_cast<unsigned char>(name[i])) || (name[i] >= 'a' && name[i] <= 'f') ||
              name[i] == '-'))
            return false;
    // For example "20240131T080910Z": digits at 0 to 7, T at 8, digits at 9 to 14 and Z at 15.
    const std::string stamp = name.substr(37, 16);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
        // One test per position: index 8 must be T, index 15 must be Z, and any other index must
        // be a digit. The form is checked, not the calendar, so a month of 99 would pass.
        if (i == 8 ? stamp[i] != 'T' : i == 15 ? stamp[i] != 'Z' : !digit)
            return false;
    }
    return true;
}

// Asks the logger of the process, not an instance. Several instances are built in one run and each
// has its own GetLogFile(), while the logger stays with the file it was started on, so this is
// where the logged text is found.
std::string LogFileInUse() { return Platform::Logger::GetAppLogger()->GetLogFilePath(); }

// A port on loopback that nothing listens on.
int ClosedPort() {
    // The socket is bound and closed without listen ever being called, so a connection to its port
    // is refused at once and does not have to time out.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port passed to bind is 0 and the system picks a free one; getsockname then
    // overwrites the structure with the port that was picked.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Holds the size of the buffer on the way in and the size of the address on the way out, so it
    // has to be set before the call.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order and has to be turned round before it is printed
    // into a connection string.
    return ntohs(address.sin_port);
}

// The arguments a stub opener was started with, one a line, once it has written them.
std::string WaitForFile(const std::filesystem::path& path) {
    // The opener runs as a process of its own, so its output may come after the start-up has
    // already ended. The wait polls every 20 ms for up to 20 seconds, on a clock that does not
    // jump when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // The ".done" file is created after the output is complete. Waiting for the output file
        // itself could return a half-written list.
        if (std::filesystem::exists(path.string() + ".done"))
            return ReadFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Returned as ordinary text, so the caller's substring check fails and shows this message
    // instead of an empty string.
    return "(nothing arrived)";
}

// A program that writes its folder and its arguments (each in brackets) next to itself.
void WriteRecordingProgram(const std::filesystem::path& program) {
    std::filesystem::create_directories(program.parent_path());
    // "$0" is the path the script was started by, so its output lands next to it as ".out",
    // followed by ".out.done" when finished. The quoted "$@" keeps an argument with spaces in one
    // piece, and the brackets show where each one begins and ends.
    WriteFile(program, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$0.out\"\n"
                       "touch \"$0.out.done\"\n");
    // Without the execute permission the program could not be started. The call replaces the whole
    // set of permissions, leaving read, write and execute for the owner alone.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

// The stand-in server and a data root of the suite's own; each test writes the documents and
// the configuration file it needs.
class StartupFixture {
public:
    // Runs once per suite, and the order counts: the temporary folder must exist before the data
    // root is pointed into it, and the data root must be set before any instance asks for the
    // application data folder. If it were not, the tests would write into the user's own data.
    static void Start() {
        Platform::Logger::InstallLogFrontEnd();
        ZrTesting::OdbcDrivers::Install();
        Root = std::make_unique<ZrTesting::TempFolder>();
        ::setenv("XDG_DATA_HOME", (Root->Path() / "data").c_str(), 1);
        ::unsetenv("TARSEL_SERVICE_FORCE_HTTP_CONNECT");
        Server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        // A server that does not start is dropped, and the null pointer is the signal on which
        // both SetUp methods skip their tests.
        if (!Server->Start())
            Server.reset();
        Opener = Root->Path() / "opener";
        WriteRecordingProgram(Opener);
        // From here on, pages and folders that the program opens go to the recording script and
        // not to the desktop. Opener is a static member, so the characters passed by pointer stay
        // valid after Start returns.
        ZRShell_SetOpener(Opener.c_str());
    }
    // May be called without a preceding Start, as happens when the Postgres suite has no database:
    // resetting an empty pointer does nothing. The opener is withdrawn first, because its script
    // lies in the folder that Root holds.
    static void Stop() {
        ZRShell_SetOpener(nullptr);
        Server.reset();
        Root.reset();
    }

    // The default answers of a working server: role 2 (LiDAR sources read), DEBUG logging.
    static void Prepare(const std::string& driver = "SQLite3", int role = 2, const std::string& more = "") {
        // Drops what earlier tests asked for, so RequestPaths lists the requests made since this
        // call.
        Server->ClearRequests();
        // The text of more is put directly before the closing brace, so it must be empty or begin
        // with a comma, as in `, "answers": {...}`. The role is a parameter because start-up
        // decides by it whether the LiDAR sources are asked for.
        Server->Configure(std::string(R"({"serviceUser": "Tarsel", "servicePassword": ")") + ServicePassword +
                          R"(", "users": {"operator": ")" + UserPassword + R"("},
            "user": {"uid": "7c1e5b0a-0000-4000-8000-000000000001", "loginName": "operator",
                     "fullName": "Ana Operater", "email": "", "userPrincipalName": "operator@test.lan",
                     "role": )" +
                          std::to_string(role) + R"(, "type": 1, "identityProviderName": "Internal"})" + more + "}");
        const std::filesystem::path docs = Server->Docs();
        // The first test checks these values from the other end: the tier "TEST" comes out as 3,
        // and the file and line flags reach the logger as true and false.
        WriteFile(docs / "system.json",
                  R"({"deploymentTier": "TEST", "logLevel": "DEBUG", "logShowFile": true, "logShowLine": false,
                      "logShowFunction": true, "managementAppUrl": "https://mx.test.lan/",
                      "documentationUrl": "https://docs.test.lan/", "manageActivitiesWithMx": true})");
        WriteFile(docs / "authentication.json",
                  R"({"basicAuthentication": true, "negotiateAuthentication": false, "securityPackage": "Negotiate",
                      "servicePrincipalName": "HTTP/localhost"})");
        WriteFile(docs / "pipeline.json", R"([{"name": "Nonexistent.Parameter", "value": "1"}])");
        WriteFile(docs / "lidardatasources.json",
                  R"([{"name": "Arhiv", "rootPath": "/srv/lidar", "scanRecursively": true, "readOnly": false}])");
        // SQLite's driver cannot open a file in a folder that is not there.
        WriteFile(docs / "database.json", R"({"connectionString": "Database=/nonexistent/folder/op.db"})");
        Configure(driver);
        // Output left over from an earlier test would satisfy WaitForFile at once and show the
        // wrong arguments. Removing a file that does not exist is no error.
        std::filesystem::remove(Opener.string() + ".out");
        std::filesystem::remove(Opener.string() + ".out.done");
    }

    // Can be called again after Prepare to change just the driver, as the test of the missing
    // driver does; the new file takes effect with the next Build, which reads its configuration
    // from this folder. The server must be running, as its address is written into the file.
    static void Configure(const std::string& driver) {
        WriteFile(Root->Path() / "Arborist.config.json",
                  R"({"DeploymentTier": "TEST", "Services.Url": ")" + Server->HttpAddress() +
                      R"(", "Database.OdbcDriver": ")" + driver +
                      R"(", "Database.OdbcDriverPage": "https://drivers.test.lan/odbc"})");
    }

    // The address in the form in which the start-up messages show it. The services' own settings
    // are compared with HttpAddress() instead.
    static std::string Base() { return "http://127.0.0.1:" + std::to_string(Server->Port()); }

    // The constructor of the instance runs the whole start-up. An error therefore comes out of
    // this call as an exception, and on return the recorder already holds all lines, except those
    // of a database connected in the background. The hooks are taken by value, so a caller may
    // pass the same set again.
    static Core::Ptr<Arb::impl::VegetationModuleInstanceImpl> Build(const Core::Ptr<LaunchRecorder>& launch,
                                                                    Arb::impl::StartupHooks hooks = TestHooks()) {
        const auto configuration = Core::MakeObject<Arb::impl::BramborConfigurationImpl>(Root->Path().string());
        return Core::MakeObject<Arb::impl::VegetationModuleInstanceImpl>(launch, nullptr, configuration,
                                                                         std::move(hooks));
    }

    static std::vector<std::string> RequestPaths() {
        std::vector<std::string> paths;
        // Gives one entry per request in the form "GET /api/user", in the order of the server's
        // log, so tests can compare order and presence alike.
        for (const ZrTesting::LoggedRequest& request : Server->Requests())
            paths.push_back(request.Method + " " + request.Path);
        return paths;
    }

    // Follows the XDG_DATA_HOME set in Start. The result has no slash at its end, which is why the
    // expected paths append "/Data/" and the like.
    static std::string DataRoot() { return Platform::Application::GetApplicationDataFolder().string(); }

    // Static and shared by the two suites, each of which fills these members in its set-up and
    // empties them in its tear-down.
    static inline std::unique_ptr<ZrTesting::TempFolder> Root;
    static inline std::unique_ptr<ZrTesting::TarselServer> Server;
    static inline std::filesystem::path Opener;
};

class ArboristStartupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartupFixture::Start(); }
    static void TearDownTestSuite() { StartupFixture::Stop(); }
    void SetUp() override {
        // Has to come before Prepare, which uses the server without checking it. The skip also
        // returns from SetUp, and the test body is then not run.
        if (!StartupFixture::Server)
            GTEST_SKIP() << "the Tarsel stand-in did not start";
        StartupFixture::Prepare();
        // Each test gets a fresh recorder, so lines and prompt counts start from nothing.
        Launch = Core::MakeObject<LaunchRecorder>();
    }
    Core::Ptr<LaunchRecorder> Launch;
};

TEST_F(ArboristStartupTest, TheRoadReportsItsStepsAndAsksTheServerInOrder) {
    // Created before Build, because the messages to be checked are logged while the constructor
    // runs.
    ZrTesting::LogCapture log;
    const auto instance = StartupFixture::Build(Launch);
    const std::string base = StartupFixture::Base();
    EXPECT_THAT(
        Launch->Lines,
        ElementsAre("progress: Priprava beležk", "server: ⌛ Strežnik: Povezujem...",
                    "progress: Vzpostavljanje povezave s strežnikom " + base, "server: ✔️ Strežnik: " + base,
                    "progress: Pridobivanje informacij o avtentikaciji s strežnikom in konfiguracije sistema...",
                    "progress: Priprava prostorskih projekcij",
                    "progress: Vzpostavljanje povezave s podatkovno bazo...",
                    "database: ⌛ Podatkovna baza: Povezujem...",
                    "database: ❌ Podatkovna baza: Napaka: Podatkovna baza ni dosegljiva!\nNekatere funkcije "
                    "orodja bodo onemogočene."));
    // ElementsAre demands the exact list, so an additional, missing or swapped request fails the
    // test. The configuration comes before the log-in, because the prompt needs the authentication
    // settings; the LiDAR sources come after it, because they depend on the user's role.
    EXPECT_THAT(StartupFixture::RequestPaths(),
                ElementsAre("GET /api/healthcheck", "GET /api/instance/configuration/system",
                            "GET /api/instance/configuration/authentication",
                            "GET /api/instance/configuration/pipeline", "GET /api/user/login", "GET /api/user",
                            "GET /api/lidar/datasources", "GET /api/instance/configuration/database"));
    EXPECT_EQ(Launch->RememberMePath, StartupFixture::DataRoot() + "/Data/");
    EXPECT_EQ(Launch->LogFilePath, instance->GetLogFile());
    EXPECT_TRUE(Launch->DetailsAvailable);
    EXPECT_EQ(Launch->Prompts, 1);
    // The value comes from authentication.json, which shows that the settings were read from the
    // server before the prompt opened.
    EXPECT_EQ(Launch->PromptSettings.servicePrincipalName, "HTTP/localhost");

    EXPECT_TRUE(log.Has(Platform::Logger::LevelInfo, "SecurityPackage: Negotiate"));
    EXPECT_TRUE(log.Has(Platform::Logger::LevelInfo, "ServicePrincpalName: HTTP/localhost"));
    EXPECT_TRUE(log.Has(Platform::Logger::LevelInfo, "Is BasicAuthentication: true"));
    EXPECT_TRUE(log.Has(Platform::Logger::LevelInfo, "Is NegotiateAuthentication: false"));
    // Just the beginning is compared; what follows the colon is left open.
    EXPECT_TRUE(log.HasStart(Platform::Logger::LevelError, "Database is disabled: "));
    // "DEBUG" is no level name of the server's: INFO.
    EXPECT_EQ(Platform::Logger::GetAppLogger()->GetLevel(), 4);
    EXPECT_TRUE(Platform::Logger::GetAppLogger()->GetIncludeFile());
    EXPECT_FALSE(Platform::Logger::GetAppLogger()->GetIncludeLine());

    // What the context holds afterwards.
    EXPECT_EQ(instance->GetDeploymentTier(), 3);
    EXPECT_EQ(instance->GetUserId(), "7c1e5b0a-0000-4000-8000-000000000001");
    EXPECT_EQ(instance->GetSecurityPackage(), "Negotiate");
    EXPECT_TRUE(instance->IsBasicAuthentication());
    EXPECT_FALSE(instance->IsNegotiateAuthentication());
    EXPECT_EQ(instance->GetManagementAppUrl(), "https://mx.test.lan/");
    EXPECT_EQ(instance->GetDocumentationUrl(), "https://docs.test.lan/");
    // The failed connection leaves an empty pointer and not an exception, and the rest of the
    // context is still usable.
    EXPECT_TRUE(instance->GetDatabase().IsEmpty());
    ASSERT_EQ(instance->GetLidarDataSources().size(), 1u);
    EXPECT_EQ(instance->GetLidarDataSources()[0].name, "Arhiv");
    EXPECT_EQ(instance->GetCrs()->GetSrsId(), 3794);
    EXPECT_FALSE(instance->GetServices().IsEmpty());
    EXPECT_FALSE(instance->GetToGeographic().IsEmpty());
    EXPECT_FALSE(instance->GetFromGeographic().IsEmpty());
    // The connection string is kept for the modules that connect themselves.
    EXPECT_EQ(instance->GetDatabaseConnectionString(), "Driver={SQLite3};Database=/nonexistent/folder/op.db");
    // The served pipeline.json names just "Nonexistent.Parameter", so this entry does not depend
    // on the server's list.
    EXPECT_TRUE(instance->GetParameters().count("assessment.spatialfilter.verticaloffset"));
}

TEST_F(ArboristStartupTest, TheContextAnswersEverySlot) {
    ZrTesting::LogCapture log;
    const auto instance = StartupFixture::Build(Launch);
    // The calls below go through the interface, as those of a module would, and so reach each
    // operation through its virtual slot.
    Tarsel::IModuleInstance& context = *instance;
    const std::string root = StartupFixture::DataRoot();

    // Operations Arborist does not provide: FATAL, then thrown.
    using Call = std::function<void()>;
    // Pairs each call with the text it is expected to throw. The same text must appear exactly
    // once in the log at the fatal level. Note the exclamation mark in the last entry, which the
    // others do not have.
    const std::pair<Call, const char*> missing[] = {
        {[&] { context.GetSystemPath(); }, "Not implemented"},
        {[&] { context.GetSqlPath(); }, "Not implemented"},
        {[&] { context.SetProgressMessage("x"); }, "Not implemented"},
        {[&] { context.Unzip("a.zip"); }, "Not implemented"},
        {[&] { context.GetIdentityProvidersJson(); }, "Not implemented!"},
    };
    for (const auto& [call, text] : missing) {
        // Cleared on each pass, since four entries share one text and the count of 1 would
        // otherwise take in the earlier calls.
        log.Clear();
        ZR_EXPECT_THROW_MESSAGE(call(), text);
        EXPECT_EQ(log.Count(Platform::Logger::LevelFatal, text), 1u) << text;
    }
    // The message spells out both types with their namespaces, so renaming or moving either of
    // them changes the expected text.
    ZR_EXPECT_THROW_MESSAGE(context.GetHostConsole(),
                            "Cannot cast to desired interface: Interface: struct Platform::Interfaces::IConsole "
                            "Implementation: struct Platform::Windows::Console::impl::ConsoleBase");

    const std::string program = Platform::Application::GetExecutableFolder();
    EXPECT_EQ(context.GetApplicationPath(), program);
    EXPECT_EQ(context.GetModulePath(), program);
    EXPECT_EQ(context.GetApplicationName(), Platform::Application::GetExecutableName());
    EXPECT_EQ(context.GetLogPath(), root + "/Log/");
    EXPECT_EQ(context.GetDataPath(), root + "/Data/");
    EXPECT_EQ(context.GetRasterPath(), root + "/Data/Raster/");
    EXPECT_EQ(context.GetShapePath(), root + "/Data/Shape/");
    EXPECT_EQ(context.GetFileStoragePath(), root + "/Data/FileStorage/");
    EXPECT_EQ(context.GetLidarMetadataPath(), root + "/Data/Lidar-metadata/");
    EXPECT_EQ(context.GetTempPath(), root + "/Temp/");
    // Start-up has already created these folders; the context does not merely name them. The file
    // storage folder is the exception: its path is given, but the folder is not on disk, as the
    // check after the loop shows.
    for (const std::string& folder : {context.GetLogPath(), context.GetDataPath(), context.GetRasterPath(),
                                      context.GetShapePath(), context.GetLidarMetadataPath(), context.GetTempPath()})
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    EXPECT_FALSE(std::filesystem::exists(context.GetFileStoragePath()));

    const std::filesystem::path logFile = context.GetLogFile();
    // parent_path drops the slash at the end, while GetLogPath() includes it, so it is added back
    // for the comparison.
    EXPECT_EQ(logFile.parent_path().string() + "/", context.GetLogPath());
    EXPECT_TRUE(IsLogFileName(logFile.filename().string())) << logFile;
    // The first 36 characters of the file name are the identifier of this very instance, which
    // ties a log file to the run that named it.
    EXPECT_EQ(logFile.filename().string().substr(0, 36), Data::Uuid(context.GetInstanceId()).ToString());
    // The first instance of a process starts the log; the logger keeps that file.
    EXPECT_TRUE(IsLogFileName(std::filesystem::path(LogFileInUse()).filename().string())) << LogFileInUse();
    EXPECT_TRUE(std::filesystem::exists(LogFileInUse()));

    const std::string first = context.NewUniqueName();
    const std::string second = context.NewUniqueName();
    EXPECT_NE(first, second);
    EXPECT_THAT(first, StartsWith("\\\\VEGETATION\\"));
    EXPECT_THAT(second, StartsWith("\\\\VEGETATION\\"));
    // The prefix is 13 characters once the escapes are resolved, and 36 more follow, so a name is
    // 49 characters long.
    EXPECT_EQ(first.size(), std::string("\\\\VEGETATION\\").size() + 36);

    EXPECT_FALSE(context.GetReservedFlag());
    EXPECT_FALSE(Data::Uuid(context.GetSecondInstanceId()).IsEmpty());
    EXPECT_FALSE(Data::Uuid(context.GetSecondInstanceId()) == Data::Uuid(context.GetInstanceId()));
    EXPECT_FALSE(context.GetOptionalId().has_value());
    EXPECT_TRUE(context.GetCommandLine().Arguments.empty());
    EXPECT_FALSE(context.GetCommandLine().Console.IsEmpty());
    // The command line and the catalogue are the instance's own: what one caller writes, the next reads.
    context.GetCommandLine().Arguments["view"] = "460000,100000";
    EXPECT_EQ(context.GetCommandLine().Arguments.at("view"), "460000,100000");
    context.GetCommandLine().Arguments.clear();
    // A reference into the catalogue and not a copy: the write below has to be visible to the
    // typed read through GetParameters().
    Tarsel::PipelineParameter& offset = context.GetParameters().at("assessment.spatialfilter.verticaloffset");
    // Kept so that the catalogue can be put back as it was once the write has been checked.
    const std::string kept = offset.value;
    offset.value = "7.5";
    // The text "7.5" is converted on reading. The value has an exact binary form, so comparing for
    // equality is sound.
    EXPECT_EQ(context.GetParameters().GetValue<double>("assessment.spatialfilter.verticaloffset"), 7.5);
    context.GetParameters().at("assessment.spatialfilter.verticaloffset").value = kept;
    EXPECT_EQ(context.GetDataAccessMode(), 0);
    EXPECT_EQ(context.GetReservedValue(), 0);
    EXPECT_EQ(context.GetReservedText(), "");
    EXPECT_EQ(context.GetReservedValue2(), 0);
    EXPECT_EQ(context.GetReservedValue3(), 0);
    EXPECT_EQ(context.GetLogger(), Platform::Logger::GetAppLogger());
    EXPECT_TRUE(context.GetApplicationInstance().IsEmpty());
    // The null console takes everything and shows nothing.
    context.GetCommandLine().Console->WriteUtf8("x", 1);

    // The archive: empty for live data, an all-zero identifier included.
    EXPECT_FALSE(instance->GetArchiveId().has_value());
    // Serves here merely as an identifier known not to be empty, which was checked further up.
    const Data::Structures::_UUID archive = context.GetSecondInstanceId();
    instance->SetArchiveId(archive);
    ASSERT_TRUE(instance->GetArchiveId().has_value());
    EXPECT_EQ(instance->GetArchiveId()->ToString(), Data::Uuid(archive).ToString());
    // The work modes read the open archive through the interface they hold.
    const std::optional<Data::Uuid> open = Arb::impl::OpenArchiveOf(instance.GetRaw());
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->ToString(), Data::Uuid(archive).ToString());
    instance->SetArchiveId(Data::Structures::_UUID{});
    EXPECT_FALSE(instance->GetArchiveId().has_value());
    EXPECT_FALSE(Arb::impl::OpenArchiveOf(instance.GetRaw()).has_value());
    EXPECT_EQ(instance->GetServiceSettings().url, StartupFixture::Server->HttpAddress());
}

TEST_F(ArboristStartupTest, UserGetNameGivesTheSignedInLoginName) {
    const auto instance = StartupFixture::Build(Launch);
    using namespace ZR::Data::ExpressionSolver::impl;
    // The cast gives null when the name is not registered and also when the function is of another
    // kind, so the assertion after it covers both before anything is called.
    const auto function = std::dynamic_pointer_cast<KindFunction<FunctionKind::TextFromNothing>>(
        ExpressionFunctionImplementator::Instance().Find("User.GetName"));
    ASSERT_TRUE(function);
    EXPECT_EQ(function->GetKind(), 18);
    // The served user has the full name "Ana Operater" and the login name "operator", so the
    // answer shows which of the two the function gives.
    EXPECT_EQ(function->Invoke(), "operator");
}

TEST_F(ArboristStartupTest, TheRestrictionsMetadataIsReadOnceAndKept) {
    const auto instance = StartupFixture::Build(Launch);
    // Written after start-up has finished: the document is first needed by the call below, not by
    // the constructor.
    WriteFile(StartupFixture::Server->Docs() / "datasource.json",
              R"({"id":4,"name":"Restrictions","description":"","sourceType":"Restriction",)"
              R"("sourceConnectionType":"Wfs","sourceConnection":{},"targetConnectionType":"None",)"
              R"("attributeMap":[{"alias":"Vrsta","attributeName":"Type"}],"isValid":true,"enabled":true,)"
              R"("inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"})");
    // Forgets the requests of the start-up, so that the list at the end shows just what the two
    // calls caused.
    StartupFixture::Server->ClearRequests();
    const auto first = instance->GetRestrictionsMetadata();
    const auto second = instance->GetRestrictionsMetadata();
    // Checked before the comparison, because two empty pointers would be equal as well.
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_EQ(first, second);
    EXPECT_THAT(StartupFixture::RequestPaths(), ElementsAre("GET /api/datasources/Restrictions"));
}

// The program's start: the constructor returns before the database is reached; the first use
// waits for the connection and then sees what a waited start sees.
TEST_F(ArboristStartupTest, ADatabaseConnectedInTheBackgroundIsWaitedForByItsFirstUse) {
    ZrTesting::LogCapture log;
    Arb::impl::StartupHooks hooks = TestHooks();
    // Moves the connection to a worker, so Build may return while it is still being tried.
    hooks.ConnectDatabaseInBackground = true;
    const auto instance = StartupFixture::Build(Launch, std::move(hooks));
    // This call must come before the recorder and the log are read. It waits for the worker, and
    // until then the database lines may not be there yet and the list may still be growing.
    EXPECT_TRUE(instance->GetDatabase().IsEmpty());
    // Read after the wait: the worker's lines come after the constructor's, as in a waited start.
    EXPECT_THAT(Launch->Lines, testing::Contains("database: ⌛ Podatkovna baza: Povezujem..."));
    EXPECT_EQ(Launch->Lines.back(), "database: ❌ Podatkovna baza: Napaka: Podatkovna baza ni dosegljiva!\nNekatere "
                                    "funkcije orodja bodo onemogočene.");
    EXPECT_TRUE(log.HasStart(Platform::Logger::LevelError, "Database is disabled: "));
    EXPECT_EQ(instance->GetDatabaseConnectionString(), "Driver={SQLite3};Database=/nonexistent/folder/op.db");
    EXPECT_EQ(StartupFixture::RequestPaths().back(), "GET /api/instance/configuration/database");
}

TEST_F(ArboristStartupTest, AnUnreachableServerEndsStartUp) {
    // Replaces the configuration that Prepare sent, so the health check answers 503. Nothing else
    // needs an answer, as start-up ends there, which the list of requests at the end confirms.
    StartupFixture::Server->Configure(R"({"answers": {"GET /api/healthcheck": {"status": 503}}})");
    const std::string base = StartupFixture::Base();
    ZR_EXPECT_THROW_MESSAGE(StartupFixture::Build(Launch),
                            "Strežnik ni dosegljiv! (" + base + ")\nKontaktirajte administratorja");
    // The last line stays in the window when the exception leaves the constructor, so the user
    // sees the server marked as failed.
    EXPECT_EQ(Launch->Lines.back(), "server: ❌ Strežnik: Napaka! Strežnik ni dostopen! " + base);
    EXPECT_EQ(Launch->Prompts, 0);
    EXPECT_FALSE(Launch->DetailsAvailable);
    EXPECT_THAT(StartupFixture::RequestPaths(), ElementsAre("GET /api/healthcheck"));
}

TEST_F(ArboristStartupTest, ACancelledLogInEndsStartUp) {
    // An empty name makes the recorder return an empty user, which is how a cancelled prompt looks
    // to the start-up.
    Launch->UserName.clear();
    ZR_EXPECT_THROW_MESSAGE(StartupFixture::Build(Launch), "Prijava ni uspela.");
    EXPECT_EQ(Launch->Prompts, 1);
    EXPECT_FALSE(Launch->DetailsAvailable);
}

TEST_F(ArboristStartupTest, ViewersAndUsersWithoutARoleGetNoLidarSources) {
    for (int role : {0, 1}) {
        SCOPED_TRACE(role);
        // Repeats the preparation of SetUp with another role, and also clears the requests of the
        // previous pass.
        StartupFixture::Prepare("SQLite3", role);
        const auto instance = StartupFixture::Build(Launch);
        EXPECT_TRUE(instance->GetLidarDataSources().empty());
        // An empty list alone could also come from an empty answer; this shows that the server was
        // not asked for the sources at all.
        for (const std::string& path : StartupFixture::RequestPaths())
            EXPECT_EQ(path.find("lidar/datasources"), std::string::npos);
    }
}

TEST_F(ArboristStartupTest, AMissingConfigurationKeyEndsStartUp) {
    // The usual document without servicePrincipalName. A missing key ends start-up with its name
    // in the message and is not replaced by a default.
    WriteFile(StartupFixture::Server->Docs() / "authentication.json",
              R"({"basicAuthentication": true, "negotiateAuthentication": false, "securityPackage": "Negotiate"})");
    ZR_EXPECT_THROW_MESSAGE(StartupFixture::Build(Launch), "Key servicePrincipalName does not exist!");
}

TEST_F(ArboristStartupTest, AMissingOdbcDriverOpensItsPageAndEndsStartUp) {
    // Changes the local configuration alone; the server's documents stay as Prepare wrote them.
    StartupFixture::Configure("Nonexistent");
    ZR_EXPECT_THROW_MESSAGE(
        StartupFixture::Build(Launch),
        "Na vašem sistemu manjka \"Nonexistent (x64)\", ki je potreben za komunikacijo s podatkovno bazo!");
    EXPECT_EQ(Launch->Lines.back(), "database: ❌ Podatkovna baza: Napaka: Namestite ODBC Driver! (Nonexistent) (x64)");
    const std::string opened = WaitForFile(StartupFixture::Opener.string() + ".out");
    // The address is the one in "Database.OdbcDriverPage" of the configuration file, passed to the
    // opener as a single argument.
    EXPECT_THAT(opened, HasSubstr("[https://drivers.test.lan/odbc]\n"));
    // Nothing of the database was asked for.
    for (const std::string& path : StartupFixture::RequestPaths())
        EXPECT_EQ(path.find("configuration/database"), std::string::npos);
}

TEST_F(ArboristStartupTest, AnIncompleteSystemConfigurationEndsStartUp) {
    // Several keys are absent here; the message names logLevel, so that is the first missing one
    // to be read.
    WriteFile(StartupFixture::Server->Docs() / "system.json", R"({"deploymentTier": "TEST"})");
    ZR_EXPECT_THROW_MESSAGE(StartupFixture::Build(Launch), "Key logLevel does not exist!");
    // The system configuration is read before the log-in, so the user is not asked for a password
    // when it is unusable.
    EXPECT_EQ(Launch->Prompts, 0);
}

// A packaged installation asks the server for its version and offers a newer one.
TEST_F(ArboristStartupTest, APackagedInstallationOffersOnlyANewerVersion) {
    struct Case {
        const char* served;
        Platform::Application::Version current;
        bool answer;
        int questions;
        bool updated;
    } cases[] = {
        {"1.10.0.0", {1, 9, 9, 9}, true, 1, true},
        {"1.9.9.9", {1, 9, 9, 9}, true, 0, false},
        {"1.9.9.8", {1, 9, 9, 9}, true, 0, false},
        {"2.0.0.0", {1, 9, 9, 9}, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.served);
        // Repeated on each pass, so the requests and the opener's output belong to this case
        // alone.
        StartupFixture::Prepare();
        WriteFile(StartupFixture::Server->Docs() / "version.txt", c.served);
        // The package that the accepted update downloads; its content does not matter, as it is
        // not run.
        WriteFile(StartupFixture::Server->Files() / (std::string("release-") + c.served + ".msix"), "package bytes");
        // A new recorder per case, since the search for progress lines would otherwise also find
        // those of an earlier case.
        Launch = Core::MakeObject<LaunchRecorder>();
        int questions = 0;
        std::string question;
        Arb::impl::StartupHooks hooks = TestHooks();
        hooks.IsPackaged = [] { return true; };
        hooks.GetCurrentVersion = [&] { return c.current; };
        // The hook captures the local counters by reference. That works because start-up asks
        // within Build, while this pass of the loop and its variables are still alive.
        hooks.AskYesNo = [&](Arb::ILaunchInstance&, const std::string& text, const std::string& caption) {
            ++questions;
            question = text + "|" + caption;
            return c.answer;
        };
        ZrTesting::LogCapture log;
        if (c.updated) {
            // An accepted update ends this start-up with an exception: the folder is opened and
            // the user is told to carry out the upgrade by hand.
            ZR_EXPECT_THROW_MESSAGE(StartupFixture::Build(Launch, hooks),
                                    "Paket za posodobitve je odprt. Ročno izvedite nadgradnjo v novem dialogu.");
            // The package's folder is shown; the package itself is never run.
            const std::string opened = WaitForFile(StartupFixture::Opener.string() + ".out");
            EXPECT_THAT(opened, HasSubstr("[" + StartupFixture::DataRoot() + "]\n"));
            EXPECT_TRUE(
                log.Has(Platform::Logger::LevelInfo, "Updating from [" + StartupFixture::DataRoot() + "/Update.msix]"));
            EXPECT_THAT(Launch->Lines, ::testing::Contains("progress: Prenos posodobitev aplikacije (1.10.0.0)"));
            EXPECT_THAT(Launch->Lines, ::testing::Contains("progress: Posodabljanje aplikacije na različico 1.10.0.0"));
        } else {
            // The instance is destroyed right away, as just the course of the start-up is of
            // interest; an exception here would fail the test.
            StartupFixture::Build(Launch, hooks);
        }
        EXPECT_EQ(questions, c.questions);
        // Without a question the text is empty, so there is nothing to compare.
        if (c.questions != 0) {
            EXPECT_EQ(question, std::string("Na voljo so posodobitve na različico [") + c.served +
                                    "].\nŽelite zagon posodobitev?|Brambor for power systems");
        }
        // These checks hold for each case, since the version is asked for and logged even when
        // nothing newer is found.
        EXPECT_TRUE(log.Has(Platform::Logger::LevelInfo, "Current version: 1.9.9.9"));
        EXPECT_TRUE(log.Has(Platform::Logger::LevelInfo, std::string("New version: ") + c.served));
        EXPECT_THAT(StartupFixture::RequestPaths(), ::testing::Contains("GET /api/application/version"));
    }
}

TEST_F(ArboristStartupTest, AFailingVersionCheckIsOnlyLogged) {
    // The third argument begins with a comma, as Prepare inserts it behind the last member of its
    // JSON object.
    StartupFixture::Prepare("SQLite3", 2, R"(, "answers": {"GET /api/application/version": {"status": 500}})");
    Arb::impl::StartupHooks hooks = TestHooks();
    hooks.IsPackaged = [] { return true; };
    hooks.GetCurrentVersion = [] { return Platform::Application::Version{1, 0, 0, 0}; };
    hooks.AskYesNo = [](Arb::ILaunchInstance&, const std::string&, const std::string&) -> bool {
        // Records a failure without ending the run, so the hook can still return an answer.
        ADD_FAILURE() << "asked";
        return false;
    };
    ZrTesting::LogCapture log;
    // Has to return normally: a version that cannot be read must not keep the user from starting
    // the program.
    StartupFixture::Build(Launch, hooks);
    EXPECT_TRUE(
        log.Has(Platform::Logger::LevelError, "Failed to check for version: Server version request failed: 500"));
}

TEST_F(ArboristStartupTest, AnUnpackagedInstallationNeverAsksForTheVersion) {
    // TestHooks leaves IsPackaged at its default, which in a test run reports an installation
    // without a package.
    StartupFixture::Build(Launch);
    for (const std::string& path : StartupFixture::RequestPaths())
        EXPECT_EQ(path.find("application/version"), std::string::npos);
}

TEST(ArboristVersions, CompareFieldByField) {
    using Arb::impl::IsNewerVersion;
    // The second field decides, as a number: 10 is greater than 9, whereas a comparison as text
    // would put "1.10" before "1.9".
    EXPECT_TRUE(IsNewerVersion({1, 10, 0, 0}, {1, 9, 9, 9}));
    EXPECT_FALSE(IsNewerVersion({1, 9, 9, 9}, {1, 10, 0, 0}));
    // An equal version is not newer, so a program that is up to date offers nothing.
    EXPECT_FALSE(IsNewerVersion({1, 9, 9, 9}, {1, 9, 9, 9}));
    // The first field that differs settles the matter, so 2 beats 1 however large the later fields
    // are.
    EXPECT_TRUE(IsNewerVersion({2, 0, 0, 0}, {1, 99, 99, 99}));
    EXPECT_TRUE(IsNewerVersion({1, 9, 9, 10}, {1, 9, 9, 9}));
}

// The operator's database over psqlODBC: reached, or left out when the server is gone.
class ArboristStartupPostgres : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Database = ZrTesting::PostgresDatabase::Create("zr_arb_start").release();
        if (Database == nullptr)
            return;
        StartupFixture::Start();
        // The table has to be there before the first test connects, as GetLidarTable() is later
        // expected to find it.
        Database->Query("CREATE SCHEMA dbo; CREATE TABLE dbo.\"Lidar\" (id int4 PRIMARY KEY);");
    }
    static void TearDownTestSuite() {
        StartupFixture::Stop();
        // Also correct when nothing was created, since deleting a null pointer does nothing.
        // Setting it to null afterwards keeps the member from pointing at a deleted object.
        delete Database;
        Database = nullptr;
    }
    void SetUp() override {
        // Comes before the check of the server, because without a database the server was not
        // started either and the skip should give the real reason.
        if (Database == nullptr)
            GTEST_SKIP() << "needs the CTest fixture Postgres";
        if (!StartupFixture::Server)
            GTEST_SKIP() << "the Tarsel stand-in did not start";
        StartupFixture::Prepare("PostgreSQL Unicode");
        Launch = Core::MakeObject<LaunchRecorder>();
    }
    // The port is a parameter so that one test can aim at the running server and another, with
    // otherwise the same data, at a port where nothing answers.
    static std::string ServerPairs(const std::string& port) {
        const ZrTesting::PostgresServer& server = Database->Server();
        return "Server=" + server.Host + ";Port=" + port + ";Database=" + Database->Name() + ";Uid=" + server.User +
               ";Pwd=" + server.Password;
    }
    // Overwrites the SQLite connection string written by Prepare, so it must run after SetUp and
    // before Build. The pairs are put between JSON quotes as they are and must not contain quotes
    // or backslashes.
    static void ServeConnection(const std::string& pairs) {
        WriteFile(StartupFixture::Server->Docs() / "database.json", R"({"connectionString": ")" + pairs + R"("})");
    }

    Core::Ptr<LaunchRecorder> Launch;
    static inline ZrTesting::PostgresDatabase* Database = nullptr;
};

TEST_F(ArboristStartupPostgres, TheDatabaseIsReachedOverTheConfiguredDriver) {
    ServeConnection(ServerPairs(Database->Server().Port));
    const auto instance = StartupFixture::Build(Launch);
    EXPECT_EQ(Launch->Lines.back(), "database: ✔️ Podatkovna baza: Tarsel");
    ASSERT_FALSE(instance->GetDatabase().IsEmpty());
    // Not null because the suite created dbo."Lidar"; the assertion before it makes sure that
    // there is a database to ask.
    ASSERT_NE(instance->GetDatabase()->GetLidarTable(), nullptr);
    EXPECT_THAT(instance->GetDatabaseConnectionString(), StartsWith("Driver={PostgreSQL Unicode};Server="));
    // The password reaches the driver only.
    const std::string logText = ReadFile(LogFileInUse());
    // Shows that the file was found and does hold this log; without it, the absence of the
    // password on the next line would prove nothing.
    EXPECT_THAT(logText, HasSubstr("Is BasicAuthentication: true"));
    EXPECT_EQ(logText.find(Database->Server().Password), std::string::npos);
}

TEST_F(ArboristStartupPostgres, ADatabaseConnectedInTheBackgroundIsReachedFromEveryThreadThatAsks) {
    ServeConnection(ServerPairs(Database->Server().Port));
    Arb::impl::StartupHooks hooks = TestHooks();
    hooks.ConnectDatabaseInBackground = true;
    const auto instance = StartupFixture::Build(Launch, std::move(hooks));
    // Several threads ask at once while the connection is being made; each gets the one database.
    std::vector<Core::Ptr<Tarsel::ITarselDatabase>> seen(4);
    {
        // The threads are joined when this vector is destroyed at the end of the block, so each
        // slot is filled before it is compared below.
        std::vector<std::jthread> askers;
        // Each thread writes to a slot of its own, and the vector is not resized meanwhile, so the
        // captured references stay valid and no lock is needed here.
        for (auto& slot : seen)
            askers.emplace_back([&instance, &slot] { slot = instance->GetDatabase(); });
    }
    const Core::Ptr<Tarsel::ITarselDatabase> database = instance->GetDatabase();
    ASSERT_FALSE(database.IsEmpty());
    // Compares the addresses: the threads must share one object, not hold separate connections to
    // the same server.
    for (const auto& asked : seen)
        EXPECT_EQ(asked.GetRaw(), database.GetRaw());
    EXPECT_NE(database->GetLidarTable(), nullptr);
    EXPECT_EQ(Launch->Lines.back(), "database: ✔️ Podatkovna baza: Tarsel");
}

TEST_F(ArboristStartupPostgres, AStoppedDatabaseOnlyDisablesTheDatabase) {
    // Host, name and password are right and the port alone is dead, which is how a stopped server
    // looks to the driver.
    ServeConnection(ServerPairs(std::to_string(ClosedPort())));
    const auto instance = StartupFixture::Build(Launch);
    EXPECT_EQ(Launch->Lines.back(), "database: ❌ Podatkovna baza: Napaka: Podatkovna baza ni dosegljiva!\nNekatere "
                                    "funkcije orodja bodo onemogočene.");
    EXPECT_TRUE(instance->GetDatabase().IsEmpty());
    const std::string logText = ReadFile(LogFileInUse());
    EXPECT_THAT(logText, HasSubstr("Database is disabled: "));
    // A failed connection is where a connection string could slip into an error message, so the
    // database password and both sign-in passwords are looked for in the log.
    EXPECT_EQ(logText.find(Database->Server().Password), std::string::npos);
    EXPECT_EQ(logText.find(ServicePassword), std::string::npos);
    EXPECT_EQ(logText.find(UserPassword), std::string::npos);
}

// A driver the server names is refused before the driver manager sees it: no library of the
// server's choice is ever loaded.
TEST_F(ArboristStartupPostgres, AServerNamedDriverIsNeverLoaded) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    const std::string evil = (StartupFixture::Root->Path() / "evil.so").string();
    // Puts a driver of the server's choosing in front of otherwise valid pairs, so a refusal can
    // be due to nothing but the driver.
    ServeConnection("Driver=" + evil + ";" + ServerPairs(Database->Server().Port));
    // The test runs twice. The outer run finds the variable unset and starts this same program
    // under strace with it set; the inner run finds it set, does the actual start-up and returns
    // before it could start another.
    const char* self = getenv("ZR_ARBORIST_STRACE_CHILD");
    if (self != nullptr) {
        ZrTesting::LogCapture log;
        const auto instance = StartupFixture::Build(Launch);
        EXPECT_TRUE(instance->GetDatabase().IsEmpty());
        EXPECT_TRUE(log.Has(Platform::Logger::LevelError,
                            "Database is disabled: Database connection string from the server names a driver"));
        return;
    }
    const std::string trace = (StartupFixture::Root->Path() / "trace").string();
    // Resolved in this process, because "/proc/self/exe" passed on as it stands would mean the
    // process that opens it, not this program.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    ::setenv("ZR_ARBORIST_STRACE_CHILD", "1", 1);
    // The leak check cannot run under ptrace.
    const char* sanitizer = getenv("ASAN_OPTIONS");
    // Copied into a string of its own, since the setenv below may invalidate the pointer that
    // getenv returned, and the text is needed again for restoring the variable.
    const std::string saved = sanitizer != nullptr ? sanitizer : "";
    ::setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    // The option -f also follows threads and child processes, and -o keeps the trace apart from
    // the program's output. The filter must spell this test's full name, or the inner run would
    // find nothing to do.
    const ZrTesting::CommandResult result =
        ZrTesting::RunCommand({"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat", "-o", trace, program,
                               "--gtest_filter=ArboristStartupPostgres.AServerNamedDriverIsNeverLoaded"},
                              true);
    ::unsetenv("ZR_ARBORIST_STRACE_CHILD");
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
    EXPECT_EQ(result.status, 0) << result.output;
    // The exit status is not enough, because a run in which the test was skipped or filtered out
    // also ends with 0; this line requires that one test was run and passed.
    EXPECT_THAT(result.output, HasSubstr("[  PASSED  ] 1 test."));
    const std::string traced = ReadFile(trace);
    // Proves that the trace reaches as far as the lookup of ODBC drivers. After that, the absence
    // of evil.so means that no attempt was made to open it, not that tracing stopped too early.
    EXPECT_THAT(traced, HasSubstr("odbcinst.ini"));
    EXPECT_EQ(traced.find("evil.so"), std::string::npos);
}

} // namespace
