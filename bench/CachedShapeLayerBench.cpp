// Reading every feature of a GeoPackage in order through the cached layer (one page in
// memory at a time) against loading the whole table at once. The time per feature of
// the cached read must not grow with the table: pages are read from the last key on,
// not by scanning every earlier row again.
#include "BenchSmoke.h"

#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

// A folder of this run, removed with its files when the program ends.
struct BenchFolder {
    std::filesystem::path Path;
    BenchFolder() : Path(std::filesystem::temp_directory_path() / ("zr-cached-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(Path);
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
};

const std::filesystem::path& Folder() {
    static const BenchFolder folder;
    return folder.Path;
}

// A GeoPackage table "points" of count points, each with an integer attribute.
std::string Geopackage(std::int64_t count) {
    static std::map<std::int64_t, std::string> made;
    if (auto found = made.find(count); found != made.end())
        return found->second;
    const std::string path = (Folder() / ("points-" + std::to_string(count) + ".gpkg")).string();
    LayerPtr layer;
    Core::ErrorCode error;
    if (!ZRSpatialShape_CreateShapeLayer(1, layer.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    layer->SetName("points");
    layer->AddAttributeHeader("value", 5, error.GetAddressOf());
    layer->BeginShapeInsertion(error.GetAddressOf());
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string text =
            "POINT (" + std::to_string(400000 + i % 1000) + " " + std::to_string(5000000 + i / 1000) + ")";
        layer->CreateShapeObjectFromWkt(text.c_str(), text.size());
    }
    layer->EndShapeInsertion(error.GetAddressOf());
    if (!ZRSpatialShape_SaveShapeLayerToGeopackage(layer.GetRaw(), path.c_str(), error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    made[count] = path;
    return path;
}

double SumX(ZR::Interfaces::IShapeObject* shape) {
    return shape != nullptr && shape->CountParts() != 0 ? shape->GetPartPointsConst(0)[0].x : 0.0;
}

// Arguments: feature count, page size.
void BM_CachedSequentialRead(benchmark::State& state) {
    const std::string path = Geopackage(state.range(0));
    for (auto _ : state) {
        LayerPtr layer;
        Core::ErrorCode error;
        if (!ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(path.c_str(), "points",
                                                               static_cast<std::uint64_t>(state.range(1)),
                                                               layer.GetAddressOf(), error.GetAddressOf())) {
            state.SkipWithError(std::string(error.GetMessage()).c_str());
            return;
        }
        double sum = 0.0;
        const std::int32_t count = layer->GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i)
            sum += SumX(layer->GetShapeObject(i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The smoke run takes a hundredth of each table and page.
std::int64_t Scaled(std::int64_t full) { return ZrBench::Sized(full, full / 100); }

BENCHMARK(BM_CachedSequentialRead)
    ->Args({Scaled(250000), Scaled(10000)})
    ->Args({Scaled(1000000), Scaled(10000)})
    ->Args({Scaled(1000000), Scaled(1000)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1));

void BM_WholeLoadAndRead(benchmark::State& state) {
    const std::string path = Geopackage(state.range(0));
    for (auto _ : state) {
        LayerPtr layer;
        Core::ErrorCode error;
        if (!ZRSpatialShape_LoadShapeLayerFromGeopackage(path.c_str(), "points", 0, ~0ull, nullptr,
                                                         layer.GetAddressOf(), error.GetAddressOf())) {
            state.SkipWithError(std::string(error.GetMessage()).c_str());
            return;
        }
        double sum = 0.0;
        const std::int32_t count = layer->GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i)
            sum += SumX(layer->GetShapeObject(i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WholeLoadAndRead)
    ->Arg(Scaled(250000))
    ->Arg(Scaled(1000000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1));

} // namespace
