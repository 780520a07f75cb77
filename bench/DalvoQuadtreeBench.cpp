// Dalvo's point quadtree: 10M samples inserted into their leaves, against numpy binning
// the same number of points into the same 32 x 32 leaves by sorting their cell keys
// (reported as the counter numpy_seconds, measured once by /usr/bin/python3).
#include <View/PointQuadtree.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Samples = 10'000'000;
constexpr float Side = 2000.0f;

const std::vector<float>& Points() {
    static const std::vector<float> points = [] {
        std::vector<float> values(4 * static_cast<std::size_t>(Samples));
        std::mt19937 random(5);
        std::uniform_real_distribution<float> position(0.0f, Side), height(200.0f, 260.0f);
        for (std::size_t i = 0; i < values.size(); i += 4) {
            values[i] = position(random);
            values[i + 1] = position(random);
            values[i + 2] = height(random);
            values[i + 3] = 2.0f;
        }
        return values;
    }();
    return points;
}

double NumpySeconds() {
    static const double seconds =
        std::stod(ZrTesting::RunOutput({"/usr/bin/python3", "-c",
                                        "import numpy, time\n"
                                        "n = 10000000\n"
                                        "x = numpy.random.rand(n).astype(numpy.float32) * 2000\n"
                                        "y = numpy.random.rand(n).astype(numpy.float32) * 2000\n"
                                        "s = time.perf_counter()\n"
                                        "kx = numpy.minimum(numpy.floor(x / 2000 * 32), 31).astype(numpy.int32)\n"
                                        "ky = numpy.minimum(numpy.floor(y / 2000 * 32), 31).astype(numpy.int32)\n"
                                        "order = numpy.lexsort((ky, kx))\n"
                                        "keys, starts = numpy.unique(kx[order] * 32 + ky[order], return_index=True)\n"
                                        "leaves = numpy.split(order, starts[1:])\n"
                                        "print(time.perf_counter() - s)\n"}));
    return seconds;
}

void BM_QuadtreeInsert(benchmark::State& state) {
    const std::vector<float>& points = Points();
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
    state.counters["numpy_seconds"] = NumpySeconds();
}
BENCHMARK(BM_QuadtreeInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
