// The 1000-metre cells that boxes touch (GetGridCellsForBoxes) for 1, 1,000 and 10,000 boxes
// of up to 5 km, against numpy's floor arithmetic on the same boxes
// (Testing/Data/Vegetation/grid_numpy.py, which reports the seconds of its computation
// alone). Cells come from floor arithmetic, not from testing every cell of the extent per
// box: ours should stay within twice numpy's time and grow with the boxes.
#include "BenchSmoke.h"

#include <Tarsel/Modules/Vegetation/Vegetation.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace Vegetation = Tarsel::Modules::Vegetation;

std::string Script() { return std::string(ZR_BENCH_TESTING_DATA) + "/Vegetation/grid_numpy.py"; }

// The boxes of a count, the same on every call, and their file for numpy.
const std::vector<Vegetation::Box2>& Boxes(std::int64_t count, std::string* file = nullptr) {
    static std::map<std::int64_t, std::vector<Vegetation::Box2>> made;
    auto& boxes = made[count];
    const std::filesystem::path path =
        ZrTesting::BenchFolder("zr-vegetation-grid-bench") / ("boxes-" + std::to_string(count) + ".txt");
    if (boxes.empty()) {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> x(370000, 630000), y(30000, 200000), extent(0, 5000);
        std::ofstream out(path);
        out.precision(17);
        for (std::int64_t i = 0; i < count; ++i) {
            const double x0 = x(random), y0 = y(random);
            boxes.push_back({{x0, y0}, {x0 + extent(random), y0 + extent(random)}});
            out << boxes.back().min.x << ' ' << boxes.back().min.y << ' ' << boxes.back().max.x << ' '
                << boxes.back().max.y << '\n';
        }
    }
    if (file != nullptr)
        *file = path.string();
    return boxes;
}

void BM_GetGridCellsForBoxes(benchmark::State& state) {
    const auto& boxes = Boxes(state.range(0));
    std::size_t cells = 0;
    for (auto _ : state)
        cells = Vegetation::GetGridCellsForBoxes(boxes).size();
    state.counters["cells"] = double(cells);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NumpyCells(benchmark::State& state) {
    std::string file;
    Boxes(state.range(0), &file);
    double cells = 0;
    for (auto _ : state) {
        std::istringstream output(ZrTesting::RunOutput({"/usr/bin/python3", Script(), file}));
        double seconds = 0;
        output >> seconds >> cells;
        state.SetIterationTime(seconds);
    }
    state.counters["cells"] = cells;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_GetGridCellsForBoxes)->Arg(1)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NumpyCells)
    ->Arg(1)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(5))
    ->Unit(benchmark::kMicrosecond);
