/*
 * Converts between longitude and latitude in degrees, Web Mercator metres and tile indices, where
 * a zoom level has 2^zoom columns and rows and row 0 lies in the north. Box conversions take two
 * opposite corners and let Extend sort them, because rows grow southwards while latitude grows
 * northwards. Indices are not clamped to the grid.
 */
#include <MapServices/TileCoordinates.h>

#include <cmath>
#include <limits>

namespace MapServices {

namespace {

double Scale(std::int32_t zoom) { return std::pow(2.0, static_cast<double>(zoom)); }

std::int64_t FloorToInt64(double value) {
    const double floored = std::floor(value);
    // 2^63 is exact as a double; anything at or beyond it (or NaN) does not fit.
    constexpr double limit = 9223372036854775808.0;
    // Written as a negated range test so that NaN, which fails both comparisons, lands here too;
    // casting such values to an integer would be undefined.
    if (!(floored >= -limit && floored < limit))
        return std::numeric_limits<std::int64_t>::lowest();
    return static_cast<std::int64_t>(floored);
}

Geometry::Point2<double> CornerOf(std::int32_t zoom, std::int64_t column, std::int64_t row) {
    const double n = Scale(zoom);
    const double longitude = static_cast<double>(column) / n * 360.0 - 180.0;
    const double latitude =
        std::atan(std::sinh(TilePi - 2.0 * TilePi * static_cast<double>(row) / n)) * TileDegreesPerRadian;
    return {longitude, latitude};
}

Geometry::Point2<std::int64_t> IndexOf(std::int32_t zoom, double longitude, double latitude) {
    return {LongitudeToTileColumn(longitude, zoom), LatitudeToTileRow(latitude, zoom)};
}

} // namespace

// At zoom 1, longitude 0 gives 180 / 360 * 2 = 1. Longitude 180 gives 2, one past the last column.
std::int64_t LongitudeToTileColumn(double longitude, std::int32_t zoom) {
    return FloorToInt64((longitude + 180.0) / 360.0 * Scale(zoom));
}

std::int64_t LatitudeToTileRow(double latitude, std::int32_t zoom) {
    const double phi = latitude * TilePi / 180.0;
    return FloorToInt64((1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / TilePi) / 2.0 * Scale(zoom));
}

LonLatBox TileToLonLatBox(std::int32_t zoom, std::int64_t x, std::int64_t y) {
    LonLatBox box = LonLatBox::Empty();
    box.Extend(CornerOf(zoom, x, y));
    // The north-west corner of the diagonal neighbour is this tile's south-east corner. Tile 0/0/0
    // spans -180 to 180 and about -85.05 to 85.05 degrees.
    box.Extend(CornerOf(zoom, x + 1, y + 1));
    return box;
}

LonLatBox TileRangeToLonLatBox(std::int32_t zoom, const TileRange& range) {
    LonLatBox box = LonLatBox::Empty();
    box.Extend(CornerOf(zoom, range.min.x, range.min.y));
    box.Extend(CornerOf(zoom, range.max.x, range.max.y));
    return box;
}

TileRange LonLatBoxToTileRange(std::int32_t zoom, const LonLatBox& box) {
    TileRange range = TileRange::Empty();
    range.Extend(IndexOf(zoom, box.min.x, box.min.y));
    range.Extend(IndexOf(zoom, box.max.x, box.max.y));
    return range;
}

TileRange WebMercatorBoxToTileRange(std::int32_t zoom, const LonLatBox& box) {
    const auto toDegrees = [](const Geometry::Point2<double>& metres) -> Geometry::Point2<double> {
        // Inverse spherical Mercator: y = 0 gives 2 * atan(1) - pi/2 = 0, the equator.
        return {metres.x / TileSphereRadius * TileDegreesPerRadian,
                (2.0 * std::atan(std::exp(metres.y / TileSphereRadius)) - TileHalfPi) * TileDegreesPerRadian};
    };
    const Geometry::Point2<double> low = toDegrees(box.min);
    const Geometry::Point2<double> high = toDegrees(box.max);
    // Corners as given: (min x, min y) and (max x, max y), converted one by one.
    TileRange range = TileRange::Empty();
    range.Extend(IndexOf(zoom, low.x, low.y));
    range.Extend(IndexOf(zoom, high.x, high.y));
    return range;
}

} // namespace MapServices
