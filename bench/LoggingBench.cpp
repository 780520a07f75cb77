/*
 * Times a log call in three cases: below the level threshold, at a level that has no prefix, and
 * written to a file by several threads. A plain fwrite run with the same number of threads and
 * lines gives the figure to compare with. The first and third case share one started logger, which
 * is set up on first use, while the fwrite threads share one file handle that thread 0 opens and
 * closes.
 */
#include "BenchSmoke.h"

#include <Platform/AppLogger.h>
#include <Platform/Logger.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int Threads = 8;
// 1,000,000 / 8 gives 125,000 lines for each thread.
constexpr int LinesPerThread = 1000000 / Threads;

std::string BenchFile(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

Platform::Logger::impl::AppLogger* StartedLocalLogger() {
    // The initialiser of a function static runs once, even when all eight threads arrive together;
    // the others wait until the logger is started.
    static Platform::Logger::impl::AppLogger* logger = [] {
        Platform::Logger::InstallLogFrontEnd();
        auto* local = Platform::Logger::impl::AppLogger::GetLocalInstance();
        local->Start(BenchFile("zr-bench-logger.log").c_str());
        local->SetEnabled(true);
        local->SetLevel(Platform::Logger::LevelInfo);
        return local;
    }();
    return logger;
}

// A message below the threshold: the cost every disabled DEBUG line pays.
void BM_LogBelowThreshold(benchmark::State& state) {
    StartedLocalLogger();
    for (auto _ : state)
        Platform::Logger::Log(Platform::Logger::LevelDebug, "Bench::Function", __FILE__, __LINE__, "not written");
}
BENCHMARK(BM_LogBelowThreshold);

// A level without a prefix never reaches the logger at all.
void BM_LogUnnamedLevel(benchmark::State& state) {
    for (auto _ : state)
        Platform::Logger::Log(2, "Bench::Function", __FILE__, __LINE__, "never written");
}
BENCHMARK(BM_LogUnnamedLevel);

// Eight threads write 1M lines in all through the front end into one log file.
void BM_LogToFile(benchmark::State& state) {
    StartedLocalLogger();
    const int thread = static_cast<int>(state.thread_index());
    int line = 0;
    for (auto _ : state) {
        const std::string text = "bench line " + std::to_string(thread) + ":" + std::to_string(line++);
        Platform::Logger::Log(Platform::Logger::LevelInfo, "Bench::Function", __FILE__, __LINE__, text.c_str());
    }
    // Counted per thread; the library adds the threads' figures into one rate.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogToFile)->Threads(Threads)->Iterations(ZrBench::Runs(LinesPerThread))->UseRealTime();

// The same lines through plain buffered stdio, for comparison.
std::FILE* g_plain = nullptr;

void BM_PlainFwrite(benchmark::State& state) {
    // The threads meet at a barrier when the loop starts and again when it ends. So the handle is
    // set before the first write, and closed only after every thread has finished writing.
    if (state.thread_index() == 0)
        g_plain = std::fopen(BenchFile("zr-bench-fwrite.log").c_str(), "wb");
    const int thread = static_cast<int>(state.thread_index());
    int line = 0;
    for (auto _ : state) {
        const std::string text =
            "INFO: bench line " + std::to_string(thread) + ":" + std::to_string(line++) + " [Bench::Function]\r\n";
        std::fwrite(text.data(), 1, text.size(), g_plain);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        std::fclose(g_plain);
        g_plain = nullptr;
    }
}
BENCHMARK(BM_PlainFwrite)->Threads(Threads)->Iterations(ZrBench::Runs(LinesPerThread))->UseRealTime();

} // namespace
