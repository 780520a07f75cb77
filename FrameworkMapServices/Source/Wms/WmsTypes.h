#pragma once

#include <MapServices/IWmsFetcher.h>
#include <MapServices/TileCoordinates.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MapServices::Wms {

// One BoundingBox of a layer, numbers as written (no axis swapping).
struct LayerBoundingBox {
    std::string Crs;
    LonLatBox Box = LonLatBox::Empty();
};

struct Style {
    std::string Name;
    std::string Title;
    std::string Abstract;
    std::string LegendFormat;
    std::string LegendLinkType;
    std::string LegendUrl;
    std::int32_t LegendWidth = 0;
    std::int32_t LegendHeight = 0;
};

} // namespace MapServices::Wms
