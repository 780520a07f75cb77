// Ring nesting on load: one shape of n concentric rings of n points each, outer and hole
// in turn (about 64 MB of coordinates in a shapefile), read into a layer against ogrinfo
// reading and organising the same file in the same run. Nest: the rings of one shape put
// in order alone, n concentric rings of 16 points each, for how the time grows with n.
#include "BenchSmoke.h"

#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using Point = ShapeLayerImpl::Point;

// 2048 rings of 2048 points: 4M points of 16 bytes (512 of 512 in the smoke run).
const int Rings = ZrBench::Sized(2048, 512);

struct Input {
    ZrTesting::TempFolder Folder;
    std::string Path = Folder / "rings.shp";

    Input() {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
        std::vector<ZR::Spatial::Shape::ShapePart> parts;
        for (int r = Rings; r >= 1; --r) {
            std::vector<Point> ring;
            for (int k = 0; k <= Rings; ++k) {
                // Holes turn the other way, as a shapefile stores them.
                const double angle = (r % 2 == 0 ? -1 : 1) * 2 * std::acos(-1.0) * (k % Rings) / Rings;
                ring.push_back({1000.0 * r / Rings * std::cos(angle), 1000.0 * r / Rings * std::sin(angle), 0});
            }
            parts.emplace_back(ring);
        }
        {
            ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
            layer->AddShapeObject(parts, {});
        }
        if (!ShapeFileIOImpl().Save(Path, *layer))
            throw std::runtime_error("Cannot write the input shapefile");
    }
};

Input& GetInput() {
    static Input input;
    return input;
}

void Read(benchmark::State& state) {
    Input& input = GetInput();
    for (auto _ : state) {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
        if (!ShapeFileIOImpl().Load(input.Path, *layer) || layer->GetShapeObjectCount() != 1)
            state.SkipWithError("Load failed");
        benchmark::DoNotOptimize(layer->GetShapeObjectCount());
    }
    state.SetItemsProcessed(state.iterations() * Rings);
}

void Ogrinfo(benchmark::State& state) {
    Input& input = GetInput();
    for (auto _ : state) {
        const auto result = ZrTesting::RunCommand({"ogrinfo", "-q", "-al", "-geom=SUMMARY", input.Path});
        if (result.status != 0)
            state.SkipWithError("ogrinfo failed");
    }
    state.SetItemsProcessed(state.iterations() * Rings);
}

void Nest(benchmark::State& state) {
    const auto rings = static_cast<int>(state.range(0));
    std::vector<ZR::Spatial::Shape::ShapePart> parts;
    for (int r = rings; r >= 1; --r) {
        std::vector<Point> ring;
        for (int k = 0; k <= 16; ++k) {
            const double angle = (r % 2 == 0 ? -1 : 1) * 2 * std::acos(-1.0) * (k % 16) / 16;
            ring.push_back({1.0 * r * std::cos(angle), 1.0 * r * std::sin(angle), 0});
        }
        parts.emplace_back(ring);
    }
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    for (auto _ : state) {
        state.PauseTiming();
        ZR::Spatial::Shape::impl::ShapeObjectImpl* shape = nullptr;
        {
            ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
            shape = layer->AddShapeObject(parts, {});
        }
        state.ResumeTiming();
        shape->ClassifyPolygonParts();
        if (shape->Parts.size() != parts.size() || shape->Parts.back().Hole != (rings % 2 == 0 ? 1 : 0))
            state.SkipWithError("Wrong nesting");
    }
    state.SetItemsProcessed(state.iterations() * rings);
}

BENCHMARK(Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ogrinfo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Nest)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace
