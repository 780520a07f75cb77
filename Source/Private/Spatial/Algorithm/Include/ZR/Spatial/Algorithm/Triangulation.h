#pragma once

#include <ZR/Spatial/Algorithm/ShapeGeometry.h>

#include <cstdint>
#include <vector>

namespace ZR::Spatial::Shape {

// Triangles of a polygon with holes by ear clipping, holes joined to the outer ring by
// bridges. The result holds indices in threes over the outer ring's points followed
// by the points of each hole in order (closing copies included in the numbering,
// never used). Degenerate rings add no triangles.
std::vector<std::uint32_t> TriangulatePolygon(RingSpan outer, const std::vector<RingSpan>& holes);

} // namespace ZR::Spatial::Shape
