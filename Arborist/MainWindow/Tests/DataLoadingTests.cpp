// The main window's start-up data loading, archives and growth prediction, the year and
// archive galleries, the refresh of local data, processing orders and new archives, against the
// Tarsel stand-in's catalogue, shapes and WMS.

#include "ProductFixture.h"

#include <Arb/Components/PrePlanningComponent.h>
#include <Arb/MainWindow/Components.h>
#include <Arb/MainWindow/Loading.h>
#include <Core/Utf.h>
#include <Data/DateTime.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <Tarsel/Modules/Vegetation/ColorMaps.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/ArcGisTestServer.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/X11Client.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace ProductTests {

namespace {

using Layer = ZR::Spatial::Shape::impl::ShapeLayerImpl;

// A FeatureCollection of squares of 100 m named <prefix>0, ... with the given properties.
std::string Squares(const std::string& prefix, int count, double x0 = 500200, double y0 = 100200,
                    const std::string& extra = "") {
    // The coordinates are metres in EPSG:3794, which the collection names itself, so a reader does
    // not take them for degrees.
    std::string text = R"({"type":"FeatureCollection",)"
                       R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3794"}},"features":[)";
    for (int i = 0; i < count; ++i) {
        // Squares stand 1000 m apart in one row. With the default origin, square 2 spans x 502200
        // to 502300 and y 100200 to 100300, so each square falls into its own 1000 m cell; the
        // processing tests count on that.
        const double x = x0 + 1000 * i, y = y0;
        // Cuts to whole metres, which keeps std::to_string from writing six decimals; an origin
        // with a fraction would lose it.
        const auto n = [](double v) { return std::to_string(static_cast<long long>(v)); };
        text += i == 0 ? "" : ",";
        // Name counts from 0 but Id from 1, so "P2" has Id 3. The extra text is spliced in
        // directly after the Id's number and must therefore begin with a comma. The ring repeats
        // its first corner at the end, as GeoJSON polygons require.
        text += R"({"type":"Feature","properties":{"Name":")" + prefix + std::to_string(i) + R"(","Id":)" +
                std::to_string(i + 1) + extra + R"(},"geometry":{"type":"Polygon","coordinates":[[[)" + n(x) + "," +
                n(y) + "],[" + n(x + 100) + "," + n(y) + "],[" + n(x + 100) + "," + n(y + 100) + "],[" + n(x) + "," +
                n(y + 100) + "],[" + n(x) + "," + n(y) + "]]]}}";
    }
    return text + "]}";
}

std::string Record(int id, const std::string& name, const std::string& type, const std::string& geojson) {
    // The GeoJSON goes in as a raw object, not as a quoted string, and name and type are not
    // escaped, so they must hold no quotes or backslashes. The shapes travel inside the record
    // itself.
    return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","description":"","sourceType":")" + type +
           R"(","sourceConnectionType":"InlineGeoJson","sourceConnection":)" + geojson +
           R"(,"targetConnectionType":"None","attributeMap":[],"isValid":true,)"
           R"("enabled":true,"inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"})";
}

Core::Ptr<ZR::Interfaces::IShapeLayer> EmptyLayer(const char* name) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->SetName(name);
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(layer);
}

} // namespace

// Opens the main window against a test server with every outside effect replaced by a recorder. A
// test first sets the served files and `answers`, then calls Serve() and Open(), then drives the
// window and looks at what was recorded: `posted` for remote commands, `boxes` for message boxes,
// `offered` for the routes given to the archive dialog. The catalogue is a file that Network()
// writes whole and Cadastre() extends, so Cadastre() has to come second.
class MainWindowDataXvfb : public MainWindowProductsXvfb {
protected:
    // Both files are removed so that a test starts with no archives and no served timemap,
    // whatever ran before it. TearDown() removes only the first, so the second depends on this
    // step.
    void SetUp() override {
        MainWindowProductsXvfb::SetUp();
        fs::remove(s_server->Docs() / "snapshots.json");
        fs::remove(s_server->Files() / "timemap.gpkg");
        // The hook works on the context the window is made from, so a test that needs other
        // loaders or flags replaces it before Open(). Its lambdas capture the fixture and read the
        // members when called: changing `answer`, `archive` or `now` later still takes effect on
        // an open window.
        adjustContext = [this](Arb::MainWindowContext& context) {
            context.loadDataCurrency = [] { return EmptyLayer("VegetationCoverage"); };
            context.loadLidarAcquisitions = [] { return EmptyLayer("Lidar"); };
            context.clock = [this] { return now; };
            context.setArchive = [this](const Data::Structures::_UUID& id) {
                // An empty id stands for the live products and is stored as no archive at all, so
                // tests can ask session->Archive.has_value().
                session->Archive = Data::Uuid(id).IsEmpty() ? std::nullopt : std::optional(id);
            };
            context.runRemoteCommands = [this](const std::vector<Tarsel::CommandItem>& commands) { posted = commands; };
            context.messageBox = [this](HWND owner, const std::string& text, const std::string& caption,
                                        unsigned type) {
                // The box is recorded before any reply is chosen, so `boxes` also counts the ones
                // that fall back to `answer`. Replies are used up from the front: with {IDYES,
                // IDCANCEL} and the default `answer`, the third box gets IDOK.
                boxes.push_back({owner, text, caption, type});
                if (replies.empty())
                    return answer;
                const int reply = replies.front();
                replies.erase(replies.begin());
                return reply;
            };
            context.newArchiveDialog = [this](const ZR::Spatial::Shape::ShapeLayer& routes) {
                // Cleared on each call, so the list holds the routes of the latest dialog only.
                // The names are taken in the layer's order.
                offered.clear();
                for (std::int32_t i = 0; i < routes->GetShapeObjectCount(); ++i)
                    offered.push_back(ZR::Api::Spatial::Shape::ShapeObject(routes->GetShapeObjectAt(i))
                                          .GetAttributeValueByNameOrAlias("Name")
                                          .ToVariant()
                                          .ToString());
                return archive;
            };
        };
        // The entries have no comma before the first or after the last. A test that adds one
        // begins its text with a comma; a test that needs another reply for the same path assigns
        // the whole string, so that no key occurs twice. Both maps are answered with an empty body
        // here, which leaves the timemap command off.
        answers = R"("GET /api/gis/tarsel/shapes/timemap": {"status": 200, "body": ""},)"
                  R"("GET /api/gis/tarsel/shapes/UpdateMap": {"status": 200, "body": ""})";
        Network();
    }
    void TearDown() override {
        // The posted start-up work runs before the window goes, so that it releases its class.
        RunQueued(20);
        // The window is destroyed while the fixture still stands, because its context holds
        // lambdas that capture the fixture. The second run of the queue handles what closing left
        // behind before the base class ends.
        window.reset();
        RunQueued(20);
        fs::remove(s_server->Docs() / "snapshots.json");
        MainWindowProductsXvfb::TearDown();
    }

    // The stand-in's catalogue: every network kind, with the given kinds left out.
    void Network(const std::vector<std::string>& without = {}) {
        // The counts must agree with NetworkGroups(), which the tests compare with the loaded
        // layers. Span is served as well but is not in that list.
        const std::pair<const char*, int> kinds[] = {{"InfrastructureCenter", 2}, {"ElectricalSubstation", 2},
                                                     {"ExclusionZone", 1},        {"PowerlineSystemAxis", 3},
                                                     {"TransmissionTower", 4},    {"Span", 3}};
        // The array is written by hand, so the loop below has to place the commas itself and the
        // closing bracket is added at the end.
        std::string text = "[";
        int id = 1;
        for (const auto& [kind, count] : kinds) {
            if (std::find(without.begin(), without.end(), kind) != without.end())
                continue;
            // `id` counts the records written, not the kinds, so the first one gets no comma even
            // when the first kind is left out. Shapes are named by the kind's first letter: P0 to
            // P2 for PowerlineSystemAxis. ElectricalSubstation and ExclusionZone both yield E0.
            text += (id == 1 ? "" : ",") + Record(id, kind, kind, Squares(std::string(kind).substr(0, 1), count));
            ++id;
        }
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before anything asks for it.
        std::ofstream(s_server->Docs() / "datasources.json") << text << "]";
    }
    // Adds a land-cadastre record on an ArcGIS feature service's layer to the catalogue.
    void Cadastre(const std::string& service, const std::string& layer) {
        // Reads the whole catalogue back, drops its closing bracket and appends a record with a
        // leading comma. The catalogue must therefore exist and hold at least one record. A later
        // Network() call writes it anew and so takes the cadastre out again.
        std::ifstream in(s_server->Docs() / "datasources.json");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        text.pop_back();
        text += R"(,{"id":99,"name":"Parcele","description":"","sourceType":"LandCadastre",)"
                R"("sourceConnectionType":"ArcGisRestServices","sourceConnection":{"serverUrl":")" +
                service + R"(","layerName":")" + layer +
                R"("},"targetConnectionType":"None","attributeMap":[],"isValid":true,)"
                R"("enabled":true,"inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z",)"
                R"("userId":"u"}])";
        std::ofstream(s_server->Docs() / "datasources.json") << text;
    }
    // Passes on the answers as they are at this moment; a change to `answers` afterwards needs
    // another call.
    void Serve() { s_server->Configure(R"({"tokens": ["t"], "answers": {)" + answers + "}}"); }

    // 16 March 2024, which makes 202403 the current month for the timemap's colours.
    std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2024} / 3 / 16};
    std::string answers;
    // Holds the last order only, because each call replaces the list. Tests clear it before an
    // action that must send nothing.
    std::vector<Tarsel::CommandItem> posted;
    int answer = IDOK;
    // Answers of the next boxes, in order, before `answer`.
    std::vector<int> replies;
    std::vector<std::string> offered;
    // What the archive dialog returns; no value stands for a cancelled dialog.
    std::optional<Arb::Controls::PlanningInformation> archive;

    // The progress texts of loading every layer, in order.
    std::vector<std::string> LoadingSteps() const {
        // The second text contains the server's address, so the list can only be built while the
        // server is there. Besides the full comparison, the failure test takes two of these texts
        // as the place where loading has to stop, so a reworded step must be changed there too.
        return {"Pridobivanje temeljnih kart",
                "Vzpostavljanje povezave do storitev GIS: " + s_server->HttpAddress() +
                    "gis/tarsel/wms?VERSION=1.3.0&REQUEST=Getcapabilities",
                "Pridobivanje rastrskih kart",
                "Priprava geometrije ažurnosti",
                "Prenos območij snemanj LiDAR",
                "Prenos podatkov (Ledra, RTP, stojna mesta, razpetine...)",
                "Priprava podatkovne strukture prenosnega omrežja",
                "Priprava časovnih podatkov območij",
                "Priprava podatkov stanja območij",
                "Priprava podatkov zemljiškega katastra"};
    }
    // The served network's groups and the shapes each holds.
    static std::vector<std::pair<const char*, std::size_t>> NetworkGroups() {
        // Span is left out on purpose of these comparisons: it is served to the loader, but no
        // test here looks for a group of that name.
        return {{"InfrastructureCenter", 2},
                {"ElectricalSubstation", 2},
                {"ExclusionZone", 1},
                {"PowerlineSystemAxis", 3},
                {"TransmissionTower", 4}};
    }
};

// The commands' texts in order.
std::vector<std::string> Texts(const std::vector<Tarsel::CommandItem>& commands) {
    std::vector<std::string> texts;
    for (const Tarsel::CommandItem& item : commands)
        texts.push_back(item.command);
    return texts;
}

TEST_F(MainWindowDataXvfb, StartUpLoadsEveryLayerInOrder) {
    Serve();
    Open();
    window->AddSources();
    // Opening the window reports progress of its own; clearing it leaves only what PostInitData()
    // reports, which is then compared text by text, order included.
    launch->Progress.clear();
    window->PostInitData();
    const std::vector<std::string> expected = LoadingSteps();
    EXPECT_EQ(launch->Progress, expected);
    for (const auto& [group, count] : NetworkGroups()) {
        const auto layers = window->GetShapeLayerGroup(group);
        // An assertion that ends the test, because the next line indexes layers[0].
        ASSERT_EQ(layers.size(), 1u) << group;
        EXPECT_EQ(static_cast<std::size_t>(layers[0]->GetShapeObjectCount()), count) << group;
    }
    EXPECT_EQ(window->GetShapeLayerGroup("VegetationCoverage").size(), 1u);
    EXPECT_EQ(window->GetShapeLayerGroup("Lidar").size(), 1u);
    // No timemap: the start-up completes without it and its command is off.
    EXPECT_TRUE(window->GetShapeLayerGroup("Timemap").empty());
    EXPECT_FALSE(window->GetRibbon()->IsCommandEnabled(118));
    EXPECT_TRUE(window->GetShapeLayerGroup("LandCadastre").empty());
    for (const char* hidden : {"InfrastructureCenter", "ExclusionZone", "TransmissionTower", "LandCadastre"})
        EXPECT_FALSE(window->IsVectorProductVisible(hidden)) << hidden;
    // The viewer is the active mode.
    EXPECT_EQ(window->GetActiveComponent().GetRaw(), window->GetComponent(Arb::Components::ViewerMode).GetRaw());

    // A refresh loads the network again and hides the three groups again.
    for (const char* group : {"InfrastructureCenter", "ExclusionZone", "TransmissionTower"})
        window->SetVectorProductVisible(group, true, false);
    window->RefreshLocalDataFromComponent();
    for (const char* group : {"InfrastructureCenter", "ExclusionZone", "TransmissionTower"})
        EXPECT_FALSE(window->IsVectorProductVisible(group)) << group;
    // One layer, not two: the refresh replaces what the first load put into the group.
    EXPECT_EQ(window->GetShapeLayerGroup("PowerlineSystemAxis").size(), 1u);
}

// Leaves kinds out of the catalogue and expects PostInitData() to throw. The second case leaves
// out two kinds and expects the substations' text, which shows that the earlier of two failing
// steps is the one reported.
TEST_F(MainWindowDataXvfb, ANetworkLoaderFailureStopsTheStartUpWithItsMessage) {
    Serve();
    struct Case {
        std::vector<std::string> without;
        std::string message;
    };
    const Case cases[] = {
        {{"PowerlineSystemAxis"}, "Podatkov daljnovodov ni mogoče najti. Obrnite se na skrbnika sistema!\n\t"},
        {{"ElectricalSubstation", "Span"},
         "Podatkov postajah RTP ni mogoče najti. Obrnite se na skrbnika sistema!\n\t"},
        {{"Span"}, "Podatkov o razpetinah ni mogoče najti. Obrnite se na skrbnika sistema!\n\t"},
    };
    for (const Case& c : cases) {
        Network(c.without);
        Open();
        try {
            window->PostInitData();
            // ADD_FAILURE() records the failure without throwing, so the handler below does not
            // swallow it.
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            // Only the beginning is compared. The fixed text ends in a line break and a tab, after
            // which the cause is appended; its wording is left open, but the next check demands
            // that there is one.
            EXPECT_EQ(text.substr(0, c.message.size()), c.message);
            EXPECT_GT(text.size(), c.message.size()) << "the cause follows";
        }
    }
}

// The constructor's loads run on workers while the window is made and are applied in their
// order: the same progress, groups and mode as the loading called by itself.
TEST_F(MainWindowDataXvfb, TheLoadsStartedByTheConstructorAreAppliedInTheirOrder) {
    Capabilities();
    Serve();
    // The hook is copied before it is replaced. A lambda that called adjustContext itself would
    // find itself there and recurse without end.
    const auto adjust = adjustContext;
    adjustContext = [adjust](Arb::MainWindowContext& context) {
        adjust(context);
        context.loadData = true;
    };
    Open();
    // The constructor reports the making of the user interface before any load, so this text
    // stands in front of the loading steps.
    std::vector<std::string> expected = {"Priprava uporabniškega vmesnika"};
    for (const std::string& step : LoadingSteps())
        expected.push_back(step);
    EXPECT_EQ(launch->Progress, expected);
    EXPECT_TRUE(window->HasWmsCapabilities());
    for (const auto& [group, count] : NetworkGroups()) {
        const auto layers = window->GetShapeLayerGroup(group);
        ASSERT_EQ(layers.size(), 1u) << group;
        EXPECT_EQ(static_cast<std::size_t>(layers[0]->GetShapeObjectCount()), count) << group;
        // Each group's first shape is the loader's own: the results are not crossed.
        EXPECT_EQ(ZR::Api::Spatial::Shape::ShapeObject(layers[0]->GetShapeObjectAt(0))
                      .GetAttributeValueByNameOrAlias("Name")
                      .ToVariant()
                      .ToString(),
                  std::string(group).substr(0, 1) + "0")
            << group;
    }
    // Both layers are empty, so a mix-up between the two would show only in the names that
    // EmptyLayer() gave them.
    ASSERT_EQ(window->GetShapeLayerGroup("VegetationCoverage").size(), 1u);
    EXPECT_EQ(window->GetShapeLayerGroup("VegetationCoverage")[0]->GetName(), std::string("VegetationCoverage"));
    ASSERT_EQ(window->GetShapeLayerGroup("Lidar").size(), 1u);
    EXPECT_EQ(window->GetShapeLayerGroup("Lidar")[0]->GetName(), std::string("Lidar"));
    EXPECT_TRUE(window->GetShapeLayerGroup("Timemap").empty());
    EXPECT_FALSE(window->GetRibbon()->IsCommandEnabled(118));
    EXPECT_EQ(window->GetActiveComponent().GetRaw(), window->GetComponent(Arb::Components::ViewerMode).GetRaw());
    // Every load asked the server once.
    const std::vector<std::string> paths = RequestPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/api/gis/tarsel/shapes/timemap"), 1);
    // Searched as a part of the path, because the request carries the service's prefix and a
    // version parameter around it.
    EXPECT_EQ(std::count_if(
                  paths.begin(), paths.end(),
                  [](const std::string& path) { return path.find("REQUEST=Getcapabilities") != std::string::npos; }),
              1);
}

// A failed load among those running at once ends the constructor with the error of the first
// failed step in the loading's order (as when the steps ran one after the other), at that step,
// and the window it had made is gone. The network's catalogue is read on a worker too: its failure
// comes at the network's step, after the data currency's.
TEST_F(MainWindowDataXvfb, AFailedParallelLoadEndsTheStartWithItsErrorAndNoWindow) {
    // Each case starts again from this text, so the failing catalogue answer of one case does not
    // stay on for the next.
    const std::string base = answers;
    const std::string network = "Prenos podatkov (Ledra, RTP, stojna mesta, razpetine...)";
    const std::string currency = "Priprava geometrije ažurnosti";
    // An empty message means that the wording is not checked: substr(0, 0) equals the empty
    // string, and the test then asks only that the error says something and that progress stopped
    // at `step`.
    struct Case {
        bool dataCurrencyFails;
        bool catalogueFails;
        std::vector<std::string> without;
        std::string message;
        std::string step;
    };
    const Case cases[] = {
        {false,
         false,
         {"PowerlineSystemAxis"},
         "Podatkov daljnovodov ni mogoče najti. Obrnite se na skrbnika sistema!\n\t",
         network},
        {true,
         false,
         {},
         "Podatkov o ažurnosti tras ni mogoče najti. Obrnite se na skrbnika sistema!\n\tno coverage",
         currency},
        // Both fail: the data currency comes first in the order.
        {true,
         false,
         {"Span"},
         "Podatkov o ažurnosti tras ni mogoče najti. Obrnite se na skrbnika sistema!\n\tno coverage",
         currency},
        {false, true, {}, "", network},
        {true,
         true,
         {},
         "Podatkov o ažurnosti tras ni mogoče najti. Obrnite se na skrbnika sistema!\n\tno coverage",
         currency},
    };
    const auto adjust = adjustContext;
    for (const Case& c : cases) {
        // The added entry begins with a comma because it follows the default answers. Status 500
        // makes the catalogue itself fail, unlike `without`, where it is read but lacks a kind.
        answers = base + (c.catalogueFails ? R"(, "GET /api/datasources": {"status": 500, "body": "down"})" : "");
        Serve();
        Network(c.without);
        // When the constructor throws, `window` is never set, so the handle has to be caught on
        // the way: the component factory is handed the parent control, and its handle is noted
        // before the component is made.
        HWND made = nullptr;
        // Captures the round's locals by reference, so the hook may be used only by this round's
        // Open(); the next round installs another.
        adjustContext = [&](Arb::MainWindowContext& context) {
            adjust(context);
            context.loadData = true;
            if (c.dataCurrencyFails)
                context.loadDataCurrency = []() -> Core::Ptr<ZR::Interfaces::IShapeLayer> {
                    throw std::runtime_error("no coverage");
                };
            // Copied first, so that the wrapper forwards to the factory that was there and does
            // not call itself.
            const auto create = context.createComponent;
            context.createComponent = [&made, create](WorkMode mode, const Arb::Components::ComponentArguments& a) {
                made = a.parentControl->GetHandle();
                return create(mode, a);
            };
        };
        try {
            Open();
            ADD_FAILURE() << c.step << " " << c.message;
        } catch (const std::exception& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.substr(0, c.message.size()), c.message);
            EXPECT_FALSE(text.empty());
        }
        ASSERT_FALSE(launch->Progress.empty());
        // The last text is the failed step's own: steps after it report nothing, even if their
        // loads had already ended on a worker.
        EXPECT_EQ(launch->Progress.back(), c.step) << c.message;
        EXPECT_FALSE(window) << c.message;
        ASSERT_NE(made, nullptr);
        // The handle was valid while the constructor ran. That it no longer names a window shows
        // that the half-made window was destroyed and not left behind by the exception.
        EXPECT_FALSE(IsWindow(made)) << c.message;
    }
}

// The program's start: the window is shown while the loads run; once they have ended they are
// applied on the UI thread, and a failed step hands its text to the caller with the window still
// up (the caller ends the start with it).
TEST_F(MainWindowDataXvfb, LoadsAppliedAfterTheWindowIsShownHandOverTheFailedStepsText) {
    Capabilities();
    Serve();
    const auto adjust = adjustContext;
    const std::string currency = "Podatkov o ažurnosti tras ni mogoče najti. Obrnite se na skrbnika sistema!";
    int refreshed = 0;
    // The successful round comes first and ends with window.reset(), so the failing round begins
    // with a new window and empty groups.
    for (const bool fails : {false, true}) {
        adjustContext = [adjust, fails, &refreshed](Arb::MainWindowContext& context) {
            adjust(context);
            context.loadData = true;
            context.loadDataAfterShow = true;
            context.refreshRasterProducts = [&refreshed] { ++refreshed; };
            if (fails)
                context.loadDataCurrency = []() -> Core::Ptr<ZR::Interfaces::IShapeLayer> {
                    throw std::runtime_error("no coverage");
                };
        };
        Open();
        // Nothing is applied by the constructor.
        EXPECT_TRUE(window->GetShapeLayerGroup("PowerlineSystemAxis").empty()) << fails;
        EXPECT_EQ(window->GetActiveComponent().GetRaw(), nullptr) << fails;
        window->Show(SW_SHOW);
        // Two levels with different meanings: no outer value means that the callback has not come
        // yet, an outer value without an inner one means success, and an inner value is the error
        // text.
        std::optional<std::optional<std::string>> ended;
        bool shownAtTheEnd = false;
        const std::thread::id ui = std::this_thread::get_id();
        bool onUiThread = false;
        int refreshedAtTheEnd = 0;
        // The callback writes to locals of this round, so the round must not end before it has
        // run; the ASSERT on RunUntil below waits for it. The flags are taken inside the callback,
        // since the window's state and the thread could look different afterwards.
        window->LoadDataAfterShow([&](const std::optional<std::string>& error) {
            ended = error;
            shownAtTheEnd = IsWindowVisible(window->GetWindowHandle()) != FALSE;
            onUiThread = std::this_thread::get_id() == ui;
            // Noted at the moment loading ends. A count above this later on can only come from
            // work done after the data were applied, which is how the followed link is recognised.
            refreshedAtTheEnd = refreshed;
        });
        // A link that comes before the data are applied is followed after them.
        window->ParseIpcMessageInternal("brambor:view?rasters=dtm");
        // RunUntil keeps the message loop going; the callback is due on this thread and could not
        // run while the test merely waited.
        ASSERT_TRUE(RunUntil([&] { return ended.has_value(); })) << fails;
        EXPECT_TRUE(onUiThread) << fails;
        EXPECT_TRUE(shownAtTheEnd) << fails;
        if (fails) {
            ASSERT_TRUE(ended->has_value());
            EXPECT_EQ(**ended, currency + "\n\tno coverage");
            // The data currency's step comes before the network's, so after its failure the
            // network has not been applied either.
            EXPECT_TRUE(window->GetShapeLayerGroup("PowerlineSystemAxis").empty());
        } else {
            // The streamed text is evaluated only when the check fails, and then the inner value
            // exists.
            EXPECT_FALSE(ended->has_value()) << **ended;
            ASSERT_EQ(window->GetShapeLayerGroup("PowerlineSystemAxis").size(), 1u);
            EXPECT_EQ(window->GetShapeLayerGroup("PowerlineSystemAxis")[0]->GetShapeObjectCount(), 3);
            EXPECT_EQ(window->GetActiveComponent().GetRaw(),
                      window->GetComponent(Arb::Components::ViewerMode).GetRaw());
            EXPECT_TRUE(window->HasWmsCapabilities());
            // The link asked for a raster, so following it refreshes the raster products; up to
            // five seconds are allowed.
            EXPECT_TRUE(RunUntil([&] { return refreshed > refreshedAtTheEnd; }, 5000));
        }
        RunQueued(20);
        window.reset();
    }
}

// Takes a served GeoPackage through download, temporary file, grouping by month and colouring. The
// dates are chosen around the clock's March 2024: one before the five-year scale, one at its
// start, one halfway, one in the current month and one in the future.
TEST_F(MainWindowDataXvfb, TheTimemapIsColouredByMonthsBack) {
    // Cells from 2017 up to a future month; the server's GeoPackage written by ogr2ogr.
    const std::vector<std::pair<std::string, std::string>> cells = {{"a", "2017-05-01T00:00:00Z"},
                                                                    {"b", "2021-09-01T00:00:00Z"},
                                                                    {"c", "2024-03-02T00:00:00Z"},
                                                                    {"d", "2026-01-01T00:00:00Z"},
                                                                    {"e", "2019-03-10T00:00:00Z"}};
    std::string features;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The cells lie side by side, 1000 m apart. Each ring has three corners and the closing
        // point, so the shapes are triangles.
        const int x = 500000 + 1000 * static_cast<int>(i);
        features += (i == 0 ? "" : ",") + std::string(R"({"type":"Feature","properties":{"name":")") + cells[i].first +
                    R"(","oldest":")" + cells[i].second + R"("},"geometry":{"type":"Polygon","coordinates":[[[)" +
                    std::to_string(x) + ",100000],[" + std::to_string(x + 1000) + ",100000],[" +
                    std::to_string(x + 1000) + ",101000],[" + std::to_string(x) + ",100000]]]}}";
    }
    const fs::path json = m_root / "timemap.geojson";
    std::ofstream(json) << R"({"type":"FeatureCollection","features":[)" << features << "]}";
    fs::create_directories(s_server->Files());
    const fs::path served = s_server->Files() / "timemap.gpkg";
    // The GeoJSON names no coordinate system, so -a_srs assigns EPSG:3794 without converting
    // anything. The table has to be called Timemap, the name under which it is read and counted
    // below.
    const auto made = ZrTesting::RunCommand(
        {"ogr2ogr", "-f", "GPKG", served.string(), json.string(), "-nln", "Timemap", "-a_srs", "EPSG:3794"}, true);
    ASSERT_EQ(made.status, 0) << made.output;
    // Assigned, not appended: the default already answers this path with an empty body.
    answers = R"("GET /api/gis/tarsel/shapes/timemap": {"status": 200, "file": "timemap.gpkg"},)"
              R"("GET /api/gis/tarsel/shapes/UpdateMap": {"status": 200, "body": ""})";
    Serve();
    Open();
    window->AddTimemapProductShapes();
    EXPECT_TRUE(window->GetRibbon()->IsCommandEnabled(118));
    const auto layers = window->GetShapeLayerGroup("Timemap");
    ASSERT_EQ(layers.size(), 1u);
    const Core::Ptr<Layer>& layer = layers[0];
    ASSERT_EQ(layer->GetShapeObjectCount(), 5);

    // The file in the temporary folder holds the served bytes.
    const fs::path written = m_root / "Temp" / "Timemap.gpkg";
    const auto sum = [](const fs::path& file) {
        // sha256sum prints 64 hex digits and then the file's name. Only the digits are kept, as
        // the two names differ.
        return ZrTesting::RunCommand({"sha256sum", file.string()}, true).output.substr(0, 64);
    };
    EXPECT_EQ(sum(written), sum(served));
    EXPECT_EQ(ZrTesting::RunSqliteCli(written.string(), "SELECT count(*) FROM Timemap;").output, "5\n");

    // Groups by YearMonth, coloured on a five-year scale from 201903 to 202403.
    std::map<std::int32_t, Geometry::Color4<float>> colours;
    // The members of a group share their YearMonth, so the first one tells the month of the whole
    // group. The ASSERT before it keeps front() from being called on an empty list.
    for (const auto& [key, group] : layer->GetGroups()) {
        static_cast<void>(key);
        ASSERT_FALSE(group->Members.empty());
        Data::Variant value;
        ASSERT_TRUE(group->Members.front()->GetAttributeVariantByNameOrAlias("YearMonth", &value, nullptr));
        const auto& c = group->Style->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color;
        colours[value.ToInt32()] = {c.r, c.g, c.b, c.a};
    }
    // Five different months must give five groups. This also ensures that the lookups with []
    // below find real entries and do not insert black ones.
    ASSERT_EQ(colours.size(), 5u);
    const auto same = [](const Geometry::Color4<float>& a, const Geometry::Color4<float>& b) {
        // Alpha is left out: the groups are drawn half transparent, whereas the ramp's stops below
        // are given an alpha of 1.
        return std::abs(a.r - b.r) < 1e-4 && std::abs(a.g - b.g) < 1e-4 && std::abs(a.b - b.b) < 1e-4;
    };
    // The ramp's first and last stops.
    Core::Ptr<Data::Interfaces::IArray> values, stops;
    std::int32_t count = 0;
    ASSERT_TRUE(Tarsel::Modules::Vegetation::CreateRedYellowGreenRamp()->GetValues(
        values.GetAddressOf(), stops.GetAddressOf(), &count, nullptr));
    ASSERT_GE(count, 2);
    // The ramp is a flat array with four floats a stop, so the last stop begins at 4 * (count -
    // 1). At least two stops are needed for first and last to differ.
    const auto* rgba = static_cast<const float*>(stops->GetData());
    const Geometry::Color4<float> first{rgba[0], rgba[1], rgba[2], 1};
    const Geometry::Color4<float> last{rgba[4 * (count - 1)], rgba[4 * (count - 1) + 1], rgba[4 * (count - 1) + 2], 1};
    for (const std::int32_t ym : {201705, 201903})
        EXPECT_TRUE(same(colours[ym], first)) << ym << ": the scale's start and before it, the first colour";
    for (const std::int32_t ym : {202403, 202601})
        EXPECT_TRUE(same(colours[ym], last)) << ym << ": this month and the future, the last colour";
    // September 2021 is 30 of the scale's 60 months after its start, so its colour has to lie
    // strictly inside the ramp.
    EXPECT_FALSE(same(colours[202109], first));
    EXPECT_FALSE(same(colours[202109], last));
    EXPECT_FLOAT_EQ(colours[202109].a, 0.5f);
}

TEST_F(MainWindowDataXvfb, TheWmsTileCacheIsRemovedOnlyWhenPresent) {
    Capabilities();
    Serve();
    Open();
    const fs::path cache = window->GetTileCacheRoot() / "WmsCache";
    const std::string removing = "Odstranjevanje začasnih sličic";
    // The round without a cache comes first, because the second one creates the folder. Running
    // both on the same window shows that the text depends on the folder alone.
    for (const bool present : {false, true}) {
        if (present) {
            // A file in a subfolder, so that removing the cache has to work on a tree and not just
            // on an empty folder.
            fs::create_directories(cache / "lidar");
            std::ofstream(cache / "lidar" / "0.png") << "tile";
        }
        launch->Progress.clear();
        window->LoadRasterMaps();
        const auto& texts = launch->Progress;
        const auto at = std::find(texts.begin(), texts.end(), removing);
        if (!present) {
            EXPECT_EQ(at, texts.end());
            continue;
        }
        ASSERT_NE(at, texts.end());
        // Between connecting and fetching the raster maps.
        ASSERT_NE(at, texts.begin());
        // rfind with position 0 can match only at the start, so this is a test for the prefix; the
        // server's address after it is not compared.
        EXPECT_EQ((at - 1)->rfind("Vzpostavljanje povezave do storitev GIS: ", 0), 0u);
        ASSERT_NE(at + 1, texts.end());
        EXPECT_EQ(*(at + 1), "Pridobivanje rastrskih kart");
        EXPECT_FALSE(fs::exists(cache));
    }
}

TEST_F(MainWindowDataXvfb, TheStatusMapRefillsItsLayer) {
    // Two GeoPackages of the server's status map, written by ogr2ogr.
    const auto package = [this](const std::string& name, int count) {
        std::string features;
        for (int i = 0; i < count; ++i) {
            const int x = 500000 + 1000 * i;
            // The x and y properties are those the cells' labels are expected to come with; here
            // they simply repeat the corner's coordinates.
            features += (i == 0 ? "" : ",") + std::string(R"({"type":"Feature","properties":{"status":")") +
                        (i % 2 == 0 ? "None" : "Processing") + R"(","x":)" + std::to_string(x) +
                        R"(,"y":100000},"geometry":{"type":"Polygon","coordinates":[[[)" + std::to_string(x) +
                        ",100000],[" + std::to_string(x + 1000) + ",100000],[" + std::to_string(x + 1000) +
                        ",101000],[" + std::to_string(x) + ",100000]]]}}";
        }
        const fs::path json = m_root / (name + ".geojson");
        std::ofstream(json) << R"({"type":"FeatureCollection","features":[)" << features << "]}";
        const fs::path file = m_root / (name + ".gpkg");
        const auto made = ZrTesting::RunCommand(
            {"ogr2ogr", "-f", "GPKG", file.string(), json.string(), "-nln", "UpdateMap", "-a_srs", "EPSG:3794"}, true);
        EXPECT_EQ(made.status, 0) << made.output;
        // Binary mode and character iterators take over the bytes as they are, without skipping
        // any that look like blanks.
        std::ifstream in(file, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<std::uint8_t> first = package("first", 3), second = package("second", 5);
    Serve();
    Open();
    window->OnStatusmapDownloaded(first);
    EXPECT_TRUE(window->GetRibbon()->IsCommandEnabled(119));
    const auto layers = window->GetShapeLayerGroup("UpdateMap");
    ASSERT_EQ(layers.size(), 1u);
    // Kept only to compare identities. `layers` still owns a reference, so the address cannot be
    // freed and given to another layer in the meantime.
    Layer* shown = layers[0].GetRaw();
    EXPECT_EQ(shown->GetShapeObjectCount(), 3);

    // A second download keeps the layer the components hold and replaces its objects.
    window->OnStatusmapDownloaded(second);
    const auto again = window->GetShapeLayerGroup("UpdateMap");
    ASSERT_EQ(again.size(), 1u);
    // Other parts of the window keep a pointer to this layer. Were it exchanged for a new one,
    // they would go on showing the old cells.
    EXPECT_EQ(again[0].GetRaw(), shown);
    EXPECT_EQ(again[0]->GetShapeObjectCount(), 5);
    // Five rows and not eight: the temporary file was replaced by the second download, not added
    // to.
    EXPECT_EQ(ZrTesting::RunSqliteCli((m_root / "Temp" / "UpdateMap.gpkg").string(), "SELECT count(*) FROM UpdateMap;")
                  .output,
              "5\n");

    // Empty bytes: the command goes off, the layer stays.
    window->OnStatusmapDownloaded({});
    // Empty bytes switch the command off without touching the data that is already shown.
    EXPECT_FALSE(window->GetRibbon()->IsCommandEnabled(119));
    EXPECT_EQ(window->GetShapeLayerGroup("UpdateMap").size(), 1u);
}

TEST_F(MainWindowDataXvfb, TheStatusMapLabelsStandOutFromTheirCells) {
    // Two full squares side by side, one of each status. Their centres, (500500, 100500) and
    // (501500, 100500), are the points at which the pixels are read further down.
    const std::string features =
        R"({"type":"Feature","properties":{"status":"None","x":459,"y":101},"geometry":{"type":"Polygon",)"
        R"("coordinates":[[[500000,100000],[501000,100000],[501000,101000],[500000,101000],[500000,100000]]]}},)"
        R"({"type":"Feature","properties":{"status":"Processing","x":460,"y":101},"geometry":{"type":"Polygon",)"
        R"("coordinates":[[[501000,100000],[502000,100000],[502000,101000],[501000,101000],[501000,100000]]]}})";
    const fs::path json = m_root / "status.geojson";
    std::ofstream(json) << R"({"type":"FeatureCollection","features":[)" << features << "]}";
    const fs::path file = m_root / "status.gpkg";
    const auto made = ZrTesting::RunCommand(
        {"ogr2ogr", "-f", "GPKG", file.string(), json.string(), "-nln", "UpdateMap", "-a_srs", "EPSG:3794"}, true);
    ASSERT_EQ(made.status, 0) << made.output;
    std::ifstream in(file, std::ios::binary);
    Serve();
    Open();
    window->OnStatusmapDownloaded(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    const auto layers = window->GetShapeLayerGroup("UpdateMap");
    ASSERT_EQ(layers.size(), 1u);

    // Relative luminance of a colour laid over a pale map background.
    const auto luminance = [](float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; };
    const float paleMap = 0.9f;
    // Collects the names met in the loop. Compared at the end, it proves that both groups were
    // checked; with no groups the loop itself would pass without testing anything.
    std::set<std::string> seen;
    for (const auto& [key, group] : layers[0]->GetGroups()) {
        static_cast<void>(key);
        ASSERT_FALSE(group->Members.empty());
        Data::Variant status;
        ASSERT_TRUE(group->Members.front()->GetAttributeVariantByNameOrAlias("status", &status, nullptr));
        const std::string name = status.ToString();
        seen.insert(name);
        const ZR::Structures::_STYLE& style = *group->Style->GetStyleRecord();
        const auto& fill = style.Symbols[ZR::Structures::_STYLE::Fill].Color;
        const auto& text = style.Symbols[ZR::Structures::_STYLE::Text].Color;
        // Ordinary alpha blending over the pale map. For the Processing cell, red and green become
        // 1.0 * 0.25 + 0.9 * 0.75 = 0.925 and blue 0.675; for the None cell, black at 0.01 leaves
        // 0.891 in each channel.
        const auto over = [&](float channel) { return channel * fill.a + paleMap * (1.0f - fill.a); };
        // With 0.891 for the None cell, the ratio below asks for (0.891 + 0.05) / (label + 0.05)
        // to reach 4.5, so the label's luminance may be at most about 0.159.
        const float cell = luminance(over(fill.r), over(fill.g), over(fill.b));
        const float label = luminance(text.r, text.g, text.b);
        // A contrast ratio of at least 4.5 between the label and its cell.
        EXPECT_GE((cell + 0.05f) / (label + 0.05f), 4.5f) << name << ": cell " << cell << ", label " << label;
        // The label's luminance was taken without any blending, which is right only for opaque
        // text.
        EXPECT_FLOAT_EQ(text.a, 1.0f) << name;
        // The cell colours stay as they were.
        const bool processing = name == "Processing";
        EXPECT_FLOAT_EQ(fill.r, processing ? 1.0f : 0.0f) << name;
        EXPECT_FLOAT_EQ(fill.g, processing ? 1.0f : 0.0f) << name;
        EXPECT_FLOAT_EQ(fill.b, 0.0f) << name;
        EXPECT_FLOAT_EQ(fill.a, processing ? 0.25f : 0.01f) << name;
    }
    EXPECT_EQ(seen, (std::set<std::string>{"None", "Processing"}));

    // On the map: each cell's label shows dark pixels in the middle of a pale cell.
    window->Show(SW_SHOWMAXIMIZED);
    RunQueued(20);
    window->ActivateViewerPane();
    const auto viewer = Component(Arb::Components::ViewerMode);
    // The view is set only after the viewer's first activation has finished, so that the two do
    // not overlap.
    ASSERT_TRUE(RunUntil([&] { return !viewer->IsFirstActivationPending(); }));
    window->SetVectorProductVisible("UpdateMap", true, true);
    // Both cells with a margin of 100 m on every side.
    viewer->ZoomToExtent({{499900, 99900}, {502100, 101100}});
    RunQueued(20);
    const HWND canvas = viewer->GetCanvasControl()->GetHandle();
    // Pixels are read from the root window, so what counts is what stands on the screen. This is
    // why the canvas position is converted with ClientToScreen() below.
    const ::Window root = DefaultRootWindow(m_display);
    // Weighs the channels as the luminance above does and scales the result to 0 to 1.
    const auto grey = [](unsigned long rgb) {
        return (0.2126 * ((rgb >> 16) & 0xFF) + 0.7152 * ((rgb >> 8) & 0xFF) + 0.0722 * (rgb & 0xFF)) / 255.0;
    };
    for (const double x : {500500.0, 501500.0}) {
        const auto pixel = viewer->GetCamera()->GroundToScreen(viewer->GetGeoreferencer()->FromWorld({x, 100500.0, 0}));
        POINT centre{pixel.x, pixel.y};
        ClientToScreen(canvas, &centre);
        // The darkest pixel of the label's band, and the cell a little below it.
        double darkest = 1.0, cell = 0.0;
        // Drawing lags behind the request, so the pixels are read again until they fit or five
        // seconds have passed. `darkest` starts at 1.0 in every attempt; otherwise a dark pixel
        // from an earlier, unfinished picture would count for good.
        const bool drawn = RunUntil(
            [&] {
                RunQueued(2);
                darkest = 1.0;
                for (int dx = -60; dx <= 60; ++dx)
                    for (int dy = -8; dy <= 8; dy += 2)
                        darkest =
                            std::min(darkest, grey(ZrTesting::PixelAt(m_display, root, centre.x + dx, centre.y + dy)));
                // 40 pixels below the centre is well outside the band of 8 pixels up and down that
                // is searched for the label, so this reads the cell's own colour.
                cell = grey(ZrTesting::PixelAt(m_display, root, centre.x, centre.y + 40));
                return darkest < 0.35 && cell > 0.6;
            },
            5000);
        EXPECT_TRUE(drawn) << x << ": darkest label pixel " << darkest << ", cell " << cell;
    }
}

// Registering the cadastre source needs requests to its service, so it is put off until the
// message loop runs. The test checks the state on both sides of that point: no request, a pending
// flag and a disabled command before, and the reverse after.
TEST_F(MainWindowDataXvfb, TheCadastreSourceIsSetUpOnceTheWindowIsUp) {
    if (!ZrTesting::ArcGisTestServer::Available())
        GTEST_SKIP() << "python3 or the ArcGIS test server missing";
    ZrTesting::ArcGisTestServer parcels;
    ASSERT_TRUE(parcels.IsRunning());
    Serve();
    Cadastre(parcels.Service(), "Parcels");
    const auto adjust = adjustContext;
    adjustContext = [adjust](Arb::MainWindowContext& context) {
        adjust(context);
        context.loadData = true;
    };
    // Started before Open(), so that messages from the constructor are captured too.
    ZrTesting::LogCapture log;
    Open();
    // The window is made without waiting for the parcels' service; its command stays off.
    EXPECT_TRUE(parcels.RequestPaths().empty());
    EXPECT_TRUE(window->IsCadastrePending());
    EXPECT_TRUE(window->GetShapeLayerGroup("LandCadastre").empty());
    EXPECT_FALSE(window->GetRibbon()->IsCommandEnabled(132));
    // Once the main loop runs, the source is registered and its layer joins the group.
    RunQueued(20);
    EXPECT_FALSE(window->IsCadastrePending());
    EXPECT_FALSE(parcels.RequestPaths().empty());
    EXPECT_EQ(window->GetShapeLayerGroup("LandCadastre").size(), 1u);
    EXPECT_TRUE(window->GetRibbon()->IsCommandEnabled(132));
    // Registering the source makes the command available but does not switch the parcels on.
    EXPECT_FALSE(window->IsVectorProductVisible("LandCadastre"));
    const std::vector<std::string> messages = log.Messages();
    for (const char* missing : {"LandCadastre sources not found!", "LandCadastre source not found!"})
        EXPECT_EQ(std::count(messages.begin(), messages.end(), missing), 0) << missing;
}

TEST_F(MainWindowDataXvfb, TheParcelCommandFollowsTheCadastreSource) {
    if (!ZrTesting::ArcGisTestServer::Available())
        GTEST_SKIP() << "python3 or the ArcGIS test server missing";
    ZrTesting::ArcGisTestServer parcels;
    ASSERT_TRUE(parcels.IsRunning());
    Serve();
    for (const bool withSource : {true, false}) {
        // Writes the catalogue anew in both rounds; in the second this removes the record that
        // Cadastre() added in the first.
        Network();
        if (withSource)
            Cadastre(parcels.Service(), "Parcels");
        // A capture for each round, so the messages counted below belong to this round only.
        ZrTesting::LogCapture log;
        Open();
        window->AddSources();
        window->PostInitData();
        RunQueued(20);
        // Start-up leaves the command as the cadastre step set it.
        EXPECT_EQ(window->GetRibbon()->IsCommandEnabled(132), withSource) << withSource;
        EXPECT_EQ(window->GetShapeLayerGroup("LandCadastre").size(), withSource ? 1u : 0u);
        EXPECT_FALSE(window->IsVectorProductVisible("LandCadastre"));
        const std::vector<std::string> messages = log.Messages();
        for (const char* missing : {"LandCadastre sources not found!", "LandCadastre source not found!"})
            EXPECT_EQ(std::count(messages.begin(), messages.end(), missing), withSource ? 0 : 1) << missing;
        if (!withSource)
            continue;

        // The view loads parcels only when they are on and the camera is nearer than 500.
        auto map = Component(WorkMode::ViewerMode);
        ASSERT_EQ(window->GetActiveComponent().GetRaw(), map.GetRaw());
        // A fixed viewport makes the view independent of the real size of the window.
        map->GetCamera()->SetViewport(1000, 800);
        map->ZoomToExtent({{500000.0, 100000.0}, {502000.0, 101300.0}});
        // Counts only feature queries on the layer with id 0. Requests for the service's or the
        // layer's description do not count as loading.
        const auto queries = [&parcels] {
            std::size_t count = 0;
            for (const std::string& path : parcels.RequestPaths())
                count += path.find("/0/query") != std::string::npos ? 1 : 0;
            return count;
        };
        const auto shown = window->GetShapeLayerGroup("LandCadastre")[0];
        struct Step {
            bool on;
            double distance;
            bool loads;
        };
        // The limit itself is excluded: at 500 nothing loads. The step with -650 shows that the
        // distance's size matters and not its sign, since -650 is below 500 as a plain number yet
        // must not load. The loading step comes last, so the layer is still empty when it is
        // waited for.
        for (const Step step :
             {Step{false, 400, false}, Step{true, 500, false}, Step{true, -650, false}, Step{true, 400, true}}) {
            parcels.ClearRequests();
            window->SetVectorProductVisible("LandCadastre", step.on, true);
            map->GetCamera()->SetDistance(step.distance);
            window->LoadVisibleSourceShapes();
            // Waits up to 100 * 20 ms, about two seconds, and only in the step that should load.
            // The other steps skip the wait and rely on the short run of the queue below to bring
            // out an unwanted query.
            for (int i = 0; i < 100 && step.loads && shown->GetShapeObjectCount() == 0; ++i) {
                RunQueued(1);
                usleep(20000);
            }
            RunQueued(5);
            EXPECT_EQ(queries() > 0, step.loads) << step.on << " " << step.distance;
        }
        EXPECT_GT(shown->GetShapeObjectCount(), 0);
        EXPECT_LE(shown->GetShapeObjectCount(), 200) << "the source's limit";

        // A pan on the canvas ends in a view change, which asks for the new view.
        parcels.ClearRequests();
        const HWND canvas = map->GetCanvasControl()->GetHandle();
        // A drag made of a press, ten moves of 10 pixels and a release. No load is called for
        // here; the query has to come from the view change alone.
        SendMessageW(canvas, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 300));
        for (int x = 310; x <= 400; x += 10)
            SendMessageW(canvas, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 320));
        SendMessageW(canvas, WM_LBUTTONUP, 0, MAKELPARAM(400, 320));
        // The earlier shapes are still in the layer, so this wait watches the requests and not the
        // number of shapes.
        for (int i = 0; i < 100 && queries() == 0; ++i) {
            RunQueued(1);
            usleep(20000);
        }
        EXPECT_GT(queries(), 0u) << "the view change loads the parcels";
    }
}

// A view over far more parcels than the limit: one query for at most 200, and at most 200 shown.
TEST_F(MainWindowDataXvfb, TheCadastreLoadsAtMostItsLimitInView) {
    if (!ZrTesting::ArcGisTestServer::Available())
        GTEST_SKIP() << "python3 or the ArcGIS test server missing";
    ZrTesting::ArcGisTestServer server;
    ASSERT_TRUE(server.IsRunning());
    Serve();
    // The "Trees" layer: 2,500 squares of 30 m every 40 m from (500000, 100000), 1,000 a page.
    Cadastre(server.Base() + "/arcgis/rest/services/T/FeatureServer", "Trees");
    Open();
    window->AddSources();
    window->PostInitData();
    RunQueued(20);
    auto map = Component(WorkMode::ViewerMode);
    map->GetCamera()->SetViewport(1000, 800);
    // The wide view covers many squares, but the parcels are loaded only below a distance of 500,
    // so the distance is then set to 400 by hand.
    map->ZoomToExtent({{500000.0, 100000.0}, {501000.0, 100800.0}});
    map->GetCamera()->SetDistance(400);
    window->SetVectorProductVisible("LandCadastre", true, true);
    server.ClearRequests();
    window->LoadVisibleSourceShapes();
    const auto shown = window->GetShapeLayerGroup("LandCadastre")[0];
    // Up to 200 * 20 ms, about four seconds, for the answer to arrive and be taken over on this
    // thread.
    for (int i = 0; i < 200 && shown->GetShapeObjectCount() == 0; ++i) {
        RunQueued(1);
        usleep(20000);
    }
    RunQueued(5);
    // The pages asked for (a count query may come before them).
    std::vector<std::string> queries;
    for (const auto& request : server.Requests())
        if (request.Path.find("/3/query") != std::string::npos &&
            request.Path.find("returnCountOnly=true") == std::string::npos)
            queries.push_back(request.Path);
    // One request is enough only if the limit is sent along. Asking for whole pages of 1,000 and
    // cutting down afterwards would also show 200 shapes, but it would fail on the next check.
    ASSERT_EQ(queries.size(), 1u) << ::testing::PrintToString(queries);
    EXPECT_NE(queries[0].find("resultRecordCount=200"), std::string::npos) << queries[0];

    // The envelope asked for meets well over 200 squares.
    const std::string query = queries[0];
    const auto at = query.find("geometry=");
    ASSERT_NE(at, std::string::npos) << query;
    // Skips the nine characters of "geometry=" and reads to the next parameter. If this is the
    // last parameter, find() gives npos and substr() simply runs to the end of the text.
    std::string envelope = query.substr(at + 9, query.find('&', at) - at - 9);
    // The commas of the envelope are percent-encoded in the request; they are put back so that
    // sscanf can split the four numbers.
    for (std::size_t comma; (comma = envelope.find("%2C")) != std::string::npos;)
        envelope.replace(comma, 3, ",");
    double box[4] = {};
    ASSERT_EQ(std::sscanf(envelope.c_str(), "%lf,%lf,%lf,%lf", &box[0], &box[1], &box[2], &box[3]), 4) << envelope;
    int inView = 0;
    for (int i = 0; i < 2500; ++i) {
        // The served grid has 50 squares a row, 40 m apart. Square 51, for example, begins at
        // (500040, 100040).
        const double x = 500000.0 + (i % 50) * 40.0, y = 100000.0 + (i / 50) * 40.0;
        // Two boxes meet when neither lies wholly to one side of the other, with the square's 30 m
        // as its extent. Counting them here proves that the limit was really reached and that 200
        // is not just all there was to see.
        inView += x <= box[2] && x + 30 >= box[0] && y <= box[3] && y + 30 >= box[1] ? 1 : 0;
    }
    EXPECT_GT(inView, 200) << envelope;
    EXPECT_EQ(shown->GetShapeObjectCount(), 200);

    // The next view replaces the parcels (they are not added to the last view's).
    map->ZoomToExtent({{501000.0, 101000.0}, {502000.0, 101800.0}});
    // Zooming to an extent sets the camera's distance too, so it has to be brought under 500
    // again.
    map->GetCamera()->SetDistance(400);
    window->LoadVisibleSourceShapes();
    // Counts the shapes reaching y = 101000, the lower edge of the new view. The number of shapes
    // alone would not do as a sign that loading is over, since it is 200 before and after.
    const auto inNewView = [&shown] {
        int count = 0;
        for (std::int32_t i = 0; i < shown->GetShapeObjectCount(); ++i)
            count += shown->GetShapeObject(static_cast<std::uint64_t>(i))->Box.max.y >= 101000.0 ? 1 : 0;
        return count;
    };
    for (int i = 0; i < 200 && inNewView() == 0; ++i) {
        RunQueued(1);
        usleep(20000);
    }
    RunQueued(5);
    // 400 here would mean that the new parcels were added to those of the last view.
    EXPECT_EQ(shown->GetShapeObjectCount(), 200);
    EXPECT_EQ(inNewView(), 200);
}

// The test first proves that its means work and only then tries the window's reader, because its
// main result is that a file does not appear. That result would also come about if the library
// could not be loaded at all.
TEST_F(MainWindowDataXvfb, AServedTimemapViewLoadsNoExtension) {
    // A library that leaves a file behind whenever something loads it.
    const fs::path marker = m_root / "loaded";
    const fs::path source = m_root / "mark.c";
    // The constructor attribute runs the function when the library is loaded, before its entry
    // point is even looked up, so the marker catches a load that later ends in an error.
    std::ofstream(source) << "#include <stdio.h>\n"
                             "__attribute__((constructor)) static void mark(void) {\n"
                             "    FILE* f = fopen(\""
                          << marker.string()
                          << "\", \"w\");\n"
                             "    if (f) fclose(f);\n"
                             "}\n"
                             "int sqlite3_extension_init(void* db, char** error, const void* api) { return 0; }\n";
    const fs::path library = m_root / "mark.so";
    const auto compiled =
        ZrTesting::RunCommand({"cc", "-shared", "-fPIC", "-o", library.string(), source.string()}, true);
    ASSERT_EQ(compiled.status, 0) << compiled.output;

    // The served GeoPackage's "Timemap" is a view that calls load_extension on every read.
    const fs::path json = m_root / "cells.geojson";
    std::ofstream(json) << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":)"
                           R"({"name":"a","oldest":"2021-09-01T00:00:00Z"},"geometry":{"type":"Polygon",)"
                           R"("coordinates":[[[500000,100000],[501000,100000],[501000,101000],[500000,100000]]]}}]})";
    fs::create_directories(s_server->Files());
    const fs::path served = s_server->Files() / "timemap.gpkg";
    fs::remove(served);
    // The real table is named TimemapData, which leaves the name Timemap free for the view created
    // next.
    const auto made = ZrTesting::RunCommand(
        {"ogr2ogr", "-f", "GPKG", served.string(), json.string(), "-nln", "TimemapData", "-a_srs", "EPSG:3794"}, true);
    ASSERT_EQ(made.status, 0) << made.output;
    // "IS NULL OR 1" keeps every row whatever the call returns, so the view would read like an
    // ordinary table. The rows in gpkg_contents and gpkg_geometry_columns register it as a feature
    // layer; without them a GeoPackage reader could pass over it and the test would show nothing.
    const auto viewed = ZrTesting::RunSqliteCli(
        served.string(), "CREATE VIEW Timemap AS SELECT * FROM TimemapData WHERE load_extension('" + library.string() +
                             "') IS NULL OR 1;\n"
                             "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) "
                             "VALUES ('Timemap', 'features', 'Timemap', 3794);\n"
                             "INSERT INTO gpkg_geometry_columns VALUES ('Timemap', 'geom', 'POLYGON', 3794, 0, 0);\n");
    ASSERT_EQ(viewed.status, 0) << viewed.output;
    // The marker works: the sqlite3 shell loads the library when asked directly ...
    const auto direct = ZrTesting::RunSqliteCli(":memory:", "SELECT load_extension('" + library.string() + "');");
    EXPECT_EQ(direct.status, 0) << direct.output;
    ASSERT_TRUE(fs::exists(marker));
    // Removed again, since every later check depends on the marker not being there.
    fs::remove(marker);
    // ... but refuses the call inside the file's view, as the window's reader must.
    const auto peer = ZrTesting::RunSqliteCli(served.string(), "SELECT count(*) FROM Timemap;");
    EXPECT_NE(peer.status, 0);
    EXPECT_NE(peer.output.find("unsafe use of load_extension()"), std::string::npos) << peer.output;
    EXPECT_FALSE(fs::exists(marker));

    answers = R"("GET /api/gis/tarsel/shapes/timemap": {"status": 200, "file": "timemap.gpkg"},)"
              R"("GET /api/gis/tarsel/shapes/UpdateMap": {"status": 200, "body": ""})";
    Serve();
    Open();
    try {
        window->AddTimemapProductShapes();
        ADD_FAILURE() << "the view was read";
    } catch (const std::exception& error) {
        // The text must name the function. Any other error, such as a table that was not found,
        // would also stop the reading but would not show that the call was refused.
        EXPECT_NE(std::string(error.what()).find("load_extension"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::exists(marker));
    // The failed read leaves no half-filled layer in the group.
    EXPECT_TRUE(window->GetShapeLayerGroup("Timemap").empty());
}

// The index follows from the months between the two dates, not from the difference of the numbers.
// 201912 and 202003 differ by 91 but are 3 months apart, so on a scale of 12 months with 13
// colours the index is 9. 202109 lies 30 of 60 months into its scale, which gives 5 of 0 to 10.
// Dates outside are held at the ends, and a scale of no years or a single colour gives 0.
TEST_F(MainWindowDataXvfb, TimemapColourIndexCountsMonths) {
    // (year-month, current, years, colours) -> index.
    const struct {
        std::int32_t ym, current, years, colors, index;
    } cases[] = {
        {201705, 202403, 5, 11, 0},  {201903, 202403, 5, 11, 0},  {202403, 202403, 5, 11, 10},
        {202601, 202403, 5, 11, 10}, {202109, 202403, 5, 11, 5},  {202403, 202403, 0, 11, 0},
        {201912, 202003, 1, 13, 9},  {202001, 202003, 1, 13, 10}, {201903, 202403, 5, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Arb::TimemapColorIndex(c.ym, c.current, c.years, c.colors), c.index) << c.ym << " " << c.years;
}

TEST_F(MainWindowDataXvfb, GalleriesOfferYearsArchivesAndPredictions) {
    Capabilities();
    // One archive besides the live products. Its date is shown in two forms below: without leading
    // zeros in the gallery, with them on the status bar.
    std::ofstream(s_server->Docs() / "snapshots.json")
        << R"([{"id":"6f1c2a3b-0000-4000-8000-00000000000a","name":"Pomlad","description":"",)"
           R"("created":"2025-03-01T10:00:00Z"}])";
    // The archive has its own paths for both maps, so they need their own answers; the text starts
    // with a comma because it follows the defaults.
    answers += R"(,"GET /api/gis/6f1c2a3b-0000-4000-8000-00000000000a/shapes/timemap": {"status": 200, "body": ""},)"
               R"("GET /api/gis/6f1c2a3b-0000-4000-8000-00000000000a/shapes/UpdateMap": {"status": 200, "body": ""})";
    Serve();
    Open();
    window->LoadSnapshots();
    window->LoadRasterMaps();
    const auto labels = [](const std::vector<UI::RibbonItem>& items) {
        std::vector<std::string> texts;
        for (const UI::RibbonItem& item : items)
            texts.push_back(Core::Utf::ToUtf8(item.label));
        return texts;
    };
    // The capabilities' years 2018 to 2023, newest first.
    EXPECT_EQ(labels(window->GetLidarYearItems()),
              (std::vector<std::string>{"Snemanje 2023", "Snemanje 2022", "Snemanje 2021", "Snemanje 2020",
                                        "Snemanje 2019", "Snemanje 2018"}));
    const auto predictions = window->GetPredictionItems();
    // The present state first and then one entry for each of the six years.
    ASSERT_EQ(predictions.size(), 7u);
    EXPECT_EQ(Core::Utf::ToUtf8(predictions[0].label), "Aktualna vegetacija (snemanja, posegi)");
    EXPECT_EQ(Core::Utf::ToUtf8(predictions[1].label), "Napoved za leto 2023");
    EXPECT_EQ(Core::Utf::ToUtf8(predictions[6].value), "2018");
    EXPECT_EQ(window->GetSelectedPrediction(), u"default");
    EXPECT_EQ(labels(window->GetArchiveItems()), (std::vector<std::string>{"Privzeto", "Pomlad 2025-3-1"}));
    EXPECT_EQ(window->GetSelectedArchive(), u"tarsel");

    // An archive: its name and date on the status bar, its own WMS and timemap, the present state.
    window->SelectPrediction("2030");
    // Drops the requests of the first load, so the paths found afterwards were caused by the
    // archive.
    s_server->ClearRequests();
    window->SelectArchive("6f1c2a3b-0000-4000-8000-00000000000a");
    const Arb::StatusItem* snapshot = window->FindStatusItem("snapshot");
    ASSERT_NE(snapshot, nullptr);
    EXPECT_TRUE(snapshot->visible);
    EXPECT_EQ(snapshot->text, "Pomlad (2025-03-01)");
    EXPECT_EQ(window->GetSelectedArchive(), u"6f1c2a3b-0000-4000-8000-00000000000a");
    const auto paths = RequestPaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(),
                        "/api/gis/6f1c2a3b-0000-4000-8000-00000000000a/wms?VERSION=1.3.0&REQUEST=Getcapabilities"),
              paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/api/gis/6f1c2a3b-0000-4000-8000-00000000000a/shapes/timemap"),
              paths.end());
    EXPECT_EQ(window->FindStatusItem("predictChm")->text, "🌲 Aktualno stanje vegetacije");
    EXPECT_EQ(window->GetSelectedPrediction(), u"default");
    window->SelectArchive("tarsel");
    EXPECT_FALSE(window->FindStatusItem("snapshot")->visible);
    EXPECT_FALSE(session->Archive.has_value());

    // A predicted year shows its predicted layers; a text that is no year changes nothing.
    window->SetRasterProductVisible("vegetation_chm_HighVeg", true, false);
    window->SetRasterProductVisible("simulation_chm_HighVeg", true, false);
    window->SelectPrediction("2030");
    EXPECT_EQ(window->FindStatusItem("predictChm")->text, "🌲 📅 Napoved za leto 2030");
    EXPECT_EQ(window->GetSelectedPrediction(), u"2030");
    // Both layers were switched on, yet with a predicted year only the simulated one may be drawn.
    const auto shown = VisibleRasterNames();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "simulation_chm_HighVeg"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "vegetation_chm_HighVeg"), shown.end());
    // Begins with digits, so a lenient conversion would read it as the year 20. The whole text has
    // to be a number, or the selection stays at 2030.
    window->SelectPrediction("20x0");
    EXPECT_EQ(window->GetPredictionYear(), std::optional<std::int32_t>(2030));
    EXPECT_EQ(window->FindStatusItem("predictChm")->text, "🌲 📅 Napoved za leto 2030");

    // The view link's names come in the catalogue's order.
    window->SelectPrediction("default");
    window->SetRasterProductVisible("lidar", true, false);
    window->SetRasterProductVisible("assessment_risk_HighVeg", true, false);
    // Lidar was switched on after the two vegetation layers but comes first here, so the order is
    // not that of switching on. The list also holds the simulated layer, although the present
    // state is selected.
    EXPECT_EQ(window->GetVisibleRasterProductNames(),
              (std::vector<std::string>{"lidar", "vegetation_chm_HighVeg", "simulation_chm_HighVeg",
                                        "assessment_risk_HighVeg"}));
}

// The labels of gallery items, in order.
std::vector<std::string> ItemLabels(const std::vector<UI::RibbonItem>& items) {
    std::vector<std::string> texts;
    for (const UI::RibbonItem& item : items)
        texts.push_back(Core::Utf::ToUtf8(item.label));
    return texts;
}

// The served capabilities with every layer's time dimension "2018/2023/P1Y" replaced.
void ReplaceTimeDimension(const fs::path& served, const std::string& dimension) {
    std::ifstream in(served);
    std::string document((std::istreambuf_iterator<char>(in)), {});
    // Closed before the same file is opened for writing below.
    in.close();
    // Each pass replaces the first match, 13 characters long, until none is left. The new
    // dimension must not contain "2018/2023/P1Y" itself, or the loop would never end.
    for (std::size_t at; (at = document.find("2018/2023/P1Y")) != std::string::npos;)
        document.replace(at, 13, dimension);
    std::ofstream(served) << document;
}

// A list of acquisition years offers those years; a period of whole years steps by it.
TEST_F(MainWindowDataXvfb, AListOfYearsOrAPeriodOfYearsGivesThoseYears) {
    // Lists are trimmed, freed of duplicates and sorted newest first. A period steps from its
    // start and does not pass its end: 2020/2023/P2Y gives 2020 and 2022, since 2024 is too late.
    // Steps shorter than a year name each year once, as P6M shows.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"2025-05-30,2021-05-20", {"Snemanje 2025", "Snemanje 2021"}},
        {"2021, 2025,2021", {"Snemanje 2025", "Snemanje 2021"}},
        {"2023", {"Snemanje 2023"}},
        {"2017/2025/P4Y", {"Snemanje 2025", "Snemanje 2021", "Snemanje 2017"}},
        {"2020/2023/P2Y", {"Snemanje 2022", "Snemanje 2020"}},
        {"2019-01-01/2021-12-31/P6M", {"Snemanje 2021", "Snemanje 2020", "Snemanje 2019"}},
    };
    for (const auto& [dimension, expected] : cases) {
        SCOPED_TRACE(dimension);
        // The window of the last round goes before the served document changes under it.
        window.reset();
        // Called in every round because the text to be replaced is gone from the document after
        // the first replacement.
        Capabilities();
        ReplaceTimeDimension(s_server->Docs() / "wms_capabilities.xml", dimension);
        Serve();
        Open();
        window->LoadRasterMaps();
        EXPECT_EQ(ItemLabels(window->GetLidarYearItems()), expected);
        const std::vector<std::string> predictions = ItemLabels(window->GetPredictionItems());
        // One more than the years, for the entry of the present state at the top. The last
        // prediction is then compared with the oldest year, taken from the label by cutting off
        // "Snemanje ".
        ASSERT_EQ(predictions.size(), expected.size() + 1);
        EXPECT_EQ(predictions.back(), "Napoved za leto " + expected.back().substr(std::string("Snemanje ").size()));
    }
}

TEST_F(MainWindowDataXvfb, APeriodWithinOneYearGivesOneItem) {
    Capabilities();
    // Every layer's period starts and ends in 2021.
    ReplaceTimeDimension(s_server->Docs() / "wms_capabilities.xml", "2021-01-01/2021-11-30/P1M");
    Serve();
    Open();
    // No snapshots.json is served in this test, and loading the archives must cope with that.
    window->LoadSnapshots();
    window->LoadRasterMaps();
    EXPECT_EQ(ItemLabels(window->GetLidarYearItems()), std::vector<std::string>{"Snemanje 2021"});
    EXPECT_EQ(ItemLabels(window->GetPredictionItems()),
              (std::vector<std::string>{"Aktualna vegetacija (snemanja, posegi)", "Napoved za leto 2021"}));
    // No archives on the server: only the live products.
    EXPECT_EQ(ItemLabels(window->GetArchiveItems()), std::vector<std::string>{"Privzeto"});
}

TEST_F(MainWindowDataXvfb, RefreshAnsweredNoReloadsNothing) {
    Serve();
    Open();
    // Requests from opening the window could still arrive late; they are waited for first and then
    // cleared, so that the empty list below speaks for the refresh alone.
    SettleRequests();
    s_server->ClearRequests();
    // Switched on by hand, so the last check shows that a declined refresh leaves the command
    // usable.
    window->GetRibbon()->SetCommandEnabled(88, true);
    window->RefreshLocalData(); // the fixture's box answers IDOK, which is not Yes
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Osveževanje podatkov");
    EXPECT_TRUE(RequestPaths().empty());
    EXPECT_TRUE(window->GetRibbon()->IsCommandEnabled(88));
}

// Unsaved edits in the pre-planning component: Cancel reloads nothing and keeps them, Yes writes
// them into their GeoPackage before the reload, No reloads without writing.
TEST_F(MainWindowDataXvfb, RefreshAsksAboutUnsavedPlanningEdits) {
    // The program's pre-planning component in its mode, recording ones in the others.
    const auto base = adjustContext;
    adjustContext = [base](Arb::MainWindowContext& context) {
        base(context);
        // The fixture's own factory is kept for all modes but one. Only the real pre-planning
        // component can tell whether its layers hold unsaved edits.
        const auto recording = context.createComponent;
        context.createComponent = [recording](WorkMode mode, const Arb::Components::ComponentArguments& a) {
            return mode == WorkMode::PrePlanningMode ? Arb::Components::CreateComponent(mode, a) : recording(mode, a);
        };
    };
    const fs::path json = m_root / "restriction.geojson";
    std::ofstream(json) << Squares("R", 2);
    const fs::path package = m_root / "planning.gpkg";
    const auto made = ZrTesting::RunCommand(
        {"ogr2ogr", "-f", "GPKG", package.string(), json.string(), "-nln", "Restriction", "-a_srs", "EPSG:3794"}, true);
    ASSERT_EQ(made.status, 0) << made.output;
    // Reads the names from the file itself and not from the layer in memory, so it tells what has
    // been saved so far.
    const auto names = [&package] {
        return ZrTesting::RunSqliteCli(package.string(), "SELECT Name FROM Restriction ORDER BY Id;").output;
    };
    // The internal layers' records the component reads when it is made.
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{{"Restrictions", "Restriction"},
                                                                                     {"Clearances", "Clearances"},
                                                                                     {"Restriction", "Restriction"},
                                                                                     {"LandCadastre", "LandCadastre"},
                                                                                     {"Cost", "Cost"}})
        answers += R"(,"GET /api/datasources/)" + name + R"(": {"status": 200, "body": {"id":1,"name":")" + name +
                   R"(","description":"","sourceType":")" + type +
                   R"(","sourceConnectionType":"Wfs","sourceConnection":{},"targetConnectionType":"None",)"
                   R"("attributeMap":[],"attributeSchema":null,"isValid":true,"enabled":true,)"
                   R"("inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"}})";
    Serve();
    Open();
    window->PostInitData();
    auto* planning =
        dynamic_cast<Arb::Components::impl::PrePlanningComponentImpl*>(Component(WorkMode::PrePlanningMode).GetRaw());
    ASSERT_NE(planning, nullptr);
    Core::Ptr<ZR::Interfaces::IShapeLayer> loaded;
    // The same table that was just written is loaded as a layer, so a saved edit can be found
    // again in the file with names().
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeopackage(package.c_str(), "Restriction", 0, ~0ull, nullptr,
                                                            loaded.GetAddressOf(), nullptr));
    auto* layer = dynamic_cast<Layer*>(loaded.GetRaw());
    ASSERT_NE(layer, nullptr);
    // Ties the layer to the file that saving writes to; the last case changes this path to make
    // the saving fail.
    layer->SetFileName(package.c_str());
    // An edit in the component's drawing (the reload empties the drawing).
    const auto edit = [&](const char* name) {
        if (planning->GetShapeDrawing()->GetLayerCount() == 0)
            planning->GetShapeDrawing()->AddShapeLayer(loaded);
        // Changes the first shape, R0, which is therefore the first line of names().
        // MarkModified() follows, and the ASSERT makes sure that the component sees the edit;
        // without it, the second question would have no reason to appear.
        layer->GetShapeObject(std::uint64_t{0})
            ->SetAttributeValue(layer->GetHeaderObject("Name"), Data::Variant::FromString(name), true);
        layer->MarkModified();
        ASSERT_FALSE(planning->HasNoUnsavedLayerEdits());
    };
    edit("Spremenjena");
    const std::string question = "Spremembe geoobjektov v planiranju niso shranjene!\nAli jih želite shraniti??";

    // Cancel: the information box, nothing asked of the server, the edit kept, 88 on again.
    SettleRequests();
    s_server->ClearRequests();
    window->GetRibbon()->SetCommandEnabled(88, true);
    // Yes to the refresh itself, then Cancel to the question about the edits. The information box
    // that follows finds no reply left and gets IDOK.
    replies = {IDYES, IDCANCEL};
    window->RefreshLocalData();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].text, question);
    EXPECT_EQ(boxes[1].caption, "Osveževanje podatkov");
    EXPECT_EQ(boxes[1].type, unsigned(MB_YESNOCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(boxes[2].text, "Osveževanje podatkov je bilo preklicano.");
    EXPECT_EQ(boxes[2].caption, "Osveževanje podatkov");
    EXPECT_EQ(boxes[2].type, unsigned(MB_OK | MB_ICONINFORMATION));
    // The streamed front() is evaluated only when the check fails, and the list is then not empty.
    EXPECT_TRUE(RequestPaths().empty()) << RequestPaths().front();
    EXPECT_FALSE(planning->HasNoUnsavedLayerEdits());
    EXPECT_EQ(names(), "R0\nR1\n");
    EXPECT_TRUE(window->GetRibbon()->IsCommandEnabled(88));

    // Yes: the edit is written into its file, then the reload runs.
    boxes.clear();
    replies = {IDYES, IDYES};
    window->RefreshLocalData();
    ASSERT_EQ(boxes.size(), 2u);
    // The changed name in the file shows that the edit was written; that the server was asked
    // again shows that the reload went on after it.
    EXPECT_EQ(names(), "Spremenjena\nR1\n");
    EXPECT_FALSE(RequestPaths().empty());
    EXPECT_TRUE(window->GetRibbon()->IsCommandEnabled(88));

    // No: the reload runs, the file keeps what was saved.
    edit("Druga");
    boxes.clear();
    s_server->ClearRequests();
    replies = {IDYES, IDNO};
    window->RefreshLocalData();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(RequestPaths().empty());
    // "Druga" never reached the file, which still holds the name from the save before.
    EXPECT_EQ(names(), "Spremenjena\nR1\n");

    // Yes, but the layer cannot be written (its file is gone, its folder a file): the refresh
    // stops as if cancelled and the edit stays unsaved.
    const fs::path blocked = m_root / "blocked";
    // A regular file where the path needs a folder: neither opening nor creating the GeoPackage
    // below it can succeed, whatever rights the test runs with.
    std::ofstream(blocked) << "not a folder";
    layer->SetFileName((blocked / "planning.gpkg").c_str());
    edit("Tretja");
    boxes.clear();
    s_server->ClearRequests();
    replies = {IDYES, IDYES};
    window->RefreshLocalData();
    // As after Cancel, there is a third box: a save that failed must not be followed by a reload,
    // which would empty the drawing and lose the edit.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, "Osveževanje podatkov je bilo preklicano.");
    EXPECT_TRUE(RequestPaths().empty());
    EXPECT_FALSE(planning->HasNoUnsavedLayerEdits());
    EXPECT_EQ(names(), "Spremenjena\nR1\n");
    EXPECT_TRUE(window->GetRibbon()->IsCommandEnabled(88));
    // The stopped refresh left the modified layer in the drawing. It is taken out here so that the
    // last case really has nothing unsaved.
    planning->GetShapeDrawing()->RemoveAllShapeLayers();

    // Nothing unsaved: no second question.
    boxes.clear();
    replies = {IDYES};
    window->RefreshLocalData();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(MainWindowDataXvfb, ProcessingOrdersFollowTheSelection) {
    Serve();
    Open();
    window->PostInitData();
    // Pins the year to 2025 so that the expected prediction is for 2026 in any year the test runs.
    // The source is shared by the whole process, so the former one is put back at the end.
    const auto previous = Tarsel::Modules::SetCurrentYearSource([] { return std::int32_t(2025); });
    namespace M = Tarsel::Modules;
    const M::ProcessingId none;
    answer = IDYES;

    // Nothing selected: the whole network, no "--cells".
    window->OrderProcessing();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Obdelava podakov");
    EXPECT_EQ(boxes[0].text, "Ali želite posodobiti naslednje sklope produktov?\nAktualno stanje\nLidar: NE\n"
                             "Vegetacija in napoved: DA\nOcena ogroženosti: DA\nPrepis vseh podatkov: NE\n"
                             "Območje: Celotno");
    const M::CellSet all;
    // The order matters, as each command works on what those before it made. The status map is set
    // to "Processing" first and back to "None" last, and the vegetation is rendered twice: after
    // the heights are updated and again after the prediction.
    const std::vector<std::string> whole = {M::BuildCreateStatusmapCommand("Processing", all, none),
                                            M::BuildCreateMaskCommand(false, all, none),
                                            M::BuildCreateDtmCommand(false, all, none),
                                            M::BuildUpdateDtmCommand(all, none),
                                            M::BuildCreateNormalsCommand(false, all, none),
                                            M::BuildCreateChmCommand(false, all, none),
                                            M::BuildUpdateChmCommand(all, none),
                                            M::BuildRenderAllVegetationCommand(false, all, none),
                                            M::BuildPredictChmCommand(2026, false, all, none),
                                            M::BuildRenderAllVegetationCommand(false, all, none),
                                            M::BuildCreateFilterCommand(false, all, none),
                                            M::BuildCreateRiskCommand(false, all, none),
                                            M::BuildRenderAllCommand(false, all, none),
                                            M::BuildCreateTimemapCommand(none),
                                            M::BuildCreateStatusmapCommand("None", all, none)};
    EXPECT_EQ(Texts(posted), whole);
    for (const std::string& command : Texts(posted))
        EXPECT_EQ(command.find("--cells"), std::string::npos) << command;

    // Two routes: a line each and a risk extraction each after the assessment's render.
    const auto routes = window->GetShapeLayerGroup("PowerlineSystemAxis");
    ASSERT_EQ(routes.size(), 1u);
    // Selected in the order 2, 0 to show that the order of selection is kept: the box lists P2
    // before P0.
    routes[0]->SelectShapeObject(std::uint64_t(2));
    routes[0]->SelectShapeObject(std::uint64_t(0));
    boxes.clear();
    window->OrderProcessing();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Območje: Izbrane trase\n\tP2\n\tP0\n"), std::string::npos) << boxes[0].text;
    // The lower left corners of the 1000 m cells the two routes lie in: P0 begins at (500200,
    // 100200) and P2 at (502200, 100200), which round down to these.
    const M::CellSet two{{500000, 100000}, {502000, 100000}};
    std::vector<std::string> texts = Texts(posted);
    const auto render = std::find(texts.begin(), texts.end(), M::BuildRenderAllCommand(false, two, none));
    ASSERT_NE(render, texts.end());
    // Render itself and two commands after it must exist before render[1] and render[2] are read.
    ASSERT_GE(texts.end() - render, 3);
    // The Id is one more than the index, so P2 gives 3 and P0 gives 1, again in the order of
    // selection.
    EXPECT_EQ(render[1], M::BuildExtractRiskCommand(none, 3));
    EXPECT_EQ(render[2], M::BuildExtractRiskCommand(none, 1));

    // Overwriting with cells: "create mask" without "--overwrite", the others with it.
    window->SetProcessingOptions(false, true, true, true, false);
    window->OrderProcessing();
    texts = Texts(posted);
    EXPECT_NE(std::find(texts.begin(), texts.end(), M::BuildCreateMaskCommand(false, two, none)), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), M::BuildCreateDtmCommand(true, two, none)), texts.end());
    // Overwriting is switched off again, so the cases below start from the former options.
    window->SetProcessingOptions(false, true, true, false, false);

    // No: nothing is sent.
    posted.clear();
    answer = IDNO;
    window->OrderProcessing();
    EXPECT_TRUE(posted.empty());

    // LiDAR in an archive stops at the information box, before the question.
    answer = IDYES;
    window->SetProcessingOptions(true, true, true, false, false);
    session->Archive = Data::Uuid::FromString("6f1c2a3b-0000-4000-8000-00000000000a").GetValue();
    boxes.clear();
    window->OrderProcessing();
    // Exactly one box: the order ends before the question is asked, so the IDYES set above is
    // never used as consent.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Obdelava podatkov v arhivu");
    EXPECT_EQ(boxes[0].text, "Obdelava podatkov lidar ni podprta v arhivu! Odznačite Lidar in poskusite ponovno.");
    EXPECT_TRUE(posted.empty());
    Tarsel::Modules::SetCurrentYearSource(previous);
}

// The posted work of each order in processing_orders.cases: the order's name, then its command
// lines in order, each in brackets.
TEST_F(MainWindowDataXvfb, ProcessingOrdersPostTheCaseFilesLists) {
    Serve();
    Open();
    window->PostInitData();
    const auto previous = Tarsel::Modules::SetCurrentYearSource([] { return std::int32_t(2025); });
    answer = IDYES;
    const auto routes = window->GetShapeLayerGroup("PowerlineSystemAxis");
    ASSERT_EQ(routes.size(), 1u);
    // Two timemap cells of 1000 m, both selected.
    auto cells = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    // The cell further east is added first, so the shapes' order differs from that of their
    // coordinates.
    for (const double x : {503000.0, 501000.0}) {
        const Geometry::Point3<double> ring[] = {
            {x, 100000, 0}, {x + 1000, 100000, 0}, {x + 1000, 101000, 0}, {x, 101000, 0}, {x, 100000, 0}};
        cells->AddShapeObject(std::span<const Geometry::Point3<double>>(ring));
    }
    // Puts the window into the state an order's name stands for. Everything is reset first,
    // because all orders run on the same window and a selection or an archive left over would
    // change the next list. An unknown name gives false, so a new order in the file cannot pass
    // unnoticed with the default state.
    const auto setUp = [&](const std::string& order) {
        routes[0]->DeselectAllShapeObjects();
        cells->DeselectAllShapeObjects();
        // The group stays empty for all orders but "cells", so the selected timemap cells can have
        // no effect on the others.
        window->SetShapeLayerGroup("Timemap", {});
        session->Archive.reset();
        window->SetProcessingOptions(false, true, true, false, false);
        if (order == "routes" || order == "routes-overwrite") {
            routes[0]->SelectShapeObject(std::uint64_t(2));
            routes[0]->SelectShapeObject(std::uint64_t(0));
            if (order == "routes-overwrite")
                window->SetProcessingOptions(false, true, true, true, false);
        } else if (order == "cells") {
            window->SetShapeLayerGroup("Timemap", {cells});
            cells->SelectShapeObject(std::uint64_t(0));
            cells->SelectShapeObject(std::uint64_t(1));
        } else if (order == "vegetation-skip") {
            window->SetProcessingOptions(false, true, false, false, true);
        } else if (order == "lidar-overwrite") {
            window->SetProcessingOptions(true, false, false, true, false);
        } else if (order == "archive") {
            session->Archive = Data::Uuid::FromString("6f1c2a3b-0000-4000-8000-00000000000a").GetValue();
        } else if (order != "whole") {
            return false;
        }
        return true;
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> orders;
    for (const ZrTesting::CaseLine& line :
         ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("MainWindow") / "processing_orders.cases")) {
        ASSERT_EQ(line.Fields.size(), 2u) << line.Where();
        const std::string& text = line.Fields[1];
        // The brackets keep blanks at either end of a command visible in the file; they are cut
        // off before the comparison.
        ASSERT_TRUE(text.size() >= 2 && text.front() == '[' && text.back() == ']') << line.Where();
        // Lines with the same name belong together only while they follow each other. A name that
        // returns after another one would start a further order and upset the count below.
        if (orders.empty() || orders.back().first != line.Fields[0])
            orders.push_back({line.Fields[0], {}});
        orders.back().second.push_back(text.substr(1, text.size() - 2));
    }
    // As many as setUp() knows. A shortened or empty file would otherwise let the loop pass with
    // fewer checks.
    ASSERT_EQ(orders.size(), 7u);
    for (const auto& [order, expected] : orders) {
        ASSERT_TRUE(setUp(order)) << "unknown order " << order;
        posted.clear();
        window->OrderProcessing();
        EXPECT_EQ(Texts(posted), expected) << order;
    }
    session->Archive.reset();
    Tarsel::Modules::SetCurrentYearSource(previous);
}

TEST_F(MainWindowDataXvfb, ANewArchiveOffersTheRoutesInCells) {
    Serve();
    Open();
    window->PostInitData();
    // One timemap cell over the first route only.
    auto cells = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    // The cell covers 500150 to 500250 in both its directions' terms of x and 100150 to 100250 in
    // y, so it overlaps only a corner of P0's square. The next route begins at x 501200, far
    // outside it.
    const Geometry::Point3<double> ring[] = {
        {500150, 100150, 0}, {500250, 100150, 0}, {500250, 100250, 0}, {500150, 100250, 0}, {500150, 100150, 0}};
    cells->AddShapeObject(std::span<const Geometry::Point3<double>>(ring));
    window->SetShapeLayerGroup("Timemap", {cells});
    // Set before CreateArchive(), because the replaced dialog returns it at once.
    archive = Arb::Controls::PlanningInformation{
        Data::Uuid::FromString("6f1c2a3b-0000-4000-8000-00000000000b"), "Jesen", 2027, {1}};
    window->CreateArchive();
    // P1 and P2 touch no timemap cell, so they are not offered. A partial overlap is enough for
    // P0.
    EXPECT_EQ(offered, std::vector<std::string>{"P0"});
    EXPECT_EQ(Texts(posted), Texts(Tarsel::Modules::BuildSnapshotProcessingCommands(archive->Id.GetValue(), "Jesen",
                                                                                    2027, {1}, false)));
    // Cancelled: nothing is sent.
    posted.clear();
    // Without a value the dialog counts as cancelled, and `posted`, just cleared, has to stay
    // empty.
    archive.reset();
    window->CreateArchive();
    EXPECT_TRUE(posted.empty());
}

} // namespace ProductTests
