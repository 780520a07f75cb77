// 100M colour lookups (1M in the smoke run) through a preset map, against numpy indexing the same 256-slot
// table (reported as the counter numpy_seconds, measured once by /usr/bin/python3).
#include "BenchSmoke.h"

#include <ZR/Data/ColorMap.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A hundredth in the smoke run, where numpy's arrays would take 3 GB.
const std::int64_t Lookups = ZrBench::Sized<std::int64_t>(100'000'000, 1'000'000);

double NumpySeconds() {
    static const double seconds =
        std::stod(ZrTesting::RunOutput({"/usr/bin/python3", "-c",
                                        "import numpy, sys, time\n"
                                        "t = numpy.random.rand(256, 4).astype(numpy.float32)\n"
                                        "v = numpy.random.rand(int(sys.argv[1]))\n"
                                        "s = time.perf_counter()\n"
                                        "i = numpy.clip(numpy.floor(v * 255), 0, 255).astype(numpy.int64)\n"
                                        "c = t[i]\n"
                                        "print(time.perf_counter() - s)\n",
                                        std::to_string(Lookups)}));
    return seconds;
}

void BM_ColorLookups(benchmark::State& state) {
    const ZR::Data::ColorMap map(ZR::Data::ColorMapType::Viridis);
    std::vector<double> values(1 << 20);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>((i * 2654435761u) % 1000003) / 1000003.0;
    for (auto _ : state) {
        float sum = 0;
        for (std::int64_t i = 0; i < Lookups; ++i)
            sum += map.GetColor(values[static_cast<std::size_t>(i) & (values.size() - 1)], 0.0, 1.0).g;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["lookups_per_second"] =
        benchmark::Counter(static_cast<double>(Lookups) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["numpy_seconds"] = NumpySeconds();
}
BENCHMARK(BM_ColorLookups)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1));

} // namespace
