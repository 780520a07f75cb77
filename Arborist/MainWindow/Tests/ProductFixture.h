/*
 * Keeps the costly servers alive for a whole suite and gives each test its own scratch directory,
 * session and window. A test may first set adjustContext or call Capabilities, then calls Open,
 * which wires the window to the servers and the fakes. From then on the window's callbacks write
 * into log and boxes, while the query helpers read the window or the requests the server recorded.
 * Those helpers dereference window, so they need an earlier Open.
 */
#pragma once

// The fixture of the main window's product, base-map, remote-command and 3-D viewer suites:
// one X server, one Tarsel stand-in and one tile server per suite, and a signed-in main window
// over recording work modes.

#include "ProductTestSupport.h"

#include <Arb/MainWindow/Products.h>
#include <Platform/Logger.h>
#include <Tarsel/ITarselServices.h>
#include <ZrTesting/MapTileServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>

#include "TarselServicesImpl.h"

#include <ZrTesting/XServerTest.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ProductTests {

namespace fs = std::filesystem;
using Arb::MainInstance;
using Arb::Components::WorkMode;

// One X server, one Tarsel stand-in and one tile server for the suite.
class MainWindowProductsXvfb : public ZrTesting::XServerTest<> {
protected:
    // The result of Start is only stored here. SetUp asserts it, so a server that did not start
    // fails each test by name.
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        StartXServer({.screen = "1400x800x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
        s_server = new ZrTesting::TarselServer(ZR_TARSEL_SERVER_SCRIPT);
        s_serverStarted = s_server->Start();
        s_tiles = new MapServicesTests::MapTileServer();
    }
    static void TearDownTestSuite() {
        delete s_tiles;
        s_tiles = nullptr;
        delete s_server;
        s_server = nullptr;
        StopXServer();
    }
    void SetUp() override {
        // A fatal assertion inside the base SetUp returns only from that function. The macro makes
        // this one stop too, before it touches servers or files.
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        ASSERT_TRUE(s_serverStarted);
        // The server outlives the single test, so its settings, recorded requests and served
        // documents are put back first. The token must match the one Open puts into the session.
        s_server->Configure(R"({"tokens": ["t"]})");
        s_server->ClearRequests();
        fs::remove(s_server->Docs() / "wms_capabilities.xml");
        fs::remove(s_server->Docs() / "datasources.json");
        ZRUser_SetSystemDpi(96);
        // Process id and test name keep parallel runs apart. The removal below clears what an
        // earlier process with the same id may have left.
        m_root = fs::temp_directory_path() / ("zr-mw2-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "Temp");
        Arb::SetBaseMapHosts({s_tiles->Url(""), s_tiles->Url("/osm")});
    }
    void TearDown() override {
        window.reset();
        session.Reset();
        ZRUser_SetSystemDpi(0);
        std::error_code ignored;
        // The overload with an error code does not throw, so a file that cannot be deleted does
        // not fail the test.
        fs::remove_all(m_root, ignored);
        XServerTest::TearDown();
    }

    // Fills the server's address into the capabilities template and serves the result. SetUp
    // deletes that document, so a test that needs it must call this itself.
    void Capabilities() {
        std::ifstream in(fs::path(ZR_TEST_PICTURES) / "tarsel-wms-capabilities.xml");
        std::stringstream text;
        text << in.rdbuf();
        std::string document = text.str();
        // Each pass searches from the start and replaces one six-character marker, until find
        // returns npos. The address must not contain the marker, or the loop would not end.
        for (std::size_t at; (at = document.find("@BASE@")) != std::string::npos;)
            document.replace(at, 6, s_server->HttpAddress());
        std::ofstream(s_server->Docs() / "wms_capabilities.xml") << document;
    }

    // May be called again within a test: the old window goes before the session is replaced, and
    // boxes starts empty. The log and the files under m_root stay, so entries from an earlier
    // window are still there.
    void Open(bool withParameters = true) {
        window.reset();
        boxes.clear();
        session = Core::MakeObject<Session>();
        session->Inner->Root = m_root.string();
        if (withParameters)
            session->Inner->Parameters = Parameters(20, 100, 5);
        auto client =
            Core::MakeObject<Tarsel::impl::TarselServicesImpl>(Tarsel::SplitServicesUrl(s_server->HttpAddress()), 0);
        // The token is set directly on the client, so no sign-in exchange is needed here.
        Tarsel::impl::TarselSession signedIn;
        signedIn.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(signedIn));
        session->Services = client;
        launch = Core::MakeObject<LaunchFake>();
        Arb::MainWindowContext context;
        context.version = {2026, 1, 5, 9};
        // Frames of a software renderer under the sanitizers: small ones.
        context.viewer3DWidth = 240;
        context.viewer3DHeight = 160;
        context.createComponent = [this](WorkMode mode, const Arb::Components::ComponentArguments& a) {
            return Arb::Components::MapComponent(
                Core::MakeObject<RecordingComponent>(Arb::Components::WorkModeName(mode), log, a));
        };
        // Answers at once with IDOK, so no dialog waits for a user, and keeps the call for the
        // test to check.
        context.messageBox = [this](HWND owner, const std::string& text, const std::string& caption, unsigned type) {
            boxes.push_back({owner, text, caption, type});
            return IDOK;
        };
        // The data loading is called by the tests that need it.
        context.loadData = false;
        // Runs after the defaults, so a test can override each of them, but only if it sets the
        // function before Open.
        if (adjustContext)
            adjustContext(context);
        window = std::make_unique<MainInstance>(
            Core::Ptr<Arb::ILaunchInstance>(launch),
            Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(session),
                                          Tarsel::SplitServicesUrl(s_server->HttpAddress())),
            context);
    }

    Arb::Components::MapComponent Component(WorkMode mode) const { return window->GetComponent(mode); }

    // The product names of the raster layers the component was last handed, in order.
    std::vector<std::string> RastersOf(WorkMode mode) const {
        std::vector<std::string> names;
        // The legend gives the order and the visible layers give the names, matched by pointer
        // identity. An entry whose layer is not among the visible ones adds nothing.
        for (const Arb::Components::RasterProductLayer& entry : Component(mode)->GetLegend().GetEntries())
            for (const MainInstance::VisibleRaster& raster : window->GetVisibleRasterLayers())
                if (raster.layer.GetRaw() == entry.source.GetRaw())
                    names.push_back(raster.name);
        return names;
    }
    std::vector<std::string> VisibleRasterNames() const {
        std::vector<std::string> names;
        for (const MainInstance::VisibleRaster& raster : window->GetVisibleRasterLayers())
            names.push_back(raster.name);
        return names;
    }
    std::size_t BaseMapCount(WorkMode mode) const {
        std::size_t count = 0;
        for (const auto& layer : *Component(mode)->GetBaseMapRenderer()) {
            static_cast<void>(layer);
            ++count;
        }
        return count;
    }
    std::vector<std::string> RequestPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : s_server->Requests())
            paths.push_back(request.Path);
        return paths;
    }
    // Runs the UI thread until no request has reached the server for a second (at most 30 s):
    // what start-up and a component's creation asked for is in before a step counts requests.
    void SettleRequests() const {
        // Each change in the request count restarts the quiet second: with requests seen at 0.4 s
        // and 1.2 s, the wait ends at about 2.2 s. Reaching the 30 s limit returns normally,
        // without a test failure.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::size_t seen = s_server->Requests().size();
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end &&
               std::chrono::steady_clock::now() - since < std::chrono::seconds(1)) {
            RunQueued(10);
            const std::size_t now = s_server->Requests().size();
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            }
        }
    }

    struct Box {
        HWND owner;
        std::string text, caption;
        unsigned type;
    };

    // Static because googletest builds a new fixture object for each test, while the servers
    // belong to the suite.
    static inline ZrTesting::TarselServer* s_server = nullptr;
    static inline MapServicesTests::MapTileServer* s_tiles = nullptr;
    static inline bool s_serverStarted = false;

    fs::path m_root;
    Core::Ptr<Session> session;
    Core::Ptr<LaunchFake> launch;
    RecordingComponent::Log log = std::make_shared<std::vector<std::string>>();
    std::vector<Box> boxes;
    std::function<void(Arb::MainWindowContext&)> adjustContext;
    // Declared last and so destroyed first, while the members its callbacks use through the
    // captured fixture still exist.
    std::unique_ptr<MainInstance> window;
};

} // namespace ProductTests
