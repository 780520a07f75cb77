#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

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

// Hashes a 2-D point by its exact coordinates, for maps keyed by points.
struct Point2Hash {
    template <class T>
    std::size_t operator()(const Point2<T>& point) const noexcept {
        const std::size_t h = std::hash<T>{}(point.x);
        return h ^ (std::hash<T>{}(point.y) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
    }
};

static_assert(sizeof(Point2<double>) == 16);
static_assert(sizeof(Point3<double>) == 24);
static_assert(sizeof(Point3<std::int64_t>) == 24);

} // namespace Geometry
