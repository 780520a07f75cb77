// The map engine's geometry: BuildLayerGeometry over a polygon layer of 100,000 shapes
// (10,000 in the smoke run) at three zoom levels; ear clipping against CGAL's constrained
// Delaunay triangulation on the same rings; thinning against GEOS's simplification through
// shapely on the same lines (the peer's time is its own measurement of the simplify calls,
// without Python's start and the reading of the lines).
#include "BenchSmoke.h"

#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/Shape/LayerGeometry.h>
#include <ZR/Spatial/Algorithm/ComposedPolygon.h>
#include <ZR/Spatial/Algorithm/Earcut.h>
#include <ZR/Spatial/Algorithm/Triangulation.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Point = Geometry::Point3<double>;
using Ring = std::vector<Point>;
using ZR::Spatial::Shape::ShapePart;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using Camera = ZR::Renderers::GraphicsEngine::impl::Camera;
using ZR::Renderers::Georeference::WorldGeoreferencer;

// The sixteenth digit on is cut off, which does no harm here: Star closes a ring by copying its
// first point and never relies on the sine and cosine of a full turn.
constexpr double Pi = 3.14159265358979;

// A star-shaped ring of n points around (cx, cy), radii between low and high, closed.
Ring Star(std::mt19937& random, double cx, double cy, double low, double high, int n) {
    // The angles rise evenly and only the radius is random, so with low above zero the ring cannot
    // cross itself. For n = 24 the step is 15 degrees.
    std::uniform_real_distribution<double> radius(low, high);
    Ring ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * Pi * i / n;
        const double r = radius(random);
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 100.0});
    }
    // A copy of the first point closes the ring exactly, where computing the point at 2 Pi would
    // miss it by rounding. The ring therefore holds n + 1 points, 25 for n = 24.
    ring.push_back(ring.front());
    return ring;
}

// Star makes the outer ring and the holes alike, so both run counterclockwise and the winding does
// not tell a hole from an outer ring.
struct Polygon {
    Ring outer;
    std::vector<Ring> holes;
};

// 100,000 polygons of 24 points on a 10 m grid of 316 x 317 cells (10,000 on 100 x 100);
// every fifth with a hole.
const int PolygonCount = ZrBench::Sized(100000, 10000);
// Must stay below PolygonCount, since constants in one source file are initialised in the order of
// their definition. For 100,000 the root 316.2 is cut to 316, which leaves a 317th row that is
// only partly filled.
const int GridColumns = static_cast<int>(std::sqrt(static_cast<double>(PolygonCount)));
constexpr double GridX = 400000.0, GridY = 109000.0, Cell = 10.0;

// Built on the first call and shared afterwards. The fixed seed gives the same shapes on every run
// with the same standard library.
const std::vector<Polygon>& Polygons() {
    static const std::vector<Polygon> polygons = [] {
        std::mt19937 random(106);
        std::vector<Polygon> result;
        result.reserve(PolygonCount);
        for (int k = 0; k < PolygonCount; ++k) {
            // Cells fill row by row: with 316 columns, k = 1000 falls in column 52 of row 3, so
            // its centre is (400520, 109030).
            const double cx = GridX + Cell * (k % GridColumns), cy = GridY + Cell * (k / GridColumns);
            // Radii up to 4.5 stay within half a cell of 10, so neighbours never touch. The outer
            // edges come no nearer to the centre than about 2.97, which keeps a hole with radii up
            // to 2.0 wholly inside.
            Polygon p{Star(random, cx, cy, 3.0, 4.5, 24), {}};
            if (k % 5 == 0)
                p.holes.push_back(Star(random, cx, cy, 1.0, 2.0, 8));
            result.push_back(std::move(p));
        }
        return result;
    }();
    return polygons;
}

// All callers share this one layer, so the three zoom levels are measured on the same object and
// its filling is paid for once.
Core::Ptr<ShapeLayerImpl> Layer() {
    static const Core::Ptr<ShapeLayerImpl> layer = [] {
        auto created = Core::MakeObject<ShapeLayerImpl>(3);
        for (const Polygon& polygon : Polygons()) {
            // The outer ring goes in first and its holes follow. parts.back() is then the hole
            // just added, so the mark never lands on the outer ring.
            std::vector<ShapePart> parts{ShapePart(polygon.outer)};
            for (const Ring& hole : polygon.holes) {
                parts.emplace_back(hole);
                parts.back().MarkHole(1);
            }
            created->AddShapeObject(parts, {});
        }
        return created;
    }();
    return layer;
}

// The views look at the middle of the grid. At 1920 x 1080 pixels zoom 0 shows about 2,000
// shapes, zoom 1 about 16,000, zoom 2 the whole layer.
void BM_BuildLayerGeometry(benchmark::State& state) {
    // The benchmark's argument is the index into this array, so the registration below may pass
    // only 0, 1 and 2. The distances come to -307.2, -819.2 and -2048.
    const double distances[3] = {-512.0 * 0.6, -512.0 * 1.6, -512.0 * 4.0};
    auto layer = Layer();
    auto camera = Core::MakeObject<Camera>();
    const double z = distances[state.range(0)];
    camera->SetPosition(0.0, 0.0, z);
    camera->LookAt({0.0, 0.0, z}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    camera->SetViewport(1920, 1080);
    auto geo = Core::MakeObject<WorldGeoreferencer>(camera);
    // Half the grid's width, 1580 for 316 columns, serves for both axes because the grid is almost
    // square. The origin becomes (401580, 110580).
    const double middle = Cell * GridColumns / 2.0;
    geo->SetOrigin({GridX + middle, GridY + middle, 0.0});
    geo->SetScale({0.5, -0.5, -0.5});
    std::size_t parts = 0, triangles = 0;
    for (auto _ : state) {
        // Fresh vectors in every run keep one run's results out of the next and make their growth
        // part of the measured time.
        std::vector<ShapePart> built;
        std::vector<ZR::Structures::_STYLE*> styles;
        std::vector<ZR::Structures::_STYLE> records;
        ZR::Renderers::Shape::BuildLayerGeometry(layer, geo, camera, 96, camera->GetPosition(), built, styles, records);
        parts = built.size();
        triangles = 0;
        for (const ShapePart& part : built)
            triangles += part.Indexes.size() / 3;
        benchmark::DoNotOptimize(built.data());
    }
    // A view that misses the layer would otherwise pass as a very fast run.
    if (triangles == 0)
        state.SkipWithError("no shape was built");
    state.counters["parts"] = static_cast<double>(parts);
    state.counters["triangles"] = static_cast<double>(triangles);
}

// 10,000 rings of 64 points (1,000 in the smoke run), every other with two holes of 12.
const std::vector<Polygon>& TriangulationRings() {
    // Both triangulation benchmarks read these same rings. Holes at x = -25 and 25 with radii up
    // to 9 reach at most 34 from the centre, well inside an outer ring that starts at 60, and stay
    // 32 apart from each other. A triangulation without added points has 62 triangles for a plain
    // ring and 64 + 24 + 4 - 2 = 90 for one with two holes, or 760,000 for the full set.
    static const std::vector<Polygon> polygons = [] {
        std::mt19937 random(7);
        std::vector<Polygon> result;
        for (int k = 0, count = ZrBench::Sized(10000, 1000); k < count; ++k) {
            Polygon p{Star(random, 0.0, 0.0, 60.0, 100.0, 64), {}};
            if (k % 2 == 0) {
                p.holes.push_back(Star(random, -25.0, 0.0, 4.0, 9.0, 12));
                p.holes.push_back(Star(random, 25.0, 0.0, 4.0, 9.0, 12));
            }
            result.push_back(std::move(p));
        }
        return result;
    }();
    return polygons;
}

void BM_Earcut(benchmark::State& state) {
    std::size_t triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        std::vector<std::int32_t> indices;
        for (const Polygon& polygon : TriangulationRings()) {
            // The views only point into the rings, which live in a static vector and so outlast
            // the call.
            std::vector<Geometry::PolygonView<Point>> holes;
            for (const Ring& hole : polygon.holes)
                holes.push_back({hole.data(), hole.size()});
            // Clearing keeps the allocated memory, so one buffer serves all polygons of a run.
            indices.clear();
            Geometry::Earcut(indices, Geometry::PolygonView<Point>{polygon.outer.data(), polygon.outer.size()}, holes);
            triangles += indices.size() / 3;
        }
    }
    if (triangles == 0)
        state.SkipWithError("no triangle");
    state.counters["triangles"] = static_cast<double>(triangles);
}

// Walks the same polygons in the same order as BM_Earcut, so that times and triangle counts can be
// compared directly.
void BM_CgalConstrainedDelaunay(benchmark::State& state) {
    std::size_t triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        for (const Polygon& polygon : TriangulationRings()) {
            std::vector<ZR::Spatial::Shape::RingSpan> holes;
            for (const Ring& hole : polygon.holes)
                holes.emplace_back(hole);
            triangles += ZR::Spatial::Shape::TriangulatePolygon(polygon.outer, holes).size() / 3;
        }
    }
    if (triangles == 0)
        state.SkipWithError("no triangle");
    state.counters["triangles"] = static_cast<double>(triangles);
}

// 2,000 wandering lines (200 in the smoke run) of 5,000 points each, steps of about half a unit.
const std::vector<ShapePart>& Lines() {
    static const std::vector<ShapePart> lines = [] {
        std::mt19937 random(11);
        std::normal_distribution<double> step(0.0, 0.5);
        std::vector<ShapePart> result;
        for (int k = 0, count = ZrBench::Sized(2000, 200); k < count; ++k) {
            std::vector<Point> points;
            double x = 0, y = 0;
            for (int i = 0; i < 5000; ++i) {
                // The step is drawn for x first and then for y, so swapping these two lines would
                // change every line. x advances 0.4 on average, about 2,000 units over a whole
                // line, while y wanders freely.
                x += 0.4 + step(random) * 0.2;
                y += step(random);
                points.push_back({x, y, 0.0});
            }
            result.emplace_back(points);
        }
        return result;
    }();
    return lines;
}

// The tolerance at 96 DPI and z -512: 1.44 scene units.
const double Tolerance = ZR::Renderers::Shape::ThinningTolerance(96, -512.0);

void BM_ThinLines(benchmark::State& state) {
    std::size_t kept = 0;
    for (auto _ : state) {
        // ThinPart shortens the line in place, so each run needs an untouched copy. Without it the
        // second run would thin lines that are already thinned. The copy is made while the clock
        // stands still.
        state.PauseTiming();
        std::vector<ShapePart> lines = Lines();
        state.ResumeTiming();
        kept = 0;
        for (ShapePart& line : lines) {
            ZR::Renderers::Shape::ThinPart(line, Tolerance);
            kept += line.Points.size();
        }
    }
    if (kept == 0)
        state.SkipWithError("no point kept");
    state.counters["kept"] = static_cast<double>(kept);
}

// Takes the file of lines and the tolerance as arguments and prints the seconds and the number of
// points kept. The last piece of the split is dropped because a separator also follows the last
// line, leaving an empty piece. The clock starts after all lines are parsed and stops before the
// points are counted.
const char PeerScript[] = R"(import sys, time
from shapely import wkb
lines = [wkb.loads(b) for b in open(sys.argv[1], 'rb').read().split(b'\n---\n')[:-1]]
tolerance = float(sys.argv[2])
start = time.perf_counter()
simple = [line.simplify(tolerance, preserve_topology=False) for line in lines]
seconds = time.perf_counter() - start
print(seconds, sum(len(s.coords) for s in simple))
)";

// Writes one line as well-known binary: byte order 1 for little-endian, type 2 for a line string,
// the point count, then pairs of doubles. The values are copied straight from memory, so the
// machine must itself be little-endian. Type 2 has no z, which is why only x and y follow. A line
// of 5,000 points takes 9 + 80,000 bytes plus the separator.
void AppendLineWkb(std::string& out, const std::vector<Point>& points) {
    auto put = [&](const void* data, std::size_t size) { out.append(static_cast<const char*>(data), size); };
    const std::uint8_t order = 1;
    const std::uint32_t type = 2, count = static_cast<std::uint32_t>(points.size());
    put(&order, 1);
    put(&type, 4);
    put(&count, 4);
    for (const Point& p : points) {
        put(&p.x, 8);
        put(&p.y, 8);
    }
    out += "\n---\n";
}

void BM_ShapelySimplify(benchmark::State& state) {
    ZrTesting::TempFolder folder;
    std::string bytes;
    // Both files are written once, ahead of the loop. Each stream is a temporary that closes at
    // the end of its statement, so the data is on file before Python opens it.
    for (const ShapePart& line : Lines())
        AppendLineWkb(bytes, line.Points);
    { std::ofstream(folder.Path() / "lines.wkb", std::ios::binary) << bytes; }
    { std::ofstream(folder.Path() / "peer.py") << PeerScript; }
    char tolerance[32];
    // to_chars gives the shortest text that reads back as the same double, so the script gets
    // exactly the tolerance of BM_ThinLines. It writes no terminating zero, hence the string built
    // from start and end.
    const auto end = std::to_chars(tolerance, tolerance + sizeof tolerance, Tolerance).ptr;
    double kept = 0;
    for (auto _ : state) {
        auto result = ZrTesting::RunCommand({"/usr/bin/python3", (folder.Path() / "peer.py").string(),
                                             (folder.Path() / "lines.wkb").string(), std::string(tolerance, end)});
        if (result.status != 0) {
            state.SkipWithError("shapely failed");
            return;
        }
        std::istringstream text(result.output);
        double seconds = 0;
        text >> seconds >> kept;
        if (kept == 0) {
            state.SkipWithError("shapely kept no point");
            return;
        }
        // Hands over the script's own time, which counts only because the benchmark is registered
        // with UseManualTime.
        state.SetIterationTime(seconds);
    }
    state.counters["kept"] = kept;
}

BENCHMARK(BM_BuildLayerGeometry)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_Earcut)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5));
BENCHMARK(BM_CgalConstrainedDelaunay)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5));
BENCHMARK(BM_ThinLines)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5));
BENCHMARK(BM_ShapelySimplify)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(ZrBench::Runs(3));

} // namespace
