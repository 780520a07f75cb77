/*
 * Converts colours between floating channels and packed 8-bit integers. The From functions divide
 * each byte by 255, and the To functions go back through Channel, which rounds and clamps, before
 * shifting the bytes into place.
 */
#pragma once

#include <algorithm>
#include <cstdint>

namespace Geometry {

// A colour of four channels from 0 to 1.
template <class T>
struct Color4 {
    T r = 0;
    T g = 0;
    T b = 0;
    T a = 1;

    static Color4 FromRgb(int red, int green, int blue) {
        return {static_cast<T>(red) / 255, static_cast<T>(green) / 255, static_cast<T>(blue) / 255, 1};
    }
    // Packed 0xAARRGGBB.
    static Color4 FromArgb(std::uint32_t argb) {
        // For example, 0x80FF0000 gives r = 1, g = b = 0 and a = 128 / 255, about 0.502.
        return {static_cast<T>((argb >> 16) & 0xFF) / 255, static_cast<T>((argb >> 8) & 0xFF) / 255,
                static_cast<T>(argb & 0xFF) / 255, static_cast<T>((argb >> 24) & 0xFF) / 255};
    }
    // A COLORREF: red in the low byte, as GDI keeps it.
    static Color4 FromColorRef(std::uint32_t color) {
        return FromRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    }
    static int Channel(T value) {
        // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. A
        // channel of 1.2 gives 306 and is clamped to 255.
        return std::clamp(static_cast<int>(static_cast<double>(value) * 255.0 + 0.5), 0, 255);
    }
    // Alpha is dropped, so a trip through FromColorRef comes back with a = 1.
    std::uint32_t ToColorRef() const {
        return static_cast<std::uint32_t>(Channel(r)) | (static_cast<std::uint32_t>(Channel(g)) << 8) |
               (static_cast<std::uint32_t>(Channel(b)) << 16);
    }
    std::uint32_t ToArgb() const {
        return (static_cast<std::uint32_t>(Channel(a)) << 24) | (static_cast<std::uint32_t>(Channel(r)) << 16) |
               (static_cast<std::uint32_t>(Channel(g)) << 8) | static_cast<std::uint32_t>(Channel(b));
    }
    friend bool operator==(const Color4&, const Color4&) = default;
};

} // namespace Geometry
