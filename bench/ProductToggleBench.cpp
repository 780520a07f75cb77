// A raster product toggle of the main window (command 108, two catalogue entries) under Xvfb:
// ExecuteRasterProductCommand with its ribbon invalidations carried out, the catalogue built
// anew wherever the toggle asks for it. Once with no raster layers loaded, once with the 22 WMS
// layers of the Tarsel stand-in's capabilities (the toggle then hands a layer to the nine work
// modes' overlay renderers and legends). "catalogue_us" is one BuildRasterProductCommands of the
// same session; "builds" how many the toggle made (counted through the catalogue's parameter
// reads); "x_cached" the toggle's time over the same toggle less all its builds, the time a
// toggle over a catalogue built once and kept would take.
#include "BenchSmoke.h"
#include "MainWindowBenchSupport.h"

#include <Arb/MainInstance.h>
#include <Arb/MainWindow/Products.h>
#include <Core/ObjectImpl.h>
#include <Outside/System/ThreadContext.h>
#include <Outside/User/User.h>
#include <Tarsel/LidarDataSource.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/Xvfb.h>

#include "TarselServicesImpl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using MainWindowBench::Launch;
using MainWindowBench::QuietComponent;
using MainWindowBench::RunQueued;
using MainWindowBench::Session;

// One X server and one Tarsel stand-in for the process; a main window per variant.
struct Servers {
    std::unique_ptr<ZrTesting::XvfbServer> display;
    std::unique_ptr<ZrTesting::TarselServer> tarsel;
    bool tarselStarted = false;

    Servers() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "x11", 1);
        display = std::make_unique<ZrTesting::XvfbServer>("1400x800x24");
        setenv("DISPLAY", display->Display().c_str(), 1);
        tarsel = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        tarselStarted = tarsel->Start();
        if (!tarselStarted)
            return;
        tarsel->Configure(R"({"tokens": ["t"]})");
        std::ifstream in(fs::path(ZR_BENCH_TESTING_DATA) / "MainWindow" / "tarsel-wms-capabilities.xml");
        std::stringstream text;
        text << in.rdbuf();
        std::string document = text.str();
        for (std::size_t at; (at = document.find("@BASE@")) != std::string::npos;)
            document.replace(at, 6, tarsel->HttpAddress());
        std::ofstream(tarsel->Docs() / "wms_capabilities.xml") << document;
    }
};

Servers& SharedServers() {
    static Servers servers;
    return servers;
}

struct Window {
    Core::Ptr<Session> session = Core::MakeObject<Session>();
    std::unique_ptr<Arb::MainInstance> main;

    explicit Window(bool withLayers) {
        Servers& servers = SharedServers();
        const fs::path root = ZrTesting::BenchFolder(withLayers ? "product-toggle-bench-wms" : "product-toggle-bench");
        fs::create_directories(root / "Temp");
        session->Root = root.string();
        auto& p = session->Parameters;
        p[Tarsel::ToPipelineKey("Lidar.Visualization.MaxChmHeight")].value = "20";
        p[Tarsel::ToPipelineKey("Assessment.SpatialFilter.OuterRadius")].value = "100";
        p[Tarsel::ToPipelineKey("Vegetation.TimeMap.Years")].value = "5";
        Tarsel::ServicesUrl url = Tarsel::SplitServicesUrl(Tarsel::DefaultServicesUrl);
        if (withLayers && servers.tarselStarted) {
            url = Tarsel::SplitServicesUrl(servers.tarsel->HttpAddress());
            auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(url, 0);
            Tarsel::impl::TarselSession signedIn;
            signedIn.accessToken = Tarsel::impl::MakeSecureString("t");
            client->SetSession(std::move(signedIn));
            session->Services = client;
        }
        Arb::MainWindowContext context;
        context.version = {2026, 1, 5, 9};
        context.createComponent = [](Arb::Components::WorkMode, const Arb::Components::ComponentArguments& a) {
            return Arb::Components::MapComponent(Core::MakeObject<QuietComponent>(a));
        };
        context.messageBox = [](HWND, const std::string&, const std::string&, unsigned) { return IDOK; };
        // The start-up loading is not the toggle's: only the raster maps are loaded below.
        context.loadData = false;
        main = std::make_unique<Arb::MainInstance>(
            Core::Ptr<Arb::ILaunchInstance>(Core::MakeObject<Launch>()),
            Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(session), url), context);
        if (withLayers)
            main->LoadRasterMaps();
        RunQueued();
    }
};

constexpr int Command = 108;

void Toggle(benchmark::State& state, bool withLayers) {
    // One main window at a time (its window class is the process's); the last is kept to the end
    // of the process, as the program keeps its window: the window system's tables end before
    // the static objects of this file would.
    static Window* current = nullptr;
    static bool currentWithLayers = false;
    if (current == nullptr || currentWithLayers != withLayers) {
        delete current;
        current = new Window(withLayers);
        currentWithLayers = withLayers;
    }
    Window& w = *current;
    if (withLayers && w.main->GetRasterMapLayerCount() == 0) {
        state.SkipWithError("the stand-in's WMS gave no raster layers");
        return;
    }
    const Arb::VegetationModuleInstance instance{Core::Ptr<Tarsel::IModuleInstance>(w.session)};
    // One catalogue of the same session, timed apart.
    const int builds = 200;
    const auto catalogueStart = std::chrono::steady_clock::now();
    for (int i = 0; i < builds; ++i)
        benchmark::DoNotOptimize(Arb::BuildRasterProductCommands(instance, std::chrono::system_clock::now()));
    const double catalogue =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - catalogueStart).count() / builds;
    double total = 0;
    int reads = 0;
    for (auto _ : state) {
        const int before = w.session->ParameterReads;
        const auto start = std::chrono::steady_clock::now();
        w.main->ExecuteRasterProductCommand(Command);
        RunQueued();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reads += w.session->ParameterReads - before;
    }
    const double toggle = total / static_cast<double>(state.iterations());
    const double perToggle = static_cast<double>(reads) / static_cast<double>(state.iterations());
    state.counters["catalogue_us"] = catalogue * 1e6;
    state.counters["builds"] = perToggle;
    const double cached = toggle - perToggle * catalogue;
    if (cached > 0)
        state.counters["x_cached"] = toggle / cached;
}

void BM_ToggleWithoutLayers(benchmark::State& state) { Toggle(state, false); }
void BM_ToggleWithWmsLayers(benchmark::State& state) { Toggle(state, true); }
BENCHMARK(BM_ToggleWithoutLayers)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(ZrBench::Runs(200));
BENCHMARK(BM_ToggleWithWmsLayers)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(ZrBench::Runs(200));

} // namespace
