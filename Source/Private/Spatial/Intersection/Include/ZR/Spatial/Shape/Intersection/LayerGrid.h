#pragma once

#include <Geometry/Point.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Clipping/ClipperScale.h>

#include <cstddef>

// The integer grid of one clipping run of the shape operations: layers in a geographic
// system clip on a grid fitted to their coordinates (Clipping::GridForExtent, about 1e-9
// degrees), all others on the fixed 0.0001-unit grid.
namespace ZR::Spatial::Shape::Intersection {

// Whether the layer's source system (else its target system) is geographic; false
// without one.
bool IsGeographic(ZR::Interfaces::IShapeLayer* layer);

// The larger of the extent and the largest finite |x| or |y| of the points.
double WidenExtent(double extent, const Geometry::Point3<double>* points, std::size_t count) noexcept;

// The grid for coordinates up to the extent in magnitude.
Clipping::Grid GridOf(bool geographic, double extent) noexcept;

} // namespace ZR::Spatial::Shape::Intersection
