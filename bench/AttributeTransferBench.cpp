// Attribute transfer by largest overlap of a 10,000-polygon layer onto a 10,000-polygon
// layer, on 1 to 15 threads (the scaling of the parallel per-shape steps).
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Intersection/AttributeOperations.h>
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Point = Geometry::Point3<double>;
using Ring = std::vector<Point>;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
namespace Ops = ZR::Spatial::Shape::Intersection;

constexpr int PerSide = 100; // 10,000 polygons per layer
constexpr double OriginX = 500000.0;
constexpr double OriginY = 100000.0;

// A closed 9 by 9 square in a 10-unit cell, leaving gaps of 1 between neighbours: (2, 3) runs from
// (500020, 100030) to (500029, 100039).
Ring Square(int i, int j) {
    const double x = OriginX + 10.0 * i, y = OriginY + 10.0 * j;
    return {{x, y, 0}, {x + 9, y, 0}, {x + 9, y + 9, 0}, {x, y + 9, 0}, {x, y, 0}};
}

// The centre lies at (7, 6) in the cell and the radius is 6.5, so the hexagon reaches past the
// cell's right and upper edges into the next squares.
Ring Hexagon(int i, int j) {
    const double cx = OriginX + 10.0 * i + 7.0, cy = OriginY + 10.0 * j + 6.0;
    Ring ring;
    for (int k = 0; k < 6; ++k) {
        // The turn of 0.3 radians keeps the hexagon's edges from running parallel to the squares'
        // sides.
        const double angle = 0.3 + std::numbers::pi * k / 3.0;
        // Rounded to three decimals: the first corner of hexagon (0, 0) is (500013.21,
        // 100007.921).
        ring.push_back({std::round((cx + 6.5 * std::cos(angle)) * 1000) / 1000,
                        std::round((cy + 6.5 * std::sin(angle)) * 1000) / 1000, 0});
    }
    // Copying the first corner closes the ring exactly, which computing it again from the angle
    // might not.
    ring.push_back(ring.front());
    return ring;
}

// Squares (targets) or hexagons shifted by part of a cell (sources, each meeting up to
// four squares), with an integer "class" attribute on the sources.
Core::Ptr<ShapeLayerImpl> MakeLayer(bool squares) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    const auto crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    layer->SetSourceCrs(crs.GetRaw());
    layer->SetTargetCrs(crs.GetRaw());
    // Null for the squares, which also tells the loop below to write no attribute.
    auto* header =
        squares ? nullptr
                : layer->AddHeaderObject("class", static_cast<std::int32_t>(::Data::Structures::ValueType::Int64));
    layer->BeginShapeInsertion();
    for (int i = 0; i < PerSide; ++i)
        for (int j = 0; j < PerSide; ++j) {
            const Ring ring = squares ? Square(i, j) : Hexagon(i, j);
            auto* shape = layer->InsertShapeObject(ZR::Spatial::Shape::impl::PolygonDescription{ring, {}});
            // The value numbers the cells without repeats, from 0 to 9999: cell (2, 3) gets 203.
            if (header != nullptr)
                shape->SetAttributeValue(header, ::Data::Variant(std::int64_t{i * PerSide + j}), false);
        }
    layer->EndShapeInsertion();
    return layer;
}

void BM_TransferAttributes(benchmark::State& state) {
    // The thread count comes from the benchmark's argument.
    Ops::SetParallelism(static_cast<unsigned>(state.range(0)));
    const auto source = MakeLayer(false);
    for (auto _ : state) {
        state.PauseTiming();
        // The transfer writes into its target, so each iteration gets a new one, built while the
        // clock stands; the source is shared by all iterations.
        auto target = MakeLayer(true);
        state.ResumeTiming();
        Ops::TransferAttributes(source.GetRaw(), target.GetRaw(), "class");
        benchmark::DoNotOptimize(target.GetRaw());
    }
    // Put back so that this run's thread count does not stay set after it.
    Ops::SetParallelism(0);
    // Items are target polygons, 10,000 an iteration.
    state.SetItemsProcessed(state.iterations() * PerSide * PerSide);
}
// Wall time, since the main thread's CPU time would leave out the work done on other threads and
// hide the scaling.
BENCHMARK(BM_TransferAttributes)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
