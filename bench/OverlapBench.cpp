// Object-wise intersection and area overlap of two 10,000-polygon layers, from 1 to 15
// threads, against the SQLite dialect of GDAL (SpatiaLite's ST_Intersection over the
// GeoPackage R-trees) on the same layers. The peer's time is its whole ogr2ogr run
// writing an in-memory result, the GeoPackage written beforehand.
#include "BenchSmoke.h"

#include <ZR/Spatial/Shape/Intersection/ObjectIntersection.h>
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Point = Geometry::Point3<double>;
using Ring = std::vector<Point>;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using LayerValue = ZR::Api::Spatial::Shape::ShapeLayer;
namespace Ops = ZR::Spatial::Shape::Intersection;

constexpr int PerSide = 100; // 10,000 polygons per layer
// The corner both grids start from. With 100 cells of 10 units the squares span 500000 to 500998
// in x.
constexpr double OriginX = 500000.0;
constexpr double OriginY = 100000.0;

// Plain input shared by MakeLayer and WriteCsv, so both sides work on the same shapes. Each ring
// is closed: its last point repeats the first.
struct Polygon {
    Ring outer;
    std::vector<Ring> holes;
};

// A: squares on a grid, every fifth with a hole; B: hexagons shifted half a cell, each
// meeting up to four squares and overlapping its neighbours a little.
std::vector<Polygon> Squares() {
    std::vector<Polygon> polygons;
    for (int i = 0; i < PerSide; ++i)
        for (int j = 0; j < PerSide; ++j) {
            // Cells are 10 units apart and squares 8 wide, which leaves a gap of 2, so squares
            // never touch each other.
            const double x = OriginX + 10.0 * i, y = OriginY + 10.0 * j, z = 300.0 + 0.01 * i;
            Polygon& p = polygons.emplace_back();
            p.outer = {{x, y, z}, {x + 8, y, z}, {x + 8, y + 8, z}, {x, y + 8, z}, {x, y, z}};
            // Holds for 20 cells in each row of 100, so 2,000 squares have a hole. It is 4 by 4
            // and runs clockwise against the counter-clockwise outer ring, leaving an area of 64 -
            // 16 = 48.
            if ((i + j) % 5 == 0)
                p.holes.push_back(
                    {{x + 2, y + 2, z}, {x + 2, y + 6, z}, {x + 6, y + 6, z}, {x + 6, y + 2, z}, {x + 2, y + 2, z}});
        }
    return polygons;
}

std::vector<Polygon> Hexagons() {
    std::vector<Polygon> polygons;
    for (int i = 0; i < PerSide; ++i)
        for (int j = 0; j < PerSide; ++j) {
            // The centre lies in the middle of the gaps, at 9 where squares end at 8 and start
            // again at 10, so an inner hexagon reaches the corners of four squares.
            const double cx = OriginX + 10.0 * i + 9.0, cy = OriginY + 10.0 * j + 9.0, z = 310.0 + 0.01 * j;
            Polygon& p = polygons.emplace_back();
            for (int k = 0; k < 6; ++k) {
                // The turn of 0.3 radians keeps the hexagon's edges from running parallel to the
                // squares' sides.
                const double angle = 0.3 + std::numbers::pi * k / 3.0;
                // Rounded to three decimals: the first corner of the first hexagon is at x =
                // 500009 + 5.254 = 500014.254.
                p.outer.push_back({std::round((cx + 5.5 * std::cos(angle)) * 1000) / 1000,
                                   std::round((cy + 5.5 * std::sin(angle)) * 1000) / 1000, z});
            }
            // Copies the first point instead of computing a seventh, so the ring closes exactly
            // whatever the rounding did.
            p.outer.push_back(p.outer.front());
        }
    return polygons;
}

Core::Ptr<ShapeLayerImpl> MakeLayer(const std::vector<Polygon>& polygons, const char* name) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->SetName(name);
    auto* id = layer->AddHeaderObject("id", static_cast<std::int32_t>(::Data::Structures::ValueType::Int64));
    // All objects are inserted between this call and EndShapeInsertion.
    layer->BeginShapeInsertion();
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        ZR::Spatial::Shape::impl::PolygonDescription description{polygons[k].outer, {}};
        for (const Ring& hole : polygons[k].holes)
            description.Holes.emplace_back(hole);
        // The id is the position in the list, the same number WriteCsv writes, so results of both
        // sides can be matched by it.
        layer->InsertShapeObject(description)
            ->SetAttributeValue(id, ::Data::Variant(static_cast<std::int64_t>(k)), false);
    }
    layer->EndShapeInsertion();
    return layer;
}

void WriteCsv(const std::vector<Polygon>& polygons, const std::filesystem::path& path) {
    std::ofstream out(path);
    // 17 significant digits are enough for a double to survive the trip through text unchanged.
    out.precision(17);
    // Writes one ring as "(x y,x y,...)". z is left out, so the peer gets two-dimensional
    // polygons.
    auto ring = [&](const Ring& r) {
        out << '(';
        for (std::size_t i = 0; i < r.size(); ++i)
            out << (i ? "," : "") << r[i].x << ' ' << r[i].y;
        out << ')';
    };
    out << "id,WKT\n";
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        // The WKT is put in quotes because its commas would otherwise split the CSV field.
        out << k << ",\"POLYGON (";
        ring(polygons[k].outer);
        for (const Ring& hole : polygons[k].holes) {
            out << ',';
            ring(hole);
        }
        out << ")\"\n";
    }
}

// The lists are declared before the layers built from them, as members are initialised in that
// order. They are kept because BM_EvaluateAreaIntersect rebuilds layer A from them and
// BM_SqliteDialect writes them out.
struct Fixture {
    std::vector<Polygon> a = Squares();
    std::vector<Polygon> b = Hexagons();
    Core::Ptr<ShapeLayerImpl> layerA = MakeLayer(a, "A");
    Core::Ptr<ShapeLayerImpl> layerB = MakeLayer(b, "B");
};

// Built on the first call and then shared; the benchmarks call it before their loops, so building
// it is not timed.
Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void BM_Intersect(benchmark::State& state) {
    Fixture& data = Data();
    Ops::SetParallelism(static_cast<unsigned>(state.range(0)));
    std::int32_t shapes = 0;
    for (auto _ : state)
        shapes = Ops::Intersect(LayerValue(data.layerA.GetRaw()), LayerValue(data.layerB.GetRaw()), false, false)
                     ->GetShapeObjectCount();
    // The setting outlives this function, so it is put back to 0 rather than left for whatever
    // runs next.
    Ops::SetParallelism(0);
    state.counters["shapes"] = shapes;
}

// Three-layer form without B: the share of each square covered by the hexagons.
void BM_EvaluateAreaIntersect(benchmark::State& state) {
    Fixture& data = Data();
    Ops::SetParallelism(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets its own layer A, built with the clock stopped, so nothing the call
        // may store in it reaches the next iteration.
        auto a = MakeLayer(data.a, "A");
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            Ops::EvaluateAreaIntersect(LayerValue(a.GetRaw()), LayerValue(), LayerValue(data.layerB.GetRaw())));
    }
    Ops::SetParallelism(0);
}

// The same per-square results through SpatiaLite: candidates from the R-tree of each
// GeoPackage table, the hexagons met unioned and intersected with the square.
const char* const IntersectSql =
    "SELECT a.id AS id, ST_Intersection(a.geom, ST_Union(b.geom)) AS geom FROM a "
    "JOIN rtree_a_geom ra ON ra.id = a.fid "
    "JOIN rtree_b_geom rb ON rb.minx <= ra.maxx AND rb.maxx >= ra.minx AND rb.miny <= ra.maxy AND rb.maxy >= ra.miny "
    "JOIN b ON b.fid = rb.id WHERE ST_Intersects(a.geom, b.geom) GROUP BY a.fid";
// The hexagons are unioned before the area is taken, so places where two of them overlap count
// once. The inner joins yield one row per square that meets a hexagon, and none for the others.
const char* const RatioSql =
    "SELECT a.id AS id, ST_Area(ST_Intersection(a.geom, ST_Union(b.geom))) / ST_Area(a.geom) AS ratio FROM a "
    "JOIN rtree_a_geom ra ON ra.id = a.fid "
    "JOIN rtree_b_geom rb ON rb.minx <= ra.maxx AND rb.maxx >= ra.minx AND rb.miny <= ra.maxy AND rb.maxy >= ra.miny "
    "JOIN b ON b.fid = rb.id WHERE ST_Intersects(a.geom, b.geom) GROUP BY a.fid";

void BM_SqliteDialect(benchmark::State& state, const char* sql) {
    Fixture& data = Data();
    ZrTesting::TempFolder folder;
    const std::string gpkg = (folder.Path() / "layers.gpkg").string();
    WriteCsv(data.a, folder.Path() / "a.csv");
    WriteCsv(data.b, folder.Path() / "b.csv");
    // Each CSV becomes a table named after its layer with the geometry column geom, which gives
    // the index tables rtree_a_geom and rtree_b_geom that the queries name.
    for (const char* name : {"a", "b"}) {
        std::vector<std::string> command{"ogr2ogr",
                                         "-f",
                                         "GPKG",
                                         "-nln",
                                         name,
                                         "-lco",
                                         "GEOMETRY_NAME=geom",
                                         "-nlt",
                                         "POLYGON",
                                         "-oo",
                                         "GEOM_POSSIBLE_NAMES=WKT",
                                         "-oo",
                                         "KEEP_GEOM_COLUMNS=NO"};
        // The first run creates the GeoPackage; the second must open it for update to add its
        // table beside the first.
        if (std::string(name) == "b")
            command.push_back("-update");
        // ogr2ogr takes the destination before the source.
        command.push_back(gpkg);
        command.push_back((folder.Path() / (std::string(name) + ".csv")).string());
        if (ZrTesting::RunCommand(command).status != 0) {
            state.SkipWithError("ogr2ogr could not write the GeoPackage");
            return;
        }
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result =
            ZrTesting::RunCommand({"ogr2ogr", "-f", "Memory", "out", gpkg, "-dialect", "SQLite", "-sql", sql});
        // Taken directly after the process ends, so the status check is not included.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (result.status != 0) {
            state.SkipWithError("ogr2ogr failed");
            return;
        }
        // With UseManualTime each iteration has to report its own time, in seconds.
        state.SetIterationTime(elapsed.count());
    }
}

// Each Arg is one run and reaches the function as state.range(0), the thread count.
BENCHMARK(BM_Intersect)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(5));
BENCHMARK(BM_EvaluateAreaIntersect)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(5));
// The captured query is passed as the sql argument. Manual time is needed because the work happens
// in a child process.
BENCHMARK_CAPTURE(BM_SqliteDialect, ST_Intersection, IntersectSql)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(3));
// The same setup with the ratio query, the counterpart of BM_EvaluateAreaIntersect; the GeoPackage
// is written anew for it.
BENCHMARK_CAPTURE(BM_SqliteDialect, AreaRatio, RatioSql)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(3));

} // namespace
