#pragma once

#include <MapServices/TileCoordinates.h>

#include <cmath>
#include <cstdint>

namespace MapServices {

// The box of an XYZ tile in Web-Mercator metres (EPSG:3857).
inline LonLatBox TileToWebMercatorBox(std::int32_t zoom, std::int64_t x, std::int64_t y) {
    const double half = TilePi * TileSphereRadius;
    const double size = 2.0 * half / std::ldexp(1.0, zoom);
    LonLatBox box = LonLatBox::Empty();
    box.Extend({-half + static_cast<double>(x) * size, half - static_cast<double>(y) * size});
    box.Extend({-half + static_cast<double>(x + 1) * size, half - static_cast<double>(y + 1) * size});
    return box;
}

} // namespace MapServices
