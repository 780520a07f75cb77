// Dalvo's point quadtree: 10M samples inserted into their leaves, against numpy binning
// the same number of points into the same 32 x 32 leaves by sorting their cell keys
// (reported as the counter numpy_seconds, measured once by /usr/bin/python3).
#include "BenchSmoke.h"
#include "DalvoTreeSamples.h"

#include <View/PointQuadtree.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using DalvoBench::Samples;
using DalvoBench::Side;

void BM_QuadtreeInsert(benchmark::State& state) {
    const std::vector<float>& points = DalvoBench::TreeSamples();
    std::size_t leaves = 0;
    for (auto _ : state) {
        CPointQuadtree tree(CBoundingBox(0, 0, 0, Side, Side, 300));
        for (std::int32_t k = 0; k < Samples; ++k)
            tree.Insert(points.data(), k);
        state.PauseTiming();
        leaves = 0;
        tree.ForEachLeaf([&](CQuadtreeNode& leaf) { leaves += leaf.pointCount > 0 ? 1 : 0; });
        state.ResumeTiming();
    }
    state.counters["leaves"] = static_cast<double>(leaves);
    state.counters["numpy_seconds"] = DalvoBench::NumpyLeafBinningSeconds();
}
BENCHMARK(BM_QuadtreeInsert)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

} // namespace
