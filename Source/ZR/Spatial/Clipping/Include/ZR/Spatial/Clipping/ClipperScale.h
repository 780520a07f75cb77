#pragma once

#include <cmath>
#include <cstdint>

namespace ZR::Spatial::Clipping {

// Clipper works on integers: coordinates are scaled by 10000 (a resolution of
// 0.0001 units) and truncated toward zero.
inline constexpr double ClipperScale = 10000.0;

// Clipper's full range is |v| <= 2^62 - 1; a truncated value below 2^62 fits.
inline constexpr double ClipperScaledLimit = 4611686018427387904.0;

inline bool IsWithinClipperRange(double value) noexcept { return std::fabs(value * ClipperScale) < ClipperScaledLimit; }

// Only for values that passed IsWithinClipperRange.
inline std::int64_t ToClipper(double value) noexcept { return static_cast<std::int64_t>(value * ClipperScale); }

inline double FromClipper(std::int64_t value) noexcept { return static_cast<double>(value) / ClipperScale; }

} // namespace ZR::Spatial::Clipping
