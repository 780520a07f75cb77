#include <ZR/Data/ColorMapDescription.h>

#include <cstddef>

namespace ZR::Data {

void ColorMapDescription::BuildPalette() {
    // The colour map's own builder places the stops, so both always agree.
    ColorMap map(paletteSize, reserved);
    map.Build(stops, interpolated);
    const std::vector<float>& table = map.GetTable();
    const auto n = static_cast<std::size_t>(paletteSize);
    palette.assign(n, Color{});
    for (std::size_t i = 0; i < n; ++i)
        palette[i] = Color{table[i], table[n + i], table[2 * n + i], table[3 * n + i]};
}

} // namespace ZR::Data
