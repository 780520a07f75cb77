// The program arborist as its user runs it: exit codes, standard error, its windows on a
// headless X server, a second start that hands its link to the first, and closing.

#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/SessionKeyring.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>
#include <fcntl.h>
#include <optional>

#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>
#include <ZrTesting/XTestDrawing.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* UserPassword = "Geslo-123";

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A started program: its id, and its standard error in a file.
struct Child {
    pid_t pid = -1;
    fs::path errors;
    int status = -1;

    // The exit code once it has ended within the time, else nullopt.
    std::optional<int> Wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                pid = -1;
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return status;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }
    void Kill() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// The X windows whose title matches the pattern, as xdotool finds them. A window destroyed
// while xdotool walks the tree ends its search with an X error and nothing found: the search
// is made again.
std::vector<::Window> FindWindows(const std::string& pattern) { return ZrTesting::XdotoolSearch({"--name", pattern}); }

// What a window manager sends when the user closes the window.
void RequestClose(::Display* display, ::Window window) { ZrTesting::SendClose(display, window); }

using ZrTesting::ClickIn;
using ZrTesting::PressKey;
using ZrTesting::PressWithAlt;
using ZrTesting::TypeText;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// A click into a window that keys are typed into next: back once the click has reached the
// program and the window holds the keyboard, so that no key overtakes the click.
::testing::AssertionResult ClickForKeys(::Display* display, ::Window window, int x, int y) {
    ClickIn(display, window, x, y);
    if (!WaitFor([&] { return ZrTesting::HoldsKeyboard(display, window); }, 20s))
        return ::testing::AssertionFailure() << "the clicked window does not hold the keyboard";
    return ::testing::AssertionSuccess();
}

// What the work modes ask beyond the documents, written by the demo's own script; taken away
// again at the end, so that the suite's other starts see the documents alone.
struct DemoProducts {
    explicit DemoProducts(ZrTesting::TarselServer& server) : Server(server) {
        Made = ZrTesting::RunCommand({"/usr/bin/python3", (fs::path(ZR_ARBORIST_DEMO_DATA) / "make_demo.py").string(),
                                      server.Root().string()})
                   .status == 0;
    }
    ~DemoProducts() {
        std::error_code ignored;
        for (const fs::path& made :
             {Server.Files() / "rawdata", Server.Files() / "lidar", Server.Files() / "points_14.bin",
              Server.Files() / "risk_1.gpkg", Server.Files() / "risk_2.gpkg", Server.Root() / "lidar",
              Server.Root() / "rasters", Server.Docs() / "wfs_dbo_Lidar.json"})
            fs::remove_all(made, ignored);
    }
    DemoProducts(const DemoProducts&) = delete;
    DemoProducts& operator=(const DemoProducts&) = delete;
    ZrTesting::TarselServer& Server;
    bool Made = false;
};

class ArboristProgram : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        ZrTesting::OdbcDrivers::Install();
        s_root = new ZrTesting::TempFolder();
        // Under the window manager's title bar the maximised main window's client area is
        // 1400x800, the size the positions below were taken at.
        StartXServer({.screen = "1400x819x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
        s_server = new ZrTesting::TarselServer(ZR_TARSEL_SERVER_SCRIPT);
        s_serverStarted = s_server->Start();
        // The program's folder: the program and its configuration.
        const fs::path folder = s_root->Path() / "program";
        fs::create_directories(folder);
        std::error_code linked;
        fs::create_hard_link(ZR_ARBORIST_PROGRAM, folder / "arborist", linked);
        if (linked)
            fs::copy_file(ZR_ARBORIST_PROGRAM, folder / "arborist");
        fs::create_directories(s_root->Path() / "run");
        fs::permissions(s_root->Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", (s_root->Path() / "run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (s_root->Path() / "data").c_str(), 1);
        ::setenv("LD_LIBRARY_PATH", fs::path(ZR_ARBORIST_PROGRAM).parent_path().c_str(), 1);
        ::unsetenv("TARSEL_SERVICE_FORCE_HTTP_CONNECT");
        // The program's exit codes are what these tests check: the sanitizer's leak report at
        // exit would replace them.
        ::setenv("ASAN_OPTIONS", "intercept_tls_get_addr=0:detect_leaks=0", 1);
        // The service account's password lives in the Secret Service of the desktop session.
        s_keyring = new ZrTesting::SessionKeyring();
        if (s_keyring->Start() && s_serverStarted) {
            ZrTesting::CommandOptions options;
            options.input = "Servis-1";
            const auto stored = ZrTesting::RunCommand({"/usr/bin/timeout", "20", "/usr/bin/secret-tool", "store",
                                                       "--label=Tarsel", "xdg:schema", "org.zr.Credential", "target",
                                                       s_server->HttpAddress(), "user", "Tarsel"},
                                                      options);
            s_keyringReady = stored.status == 0;
        }
    }
    static void TearDownTestSuite() {
        s_keyring->Stop();
        delete s_keyring;
        delete s_server;
        StopXServer();
        delete s_root;
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        ASSERT_TRUE(s_serverStarted);
        PrepareServer("");
        Configure("TEST");
    }
    void TearDown() override {
        for (Child& child : m_children)
            child.Kill();
        m_products.reset();
        XServerTest::TearDown();
    }

    static fs::path Folder() { return s_root->Path() / "program"; }
    // The server's documents and files of the demo data.
    static void UseDemoData() {
        for (const auto& [from, to] :
             {std::pair(fs::path("docs"), s_server->Docs()), std::pair(fs::path("files"), s_server->Files())}) {
            fs::create_directories(to);
            for (const auto& entry : fs::directory_iterator(fs::path(ZR_ARBORIST_DEMO_DATA) / from))
                fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
        }
    }
    static void Configure(const std::string& tier) {
        WriteFile(Folder() / "Arborist.config.json", R"({"DeploymentTier": ")" + tier + R"(", "Services.Url": ")" +
                                                         s_server->HttpAddress() +
                                                         R"(", "Database.OdbcDriver": "SQLite3"})");
    }
    static void PrepareServer(const std::string& answers) {
        s_server->ClearRequests();
        s_server->Configure(std::string(R"({"serviceUser": "Tarsel", "servicePassword": "Servis-1",
            "users": {"demo": ")") +
                            UserPassword + R"("},
            "user": {"uid": "7c1e5b0a-0000-4000-8000-000000000001", "loginName": "demo", "fullName": "Demo Uporabnik",
                     "email": "", "userPrincipalName": "demo@test.lan", "role": 2, "type": 1,
                     "identityProviderName": "Internal"})" +
                            answers + "}");
        const fs::path docs = s_server->Docs();
        WriteFile(docs / "system.json",
                  R"({"deploymentTier": "TEST", "logLevel": "DEBUG", "logShowFile": true, "logShowLine": false,
                      "logShowFunction": true, "managementAppUrl": "https://mx.test.lan/",
                      "documentationUrl": "https://docs.test.lan/", "manageActivitiesWithMx": true})");
        WriteFile(docs / "pipeline.json", "[]");
        WriteFile(docs / "authentication.json",
                  R"({"basicAuthentication": true, "negotiateAuthentication": false, "securityPackage": "Negotiate",
                      "servicePrincipalName": "HTTP/localhost"})");
        WriteFile(docs / "lidardatasources.json", "[]");
        WriteFile(docs / "database.json", R"({"connectionString": "Database=/nonexistent/folder/op.db"})");
    }

    // The demo's local tiles in the program's tile cache.
    static bool FillTileCache() {
        const ZrTesting::CommandResult made =
            ZrTesting::RunCommand({"/usr/bin/python3", (fs::path(ZR_ARBORIST_DEMO_DATA) / "make_tiles.py").string(),
                                   (s_root->Path() / "data" / "arborist" / "Tiles").string()});
        return made.status == 0;
    }

    // The preamble of every start on the demo: its documents, its local tiles in the tile cache
    // and, when asked, the products of its work modes (taken away again after the test).
    ::testing::AssertionResult PrepareTheDemo(bool products = false) {
        if (!s_keyringReady)
            return ::testing::AssertionFailure() << "the session keyring holds no service password";
        UseDemoData();
        if (!FillTileCache())
            return ::testing::AssertionFailure() << "the demo's tiles are not in the tile cache";
        if (products) {
            m_products.emplace(*s_server);
            if (!m_products->Made)
                return ::testing::AssertionFailure() << "the demo's products were not made";
        }
        return ::testing::AssertionSuccess();
    }
    // The demo prepared, the program started with no argument, the demo user signed in by typing
    // and the viewer's mode shown: the main window, or None; the start in `started`.
    ::Window StartOnTheDemo(Child*& started, bool products = false) {
        const ::testing::AssertionResult prepared = PrepareTheDemo(products);
        if (!prepared) {
            ADD_FAILURE() << prepared.message();
            return None;
        }
        return StartSignedIn(started);
    }

    Child& Start(const std::vector<std::string>& arguments) {
        Child child;
        child.errors = s_root->Path() / ("errors-" + std::to_string(m_children.size()) + ".txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, child.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Its output goes beside its errors, not into the runner's pipe; and it ends with this
        // process: a test program that ends early (a failed assertion's abort) leaves no program
        // holding the runner's pipe, which would keep the run waiting until its time is up.
        const fs::path output = s_root->Path() / ("output-" + std::to_string(m_children.size()) + ".txt");
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> all{"/usr/bin/setpriv", "--pdeathsig", "KILL", "--", (Folder() / "arborist").string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        m_children.push_back(child);
        return m_children.back();
    }

    static std::string RequestList() {
        std::string text;
        for (const auto& request : s_server->Requests())
            text += request.Method + " " + request.Path + "\n";
        return text;
    }

    // The program's own log of this run.
    static std::string ProgramLog() {
        std::string text;
        std::error_code missing;
        for (const auto& entry : fs::recursive_directory_iterator(s_root->Path() / "data", missing))
            if (entry.path().extension() == ".log")
                text += ReadFile(entry.path());
        return text;
    }

    // What a failed wait shows: the windows on screen (a box names what it says in its title),
    // each with its place, a picture of the screen beside the test program, and the program's log.
    std::string Shown(const std::string& step) {
        std::ostringstream text;
        text << "windows on screen at " << step << ":\n";
        for (const ::Window window : ZrTesting::XdotoolSearch({"--onlyvisible", "--name", "."})) {
            char* name = nullptr;
            XFetchName(m_display, window, &name);
            XWindowAttributes place{};
            XGetWindowAttributes(m_display, window, &place);
            text << "  0x" << std::hex << window << std::dec << " \"" << (name != nullptr ? name : "") << "\" "
                 << place.width << "x" << place.height << "+" << place.x << "+" << place.y << "\n";
            if (name != nullptr)
                XFree(name);
        }
        if (cairo_surface_t* shot = ZrTesting::Screenshot(m_display, DefaultRootWindow(m_display))) {
            const fs::path picture =
                fs::path(ZR_ARBORIST_PROGRAM).parent_path() / ("ArboristProgram-failed-" + step + ".png");
            cairo_surface_write_to_png(shot, picture.c_str());
            cairo_surface_destroy(shot);
            text << "the screen: " << picture.string() << "\n";
        }
        return text.str() + "the program's log:\n" + ProgramLog();
    }

    std::vector<::Window> MainWindows() { return FindWindows("^Brambor for power systems - \\(TEST"); }
    std::vector<::Window> LaunchWindows() { return FindWindows("^Brambor for power systems - \\(Različica"); }
    // The demo user signed in by typing into the launch window; the main window, or None.
    ::Window SignInByTyping();
    // The program started with no argument, the demo user signed in by typing and the viewer's
    // mode shown: the main window, or None; the start in `started`.
    ::Window StartSignedIn(Child*& started);

    static ZrTesting::TempFolder* s_root;
    static ZrTesting::TarselServer* s_server;
    static bool s_serverStarted;
    static inline ZrTesting::SessionKeyring* s_keyring = nullptr;
    static inline bool s_keyringReady = false;
    std::deque<Child> m_children; // references stay valid as starts are added
    std::optional<DemoProducts> m_products;
};

ZrTesting::TempFolder* ArboristProgram::s_root = nullptr;
ZrTesting::TarselServer* ArboristProgram::s_server = nullptr;
bool ArboristProgram::s_serverStarted = false;

TEST_F(ArboristProgram, AConfigurationItCannotUseEndsBeforeAnyWindow) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"DeploymentTier": "prod"})", "arborist: Unknown deployment tier: prod\n"},
        {R"({"Services.Url": "http://127.0.0.1:1/api/"})", "arborist: Key DeploymentTier does not exist!\n"},
        {"not json", "arborist: Json content is not valid!\n"},
    };
    for (const auto& [configuration, expected] : cases) {
        WriteFile(Folder() / "Arborist.config.json", configuration);
        Child& child = Start({});
        ASSERT_EQ(child.Wait(20s), 2) << configuration;
        EXPECT_EQ(ReadFile(child.errors), expected);
    }
    // Without the file: where it was looked for.
    fs::remove(Folder() / "Arborist.config.json");
    Child& missing = Start({});
    ASSERT_EQ(missing.Wait(20s), 2);
    EXPECT_EQ(ReadFile(missing.errors),
              "arborist: The configuration file is missing: " + (Folder() / "Arborist.config.json").string() + "\n");
    // A link that does not read, on a first start or one that would hand it over.
    Configure("TEST");
    for (const auto& [link, expected] : std::initializer_list<std::pair<std::string, std::string>>{
             {"brambor-test:view?extent=1,2,3,4\x1b[31mRED",
              "arborist: The link does not read at: extent=1,2,3,4\\x1b[31mRED\n"},
             {"brambor-test:view?extent=1,2,3", "arborist: The link does not read at: extent=1,2,3\n"}}) {
        Child& refused = Start({link});
        ASSERT_EQ(refused.Wait(20s), 2) << link;
        EXPECT_EQ(ReadFile(refused.errors), expected);
    }
    EXPECT_TRUE(LaunchWindows().empty());
    EXPECT_TRUE(s_server->Requests().empty());
}

TEST_F(ArboristProgram, TheProgramCarriesTheHybridGraphicsExports) {
    const ZrTesting::CommandResult symbols = ZrTesting::RunCommand({"/usr/bin/nm", "-D", ZR_ARBORIST_PROGRAM});
    ASSERT_EQ(symbols.status, 0);
    EXPECT_NE(symbols.output.find(" D NvOptimusEnablement\n"), std::string::npos);
    EXPECT_NE(symbols.output.find(" D AmdPowerXpressRequestHighPerformance\n"), std::string::npos);
    // Both hold 1: their four bytes in the program's data, read with gdb's peer, objdump.
    for (const char* name : {"NvOptimusEnablement", "AmdPowerXpressRequestHighPerformance"}) {
        const ZrTesting::CommandResult value =
            ZrTesting::RunCommand({"/usr/bin/gdb", "-batch", "-ex", std::string("print ") + name, ZR_ARBORIST_PROGRAM});
        if (value.status != 0)
            GTEST_SKIP() << "gdb is not installed";
        EXPECT_NE(value.output.find("= 1"), std::string::npos) << name << ": " << value.output;
    }
}

TEST_F(ArboristProgram, AServerThatDoesNotAnswerIsShownUntilTheUserFinishes) {
    // The finish button's face, in the launch window's own coordinates.
    constexpr int FinishX = 100, FinishY = 484;
    constexpr unsigned long FaceColour = 0xE1E1E1;
    for (const bool byButton : {false, true}) {
        PrepareServer(R"(, "answers": {"GET /api/healthcheck": {"status": 503}})");
        Child& child = Start({});
        ASSERT_TRUE(WaitFor(
            [&] {
                return ProgramLog().find("Strežnik ni dosegljiv!") != std::string::npos || !LaunchWindows().empty();
            },
            30s));
        ASSERT_TRUE(WaitFor([&] { return !LaunchWindows().empty(); }, 30s));
        const ::Window launch = LaunchWindows().front();
        // The error stays until the user closes the launch window or presses the finish button.
        EXPECT_FALSE(child.Wait(500ms).has_value());
        if (byButton) {
            ASSERT_TRUE(
                WaitFor([&] { return ZrTesting::PixelAt(m_display, launch, FinishX, FinishY) == FaceColour; }, 30s));
            ClickIn(m_display, launch, FinishX, FinishY);
        } else {
            RequestClose(m_display, launch);
        }
        EXPECT_EQ(child.Wait(20s), 1) << byButton;
        EXPECT_TRUE(MainWindows().empty());
        // Both starts wrote to the one log folder: the next start is judged on its own.
        std::error_code ignored;
        fs::remove_all(s_root->Path() / "data" / "arborist" / "Log", ignored);
    }
}

// A data load that fails after the main window is up ends the start as a failed start did
// before the window: the window goes, the launch window shows the failed step's text until the
// user finishes, and the exit code is 1.
TEST_F(ArboristProgram, ADataLoadThatFailsAfterTheMainWindowIsUpStillEndsTheStartWithItsError) {
    constexpr int FinishX = 100, FinishY = 484;
    constexpr unsigned long FaceColour = 0xE1E1E1;
    ASSERT_TRUE(s_keyringReady);
    // The timemap answers late, so that the loads outlast the window's start.
    PrepareServer(
        R"(, "answers": {"GET /api/gis/tarsel/shapes/timemap": {"status": 404, "body": "", "delayMs": 2000}})");
    UseDemoData();
    // The demo's catalogue without its power lines.
    const fs::path catalogue = s_server->Docs() / "datasources.json";
    struct Restore {
        fs::path path;
        std::string text;
        ~Restore() { WriteFile(path, text); }
    } restore{catalogue, ReadFile(catalogue)};
    ASSERT_EQ(
        ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                               "import json, sys; p = sys.argv[1]; d = json.load(open(p)); "
                               "json.dump([s for s in d if s['sourceType'] != 'PowerlineSystemAxis'], open(p, 'w'))",
                               catalogue.string()})
            .status,
        0);
    const auto visibleMainWindows = [] {
        return ZrTesting::RunCommand(
                   {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Brambor for power systems - \\(TEST"})
            .output;
    };
    Child& child = Start({});
    ASSERT_NE(SignInByTyping(), None);
    EXPECT_TRUE(WaitFor([&] { return !visibleMainWindows().empty(); }, 10s));
    // Then it goes, and the launch window tells why. The windows are searched while the main
    // window's are being destroyed: each search is taken as it comes.
    ::Window launch = None;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<::Window> found = LaunchWindows();
            launch = found.empty() ? None : found.front();
            return launch != None && MainWindows().empty() &&
                   ZrTesting::PixelAt(m_display, launch, FinishX, FinishY) == FaceColour;
        },
        30s))
        << ProgramLog();
    EXPECT_NE(ProgramLog().find("Podatkov daljnovodov ni mogoče najti. Obrnite se na skrbnika sistema!"),
              std::string::npos)
        << ProgramLog();
    // The error stays until the user finishes.
    EXPECT_FALSE(child.Wait(500ms).has_value());
    ClickIn(m_display, launch, FinishX, FinishY);
    EXPECT_EQ(child.Wait(20s), 1);
    EXPECT_TRUE(MainWindows().empty());
    std::error_code ignored;
    fs::remove_all(s_root->Path() / "data" / "arborist" / "Log", ignored);
}

// The launch window's controls, in its own coordinates.
constexpr int OtherAccountX = 650, OtherAccountY = 202;
constexpr int UserNameX = 600, UserNameY = 201;
constexpr int RememberMeX = 506, RememberMeY = 277;
// The account button's face and the focused name box's edge.
constexpr unsigned long ButtonFaceColour = 0xE1E1E1, FocusedEdgeColour = 0x0078D7;

::Window ArboristProgram::SignInByTyping() {
    if (!WaitFor([&] { return !LaunchWindows().empty(); }, 30s)) {
        ADD_FAILURE() << "no launch window";
        return None;
    }
    const ::Window launch = LaunchWindows().front();
    // Waits on the colours themselves: a window not yet drawn shows black.
    if (!WaitFor(
            [&] { return ZrTesting::PixelAt(m_display, launch, OtherAccountX, OtherAccountY) == ButtonFaceColour; },
            30s)) {
        ADD_FAILURE() << "the account choice is not drawn";
        return None;
    }
    if (const auto clicked = ClickForKeys(m_display, launch, OtherAccountX, OtherAccountY); !clicked) {
        ADD_FAILURE() << clicked.message();
        return None;
    }
    if (!WaitFor([&] { return ZrTesting::PixelAt(m_display, launch, UserNameX, UserNameY - 11) == FocusedEdgeColour; },
                 10s)) {
        ADD_FAILURE() << "the name box has no focus";
        return None;
    }
    TypeText(m_display, "demo");
    PressKey(m_display, XK_Tab, true);
    TypeText(m_display, UserPassword);
    PressKey(m_display, XK_Return);
    // Signing in loads the network and every mode: a loaded machine takes minutes.
    if (!WaitFor([&] { return !MainWindows().empty(); }, 180s)) {
        ADD_FAILURE() << "no main window after signing in: " << RequestList();
        return None;
    }
    return MainWindows().front();
}
// The main window: the pressed mark of a navigation button, and a substation of the demo
// network where the link's box puts it.
constexpr int PressedMarkX = 5, ViewerButtonY = 160, LidarButtonY = 225;
constexpr unsigned long PressedMarkColour = 0x0078D7;

::Window ArboristProgram::StartSignedIn(Child*& started) {
    started = &Start({});
    const ::Window main = SignInByTyping();
    if (main == None)
        return None;
    if (!WaitFor([&] { return ZrTesting::PixelAt(m_display, main, PressedMarkX, ViewerButtonY) == PressedMarkColour; },
                 30s)) {
        ADD_FAILURE() << "the viewer's mode is not shown";
        return None;
    }
    return main;
}
constexpr int SubstationX = 295, SubstationY = 485;
// The empty map, and the local tiles' two greens and edge.
constexpr unsigned long MapColours[] = {0xE2E2DF, 0xD6EAC8, 0xE8F2D6, 0xAAAAAA};

// Two colours within a sixteenth of the scale in each channel.
bool Near(unsigned long a, unsigned long b, int tolerance = 16) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// A shape drawn over the map: its spots inside are none of the map's colours, those beside it
// are. The map itself is no reference: on a loaded machine its tiles come in seconds later.
bool DrawnOverTheMap(::Display* display, ::Window window, std::initializer_list<std::pair<int, int>> inside,
                     std::initializer_list<std::pair<int, int>> beside) {
    const auto onMap = [&](const std::pair<int, int>& spot) {
        const unsigned long pixel = ZrTesting::PixelAt(display, window, spot.first, spot.second);
        return std::any_of(std::begin(MapColours), std::end(MapColours),
                           [&](unsigned long colour) { return Near(pixel, colour, 4); });
    };
    return std::none_of(inside.begin(), inside.end(), onMap) && std::all_of(beside.begin(), beside.end(), onMap);
}

// The window against a stored picture by ExpectLooksLike's measure, without failing.
bool FewDiffer(::Display* display, ::Window native, const std::string& path) {
    cairo_surface_t* shot = ZrTesting::Screenshot(display, native);
    cairo_surface_t* stored = cairo_image_surface_create_from_png(path.c_str());
    bool few = false;
    if (shot != nullptr && cairo_surface_status(stored) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(stored) == cairo_image_surface_get_width(shot) &&
        cairo_image_surface_get_height(stored) == cairo_image_surface_get_height(shot)) {
        cairo_surface_flush(stored);
        const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!Near(ZrTesting::PixelOf(shot, x, y), ZrTesting::PixelOf(stored, x, y), 64))
                    ++differing;
        few = differing <= width * height / 100;
    }
    cairo_surface_destroy(stored);
    if (shot != nullptr)
        cairo_surface_destroy(shot);
    return few;
}

// Dark pixels (text) of a window's rectangle, within the window as it is now: a window just
// mapped may not have its final size yet.
int DarkPixels(::Display* display, ::Window window, int x0, int y0, int x1, int y1) {
    cairo_surface_t* shot = ZrTesting::Screenshot(display, window);
    if (shot == nullptr)
        return 0;
    x1 = std::min(x1, cairo_image_surface_get_width(shot));
    y1 = std::min(y1, cairo_image_surface_get_height(shot));
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    int dark = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            dark += (ZrTesting::PixelOf(shot, x, y) & 0xFF) < 0x60 ? 1 : 0;
    cairo_surface_destroy(shot);
    return dark;
}

// The main window at 1400x800: the pre-planning button, the 110 kV line's row, the span list
// with its row height and its risk assessment button, the contextual tab and its 3-D button.
constexpr int PrePlanningX = 104, PrePlanningY = 489, LineRowX = 580, LineRowY = 649;
constexpr int SpanListX0 = 840, SpanListY0 = 640, SpanListX1 = 1380, SpanListY1 = 725, FirstSpanX = 900,
              FirstSpanY = 652, SpanRowHeight = 21, SpanAssessmentX = 797, SpanAssessmentY = 582;
constexpr int NetworkTabX = 508, NetworkTabY = 11, Viewer3DX = 1014, Viewer3DY = 76;
// The contextual tab's edge along its top and a spot of its face beside its name.
constexpr int NetworkTabEdgeY = 1, NetworkTabFaceX = 485;
constexpr unsigned long ContextualEdgeColour = 0xEE9919;

// The planning mode shown and the 110 kV line chosen in it: its spans listed.
::testing::AssertionResult ShowTheLinesSpans(::Display* display, ::Window main) {
    ClickIn(display, main, PrePlanningX, PrePlanningY);
    if (!WaitFor(
            [&] { return DarkPixels(display, main, LineRowX - 60, LineRowY - 8, LineRowX + 60, LineRowY + 8) > 50; },
            30s))
        return ::testing::AssertionFailure() << "the power lines are not listed";
    const int emptyList = DarkPixels(display, main, SpanListX0, SpanListY0, SpanListX1, SpanListY1);
    ClickIn(display, main, LineRowX, LineRowY);
    if (!WaitFor(
            [&] { return DarkPixels(display, main, SpanListX0, SpanListY0, SpanListX1, SpanListY1) > emptyList + 400; },
            30s))
        return ::testing::AssertionFailure() << "the line's spans are not listed";
    return ::testing::AssertionSuccess();
}

// The first span chosen and its contextual network tab shown. Each click once the ribbon shows
// what it acts on: the span's contextual tab (its orange edge), then that tab chosen (its white
// face).
::testing::AssertionResult ShowTheFirstSpansNetworkTab(::Display* display, ::Window main) {
    ClickIn(display, main, FirstSpanX, FirstSpanY);
    if (!WaitFor(
            [&] { return ZrTesting::PixelAt(display, main, NetworkTabX, NetworkTabEdgeY) == ContextualEdgeColour; },
            30s))
        return ::testing::AssertionFailure() << "no contextual tab for the span";
    ClickIn(display, main, NetworkTabX, NetworkTabY);
    if (!WaitFor([&] { return ZrTesting::PixelAt(display, main, NetworkTabFaceX, NetworkTabY) == 0xFFFFFF; }, 30s))
        return ::testing::AssertionFailure() << "the network tab is not shown";
    return ::testing::AssertionSuccess();
}

TEST_F(ArboristProgram, TheDemoGivesThePlanningModeItsSpansAndTheViewerItsHeights) {
    Child* first = nullptr;
    const ::Window main = StartOnTheDemo(first, true);
    ASSERT_NE(main, None);

    // The planning mode lists the 110 kV line's spans from its risk package.
    ASSERT_TRUE(ShowTheLinesSpans(m_display, main)) << ProgramLog();
    EXPECT_NE(RequestList().find("GET /api/assessment/risk/1\n"), std::string::npos) << RequestList();
    EXPECT_EQ(ProgramLog().find("MxAssetNumber"), std::string::npos) << ProgramLog();
    // The demo's WMS offers every raster product the program asks for, its cadastre is served
    // where the program looks for it, and a first start lacks no file it should have.
    for (const char* fault : {"InitWmsCapabilities", "AddWmsMap", "LandCadastre", "Arborist.RememberMe.json"})
        EXPECT_EQ(ProgramLog().find(fault), std::string::npos) << ProgramLog();

    // The second span lies at risk: its risk assessment is estimated from the package's risk
    // areas, which hold every measure the estimation reads.
    ClickIn(m_display, main, FirstSpanX, FirstSpanY + SpanRowHeight);
    std::this_thread::sleep_for(500ms);
    ClickIn(m_display, main, SpanAssessmentX, SpanAssessmentY);
    EXPECT_TRUE(WaitFor([&] { return !FindWindows("^Ocena ogro").empty() || !FindWindows("^Napaka$").empty(); }, 30s))
        << ProgramLog();
    EXPECT_TRUE(FindWindows("^Napaka$").empty()) << ProgramLog();
    EXPECT_EQ(ProgramLog().find("could not be estimated"), std::string::npos) << ProgramLog();
    for (const char* shown : {"^Ocena ogro", "^Napaka$"})
        for (::Window window : FindWindows(shown))
            RequestClose(m_display, window);
    EXPECT_TRUE(WaitFor([&] { return FindWindows("^Ocena ogro").empty() && FindWindows("^Napaka$").empty(); }, 10s));

    // The 3-D viewer of the first span opens on the demo's heights: its window, no error box.
    ASSERT_TRUE(ShowTheFirstSpansNetworkTab(m_display, main));
    ClickIn(m_display, main, Viewer3DX, Viewer3DY);
    EXPECT_TRUE(WaitFor([&] { return !FindWindows("^Vizualizacija$").empty(); }, 60s)) << ProgramLog();
    EXPECT_TRUE(FindWindows("^3D vizualizacija$").empty()) << ProgramLog();
    EXPECT_NE(RequestList().find("GET /api/Gis/default/raw-data/vegetation_dtm?bbox="), std::string::npos);
    EXPECT_EQ(ProgramLog().find("Height map is not available"), std::string::npos) << ProgramLog();

    first->Kill();
    std::error_code ignored;
    fs::remove_all(s_root->Path() / "data" / "arborist" / "Log", ignored);
}

TEST_F(ArboristProgram, SignedInByTypingItFollowsTheLinkOfASecondStartAndEndsAfterTheLogOut) {
    ASSERT_TRUE(PrepareTheDemo());
    Child& first = Start({});
    ASSERT_TRUE(WaitFor([&] { return !LaunchWindows().empty(); }, 30s));
    const ::Window launch = LaunchWindows().front();

    // The account choice, then the form, both typed into as the user does.
    // Waits on the colours themselves: a window not yet drawn shows black.
    ASSERT_TRUE(WaitFor(
        [&] { return ZrTesting::PixelAt(m_display, launch, OtherAccountX, OtherAccountY) == ButtonFaceColour; }, 30s));
    ASSERT_TRUE(ClickForKeys(m_display, launch, OtherAccountX, OtherAccountY));
    ASSERT_TRUE(WaitFor(
        [&] { return ZrTesting::PixelAt(m_display, launch, UserNameX, UserNameY - 11) == FocusedEdgeColour; }, 10s));
    TypeText(m_display, "demo");
    PressKey(m_display, XK_Tab, true);
    TypeText(m_display, UserPassword);
    PressKey(m_display, XK_Tab, true);
    const unsigned long unticked = ZrTesting::PixelAt(m_display, launch, RememberMeX, RememberMeY);
    PressKey(m_display, XK_space);
    ASSERT_TRUE(
        WaitFor([&] { return ZrTesting::PixelAt(m_display, launch, RememberMeX, RememberMeY) != unticked; }, 10s));
    PressKey(m_display, XK_Return);

    // The main window alone, maximised, "Pregledovalnik" pressed.
    ASSERT_TRUE(WaitFor([&] { return !MainWindows().empty(); }, 180s)) << RequestList();
    ASSERT_TRUE(WaitFor([&] { return LaunchWindows().empty(); }, 30s)) << ProgramLog();
    const ::Window main = MainWindows().front();
    // Shown at the restored size first, then maximised to the screen.
    XWindowAttributes attributes{};
    EXPECT_TRUE(WaitFor(
        [&] {
            XGetWindowAttributes(m_display, main, &attributes);
            return attributes.width == 1400 && attributes.height == 800;
        },
        10s))
        << attributes.width << "x" << attributes.height;
    // The viewer's button pressed in the navigation pane, the next one not.
    EXPECT_TRUE(WaitFor(
        [&] { return ZrTesting::PixelAt(m_display, main, PressedMarkX, ViewerButtonY) == PressedMarkColour; }, 30s));
    EXPECT_NE(ZrTesting::PixelAt(m_display, main, PressedMarkX, LidarButtonY), PressedMarkColour);
    EXPECT_NE(RequestList().find("GET /api/user/login\n"), std::string::npos) << RequestList();
    // The process keeps its name for ps and pgrep; its worker threads carry their own.
    EXPECT_EQ(ReadFile("/proc/" + std::to_string(first.pid) + "/comm"), "arborist\n");
    // (Other programs of that name may run on the machine.)
    EXPECT_NE(("\n" + ZrTesting::RunCommand({"/usr/bin/pgrep", "-x", "arborist"}).output)
                  .find("\n" + std::to_string(first.pid) + "\n"),
              std::string::npos);
    // The ticked box remembered the account for this server.
    EXPECT_EQ(ZrTesting::SessionKeyring::SecretTool({"lookup", "target", s_server->HttpAddress() + ":demo"}),
              UserPassword);

    // A second start hands its link over and ends; the one window stays.
    const std::string link = "brambor-test:view?extent=460000,100000,461000,101000";
    const auto started = std::chrono::steady_clock::now();
    Child& second = Start({link});
    EXPECT_EQ(second.Wait(20s), 0);
    std::printf(
        "the second start took %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    EXPECT_EQ(ReadFile(second.errors), "");
    EXPECT_EQ(FindWindows("Brambor for power systems").size(), 1u);
    // The map shows the box on the local tiles: a substation of the demo network drawn at its
    // place (a layer without a set colour gets a random one, so only the map's own colours are
    // known). The viewer's first activation posts a zoom to its default box: a link that comes
    // before it runs is overridden, so the link is handed over again until the box stays.
    const std::string picture = std::string(ZR_TEST_PICTURES) + "/program-view-link.png";
    const auto showsBox = [&] {
        const unsigned long pixel = ZrTesting::PixelAt(m_display, main, SubstationX, SubstationY);
        return pixel != 0 && pixel != 0xFFFFFFFF &&
               std::none_of(std::begin(MapColours), std::end(MapColours),
                            [&](unsigned long colour) { return Near(pixel, colour); });
    };
    // The substation's colour may come near a tile's: the stored picture decides then.
    const auto looksLikeBox = [&] { return showsBox() || FewDiffer(m_display, main, picture); };
    int handedOver = 1;
    while (!WaitFor(looksLikeBox, 5s) && handedOver < 10) {
        Child& again = Start({link});
        EXPECT_EQ(again.Wait(20s), 0);
        ++handedOver;
    }
    std::printf("the link was handed over %d times\n", handedOver);
    EXPECT_TRUE(looksLikeBox()) << std::hex << ZrTesting::PixelAt(m_display, main, SubstationX, SubstationY);
    ZrTesting::ExpectLooksLike(m_display, main, picture);

    // A second start without a link brings the window forward and ends with 0, silently.
    Child& plain = Start({});
    EXPECT_EQ(plain.Wait(20s), 0);
    EXPECT_EQ(ReadFile(plain.errors), "");
    EXPECT_TRUE(WaitFor([&] { return ProgramLog().find("IPC Message: Show") != std::string::npos; }, 10s))
        << ProgramLog();
    EXPECT_EQ(FindWindows("Brambor for power systems").size(), 1u);

    // Closing signs out and ends with 0.
    RequestClose(m_display, main);
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_EQ(first.Wait(30s), 0) << ReadFile(first.errors);
    std::printf(
        "closing took %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count()));
    EXPECT_NE(RequestList().find("/api/user/logout"), std::string::npos) << RequestList();
    EXPECT_NE(ProgramLog().find("IPC Message: " + link), std::string::npos) << ProgramLog();
}

// Pixels of a rectangle of two pictures that differ by more than `tolerance` in a channel.
int Differing(cairo_surface_t* a, cairo_surface_t* b, int x0, int y0, int x1, int y1, int tolerance = 24) {
    int differing = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            differing += Near(ZrTesting::PixelOf(a, x, y), ZrTesting::PixelOf(b, x, y), tolerance) ? 0 : 1;
    return differing;
}

// The window's picture once its rectangle has not changed for three seconds (three frames of the
// software renderer), or the last one taken after a minute; a loaded machine draws late.
cairo_surface_t* StillScreenshot(::Display* display, ::Window window, int x0, int y0, int x1, int y1) {
    using Clock = std::chrono::steady_clock;
    cairo_surface_t* last = ZrTesting::Screenshot(display, window);
    auto since = Clock::now();
    const auto end = since + std::chrono::minutes(1);
    while (last != nullptr && Clock::now() < end && Clock::now() - since < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cairo_surface_t* next = ZrTesting::Screenshot(display, window);
        if (next == nullptr)
            break;
        if (Differing(last, next, x0, y0, x1, y1, 4) > 0)
            since = Clock::now();
        cairo_surface_destroy(last);
        last = next;
    }
    return last;
}

// A drag with the left button as the user makes it, in steps, through XTest.
void DragIn(::Display* display, ::Window window, int x0, int y0, int x1, int y1) {
    int screenX = 0, screenY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x0, y0, &screenX, &screenY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), screenX, screenY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    constexpr int Steps = 10;
    for (int i = 1; i <= Steps; ++i) {
        std::this_thread::sleep_for(30ms);
        XTestFakeMotionEvent(display, DefaultScreen(display), screenX + (x1 - x0) * i / Steps,
                             screenY + (y1 - y0) * i / Steps, CurrentTime);
        XFlush(display);
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    ZrTesting::ClickPassedOn(display);
}

// Asks the window manager to take the maximised state off a window (EWMH).
void Unmaximise(::Display* display, ::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 0; // remove
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 1;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// Under a reparenting window manager (openbox frames the window, its client area starts below
// the title bar), the main window paints its panes and its map without any input: on its first
// showing, after a pan by the mouse, and after a resize, a move and an exposure.
TEST_F(ArboristProgram, UnderAWindowManagerTheMainWindowAndItsMapDrawWithoutInput) {
    ASSERT_TRUE(PrepareTheDemo());
    Child& first = Start({});
    const ::Window main = SignInByTyping();
    ASSERT_NE(main, None);
    // The window manager frames it: its parent is no longer the root.
    ::Window root = DefaultRootWindow(m_display);
    EXPECT_TRUE(WaitFor(
        [&] {
            ::Window top = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, main, &top, &parent, &children, &count))
                return false;
            if (children != nullptr)
                XFree(children);
            return parent != 0 && parent != top;
        },
        10s))
        << "no reparenting window manager";
    // No input from here on: the navigation pane, the status bar's text and the local tiles of
    // the start view show by themselves.
    constexpr int MapX = 800, MapY = 400;
    const auto tile = [](unsigned long pixel) {
        return Near(pixel, 0xD6EAC8, 4) || Near(pixel, 0xE8F2D6, 4) || Near(pixel, 0xAAAAAA, 24);
    };
    const auto painted = [&](int width, int height) {
        return ZrTesting::PixelAt(m_display, main, PressedMarkX, ViewerButtonY) == PressedMarkColour &&
               DarkPixels(m_display, main, 0, height - 28, 300, height) > 40 &&
               tile(ZrTesting::PixelAt(m_display, main, MapX, MapY)) &&
               tile(ZrTesting::PixelAt(m_display, main, width - 60, height / 2));
    };
    XWindowAttributes attributes{};
    const auto size = [&] {
        XGetWindowAttributes(m_display, main, &attributes);
        return std::pair(attributes.width, attributes.height);
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto [width, height] = size();
            return painted(width, height);
        },
        30s))
        << ProgramLog();

    // A pan: the map shows the moved view after the release, with no further input; a move of
    // the pointer by one pixel changes nothing but the status bar's read-out.
    const auto [width, height] = size();
    cairo_surface_t* before = ZrTesting::Screenshot(m_display, main);
    DragIn(m_display, main, MapX, MapY, MapX - 130, MapY - 70);
    cairo_surface_t* idle = StillScreenshot(m_display, main, 220, 150, width, height - 60);
    int screenX = 0, screenY = 0;
    ::Window child = 0;
    XTranslateCoordinates(m_display, main, root, MapX - 129, MapY - 70, &screenX, &screenY, &child);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), screenX, screenY, CurrentTime);
    XFlush(m_display);
    std::this_thread::sleep_for(2500ms);
    cairo_surface_t* moved = ZrTesting::Screenshot(m_display, main);
    ASSERT_TRUE(before != nullptr && idle != nullptr && moved != nullptr);
    const int mapArea = (width - 220) * (height - 200);
    // The tiles' two greens are near each other: a small tolerance tells them apart.
    EXPECT_GT(Differing(before, idle, 220, 150, width, height - 60, 4), mapArea / 5) << "the pan shows";
    EXPECT_LT(Differing(idle, moved, 220, 150, width, height - 60, 4), mapArea / 200) << "nothing waited for input";
    cairo_surface_write_to_png(idle, (s_root->Path() / "panned.png").c_str());
    for (cairo_surface_t* shot : {before, idle, moved})
        cairo_surface_destroy(shot);

    // Restored, then resized and moved by the window manager: every part paints at the new size.
    Unmaximise(m_display, main);
    std::this_thread::sleep_for(1s);
    XMoveResizeWindow(m_display, main, 80, 60, 1100, 640);
    XFlush(m_display);
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto [w, h] = size();
            return w == 1100 && h == 640 && painted(w, h);
        },
        30s))
        << attributes.width << "x" << attributes.height;
    XMoveWindow(m_display, main, 20, 30);
    XFlush(m_display);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(WaitFor([&] { return painted(1100, 640); }, 10s));
    // An exposure: a window of another client covers part of it and goes.
    cairo_surface_t* uncovered = ZrTesting::Screenshot(m_display, main);
    XSetWindowAttributes cover{};
    cover.override_redirect = True;
    cover.background_pixel = 0xFF0000;
    const ::Window over = XCreateWindow(m_display, root, 100, 100, 700, 400, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect | CWBackPixel, &cover);
    XMapRaised(m_display, over);
    XSync(m_display, False);
    std::this_thread::sleep_for(500ms);
    XDestroyWindow(m_display, over);
    XSync(m_display, False);
    std::this_thread::sleep_for(1500ms);
    cairo_surface_t* exposed = ZrTesting::Screenshot(m_display, main);
    ASSERT_TRUE(uncovered != nullptr && exposed != nullptr);
    EXPECT_LT(Differing(uncovered, exposed, 0, 0, 1100, 600, 4), 1100 * 600 / 200)
        << "the exposed part is painted again";
    cairo_surface_write_to_png(exposed, (s_root->Path() / "exposed.png").c_str());
    cairo_surface_destroy(uncovered);
    cairo_surface_destroy(exposed);

    RequestClose(m_display, main);
    EXPECT_EQ(first.Wait(30s), 0) << ReadFile(first.errors);
}

// A switch of work mode changes what the main window holds, never the window itself: the window
// manager sees no unmap of it (no flicker of the frame, no change of the task list).
TEST_F(ArboristProgram, AModeSwitchKeepsTheMainWindowMapped) {
    Child* first = nullptr;
    const ::Window main = StartOnTheDemo(first);
    ASSERT_NE(main, None);
    XSelectInput(m_display, main, StructureNotifyMask);
    XSync(m_display, False);
    int unmapped = 0, mapped = 0;
    const auto drain = [&] {
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event{};
            XNextEvent(m_display, &event);
            if (event.type == UnmapNotify && event.xunmap.window == main)
                ++unmapped;
            if (event.type == MapNotify && event.xmap.window == main)
                ++mapped;
        }
    };
    // Pre-planning, the viewer, pre-planning again: each switch shows its own mode's button pressed.
    for (const int y : {PrePlanningY, ViewerButtonY, PrePlanningY}) {
        ClickIn(m_display, main, 100, y);
        EXPECT_TRUE(
            WaitFor([&] { return ZrTesting::PixelAt(m_display, main, PressedMarkX, y) == PressedMarkColour; }, 20s))
            << y;
        std::this_thread::sleep_for(500ms);
        drain();
    }
    EXPECT_EQ(unmapped, 0);
    EXPECT_EQ(mapped, 0);
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_display, main, &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
    XSelectInput(m_display, main, NoEventMask);

    RequestClose(m_display, main);
    EXPECT_EQ(first->Wait(30s), 0) << ReadFile(first->errors);
}

// The growth forecast as its user asks for it: pre-planning, the line, a span, the network tab's
// "Izvedi napoved rasti", "Da": the "Leto napovedi" pop-up shows its label, the field with the
// suggested year and its button; the digits typed show in the field, and Enter sends that year.
TEST_F(ArboristProgram, TheGrowthForecastsYearIsTypedIntoAFieldThatShowsIt) {
    Child* first = nullptr;
    const ::Window main = StartOnTheDemo(first, true);
    ASSERT_NE(main, None);
    ASSERT_TRUE(ShowTheLinesSpans(m_display, main)) << ProgramLog();
    ASSERT_TRUE(ShowTheFirstSpansNetworkTab(m_display, main));
    constexpr int GrowthForecastX = 689, GrowthForecastY = 55;
    ClickIn(m_display, main, GrowthForecastX, GrowthForecastY);
    // The question, under the forecast's own title; "Da" is its default button.
    ASSERT_TRUE(WaitFor([&] { return !FindWindows("^Napoved rasti$").empty(); }, 30s)) << ProgramLog();
    const ::Window question = FindWindows("^Napoved rasti$").front();
    ASSERT_TRUE(WaitFor([&] { return ZrTesting::HoldsKeyboard(m_display, question); }, 20s));
    PressKey(m_display, XK_Return);
    ASSERT_TRUE(WaitFor([&] { return !FindWindows("^Input$").empty(); }, 30s)) << ProgramLog();
    const ::Window popup = FindWindows("^Input$").front();
    ASSERT_TRUE(WaitFor([&] { return ZrTesting::HoldsKeyboard(m_display, popup); }, 20s));
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_display, popup, &attributes);
    EXPECT_GE(attributes.width, 250);
    EXPECT_GE(attributes.height, 40);
    // The field's row, left of the button: the suggested year on its selection, then the typed digits.
    const int fieldTop = attributes.height / 2, fieldRight = attributes.width - 40;
    const auto differsFromWhite = [&] {
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, popup);
        int other = 0;
        for (int y = fieldTop; shot != nullptr && y < attributes.height - 3; ++y)
            for (int x = 3; x < fieldRight; ++x)
                other += ZrTesting::PixelOf(shot, x, y) == 0xFFFFFF ? 0 : 1;
        if (shot != nullptr)
            cairo_surface_destroy(shot);
        return other;
    };
    EXPECT_TRUE(WaitFor([&] { return differsFromWhite() > 100; }, 10s)) << "the suggested year shows";
    TypeText(m_display, "2042");
    EXPECT_TRUE(
        WaitFor([&] { return DarkPixels(m_display, popup, 3, fieldTop, fieldRight, attributes.height - 3) > 30; }, 10s))
        << "the typed digits show";
    cairo_surface_t* typed = ZrTesting::Screenshot(m_display, popup);
    ASSERT_NE(typed, nullptr);
    cairo_surface_write_to_png(typed, (s_root->Path() / "growth-year.png").c_str());
    cairo_surface_destroy(typed);
    s_server->ClearRequests();
    PressKey(m_display, XK_Return);
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const auto& request : s_server->Requests())
                if (request.Body.find("predict chm --target-year 2042") != std::string::npos)
                    return true;
            return false;
        },
        30s))
        << RequestList() << ProgramLog();
    EXPECT_TRUE(FindWindows("^Napoved rasti$").empty()) << "no error box";

    first->Kill();
    std::error_code ignored;
    fs::remove_all(s_root->Path() / "data" / "arborist" / "Log", ignored);
}

// The processor time (user and system) a process has used so far, from /proc.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0.0;
    // After the name: the state, then ten fields before utime and stime.
    std::istringstream fields(stat.substr(close + 2));
    std::string skipped;
    for (int i = 0; i < 11; ++i)
        fields >> skipped;
    long long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Nothing changes, nothing is drawn: once the window has settled after the start and after each
// work mode is shown, the program takes next to no processor time while nobody works in it (a
// frame of the software renderer every second took a fifth of a core).
TEST_F(ArboristProgram, AnIdleWindowTakesNoProcessorTimeAfterTheStartAndEachMode) {
    Child* first = nullptr;
    const ::Window main = StartOnTheDemo(first);
    ASSERT_NE(main, None);
    // The pointer away from the window: no hover is pending.
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 1399, 818, CurrentTime);
    XFlush(m_display);
    constexpr auto Window = 10s;
    const auto idleShare = [&](const char* shown) {
        // Settled: the picture still, whatever the showing started has come in.
        if (cairo_surface_t* still = StillScreenshot(m_display, main, 0, 0, 1400, 800))
            cairo_surface_destroy(still);
        const double before = CpuSeconds(first->pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(Window);
        const double used = CpuSeconds(first->pid) - before;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double share = 100.0 * used / seconds;
        std::printf("idle after %s: %.2f %% of a core over %.1f s\n", shown, share, seconds);
        return share;
    };
    // The sanitizer build's own timers and checks take a few hundredths of a core.
    constexpr double IdleLimit = 5.0;
    EXPECT_LT(idleShare("the start"), IdleLimit);
    // The modes this start offers without an operator database (the editors' buttons are off).
    constexpr std::pair<const char*, int> Modes[] = {
        {"lidar", LidarButtonY}, {"preplanning", PrePlanningY}, {"growth", 579}, {"viewer", ViewerButtonY}};
    for (const auto& [name, y] : Modes) {
        ClickIn(m_display, main, 100, y);
        ASSERT_TRUE(
            WaitFor([&] { return ZrTesting::PixelAt(m_display, main, PressedMarkX, y) == PressedMarkColour; }, 30s))
            << name;
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 1399, 818, CurrentTime);
        XFlush(m_display);
        EXPECT_LT(idleShare(name), IdleLimit) << name;
    }
    EXPECT_FALSE(first->Wait(0ms).has_value()) << ReadFile(first->errors);

    RequestClose(m_display, main);
    EXPECT_EQ(first->Wait(30s), 0) << ReadFile(first->errors);
}

// The "Rastrske karte" tab's raster maps ("Ažurnost": Teren, Visoka vegetacija) over the demo's
// box draw the stand-in's pictures of the demo's own rasters: the vegetation shows green where
// GDAL reads high vegetation in the raster, the terrain under it elsewhere. A map whose answer is
// a JSON document (the stand-in has no raster for growth) is refused: the status bar says so and
// the log has the answer's content type and first bytes.
TEST_F(ArboristProgram, TheDemosRasterMapsDrawItsRastersAndAnAnswerThatIsNoImageIsTold) {
    Child* first = nullptr;
    const ::Window main = StartOnTheDemo(first, true);
    ASSERT_NE(main, None);
    // The demo's box fills the map's height.
    Child& linked = Start({"brambor-test:view?extent=460000,100000,461000,101000"});
    EXPECT_EQ(linked.Wait(20s), 0);
    constexpr int MapX0 = 205, MapY0 = 118, MapX1 = 1400, MapY1 = 730;
    if (cairo_surface_t* still = StillScreenshot(m_display, main, MapX0, MapY0, MapX1, MapY1))
        cairo_surface_destroy(still);
    // The raster maps' tab, its data-currency group's terrain and high vegetation.
    constexpr int RasterTabX = 163, RasterTabY = 11, TerrainX = 396, HighVegetationX = 474, MapButtonY = 55;
    ClickIn(m_display, main, RasterTabX, RasterTabY);
    ASSERT_TRUE(WaitFor([&] { return DarkPixels(m_display, main, TerrainX - 20, 68, TerrainX + 20, 84) > 20; }, 20s));
    ClickIn(m_display, main, TerrainX, MapButtonY);
    ClickIn(m_display, main, HighVegetationX, MapButtonY);
    const auto green = [](std::uint32_t pixel) {
        const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        return g - r > 30 && g - b > 30;
    };
    const auto brown = [](std::uint32_t pixel) {
        const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        return r - b > 40 && r >= g;
    };
    cairo_surface_t* shot = nullptr;
    const auto count = [&](const std::function<bool(std::uint32_t)>& kind) {
        int found = 0;
        for (int y = MapY0; y < MapY1; y += 4)
            for (int x = MapX0; x < MapX1; x += 4)
                found += kind(ZrTesting::PixelOf(shot, x, y)) ? 1 : 0;
        return found;
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            if (shot != nullptr)
                cairo_surface_destroy(shot);
            shot = ZrTesting::Screenshot(m_display, main);
            return shot != nullptr && count(green) > 500 && count(brown) > 5000;
        },
        60s))
        << ProgramLog();
    // The picture once the tiles have all come: a still picture, taken again while tiles drawn late
    // under load still change it, until it agrees with the raster or a minute has passed.
    int agreeing = 0, compared = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    do {
        if (shot != nullptr)
            cairo_surface_destroy(shot);
        shot = StillScreenshot(m_display, main, MapX0, MapY0, MapX1, MapY1);
        ASSERT_NE(shot, nullptr);
        cairo_surface_write_to_png(shot, (s_root->Path() / "raster-maps.png").c_str());
        // The box's edges: the terrain's first and last column along the middle row.
        const int middle = (MapY0 + MapY1) / 2;
        int left = MapX1, right = MapX0;
        for (int x = MapX0; x < MapX1; ++x)
            if (brown(ZrTesting::PixelOf(shot, x, middle)) || green(ZrTesting::PixelOf(shot, x, middle))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        ASSERT_GT(right - left, 400) << left << " " << right;
        const double metresPerPixel = 1000.0 / (right - left + 1);
        // Spots over the box, their heights as GDAL reads the demo's raster.
        std::vector<std::string> arguments{
            (s_server->Files() / "rawdata" / "default" / "vegetation_chm_HighVeg.tif").string()};
        std::vector<std::pair<int, int>> spots;
        for (int y = MapY0 + 10; y < MapY1 - 10; y += 12)
            for (int x = left + 6; x < right - 6; x += 12) {
                spots.emplace_back(x, y);
                arguments.push_back(std::to_string(460000.0 + (x - left + 0.5) * metresPerPixel));
                arguments.push_back(std::to_string(100500.0 - (y - middle) * metresPerPixel));
            }
        const auto heights = ZrTesting::RunCommand([&] {
            std::vector<std::string> command{
                "/usr/bin/python3", "-c",
                "import sys\nfrom osgeo import gdal\nd = gdal.Open(sys.argv[1])\n"
                "x0, dx, _, y0, _, dy = d.GetGeoTransform()\n"
                "a = d.GetRasterBand(1).ReadAsArray()\nv = sys.argv[2:]\n"
                "for i in range(0, len(v), 2):\n"
                "    c, r = int((float(v[i]) - x0) / dx), int((float(v[i + 1]) - y0) / dy)\n"
                "    print(a[r, c] if 0 <= r < a.shape[0] and 0 <= c < a.shape[1] else -1)"};
            command.insert(command.end(), arguments.begin(), arguments.end());
            return command;
        }());
        ASSERT_EQ(heights.status, 0) << heights.output;
        std::istringstream read(heights.output);
        agreeing = 0;
        compared = 0;
        for (const auto& [x, y] : spots) {
            double height = 0;
            if (!(read >> height))
                break;
            // Spots near a patch's edge may fall on either side of it.
            if (height > 0.2 && height < 1.0)
                continue;
            ++compared;
            agreeing += green(ZrTesting::PixelOf(shot, x, y)) == (height >= 0.5) ? 1 : 0;
        }
        std::printf("%d of %d spots agree with the raster\n", agreeing, compared);
    } while (agreeing < compared * 97 / 100 && std::chrono::steady_clock::now() < end);
    EXPECT_GT(compared, 1000);
    EXPECT_GE(agreeing, compared * 97 / 100) << "the drawn vegetation is the raster's";
    cairo_surface_destroy(shot);
    EXPECT_EQ(ProgramLog().find("is not an image"), std::string::npos) << ProgramLog();

    // The growth of high vegetation: no raster, the stand-in's JSON answer.
    constexpr int HighGrowthX = 911;
    ClickIn(m_display, main, HighGrowthX, MapButtonY);
    EXPECT_TRUE(WaitFor([&] { return ProgramLog().find("is not an image") != std::string::npos; }, 30s))
        << ProgramLog();
    const std::string log = ProgramLog();
    const std::size_t line = log.find("is not an image");
    ASSERT_NE(line, std::string::npos);
    const std::string refused = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(refused.find("Content-Type: application/json"), std::string::npos) << refused;
    EXPECT_NE(refused.find(R"({"type": "FeatureCollection")"), std::string::npos) << refused;
    // The status bar's item of the raster maps, on its yellow.
    const auto yellow = [&] {
        int found = 0;
        for (int x = 0; x < 1400; x += 2)
            found += Near(ZrTesting::PixelAt(m_display, main, x, 790), 0xF2C14E, 8) ? 1 : 0;
        return found;
    };
    EXPECT_TRUE(WaitFor([&] { return yellow() > 60; }, 20s));
    cairo_surface_t* told = ZrTesting::Screenshot(m_display, main);
    if (told != nullptr) {
        cairo_surface_write_to_png(told, (s_root->Path() / "raster-refused.png").c_str());
        cairo_surface_destroy(told);
    }

    RequestClose(m_display, main);
    EXPECT_EQ(first->Wait(30s), 0) << ReadFile(first->errors);
}

// The server killed while the program runs: the connection check of the window's timer tells
// the user within its period, with no input; the server back on its port, the next check says
// so again.
TEST_F(ArboristProgram, TheStatusBarTellsWhenTheServerIsKilledAndWhenItIsBack) {
    ASSERT_TRUE(PrepareTheDemo());
    Child& first = Start({});
    const ::Window main = SignInByTyping();
    ASSERT_NE(main, None);
    // Maximised to the screen below the title bar.
    XWindowAttributes attributes{};
    ASSERT_TRUE(WaitFor(
        [&] {
            XGetWindowAttributes(m_display, main, &attributes);
            return attributes.width == 1400 && attributes.height == 800;
        },
        10s));
    const int height = attributes.height;
    // The connection's item opens the status bar.
    constexpr int ItemX0 = 0, ItemX1 = 130;
    ASSERT_TRUE(WaitFor([&] { return DarkPixels(m_display, main, ItemX0, height - 28, ItemX1, height) > 40; }, 30s))
        << ProgramLog();
    // Signed in, the start-up's check has answered: its text stays while the server is there.
    ASSERT_TRUE(WaitFor([&] { return RequestList().find("GET /api/healthcheck\n") != std::string::npos; }, 30s));
    // The item as drawn once the answer is shown: still for a while, not a fixed time after.
    cairo_surface_t* connected = StillScreenshot(m_display, main, ItemX0, height - 28, ItemX1, height);
    ASSERT_NE(connected, nullptr);
    const auto changedFrom = [&](cairo_surface_t* shown) {
        cairo_surface_t* now = ZrTesting::Screenshot(m_display, main);
        const int differing = now == nullptr ? 0 : Differing(shown, now, ItemX0, height - 28, ItemX1, height, 24);
        if (now != nullptr)
            cairo_surface_destroy(now);
        return differing;
    };

    s_server->Kill();
    const auto killed = std::chrono::steady_clock::now();
    const auto connectionPeriod = 60s;
    const bool told = WaitFor([&] { return changedFrom(connected) > 40; }, connectionPeriod + 15s);
    std::printf(
        "the status changed %lld ms after the kill\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count()));
    cairo_surface_t* disconnected = ZrTesting::Screenshot(m_display, main);
    ASSERT_NE(disconnected, nullptr);
    cairo_surface_write_to_png(connected, (s_root->Path() / "connected.png").c_str());
    cairo_surface_write_to_png(disconnected, (s_root->Path() / "disconnected.png").c_str());
    s_server->ClearRequests();
    const bool back = s_server->Restart();
    EXPECT_TRUE(told) << "no change of the connection's status within the check's period\n" << ProgramLog();
    ASSERT_TRUE(back) << "the stand-in did not start again on its port";
    // The program is still there and still draws.
    EXPECT_FALSE(first.Wait(0ms).has_value()) << ReadFile(first.errors);

    // Back on its port: the next check shows the connected state again, as it was at the start.
    const auto restarted = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor([&] { return changedFrom(connected) < 10; }, connectionPeriod + 15s)) << changedFrom(connected);
    std::printf("the status was back %lld ms after the restart\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restarted)
                        .count()));
    EXPECT_NE(RequestList().find("GET /api/healthcheck\n"), std::string::npos) << RequestList();
    cairo_surface_destroy(connected);
    cairo_surface_destroy(disconnected);

    RequestClose(m_display, main);
    EXPECT_EQ(first.Wait(30s), 0) << ReadFile(first.errors);
}

// The program over the operator database on the fixture's PostgreSQL with PostGIS, reached
// through psqlODBC as the demo reaches it: the schema of Tarsel.Shared/Sql, the demo user.
class ArboristProgramPostgres : public ArboristProgram {
protected:
    static void SetUpTestSuite() {
        ArboristProgram::SetUpTestSuite();
        s_database = ZrTesting::PostgresDatabase::Create("arborist_program").release();
        if (s_database == nullptr)
            return;
        s_database->Query(ReadFile(fs::path(ZR_OPERATOR_SCHEMA)));
        s_database->Query(
            R"(INSERT INTO dbo."Users" VALUES ('7c1e5b0a-0000-4000-8000-000000000001', 'Modify', 'User');)");
    }
    static void TearDownTestSuite() {
        delete s_database;
        s_database = nullptr;
        ArboristProgram::TearDownTestSuite();
    }
    void SetUp() override {
        if (s_database == nullptr)
            GTEST_SKIP() << "outside the PostgreSQL fixture";
        ArboristProgram::SetUp();
        if (HasFatalFailure())
            return;
        const ZrTesting::PostgresServer& server = s_database->Server();
        WriteFile(s_server->Docs() / "database.json", R"({"connectionString": "Server=)" + server.Host +
                                                          ";Port=" + server.Port + ";Database=" + s_database->Name() +
                                                          ";Uid=" + server.User + ";Pwd=" + server.Password + R"("})");
        WriteFile(Folder() / "Arborist.config.json", R"({"DeploymentTier": "TEST", "Services.Url": ")" +
                                                         s_server->HttpAddress() +
                                                         R"(", "Database.OdbcDriver": "PostgreSQL Unicode"})");
    }
    static std::string Psql(const std::string& sql) { return s_database->Query(sql); }
    // The demo's terrain, as the demo's generator makes it, over the 2 km box around the view
    // the editors open on (4 m pixels), where the server samples the terrain's heights.
    static bool WriteTerrainRaster(const fs::path& path) {
        const ZrTesting::CommandResult made =
            ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                                   "import sys; sys.path.insert(0, sys.argv[1]); import make_rasters as m; "
                                   "m.X0, m.Y0, m.X1, m.Y1, m.PIXEL = 395000.0, 107000.0, 397000.0, 109000.0, 4.0; "
                                   "m.write(sys.argv[2], m.grids()[0].astype('float32'))",
                                   ZR_ARBORIST_DEMO_DATA, path.string()});
        return made.status == 0 && fs::exists(path);
    }
    // A picture of the window beside the test program, to look at.
    void Store(::Window window, const std::string& name) {
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, window);
        if (shot == nullptr)
            return;
        cairo_surface_write_to_png(
            shot, (fs::path(ZR_ARBORIST_PROGRAM).parent_path() / ("ArboristProgramPostgres-" + name + ".png")).c_str());
        cairo_surface_destroy(shot);
    }
    void CtrlClick(::Window window, int x, int y, unsigned button = 1) {
        ZrTesting::CtrlClickIn(m_display, window, x, y, button);
    }

    static inline ZrTesting::PostgresDatabase* s_database = nullptr;
};

// The navigation pane's restrictions button.
constexpr int RestrictionsX = 104, RestrictionsY = 444;
// The restriction editor's "Uredi atribute" under its shape view.
constexpr int AttributesX = 405, AttributesY = 712;
// The ribbon's tab "Viri" of the restriction mode and its "Vstavi iz datoteke".
constexpr int RestrictionTabX = 494, TabY = 11, ImportX = 60, ImportY = 55;
// The middle of the rectangle drawn on the map.
constexpr int MapX = 800, MapY = 450;
// The attribute window's description box and its "Sprejmi".
constexpr int DescriptionX = 480, DescriptionY = 122, CancelX = 650, AcceptX = 750, AcceptY = 529;
// Quotes, a semicolon and Slovene letters, as the user types them.
constexpr const char* Description = R"(Gnezdišče "Čuk" ob O'Brienovi poti; žaga)";

TEST_F(ArboristProgramPostgres, ARestrictionDrawnAndSavedIsThereAfterARestart) {
    ASSERT_TRUE(PrepareTheDemo());
    ZrTesting::ExtraLetters letters(m_display, {0x100010D, 0x1000161, 0x100017E, 0x100010C, 0x100017D}); // č š ž Č Ž
    Child* first = nullptr;
    const ::Window main = StartSignedIn(first);
    ASSERT_NE(main, None);
    // The title names the database: it is reached.
    EXPECT_TRUE(FindWindows("Brez dostopa").empty()) << ProgramLog();
    Store(main, "viewer");
    ClickIn(m_display, main, RestrictionsX, RestrictionsY);
    ASSERT_TRUE(WaitFor(
        [&] { return ZrTesting::PixelAt(m_display, main, PressedMarkX, RestrictionsY) == PressedMarkColour; }, 30s));
    std::this_thread::sleep_for(3s);
    Store(main, "restrictions");

    // Draw: the map focused, W, four corners with Ctrl held, Ctrl and the right button to finish.
    ASSERT_TRUE(ClickForKeys(m_display, main, MapX, MapY));
    ZrTesting::DrawRectangleIn(m_display, main, MapX, MapY, 60, 40);
    std::this_thread::sleep_for(1s);
    Store(main, "drawn");
    // The attribute window of the drawn shape, selected once finished: the description typed.
    ClickIn(m_display, main, AttributesX, AttributesY);
    ASSERT_TRUE(WaitFor([&] { return !FindWindows("^Urejanje omejitev$").empty(); }, 20s)) << Shown("attributes-open");
    const ::Window attributes = FindWindows("^Urejanje omejitev$").front();
    std::this_thread::sleep_for(1s);
    // The modal window is the main window's: a click on "Vegetacija" behind it neither raises the
    // main window over it nor switches the mode.
    ::Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(m_display, attributes, &owner) != 0 && owner == main) << "transient for " << owner;
    ClickIn(m_display, main, RestrictionsX, 334);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(ZrTesting::StackedAbove(m_display, attributes, main)) << "the window stays above the main window";
    EXPECT_EQ(ZrTesting::PixelAt(m_display, main, PressedMarkX, RestrictionsY), PressedMarkColour);
    ASSERT_TRUE(ClickForKeys(m_display, attributes, DescriptionX, DescriptionY));
    letters.Type(Description);
    std::this_thread::sleep_for(500ms);
    Store(attributes, "attributes");
    ClickIn(m_display, attributes, AcceptX, AcceptY);
    ASSERT_TRUE(WaitFor([&] { return FindWindows("^Urejanje omejitev$").empty(); }, 20s)) << Shown("attributes-closed");
    std::this_thread::sleep_for(1s);
    Store(main, "accepted");
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Restrictions";)"), "0\n") << "nothing is written before the save";
    ASSERT_TRUE(ClickForKeys(m_display, main, MapX + 300, MapY + 200));
    ZrTesting::CtrlKey(m_display, XK_s);
    EXPECT_TRUE(WaitFor([&] { return Psql(R"(SELECT count(*) FROM dbo."Restrictions";)") == "1\n"; }, 20s))
        << Shown("restriction-saved");
    std::this_thread::sleep_for(2s);
    Store(main, "saved");
    // The row as psql reads it: the rectangle drawn (120 by 80 pixels) in EPSG:3794, its corner
    // where the status bar showed the last click, the typed text as it was typed; the boxes the
    // user left empty are written as empty texts; the row's identifier and a new key (Uuid).
    const std::string Row = R"(SELECT ST_SRID("Shape"), GeometryType("Shape"), ST_NPoints("Shape"), ST_IsValid("Shape"),
    ST_Equals("Shape", ST_Envelope("Shape")),
    round(((ST_XMax("Shape") - ST_XMin("Shape")) / (ST_YMax("Shape") - ST_YMin("Shape")))::numeric, 3),
    "Id", "Uuid" ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$',
    quote_nullable("Source"), quote_nullable("SourceId"), quote_nullable("Name"), "Validity", "Metadata"
    FROM dbo."Restrictions";)";
    EXPECT_EQ(Psql(Row), "3794|POLYGON|5|t|t|1.500|1|t|''|''|''|{}|{}\n");
    EXPECT_EQ(Psql(R"(SELECT "Description" FROM dbo."Restrictions";)"), std::string(Description) + "\n");
    const std::string shape = Psql(R"(SELECT ST_AsText("Shape") FROM dbo."Restrictions";)");
    std::printf("the saved shape: %s", shape.c_str());
    EXPECT_EQ(shape.rfind("POLYGON Z ((", 0), 0u) << shape;
    // A second save of the saved shape writes no second row.
    ASSERT_TRUE(ClickForKeys(m_display, main, MapX + 300, MapY + 200));
    ZrTesting::CtrlKey(m_display, XK_s);
    std::this_thread::sleep_for(3s);
    Store(main, "saved-again");
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Restrictions";)"), "1\n");
    RequestClose(m_display, main);
    EXPECT_EQ(first->Wait(30s), 0) << ReadFile(first->errors) << Shown("first-closed");

    // Started again: the restriction is there, at its place, and its window shows the text.
    Child* second = nullptr;
    const ::Window again = StartSignedIn(second);
    ASSERT_NE(again, None);
    ClickIn(m_display, again, RestrictionsX, RestrictionsY);
    ASSERT_TRUE(WaitFor(
        [&] { return ZrTesting::PixelAt(m_display, again, PressedMarkX, RestrictionsY) == PressedMarkColour; }, 30s));
    // Inside the rectangle the restriction's grey over the map, beside it the map.
    const auto shown = [&] {
        return DrawnOverTheMap(m_display, again, {{MapX, MapY}}, {{MapX + 100, MapY}, {MapX, MapY + 60}});
    };
    EXPECT_TRUE(WaitFor(shown, 30s)) << std::hex << ZrTesting::PixelAt(m_display, again, MapX, MapY) << " "
                                     << ZrTesting::PixelAt(m_display, again, MapX + 100, MapY);
    Store(again, "restarted");
    // Selected with a Ctrl click in the selection mode, its attribute window.
    ASSERT_TRUE(ClickForKeys(m_display, again, MapX + 300, MapY + 200));
    PressKey(m_display, XK_s);
    std::this_thread::sleep_for(500ms);
    CtrlClick(again, MapX, MapY);
    std::this_thread::sleep_for(500ms);
    ClickIn(m_display, again, AttributesX, AttributesY);
    ASSERT_TRUE(WaitFor([&] { return !FindWindows("^Urejanje omejitev$").empty(); }, 20s)) << Shown("attributes-open");
    const ::Window reopened = FindWindows("^Urejanje omejitev$").front();
    EXPECT_TRUE(WaitFor(
        [&] {
            return DarkPixels(m_display, reopened, DescriptionX - 290, DescriptionY - 8, DescriptionX + 290,
                              DescriptionY + 8) > 150;
        },
        10s));
    Store(reopened, "reopened");
    ClickIn(m_display, reopened, CancelX, AcceptY);
    ASSERT_TRUE(WaitFor([&] { return FindWindows("^Urejanje omejitev$").empty(); }, 20s)) << Shown("attributes-closed");
    RequestClose(m_display, again);
    EXPECT_EQ(second->Wait(30s), 0) << ReadFile(second->errors) << Shown("second-closed");
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Restrictions";)"), "1\n");
}

// A PostgreSQL server of one test's own (Testing/Servers/postgres_server.py), which the test
// stops and starts again as an administrator would; the shared server stays up for the suites
// that run beside it. Gone at the end, its folder with it.
class StoppableServer {
public:
    StoppableServer() {
        ZrTesting::CommandResult started = Script("start");
        if (started.status != 0)
            throw std::runtime_error("the test's own PostgreSQL did not start: " + started.output);
        std::map<std::string, std::string> state;
        std::istringstream lines(ReadFile(m_state));
        for (std::string line; std::getline(lines, line);)
            if (const std::size_t equals = line.find('='); equals != std::string::npos)
                state[line.substr(0, equals)] = line.substr(equals + 1);
        Server = {state["PGHOST"], state["PGPORT"], state["PGUSER"], state["PGPASSWORD"]};
    }
    ~StoppableServer() { Script("stop"); }
    StoppableServer(const StoppableServer&) = delete;
    StoppableServer& operator=(const StoppableServer&) = delete;

    // Stopped fast (its sessions end) and started again on its port with its data.
    bool Stop() { return Script("pause").status == 0; }
    bool Resume() { return Script("resume").status == 0; }

    ZrTesting::PostgresServer Server;

private:
    ZrTesting::CommandResult Script(const char* command) {
        return ZrTesting::RunCommand({"/usr/bin/python3",
                                      (fs::path(ZR_TARSEL_SERVER_SCRIPT).parent_path() / "postgres_server.py").string(),
                                      command, m_state.string()},
                                     true);
    }
    ZrTesting::TempFolder m_folder;
    fs::path m_state = m_folder.Path() / "state";
};

// The database server stops between an edit and Ctrl+S: the box says in Slovenian that the
// database cannot be reached, the log has the driver's own words, the program goes on and keeps
// the edit; once the server is back the next Ctrl+S stores it, once.
TEST_F(ArboristProgramPostgres, ASaveWhileTheDatabaseServerIsStoppedIsToldAndKeepsTheEdit) {
    ASSERT_TRUE(s_keyringReady);
    StoppableServer own;
    {
        ZrTesting::PostgresDatabase database(own.Server, "arborist_stopped");
        // The shared server's sign-in for the suite's own psql calls again, whatever happens here.
        struct Restore {
            ~Restore() {
                const ZrTesting::PostgresServer& shared = s_database->Server();
                ::setenv("PGHOST", shared.Host.c_str(), 1);
                ::setenv("PGPORT", shared.Port.c_str(), 1);
                ::setenv("PGUSER", shared.User.c_str(), 1);
                ::setenv("PGPASSWORD", shared.Password.c_str(), 1);
            }
        } restore;
        database.Query(ReadFile(fs::path(ZR_OPERATOR_SCHEMA)));
        database.Query(R"(INSERT INTO dbo."Users" VALUES ('7c1e5b0a-0000-4000-8000-000000000001', 'Modify', 'User');)");
        UseDemoData();
        ASSERT_TRUE(FillTileCache());
        WriteFile(s_server->Docs() / "database.json",
                  R"({"connectionString": "Server=)" + own.Server.Host + ";Port=" + own.Server.Port + ";Database=" +
                      database.Name() + ";Uid=" + own.Server.User + ";Pwd=" + own.Server.Password + R"("})");
        const auto rows = [&] {
            const ZrTesting::CommandResult counted = database.Run(R"(SELECT count(*) FROM dbo."Restrictions";)");
            return counted.status == 0 ? counted.output : "psql: " + counted.output;
        };
        // The log of this start alone (one file): what it wrote after the stop is read from its end.
        std::error_code ignored;
        std::vector<fs::path> earlier;
        for (const auto& entry : fs::recursive_directory_iterator(s_root->Path() / "data", ignored))
            if (entry.path().extension() == ".log")
                earlier.push_back(entry.path());
        for (const fs::path& path : earlier)
            fs::remove(path, ignored);
        Child* first = nullptr;
        const ::Window main = StartSignedIn(first);
        ASSERT_NE(main, None);
        EXPECT_TRUE(FindWindows("Brez dostopa").empty()) << ProgramLog();
        ClickIn(m_display, main, RestrictionsX, RestrictionsY);
        ASSERT_TRUE(WaitFor(
            [&] { return ZrTesting::PixelAt(m_display, main, PressedMarkX, RestrictionsY) == PressedMarkColour; },
            30s));
        std::this_thread::sleep_for(3s);
        ASSERT_TRUE(ClickForKeys(m_display, main, MapX, MapY));
        ZrTesting::DrawRectangleIn(m_display, main, MapX, MapY, 60, 40);
        std::this_thread::sleep_for(1s);

        ASSERT_TRUE(own.Stop());
        const std::size_t logged = ProgramLog().size();
        ASSERT_TRUE(ClickForKeys(m_display, main, MapX + 300, MapY + 200));
        ZrTesting::CtrlKey(m_display, XK_s);
        ASSERT_TRUE(WaitFor([&] { return !FindWindows("^Napaka$").empty(); }, 60s)) << Shown("stopped-save");
        const ::Window box = FindWindows("^Napaka$").front();
        EXPECT_TRUE(WaitFor([&] { return DarkPixels(m_display, box, 0, 0, 2000, 2000) > 200; }, 20s))
            << "the box shows its text";
        Store(box, "database-stopped");
        const std::string log = ProgramLog().substr(logged);
        EXPECT_NE(log.find("Napaka: Napaka pri shranjevanju v podatkovno bazo!\n\nNapaka: Podatkovna baza ni "
                           "dosegljiva: povezave z njo ni mogoče vzpostaviti ali se je prekinila."),
                  std::string::npos)
            << log;
        // The driver's own words go to the log alone, and the password nowhere.
        EXPECT_NE(log.find("Writing to the database failed:\nFailed to connect to the database!"), std::string::npos)
            << log;
        EXPECT_NE(log.find("08001 (101): connection to server at \"127.0.0.1\", port " + own.Server.Port +
                           " failed: Connection refused"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Napaka: Failed"), std::string::npos) << log;
        EXPECT_EQ(log.find(own.Server.Password), std::string::npos);
        PressKey(m_display, XK_Return);
        ASSERT_TRUE(WaitFor([&] { return FindWindows("^Napaka$").empty(); }, 20s)) << Shown("stopped-box-closed");
        EXPECT_FALSE(first->Wait(1s).has_value()) << "the program still runs";

        // The server back: the edit kept, the next save stores it once.
        ASSERT_TRUE(own.Resume());
        EXPECT_EQ(rows(), "0\n");
        ASSERT_TRUE(ClickForKeys(m_display, main, MapX + 300, MapY + 200));
        ZrTesting::CtrlKey(m_display, XK_s);
        EXPECT_TRUE(WaitFor([&] { return rows() == "1\n"; }, 30s)) << rows() << Shown("resumed-save");
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(FindWindows("^Napaka$").empty()) << Shown("resumed-save-box");
        Store(main, "database-resumed-saved");
        EXPECT_EQ(rows(), "1\n");
        RequestClose(m_display, main);
        EXPECT_EQ(first->Wait(30s), 0) << ReadFile(first->errors) << Shown("stopped-closed");
    }
}

// The terrain, canopy-height and clearance editors in one start: in each mode a rectangle
// drawn and saved with Ctrl+S is one row of its table; after a restart each mode draws it. The
// terrain's heights are the server's terrain raster at the corners.
TEST_F(ArboristProgramPostgres, ShapesDrawnInTheTerrainCanopyAndClearanceEditorsAreThereAfterARestart) {
    struct Mode {
        const char* Name;
        int ButtonY;
        const char* Table;
    };
    // The navigation pane's buttons "Teren", "Vegetacija" and "Posegi v vegetacijo".
    const Mode modes[] = {{"terrain", 289, "Dtm"}, {"canopy", 334, "Chm"}, {"clearance", 379, "Clearances"}};
    ASSERT_TRUE(PrepareTheDemo());
    const fs::path terrain = s_server->Root() / "rasters" / "Dtm.tif";
    ASSERT_TRUE(WriteTerrainRaster(terrain));
    const auto count = [](const Mode& mode) {
        return Psql(std::string(R"(SELECT count(*) FROM dbo.")") + mode.Table + R"(";)");
    };
    const auto open = [&](::Window window, const Mode& mode) {
        ClickIn(m_display, window, RestrictionsX, mode.ButtonY);
        return WaitFor(
            [&] { return ZrTesting::PixelAt(m_display, window, PressedMarkX, mode.ButtonY) == PressedMarkColour; },
            30s);
    };
    Child* first = nullptr;
    const ::Window main = StartSignedIn(first);
    ASSERT_NE(main, None);
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.Name);
        ASSERT_TRUE(open(main, mode));
        std::this_thread::sleep_for(3s);
        ASSERT_TRUE(ClickForKeys(m_display, main, MapX, MapY));
        ZrTesting::DrawRectangleIn(m_display, main, MapX, MapY, 60, 40);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(count(mode), "0\n") << "nothing is written before the save";
        ASSERT_TRUE(ClickForKeys(m_display, main, MapX + 300, MapY + 200));
        ZrTesting::CtrlKey(m_display, XK_s);
        EXPECT_TRUE(WaitFor([&] { return count(mode) == "1\n"; }, 20s)) << Shown(std::string(mode.Name) + "-saved");
        std::this_thread::sleep_for(2s);
        Store(main, std::string(mode.Name) + "-saved");
        // The rectangle drawn (120 by 80 pixels) in EPSG:3794, under the row's identifier and a new key.
        EXPECT_EQ(Psql(std::string(R"(SELECT ST_SRID("Shape"), GeometryType("Shape"), ST_NPoints("Shape"),
    ST_IsValid("Shape"), ST_Equals("Shape", ST_Envelope("Shape")),
    round(((ST_XMax("Shape") - ST_XMin("Shape")) / (ST_YMax("Shape") - ST_YMin("Shape")))::numeric, 3),
    "Id", "Uuid" ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' FROM dbo.")") +
                       mode.Table + R"(";)"),
                  "3794|POLYGON|5|t|t|1.500|1|t\n");
        if (std::string(mode.Table) == "Dtm") {
            // Every corner's height is the raster's value where it stands, as GDAL reads it.
            const std::string corners = Psql(
                R"(SELECT ST_X(geom), ST_Y(geom), ST_Z(geom) FROM ST_DumpPoints((SELECT "Shape" FROM dbo."Dtm"));)");
            std::istringstream lines(corners);
            std::string line;
            int checked = 0;
            while (std::getline(lines, line)) {
                double x = 0, y = 0, z = 0;
                ASSERT_EQ(std::sscanf(line.c_str(), "%lf|%lf|%lf", &x, &y, &z), 3) << line;
                const ZrTesting::CommandResult sampled =
                    ZrTesting::RunCommand({"/usr/bin/gdallocationinfo", "-valonly", "-geoloc", terrain.string(),
                                           std::to_string(x), std::to_string(y)});
                ASSERT_EQ(sampled.status, 0) << sampled.output;
                char* end = nullptr;
                const double expected = std::strtod(sampled.output.c_str(), &end);
                ASSERT_NE(end, sampled.output.c_str()) << "the corner " << line << " lies outside the raster";
                EXPECT_NEAR(z, expected, 1e-3) << line;
                ++checked;
            }
            EXPECT_EQ(checked, 5) << corners;
        }
        std::printf("the saved %s row: %s", mode.Name,
                    Psql(std::string(R"(SELECT row_to_json(t) FROM (SELECT *, ST_AsText("Shape") AS wkt FROM dbo.")") +
                         mode.Table + R"(") t;)")
                        .c_str());
    }
    RequestClose(m_display, main);
    EXPECT_EQ(first->Wait(30s), 0) << ReadFile(first->errors) << Shown("first-closed");

    // Started again: each mode draws its shape inside the rectangle, the map beside it.
    Child* second = nullptr;
    const ::Window again = StartSignedIn(second);
    ASSERT_NE(again, None);
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.Name);
        ASSERT_TRUE(open(again, mode));
        const auto shown = [&] {
            return DrawnOverTheMap(m_display, again, {{MapX, MapY}}, {{MapX + 100, MapY}, {MapX, MapY + 60}});
        };
        EXPECT_TRUE(WaitFor(shown, 30s)) << std::hex << ZrTesting::PixelAt(m_display, again, MapX, MapY);
        Store(again, std::string(mode.Name) + "-restarted");
        EXPECT_EQ(count(mode), "1\n");
    }
    RequestClose(m_display, again);
    EXPECT_EQ(second->Wait(30s), 0) << ReadFile(second->errors) << Shown("second-closed");
}

// A terrain rectangle drawn where the server's terrain has no height: Ctrl+S shows a box that
// names its corners and stores nothing; after the box the program goes on and closes cleanly.
TEST_F(ArboristProgramPostgres, ATerrainRectangleOutsideTheTerrainIsNotStoredWithoutHeights) {
    Psql(R"(DELETE FROM dbo."Dtm";)");
    ASSERT_TRUE(PrepareTheDemo());
    // The terrain raster lies far from the view the terrain mode opens on.
    const fs::path terrain = s_server->Root() / "rasters" / "Dtm.tif";
    const ZrTesting::CommandResult made =
        ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                               "import sys; sys.path.insert(0, sys.argv[1]); import make_rasters as m; "
                               "m.X0, m.Y0, m.X1, m.Y1, m.PIXEL = 380000.0, 90000.0, 380400.0, 90400.0, 4.0; "
                               "m.write(sys.argv[2], m.grids()[0].astype('float32'))",
                               ZR_ARBORIST_DEMO_DATA, terrain.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    const auto rows = [] { return Psql(R"(SELECT count(*) FROM dbo."Dtm";)"); };
    Child* first = nullptr;
    const ::Window main = StartSignedIn(first);
    ASSERT_NE(main, None);
    constexpr int TerrainY = 289, VegetationY = 334;
    ClickIn(m_display, main, RestrictionsX, TerrainY);
    ASSERT_TRUE(
        WaitFor([&] { return ZrTesting::PixelAt(m_display, main, PressedMarkX, TerrainY) == PressedMarkColour; }, 30s));
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(ClickForKeys(m_display, main, MapX, MapY));
    ZrTesting::DrawRectangleIn(m_display, main, MapX, MapY, 60, 40);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(ClickForKeys(m_display, main, MapX + 300, MapY + 200));
    ZrTesting::CtrlKey(m_display, XK_s);
    ASSERT_TRUE(WaitFor([&] { return !FindWindows("^Napaka$").empty(); }, 20s)) << ProgramLog();
    std::this_thread::sleep_for(1s);
    const ::Window box = FindWindows("^Napaka$").front();
    Store(box, "terrain-without-heights");
    cairo_surface_t* shot = ZrTesting::Screenshot(m_display, box);
    ASSERT_NE(shot, nullptr);
    const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
    EXPECT_TRUE(WaitFor([&] { return DarkPixels(m_display, box, 0, 0, width, height) > 200; }, 20s))
        << "the box shows its text";
    cairo_surface_destroy(shot);
    EXPECT_NE(ProgramLog().find("teren nima višine v ogliščih\n("), std::string::npos) << ProgramLog();
    EXPECT_EQ(rows(), "0\n");
    // The box is the main window's: a click on "Vegetacija" behind it neither raises the main
    // window over the box nor switches the mode, and the box still takes the key.
    ::Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(m_display, box, &owner) != 0 && owner == main) << "transient for " << owner;
    ClickIn(m_display, main, RestrictionsX, VegetationY);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(ZrTesting::StackedAbove(m_display, box, main)) << "the box stays above the main window";
    EXPECT_NE(ZrTesting::PixelAt(m_display, main, PressedMarkX, VegetationY), PressedMarkColour);
    EXPECT_EQ(ZrTesting::PixelAt(m_display, main, PressedMarkX, TerrainY), PressedMarkColour);
    Store(main, "terrain-box-clicked-behind");
    PressKey(m_display, XK_Return);
    EXPECT_TRUE(WaitFor([&] { return FindWindows("^Napaka$").empty(); }, 20s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(rows(), "0\n");
    // Alt+F4 with the refused shape unsaved asks first: "Ne" (the default) keeps the program and
    // the shape, "Da" closes it.
    const auto closeAsked = [&] { return !FindWindows("^Neshranjene spremembe$").empty(); };
    // Keys go to the question once it holds the keyboard.
    const auto questionHoldsKeys = [&] {
        const std::vector<::Window> asked = FindWindows("^Neshranjene spremembe$");
        return asked.size() == 1 && ZrTesting::HoldsKeyboard(m_display, asked.front());
    };
    // A loaded server that stalls between F4's press and release must not repeat it.
    XKeyboardControl noRepeat{};
    noRepeat.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(m_display, KBAutoRepeatMode, &noRepeat);
    PressWithAlt(m_display, XK_F4);
    ASSERT_TRUE(WaitFor(closeAsked, 20s)) << ProgramLog();
    ASSERT_TRUE(WaitFor(questionHoldsKeys, 20s));
    Store(FindWindows("^Neshranjene spremembe$").front(), "terrain-unsaved-close");
    PressKey(m_display, XK_Return);
    EXPECT_TRUE(WaitFor([&] { return !closeAsked(); }, 20s));
    EXPECT_FALSE(first->Wait(2s).has_value()) << "the program still runs";
    PressWithAlt(m_display, XK_F4);
    ASSERT_TRUE(WaitFor(closeAsked, 20s));
    ASSERT_TRUE(WaitFor(questionHoldsKeys, 20s));
    PressKey(m_display, XK_Tab, true);
    PressKey(m_display, XK_Return);
    EXPECT_EQ(first->Wait(30s), 0) << ReadFile(first->errors)
                                   << (closeAsked() ? "the question is still shown\n" : "no question is shown\n")
                                   << ProgramLog();
    EXPECT_EQ(rows(), "0\n");
}

// The restriction mode's "Vstavi iz datoteke" as a user picks a file: the file's three polygons
// chosen in the input window are rows after Ctrl+S, and drawn again after a restart.
TEST_F(ArboristProgramPostgres, RestrictionsImportedFromAFileAreThereAfterARestart) {
    // The suite's database holds what the tests before drew.
    Psql(R"(DELETE FROM dbo."Restrictions";)");
    ASSERT_TRUE(PrepareTheDemo());
    // Three squares inside the view the restriction mode opens on, as ogr2ogr writes them.
    const fs::path file = s_root->Path() / "omejitve.json";
    const ZrTesting::CommandResult made =
        ZrTesting::RunCommand({"/usr/bin/python3", "-c", R"(import json, subprocess, sys
def square(i):
    x, y = 396000 + i * 150, 107700
    return [[[x, y], [x + 100, y], [x + 100, y + 100], [x, y + 100], [x, y]]]
features = [{"type": "Feature", "properties": {"name": "Parcela %d" % i},
             "geometry": {"type": "Polygon", "coordinates": square(i)}} for i in range(3)]
open(sys.argv[1] + ".in.json", "w").write(json.dumps({"type": "FeatureCollection", "features": features}))
subprocess.check_call(["ogr2ogr", "-f", "GeoJSON", "-a_srs", "EPSG:3794", sys.argv[1], sys.argv[1] + ".in.json"])
)",
                               file.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    Child* first = nullptr;
    const ::Window main = StartSignedIn(first);
    ASSERT_NE(main, None);
    ClickIn(m_display, main, RestrictionsX, RestrictionsY);
    ASSERT_TRUE(WaitFor(
        [&] { return ZrTesting::PixelAt(m_display, main, PressedMarkX, RestrictionsY) == PressedMarkColour; }, 30s));
    std::this_thread::sleep_for(2s);
    ClickIn(m_display, main, RestrictionTabX, TabY);
    std::this_thread::sleep_for(1s);
    Store(main, "import-ribbon");
    // The open dialog, its name box focused: the file's path typed.
    ClickIn(m_display, main, ImportX, ImportY);
    const auto dialogHoldsKeys = [&] {
        const std::vector<::Window> shown = FindWindows("^Vstavi iz datoteke$");
        return shown.size() == 1 && ZrTesting::HoldsKeyboard(m_display, shown.front());
    };
    ASSERT_TRUE(WaitFor(dialogHoldsKeys, 20s)) << Shown("import-open");
    Store(main, "import-open");
    TypeText(m_display, file.string());
    PressKey(m_display, XK_Return);
    ASSERT_TRUE(WaitFor([&] { return !FindWindows("^Vnosno okno$").empty(); }, 20s)) << Shown("import-input");
    const ::Window input = FindWindows("^Vnosno okno$").front();
    std::this_thread::sleep_for(2s);
    Store(input, "import-input");
    // The three rows of its list chosen, "Vstavi izbor".
    ClickIn(m_display, input, 60, 453);
    std::this_thread::sleep_for(300ms);
    CtrlClick(input, 60, 474);
    CtrlClick(input, 60, 495);
    std::this_thread::sleep_for(300ms);
    ClickIn(m_display, input, 975, 647);
    ASSERT_TRUE(WaitFor([&] { return FindWindows("^Vnosno okno$").empty(); }, 20s)) << Shown("import-chosen");
    std::this_thread::sleep_for(1s);
    Store(main, "imported");
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Restrictions";)"), "0\n") << "nothing is written before the save";
    ASSERT_TRUE(ClickForKeys(m_display, main, MapX + 300, MapY + 200));
    ZrTesting::CtrlKey(m_display, XK_s);
    EXPECT_TRUE(WaitFor([&] { return Psql(R"(SELECT count(*) FROM dbo."Restrictions";)") == "3\n"; }, 20s))
        << Shown("import-saved");
    // The file's squares as they were, in EPSG:3794, each under a new key.
    EXPECT_EQ(Psql(R"(SELECT ST_SRID("Shape"), ST_AsText(ST_Force2D("Shape")),
    "Uuid" ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
    FROM dbo."Restrictions" ORDER BY ST_XMin("Shape");)"),
              "3794|POLYGON((396000 107700,396100 107700,396100 107800,396000 107800,396000 107700))|t\n"
              "3794|POLYGON((396150 107700,396250 107700,396250 107800,396150 107800,396150 107700))|t\n"
              "3794|POLYGON((396300 107700,396400 107700,396400 107800,396300 107800,396300 107700))|t\n");
    EXPECT_EQ(Psql(R"(SELECT count(DISTINCT "Uuid") FROM dbo."Restrictions";)"), "3\n");
    RequestClose(m_display, main);
    EXPECT_EQ(first->Wait(30s), 0) << ReadFile(first->errors) << Shown("first-closed");

    // Started again: the three are there, drawn over the map.
    Child* second = nullptr;
    const ::Window again = StartSignedIn(second);
    ASSERT_NE(again, None);
    ClickIn(m_display, again, RestrictionsX, RestrictionsY);
    ASSERT_TRUE(WaitFor(
        [&] { return ZrTesting::PixelAt(m_display, again, PressedMarkX, RestrictionsY) == PressedMarkColour; }, 30s));
    // The middles of the squares on the map (about 6.29 m a pixel), and a spot beside them.
    const auto shown = [&] {
        return DrawnOverTheMap(m_display, again, {{772, 464}, {796, 464}, {820, 464}}, {{772, 520}});
    };
    EXPECT_TRUE(WaitFor(shown, 30s)) << std::hex << ZrTesting::PixelAt(m_display, again, 772, 464);
    Store(again, "import-restarted");
    RequestClose(m_display, again);
    EXPECT_EQ(second->Wait(30s), 0) << ReadFile(second->errors) << Shown("second-closed");
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Restrictions";)"), "3\n");
}

} // namespace
