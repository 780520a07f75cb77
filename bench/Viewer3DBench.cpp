// The 3-D viewer's scene data and frames on llvmpipe (surfaceless):
// - the vegetation placement over a 2000 x 2000 terrain (RebuildVegetationInstances), against
//   numpy drawing and filtering the same number of tries (numpy_seconds);
// - a point batch of 10M map points (PointCloudRenderer::CreateBatch), against numpy
//   converting and filtering them (numpy_seconds);
// - 1920 x 1080 frames with 5M, 10M and 20M points, each frame also timed by timestamp
//   queries (frame_ms_timestamps) and per pass (<pass>_ms), against the plain GL twin drawing the
//   same frame (twin_ms, x_twin: the medians' ratio).
#include "BenchSmoke.h"

#include <Arb/Components/Viewer3D/PointCloudRenderer.h>
#include <Arb/Components/Viewer3D/SceneData.h>
#include <Arb/Components/Viewer3D/SceneRenderer.h>
#include <Arb/Components/Viewer3D/ViewerCamera.h>
#include <Arb/Components/Viewer3D/ViewerMath.h>

#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/PlainGlTwin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace Arb::Components::impl;

namespace {

// Pixels a side, 0.5 m each (2 m in the smoke run, whose vegetation is a sixteenth).
const int Terrain = ZrBench::Sized(2000, 500);
// Half the side of the scene in metres. It holds for both sizes of run: 2000 pixels of 0.5 m and
// 500 pixels of 2 m both make 1,000 m.
constexpr float Half = 500;

// The smoke run's point clouds are a hundredth of the full ones.
std::int64_t Points(std::int64_t full) { return ZrBench::Sized(full, full / 100); }

// Returns the number that the script prints first, here the seconds it measured itself, so the
// start of Python and the imports are not in it. The arguments arrive from sys.argv[1] on. Output
// that does not begin with a number makes stod throw.
double Numpy(const char* script, std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), {"/usr/bin/python3", "-c", script});
    return std::stod(ZrTesting::RunOutput(arguments));
}

// The fixed seed gives the same rasters on every run. One generator feeds the three vegetation
// layers in turn, so changing the order of the draws changes all of them.
struct Rasters {
    FloatImage terrain{Terrain, Terrain}, low{Terrain, Terrain}, medium{Terrain, Terrain}, high{Terrain, Terrain};
    Rasters() {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> height(0, 35);
        for (int r = 0; r < Terrain; ++r)
            for (int c = 0; c < Terrain; ++c) {
                // Smooth waves between 280 and 320 m.
                terrain.At(c, r) = 300 + 20 * std::sin(c * 0.01f) * std::cos(r * 0.013f);
                // The same draw of 0 to 35 is scaled per layer: low reaches 0.7 m, medium 3.5 m
                // and high 35 m.
                low.At(c, r) = height(random) * 0.02f;
                medium.At(c, r) = height(random) * 0.1f;
                high.At(c, r) = height(random);
            }
    }
};

const Rasters& SharedRasters() {
    // Shared by the vegetation and the frame benchmarks, so the 16 million values of a full run
    // are drawn once.
    static const Rasters rasters;
    return rasters;
}

void BM_RebuildVegetationInstances(benchmark::State& state) {
    const Rasters& r = SharedRasters();
    // The generator is not seeded again per iteration, so each one places different plants, and
    // the vertices counter shows the last placement.
    std::mt19937 random(7);
    std::size_t vertices = 0;
    for (auto _ : state) {
        const VegetationPoints points = PlaceVegetation(r.terrain, r.low, r.medium, r.high, Half, Half, 3, random);
        vertices = points.vertices.size();
        benchmark::DoNotOptimize(points.vertices.data());
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    // Blocks of 3 x 3 cells, eight calls of four tries each, as numpy does them in bulk.
    static const double numpy = Numpy("import numpy, sys, time\n"
                                      "n = int(sys.argv[1])\n"
                                      "t = numpy.random.rand(n, n).astype(numpy.float32) * 20 + 300\n"
                                      "v = numpy.random.rand(3, n, n).astype(numpy.float32) * 35\n"
                                      "s = time.perf_counter()\n"
                                      "b = numpy.arange(0, n - 3, 3)\n"
                                      "c0, r0 = numpy.meshgrid(b, b, indexing='ij')\n"
                                      "k = c0.size * 32\n"
                                      "rng = numpy.random.default_rng(1)\n"
                                      "c = numpy.repeat(c0.ravel(), 32) + rng.integers(0, 3, k)\n"
                                      "r = numpy.repeat(r0.ravel(), 32) + rng.integers(0, 3, k)\n"
                                      "layer = numpy.tile(numpy.array([2]*12 + [1]*12 + [0]*8), c0.size)\n"
                                      "f = v[layer, r, c]\n"
                                      "thr = numpy.array([0.15, 0.4, 1.3], numpy.float32)[layer]\n"
                                      "g = t[r, c] + f + 1\n"
                                      "keep = (f >= thr) & ~numpy.isnan(g)\n"
                                      "x = (c + rng.random(k)) / n * 1000 - 500\n"
                                      "z = 500 - (r + rng.random(k)) / n * 1000\n"
                                      "out = numpy.stack([x[keep], g[keep], z[keep], "
                                      "numpy.clip(f[keep] / 30, 0, 1)], 1).astype(numpy.float32)\n"
                                      "print(time.perf_counter() - s)\n",
                                      {std::to_string(Terrain)});
    // The static above runs the script once, however often the library calls this function to
    // settle the iteration count. With n = 2000 there are 666 x 666 blocks of 32 tries, 14,193,792
    // in all. The counter is in seconds while the benchmark reports milliseconds.
    state.counters["numpy_seconds"] = numpy;
}
BENCHMARK(BM_RebuildVegetationInstances)->Unit(benchmark::kMillisecond);

// Declared first in each benchmark that uses it, and so destroyed last, after the objects that
// were handed its raw pointers.
struct Device {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    Device() {
        D3D_FEATURE_LEVEL level{};
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device, &level,
                          &context);
    }
};

std::vector<MapPoint> Cloud(std::size_t count) {
    std::vector<MapPoint> points(count);
    std::mt19937 random(5);
    // The points reach 20 m past the scene's edge on every side, so the filter has something to
    // drop: (1000 / 1040)² keeps about 92.5% of them.
    std::uniform_real_distribution<double> across(-520, 520), up(300, 340);
    for (MapPoint& p : points)
        p = {across(random), across(random), up(random)};
    return points;
}

void BM_CreateBatch(benchmark::State& state) {
    Device d;
    // CreateBatch receives neither the extent nor the origin as an argument; they are set in these
    // globals before the first batch. The numpy script spells out the same values as 500 and 0,
    // and the two must stay in step.
    g_sceneHalfWidth = g_sceneHalfDepth = Half;
    g_sceneOriginX = g_sceneOriginY = 0;
    const std::vector<MapPoint> points = Cloud(static_cast<std::size_t>(Points(10'000'000)));
    for (auto _ : state) {
        PointCloudBatch batch =
            PointCloudRenderer::CreateBatch(d.device.Get(), d.context.Get(), points, {1, 0.65f, 0, 1});
        benchmark::DoNotOptimize(batch.count);
    }
    // The random points are made before the script's clock starts, so only the conversion and the
    // filter are timed, as in the loop above.
    static const double numpy = Numpy("import numpy, sys, time\n"
                                      "p = numpy.random.rand(int(sys.argv[1]), 3) * 1040 - 520\n"
                                      "s = time.perf_counter()\n"
                                      "x = (p[:, 0] - 0.0).astype(numpy.float32)\n"
                                      "z = (p[:, 1] - 0.0).astype(numpy.float32)\n"
                                      "k = (x >= -500) & (x <= 500) & (z >= -500) & (z <= 500)\n"
                                      "v = numpy.stack([x[k], p[k, 2].astype(numpy.float32), z[k]], 1)\n"
                                      "print(time.perf_counter() - s)\n",
                                      {std::to_string(points.size())});
    state.counters["numpy_seconds"] = numpy;
}
BENCHMARK(BM_CreateBatch)->Unit(benchmark::kMillisecond);

// A frame of the scene at 1920 x 1080: terrain, vegetation sprites, the allowed heights and the
// points.
void BM_Frame(benchmark::State& state) {
    constexpr int Width = 1920, Height = 1080;
    Device d;
    g_sceneHalfWidth = g_sceneHalfDepth = Half;
    g_sceneOriginX = g_sceneOriginY = 0;
    D3D11_TEXTURE2D_DESC desc{
        Width, Height, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    ComPtr<ID3D11Texture2D> target, depth;
    ComPtr<ID3D11RenderTargetView> targetView;
    ComPtr<ID3D11DepthStencilView> depthView;
    d.device->CreateTexture2D(&desc, nullptr, &target);
    d.device->CreateRenderTargetView(target.Get(), nullptr, &targetView);
    // The description is reused with only the format and the binding changed, because a depth
    // buffer must match the colour target in size and sample count to be bound with it.
    desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    d.device->CreateTexture2D(&desc, nullptr, &depth);
    d.device->CreateDepthStencilView(depth.Get(), nullptr, &depthView);
    SceneRenderer scene(d.device.Get(), d.context.Get(), Half, Half);
    PointCloudRenderer clouds(d.device.Get(), d.context.Get());
    const Rasters& r = SharedRasters();
    const FloatImage normals(Terrain, Terrain, 0.5f);
    scene.SetHeightTexture(r.terrain);
    scene.SetNormalTexture(normals);
    scene.SetAllowedHeightsTexture(r.medium);
    std::mt19937 random(9);
    const VegetationPoints vegetation = PlaceVegetation(r.terrain, r.low, r.medium, r.high, Half, Half, 3, random);
    scene.SetVegetation(vegetation);
    // The cloud is kept after the batch is made because the GL twin is loaded from the same points
    // further down.
    const std::vector<MapPoint> cloud = Cloud(static_cast<std::size_t>(state.range(0)));
    clouds.AddBatch(PointCloudRenderer::CreateBatch(d.device.Get(), d.context.Get(), cloud, {1, 1, 0, 1}));
    FrameLayers layers;
    layers.pointCloudsVisible = layers.filterVisible = true;
    ViewerCamera camera({0, 300, 0}, {0, 2, -1});
    camera.SetPerspective(0.785f, Width, Height, 0.0625f, 2048);
    camera.PlaceAt({0, 320, 0}, {300, 300, -300});
    // The constants are made and written once, so every frame shows the same view, and the twin
    // later receives these very values.
    const FrameConstants constants = scene.MakeConstants(camera, layers, Width, Height);
    scene.WriteConstants(constants);

    // A timestamp as each pass binds the targets and one after the last: the passes' times.
    class TimedTargets final : public FrameTargets {
    public:
        // The pointers are kept without a reference of their own; the ComPtrs declared earlier in
        // the function outlive this object. The clearing and binding themselves are done by
        // m_native.
        TimedTargets(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11RenderTargetView* target,
                     ID3D11DepthStencilView* depth)
            : m_native(context, target, depth), m_device(device), m_context(context) {}
        // Starting again at the first query lets each frame reuse those of the frame before. This
        // relies on Clear coming once per frame, ahead of the first Bind; otherwise the stamps of
        // several frames would run together.
        void Clear() override {
            m_next = 0;
            m_native.Clear();
        }
        void Bind() override {
            // Stamped before binding, so a pass lasts from its own Bind to the next one and
            // includes the cost of binding.
            Stamp();
            m_native.Bind();
        }
        void Stamp() {
            // Queries are created on demand, so the first frame creates them and later frames with
            // no more stamps than that create none.
            if (m_next == m_stamps.size()) {
                const D3D11_QUERY_DESC desc{D3D11_QUERY_TIMESTAMP, 0};
                m_stamps.emplace_back();
                m_device->CreateQuery(&desc, &m_stamps.back());
            }
            // A timestamp query has no Begin; End alone asks for the time.
            m_context->End(m_stamps[m_next++].Get());
        }
        // Reads just the stamps of the current frame, leaving out queries left over from a longer
        // one. It does not wait for results, so it is called only once the disjoint query has
        // delivered.
        std::vector<std::uint64_t> Read() const {
            std::vector<std::uint64_t> values(m_next);
            for (std::size_t i = 0; i < m_next; ++i)
                m_context->GetData(m_stamps[i].Get(), &values[i], sizeof values[i], 0);
            return values;
        }

    private:
        NativeFrameTargets m_native;
        ID3D11Device* m_device;
        ID3D11DeviceContext* m_context;
        std::vector<ComPtr<ID3D11Query>> m_stamps;
        std::size_t m_next = 0;
    };
    TimedTargets targets(d.device.Get(), d.context.Get(), targetView.Get(), depthView.Get());
    // This query supplies the tick frequency and tells whether the counter ran evenly; without it
    // the stamps cannot be turned into milliseconds.
    D3D11_QUERY_DESC disjointDesc{D3D11_QUERY_TIMESTAMP_DISJOINT, 0};
    ComPtr<ID3D11Query> disjoint;
    d.device->CreateQuery(&disjointDesc, &disjoint);
    // The passes in their order with these layers: terrain, vegetation, points, sky, filter, section plane.
    static const char* const Passes[] = {"terrain", "vegetation", "points", "sky", "filter", "section"};
    std::vector<double> passMilliseconds;
    double gpuMilliseconds = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        d.context->Begin(disjoint.Get());
        scene.Render(targets, Width, Height, layers, &clouds);
        // Closes the last pass. It must come before the End of the disjoint query, since only
        // stamps inside that bracket are covered by its frequency.
        targets.Stamp();
        d.context->End(disjoint.Get());
        D3D11_QUERY_DATA_TIMESTAMP_DISJOINT clock{};
        // Spins until the GPU has finished the frame, so the wall time taken next covers the
        // rendering and not just the submission. The flags of 0 let GetData flush the pending
        // commands.
        while (d.context->GetData(disjoint.Get(), &clock, sizeof clock, 0) != S_OK) {
        }
        // Taken before the stamps are read, so reading them is not part of the frame's time.
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        const std::vector<std::uint64_t> stamps = targets.Read();
        // A frame with an unusable clock still counts in the wall times; only its GPU times are
        // dropped, and the counters keep those of the last usable frame.
        if (clock.Disjoint || clock.Frequency == 0 || stamps.size() < 2)
            continue;
        const double tick = 1000.0 / static_cast<double>(clock.Frequency);
        gpuMilliseconds = tick * static_cast<double>(stamps.back() - stamps.front());
        passMilliseconds.assign(stamps.size() - 1, 0);
        // n stamps make n - 1 passes. At 1,000,000 ticks a second, stamps of 100, 150 and 400 give
        // 0.05 ms and 0.25 ms.
        for (std::size_t i = 0; i + 1 < stamps.size(); ++i)
            passMilliseconds[i] = tick * static_cast<double>(stamps[i + 1] - stamps[i]);
    }
    state.counters["frame_ms_timestamps"] = gpuMilliseconds;
    // Names are matched to times purely by position, so a change of layers or of the pass order
    // needs the same change in Passes. Times beyond the sixth are left out.
    for (std::size_t i = 0; i < passMilliseconds.size() && i < std::size(Passes); ++i)
        state.counters[std::string(Passes[i]) + "_ms"] = passMilliseconds[i];
    state.counters["points"] = static_cast<double>(state.range(0));

    // The plain GL twin: the same programs, contents and passes, as many frames.
    Testing::PlainGlTwin twin(Width, Height, Half, Half);
    if (!twin.Ready()) {
        state.SkipWithError("no context for the plain GL twin");
        return;
    }
    // The twin gets the same cloud with the origin and extent passed explicitly; they have to
    // equal the globals set at the top for both to draw the same points.
    const std::vector<PositionVertex> points = ScenePoints(cloud, 0, 0, Half, Half);
    twin.Load({&r.terrain, &normals, &r.medium, &vegetation, {}, points, {1, 1, 0, 1}}, constants);
    std::vector<double> twinFrames;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        twin.Draw();
        // Finish belongs inside the timed span, as the counterpart of the wait on the disjoint
        // query above.
        twin.Finish();
        twinFrames.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The values are passed by copy because sorting reorders them. For an even count the upper of
    // the two middle values is taken, so 1, 2, 3, 9 gives 3; an empty list gives 0.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["twin_ms"] = median(twinFrames);
    // The check avoids a division by zero when there are no twin frames. A median of 30 ms against
    // the twin's 20 ms gives 1.5, so values above 1 mean the twin is faster.
    if (median(twinFrames) > 0)
        state.counters["x_twin"] = median(frames) / median(twinFrames);
}
BENCHMARK(BM_Frame)
    ->Arg(Points(5'000'000))
    ->Arg(Points(10'000'000))
    ->Arg(Points(20'000'000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(3));

} // namespace
