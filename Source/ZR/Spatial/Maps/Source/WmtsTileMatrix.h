#pragma once

#include "TileResponseImpl.h"

#include <MapServices/IWmtsFetcher.h>
#include <MapServices/TileCoordinates.h>

#include <cstdint>

namespace ZR::Spatial::Maps::impl {

// Metres of the scale denominator per degree, for tile matrix sets in a CRS in degrees.
inline constexpr double WmtsMetresPerDegree = 6378137.0 * 2.0 * 3.14159265358979323846 / 360.0;

// CRS units per metre of the scale: 1 for projected systems, 1 / metres per degree for degrees.
double WmtsUnitsPerMetre(std::int32_t epsg);

// The extent of a range whose end column and row are exclusive (tile (x, y) is x, y, x + 1, y + 1).
Extent WmtsRangeExtent(const MapServices::Wmts::TileMatrix& matrix, const MapServices::TileRange& range,
                       double unitsPerMetre);
// The inclusive range of tiles an extent touches (not clamped to the matrix).
MapServices::TileRange WmtsExtentRange(const MapServices::Wmts::TileMatrix& matrix, const Extent& extent,
                                       double unitsPerMetre);

} // namespace ZR::Spatial::Maps::impl
