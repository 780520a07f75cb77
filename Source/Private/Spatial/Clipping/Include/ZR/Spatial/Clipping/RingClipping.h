#pragma once

#include <Geometry/Point.h>
#include <ZR/Spatial/Clipping/ClipperScale.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZR::Spatial::Clipping {

using Point = Geometry::Point3<double>;
using Ring = std::vector<Point>;

// Orientation code of a ring over its edges, the closing one included: 1 clockwise (y up) or not a number, 2
// counter-clockwise, 0 no area.
int RingOrientation(const Point* points, std::size_t count) noexcept;

enum class Operation { Union, Difference, Intersection };

// One input ring of ClipRings.
struct InputRing {
    const Point* points;
    std::size_t count;
    bool hole;
    bool clip;
    // Whether vertices created on the ring's edges take heights from it.
    bool heights = true;
};

// ClipPolygons's rings in one list: each outer ring followed by its holes.
std::vector<Ring> ClipRings(Operation operation, const std::vector<InputRing>& rings, const Grid& grid = Grid());

// An outer ring and its holes.
struct PolygonRings {
    Ring outer;
    std::vector<Ring> holes;
};

// One Clipper run with the non-zero rule for subject and clip over the rings (rings of
// fewer than 3 points are left out) on the given grid, its pieces repaired where the grid
// made them touch or join (RestorePolygons) and restored as VertexRestorer does, the
// rings registered in the order given; each outer ring with the holes inside it, an
// island in a hole a polygon of its own. Rings are not classified again by their
// restored coordinates, which may lie a grid step from where Clipper had them.
std::vector<PolygonRings> ClipPolygons(Operation operation, const std::vector<InputRing>& rings,
                                       const Grid& grid = Grid());

// One ring of ClipRingSets, not owned.
struct RingSpan {
    const Point* points;
    std::size_t count;
};

// The four ring sets of the exported set operations: subject outer rings, subject holes,
// clip outer rings, clip holes.
using RingSets = std::array<std::vector<RingSpan>, 4>;

// ClipRings over the four sets, after the checks the exports make: for an intersection
// every clip outer ring has at least 3 points and ends where it starts; every other
// non-empty ring has at least 3 points and finite coordinates within the grid's range.
// Empty rings are left out. The messages name the ring and its set (counted from 1).
std::vector<Ring> ClipRingSets(Operation operation, const RingSets& sets, const Grid& grid = Grid());

} // namespace ZR::Spatial::Clipping
