#pragma once

#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/ShapePart.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The spatial predicates of the shape filters and of ECQL's spatial conditions: operands
// turned into part lists with a geometry class, and the eight relations between two such lists.

namespace ZR::Spatial::Shape {

// Class 1 points, 2 lines, 3 polygons, 0 anything else; parts with their ring roles.
struct FilterGeometry {
    std::uint8_t Class = 0;
    std::vector<ShapePart> Parts;
};

namespace SpatialOperation {
inline constexpr std::int32_t Intersects = 4096;
inline constexpr std::int32_t Disjoint = 4097;
inline constexpr std::int32_t Equals = 4098;
inline constexpr std::int32_t Touches = 4099;
inline constexpr std::int32_t Crosses = 4100;
inline constexpr std::int32_t Within = 4101;
inline constexpr std::int32_t Contains = 4102;
inline constexpr std::int32_t Overlaps = 4103;
} // namespace SpatialOperation

// 1 points, 2 lines, 3 polygons, 0 others, from a layer's geometry type code (flags ignored).
std::uint8_t GeometryClassOfType(std::int32_t geometryType) noexcept;

// Two boxes in x and y (minimum x, y, maximum x, y) share a point; touching counts.
bool BoxesMeet(double aMinX, double aMinY, double aMaxX, double aMaxY, double bMinX, double bMinY, double bMaxX,
               double bMaxY) noexcept;

// A text, WKB, GeoPackage blob or shape object; operands that cannot be read, and blobs
// and shapes outside the layer's extent, give the empty geometry. The extent test of
// plain WKB is skipped when asked (DISJOINT).
FilterGeometry FilterGeometryFromValue(ZR::Interfaces::IShapeLayer* layer, const ::Data::Variant& value,
                                       bool skipExtentTest);
// WKT or EWKT; an EWKT system other than the layer's is transformed into the layer's.
FilterGeometry FilterGeometryFromText(ZR::Interfaces::IShapeLayer* layer, std::string_view text);
FilterGeometry FilterGeometryFromWkb(const std::uint8_t* bytes, std::size_t size);
FilterGeometry FilterGeometryFromShapeObject(const Core::Ptr<ZR::Interfaces::IShapeObject>& shape);

// The relation of the value (class cV, parts) to the filter geometry (class cF, parts);
// unknown codes throw "Operation not implemented". Empty operands and class 0 are
// DISJOINT from everything and in no other relation.
//
// The relations are those of GEOS, read from where the insides, boundaries and outsides
// of the two shapes meet (SpatialRelate.h), so EQUALS compares shapes, not vertex lists,
// with these boundary readings of this library's own:
// - Points on the other shape's boundary (a polygon's edge, a line's end) lie WITHIN it,
//   and a shape CONTAINS the points on its boundary.
// - Points CROSS nothing; points partly inside a line or a polygon and partly outside
//   (what GEOS calls crossing) OVERLAP it. With the points as the filter, neither holds.
// - A line that crosses a polygon meeting its rings only at their vertices (a line
//   through a polygon corner) TOUCHES and OVERLAPS it and does not CROSS it.
// - Polygons that OVERLAP also CROSS; a polygon value crossed by a line filter also
//   OVERLAPS it.
// Heights: a point lies on a line only at the line's height there; everything else is
// compared in x and y.
bool EvaluateSpatialOperation(std::uint8_t valueClass, const std::vector<ShapePart>& valueParts,
                              std::uint8_t filterClass, const std::vector<ShapePart>& filterParts,
                              std::int32_t operation);

} // namespace ZR::Spatial::Shape
