#pragma once

#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Algorithm/GeometryUtility.h>

#include <vector>

namespace ZR::Spatial::Raster::RasterUtils::detail {

// Appends the triangles of a polygon whose rings cross themselves: each outer ring split
// into the loops it makes, with the loops of the holes that start inside them, by ear clipping.
void AppendRepairedTriangles(ZR::Interfaces::IShapeObject* shape,
                             std::vector<Geometry::Triangle<Geometry::Point3<double>>>& triangles);

} // namespace ZR::Spatial::Raster::RasterUtils::detail
