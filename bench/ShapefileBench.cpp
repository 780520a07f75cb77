// The Shapefile back end: a shapefile of 1M polygons with three attributes read into
// a layer, written from it, and both in one run against ogr2ogr copying the same file;
// the file converted to GeoJSON against ogr2ogr doing the same, with the peak memory of each.
#include "BenchSmoke.h"

#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using Point = ShapeLayerImpl::Point;

const int PolygonCount = ZrBench::Sized(1'000'000, 5'000);

// The input file, written once per run.
struct Input {
    // Must stay above Path: members are initialised in order of declaration, and the path is made
    // from the folder. The benchmarks put their outputs here too.
    ZrTesting::TempFolder Folder;
    std::string Path = Folder / "input.shp";

    Input() {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
        layer->AddHeaderObject("id", static_cast<std::int32_t>(::Data::Structures::ValueType::Int32));
        layer->AddHeaderObject("height", static_cast<std::int32_t>(::Data::Structures::ValueType::Double));
        auto* name = layer->AddHeaderObject("name", static_cast<std::int32_t>(::Data::Structures::ValueType::String));
        // The longest name, "tree 999999", has 11 characters and so stays below this width.
        name->SetProperty("SHAPE_WIDTH", 16);
        auto& table = layer->Information().Attributes;
        std::mt19937 random(1);
        std::uniform_int_distribution<int> position(0, 1'000'000), size(1, 100);
        {
            // Groups the insertions. The surrounding block ends the scope before Save reads the
            // layer.
            ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
            for (int i = 0; i < PolygonCount; ++i) {
                // The declarators are evaluated from left to right, so with the fixed seed each
                // polygon gets the same x, y and size in every run.
                const double x = position(random), y = position(random), s = size(random);
                // A closed square, its first corner repeated as the fifth point. It runs up,
                // right, down and back, which is clockwise, the direction the Shapefile format
                // gives outer rings.
                const Point ring[] = {{x, y, 0}, {x, y + s, 0}, {x + s, y + s, 0}, {x + s, y, 0}, {x, y, 0}};
                auto* shape = layer->InsertShapeObject(std::span<const Point>(ring, 5));
                shape->SetAttributeValue(table.FindAttribute("id"), ::Data::Variant(std::int32_t{i}), false);
                // Sizes of 1 to 100 give heights from 0.25 to 25 in steps of a quarter.
                shape->SetAttributeValue(table.FindAttribute("height"), ::Data::Variant(s * 0.25), false);
                shape->SetAttributeValue(table.FindAttribute("name"),
                                         ::Data::Variant::FromString("tree " + std::to_string(i)), false);
            }
        }
        // Throwing from the constructor leaves the static in GetInput uninitialised, so no
        // benchmark goes on with a missing file and a later call would try again.
        if (!ShapeFileIOImpl().Save(Path, *layer))
            throw std::runtime_error("Cannot write the input shapefile");
    }
};

// The first caller pays for writing the file. The benchmarks call this before their loops, which
// keeps that cost out of the times.
Input& GetInput() {
    static Input input;
    return input;
}

void Read(benchmark::State& state) {
    Input& input = GetInput();
    for (auto _ : state) {
        // A new layer for each pass, so shapes do not pile up. It is destroyed at the end of the
        // pass, and that time is counted too.
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
        if (!ShapeFileIOImpl().Load(input.Path, *layer))
            state.SkipWithError("Load failed");
        benchmark::DoNotOptimize(layer->GetShapeObjectCount());
    }
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}

void Write(benchmark::State& state) {
    Input& input = GetInput();
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
    // Loaded once ahead of the loop, so that only writing is timed.
    ShapeFileIOImpl().Load(input.Path, *layer);
    // Each pass writes to the same path, so passes after the first replace an existing file.
    const std::string output = input.Folder / "written.shp";
    for (auto _ : state) {
        if (!ShapeFileIOImpl().Save(output, *layer))
            state.SkipWithError("Save failed");
    }
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}

// The same work as ogr2ogr: read the file, write a copy.
void ReadAndWrite(benchmark::State& state) {
    Input& input = GetInput();
    const std::string output = input.Folder / "copy.shp";
    for (auto _ : state) {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
        // Save is not attempted when Load fails, because || stops at the first true operand.
        if (!ShapeFileIOImpl().Load(input.Path, *layer) || !ShapeFileIOImpl().Save(output, *layer))
            state.SkipWithError("Copy failed");
    }
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}

void Ogr2ogr(benchmark::State& state) {
    Input& input = GetInput();
    const std::string output = input.Folder / "ogr2ogr.shp";
    for (auto _ : state) {
        // The option -overwrite lets later passes replace the copy made by the first. The measured
        // time includes starting the process.
        const auto result =
            ZrTesting::RunCommand({"ogr2ogr", "-overwrite", "-f", "ESRI Shapefile", output, input.Path});
        if (result.status != 0)
            state.SkipWithError("ogr2ogr failed");
    }
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}

// Shapefile to GeoJSON, as "ogr2ogr -f GeoJSON" converts it; the peak is the process's own.
void ToGeoJson(benchmark::State& state) {
    Input& input = GetInput();
    const std::string output = input.Folder / "ours.geojson";
    double peak = 0, loadPeak = 0, layerSize = 0;
    for (auto _ : state) {
        // Created ahead of the load, so that its figures cover the load and the save of this pass.
        const ZrTesting::MemoryUse memory;
        const auto start = std::chrono::steady_clock::now();
        {
            auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
            if (!ShapeFileIOImpl().Load(input.Path, *layer))
                state.SkipWithError("Load failed");
            // Read before Save, which could raise the peak further. The kept size is taken here as
            // well, while the layer is still alive.
            loadPeak = memory.PeakMiB();
            layerSize = memory.KeptMiB();
            if (!ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl().Save(output, *layer))
                state.SkipWithError("Save failed");
        }
        // The inner block has ended, so destroying the layer is part of the time, as it is in
        // ReadAndWrite.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak = memory.PeakMiB();
    }
    // The whole conversion's peak, the load's alone, and the loaded layer's own size.
    state.counters["peak_MiB"] = peak;
    // The counters hold the figures of the last pass.
    state.counters["load_peak_MiB"] = loadPeak;
    state.counters["layer_MiB"] = layerSize;
    state.SetItemsProcessed(state.iterations() * PolygonCount);
    std::filesystem::remove(output);
}

// ogr2ogr's peak is its child process's, from /usr/bin/time.
void ToGeoJsonOgr2ogr(benchmark::State& state) {
    Input& input = GetInput();
    const std::string output = input.Folder / "gdal.geojson";
    const std::string report = input.Folder / "time.txt";
    for (auto _ : state) {
        // The old output is removed before the clock starts, so each pass creates the file anew.
        std::filesystem::remove(output);
        const auto start = std::chrono::steady_clock::now();
        // With "%M" GNU time reports the largest resident size of its child in kilobytes. The
        // option -o sends that to a file, apart from the command's own output, and the exit status
        // of ogr2ogr is passed on, so the check below sees its failures.
        const auto result = ZrTesting::RunCommand(
            {"/usr/bin/time", "-f", "%M", "-o", report, "ogr2ogr", "-f", "GeoJSON", output, input.Path});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (result.status != 0)
            state.SkipWithError("ogr2ogr failed");
    }
    std::ifstream kilobytes(report);
    double peak = 0;
    // The report is that of the last pass. A value of 512000 becomes 500 MiB below.
    kilobytes >> peak;
    state.counters["peak_MiB"] = peak / 1024.0;
    state.SetItemsProcessed(state.iterations() * PolygonCount);
    std::filesystem::remove(output);
}

BENCHMARK(Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Write)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is needed here, because the work happens in a child process whose CPU time is
// not counted for this one. The three benchmarks above use it too, to be comparable.
BENCHMARK(Ogr2ogr)->Unit(benchmark::kMillisecond)->UseRealTime();
// One pass per repetition, so each repetition reports its own time and memory figures.
BENCHMARK(ToGeoJson)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3));
BENCHMARK(ToGeoJsonOgr2ogr)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3));

} // namespace
