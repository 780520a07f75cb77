// 1M points from EPSG:4326 to EPSG:3794 through ZR.Spatial.Projection, as whole
// arrays and point by point, against proj_trans_generic called directly on the
// same operation in the same run.
#include <Core/Ptr.h>
#include <ZR/Spatial/Projection/Exports.h>

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t PointCount = 1'000'000;

// The same points in two layouts, separate arrays and packed records, so that each pair of
// benchmarks starts from equal coordinates. Point i has its x at records[4 * i], so point 2 begins
// at index 8.
struct Points {
    std::vector<double> x, y;
    std::vector<double> records; // x, y, z, 0 per point
};

// Built once, at the first call, and shared read-only. The fixed seed gives the same points on
// each run of the program; x is the longitude and y the latitude, both in degrees.
const Points& Input() {
    static const Points points = [] {
        Points p;
        std::mt19937 random(5);
        std::uniform_real_distribution<double> lon(13.4, 16.6), lat(45.4, 46.9);
        for (std::size_t i = 0; i < PointCount; ++i) {
            p.x.push_back(lon(random));
            p.y.push_back(lat(random));
            p.records.insert(p.records.end(), {p.x.back(), p.y.back(), 0.0, 0.0});
        }
        return p;
    }();
    return points;
}

// Each step needs the object made by the one before, and the || chain stops at the first failure,
// so no later call works with a pointer that was not filled. A failure throws, and no benchmark
// runs without a transformation.
Core::Ptr<ZR::Interfaces::ICrsTransformation> Library() {
    Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    Core::Ptr<ZR::Interfaces::ICrs> source, target;
    Core::Ptr<ZR::Interfaces::ICrsTransformation> transformation;
    if (!ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf()) || !epsg->CreateCrs(4326, source.GetAddressOf()) ||
        !epsg->CreateCrs(3794, target.GetAddressOf()) ||
        !ZRSpatialProjection_CreateCrsTransformation(source.GetRaw(), target.GetRaw(), transformation.GetAddressOf(),
                                                     nullptr))
        throw std::runtime_error("no transformation");
    return transformation;
}

// The same operation made with PROJ alone, as a program using it directly would.
struct Direct {
    PJ_CONTEXT* context = proj_context_create();
    PJ* operation = nullptr;
    Direct() {
        // With the network off, PROJ fetches no grids while running, so the timing does not depend
        // on a connection.
        proj_context_set_enable_network(context, 0);
        PJ* raw = proj_create_crs_to_crs(context, "EPSG:4326", "EPSG:3794", nullptr);
        // EPSG:4326 by its own definition has latitude first, while the points have longitude in
        // x. The normalized operation takes longitude first; without it the two would be read the
        // wrong way round. It is a new object, so the raw one is destroyed separately.
        operation = proj_normalize_for_visualization(context, raw);
        proj_destroy(raw);
        if (operation == nullptr)
            throw std::runtime_error("no operation");
    }
    // The operation was made in this context, so it has to go first.
    ~Direct() {
        proj_destroy(operation);
        proj_context_destroy(context);
    }
};

void Arrays_Library(benchmark::State& state) {
    auto transformation = Library();
    const Points& input = Input();
    std::vector<double> x(PointCount), y(PointCount);
    for (auto _ : state) {
        // The transformation overwrites its input, so each pass needs fresh degrees; otherwise the
        // second pass would take projected metres as longitude and latitude. The copy is timed,
        // but the PROJ counterpart makes the same one, so the two stay comparable.
        std::memcpy(x.data(), input.x.data(), PointCount * sizeof(double));
        std::memcpy(y.data(), input.y.data(), PointCount * sizeof(double));
        if (!transformation->TransformArrays(PointCount, 0, x.data(), y.data(), nullptr))
            state.SkipWithError("transformation failed");
        benchmark::DoNotOptimize(x.data());
    }
    // Reported as points per second: 10 iterations count as 10 million points.
    state.SetItemsProcessed(state.iterations() * PointCount);
}

void Arrays_ProjTransGeneric(benchmark::State& state) {
    Direct direct;
    const Points& input = Input();
    std::vector<double> x(PointCount), y(PointCount);
    for (auto _ : state) {
        std::memcpy(x.data(), input.x.data(), PointCount * sizeof(double));
        std::memcpy(y.data(), input.y.data(), PointCount * sizeof(double));
        // The strides are in bytes, here one double to the next. Height and time are left out with
        // null pointers and zero counts.
        proj_trans_generic(direct.operation, PJ_FWD, x.data(), sizeof(double), PointCount, y.data(), sizeof(double),
                           PointCount, nullptr, 0, 0, nullptr, 0, 0);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}

void Records_Library(benchmark::State& state) {
    auto transformation = Library();
    const Points& input = Input();
    // Holds four doubles per point, 4 million in all, and is allocated before the loop so that
    // only the copy and the transformation are timed.
    std::vector<double> records(input.records.size());
    for (auto _ : state) {
        std::memcpy(records.data(), input.records.data(), records.size() * sizeof(double));
        if (!transformation->TransformPoints(PointCount, records.data()))
            state.SkipWithError("transformation failed");
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}

void Records_ProjTransGeneric(benchmark::State& state) {
    Direct direct;
    const Points& input = Input();
    std::vector<double> records(input.records.size());
    // One record is 32 bytes. Starting at the elements 0, 1 and 2 with this stride, PROJ walks the
    // x, y and z of successive points and leaves the fourth value alone.
    const std::size_t stride = 4 * sizeof(double);
    for (auto _ : state) {
        std::memcpy(records.data(), input.records.data(), records.size() * sizeof(double));
        proj_trans_generic(direct.operation, PJ_FWD, &records[0], stride, PointCount, &records[1], stride, PointCount,
                           &records[2], stride, PointCount, nullptr, 0, 0);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}

void PointByPoint_Library(benchmark::State& state) {
    auto transformation = Library();
    const Points& input = Input();
    std::vector<double> records(input.records.size());
    for (auto _ : state) {
        std::memcpy(records.data(), input.records.data(), records.size() * sizeof(double));
        // A million calls with one record each. Set against Records_Library, which handles the
        // same data in one call, this shows what a single call costs.
        for (std::size_t i = 0; i < PointCount; ++i)
            transformation->TransformPoints(1, &records[4 * i]);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}

void PointByPoint_ProjTransGeneric(benchmark::State& state) {
    Direct direct;
    const Points& input = Input();
    std::vector<double> records(input.records.size());
    const std::size_t stride = 4 * sizeof(double);
    for (auto _ : state) {
        std::memcpy(records.data(), input.records.data(), records.size() * sizeof(double));
        for (std::size_t i = 0; i < PointCount; ++i) {
            double* p = &records[4 * i];
            // The count is 1, so PROJ never steps by the stride; the loop moves p on by four
            // doubles instead.
            proj_trans_generic(direct.operation, PJ_FWD, p, stride, 1, p + 1, stride, 1, p + 2, stride, 1, nullptr, 0,
                               0);
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}

} // namespace

// Each PROJ benchmark is registered just before its library counterpart, so the two figures to
// compare stand next to each other in the output.
BENCHMARK(Arrays_ProjTransGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(Arrays_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(Records_ProjTransGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(Records_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(PointByPoint_ProjTransGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(PointByPoint_Library)->Unit(benchmark::kMillisecond);
