// Polygon intersection through ZR.Spatial against Clipper called directly on the same rings.
#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <ZR/Spatial/Exports.h>

#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using Point = Geometry::Point3<double>;
using Ring = std::vector<Point>;
using Rings = std::vector<Ring>;

// Coordinates in the range of a national projected grid, as the system meets them.
constexpr double OriginX = 500000.0;
constexpr double OriginY = 100000.0;

// A closed star-like ring: a circle whose radius wobbles, so two of them cross often.
Ring Wobbly(std::size_t vertices, double cx, double cy, double radius, int waves, double amplitude) {
    // vertices must be at least 1, because the closing step at the end reads ring.front(). waves
    // is a whole number, so the radius ends the turn where it began it and the closing edge makes
    // no step.
    Ring ring;
    ring.reserve(vertices + 1);
    for (std::size_t i = 0; i < vertices; ++i) {
        double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(vertices);
        // With radius 1000 and amplitude 0.1 the radius swings between 900 and 1100. An amplitude
        // below 1 keeps r positive, so each angle has a single radius and the ring does not cross
        // itself.
        double r = radius * (1.0 + amplitude * std::sin(waves * angle));
        double x = OriginX + cx + r * std::cos(angle);
        double y = OriginY + cy + r * std::sin(angle);
        // The heights lie on one tilted plane: 1000 units east of the origin gives 310, 1000 units
        // north gives 320.
        ring.push_back({x, y, 300.0 + 0.01 * (x - OriginX) + 0.02 * (y - OriginY)});
    }
    // Copying the first point closes the ring exactly. Computing it again at the full angle would
    // leave a rounding difference, as sin(2 * pi) is not quite 0 in floating point.
    ring.push_back(ring.front());
    return ring;
}

// The squares stay apart only while size is less than spacing: 8 and 10 leave gaps of 2. With
// perSide 100 this makes 10,000 rings over an area of 998 by 998.
Rings Squares(int perSide, double size, double spacing) {
    Rings squares;
    squares.reserve(static_cast<std::size_t>(perSide * perSide));
    for (int i = 0; i < perSide; ++i)
        for (int j = 0; j < perSide; ++j) {
            double x = OriginX + i * spacing;
            double y = OriginY + j * spacing;
            // Corners run counterclockwise, with the first repeated to close the ring. The square
            // rises by 1 from its south edge to its north edge.
            squares.push_back({{x, y, 300.0},
                               {x + size, y, 300.0},
                               {x + size, y + size, 301.0},
                               {x, y + size, 301.0},
                               {x, y, 300.0}});
        }
    return squares;
}

// The result only points into the rings and owns nothing, so the rings must outlive it and must
// not be resized. Size is in bytes, not in points.
std::vector<Core::SizedPointer> Pointers(const Rings& rings) {
    std::vector<Core::SizedPointer> pointers;
    pointers.reserve(rings.size());
    for (const Ring& ring : rings)
        pointers.push_back({ring.data(), ring.size() * sizeof(Point)});
    return pointers;
}

// Clipper works on integers, so four decimals are kept and the rest is cut off toward zero:
// 500000.12345 becomes 5000001234. Such values do not fit in 32 bits, so cInt has to be the 64-bit
// type. Heights are dropped.
ClipperLib::Paths ToPaths(const Rings& rings) {
    ClipperLib::Paths paths;
    paths.reserve(rings.size());
    for (const Ring& ring : rings) {
        ClipperLib::Path& path = paths.emplace_back();
        path.reserve(ring.size());
        for (const Point& p : ring)
            path.emplace_back(static_cast<ClipperLib::cInt>(p.x * 10000.0),
                              static_cast<ClipperLib::cInt>(p.y * 10000.0));
    }
    return paths;
}

// Dividing by the same 10000 that ToPaths multiplies by restores the units; the two factors must
// change together. The height is not known after clipping and is set to 0.
Rings FromPaths(const ClipperLib::Paths& paths) {
    Rings rings;
    rings.reserve(paths.size());
    for (const ClipperLib::Path& path : paths) {
        Ring& ring = rings.emplace_back();
        ring.reserve(path.size() + 1);
        for (const ClipperLib::IntPoint& p : path)
            ring.push_back({static_cast<double>(p.X) / 10000.0, static_cast<double>(p.Y) / 10000.0, 0.0});
        // Clipper leaves the closing edge implicit, so the first point is repeated here: a square
        // of four vertices comes back as five points. front() needs a path that is not empty.
        ring.push_back(ring.front());
    }
    return rings;
}

struct Case {
    Rings subject;
    Rings clip;
};

const Case& Polygons() {
    // Built on the first call and then shared by the three polygon benchmarks. The wrappers fetch
    // it before the timed loop starts, so its cost is not measured.
    static const Case c{{Wobbly(10000, 0, 0, 1000, 37, 0.1)}, {Wobbly(10000, 300, 200, 1000, 53, 0.1)}};
    return c;
}

const Case& SmallSquares() {
    // The clip ring is centred on the grid with radii from 340 to 460, so squares near the middle
    // survive whole, those on its edge are cut and those in the grid's corners vanish.
    static const Case c{Squares(100, 8, 10), {Wobbly(10000, 500, 500, 400, 23, 0.15)}};
    return c;
}

void Layer(benchmark::State& state, const Case& c) {
    // The pointer lists are made once, outside the timed loop; they refer to the rings of c, which
    // live in static storage.
    auto subject = Pointers(c.subject);
    auto clip = Pointers(c.clip);
    std::size_t points = 0;
    for (auto _ : state) {
        Core::Ptr<ZR::Interfaces::IPoint3dArrayContainer> result;
        Core::Ptr<Core::IErrorCode> error;
        if (!ZRSpatial_Intersect(subject.data(), subject.size(), nullptr, 0, clip.data(), clip.size(), nullptr, 0,
                                 result.GetAddressOf(), error.GetAddressOf())) {
            // SkipWithError does not leave the loop by itself, hence the return. The message is
            // read before error goes out of scope.
            state.SkipWithError(error->GetMessage());
            return;
        }
        // Starting from 0 in each iteration makes the counter show the points of one result, not
        // the sum over the iterations.
        points = 0;
        for (std::uint64_t i = 0; i < result->GetCount(); ++i) {
            Core::SizedPointer ring{};
            result->GetArray(i, &ring, nullptr);
            // Size is in bytes, so it is divided by the size of a point, the reverse of what
            // Pointers does.
            points += ring.Size / sizeof(Point);
        }
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(points);
}

// What a caller of Clipper does itself: convert the rings, clip, convert back.
void ClipperDirect(benchmark::State& state, const Case& c) {
    std::size_t points = 0;
    for (auto _ : state) {
        ClipperLib::Paths solution;
        {
            // The inner scope destroys the clipper before the rings are converted back. ToPaths
            // runs inside the loop, so the conversion is part of the measured time.
            ClipperLib::Clipper clipper;
            clipper.AddPaths(ToPaths(c.subject), ClipperLib::ptSubject, true);
            clipper.AddPaths(ToPaths(c.clip), ClipperLib::ptClip, true);
            clipper.Execute(ClipperLib::ctIntersection, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        }
        Rings rings = FromPaths(solution);
        points = 0;
        for (const Ring& ring : rings)
            points += ring.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(points);
}

// Clipper's own run alone, on paths converted beforehand.
void ClipperExecuteOnly(benchmark::State& state, const Case& c) {
    ClipperLib::Paths subject = ToPaths(c.subject);
    ClipperLib::Paths clip = ToPaths(c.clip);
    for (auto _ : state) {
        // A new clipper for each iteration: paths added to an old one would pile up on those of
        // the iteration before.
        ClipperLib::Clipper clipper;
        clipper.AddPaths(subject, ClipperLib::ptSubject, true);
        clipper.AddPaths(clip, ClipperLib::ptClip, true);
        ClipperLib::Paths solution;
        clipper.Execute(ClipperLib::ctIntersection, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        benchmark::DoNotOptimize(solution.data());
    }
}

void BM_IntersectPolygons_Layer(benchmark::State& state) { Layer(state, Polygons()); }
void BM_IntersectPolygons_ClipperDirect(benchmark::State& state) { ClipperDirect(state, Polygons()); }
void BM_IntersectPolygons_ClipperExecuteOnly(benchmark::State& state) { ClipperExecuteOnly(state, Polygons()); }
void BM_IntersectSquares_Layer(benchmark::State& state) { Layer(state, SmallSquares()); }
void BM_IntersectSquares_ClipperDirect(benchmark::State& state) { ClipperDirect(state, SmallSquares()); }
void BM_IntersectSquares_ClipperExecuteOnly(benchmark::State& state) { ClipperExecuteOnly(state, SmallSquares()); }

} // namespace

BENCHMARK(BM_IntersectPolygons_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectPolygons_ClipperDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectPolygons_ClipperExecuteOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectSquares_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectSquares_ClipperDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectSquares_ClipperExecuteOnly)->Unit(benchmark::kMillisecond);
