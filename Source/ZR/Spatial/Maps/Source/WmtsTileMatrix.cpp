/*
 * Converts between WMTS tile ranges and extents in CRS units. Both directions need the factor that
 * WmtsUnitsPerMetre gives for the set's CRS.
 */
#include "WmtsTileMatrix.h"

#include <MapServices/CrsAxes.h>

namespace ZR::Spatial::Maps::impl {

double WmtsUnitsPerMetre(std::int32_t epsg) {
    return MapServices::GetEpsgAxes(epsg).Degrees ? 1.0 / WmtsMetresPerDegree : 1.0;
}

Extent WmtsRangeExtent(const MapServices::Wmts::TileMatrix& matrix, const MapServices::TileRange& range,
                       double unitsPerMetre) {
    // Size of one pixel in CRS units.
    const double r = matrix.ScaleDenominator * MapServices::Wmts::StandardPixelSize * unitsPerMetre;
    const double spanX = static_cast<double>(matrix.TileWidth) * r;
    // Negative because rows count down from the top left corner. With 90-degree tiles from (-180,
    // 90), range (2, 0) to (3, 1) spans longitude 0 to 90 and latitude 90 to 0.
    const double spanY = -(static_cast<double>(matrix.TileHeight) * r);
    Extent extent = Extent::Empty();
    extent.Extend({static_cast<double>(range.min.x) * spanX + matrix.TopLeftX,
                   static_cast<double>(range.min.y) * spanY + matrix.TopLeftY});
    extent.Extend({static_cast<double>(range.max.x) * spanX + matrix.TopLeftX,
                   static_cast<double>(range.max.y) * spanY + matrix.TopLeftY});
    return extent;
}

MapServices::TileRange WmtsExtentRange(const MapServices::Wmts::TileMatrix& matrix, const Extent& extent,
                                       double unitsPerMetre) {
    // TileRangeOfBox takes the inverse factor, metres per CRS unit.
    return MapServices::Wmts::TileRangeOfBox(matrix, extent, 1.0 / unitsPerMetre);
}

} // namespace ZR::Spatial::Maps::impl
