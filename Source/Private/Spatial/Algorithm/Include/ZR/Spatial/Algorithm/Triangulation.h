#pragma once

#include <ZR/Spatial/Algorithm/ShapeGeometry.h>

#include <cstdint>
#include <vector>

namespace ZR::Spatial::Shape {

// The constrained Delaunay triangles of a polygon with holes, as indices in threes over
// the outer ring's points followed by the points of each hole in order. Every input
// point takes the next index whether or not it is used: a point equal (x, y and z) to
// an earlier one, such as a ring's closing copy, is skipped; a ring with fewer than 3
// points left adds nothing (an outer ring so leaves no triangles). Rings whose edges
// cross are refused with an exception.
std::vector<std::uint32_t> TriangulatePolygon(RingSpan outer, const std::vector<RingSpan>& holes);

} // namespace ZR::Spatial::Shape
