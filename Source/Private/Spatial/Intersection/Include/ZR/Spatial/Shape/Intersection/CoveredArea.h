#pragma once

#include <ZR/Interfaces/IShapeObject.h>

#include <vector>

namespace ZR::Spatial::Shape::Intersection {

// The area of the corridor's polygons inside the other polygons, in one Clipper run with the
// non-zero rule, so that overlapping polygons count once. The corridor's shapes are read as the
// layer operations write them (one polygon each, its holes turning the other way: the ring of
// the largest area is an outer ring); the others too when polygonsAreOperationResult, else they
// are grouped by nesting, as their layer reads them. Null shapes are passed over.
double CoveredArea(const std::vector<ZR::Interfaces::IShapeObject*>& corridor,
                   const std::vector<ZR::Interfaces::IShapeObject*>& polygons, bool polygonsAreOperationResult);

} // namespace ZR::Spatial::Shape::Intersection
