#pragma once

// Limits on images read from outside data, checked before anything is allocated.

#include <cstdint>

namespace Outside::Gdi {

// Width or height of a decoded image, in pixels.
inline constexpr std::uint32_t MaxImageDimension = 16384;
// Pixels of a decoded image (128 MB of premultiplied ARGB).
inline constexpr std::uint64_t MaxImagePixels = std::uint64_t{1} << 25;
// Images in one icon file.
inline constexpr std::uint32_t MaxIconImages = 256;

} // namespace Outside::Gdi
