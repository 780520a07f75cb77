// The main window's start-up loading under Xvfb against the Tarsel stand-in and the ArcGIS test
// server.
// BM_NetworkLoaders: `LoadTransmissionNetwork`, six network sources each served with a delay of
// 500 ms, against the same six loaders called one after another ("sequential_ms", "x_faster").
// BM_CadastrePan: a pan at 60 Hz over 120 views with the parcels on, each view change handed to
// `LoadVisibleSourceShapes`; "queries" the pages the source asked for, "settle_ms" the time from
// the last view change until its parcels are shown, "newest" 1 when the last page asked for is
// the last view's.
#include "BenchSmoke.h"
#include "MainWindowBenchSupport.h"

#include <Tarsel/Modules/DataSources/NetworkSources.h>
#include <ZrTesting/ArcGisTestServer.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/Xvfb.h>

#include "TarselServicesImpl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace Sources = Tarsel::Modules::DataSources;
using Clock = std::chrono::steady_clock;

// Called one after another, the six sources need at least 6 x 500 = 3000 ms; loaded all at once
// they could come close to 500 ms. That gap is what "x_faster" shows.
constexpr int DelayMs = 500;
// Each name serves three times: as the end of the server route, as the record's source type, and
// as the name of the layer group that is emptied before a load. A changed spelling has to fit all
// three.
constexpr const char* Kinds[6] = {"InfrastructureCenter", "ElectricalSubstation", "ExclusionZone",
                                  "PowerlineSystemAxis",  "TransmissionTower",    "Span"};

// A FeatureCollection of ten squares of 100 m in EPSG:3794.
std::string Squares(const std::string& prefix) {
    std::string text = R"({"type":"FeatureCollection",)"
                       R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3794"}},"features":[)";
    // The squares stand 1000 m apart: i = 0 spans x 500200 to 500300, i = 9 spans 509200 to
    // 509300, all at y 100200 to 100300. The ring repeats its first point, as GeoJSON requires.
    for (int i = 0; i < 10; ++i) {
        const std::string x = std::to_string(500200 + 1000 * i), x1 = std::to_string(500300 + 1000 * i);
        text += (i == 0 ? "" : ",") + std::string(R"({"type":"Feature","properties":{"Name":")") + prefix +
                std::to_string(i) + R"(","Id":)" + std::to_string(i + 1) +
                R"(},"geometry":{"type":"Polygon","coordinates":[[[)" + x + ",100200],[" + x1 + ",100200],[" + x1 +
                ",100300],[" + x + ",100300],[" + x + ",100200]]]}}";
    }
    return text + "]}";
}

// `connection` goes in as raw JSON and must be a complete object, while the other texts are put
// between quotes without escaping, so they must not hold quotes or backslashes.
std::string Record(int id, const std::string& kind, const std::string& type, const std::string& connectionType,
                   const std::string& connection) {
    return R"({"id":)" + std::to_string(id) + R"(,"name":")" + kind + R"(","description":"","sourceType":")" + type +
           R"(","sourceConnectionType":")" + connectionType + R"(","sourceConnection":)" + connection +
           R"(,"targetConnectionType":"None","attributeMap":[],"isValid":true,)"
           R"("enabled":true,"inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"})";
}

// One X server, one Tarsel stand-in serving the six network sources late, one ArcGIS server whose
// "Trees" layer is the land cadastre, and one signed-in main window for the process.
struct Setup {
    // Members are destroyed in reverse order: the window first, then the session, the two servers,
    // and the X display last. Moving a member changes what is still running while the window shuts
    // down.
    std::unique_ptr<ZrTesting::XvfbServer> display;
    std::unique_ptr<ZrTesting::TarselServer> tarsel;
    std::unique_ptr<ZrTesting::ArcGisTestServer> arcgis;
    Core::Ptr<MainWindowBench::Session> session = Core::MakeObject<MainWindowBench::Session>();
    std::unique_ptr<Arb::MainInstance> main;
    std::string error;

    Setup() {
        // The environment is set before the display, the servers and the window are made, so that
        // whatever reads it during their start finds these values.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "x11", 1);
        setenv("ZR_TESTING_DATA_DIR", ZR_BENCH_TESTING_DATA, 1);
        display = std::make_unique<ZrTesting::XvfbServer>("1400x800x24");
        // The display's name is known only once the X server object exists, and it has to be in
        // the environment before the first window opens.
        setenv("DISPLAY", display->Display().c_str(), 1);
        tarsel = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!tarsel->Start()) {
            // A failed start leaves `main` null and the reason in `error`. The benchmarks check
            // `error` before they touch the window and report themselves as skipped.
            error = "the Tarsel stand-in did not start";
            return;
        }
        arcgis = std::make_unique<ZrTesting::ArcGisTestServer>();
        if (!arcgis->IsRunning()) {
            error = "the ArcGIS test server did not start";
            return;
        }
        std::string answers, catalogue = "[";
        for (int i = 0; i < 6; ++i) {
            // One turn per network source adds two things: the delayed answer the server gives on
            // this route, and the catalogue record that points to it. The features are named after
            // the kind's first letter, so Span yields S0 to S9.
            const std::string route = "/api/net/" + std::string(Kinds[i]);
            answers += (i == 0 ? "" : ",") + std::string(R"("GET )") + route + R"(": {"status": 200, "delayMs": )" +
                       std::to_string(DelayMs) + R"(, "body": )" + Squares(std::string(Kinds[i]).substr(0, 1)) + "}";
            // Cuts the five characters of "/api/" off, so "/api/net/Span" becomes "net/Span". The
            // server's address has to bring that part itself, or the request would miss the route
            // configured above.
            const std::string url = tarsel->HttpAddress() + route.substr(5);
            catalogue += (i == 0 ? "" : ",") + Record(i + 1, Kinds[i], Kinds[i], "Url",
                                                      R"({"serverUrl":")" + url + R"(","format":"geojson"})");
        }
        // Always starts with a comma, because six records stand before it. The id 99 keeps clear
        // of the ids 1 to 6.
        catalogue += "," + Record(99, "Parcele", "LandCadastre", "ArcGisRestServices",
                                  R"({"serverUrl":")" + arcgis->Base() +
                                      R"(/arcgis/rest/services/T/FeatureServer","layerName":"Trees"})");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the window asks for its sources.
        std::ofstream(tarsel->Docs() / "datasources.json") << catalogue << "]";
        tarsel->Configure(R"({"tokens": ["t"], "answers": {)" + answers + "}}");

        const fs::path root = ZrTesting::BenchFolder("main-window-loading-bench");
        fs::create_directories(root / "Temp");
        session->Root = root.string();
        const Tarsel::ServicesUrl url = Tarsel::SplitServicesUrl(tarsel->HttpAddress());
        auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(url, 0);
        Tarsel::impl::TarselSession signedIn;
        // The same token as in the "tokens" list handed to the server above; the two have to
        // agree.
        signedIn.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(signedIn));
        // Set before the main window is built, since the window gets its services through this
        // session.
        session->Services = client;
        Arb::MainWindowContext context;
        context.version = {2026, 1, 5, 9};
        // Every work mode gets the same quiet component, whichever mode is asked for.
        context.createComponent = [](Arb::Components::WorkMode, const Arb::Components::ComponentArguments& a) {
            return Arb::Components::MapComponent(Core::MakeObject<MainWindowBench::QuietComponent>(a));
        };
        // Answers OK immediately; a real box would wait for a click that never comes under the
        // virtual display.
        context.messageBox = [](HWND, const std::string&, const std::string&, unsigned) { return IDOK; };
        // Loading is left to the benchmarks, which call the loaders themselves and time them. The
        // sources and product shapes still have to be registered, which the calls after
        // construction do.
        context.loadData = false;
        main = std::make_unique<Arb::MainInstance>(
            Core::Ptr<Arb::ILaunchInstance>(Core::MakeObject<MainWindowBench::Launch>()),
            Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(session), url), context);
        main->AddSources();
        main->AddSourceProductShapes();
        main->ActivateViewerPane();
        // Runs what the construction queued, so that it is not charged to the first measured
        // iteration.
        MainWindowBench::RunQueued();
    }
};

// Made by the first benchmark that runs; main destroys it after the last, before the
// process's static objects go: the window and its threads first, then the servers.
std::unique_ptr<Setup> g_setup;

// A setup that failed is kept as well, so later benchmarks see the same error and do not start the
// servers again.
Setup& Shared() {
    if (g_setup == nullptr)
        g_setup = std::make_unique<Setup>();
    return *g_setup;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void BM_NetworkLoaders(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    using Loader = Core::Ptr<ZR::Interfaces::IShapeLayer> (Sources::NetworkSources::*)() const;
    const Loader loaders[6] = {
        &Sources::NetworkSources::LoadInfrastructureCenters, &Sources::NetworkSources::LoadElectricalSubstations,
        &Sources::NetworkSources::LoadExclusionZones,        &Sources::NetworkSources::LoadPowerlineSystemAxis,
        &Sources::NetworkSources::LoadTransmissionTowers,    &Sources::NetworkSources::LoadSpans};
    double sequential = 0, ours = 0;
    for (auto _ : state) {
        // Empties the six groups so that every iteration loads into the same state. It happens
        // before the clock starts.
        for (const char* group : Kinds)
            s.main->SetShapeLayerGroup(group, {});
        const auto start = Clock::now();
        s.main->LoadTransmissionNetwork();
        const double took = Seconds(start);
        // Only the window's own load counts as the iteration's time; the sequential run below goes
        // into a counter instead.
        state.SetIterationTime(took);
        ours += took;
        // The peer in the same loop: the same loaders one after another.
        const auto peer = Clock::now();
        const Sources::NetworkSources network(Core::Ptr<Tarsel::IModuleInstance>(s.session));
        // Each call returns its finished layer before the next begins, so the delays add up.
        // DoNotOptimize keeps the unused results from being dropped.
        for (const Loader loader : loaders)
            benchmark::DoNotOptimize((network.*loader)());
        sequential += Seconds(peer);
    }
    // Seconds summed over the iterations become a mean in milliseconds: 9 s over 3 iterations
    // gives 1e3 * 9 / 3 = 3000.
    state.counters["sequential_ms"] = 1e3 * sequential / static_cast<double>(state.iterations());
    state.counters["x_faster"] = ours > 0 ? sequential / ours : 0;
}

void BM_CadastrePan(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    auto map = s.main->GetComponent(Arb::Components::ViewerMode);
    s.main->SetVectorProductVisible("LandCadastre", true, true);
    const auto source = s.main->GetShapeAccessManager()->GetSource("LandCadastre");
    map->GetCamera()->SetViewport(1000, 800);
    // Picks the page requests out of the server's log, in the order they are listed. Requests that
    // only ask for a count are left out, as they bring no parcels.
    const auto pages = [&s] {
        std::vector<std::string> found;
        for (const auto& request : s.arcgis->Requests())
            if (request.Path.find("/3/query") != std::string::npos &&
                request.Path.find("returnCountOnly") == std::string::npos)
                found.push_back(request.Path);
        return found;
    };
    constexpr int Views = 120;
    double queries = 0, settle = 0, newest = 0;
    int round = 0;
    for (auto _ : state) {
        // Without this the pages of earlier rounds would be counted again.
        s.arcgis->ClearRequests();
        // Shifts every second round by 10 m, to 100010 and back to 100000, so that a round does
        // not ask for exactly the views of the round just before it.
        const double y0 = 100000.0 + 10.0 * (round++ % 2);
        const auto start = Clock::now();
        char last[128] = {};
        for (int i = 0; i < Views; ++i) {
            // Each view lies 5 m further east, so the last one (i = 119) starts at 500595. The box
            // of 600 x 480 has the ratio 1.25 of the 1000 x 800 viewport.
            const double x = 500000.0 + 5.0 * i;
            map->ZoomToExtent({{x, y0}, {x + 600.0, y0 + 480.0}});
            // Replaces the distance the zoom has chosen, so the visible extent may differ from the
            // box above. That is why the last extent is read back from the georeferencer and not
            // taken from x and y0.
            map->GetCamera()->SetDistance(400);
            s.main->LoadVisibleSourceShapes();
            MainWindowBench::RunQueued();
            // The deadline counts from the start of the round, so one late view does not delay all
            // that follow; a deadline already past does not sleep. The last is 16667 * 120 us,
            // about 2 s.
            std::this_thread::sleep_until(start + std::chrono::microseconds(16667 * (i + 1)));
            if (i == Views - 1) {
                Arb::Components::impl::MapUIComponentBaseImpl::Box2 extent =
                    Arb::Components::impl::MapUIComponentBaseImpl::Box2::Empty();
                map->GetGeoreferencer()->GetViewExtent(extent);
                // Written in the form the request carries, with the six decimals of %f, since the
                // two are compared as text.
                std::snprintf(last, sizeof last, "geometry=%f,%f,%f,%f", extent.min.x, extent.min.y, extent.max.x,
                              extent.max.y);
            }
        }
        const auto lastChange = Clock::now();
        // Keeps pumping, because results may need this thread's queue to be delivered. It gives up
        // after ten seconds, and the round then counts with about that settling time.
        while (source->IsLoading() && Seconds(lastChange) < 10) {
            MainWindowBench::RunQueued();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        settle += Seconds(lastChange);
        // Covers the paced pan of about 2 s plus the settling, so "settle_ms" is the figure that
        // shows the loader's speed.
        state.SetIterationTime(Seconds(start));
        const std::vector<std::string> asked = pages();
        queries += static_cast<double>(asked.size());
        // Adds 1 when the last page requested holds the last view's extent, and 0 when it does not
        // or when no page was requested.
        newest += !asked.empty() && asked.back().find(last) != std::string::npos ? 1 : 0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["views"] = Views;
    state.counters["queries"] = queries / n;
    state.counters["settle_ms"] = 1e3 * settle / n;
    // A mean over the rounds: 1 means every round ended on its last view, and two of three rounds
    // give about 0.67.
    state.counters["newest"] = newest / n;
}

BENCHMARK(BM_NetworkLoaders)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_CadastrePan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(ZrBench::Runs(3));

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Leaves before any server or window is started, as the setup is made by the first benchmark
    // that runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window goes first, and the queue is pumped once more while the display and the servers
    // are still up, so that work posted during its shutdown can run. `main` is null after a failed
    // setup, and `g_setup` is null when no benchmark asked for it.
    if (g_setup != nullptr && g_setup->main != nullptr) {
        g_setup->main.reset();
        MainWindowBench::RunQueued();
    }
    g_setup.reset();
    return 0;
}
