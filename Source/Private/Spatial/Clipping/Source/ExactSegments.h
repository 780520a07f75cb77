#pragma once

// Exact tests on Clipper's integer points.

#include <polyclipping/clipper.hpp>

#include <algorithm>

namespace ZR::Spatial::Clipping {

// Twice the signed area of a, b, c, exactly.
inline __int128 Cross(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b, const ClipperLib::IntPoint& c) {
    return static_cast<__int128>(b.X - a.X) * (c.Y - a.Y) - static_cast<__int128>(b.Y - a.Y) * (c.X - a.X);
}

// The point lies on the segment a-b and is neither end.
inline bool InsideSegment(const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
    if (p == a || p == b)
        return false;
    if (p.X < std::min(a.X, b.X) || p.X > std::max(a.X, b.X) || p.Y < std::min(a.Y, b.Y) || p.Y > std::max(a.Y, b.Y))
        return false;
    return Cross(a, b, p) == 0;
}

// The segments a-b and c-d cross at a point inside both, exactly.
inline bool SegmentsCross(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b, const ClipperLib::IntPoint& c,
                          const ClipperLib::IntPoint& d) {
    if (std::max(a.X, b.X) < std::min(c.X, d.X) || std::max(c.X, d.X) < std::min(a.X, b.X) ||
        std::max(a.Y, b.Y) < std::min(c.Y, d.Y) || std::max(c.Y, d.Y) < std::min(a.Y, b.Y))
        return false;
    auto sign = [](__int128 v) { return (v > 0) - (v < 0); };
    const int d1 = sign(Cross(c, d, a)), d2 = sign(Cross(c, d, b));
    const int d3 = sign(Cross(a, b, c)), d4 = sign(Cross(a, b, d));
    return d1 * d2 < 0 && d3 * d4 < 0;
}

} // namespace ZR::Spatial::Clipping
