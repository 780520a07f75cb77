#pragma once

// What the clipping's piece repair shares between its files: exact predicates on
// Clipper's integer points and the steps that split or join pieces by their touches.

#include <ZR/Spatial/Clipping/ClipperPaths.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ZR::Spatial::Clipping::detail {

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

// Whether a ring of the piece passes a point twice, has a vertex inside one of the
// piece's edges or has an edge crossing another.
bool NeedsSimplifying(const std::vector<const ClipperLib::Path*>& piece);

// A strictly simple piece whose rings touch each other in a cycle, traced again face by
// face into pieces whose interior is one part each.
std::vector<ClipperLib::Paths> SplitDisconnectedInterior(const std::vector<const ClipperLib::Path*>& given,
                                                         bool joined);

// Groups of pieces that are one area; a lone piece is a group of one.
std::vector<std::vector<std::size_t>> TouchingGroups(const std::vector<ClipperLib::Paths>& pieces);

} // namespace ZR::Spatial::Clipping::detail
