#pragma once

#include <cstdint>

namespace ZR::Renderers::Limits {

// Tiles one update of a map tile layer looks at, over all its levels; the rest of a
// larger range is neither requested nor kept.
inline constexpr std::int64_t MaxTilesPerUpdate = 16384;
// Textures of one raster map layer: the pool starts with one block and grows by blocks
// while tiles of the view wait for a slot.
inline constexpr std::int32_t TexturePoolBlock = 128;
inline constexpr std::int32_t MaxPoolTextures = 1024;
// Edge of the largest map tile a raster map layer decodes and uploads, in pixels.
inline constexpr std::int32_t MaxTileEdge = 4096;

} // namespace ZR::Renderers::Limits
