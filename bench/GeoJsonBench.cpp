// A 200 MB GeoJSON FeatureCollection (polygons with an integer, a double and a text
// property) read into a shape layer, and read then written again, against ogr2ogr
// doing the same in one run: reading into GDAL's Memory driver, and converting the
// file to GeoJSON. The read reports the memory it takes per byte of the file.
#include "BenchSmoke.h"

#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;

// The first argument, 200u << 20, is 209,715,200 bytes. The target is a floor rather than an exact
// size: features are written whole until their summed length reaches it, so the file ends slightly
// above it.
const std::uintmax_t TargetSize = ZrBench::Sized<std::uintmax_t>(200u << 20, 1u << 20);

// The input file together with the count of features written to it, which the read benchmark
// compares with what it loaded. Input lies inside Folder, so the path is good only while this
// object lives.
struct Files {
    ZrTesting::TempFolder Folder;
    std::string Input;
    std::uint64_t Features = 0;

    Files() {
        Input = (Folder.Path() / "input.geojson").string();
        std::FILE* file = std::fopen(Input.c_str(), "wb");
        if (file == nullptr)
            throw std::runtime_error("Cannot create the input file");
        // The fixed seed gives each run the same sequence of coordinates, so timings of separate
        // runs compare the same input.
        std::mt19937_64 random(5);
        std::uniform_real_distribution<double> position(13.0, 16.0), size(1e-4, 1e-2);
        std::fputs(R"({"type":"FeatureCollection","features":[)", file);
        std::uintmax_t written = 0;
        while (written < TargetSize) {
            // y is drawn from the same range as x and moved by 32, so it falls in 45 to 48 while x
            // stays in 13 to 16.
            const double x = position(random), y = position(random) + 32.0, s = size(random);
            // The ring is a square of side s whose fifth point repeats the first, as GeoJSON
            // requires of a closed ring. Features is still 0 for the first feature, so the comma
            // goes before every feature but that one. 17 significant digits let each double be
            // read back exactly.
            const int length = std::fprintf(
                file,
                R"(%s{"type":"Feature","properties":{"id":%llu,"value":%.17g,"name":"parcel %llu"},)"
                R"("geometry":{"type":"Polygon","coordinates":[[[%.17g,%.17g],[%.17g,%.17g],[%.17g,%.17g],)"
                R"([%.17g,%.17g],[%.17g,%.17g]]]}})",
                Features ? "," : "", static_cast<unsigned long long>(Features), x * s,
                static_cast<unsigned long long>(Features), x, y, x + s, y, x + s, y + s, x, y + s, x, y);
            written += static_cast<std::uintmax_t>(length);
            ++Features;
        }
        std::fputs("]}", file);
        // Closing flushes the buffered tail, which must be on disk before file_size or a reader
        // looks at the file.
        std::fclose(file);
    }
};

// Built on the first call and shared by all benchmarks here; the file then stays until the
// program's statics are destroyed.
Files& Input() {
    static Files files;
    return files;
}

void RunOgr2ogr(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"ogr2ogr"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    if (ZrTesting::RunCommand(command).status != 0)
        throw std::runtime_error("ogr2ogr failed");
}

void Report(benchmark::State& state) {
    // The rate counts input bytes only, also for the benchmarks that write a file, so reading and
    // read-and-write runs share one scale.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(Input().Input)));
    state.counters["features"] = static_cast<double>(Input().Features);
}

// Times each call of run by the steady clock and hands the seconds over as manual time, so its
// benchmarks must be registered with UseManualTime. Whatever run creates locally is also destroyed
// within the measured span.
template <class F>
void Timed(benchmark::State& state, F&& run) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Report(state);
}

void ReadLayer(benchmark::State& state) {
    const std::string& path = Input().Input; // made before anything is measured
    double peak = 0;
    double kept = 0;
    for (auto _ : state) {
        // The file is read in place: its pages count while they are mapped.
        const ZrTesting::MemoryUse memory;
        const auto start = std::chrono::steady_clock::now();
        {
            // The inner block ends the layer's life before the clock is read, so releasing it is
            // part of the time. The memory figures are taken inside the block, while the layer
            // still exists.
            Core::Ptr<ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
            if (!GeoJsonIOImpl().Load(path, *layer) ||
                static_cast<std::uint64_t>(layer->GetShapeObjectCount()) != Input().Features)
                throw std::runtime_error("reading failed");
            peak = memory.PeakMiB();
            kept = memory.KeptMiB();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Report(state);
    // These hold the last iteration's figures, since each iteration overwrites them.
    state.counters["peak_MiB"] = peak;
    state.counters["layer_MiB"] = kept;
    // Bytes at the peak per byte of the file read.
    state.counters["peak_per_input_byte"] =
        peak * 1024.0 * 1024.0 / static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(ReadLayer)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->ReportAggregatesOnly(true);

void ReadOgr2ogr(benchmark::State& state) {
    // The time includes starting the ogr2ogr process. The converted data lives in that process and
    // goes when it ends.
    Timed(state, [] { RunOgr2ogr({"-f", "Memory", "memory", Input().Input}); });
}
BENCHMARK(ReadOgr2ogr)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->ReportAggregatesOnly(true);

void ReadWriteLayer(benchmark::State& state) {
    const std::string output = (Input().Folder.Path() / "ours.geojson").string();
    Timed(state, [&] {
        Core::Ptr<ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
        // Save runs only if Load succeeded. The layer is local to the lambda, so its release is
        // timed as in ReadLayer.
        if (!GeoJsonIOImpl().Load(Input().Input, *layer) || !GeoJsonIOImpl().Save(output, *layer))
            throw std::runtime_error("reading or writing failed");
    });
    std::filesystem::remove(output);
}
BENCHMARK(ReadWriteLayer)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->ReportAggregatesOnly(true);

void ReadWriteOgr2ogr(benchmark::State& state) {
    const std::string output = (Input().Folder.Path() / "gdal.geojson").string();
    Timed(state, [&] {
        // Each run must create its output anew: GDAL's GeoJSON driver does not overwrite an
        // existing file. On the first run there is nothing to remove, which is no error.
        std::filesystem::remove(output);
        RunOgr2ogr({"-f", "GeoJSON", output, Input().Input});
    });
    std::filesystem::remove(output);
}
BENCHMARK(ReadWriteOgr2ogr)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3))
    ->ReportAggregatesOnly(true);

} // namespace
