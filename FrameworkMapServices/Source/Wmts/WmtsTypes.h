#pragma once

#include <MapServices/IWmtsFetcher.h>
#include <MapServices/TileCoordinates.h>

#include <cstdint>
#include <string>

namespace MapServices::Wmts {

struct ResourceUrl {
    std::string Format;
    std::string ResourceType;
    std::string Template;
};

struct Style {
    std::string Title;
    std::string Identifier;
    std::string LegendUrl;
    bool IsDefault = false;
};

struct LayerBoundingBox {
    std::string Crs;
    LonLatBox Box = LonLatBox::Empty();
};

// Standard pixel size of the tile matrices' scale denominators, in metres.
inline constexpr double StandardPixelSize = 0.00028;
// Metres per degree on the equator, for tile matrix sets in a CRS in degrees.
inline constexpr double MetresPerDegree = 111319.49;

// The tiles of a matrix that cover a box (first and last column and row, inclusive);
// metresPerUnit converts the scale's metres into the CRS's unit.
TileRange TileRangeOfBox(const TileMatrix& matrix, const LonLatBox& box, double metresPerUnit = 1.0);

} // namespace MapServices::Wmts
