// The shape access window's base map over gdal2tiles' tiles of a local nginx with an access
// log: the requests it makes, what a pan adds, and the window as a user sees it.
#include <Core/ErrorCode.h>
#include <Data/Variant.h>
#include <Graphics/GraphicsWrappers.h>
#include <Outside/User/User.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessImplBase.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/UI/Components/ShapeAccessWindow.h>

#include <ZrTesting/LogCapture.h>
#include <ZrTesting/MapTileServer.h>
#include <ZrTesting/NginxTestServer.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using ZR::Spatial::Shape::ShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ZR::UI::Components::ShapeAccessWindow;
using Box2 = ShapeAccessWindow::Box2;

// A source of three points in Slovenia whose loads finish at once.
class PointSource final : public ZR::Spatial::Shape::Services::ShapeAccessImplBase {
public:
    // Three points on a diagonal, (480000, 95000), (500000, 105000) and (520000, 115000), with IDs
    // 1 to 3. All lie inside the box that Open passes to the window, so the first view holds every
    // one of them.
    PointSource() {
        auto source = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
        source->SetName("Points");
        Core::CallChecked([&](Core::IErrorCode** error) {
            return source->AddAttributeHeader("ID", static_cast<std::int32_t>(::Data::Structures::ValueType::Int64),
                                              error);
        });
        source->SetIdentifierName("ID");
        for (int i = 0; i < 3; ++i) {
            ShapeObjectImpl* shape = source->AddNewShapeObject();
            ShapeLayerImpl::Point point{480000.0 + 20000.0 * i, 95000.0 + 10000.0 * i, 0};
            shape->AddPartPoints(&point, 1, false);
            const ::Data::Variant id(static_cast<std::int64_t>(i + 1));
            Core::CallChecked(
                [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("ID", &id, error); });
        }
        m_sourceLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(source));
        // The display layer starts as a copy of the source's layout, made once the ID header and
        // identifier name are set. UpdateLayer empties and refills it on each load.
        m_displayLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(source->CloneLayout()));
        m_identifierAttribute = "ID";
    }
    // The load runs inside this call, so the updated callback has already fired when it returns,
    // and one call raises Loads by exactly one.
    void FilterGeometry(ZR::Spatial::Shape::Services::Box2 box) override {
        m_currentBox = box;
        UpdateLayer(box);
    }
    void SetLayerUpdatedCallback(std::function<void(ShapeLayer)> callback) override {
        m_layerUpdatedCallback = std::move(callback);
    }
    // The callback is dropped: this source has no failing path and so nothing to report through
    // it.
    void SetLayerErrorCallback(std::function<void(std::string)>) override {}

    // Number of loads since construction. The pan test takes it before the drag and expects one
    // more afterwards.
    int Loads = 0;

protected:
    // The box is ignored here, as the points are fixed. The shapes and the added keys are cleared
    // together, so that each load starts from an empty display layer with no key left over from
    // the load before.
    void UpdateLayer(ZR::Spatial::Shape::Services::Box2) override {
        ++Loads;
        DisplayImpl()->RemoveAllShapeObjects();
        m_addedKeys.clear();
        UpdateLayerShapes();
        // The callback is empty until SetLayerUpdatedCallback is called; a load before that fills
        // the layer without telling anyone.
        if (m_layerUpdatedCallback)
            m_layerUpdatedCallback(m_displayLayer);
    }
};

// A bounded share of messages per round: frames slower than the render timer (single-threaded
// llvmpipe) would keep the queue from ever running dry.
bool Pump(const std::function<bool()>& condition, int limitMs = 30000) {
    return ZrTesting::PumpAlertably(condition, std::chrono::milliseconds(limitMs), 32);
}

// Messages are still handled while waiting, with the same bound of 32, so painting, timers and
// input go on in the meantime.
void Wait(int ms) { ZrTesting::PumpFor(std::chrono::milliseconds(ms), 32); }

class ShapeAccessTiles : public ZrTesting::XServerTest<> {
protected:
    // Tools are checked first: without them s_tiles stays null and SetUp skips each test. The
    // folder comes before the tiles because both the cache path and the source raster lie in it.
    static void SetUpTestSuite() {
        if (!MapServicesTests::ToolsAvailable())
            return;
        s_folder = new ZrTesting::TempFolder();
        // The tile cache lives there: every run asks the server.
        setenv("XDG_DATA_HOME", (s_folder->Path() / "data").c_str(), 1);
        s_tiles = new MapServicesTests::MapTileServer();
        // Slovenia in two colours, west and east, as gdal2tiles' XYZ tiles under /si.
        const std::string source = (s_folder->Path() / "si.tif").string();
        // A raster of 64 by 32 pixels with three bands. The -a_ullr values are the upper left
        // corner, then the lower right: longitude 12 to 18, latitude 48 down to 44.
        MapServicesTests::RunTool({"/usr/bin/gdal_create",
                                   "-q",
                                   "-of",
                                   "GTiff",
                                   "-outsize",
                                   "64",
                                   "32",
                                   "-bands",
                                   "3",
                                   "-burn",
                                   "40",
                                   "-burn",
                                   "150",
                                   "-burn",
                                   "90",
                                   "-a_srs",
                                   "EPSG:4326",
                                   "-a_ullr",
                                   "12",
                                   "48",
                                   "18",
                                   "44",
                                   source},
                                  s_folder->Path());
        // Tiles exist for zooms 2 to 10 only. With --xyz the rows count from the north, as {y} in
        // the URL template expects; without it gdal2tiles counts them from the south and the same
        // path would name another row.
        MapServicesTests::RunTool({"/usr/bin/python3", "/usr/bin/gdal2tiles.py", "--xyz", "-z", "2-10", "-w", "none",
                                   "-q", "--processes=2", source, (s_tiles->Root() / "si").string()},
                                  s_folder->Path());
        StartXServer({.screen = "1400x800x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
    }
    // Also runs when the setup returned early; deleting the null pointers is then harmless.
    static void TearDownTestSuite() {
        StopXServer();
        delete s_tiles;
        s_tiles = nullptr;
        delete s_folder;
        s_folder = nullptr;
        // The template is static and outlives the tests, so it is cleared to keep later suites in
        // this process from asking a server that is gone.
        ShapeAccessWindow::TileUrlTemplate.clear();
    }
    void SetUp() override {
        if (s_tiles == nullptr)
            GTEST_SKIP() << "needs nginx and GDAL's tools";
        // A fatal assertion in the base only leaves the base's function; the wrapper makes this
        // one stop as well.
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        // A fixed 96 DPI keeps the window's size and layout the same on every machine, which the
        // stored picture relies on. TearDown puts back 0.
        ZRUser_SetSystemDpi(96);
        Core::Ptr<Graphics::IGraphicsDevice> device;
        ASSERT_TRUE(
            m_infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf()));
        m_device = Graphics::GraphicsDevice(device);
        m_engine = Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>::Adopt(
            new ZR::Renderers::GraphicsEngine::impl::GraphicsDevice());
        m_source = Core::MakeObject<PointSource>();
    }
    // The window goes before the source and engine it was built with, and all three before the
    // base's TearDown. m_window is null when a test failed before Open created it, hence the
    // check.
    void TearDown() override {
        if (m_window && IsWindow(m_window->GetWindow()))
            DestroyWindow(m_window->GetWindow());
        m_window.Reset();
        m_source.Reset();
        m_engine.Reset();
        XServerTest::TearDown();
        ZRUser_SetSystemDpi(0);
    }

    // TileUrlTemplate has to be set before this call, as every test here does. The assertion
    // inside ends only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void Open() {
        m_window = Core::MakeObject<ShapeAccessWindow>(
            m_infrastructure, m_engine, m_device,
            ZR::Spatial::Shape::Services::ShapeAccess(Core::Ptr<ZR::Spatial::Shape::Services::IShapeAccess>(m_source)),
            Box2{{450000.0, 60000.0}, {550000.0, 140000.0}}, "en");
        SetWindowPos(m_window->GetWindow(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ShowWindow(m_window->GetWindow(), SW_SHOW);
        m_native = ZRUser_GetNativeWindow(m_window->GetWindow());
        ASSERT_NE(m_native, 0u);
        XSync(m_display, False);
    }
    // Tile requests of the base map, "z/x/y" with their count, once the server has been
    // quiet for a while.
    std::map<std::string, int> SettledRequests(const std::string& prefix) {
        std::size_t seen = 0;
        auto quietSince = std::chrono::steady_clock::now();
        Pump(
            [&] {
                const std::size_t now = s_tiles->CountRequests(prefix);
                if (now != seen) {
                    seen = now;
                    quietSince = std::chrono::steady_clock::now();
                }
                // At least one request must have come, otherwise the silence before the first one
                // would pass for the end. If none comes within 60 seconds the wait gives up and
                // the map returned is empty.
                return seen > 0 && std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(1500);
            },
            60000);
        // The whole log is read again, so a second call also returns the lines of the first. The
        // key is the full log line, which TileOf takes apart later.
        std::map<std::string, int> requests;
        for (const std::string& line : s_tiles->AccessLines())
            if (line.find(prefix) != std::string::npos)
                ++requests[line];
        return requests;
    }

    static inline ZrTesting::TempFolder* s_folder = nullptr;
    static inline MapServicesTests::MapTileServer* s_tiles = nullptr;
    Graphics::GraphicsInfrastructure m_infrastructure;
    Graphics::GraphicsDevice m_device;
    Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice> m_engine;
    Core::Ptr<PointSource> m_source;
    Core::Ptr<ShapeAccessWindow> m_window;
    unsigned long m_native = 0;
};

// The tile of a log line "GET /si/z/x/y.png 200 ..." as numbers; false for any other path.
bool TileOf(const std::string& line, long& z, long& x, long& y) {
    // For "GET /si/8/139/90.png 200" the loop gives z = 8, x = 139, y = 90. On false the outputs
    // may be partly written.
    const std::string start = "GET /si/";
    if (line.rfind(start, 0) != 0)
        return false;
    std::size_t at = start.size();
    long* parts[3] = {&z, &x, &y};
    for (int i = 0; i < 3; ++i) {
        const std::size_t begin = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9')
            ++at;
        // An empty number is refused, and so is one above nine digits: 999999999 still fits a
        // 32-bit long, so std::stol cannot throw.
        if (at == begin || at - begin > 9)
            return false;
        *parts[i] = std::stol(line.substr(begin, at - begin));
        // The space after ".png" is part of the match, so a path with a query string or a longer
        // suffix is refused.
        const char* separator = i < 2 ? "/" : ".png ";
        if (line.compare(at, std::char_traits<char>::length(separator), separator) != 0)
            return false;
        at += std::char_traits<char>::length(separator);
    }
    return true;
}

TEST_F(ShapeAccessTiles, RequestsAreTilesOfTheWorldAndAPanFetchesOnlyNewOnes) {
    ShapeAccessWindow::TileUrlTemplate = s_tiles->Url("/si/{z}/{x}/{y}.png");
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::map<std::string, int> first = SettledRequests("/si/");
    ASSERT_FALSE(first.empty());
    std::set<std::string> tiles;
    for (const auto& [line, count] : first) {
        long z = 0, x = 0, y = 0;
        ASSERT_TRUE(TileOf(line, z, x, y)) << line;
        // Fatal, because the shifts below need a bounded z. At zoom 8, for example, x and y must
        // be below 256.
        ASSERT_LE(z, 30) << line;
        EXPECT_LT(x, 1L << z) << line;
        EXPECT_LT(y, 1L << z) << line;
        EXPECT_NE(line.find(" 200 "), std::string::npos) << line;
        EXPECT_EQ(count, 1) << line;
        tiles.insert(line);
    }

    // A pan by a plain drag: the view's new tiles only, and one load of the new extent.
    const int loadsBefore = m_source->Loads;
    RECT rect{};
    HWND canvas = m_window->GetControls().Canvas;
    GetClientRect(canvas, &rect);
    // The drag starts at the canvas centre, turned into screen coordinates because the fake motion
    // is given for the whole screen.
    POINT from{rect.right / 2, rect.bottom / 2};
    ClientToScreen(canvas, &from);
    XTestFakeMotionEvent(m_display, -1, from.x, from.y, CurrentTime);
    XFlush(m_display);
    Wait(150);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XFlush(m_display);
    Wait(150);
    // Four steps move the pointer by 240 and 80 pixels in all. The pauses let the window handle
    // each motion while the button is down, instead of seeing a single jump.
    for (int step = 1; step <= 4; ++step) {
        XTestFakeMotionEvent(m_display, -1, from.x + 60 * step, from.y + 20 * step, CurrentTime);
        XFlush(m_display);
        Wait(100);
    }
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
    const std::map<std::string, int> after = SettledRequests("/si/");
    std::size_t added = 0;
    for (const auto& [line, count] : after) {
        long z = 0, x = 0, y = 0;
        ASSERT_TRUE(TileOf(line, z, x, y)) << line;
        EXPECT_LT(x, 1L << z) << line;
        EXPECT_LT(y, 1L << z) << line;
        // Every tile once: those of the first view are not fetched again.
        EXPECT_EQ(count, 1) << line;
        // Lines from the first view are in the log again; only those missing from the set count as
        // new.
        added += tiles.count(line) == 0 ? 1 : 0;
    }
    EXPECT_GT(added, 0u);
    // The motions in between must not load: the whole drag costs one load.
    EXPECT_EQ(m_source->Loads, loadsBefore + 1);
    EXPECT_FALSE(m_window->IsItemVisible("loading"));
}

// A server whose certificate no authority of this machine signed: no tile is taken from it,
// and the failure names TLS.
TEST_F(ShapeAccessTiles, AnUntrustedCertificateLoadsNothingAndLogsATlsError) {
    ASSERT_TRUE(PlatformTests::NginxTestServer::Available());
    PlatformTests::NginxTestServer server;
    std::filesystem::create_directories(server.Root() / "t" / "8" / "139");
    // A real tile is put at a path the template can produce, so a missing file cannot be what
    // keeps the tile from loading.
    std::filesystem::copy_file(s_tiles->Root() / "si" / "8" / "139" / "90.png",
                               server.Root() / "t" / "8" / "139" / "90.png",
                               std::filesystem::copy_options::overwrite_existing);
    ShapeAccessWindow::TileUrlTemplate = server.UntrustedHttpsUrl("/t/{z}/{x}/{y}.png");
    // Capturing starts before the window opens, so that the very first failure is caught.
    ZrTesting::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Open());
    bool tls = false;
    // The result is ignored because the flag is checked below, where the captured messages are
    // printed on failure.
    Pump(
        [&] {
            for (const std::string& message : ZrTesting::LogCapture::Messages()) {
                std::string lower = message;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                // libcurl's words: "SSL certificate problem: self-signed certificate".
                if (lower.find("certificate") != std::string::npos &&
                    (lower.find("ssl") != std::string::npos || lower.find("tls") != std::string::npos))
                    tls = true;
            }
            return tls;
        },
        20000);
    EXPECT_TRUE(tls) << ::testing::PrintToString(ZrTesting::LogCapture::Messages());
    // Another second, so that a late request would still show up in the access log.
    Wait(1000);
    // No request reached the server: the handshake failed first.
    EXPECT_EQ(server.AccessLog().find("GET /t/"), std::string::npos) << server.AccessLog();
}

TEST_F(ShapeAccessTiles, TheWindowOverLocalTilesLooksAsStored) {
    ShapeAccessWindow::TileUrlTemplate = s_tiles->Url("/si/{z}/{x}/{y}.png");
    ASSERT_NO_FATAL_FAILURE(Open());
    SettledRequests("/si/");
    // The last request in the log is not yet a drawn tile; this leaves time to decode and paint it
    // before the comparison.
    Wait(500);
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/shape-access-tiles.png");
}

TEST_F(ShapeAccessTiles, WithoutATemplateNoTileIsAsked) {
    // Earlier tests leave their template behind, so it has to be emptied here.
    ShapeAccessWindow::TileUrlTemplate.clear();
    // The log is shared by the suite, so only growth counts, and a request for any path would fail
    // the test.
    const std::size_t before = s_tiles->AccessLines().size();
    ASSERT_NO_FATAL_FAILURE(Open());
    Wait(1500);
    EXPECT_EQ(s_tiles->AccessLines().size(), before);
}

} // namespace
