#pragma once

#include <cstdint>

namespace ZR::Spatial::Maps::Limits {

// Most tile requests one list (a range, an extent, an extent image) may hold.
inline constexpr std::uint64_t MaxTilesPerList = 1ull << 16;
// Most pixels of a mosaic of tiles, and the largest tile side it takes.
inline constexpr std::uint64_t MaxMosaicPixels = 1ull << 28;
inline constexpr std::int32_t MaxTileSide = 4096;
// Deepest zoom of the XYZ tile scheme (2^30 tiles a side still fits 32-bit tile numbers).
inline constexpr std::int32_t MaxZoom = 30;

} // namespace ZR::Spatial::Maps::Limits
