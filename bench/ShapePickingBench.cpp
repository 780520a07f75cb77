// Picking of the shape drawing on every pointer move: the vertices (FindHoverPoints) and
// the segments (FindHoverSegments) near the pointer on a layer of 100,000 lines, with
// the 99th percentile of one move as a counter (target: under 1 ms), against shapely's
// STRtree nearest query on the same lines and pointer positions (the peer's time is its
// own measurement of the queries, without Python's start).
#include "BenchSmoke.h"

#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <vector>

namespace {

using Point = Geometry::Point3<double>;
using ZR::Spatial::Drawing::impl::ShapeDrawingImpl;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;

constexpr int LineCount = 100000;
constexpr int MoveCount = 2000;
// The pick tolerance of a view about 1.4 km across (a sixty-fourth of its diagonal).
constexpr double Tolerance = 30.0;

// Lines of 2 to 6 vertices, about 60 m per segment, over a 20 km square.
const std::vector<std::vector<Point>>& Lines() {
    // Built on the first call and then shared by reference, so both benchmarks work on the same
    // lines. The fixed seed keeps the data equal from run to run; the first call has to come
    // before a timed loop, as it does in both callers.
    static const std::vector<std::vector<Point>> lines = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> place(0.0, 20000.0);
        std::uniform_real_distribution<double> step(-60.0, 60.0);
        std::uniform_int_distribution<int> count(2, 6);
        std::vector<std::vector<Point>> made(LineCount);
        for (auto& line : made) {
            Point p{place(random), place(random), 0.0};
            // The count is drawn once, in the loop's initialiser. A point is stored before the
            // next step is drawn, so a count of 3 stores three points and draws three steps, the
            // last of which goes unused but still advances the generator for the following lines.
            for (int k = count(random); k > 0; --k) {
                line.push_back(p);
                // Each axis moves by at most 60, so a segment is at most about 85 long, and a line
                // that starts near the border may leave the square.
                p = {p.x + step(random), p.y + step(random), 0.0};
            }
        }
        return made;
    }();
    return lines;
}

const std::vector<Point>& Pointers() {
    // A seed different from that of the lines, so the pointers do not repeat the lines' starting
    // points.
    static const std::vector<Point> pointers = [] {
        std::mt19937 random(9);
        std::uniform_real_distribution<double> place(0.0, 20000.0);
        std::vector<Point> made(MoveCount);
        for (Point& p : made)
            p = {place(random), place(random), 0.0};
        return made;
    }();
    return pointers;
}

// The drawing with its picking open to the benchmark.
class PickingDrawing final : public ShapeDrawingImpl {
public:
    // Sets the position directly and runs both searches, without going through a pointer event.
    // Their results stay in the drawing, where Hits reads them.
    void Pick(const Point& at) {
        pointer = at;
        FindHoverPoints();
        FindHoverSegments();
    }
    std::size_t Hits() const { return hoverPoints.size() + hoverSegments.size(); }

private:
    // Private, so the drawing cannot be a local variable or be deleted directly; Core::MakeObject
    // creates it and the returned pointer holds it.
    ~PickingDrawing() override = default;
};

void BM_PickOnPointerMove(benchmark::State& state) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(2);
    for (const auto& line : Lines())
        layer->AddShapeObject(std::span<const Point>(line));
    auto drawing = Core::MakeObject<PickingDrawing>();
    drawing->AddShapeLayer(
        Core::Ptr<ZR::Interfaces::IShapeLayer>(static_cast<ZR::Interfaces::IShapeLayer*>(layer.GetRaw())));
    // The tolerance is static and so shared by every drawing in the process. The old value is put
    // back after the loop, or later benchmarks would pick with this one.
    const double previous = ShapeDrawingImpl::pickTolerance;
    ShapeDrawingImpl::pickTolerance = Tolerance;
    std::vector<double> micros;
    std::size_t hits = 0, moves = 0;
    for (auto _ : state) {
        // The index wraps, so move 2000 uses position 0 again. The same counter later divides the
        // hits.
        const Point& at = Pointers()[moves++ % Pointers().size()];
        // This clock covers Pick alone. The time the library reports for an iteration also holds
        // the bookkeeping below.
        const auto start = std::chrono::steady_clock::now();
        drawing->Pick(at);
        // The end time is read while the argument is evaluated, before push_back runs, so a
        // growing vector does not show in the percentiles.
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        hits += drawing->Hits();
    }
    ShapeDrawingImpl::pickTolerance = previous;
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        // With 2000 sorted times the index is 1980, which leaves 19 slower moves above it; with a
        // single time the index is 0.
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    // The lower bound of 1 avoids dividing by zero when the loop made no pass.
    state.counters["hits_per_move"] = static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(moves, 1));
}

// Takes the two files as arguments and prints total, median and 99th percentile in seconds, in the
// order the benchmark reads them. Building the tree is left out of the times. Each query asks for
// the nearest line, with no tolerance.
const char PeerScript[] = R"(import sys, time, warnings
warnings.simplefilter("ignore")
from shapely.geometry import LineString, Point
from shapely.strtree import STRtree
lines = []
for row in open(sys.argv[1]):
    v = [float(t) for t in row.split()]
    lines.append(LineString(list(zip(v[0::2], v[1::2]))))
pointers = []
for row in open(sys.argv[2]):
    x, y = (float(t) for t in row.split())
    pointers.append(Point(x, y))
tree = STRtree(lines)
times = []
for p in pointers:
    start = time.perf_counter()
    tree.nearest(p)
    times.append(time.perf_counter() - start)
times.sort()
print(sum(times), times[len(times) // 2], times[len(times) * 99 // 100])
)";

void BM_ShapelyStrTreeNearest(benchmark::State& state) {
    ZrTesting::TempFolder folder;
    {
        // The inner block closes the file, and so flushes it, before the script opens it.
        std::ofstream out(folder.Path() / "lines.txt");
        // Seventeen significant digits bring a double back exactly, so the peer gets the same
        // coordinates.
        out.precision(17);
        for (const auto& line : Lines()) {
            for (const Point& p : line)
                out << p.x << ' ' << p.y << ' ';
            out << '\n';
        }
    }
    {
        std::ofstream out(folder.Path() / "pointers.txt");
        out.precision(17);
        for (const Point& p : Pointers())
            out << p.x << ' ' << p.y << '\n';
    }
    { std::ofstream(folder.Path() / "peer.py") << PeerScript; }
    double median = 0.0, p99 = 0.0;
    for (auto _ : state) {
        // One pass runs the whole script, which means all 2000 queries.
        const auto result =
            ZrTesting::RunCommand({"/usr/bin/python3", (folder.Path() / "peer.py").string(),
                                   (folder.Path() / "lines.txt").string(), (folder.Path() / "pointers.txt").string()});
        if (result.status != 0) {
            state.SkipWithError("shapely failed");
            return;
        }
        std::istringstream text(result.output);
        double seconds = 0.0;
        text >> seconds >> median >> p99;
        // The mean time of one query: a total of 0.02 s is reported as 10 microseconds.
        state.SetIterationTime(seconds / MoveCount);
    }
    state.counters["p50_us"] = median * 1e6;
    state.counters["p99_us"] = p99 * 1e6;
}

BENCHMARK(BM_PickOnPointerMove)->Unit(benchmark::kMicrosecond)->Iterations(ZrBench::Runs(MoveCount));
// Manual time makes the library report the script's own measurement; real or CPU time would
// describe the child process's start or miss its work.
BENCHMARK(BM_ShapelyStrTreeNearest)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(ZrBench::Runs(1));

} // namespace
