#pragma once

#include <Geometry/Point.h>

#include <cstdint>
#include <limits>

namespace Geometry {

namespace detail {

template <class P>
struct PointTraits;

template <class T>
struct PointTraits<Point2<T>> {
    using Scalar = T;
    static constexpr Point2<T> Filled(T value) noexcept { return {value, value}; }
};

template <class T>
struct PointTraits<Point3<T>> {
    using Scalar = T;
    static constexpr Point3<T> Filled(T value) noexcept { return {value, value, value}; }
};

template <class T>
constexpr void Widen(T& low, T& high, T value) noexcept {
    if (value < low)
        low = value;
    if (value > high)
        high = value;
}

} // namespace detail

// Axis-aligned box: minimum corner, then maximum corner, nothing else.
template <class P>
struct BoundingBox {
    using Scalar = typename detail::PointTraits<P>::Scalar;

    P min;
    P max;

    // The empty box is inverted (minimum at the largest value, maximum at the lowest),
    // so that the first extension by a point makes it that point.
    static constexpr BoundingBox Empty() noexcept {
        return {detail::PointTraits<P>::Filled(std::numeric_limits<Scalar>::max()),
                detail::PointTraits<P>::Filled(std::numeric_limits<Scalar>::lowest())};
    }

    // Per component: the minimum takes the smaller, the maximum the larger value.
    constexpr void Extend(const P& point) noexcept {
        detail::Widen(min.x, max.x, point.x);
        detail::Widen(min.y, max.y, point.y);
        if constexpr (requires { point.z; })
            detail::Widen(min.z, max.z, point.z);
    }

    friend constexpr bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

static_assert(sizeof(BoundingBox<Point2<double>>) == 32);
static_assert(sizeof(BoundingBox<Point3<double>>) == 48);
static_assert(sizeof(BoundingBox<Point3<std::int64_t>>) == 48);

} // namespace Geometry
