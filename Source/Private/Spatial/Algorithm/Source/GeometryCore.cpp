/*
 * Gives the signed area of three points and the place of a point relative to a ring, found by
 * counting the edges that a ray to the right crosses.
 */
#include <ZR/Spatial/Algorithm/GeometryCore.h>

#include <cstddef>

namespace ZR::Spatial::Shape::Algorithm {

// Twice the triangle's area, positive when a, b, c turn counterclockwise: (0,0), (1,0), (0,1)
// gives 1.
double SignedArea(const Point2& a, const Point2& b, const Point2& c) noexcept {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

Location LocateInRing(RingPoints ring, const Point2& p) noexcept {
    const std::size_t n = ring.size();
    if (n == 0)
        return Location::Exterior;
    bool inside = false;
    // j trails i from the last point, so an open ring gets its closing edge.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point2 a = Xy(ring[i]), b = Xy(ring[j]);
        if (PointOnSegment(p, a, b))
            return Location::Boundary;
        // The edge crosses the ray to the right of p: p lies left of it, taken upwards.
        if ((a.y > p.y) != (b.y > p.y) && (a.y < b.y ? Orientation(a, b, p) : Orientation(b, a, p)) > 0)
            inside = !inside;
    }
    return inside ? Location::Interior : Location::Exterior;
}

bool RingContainsPoint(RingPoints ring, const Point2& p, BoundaryRule boundary) noexcept {
    const Location location = LocateInRing(ring, p);
    return location == Location::Interior || (location == Location::Boundary && boundary == BoundaryRule::Inside);
}

} // namespace ZR::Spatial::Shape::Algorithm
