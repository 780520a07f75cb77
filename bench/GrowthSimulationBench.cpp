// One growth step (PredictGrowthStep) over 1000 x 1000 float heights, on one thread and on
// the shared pool, against numpy's 121 shifted np.maximum passes of the same step on the
// same heights (numpy reports the seconds of its computation alone; ours should be no
// slower on one thread). Also the ring features of single pixels (GetPixelFeatures), as the
// sampler reads them.
#include "BenchSmoke.h"

#include <Tarsel/Modules/Simulation/SimulationAlgorithms.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RowParallelism.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Tarsel::Modules::Simulation;
using ZR::Spatial::Raster::impl::RasterLayer;

constexpr int Side = 1000;
const GrowthModel Model{{0.03f, 0.002f, -0.008f, 0.0096f, -0.0033f, 0.2f}, 3.0f};

std::string Script() { return std::string(ZR_BENCH_TESTING_DATA) + "/Growth/growth_numpy.py"; }
std::filesystem::path Folder() { return ZrTesting::BenchFolder("zr-growth-bench"); }

// Crowns over bare ground with a few holes, the source and destination of one step.
struct Heights {
    Core::Ptr<RasterLayer> layer = Core::MakeObject<RasterLayer>(0.0, 0.0, double(Side), double(Side));
    RasterObject source, destination;
    std::vector<float> values;

    Heights() {
        source = RasterObject(layer->CreateRasterObject(Side, Side));
        destination = RasterObject(layer->CreateRasterObject(Side, Side));
        std::mt19937 random(14);
        std::uniform_real_distribution<float> height(0.0f, 30.0f);
        std::uniform_real_distribution<float> chance(0.0f, 1.0f);
        values.resize(std::size_t(Side) * Side);
        for (float& v : values) {
            const float c = chance(random);
            v = c < 0.3f ? 0.0f : (c < 0.301f ? std::numeric_limits<float>::quiet_NaN() : height(random));
        }
        std::memcpy(source->GetImage()->GetData(0, 0), values.data(), values.size() * sizeof(float));
        std::ofstream((Folder() / "heights.bin").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(values.data()),
                   static_cast<std::streamsize>(values.size() * sizeof(float)));
    }
};

Heights& Shared() {
    static Heights heights;
    return heights;
}

// Argument: threads (0: the hardware's).
void BM_PredictGrowthStep(benchmark::State& state) {
    Heights& h = Shared();
    ZR::Spatial::Raster::SetRowParallelism(unsigned(state.range(0)));
    for (auto _ : state)
        PredictGrowthStep(h.destination, h.source, 3.0f, Model);
    ZR::Spatial::Raster::SetRowParallelism(0);
    state.SetItemsProcessed(state.iterations() * Side * Side);
}

void BM_NumpyStep(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        std::istringstream output(ZrTesting::RunOutput(
            {"/usr/bin/python3", Script(), "bench", (Folder() / "heights.bin").string(), std::to_string(Side)}));
        double seconds = 0;
        output >> seconds;
        state.SetIterationTime(seconds);
    }
}

void BM_GetPixelFeatures(benchmark::State& state) {
    Heights& h = Shared();
    const FloatImage image{Core::Ptr<Pixmill::IImage>(h.source->GetImage())};
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> position(0, Side - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(GetPixelFeatures(image, {position(random), position(random)}));
}

} // namespace

BENCHMARK(BM_PredictGrowthStep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(ZrBench::Sized(1.0, 0.001));
BENCHMARK(BM_NumpyStep)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseManualTime();
BENCHMARK(BM_GetPixelFeatures)->Unit(benchmark::kMicrosecond);
