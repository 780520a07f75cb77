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

// Metres per degree on the equator, for tile matrix sets in a CRS in degrees.
inline constexpr double MetresPerDegree = 111319.49;

} // namespace MapServices::Wmts
