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

// The integer grid of one clipping run: coordinates times the scale, truncated toward
// zero. The default is the fixed 0.0001-unit grid above.
class Grid {
public:
    constexpr Grid() = default;
    explicit constexpr Grid(double scale) : m_scale(scale) {}

    constexpr double Scale() const noexcept { return m_scale; }
    bool IsWithinRange(double value) const noexcept { return std::fabs(value * m_scale) < ClipperScaledLimit; }
    std::int64_t ToInteger(double value) const noexcept { return static_cast<std::int64_t>(value * m_scale); }
    double FromInteger(std::int64_t value) const noexcept { return static_cast<double>(value) / m_scale; }

private:
    double m_scale = ClipperScale;
};

// A grid for coordinates whose largest magnitude is `extent`, with as fine a power-of-ten
// step as keeps them below 2^40 after scaling: degrees get about the relative precision
// that the fixed grid gives metres (1e-9 to 1e-10 degrees). Never coarser than the
// fixed grid.
inline Grid GridForExtent(double extent) noexcept {
    constexpr double Reach = 1099511627776.0; // 2^40
    double scale = ClipperScale;
    if (!(extent > 0.0) || !std::isfinite(extent))
        return Grid(scale);
    while (extent * scale * 10.0 <= Reach && scale < 1e15)
        scale *= 10.0;
    return Grid(scale);
}

} // namespace ZR::Spatial::Clipping
