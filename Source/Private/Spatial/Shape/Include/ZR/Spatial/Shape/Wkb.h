#pragma once

#include <ZR/Spatial/Shape/ShapePart.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Well-known binary geometry: the type test, the conversion into parts and the
// size rules. Every operation takes the bytes present and never reads past them:
// a geometry whose counts run past the buffer is an error.

namespace ZR::Spatial::Shape {

// True when the base type is 1 to 6, 8, 10, 12, 13 or 14; false for fewer than 5 bytes.
bool IsSupportedWkbType(const std::uint8_t* wkb, std::size_t size);

// The parts of one geometry; throws std::runtime_error for unsupported members and
// for truncated or inconsistent bytes. Types the type test rejects give no parts.
std::vector<ShapePart> ReadWkbParts(const std::uint8_t* wkb, std::size_t size);

// The parts of the WKB of a GeoPackage blob flagged empty: GDAL reads the WKB whatever the flag
// says, so a WKB holding a point with coordinates gives its parts; an empty one (no points, NaN
// ones) or one that cannot be read gives none.
std::vector<ShapePart> ReadFlaggedEmptyWkbParts(const std::uint8_t* wkb, std::size_t size);

// 9 + n × bytes per point of a geometry laid out as a LineString, whatever its base type.
std::uint64_t GetWkbLineStringSize(const std::uint8_t* wkb, std::size_t size);

namespace Gpkg {

// Byte length of the geometry that starts at wkb, from its headers and counts.
std::uint64_t GetWkbSize(const std::uint8_t* wkb, std::size_t size);
// LineString or CircularString.
std::uint64_t GetWkbCurveSize(const std::uint8_t* wkb, std::size_t size);
// Polygon.
std::uint64_t GetWkbPolygonSize(const std::uint8_t* wkb, std::size_t size);
// Polygon or CurvePolygon.
std::uint64_t GetWkbSurfaceSize(const std::uint8_t* wkb, std::size_t size);
// LineString, CircularString or CompoundCurve (a ring of a curve polygon).
std::uint64_t GetWkbGeometrySize(const std::uint8_t* wkb, std::size_t size);

} // namespace Gpkg

} // namespace ZR::Spatial::Shape
