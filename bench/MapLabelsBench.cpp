// The attribute labels' pass on the worker: ComputeLabels over random point candidates in a
// view of 4000 x 3000 pixels, accepting at most 500 labels without overlaps, before any text
// layout is made. Aim: 10,000 candidates to 500 labels under 10 ms; the growth is shown on
// 1,000, 10,000 and 100,000 candidates.
#include <ZR/Renderers/General/ShapeAttributeRenderer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <string>

namespace {

using namespace ZR::Renderers;
using ZR::Structures::_STYLE;

General::LabellingInput MakeInput(std::int64_t candidates) {
    auto camera = Core::MakeObject<GraphicsEngine::impl::Camera>();
    camera->SetPosition(0.0, 0.0, -512.0);
    camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    camera->SetViewport(4000, 3000);
    auto geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
    geo->SetOrigin({0.0, 0.0, 0.0});
    geo->SetScale({1.0, 1.0, -0.5});
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    auto& text = layer->GetStyleRecord()->Symbols[_STYLE::Text];
    text.Enable = text.Show = true;
    text.Size = 10.0f;
    text.MinZoom = 0.0f;
    text.MaxZoom = 16.0f;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> x(-2000.0, 2000.0), y(-1500.0, 1500.0);
    std::uniform_int_distribution<int> length(3, 20);
    for (std::int64_t i = 0; i < candidates; ++i) {
        const Geometry::Point3<double> point[1] = {{x(random), y(random), 0.0}};
        layer->AddShapeObject(std::span(point))->GetExtras().Name =
            std::string(static_cast<std::size_t>(length(random)), 'a');
    }
    General::LabellingInput input;
    input.layers = {layer};
    geo->GetViewExtent(input.extent);
    input.zoomLevel = 2;
    input.maxLabels = 500;
    input.camera = camera;
    input.georeferencer = geo;
    return input;
}

void BM_ComputeLabels(benchmark::State& state) {
    const General::LabellingInput input = MakeInput(state.range(0));
    std::size_t accepted = 0;
    // No DoNotOptimize on the count: GCC's "+m,r" there lost the value it was given.
    for (auto _ : state) {
        const General::LabellingResult result = General::ComputeLabels(input);
        accepted = result.LabelCount();
    }
    if (accepted == 0)
        state.SkipWithError("no label was accepted");
    state.counters["labels"] = static_cast<double>(accepted);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComputeLabels)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
