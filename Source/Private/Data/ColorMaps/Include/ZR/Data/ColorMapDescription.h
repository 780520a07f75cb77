#pragma once

#include <ZR/Data/ColorMap.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Data {

// A colour map as plain values: its stops, names and flags with the palette built from
// them. The palette is laid out as ColorMap lays out its table, one colour per slot.
struct ColorMapDescription {
    std::vector<Color> palette;
    std::int32_t paletteSize = 256;
    std::int32_t reserved = 255;
    std::int32_t channelMaximum = 255;
    std::string name;
    std::string group;
    bool userDefined = false;
    bool interpolated = true;
    std::vector<ColorMapStop> stops;

    // Fills the palette from the stops: sorted by value, each at slot
    // (value - lowest) / (highest - lowest) x palette size (clamped to the last slot), the
    // slots between two stops interpolated or holding the lower stop's colour. A palette
    // size below 1 or a stop value that is not finite throws.
    void BuildPalette();
};

} // namespace ZR::Data
