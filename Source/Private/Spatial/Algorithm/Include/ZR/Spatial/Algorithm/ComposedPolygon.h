#pragma once

#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>

#include <cstdint>
#include <vector>

namespace Geometry {

// A non-owning view of one ring; a closed ring repeats its first point as its last.
template <class P>
struct PolygonView {
    const P* points = nullptr;
    std::uint64_t count = 0;

    const P* begin() const noexcept { return points; }
    const P* end() const noexcept { return points + count; }

    // Absolute shoelace area in x and y; 0 for fewer than 3 points or a ring whose last
    // point differs from its first in x, y or z.
    double Area() const noexcept;
    // Even-odd test in x and y; unless strict, a point on a vertex or an edge is inside.
    bool ContainsPoint(const P& point, bool strict) const;
};

using Box2d = BoundingBox<Point2<double>>;

// The 3-D box of the points (the empty box for none); a coordinate that is not a number
// changes nothing.
BoundingBox<Point3<double>> ComputeBoundingBox(const PolygonView<Point3<double>>& ring) noexcept;
// The x-y box of a ring.
Box2d ComputeBoundingBox2d(const PolygonView<Point3<double>>& ring) noexcept;

// An outer ring with the holes that lie in it, each with its x-y box.
template <class P>
struct ComposedPolygon {
    PolygonView<P> outer;
    Box2d bounds = Box2d::Empty();
    std::vector<PolygonView<P>> holes;
    std::vector<Box2d> holeBounds;

    ComposedPolygon() = default;
    explicit ComposedPolygon(const PolygonView<P>& ring);

    // Accepts the ring as a hole when all its points and edge midpoints lie inside or on
    // the outer ring (a piece in a notch may have every corner on it) and, unless
    // ignoreHoles, none of them lies strictly inside a hole accepted before (holes may
    // touch each other); a refusal changes nothing.
    bool AddHole(const PolygonView<P>& ring, bool ignoreHoles);
    bool Contains(const P& point, bool ignoreHoles) const;
};

// Groups rings into polygons: the largest free ring becomes an outer ring, the rings
// inside it (and, unless ignoreHoles, in none of its holes) its holes; rings inside
// holes start polygons of their own. Ordered by the outer rings' areas, largest first.
std::vector<ComposedPolygon<Point3<double>>> GetComposedPolygons(const std::vector<PolygonView<Point3<double>>>& rings,
                                                                 bool ignoreHoles);

extern template struct PolygonView<Point3<double>>;
extern template struct ComposedPolygon<Point3<double>>;

} // namespace Geometry
