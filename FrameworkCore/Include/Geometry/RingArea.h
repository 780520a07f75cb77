#pragma once

// The area of a ring by the shoelace formula in x and y, positive when the ring turns
// counter-clockwise. The last point joins the first, so a ring may repeat its first point or
// not; fewer than three points enclose nothing.

#include <cstddef>

namespace Geometry {

// Twice the signed area; about the first point when asked, so that far coordinates keep their
// digits.
template <class Point>
double TwiceSignedRingArea(const Point* points, std::size_t count, bool aboutFirstPoint = false) {
    if (points == nullptr || count < 3)
        return 0.0;
    const double ox = aboutFirstPoint ? points[0].x : 0.0, oy = aboutFirstPoint ? points[0].y : 0.0;
    double twice = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1 < count ? i + 1 : 0];
        twice += (a.x - ox) * (b.y - oy) - (b.x - ox) * (a.y - oy);
    }
    return twice;
}

// The unsigned area.
template <class Point>
double RingArea(const Point* points, std::size_t count, bool aboutFirstPoint = false) {
    const double twice = TwiceSignedRingArea(points, count, aboutFirstPoint);
    return (twice < 0.0 ? -twice : twice) / 2.0;
}

} // namespace Geometry
