#pragma once

// Exact tests on Clipper's integer points: the segment tests' integer form, and the rule of
// the repair (NearSegment) that Clipper's rounding asks for.

#include <Geometry/Segments.h>

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace ZR::Spatial::Clipping {

// Clipper's points in the integer form of the segment tests (<Geometry/Segments.h>).
inline Geometry::GridPoint OnGrid(const ClipperLib::IntPoint& p) { return {p.X, p.Y}; }

// Twice the signed area of a, b, c, exactly.
inline __int128 Cross(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b, const ClipperLib::IntPoint& c) {
    return Geometry::Integer::TwiceArea(OnGrid(a), OnGrid(b), OnGrid(c));
}

// The point lies on the segment a-b and is neither end.
inline bool InsideSegment(const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
    return Geometry::Integer::InsideSegment(OnGrid(p), OnGrid(a), OnGrid(b));
}

// The point's distance from the segment a-b's line in grid steps, where it lies between
// the ends (its projection inside the segment); infinity elsewhere.
inline double SpanDistance(const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& a,
                           const ClipperLib::IntPoint& b) {
    const __int128 dot =
        static_cast<__int128>(p.X - a.X) * (b.X - a.X) + static_cast<__int128>(p.Y - a.Y) * (b.Y - a.Y);
    const __int128 length =
        static_cast<__int128>(b.X - a.X) * (b.X - a.X) + static_cast<__int128>(b.Y - a.Y) * (b.Y - a.Y);
    if (dot <= 0 || dot >= length)
        return std::numeric_limits<double>::infinity();
    const __int128 cross = Cross(a, b, p);
    return cross == 0 ? 0.0 : std::fabs(static_cast<double>(cross)) / std::sqrt(static_cast<double>(length));
}

// Whether the point lies within `reach` grid steps of the segment a-b's box.
inline bool NearBox(const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
                    ClipperLib::cInt reach) {
    return p.X >= std::min(a.X, b.X) - reach && p.X <= std::max(a.X, b.X) + reach &&
           p.Y >= std::min(a.Y, b.Y) - reach && p.Y <= std::max(a.Y, b.Y) + reach;
}

// The point lies less than a grid step from the segment a-b and is neither end:
// Clipper rounds the points where edges meet to the grid, which leaves a vertex beside an
// edge that passed through it (a spike or a bridge narrower than a step), or on the far
// side of it. Such an edge is made to pass through the vertex.
inline bool NearSegment(const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
    if (p == a || p == b || !NearBox(p, a, b, 1))
        return false;
    return SpanDistance(p, a, b) < 1.0;
}

// The segments a-b and c-d cross at a point inside both, exactly.
inline bool SegmentsCross(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b, const ClipperLib::IntPoint& c,
                          const ClipperLib::IntPoint& d) {
    return Geometry::Integer::SegmentsCross(OnGrid(a), OnGrid(b), OnGrid(c), OnGrid(d));
}

// Twice the ring's signed area (positive counter-clockwise with y up), exactly.
inline __int128 DoubleArea(const ClipperLib::Path& path) {
    __int128 sum = 0;
    for (std::size_t i = 0, n = path.size(); i < n; ++i) {
        const ClipperLib::IntPoint& a = path[i];
        const ClipperLib::IntPoint& b = path[(i + 1) % n];
        sum += static_cast<__int128>(a.X) * b.Y - static_cast<__int128>(b.X) * a.Y;
    }
    return sum;
}

} // namespace ZR::Spatial::Clipping
