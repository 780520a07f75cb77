// A refill of the attribute statistics window as the cross-section path analysis does it:
// Clear, four attributes of 100,000 values (three numeric, one text of five categories), the
// rows selected again and one update of all charts. Aim: under 150 ms. Needs a display: run
// under xvfb-run -s "-screen 0 1920x1080x24".
#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <Graphics/GraphicsWrappers.h>
#include <Outside/User/User.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using ZR::UI::Components::impl::StatisticsControlImpl;

// The lambda runs during static initialisation, before main, so both variables are set before the
// benchmark creates a device or a window. The last argument of 1 replaces values inherited from
// the shell.
const int g_environment = [] {
    setenv("ZR_WINDOW_BACKEND", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return 0;
}();

void BM_StatisticsRefill(benchmark::State& state) {
    Graphics::GraphicsInfrastructure infrastructure;
    Core::Ptr<Graphics::IGraphicsDevice> device;
    if (!infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf())) {
        state.SkipWithError("no graphics device");
        return;
    }
    const Graphics::GraphicsDevice graphics(device);
    auto window =
        Core::MakeObject<StatisticsControlImpl>(infrastructure, graphics, graphics.GetImmediateDeviceContext(), "en");
    window->Initialize("Statistics", 800, 600);
    if (std::string(ZRUser_GetBackendName()) != "x11") {
        state.SkipWithError("needs an X display");
        return;
    }
    window->Show(SW_SHOW);

    constexpr int n = 100000;
    // The fixed seed repeats the same values from run to run with the same standard library, so
    // timings stay comparable.
    std::mt19937 random(5);
    std::normal_distribution<double> normal(12.0, 4.0);
    std::vector<double> heights(n), widths(n), distances(n);
    StatisticsControlImpl::Categories species;
    const char* kinds[] = {"oak", "ash", "elm", "beech", "pine"};
    for (int i = 0; i < n; ++i) {
        heights[static_cast<std::size_t>(i)] = normal(random);
        // abs folds the rare negative draw back above zero, and the division scales it: a draw of
        // 12 becomes a width of 4.
        widths[static_cast<std::size_t>(i)] = std::abs(normal(random)) / 3;
        // The values cycle through 0 to 996: i = 996 gives 996, i = 997 gives 0 again.
        distances[static_cast<std::size_t>(i)] = static_cast<double>(i % 997);
        // The subscript creates the entry when a kind is first drawn. Count and positions grow
        // together, so count matches the number of positions, which are in ascending order because
        // i only rises.
        auto& entry = species[kinds[random() % 5]];
        ++entry.count;
        entry.positions.push_back(i);
    }
    for (auto _ : state) {
        // Clear belongs to the timed work: each pass replaces the four attributes of the pass
        // before instead of adding to them.
        window->Clear();
        window->AddNumericAttribute("Height", "m", heights, 0, 30, 61, 0);
        window->AddNumericAttribute("Width", "m", widths, 0, 10, 46, 0);
        window->AddNumericAttribute("Distance", "m", distances, 0, 1000, 20, 0);
        window->AddCategoryAttribute("Species", species, ZR::UI::Components::CategoryText);
        for (int row = 0; row < 4; ++row)
            window->GetListView()->SelectItem(row, true);
        window->UpdateCharts();
        benchmark::DoNotOptimize(window->GetGroups().size());
    }
    // Checked once after the loop, on the state the last pass left, so the check costs no measured
    // time. Five groups are expected because there are five kinds; any other number turns the
    // result into an error instead of a time.
    if (window->GetGroups().size() != 5)
        state.SkipWithError("the update did not group by the species");
}

BENCHMARK(BM_StatisticsRefill)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
