#pragma once

#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <array>
#include <cstdint>
#include <vector>

// Processing grids: polygon layers of square cells over a rectangle, optionally only
// the cells that meet the polygons of a filter layer.

namespace ZR::Spatial::Shape::impl {

using GridBox = Geometry::BoundingBox<Geometry::Point2<double>>;
using GridTriangle = std::array<Geometry::Point3<double>, 3>;

// Most cells one grid may have; a larger grid is refused before any cell is made.
inline constexpr std::uint64_t MaxGridCells = 4'000'000;

// The grid over the box with cells of size / resolution; filter may be null. Throws
// for a cell edge that is not a positive finite number, a box that is not finite and
// a grid of more than MaxGridCells cells.
Core::Ptr<ShapeLayerImpl> CreateVectorGrid(const GridBox& box, ShapeLayerImpl* filter, double size, double resolution,
                                           bool snap);
// The same with the filter given as triangles in the crs (no triangles: no filter, no crs).
Core::Ptr<ShapeLayerImpl> CreateVectorGrid(const GridBox& box, const std::vector<GridTriangle>& triangles,
                                           ZR::Interfaces::ICrs* crs, double size, double resolution, bool snap);

// A triangle and an axis-aligned cell overlap, borders included (x and y only).
bool TriangleOverlapsCell(const GridTriangle& triangle, const GridBox& cell);

// The grid over the box of two corner points given in any order, without filter.
Core::Ptr<ShapeLayerImpl> CreateProcessingGrid(double x1, double y1, double x2, double y2, double size,
                                               double resolution, bool snap);
// The grid over the 2-D extent of a polygon layer, keeping the cells that meet its polygons.
Core::Ptr<ShapeLayerImpl> CreateProcessingGridFromPolygonLayer(ShapeLayerImpl* layer, double size, double resolution,
                                                               bool snap);

} // namespace ZR::Spatial::Shape::impl
