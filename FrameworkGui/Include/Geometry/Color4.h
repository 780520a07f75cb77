/*
 * Holds a colour as fractions and converts it from and to packed bytes, in both the ARGB and the
 * GDI order. Both ways out go through Channel, which rounds and limits.
 */
#pragma once

#include <Outside/WinDef.h>

#include <algorithm>
#include <cstdint>

namespace Geometry {

// A colour of four channels from 0 to 1.
template <class T>
struct Color4 {
    T r = 0;
    T g = 0;
    T b = 0;
    // Opaque, so a default colour is solid black.
    T a = 1;

    static Color4 FromRgb(int red, int green, int blue) {
        return {static_cast<T>(red) / 255, static_cast<T>(green) / 255, static_cast<T>(blue) / 255, 1};
    }
    // Packed 0xAARRGGBB.
    static Color4 FromArgb(std::uint32_t argb) {
        return {static_cast<T>((argb >> 16) & 0xFF) / 255, static_cast<T>((argb >> 8) & 0xFF) / 255,
                static_cast<T>(argb & 0xFF) / 255, static_cast<T>((argb >> 24) & 0xFF) / 255};
    }
    // Red in the low byte, as GDI keeps it.
    static Color4 FromColorRef(COLORREF color) {
        return FromRgb(GetRValue(color), GetGValue(color), GetBValue(color));
    }
    // Rounds to the nearest byte: 0.5 gives 128, and 1.2 gives 306, limited to 255.
    static int Channel(T value) {
        return std::clamp(static_cast<int>(static_cast<double>(value) * 255.0 + 0.5), 0, 255);
    }
    // Alpha is lost here; FromColorRef brings the colour back as opaque.
    COLORREF ToColorRef() const { return RGB(Channel(r), Channel(g), Channel(b)); }
    std::uint32_t ToArgb() const {
        return (static_cast<std::uint32_t>(Channel(a)) << 24) | (static_cast<std::uint32_t>(Channel(r)) << 16) |
               (static_cast<std::uint32_t>(Channel(g)) << 8) | static_cast<std::uint32_t>(Channel(b));
    }
    // Exact comparison of all four channels, without tolerance.
    friend bool operator==(const Color4&, const Color4&) = default;
};

} // namespace Geometry
