#pragma once

#include <Geometry/Point.h>

#include <cstddef>
#include <optional>

// Relations between polylines and the geometric primitives the spatial predicates
// build on. Every comparison is exact (no tolerance).

namespace ZR::Spatial::Shape {

// A view of a point sequence; segment i joins point i and point i + 1.
struct Polyline {
    const Geometry::Point3<double>* Points = nullptr;
    std::size_t Count = 0;

    std::size_t SegmentCount() const noexcept { return Count < 2 ? 0 : Count - 1; }
    bool IsClosed() const noexcept;
};

using PolylinePoint = Geometry::Point3<double>;

// x and y equal (z ignored; NaN equals nothing).
bool PointsCoincide(const PolylinePoint& a, const PolylinePoint& b) noexcept;
// The point of the segment closest to p (3-D projection clamped to the ends).
PolylinePoint ClosestPointOnSegment(const PolylinePoint& p, const PolylinePoint& a, const PolylinePoint& b) noexcept;
// The closest point of the segment is at squared 3-D distance 0 (z counts).
bool PointOnSegment(const PolylinePoint& p, const PolylinePoint& a, const PolylinePoint& b) noexcept;
bool PointOnPolyline(const PolylinePoint& p, const Polyline& line) noexcept;
// Even-odd rule on x and y, a ring vertex, or a point on a ring edge.
bool PolygonContainsPoint(const Polyline& ring, const PolylinePoint& p) noexcept;
// The meeting point (at height 0) of the segments in x and y, ends included; none for
// parallel segments.
std::optional<PolylinePoint> IntersectSegments(const PolylinePoint& a0, const PolylinePoint& a1,
                                               const PolylinePoint& b0, const PolylinePoint& b1) noexcept;
// Some segment of the one crosses some segment of the other.
bool PolylinesCross(const Polyline& a, const Polyline& b) noexcept;
// A vertex of either ring is in the other ring, or the rings cross.
bool RingsMeet(const Polyline& a, const Polyline& b) noexcept;

// The same point sequence, reversed, or (for rings) rotated. Vertex lists are compared: an
// extra collinear vertex or a repeated point makes lines unequal here, while the EQUALS
// predicate (SpatialPredicates.h) compares the shapes.
bool PolylinesEqual(const Polyline& a, const Polyline& b);
// Exactly one of the four endpoint pairs coincides.
bool SegmentsShareOneEndpoint(const PolylinePoint& p0, const PolylinePoint& p1, const PolylinePoint& q0,
                              const PolylinePoint& q1) noexcept;
// Some pair of segments meets at an end of both.
bool PolylinesTouch(const Polyline& a, const Polyline& b);
// Some segment of b and some run of equal slope of a overlap by exactly one end.
bool PolylinesTouchAlong(const Polyline& a, const Polyline& b);
// Every segment of b lies on one run of equal slope of a.
bool PolylineContains(const Polyline& a, const Polyline& b);

} // namespace ZR::Spatial::Shape
