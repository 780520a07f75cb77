#pragma once

#include <Core/Fnv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

namespace Geometry {

// Plain coordinate records. Their layout is what crosses library boundaries:
// a 2-D point is two values, a 3-D point three, nothing else.
template <class T>
struct Point2 {
    T x;
    T y;

    friend constexpr bool operator==(const Point2&, const Point2&) = default;
};

template <class T>
struct Point3 {
    T x;
    T y;
    T z;

    friend constexpr bool operator==(const Point3&, const Point3&) = default;
};

// Hashes a 2-D point by its exact coordinates, for maps keyed by points: FNV-1a of each
// coordinate's bytes in memory order (negative zero taken as zero, so equal points hash
// alike), x then y combined into one seed. The values are stable across runs and builds.
struct Point2Hash {
    template <class T>
    std::size_t operator()(const Point2<T>& point) const noexcept {
        std::uint64_t seed = 0;
        Combine(seed, point.x);
        Combine(seed, point.y);
        return static_cast<std::size_t>(seed);
    }

private:
    template <class T>
    static void Combine(std::uint64_t& seed, T value) noexcept {
        static_assert(std::is_trivially_copyable_v<T>);
        if constexpr (std::is_floating_point_v<T>) {
            if (value == T(0))
                value = T(0);
        }
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        std::uint64_t h = Core::Fnv1a64Basis;
        for (unsigned char byte : bytes)
            h = Core::Fnv1a64Add(h, byte);
        seed ^= h + 0x9e3779b900000000ull + (seed << 6) + (seed >> 2);
    }
};

static_assert(sizeof(Point2<double>) == 16);
static_assert(sizeof(Point3<double>) == 24);
static_assert(sizeof(Point3<std::int64_t>) == 24);

} // namespace Geometry
