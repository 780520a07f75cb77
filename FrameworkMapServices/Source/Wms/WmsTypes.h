#pragma once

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

struct Dimension {
    std::string Name;
    std::string DefaultValue;
    std::string Units;
    std::vector<std::string> Values;
    // Set by the owner to the value the user chose; empty means the default.
    std::string SelectedValue;
    std::int32_t Interval = 0;

    // The value a request carries: the selected one, else the default.
    const std::string& CurrentValue() const noexcept { return SelectedValue.empty() ? DefaultValue : SelectedValue; }
};

} // namespace MapServices::Wms
