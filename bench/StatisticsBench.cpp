// The statistics view on a million values against numpy: percentiles, mode, distinct count and
// the twelve statistics of the statistics window's table. The numpy rows time the same work in
// /usr/bin/python3 (manual time: the mean of its own repetitions, without starting Python).
#include "BenchSmoke.h"

#include <ZR/Data/Statistics.h>

#include <ZrTesting/RunCommand.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using View = ZR::Data::Statistics<std::vector<double>::const_iterator>;

constexpr int Count = 1000000;

// Made on the first call and kept until the program ends. The views hold iterators into this
// vector, so it must stay const and static.
const std::vector<double>& Values() {
    static const std::vector<double> values = [] {
        // The fixed seed gives the same values on each run with the same standard library.
        std::mt19937_64 random(3);
        std::normal_distribution<double> normal(1000.0, 50.0);
        std::vector<double> v(Count);
        // Values at even indices are rounded to quarters, such as 1003.37 to 1003.25, so about
        // half of them repeat often. Those at odd indices keep their full precision and hardly
        // ever repeat. Mode and DistinctCount thus meet both kinds.
        for (int i = 0; i < Count; ++i)
            v[i] = i % 2 == 0 ? std::round(normal(random) * 4) / 4 : normal(random);
        return v;
    }();
    return values;
}

// NaN values are skipped, as the numpy table row does with its isnan filter. The data holds none,
// so only the cost of the policy shows.
View Of() { return View(Values().begin(), Values().end(), ZR::Data::NanPolicy::Skip); }

void BM_Percentile(benchmark::State& state) {
    // The view is made before the loop, so only the call on it is timed.
    const View view = Of();
    for (auto _ : state)
        benchmark::DoNotOptimize(view.Percentile(0.9));
}

void BM_Mode(benchmark::State& state) {
    const View view = Of();
    for (auto _ : state)
        benchmark::DoNotOptimize(view.Mode());
}

void BM_DistinctCount(benchmark::State& state) {
    const View view = Of();
    for (auto _ : state)
        benchmark::DoNotOptimize(view.DistinctCount());
}

// Samples, sum, mean, minimum, maximum, median, mode, variance, standard deviation, standard
// error, skewness and kurtosis, as the window asks for them.
void BM_TableStatistics(benchmark::State& state) {
    const View view = Of();
    for (auto _ : state) {
        const double n = view.Count();
        const double sum = view.Sum();
        // The guard avoids dividing by zero for an empty view.
        const double mean = n != 0 ? sum / n : 0;
        const double variance = view.Variance();
        const double deviation = variance == 0 ? 0 : std::sqrt(variance);
        // The standard error is the deviation over the square root of the count: about 50 / 1000 =
        // 0.05 here. The array gathers all twelve results so that none can be optimized away.
        const double values[] = {
            n,           sum,      mean,      view.Minimum(),           view.Maximum(),  view.Percentile(0.5),
            view.Mode(), variance, deviation, deviation / std::sqrt(n), view.Skewness(), view.Kurtosis()};
        benchmark::DoNotOptimize(values);
    }
}

// numpy doing the same, timed inside Python.
void Numpy(benchmark::State& state, const std::string& work) {
    // Python draws its own values: the same distribution and rounding, but not the same numbers.
    // work becomes one indented line of a function, so several steps must be joined by semicolons.
    // It runs once before the clock starts, then ten times for the mean.
    const std::string script = "import sys, time\nimport numpy as np, scipy.stats as st\n"
                               "rng = np.random.default_rng(3)\n"
                               "x = rng.normal(1000, 50, 1000000)\nx[::2] = np.round(x[::2] * 4) / 4\n"
                               "def work():\n    " +
                               work +
                               "\nwork()\nrepeat = 10\nstart = time.perf_counter()\n"
                               "for _ in range(repeat):\n    work()\n"
                               "print((time.perf_counter() - start) / repeat)\n";
    for (auto _ : state) {
        const ZrTesting::CommandResult result = ZrTesting::RunPython(script);
        // Python ends with a status other than 0 when numpy or scipy is missing or work raises an
        // error.
        if (result.status != 0) {
            state.SkipWithError("numpy failed");
            return;
        }
        state.SetIterationTime(std::strtod(result.output.c_str(), nullptr));
    }
}

// numpy counts percentiles from 0 to 100, so 90 matches the 0.9 given to the view.
void BM_Percentile_Numpy(benchmark::State& state) { Numpy(state, "np.percentile(x, 90)"); }
void BM_Mode_Numpy(benchmark::State& state) {
    // unique returns the values sorted and argmax takes the first highest count, so a tie goes to
    // the smallest value.
    Numpy(state, "v, c = np.unique(x, return_counts=True); v[np.argmax(c)]");
}
void BM_DistinctCount_Numpy(benchmark::State& state) { Numpy(state, "len(np.unique(x))"); }
void BM_TableStatistics_Numpy(benchmark::State& state) {
    // ddof=1 divides by n - 1, which gives the sample variance.
    Numpy(state, "m = x[~np.isnan(x)]; n = len(m); s = m.sum(); v = np.var(m, ddof=1); "
                 "[n, s, s / n, m.min(), m.max(), np.percentile(m, 50), np.unique(m, return_counts=True), v, "
                 "np.sqrt(v), np.sqrt(v / n), st.skew(m), st.kurtosis(m)]");
}

BENCHMARK(BM_Percentile)->Unit(benchmark::kMillisecond);
// Manual time is needed for the seconds read from the script to count.
BENCHMARK(BM_Percentile_Numpy)->UseManualTime()->Iterations(ZrBench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode_Numpy)->UseManualTime()->Iterations(ZrBench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistinctCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistinctCount_Numpy)->UseManualTime()->Iterations(ZrBench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableStatistics_Numpy)->UseManualTime()->Iterations(ZrBench::Runs(3))->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so a program can link only one source with this line.
BENCHMARK_MAIN();
