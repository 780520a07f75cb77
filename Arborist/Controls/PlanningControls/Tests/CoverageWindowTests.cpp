// The LiDAR coverage window on a headless X server: its route list, search and groups, the
// background run and its failure, the closing rule, the figures of a route and of the whole
// network, the throttled read-outs, the base map from a loopback nginx and its picture.

#include "CoverageRun.h"
#include "DialogDriver.h"
#include "PlanningWindow.h"

#include <Arb/Controls/CoverageWindow.h>
#include <Arb/Controls/RouteCoverage.h>

#include <Core/Utf.h>
#include <Data/DateTime.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>
#include <Graphics/Canvas/PieChart/PieChartImpl.h>
#include <Outside/User/User.h>
#include <UI/Theme.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include "TarselFakes.h"

#include <ZrTesting/NginxTestServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <cairo.h>
#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace PlanningTesting;
using Arb::Controls::CoverageResult;
using Arb::Controls::impl::CoverageWindowProbe;
using Point = Geometry::Point3<double>;
using Line = std::vector<Point>;
namespace nginx = PlatformTests::nginx_detail;

// The access-log check of the route test builds its expected request lines from this path, and the
// location rule in Configuration() spells out the same path, so the two must change together.
constexpr const char* TileRoute = "/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/";

// nginx answering every tile of the topographic map's path with one 256 x 256 picture.
class TopoTileServer {
public:
    // Lays out the folder that nginx serves and logs into, then starts the server. The picture is
    // written before the first start, so a server that listens can already answer.
    TopoTileServer() : m_prefix(nginx::MakeTemporaryFolder("zr-topo-")) {
        std::filesystem::create_directories(m_prefix / "root");
        std::filesystem::create_directories(m_prefix / "temp");
        WriteTile(m_prefix / "root" / "tile.png");
        // A port that was free when picked can be taken before nginx binds it. Each attempt
        // therefore picks a new port, rewrites the configuration around it and stops the process
        // that did not come to listen. Five failures in a row end in an exception that carries
        // nginx's own error log.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = nginx::PickFreePort();
            const std::filesystem::path conf = m_prefix / "nginx.conf";
            nginx::WriteWholeFile(conf, Configuration());
            m_pid = nginx::SpawnNginx(m_prefix, conf);
            if (nginx::WaitListening(m_pid, {m_port}) == nginx::NginxStart::Listening)
                return;
            nginx::StopNginx(m_pid);
        }
        throw std::runtime_error("nginx did not start: " + nginx::ReadWholeFile(m_prefix / "error.log"));
    }
    // The server is stopped first because its log, pid and temporary files lie in the folder
    // removed next. The removal takes an error code, so a failure to delete does not throw out of
    // the destructor.
    ~TopoTileServer() {
        nginx::StopNginx(m_pid);
        std::error_code ignored;
        std::filesystem::remove_all(m_prefix, ignored);
    }
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Reads the log afresh at each call, so a waiting step can poll it while requests come in.
    // Each line has the form of the "tiles" log format: method, request path, status.
    std::vector<std::string> AccessLines() const {
        std::vector<std::string> lines;
        std::istringstream in(nginx::ReadWholeFile(m_prefix / "access.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    // A pale green ground with a darker frame, so that tile edges show.
    static void WriteTile(const std::filesystem::path& path) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 256, 256);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0.86, 0.92, 0.84);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.6, 0.7, 0.6);
        // A stroke is centred on its path, so a width of 4 on a rectangle inset by 2 covers pixels
        // 0 to 4 at the near edges and 252 to 256 at the far ones. The frame touches the picture's
        // edge without being cut.
        cairo_set_line_width(cr, 4);
        cairo_rectangle(cr, 2, 2, 252, 252);
        cairo_stroke(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
    }
    std::string Configuration() const {
        using nginx::Quoted;
        std::string user;
        // The user directive matters only to an nginx started as root, which would otherwise fall
        // back on its built-in account. Naming the current account and group keeps it on the one
        // that made the folder. For other accounts the text stays empty.
        if (geteuid() == 0) {
            const passwd* pw = getpwuid(geteuid());
            const group* gr = getgrgid(getegid());
            if (pw != nullptr && gr != nullptr)
                user = std::string("user ") + pw->pw_name + " " + gr->gr_name + ";\n";
        }
        const std::string temp = (m_prefix / "temp").string();
        // Without a daemon or a master process the spawned process is itself the server, so m_pid
        // is the one process to wait for and to stop.
        std::string text = "daemon off;\nmaster_process off;\nworker_processes 1;\n" + user;
        text += "pid " + Quoted(m_prefix / "nginx.pid") + ";\n";
        text += "lock_file " + Quoted(m_prefix / "nginx.lock") + ";\n";
        text += "error_log " + Quoted(m_prefix / "error.log") + " info;\n";
        text += "events {\n    worker_connections 1024;\n}\nhttp {\n";
        text += "    types {\n        image/png png;\n    }\n";
        text += "    log_format tiles '$request_method $request_uri $status';\n";
        text += "    access_log " + Quoted(m_prefix / "access.log") + " tiles;\n";
        // Each kind of temporary folder is moved under the test's own folder, since the built-in
        // defaults may lie where this account cannot write.
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            text += std::string("    ") + kind + "_temp_path " + Quoted(temp + "/" + kind) + ";\n";
        text += "    root " + Quoted(m_prefix / "root") + ";\n";
        text += "    server {\n        listen 127.0.0.1:" + std::to_string(m_port) + ";\n";
        // Any three numbers are accepted as a tile address: .../tile/12/5/7.png is answered with
        // root/tile.png and status 200. The log still shows the path that was asked for, because
        // $request_uri keeps the original request.
        text += "        location ~ ^/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/[0-9]+/[0-9]+/[0-9]+\\.png$ "
                "{\n            try_files /tile.png =404;\n        }\n";
        text += "    }\n}\n";
        return text;
    }

    std::filesystem::path m_prefix;
    std::uint16_t m_port = 0;
    pid_t m_pid = 0;
};

// A closed ring of five points: the first corner is repeated at the end. With x0 < x1 and y0 < y1
// it runs counter-clockwise.
Line Box(double x0, double y0, double x1, double y1) {
    return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

struct Route {
    std::string Name;
    std::int64_t Id;
    // Without a value the layer's Voltage attribute is left unset for this route, which is a
    // different case from a voltage of zero.
    std::optional<std::int64_t> Voltage;
    Line Points;
};

// A symbol of a layer's style shown at every zoom.
void Show(ZR::Structures::_STYLE& style, int symbol, Geometry::Color4<float> colour, float size) {
    auto& s = style.Symbols[symbol];
    s.Enable = s.Show = true;
    s.Color = {colour.r, colour.g, colour.b, colour.a};
    s.Size = size;
    s.MinZoom = 0.0f;
    s.MaxZoom = 64.0f;
}

// Builds the routes' layer with the three attributes that the window's list is tested on: Name, Id
// and Voltage. The shapes are inserted in the order of the vector, and the tests count on finding
// the list's rows in that order.
ZR::Spatial::Shape::ShapeLayer RouteLayer(const std::vector<Route>& routes) {
    using ValueType = Data::Structures::ValueType;
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(2);
    layer->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point].Enable = false;
    Show(*layer->GetStyleRecord(), ZR::Structures::_STYLE::Outline, {0.1f, 0.1f, 0.6f, 1.0f}, 3.0f);
    auto* name = layer->AddHeaderObject("Name", static_cast<std::int32_t>(ValueType::String));
    auto* id = layer->AddHeaderObject("Id", static_cast<std::int32_t>(ValueType::Int64));
    auto* voltage = layer->AddHeaderObject("Voltage", static_cast<std::int32_t>(ValueType::Int64));
    {
        // The inner block ends the insertion scope before the layer is wrapped and handed out.
        ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
        for (const Route& route : routes) {
            auto* shape = layer->InsertShapeObject(std::span<const Point>(route.Points));
            shape->SetAttributeValue(name, Data::Variant::FromString(route.Name), false);
            shape->SetAttributeValue(id, Data::Variant(route.Id), false);
            if (route.Voltage)
                shape->SetAttributeValue(voltage, Data::Variant(*route.Voltage), false);
        }
    }
    return ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer));
}

// Builds one polygon per pair of year and ring. An empty list still gives a layer with its
// Acquired attribute but no shapes, which is the case the error-box test needs.
ZR::Spatial::Shape::ShapeLayer AcquisitionLayer(const std::vector<std::pair<std::int32_t, Line>>& acquisitions) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point].Enable = false;
    Show(*layer->GetStyleRecord(), ZR::Structures::_STYLE::Fill, {1.0f, 0.6f, 0.0f, 0.35f}, 1.0f);
    Show(*layer->GetStyleRecord(), ZR::Structures::_STYLE::Outline, {0.5f, 0.3f, 0.0f, 1.0f}, 2.0f);
    auto* acquired =
        layer->AddHeaderObject("Acquired", static_cast<std::int32_t>(Data::Structures::ValueType::DateTime));
    {
        ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
        for (const auto& [year, ring] : acquisitions) {
            auto* shape = layer->InsertShapeObject(ZR::Spatial::Shape::impl::PolygonDescription{ring, {}});
            // Only the year matters to the tests. The middle of June keeps it the same in every
            // time zone: 2019 becomes 2019-06-15T10:00:00Z, far from either turn of the year.
            const Data::DateTime date = Data::DateTime::FromIso8601(std::to_string(year) + "-06-15T10:00:00Z");
            shape->SetAttributeValue(acquired, Data::Variant(date.GetInterface()), false);
        }
    }
    return ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer));
}

// The order is part of the tests, which address rows by index: 0 is Beričevo, 2 is Podlog, 5 is
// Zunaj. The names mix KV, kV and kv, and Č with č, to probe the search. One route has 35 kV and
// one has no voltage, for the group of the others, and Zunaj lies east of both acquisitions.
std::vector<Route> TestRoutes() {
    return {
        {"DV Beričevo KV", 10, 110, {{500000, 100000, 0}, {501000, 100000, 0}}},
        {"DV Okroglo kV", 20, 220, {{500000, 100400, 0}, {500600, 100900, 0}}},
        {"DV Podlog kv", 30, 400, {{499600, 99400, 0}, {500200, 99600, 0}, {500900, 99500, 0}}},
        {"DV ČRNA", 40, 35, {{501200, 100200, 0}, {501300, 100800, 0}}},
        {"DV Divača", 50, std::nullopt, {{499300, 100600, 0}, {499500, 101000, 0}}},
        {"DV Zunaj", 60, 110, {{505000, 104000, 0}, {505800, 104000, 0}}},
    };
}

// The two boxes leave a strip 15 wide between x = 500500 and x = 500515. Beričevo runs from 500000
// to 501000 at y = 100000, so it meets both years and crosses the uncovered strip.
std::vector<std::pair<std::int32_t, Line>> TestAcquisitions() {
    return {{2019, Box(499000, 99000, 500500, 101000)}, {2021, Box(500515, 99000, 502000, 101000)}};
}

std::vector<std::string> SliceLabels(const Graphics::Canvas::PieChart::impl::PieChartImpl* chart) {
    std::vector<std::string> labels;
    for (const auto& series : chart->Series)
        labels.push_back(series->Name);
    return labels;
}

// Whether the text is the pattern, where each '#' stands for one or more digits (a minus sign
// may lead) and every other character for itself.
bool Matches(const std::string& text, const std::string& pattern) {
    // The digits are taken greedily and never given back. For "-12.5 m" against "#.# m" the first
    // '#' takes "-12", the dot matches itself, the second '#' takes "5" and " m" closes the match.
    // A pattern with a digit right after '#' could therefore never match.
    std::size_t t = 0;
    for (char p : pattern) {
        if (p != '#') {
            if (t >= text.size() || text[t] != p)
                return false;
            ++t;
            continue;
        }
        if (t < text.size() && text[t] == '-')
            ++t;
        const std::size_t start = t;
        while (t < text.size() && text[t] >= '0' && text[t] <= '9')
            ++t;
        // A minus sign alone, or no digit at all, does not satisfy '#'.
        if (t == start)
            return false;
    }
    // Text left over after the pattern is a mismatch, so this compares the whole string and not a
    // prefix.
    return t == text.size();
}

// A step that waits for the given number of driver ticks.
Step Settle(int ticks) {
    // The count sits behind a shared pointer, so copies of the step go on counting together. The
    // driver ticks every 10 ms, so Settle(30) lasts about 300 ms or longer. The count is not
    // reset, so each wait needs a Settle of its own.
    auto count = std::make_shared<int>(0);
    return [count, ticks](HWND) { return ++*count >= ticks; };
}

// Sends the change notice to the dialog itself. SendMessageW returns only after the dialog's
// handler has run, so a test can read the filtered rows on its next line.
void SendSearch(HWND dialog, HWND search, const std::u16string& text) {
    SetText(search, text);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(search), EN_CHANGE), reinterpret_cast<LPARAM>(search));
}

// Holds what the tests share: one X server, one tile server and one data folder for the suite, and
// a fresh main window, device, module and probe for each test. The window under test is reached
// through process-wide hooks, which SetUp and the tests install and TearDown clears.
class CoverageWindowXvfb : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        // Zero makes the software renderer rasterise on the calling thread instead of in a pool of
        // its own. Like the data folder below, it is set before anything that could read it has
        // started.
        setenv("LP_NUM_THREADS", "0", 1);
        s_folder = new ZrTesting::TempFolder();
        setenv("XDG_DATA_HOME", (s_folder->Path() / "data").c_str(), 1);
        StartXServer({.screen = "1600x1000x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
        s_tiles = new TopoTileServer();
        // The map host is set before any window opens, so the windows of the suite ask the
        // loopback server for their tiles.
        Arb::Controls::SetTopographicMapHost(s_tiles->Host());
        // The expected name of the coordinate system comes from pyproj and not from the code under
        // test. The empty end keeps a newline out of the output. If the command fails the name
        // stays empty, and the list test reports that.
        const auto name = ZrTesting::RunCommand(
            {"/usr/bin/python3", "-c", "import pyproj; print(pyproj.CRS.from_epsg(3794).name, end='')"}, true);
        s_crsName = name.status == 0 ? name.output : std::string();
    }
    static void TearDownTestSuite() {
        // The temporary folder goes last because the data folder given to the process lies inside
        // it.
        delete s_tiles;
        s_tiles = nullptr;
        StopXServer();
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        // A fixed 96 dpi makes the reference picture, the sampled pixel and the map's first dpi
        // figure independent of the display.
        ZRUser_SetSystemDpi(96);
        Core::Ptr<Graphics::IGraphicsDevice> device;
        ASSERT_TRUE(
            m_infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf()));
        m_device = Graphics::GraphicsDevice(device);
        m_engine = ZR::Renderers::GraphicsEngine::GraphicsDevice(
            Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>::Adopt(
                new ZR::Renderers::GraphicsEngine::impl::GraphicsDevice()));
        // The window's projection label is expected to show this code, and the coordinates of the
        // test shapes are read in this system.
        m_module->Crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
        m_main->Show(SW_SHOW);
        // Until a coverage window reports itself, m_probe stays as constructed. The error-box test
        // uses that: a null Window shows that none was opened.
        Arb::Controls::impl::SetCoverageWindowHook([this](const CoverageWindowProbe& probe) { m_probe = probe; });
        // The list of seen boxes is static and outlives a test, so leftovers of an earlier test
        // are thrown away here.
        TakeMessageBoxes();
    }
    void TearDown() override {
        // Lets a held run go on even if the test ended before releasing it. The hooks are cleared
        // next because they are process-wide and the window hook points at this fixture.
        m_release = true;
        Arb::Controls::impl::SetCoverageWindowHook(nullptr);
        Arb::Controls::impl::SetCoverageComputation(nullptr);
        Arb::Controls::impl::SetCoverageClock(nullptr);
        XServerTest::TearDown();
        ZRUser_SetSystemDpi(0);
    }

    // The all-routes run waits until the test lets it go.
    void HoldTheRun() {
        // The computation captures the shared flag and not the fixture, so the flag stays alive
        // for as long as the background run polls it.
        auto release = m_releaseFlag;
        Arb::Controls::impl::SetCoverageComputation(
            [release](const ZR::Spatial::Shape::ShapeLayer& a, const ZR::Spatial::Shape::ShapeLayer& r) {
                // A test that never releases the run delays it by 60 seconds at most. After that
                // the real computation runs anyway, so the window still gets its result.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!release->load() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return Arb::Controls::ComputeRouteCoverage(a, r);
            });
    }

    // The call returns only when the dialog has closed. A test must therefore create its
    // DialogDriver beforehand, and it checks the outcome after this call. Locals captured by
    // reference in the steps stay alive meanwhile.
    void Show(const ZR::Spatial::Shape::ShapeLayer& acquisitions, const ZR::Spatial::Shape::ShapeLayer& routes) {
        Arb::Controls::ShowLidarAcqusitionHistogram(Core::Ptr<Tarsel::IModuleInstance>(m_module), UI::Control(m_main),
                                                    m_infrastructure, m_engine, m_device, acquisitions, routes);
    }

    // This is a pointer click through the X server, not a sent message. It takes effect when the
    // message loop handles it, so a step has to return after the click and leave the check to a
    // later step.
    void ClickClient(HWND window, int x, int y) {
        POINT at{x, y};
        ClientToScreen(window, &at);
        ZrTesting::ClickAt(m_display, at.x, at.y);
    }

    static inline ZrTesting::TempFolder* s_folder = nullptr;
    static inline TopoTileServer* s_tiles = nullptr;
    static inline std::string s_crsName;

    UI::Window m_main{u"Arborist", 1500, 900};
    Graphics::GraphicsInfrastructure m_infrastructure;
    Graphics::GraphicsDevice m_device;
    ZR::Renderers::GraphicsEngine::GraphicsDevice m_engine;
    Core::Ptr<TarselTests::ModuleInstanceFake> m_module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    CoverageWindowProbe m_probe;
    std::shared_ptr<std::atomic<bool>> m_releaseFlag = std::make_shared<std::atomic<bool>>(false);
    // A reference into the shared flag, so it must be declared after m_releaseFlag, which is
    // initialised first.
    std::atomic<bool>& m_release = *m_releaseFlag;
};

TEST_F(CoverageWindowXvfb, WithoutAcquisitionsOnlyTheErrorBoxShows) {
    DialogDriver driver({});
    // The answer is armed before Show, because Show does not return while the box is open.
    AnswerNextMessageBox();
    Show(AcquisitionLayer({}), RouteLayer(TestRoutes()));
    // The modal hook never fired, so no dialog was opened even for a moment.
    EXPECT_EQ(driver.Shown(), 0);
    EXPECT_EQ(m_probe.Window, nullptr);
    const std::vector<BoxSeen> boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, u"Napaka");
    EXPECT_EQ(boxes[0].Text, u"V sistemu ni podatkov o snemanjih LiDAR!");
}

TEST_F(CoverageWindowXvfb, ListSearchClosingAndFiguresOfARouteAndOfAllRoutes) {
    // With the run held back, the state before delivery lasts as long as the steps need to look at
    // it.
    HoldTheRun();
    const auto routes = RouteLayer(TestRoutes());
    const auto acquisitions = AcquisitionLayer(TestAcquisitions());
    // Calls the computation directly, past the hold, to get the expected figures. The comparison
    // below thus tests that the window shows what the run delivers, not that the areas themselves
    // are right.
    const CoverageResult all = Arb::Controls::ComputeRouteCoverage(acquisitions, routes);
    double totalLength = 0.0;
    for (const auto& route : Arb::Controls::impl::SearchRoutes(routes, ""))
        totalLength += Arb::Controls::impl::RouteLength(route);
    std::vector<std::string> allLabels;
    for (const auto& slice : Arb::Controls::CoverageSlices(all.PerYearAreas, all.CorridorArea, all.CoveredArea))
        allLabels.push_back(slice.Label);

    // The steps return bool, so they use EXPECT throughout: a failing ASSERT returns without a
    // value, which compiles only in a void function. Where a later line depends on a check, an if
    // guards it.
    DialogDriver driver(
        {Settle(30),
         // Before the delivery: the progress text, the projection, the rows and their groups.
         [&](HWND dialog) {
             EXPECT_TRUE(m_probe.Visible("progress"));
             EXPECT_EQ(m_probe.Text("progress"), "Pripravljam izračun pokritosti vseh tras");
             EXPECT_FALSE(m_probe.Visible("route"));
             EXPECT_FALSE(m_probe.Visible("routeStats"));
             EXPECT_FALSE(s_crsName.empty()) << "pyproj (python3-pyproj) is missing";
             EXPECT_EQ(m_probe.Text("projection"), "🌐 EPSG:3794\n(" + s_crsName + ")");
             HWND list = m_probe.List;
             EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 6);
             EXPECT_EQ(CellText(list, 0, 0), u"DV Beričevo KV");
             EXPECT_EQ(CellText(list, 0, 1), u"10");
             // Rows 3 and 4 share the group of the others for different reasons: one has 35 kV,
             // the other has no voltage. Rows 0 and 5 are both 110 kV and share a group without
             // being neighbours.
             const int groups[] = {110, 220, 400, 1000000, 1000000, 110};
             for (int row = 0; row < 6; ++row)
                 EXPECT_EQ(GroupOf(list, row), groups[row]) << row;
             EXPECT_EQ(GroupHeader(list, 110), u"110 kV daljnovodni sistemi");
             EXPECT_EQ(GroupHeader(list, 1000000), u"Ostali daljnovodni sistemi");
             // The close box does nothing while the run has not delivered.
             SendMessageW(dialog, WM_CLOSE, 0, 0);
             EXPECT_TRUE(IsWindow(dialog));
             // A click on empty list space changes nothing yet.
             RECT client{};
             GetClientRect(list, &client);
             // Ten pixels above the lower edge is below the last row, so the click hits no route.
             ClickClient(list, client.right / 2, client.bottom - 10);
             return true;
         },
         Settle(10),
         [&](HWND dialog) {
             EXPECT_TRUE(SliceLabels(m_probe.Chart).empty());
             EXPECT_FALSE(m_probe.Visible("route"));
             HWND list = m_probe.List, search = m_probe.Search;
             // KV, kV and kv all match, so the search ignores the case of ASCII letters.
             SendSearch(dialog, search, u"kv");
             EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
             EXPECT_EQ(CellText(list, 2, 0), u"DV Podlog kv");
             EXPECT_EQ(GroupOf(list, 2), 400);
             // Only the lower-case č of Beričevo and Divača matches. DV ČRNA stays out, so letters
             // beyond ASCII are compared exactly.
             SendSearch(dialog, search, u"č");
             EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
             EXPECT_EQ(CellText(list, 0, 0), u"DV Beričevo KV");
             EXPECT_EQ(CellText(list, 1, 0), u"DV Divača");
             SendSearch(dialog, search, u"");
             EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 6);
             // The background run polls this flag and now starts computing; the next step waits
             // for its delivery.
             m_release = true;
             return true;
         },
         // The delivery: the whole network's figures, the progress gone.
         [&](HWND) { return m_probe.Done(); },
         [&](HWND dialog) {
             EXPECT_FALSE(m_probe.Visible("progress"));
             EXPECT_EQ(m_probe.Text("progress"), "");
             EXPECT_EQ(SliceLabels(m_probe.Chart), allLabels);
             EXPECT_EQ(m_probe.Text("route"), "⚡ Vse trase");
             EXPECT_EQ(m_probe.Text("routeStats"), Arb::Controls::impl::RouteStatsText(totalLength, all.CorridorArea));
             // A route that meets no acquisition: all of it uncovered, every year 0 %.
             SelectRows(m_probe.List, {5});
             // The uncovered slice comes first and the years follow in ascending order. The values
             // are shares of the corridor's area, so the uncovered slice is exactly 1 here.
             const auto& series = m_probe.Chart->Series;
             EXPECT_EQ(series.size(), 3u);
             if (series.size() == 3u) {
                 EXPECT_EQ(series[0]->Name, "Brez (0.14 km²)");
                 EXPECT_FLOAT_EQ(series[0]->Value, 1.0f);
                 EXPECT_EQ(series[1]->Name, "2019 (0.00 km²)");
                 EXPECT_FLOAT_EQ(series[1]->Value, 0.0f);
                 EXPECT_FLOAT_EQ(series[2]->Value, 0.0f);
             }
             EXPECT_EQ(m_probe.Text("route"), "⚡ DV Zunaj");
             // The route is 800 m long. Its corridor reaches 75 m to each side and past each end:
             // (800 + 150) x 150 = 142500 m², which the label above rounds to 0.14 km².
             EXPECT_EQ(m_probe.Text("routeStats"), Arb::Controls::impl::RouteStatsText(800.0, 950.0 * 150.0));
             EXPECT_TRUE(m_probe.Visible("route"));
             // The map shows the route's box.
             auto* georeferencer =
                 dynamic_cast<ZR::Renderers::Georeference::WorldGeoreferencer*>(m_probe.Georeferencer.GetRaw());
             EXPECT_NE(georeferencer, nullptr);
             if (georeferencer != nullptr) {
                 ZR::Renderers::Georeference::WorldGeoreferencer::Box2 view =
                     ZR::Renderers::Georeference::WorldGeoreferencer::Box2::Empty();
                 georeferencer->GetViewExtent(view);
                 EXPECT_LE(view.min.x, 505000.0);
                 EXPECT_GE(view.max.x, 505800.0);
                 EXPECT_LT(view.max.x - view.min.x, 10000.0);
                 // The centre is what tells this view from one of the whole network. The routes
                 // together span x from 499300 to 505800, with the middle at 502550, while Zunaj
                 // alone has its middle at 505400.
                 EXPECT_NEAR((view.min.x + view.max.x) / 2.0, 505400.0, 50.0);
                 EXPECT_NEAR((view.min.y + view.max.y) / 2.0, 104000.0, 50.0);
             }
             // A search clears the selection: the kept rows never name another route.
             SendSearch(dialog, m_probe.Search, u"DV");
             EXPECT_EQ(SendMessageW(m_probe.List, LVM_GETSELECTEDCOUNT, 0, 0), 0);
             // All six names contain DV, so the search keeps every row and row 0 is Beričevo
             // again.
             SelectRows(m_probe.List, {0});
             EXPECT_EQ(m_probe.Text("route"), "⚡ DV Beričevo KV");
             return true;
         },
         // Back to the whole network by a click beside the rows.
         [&](HWND) {
             HWND list = m_probe.List;
             RECT client{};
             GetClientRect(list, &client);
             ClickClient(list, client.right / 2, client.bottom - 10);
             return true;
         },
         [&](HWND) { return m_probe.Text("route") == "⚡ Vse trase"; },
         [&](HWND) {
             EXPECT_EQ(SliceLabels(m_probe.Chart), allLabels);
             // The reference picture shows a selected route, so one is chosen again before the
             // wait for the tiles.
             SelectRows(m_probe.List, {0});
             return true;
         },
         // The tiles arrive and the picture settles.
         [&](HWND) { return s_tiles->AccessLines().size() >= 4; }, Settle(150),
         [&](HWND dialog) {
             ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog), ZR_TEST_PICTURES "/coverage.png");
             // Once delivered, the close box closes.
             SendMessageW(dialog, WM_CLOSE, 0, 0);
             return true;
         }},
        std::chrono::seconds(150));
    Show(acquisitions, routes);
    EXPECT_TRUE(driver.Finished());
    EXPECT_FALSE(IsWindow(driver.Dialog()));
    // The log covers every request made to the server so far in the suite. Each must be a tile
    // request answered with 200, so a wrong address or a missing picture fails here.
    const std::vector<std::string> lines = s_tiles->AccessLines();
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_TRUE(Matches(line, std::string("GET ") + TileRoute + "#/#/#.png 200")) << line;
}

TEST_F(CoverageWindowXvfb, AFailedRunShowsItsErrorAndTheWindowCloses) {
    // The replacement throws inside the run. The window is expected to count the run as done, to
    // keep the progress text visible and to put the exception's message there.
    Arb::Controls::impl::SetCoverageComputation(
        [](const ZR::Spatial::Shape::ShapeLayer&, const ZR::Spatial::Shape::ShapeLayer&) -> CoverageResult {
            throw std::runtime_error("Value is empty and cannot be converted to a date-time");
        });
    DialogDriver driver({[&](HWND) { return m_probe.Done(); },
                         [&](HWND dialog) {
                             EXPECT_TRUE(m_probe.Visible("progress"));
                             EXPECT_EQ(m_probe.Text("progress"),
                                       "⛔ Value is empty and cannot be converted to a date-time");
                             EXPECT_FALSE(m_probe.AllRoutes().has_value());
                             // A click beside the rows has no result to show.
                             RECT client{};
                             GetClientRect(m_probe.List, &client);
                             ClickClient(m_probe.List, client.right / 2, client.bottom - 10);
                             return true;
                         },
                         Settle(10),
                         [&](HWND dialog) {
                             EXPECT_FALSE(m_probe.Visible("route"));
                             // A failed run has ended too, so the close box works again; the call
                             // to Show below would not return otherwise.
                             SendMessageW(dialog, WM_CLOSE, 0, 0);
                             return true;
                         }},
                        std::chrono::seconds(60));
    Show(AcquisitionLayer(TestAcquisitions()), RouteLayer(TestRoutes()));
    EXPECT_TRUE(driver.Finished());
    EXPECT_FALSE(IsWindow(driver.Dialog()));
}

TEST_F(CoverageWindowXvfb, CoordinatesAndZoomUpdateAtMostEvery64MillisecondsOfTheClock) {
    // The clock hook stays installed until TearDown, when this test's locals are gone. The lambda
    // therefore shares ownership of the value instead of referring to a local.
    auto now = std::make_shared<double>(1000.0);
    Arb::Controls::impl::SetCoverageClock([now] { return *now; });
    const std::string coordinates = "#.# m\n#.# m";
    const std::string zoom = "🔎 #.#";
    std::string first;
    DialogDriver driver({[&](HWND) { return m_probe.Done(); }, Settle(20),
                         [&](HWND) {
                             EXPECT_EQ(m_probe.Text("coordinates"), "CX");
                             EXPECT_EQ(m_probe.Text("zoom"), "Zoom");
                             // The first move writes both read-outs at once, although the clock
                             // has not advanced since the window opened.
                             SendMessageW(m_probe.Canvas, WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
                             first = m_probe.Text("coordinates");
                             EXPECT_TRUE(Matches(first, coordinates)) << first;
                             EXPECT_TRUE(Matches(m_probe.Text("zoom"), zoom)) << m_probe.Text("zoom");
                             *now += 63.0;
                             // The clock is at 1063, one millisecond short of the interval, so the
                             // new position must not show yet.
                             SendMessageW(m_probe.Canvas, WM_MOUSEMOVE, 0, MAKELPARAM(300, 250));
                             EXPECT_EQ(m_probe.Text("coordinates"), first);
                             *now += 1.0;
                             // The same position is sent again at 1064, exactly 64 after the first
                             // update. Only the clock has changed since the last move, so the new
                             // text is due to the interval alone.
                             SendMessageW(m_probe.Canvas, WM_MOUSEMOVE, 0, MAKELPARAM(300, 250));
                             EXPECT_NE(m_probe.Text("coordinates"), first);
                             EXPECT_TRUE(Matches(m_probe.Text("coordinates"), coordinates));
                             return true;
                         },
                         [&](HWND dialog) {
                             SendMessageW(dialog, WM_CLOSE, 0, 0);
                             return true;
                         }},
                        std::chrono::seconds(60));
    Show(AcquisitionLayer(TestAcquisitions()), RouteLayer(TestRoutes()));
    EXPECT_TRUE(driver.Finished());
}

TEST_F(CoverageWindowXvfb, LabelsFollowTheDrawingAtMostOncePer1000MillisecondsAndTheDpiReachesTheMap) {
    auto now = std::make_shared<double>(5000.0);
    Arb::Controls::impl::SetCoverageClock([now] { return *now; });
    int seen = 0;
    DialogDriver driver({[&](HWND) { return m_probe.Done(); }, Settle(20),
                         [&](HWND) {
                             // Once at the start and once on the first frame, then not while the clock stands.
                             seen = m_probe.LabelRefreshes();
                             EXPECT_EQ(seen, 2);
                             *now += 999.0;
                             return true;
                         },
                         Settle(20),
                         [&](HWND) {
                             // Twenty ticks have passed with the clock at 5999. Frames drawn in
                             // that time must not refresh the labels, since the interval ends at
                             // 6000.
                             EXPECT_EQ(m_probe.LabelRefreshes(), seen);
                             *now += 1.0;
                             return true;
                         },
                         [&](HWND) { return m_probe.LabelRefreshes() == seen + 1; }, Settle(10),
                         [&](HWND dialog) {
                             // The ten ticks after the awaited refresh give a surplus one time to
                             // appear, so the count shows exactly one more.
                             EXPECT_EQ(m_probe.LabelRefreshes(), seen + 1);
                             EXPECT_EQ(m_probe.MapDpi(), 96);
                             // The message is sent, not posted, so the map's new dpi can be read
                             // on the next line. 144 is one and a half times 96.
                             SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
                             EXPECT_EQ(m_probe.MapDpi(), 144);
                             SendMessageW(dialog, WM_CLOSE, 0, 0);
                             return true;
                         }},
                        std::chrono::seconds(60));
    Show(AcquisitionLayer(TestAcquisitions()), RouteLayer(TestRoutes()));
    EXPECT_TRUE(driver.Finished());
}

TEST_F(CoverageWindowXvfb, TheDarkThemeSwapsTheDarkGreyAndTheLilac) {
    // Opens and closes a whole window for one theme and returns the sampled pixel. The mode is set
    // before the window is made and put back to light afterwards, because it is process-wide.
    const auto projectionPixel = [&](bool dark) {
        UI::Internal::SetDarkMode(dark);
        unsigned long pixel = 0;
        DialogDriver driver({[&](HWND) { return m_probe.Done(); }, Settle(30),
                             [&](HWND dialog) {
                                 // Inside the projection item, left of its text.
                                 RECT client{};
                                 GetClientRect(dialog, &client);
                                 pixel = ZrTesting::PixelAt(m_display, ZRUser_GetNativeWindow(dialog), 14,
                                                            client.bottom - 20);
                                 SendMessageW(dialog, WM_CLOSE, 0, 0);
                                 return true;
                             }},
                            std::chrono::seconds(60));
        Show(AcquisitionLayer(TestAcquisitions()), RouteLayer(TestRoutes()));
        EXPECT_TRUE(driver.Finished());
        UI::Internal::SetDarkMode(false);
        return pixel;
    };
    // Declarators are initialised from left to right, so the light window has closed before the
    // dark one opens.
    const unsigned long light = projectionPixel(false), dark = projectionPixel(true);
    // Splits a pixel of the form 0xRRGGBB and allows each channel to be off by 8. For example
    // 0xA897BC gives 168, 151 and 188, which is near 169, 151 and 187.
    const auto near = [](unsigned long pixel, int r, int g, int b) {
        return std::abs(static_cast<int>((pixel >> 16) & 0xFF) - r) <= 8 &&
               std::abs(static_cast<int>((pixel >> 8) & 0xFF) - g) <= 8 &&
               std::abs(static_cast<int>(pixel & 0xFF) - b) <= 8;
    };
    EXPECT_TRUE(near(light, 0xA9, 0x97, 0xBB)) << std::hex << light;
    EXPECT_TRUE(near(dark, 16, 16, 16)) << std::hex << dark;
}

} // namespace
