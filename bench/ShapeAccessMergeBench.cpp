// The layer source's merges over a 100,000-shape source, through its own worker and
// callback as the map uses it: the incremental merge after 1,000 appended shapes against
// an AddShapeObjectCopy loop over those shapes, and a filtered merge (half of the shapes
// match, the display layer held the other half) against that loop over the matching shapes.
#include "BenchSmoke.h"

#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

using ZR::Spatial::Shape::ShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ValueType = ::Data::Structures::ValueType;

// Ids start at 1, so the source holds ids 1 to 100,000 and a shape with a given id sits at index
// id - 1. The copy loops and the final counts rely on this.
constexpr std::int64_t SourceCount = 100000;
constexpr std::int64_t Appended = 1000;

Core::Ptr<ShapeLayerImpl> MakeLayer() {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("Trees");
    Core::CallChecked([&](Core::IErrorCode** error) {
        return layer->AddAttributeHeader("ID", static_cast<std::int32_t>(ValueType::Int64), error);
    });
    Core::CallChecked([&](Core::IErrorCode** error) {
        return layer->AddAttributeHeader("NAME", static_cast<std::int32_t>(ValueType::String), error);
    });
    layer->SetIdentifierName("ID");
    return layer;
}

// Shape ids first..first+count, "Alder <id>" for even ids and "Birch <id>" for odd ones.
void AddShapes(ShapeLayerImpl& layer, std::int64_t first, std::int64_t count) {
    // The points form a grid 1,000 wide: id 100,001 lands at x 1, y 100. An id below 1,001,000
    // therefore stays inside the 1000 x 1000 box that the incremental merge asks for.
    for (std::int64_t id = first; id < first + count; ++id) {
        ShapeObjectImpl* shape = layer.AddNewShapeObject();
        ShapeLayerImpl::Point point{static_cast<double>(id % 1000), static_cast<double>(id / 1000), 0};
        shape->AddPartPoints(&point, 1, false);
        const ::Data::Variant idValue(id);
        const auto name = ::Data::Variant::FromString((id % 2 == 0 ? "Alder " : "Birch ") + std::to_string(id));
        shape->SetAttributeValueByNameOrAlias("ID", &idValue, nullptr);
        shape->SetAttributeValueByNameOrAlias("NAME", &name, nullptr);
    }
}

// Runs this thread's posted work until the condition holds.
void PumpUntil(const std::function<bool()>& condition) {
    // Nothing signals this event. The wait is there to be alertable, in steps of 1 ms, so that
    // posted callbacks can run on this thread before the condition is looked at again. There is no
    // time limit: a condition that stays false keeps the loop going.
    Platform::Threading::AlertableEvent never;
    while (!condition())
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 1, true, false);
}

ZR::Spatial::Shape::Services::ShapeAccess Over(const Core::Ptr<ShapeLayerImpl>& layer) {
    return ZR::Spatial::Shape::Services::CreateShapeAccessFromLayer(
        ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer)));
}

void BM_IncrementalMergeOurs(benchmark::State& state) {
    auto source = MakeLayer();
    AddShapes(*source, 1, SourceCount);
    auto access = Over(source);
    int updates = 0;
    access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updates; });
    std::int64_t next = SourceCount + 1;
    const ZR::Spatial::Shape::Services::Box2 box{{0, 0}, {1000, 1000}};
    for (auto _ : state) {
        state.PauseTiming();
        AddShapes(*source, next, Appended);
        next += Appended;
        // Taken before the request is made, so the update it causes cannot be missed. Waiting for
        // any higher count, not for an exact one, also copes with more than one update.
        const int before = updates;
        state.ResumeTiming();
        access->FilterGeometry(box);
        PumpUntil([&] { return updates > before; });
    }
    // next is one past the last id, and ids begin at 1, so next - 1 is the number of shapes in the
    // source: 130,000 after 30 iterations.
    if (access->GetShapeCount() != static_cast<std::uint64_t>(next - 1))
        state.SkipWithError("shapes are missing");
}

void BM_IncrementalMergeCopyLoop(benchmark::State& state) {
    auto source = MakeLayer();
    AddShapes(*source, 1, SourceCount);
    Core::Ptr<ShapeLayerImpl> display = source->CloneLayout();
    // The display layer starts level with the source, untimed, so the loop below measures only the
    // appended shapes.
    for (std::int64_t i = 0; i < SourceCount; ++i)
        display->AddShapeObjectCopy(source->GetShapeObjectAt(static_cast<std::uint64_t>(i)));
    std::int64_t next = SourceCount + 1;
    for (auto _ : state) {
        state.PauseTiming();
        AddShapes(*source, next, Appended);
        next += Appended;
        state.ResumeTiming();
        // next has already moved on. In the first iteration it is 101,001, so i runs from 100,000
        // to 100,999, the indexes of ids 100,001 to 101,000.
        for (std::int64_t i = next - 1 - Appended; i < next - 1; ++i)
            display->AddShapeObjectCopy(source->GetShapeObjectAt(static_cast<std::uint64_t>(i)));
    }
    if (display->GetShapeObjectCount() != next - 1)
        state.SkipWithError("shapes are missing");
}

// Each run switches the filter between the two halves.
void BM_FilteredMergeOurs(benchmark::State& state) {
    auto source = MakeLayer();
    AddShapes(*source, 1, SourceCount);
    auto access = Over(source);
    int updates = 0;
    access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updates; });
    bool alder = true;
    // Fills the display with the odd half before timing starts. The first timed filter is then
    // "Alder", and as the value flips each time, every timed merge swaps one half for the other.
    access->SetAttributeFilter("NAME", "Birch");
    PumpUntil([&] { return updates == 1; });
    for (auto _ : state) {
        const int before = updates;
        access->SetAttributeFilter("NAME", alder ? "Alder" : "Birch");
        alder = !alder;
        PumpUntil([&] { return updates > before; });
    }
    // Ids 1 to 100,000 hold 50,000 even and 50,000 odd ones, so the count is the same whichever
    // filter came last.
    if (access->GetShapeCount() != static_cast<std::uint64_t>(SourceCount / 2))
        state.SkipWithError("shapes are missing");
}

void BM_FilteredMergeCopyLoop(benchmark::State& state) {
    auto source = MakeLayer();
    AddShapes(*source, 1, SourceCount);
    bool alder = true;
    std::int32_t copied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new empty layer for each iteration, made while the clock is stopped; reusing the old
        // one would pile up copies.
        Core::Ptr<ShapeLayerImpl> display = source->CloneLayout();
        const std::string value = alder ? "Alder" : "Birch";
        alder = !alder;
        state.ResumeTiming();
        for (std::int64_t i = 0; i < SourceCount; ++i) {
            ShapeObjectImpl* shape = source->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (shape->GetAttributeValue("NAME").Value.GetString().find(value) != std::string::npos)
                display->AddShapeObjectCopy(shape);
        }
        // Read before the layer is dropped, for the check after the loop.
        copied = display->GetShapeObjectCount();
        state.PauseTiming();
        // Releasing 50,000 copies is kept out of the measured time.
        display = {};
        state.ResumeTiming();
    }
    if (copied != SourceCount / 2)
        state.SkipWithError("shapes are missing");
}

} // namespace

// The count is fixed because each iteration adds 1,000 shapes for good. Left to the library, the
// source would grow with the number of iterations it chose. The filtered pair leaves its source
// unchanged and needs no such limit.
BENCHMARK(BM_IncrementalMergeOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(30));
BENCHMARK(BM_IncrementalMergeCopyLoop)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(30));
BENCHMARK(BM_FilteredMergeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredMergeCopyLoop)->Unit(benchmark::kMillisecond);
