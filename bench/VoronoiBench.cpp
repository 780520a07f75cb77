// Delaunay triangles of 1,000,000 random points: the point-set triangulation (the dual of
// Boost.Polygon's Voronoi diagram on the integer grid) against GEOS's
// GEOSDelaunayTriangulation on the same points. Both runs include building their input
// and returning every triangle.
#include "BenchSmoke.h"

#include <ZR/Spatial/Algorithm/GeometryUtility.h>

#include <geos_c.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using Point = Geometry::Point3<double>;

// The points live in a function-local static that is refilled only when count differs from the
// size held. Both benchmarks pass the same argument, so they get the very same vector, and
// generation stays outside their timed loops. A call with another count refills the vector that
// earlier references still point to.
const std::vector<Point>& Points(std::size_t count) {
    static std::vector<Point> points;
    if (points.size() != count) {
        // The fixed seed makes a rebuild with the same library give the same points, so runs can
        // be compared.
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> x(500000.0, 510000.0), y(5200000.0, 5210000.0), z(300.0, 400.0);
        points.clear();
        for (std::size_t i = 0; i < count; ++i) {
            // Separate declarators fix the order of the draws: x first, then y, then z below.
            const double px = x(random), py = y(random);
            points.push_back({px, py, z(random)});
        }
    }
    return points;
}

void PointSetTriangulation(benchmark::State& state) {
    const auto& points = Points(static_cast<std::size_t>(state.range(0)));
    std::size_t triangles = 0;
    for (auto _ : state) {
        const auto result = Geometry::Utility::Triangulate(points);
        triangles = result.size();
        // Keeps the compiler from dropping a triangulation whose triangles are otherwise only
        // counted.
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

void GeosDelaunayTriangulation(benchmark::State& state) {
    const auto& points = Points(static_cast<std::size_t>(state.range(0)));
    GEOSContextHandle_t handle = GEOS_init_r();
    int triangles = 0;
    for (auto _ : state) {
        GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(handle, static_cast<unsigned>(points.size()), 3);
        for (unsigned i = 0; i < points.size(); ++i)
            GEOSCoordSeq_setXYZ_r(handle, sequence, i, points[i].x, points[i].y, points[i].z);
        // The line string takes ownership of the sequence, so the loop destroys input and result
        // but not the sequence. The line serves only to carry the vertices.
        GEOSGeometry* input = GEOSGeom_createLineString_r(handle, sequence);
        // Tolerance 0.0 turns snapping off, and the last 0 asks for triangles instead of edges, so
        // the number of geometries below is the number of triangles.
        GEOSGeometry* result = GEOSDelaunayTriangulation_r(handle, input, 0.0, 0);
        triangles = GEOSGetNumGeometries_r(handle, result);
        GEOSGeom_destroy_r(handle, result);
        GEOSGeom_destroy_r(handle, input);
    }
    GEOS_finish_r(handle);
    state.counters["triangles"] = triangles;
}

} // namespace

BENCHMARK(PointSetTriangulation)
    ->Arg(ZrBench::Sized(1000000, 10000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(5));
BENCHMARK(GeosDelaunayTriangulation)
    ->Arg(ZrBench::Sized(1000000, 10000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(5));
