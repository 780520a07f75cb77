#include <Geometry/ClipRings.h>

#include "ExactSegments.h"

#include <ZR/Spatial/Clipping/RingClipping.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace Geometry {

namespace {

// Clipper takes the ring: finite coordinates within its range after scaling.
bool Usable(const RingPoints& ring, const ZR::Spatial::Clipping::Grid& grid) {
    for (const Point3<double>& p : ring)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !grid.IsWithinRange(p.x) || !grid.IsWithinRange(p.y))
            return false;
    return true;
}

using GridPoint = ClipperLib::IntPoint;

// Whether the segments a-b and c-d have any point in common, exactly.
bool SegmentsMeet(const GridPoint& a, const GridPoint& b, const GridPoint& c, const GridPoint& d) {
    using ZR::Spatial::Clipping::InsideSegment;
    // Segments whose boxes are apart share no point.
    if (std::max(a.X, b.X) < std::min(c.X, d.X) || std::max(c.X, d.X) < std::min(a.X, b.X) ||
        std::max(a.Y, b.Y) < std::min(c.Y, d.Y) || std::max(c.Y, d.Y) < std::min(a.Y, b.Y))
        return false;
    return a == c || a == d || b == c || b == d || ZR::Spatial::Clipping::SegmentsCross(a, b, c, d) ||
           InsideSegment(a, c, d) || InsideSegment(b, c, d) || InsideSegment(c, a, b) || InsideSegment(d, a, b);
}

// Whether p lies nearer the segment a-b than the given number of grid steps.
bool NearerThan(const GridPoint& p, const GridPoint& a, const GridPoint& b, std::int64_t steps) {
    if (p.X < std::min(a.X, b.X) - steps || p.X > std::max(a.X, b.X) + steps || p.Y < std::min(a.Y, b.Y) - steps ||
        p.Y > std::max(a.Y, b.Y) + steps)
        return false;
    const double ex = static_cast<double>(b.X - a.X), ey = static_cast<double>(b.Y - a.Y);
    const double px = static_cast<double>(p.X - a.X), py = static_cast<double>(p.Y - a.Y);
    const double length = ex * ex + ey * ey, along = px * ex + py * ey;
    const double limit = static_cast<double>(steps * steps);
    if (along <= 0.0 || length == 0.0)
        return px * px + py * py < limit;
    if (along >= length) {
        const double qx = px - ex, qy = py - ey;
        return qx * qx + qy * qy < limit;
    }
    const double cross = px * ey - py * ex;
    return cross * cross < limit * length;
}

// In grid steps.
constexpr std::int64_t NearestStep = 4;

// The lone subject ring inside the lone clip rectangle that Clipper's intersection gives
// back as it is: on the grid its vertices differ, no three in a row lie on a line, no two
// edges meet but neighbours at their shared vertex, no vertex lies within a few steps of
// an edge it does not end, and every vertex lies inside the rectangle. Written closed and
// counter-clockwise, as Clipper gives outer rings; its first vertex may differ from
// Clipper's. Larger rings are left to Clipper.
bool KeptWhole(const RingPoints& ring, const RingPoints& clip, const ZR::Spatial::Clipping::Grid& grid,
               RingPoints& out) {
    constexpr std::size_t Largest = 64;
    if (clip.size() != 5 || ring.size() < 3 || ring.size() > Largest + 1 || !Usable(ring, grid) || !Usable(clip, grid))
        return false;
    // A rectangle: its four corners in turn, along axis-parallel edges.
    const double left = std::min({clip[0].x, clip[1].x, clip[2].x}),
                 right = std::max({clip[0].x, clip[1].x, clip[2].x});
    const double bottom = std::min({clip[0].y, clip[1].y, clip[2].y}),
                 top = std::max({clip[0].y, clip[1].y, clip[2].y});
    int corners = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (clip[i].x != clip[i + 1].x && clip[i].y != clip[i + 1].y)
            return false;
        const bool side = clip[i].x == left || clip[i].x == right, level = clip[i].y == bottom || clip[i].y == top;
        corners |= side && level ? 1 << ((clip[i].x == right ? 1 : 0) + (clip[i].y == top ? 2 : 0)) : 16;
    }
    if (corners != 15 || !(left < right) || !(bottom < top))
        return false;
    std::int64_t minX = grid.ToInteger(clip[0].x), maxX = minX, minY = grid.ToInteger(clip[0].y), maxY = minY;
    for (const Point3<double>& p : clip) {
        minX = std::min(minX, grid.ToInteger(p.x));
        maxX = std::max(maxX, grid.ToInteger(p.x));
        minY = std::min(minY, grid.ToInteger(p.y));
        maxY = std::max(maxY, grid.ToInteger(p.y));
    }
    std::size_t n = ring.size();
    GridPoint points[Largest + 1];
    for (std::size_t i = 0; i < n; ++i) {
        points[i] = {grid.ToInteger(ring[i].x), grid.ToInteger(ring[i].y)};
        if (points[i].X <= minX || points[i].X >= maxX || points[i].Y <= minY || points[i].Y >= maxY)
            return false;
    }
    // The closing vertex stands for the first (the point registered last for a grid point).
    const bool closed = points[n - 1] == points[0];
    if (closed)
        --n;
    if (n < 3 || n > Largest)
        return false;
    points[n] = points[0];
    for (std::size_t i = 0; i < n; ++i)
        if (ZR::Spatial::Clipping::Cross(points[i == 0 ? n - 1 : i - 1], points[i], points[i + 1]) == 0)
            return false;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = i + 2; k < n; ++k) {
            if (i == 0 && k == n - 1)
                continue;
            if (SegmentsMeet(points[i], points[i + 1], points[k], points[k + 1]))
                return false;
        }
    // Clipper rounds where its sweep meets edges: a vertex within a few grid steps of an
    // edge it does not end can come out moved or dropped.
    for (std::size_t v = 0; v < n; ++v)
        for (std::size_t e = 0; e < n; ++e)
            if (e != v && e + 1 != v && !(v == 0 && e == n - 1) &&
                NearerThan(points[v], points[e], points[e + 1], NearestStep))
                return false;
    __int128 area = 0;
    for (std::size_t i = 0; i < n; ++i)
        area +=
            static_cast<__int128>(points[i].X) * points[i + 1].Y - static_cast<__int128>(points[i + 1].X) * points[i].Y;
    out.clear();
    out.reserve(n + 1);
    out.push_back(closed ? ring[n] : ring[0]);
    out.insert(out.end(), ring.begin() + 1, ring.begin() + static_cast<std::ptrdiff_t>(n));
    if (area < 0)
        std::reverse(out.begin() + 1, out.end());
    out.push_back(out.front());
    return true;
}

} // namespace

std::vector<RingPoints> ClipRings(const std::vector<RingPoints>& a, const std::vector<RingPoints>& b,
                                  const std::vector<RingPoints>& c, const std::vector<RingPoints>& d) {
    using namespace ZR::Spatial::Clipping;
    for (const RingPoints& ring : c) {
        if (ring.size() < 3)
            throw std::runtime_error("Expected at least 3 points");
        if (!(ring.front().x == ring.back().x && ring.front().y == ring.back().y))
            throw std::runtime_error("First and last point need to have same coordinates!");
    }
    const Grid grid;
    // One ring wholly inside a rectangle needs no clipping.
    if (a.size() + b.size() == 1 && c.size() == 1 && d.empty()) {
        std::vector<RingPoints> kept(1);
        if (KeptWhole(a.empty() ? b.front() : a.front(), c.front(), grid, kept.front()))
            return kept;
    }
    std::vector<InputRing> inputs;
    inputs.reserve(a.size() + b.size() + c.size() + d.size());
    // A and C share one orientation, B and D take the other: the hole flag orients a
    // ring against the others of its side.
    // New vertices take their heights from the subject rings alone: the clip rings
    // only cut them.
    auto add = [&](const std::vector<RingPoints>& rings, bool opposite, bool clip) {
        for (const RingPoints& ring : rings)
            if (ring.size() >= 3 && Usable(ring, grid))
                inputs.push_back({ring.data(), ring.size(), opposite, clip, !clip});
    };
    add(a, true, false);
    add(b, false, false);
    add(c, false, true);
    add(d, true, true);
    return ZR::Spatial::Clipping::ClipRings(Operation::Intersection, inputs, grid);
}

} // namespace Geometry
