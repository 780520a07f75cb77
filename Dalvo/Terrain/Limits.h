#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// Limits on grids and images whose size comes from outside data (file headers,
// point extents, parameters).
namespace TerrainLimits {

// Cells of one terrain grid (rows x entries).
inline constexpr std::uint64_t MaxGridCells = 67108864;
// Pixels of one decoded raster image.
inline constexpr std::uint64_t MaxImagePixels = 134217728;
// Area steps of the attribute-zone filter.
inline constexpr std::int64_t MaxAttributeZones = 1048576;

// A whole count in its shortest form ("1200", "1e+300").
inline std::string CountText(double value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::trunc(value));
    return std::string(buffer, result.ptr);
}

// Checks a grid size computed in floating point before it is allocated; throws
// "<operation> - ..." when it is undefined, below one cell or over MaxGridCells.
inline void CheckGridSize(double rows, double entries, const std::string& operation) {
    if (!std::isfinite(rows) || !std::isfinite(entries) || rows < 1 || entries < 1)
        throw std::runtime_error(operation + " - the grid size is undefined");
    if (rows * entries > static_cast<double>(MaxGridCells))
        throw std::runtime_error(operation + " - a grid of " + CountText(rows) + " x " + CountText(entries) +
                                 " cells exceeds the limit of " + std::to_string(MaxGridCells) + " cells");
}

} // namespace TerrainLimits
