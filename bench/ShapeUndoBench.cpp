// Undo history of the shape drawing: committing the geometry of a line of n vertices
// (24 bytes each) and undoing it, at 10,000, 100,000 and 1,000,000 vertices, against one
// plain copy of the same points as the floor.
#include <ZR/Spatial/Drawing/ActionManager.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <benchmark/benchmark.h>

#include <span>
#include <vector>

namespace {

using Point = Geometry::Point3<double>;
using ZR::Spatial::Drawing::ActionManager;
using ZR::Spatial::Shape::impl::CreateShapeLayer;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
namespace Kinds = ZR::Spatial::Shape::ActionKinds;

// The points depend on n alone, so the three benchmarks handle equal data at each size. The memory
// is reserved up front, and n = 0 gives an empty line.
std::vector<Point> Line(std::int64_t n) {
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        points.push_back({static_cast<double>(i), static_cast<double>(i % 97), static_cast<double>(i % 13)});
    return points;
}

void BM_PlainCopy(benchmark::State& state) {
    const std::vector<Point> points = Line(state.range(0));
    for (auto _ : state) {
        std::vector<Point> copy = points;
        benchmark::DoNotOptimize(copy.data());
    }
    // Each pass counts n points of 24 bytes, so 10,000 vertices are 240,000 bytes. The other two
    // benchmarks count the same way, which makes the rates directly comparable.
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<std::int64_t>(sizeof(Point)));
}

void BM_CommitGeometry(benchmark::State& state) {
    auto layer = CreateShapeLayer(2);
    const std::vector<Point> points = Line(state.range(0));
    // The layer owns the shape and the pointer is only borrowed, so the layer has to stay alive
    // for the whole loop.
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(points));
    for (auto _ : state) {
        // A new manager for each pass, so the history never holds more than one commit.
        ActionManager manager;
        manager.CommitShapeObject(shape, Kinds::GeometryModified);
        benchmark::DoNotOptimize(manager.GetUndoChain().data());
        state.PauseTiming();
        // Dropping the snapshot happens while the clock is stopped. The manager's destructor runs
        // with the clock on, but by then the chain is already cleared.
        manager.ClearUndoChain();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<std::int64_t>(sizeof(Point)));
}

// Commit, move one vertex, undo: the snapshot is restored and its complement filed.
void BM_CommitAndUndo(benchmark::State& state) {
    auto layer = CreateShapeLayer(2);
    const std::vector<Point> points = Line(state.range(0));
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(points));
    for (auto _ : state) {
        ActionManager manager;
        // The commit has to come before the move, because the snapshot must hold the old position.
        manager.CommitShapeObject(shape, Kinds::GeometryModified);
        shape->Parts[0].Points[0].x += 1.0;
        // The vertex was written straight into Parts, so the shape is told about the change before
        // Undo works on it.
        shape->AfterPointsMoved(0, 0);
        // Brings x of the first vertex from 1 back to 0, so each pass starts from the same
        // geometry.
        manager.Undo();
        benchmark::DoNotOptimize(manager.GetRedoChain().data());
        state.PauseTiming();
        // Undo filed the complement in the redo chain, so this is the chain to empty outside the
        // timing.
        manager.ClearRedoChain();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<std::int64_t>(sizeof(Point)));
}

} // namespace

BENCHMARK(BM_PlainCopy)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitGeometry)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitAndUndo)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
