#pragma once

#include <Geometry/BoundingBox.h>

#include <cstdint>

namespace MapServices {

// Longitude/latitude (or Web-Mercator metre) box: minimum x, minimum y, maximum x, maximum y.
using LonLatBox = Geometry::BoundingBox<Geometry::Point2<double>>;
// Inclusive tile indices: minimum column, minimum row, maximum column, maximum row.
using TileRange = Geometry::BoundingBox<Geometry::Point2<std::int64_t>>;

// Constants of the tile scheme, as the tile servers' own arithmetic has them.
inline constexpr double TilePi = 3.14159265358979;
inline constexpr double TileDegreesPerRadian = 57.29577951308238;
inline constexpr double TileHalfPi = 1.570796326794895;
inline constexpr double TileSphereRadius = 6378137.0;

// Column and row of a point at zoom z (XYZ scheme, not clamped); a value beyond
// 64 bits, or not a number, is the smallest 64-bit integer.
std::int64_t LongitudeToTileColumn(double longitude, std::int32_t zoom);
std::int64_t LatitudeToTileRow(double latitude, std::int32_t zoom);

LonLatBox TileToLonLatBox(std::int32_t zoom, std::int64_t x, std::int64_t y);
// From the north-west corner of the first tile to the north-west corner of the last.
LonLatBox TileRangeToLonLatBox(std::int32_t zoom, const TileRange& range);
TileRange LonLatBoxToTileRange(std::int32_t zoom, const LonLatBox& box);
TileRange WebMercatorBoxToTileRange(std::int32_t zoom, const LonLatBox& box);

} // namespace MapServices
