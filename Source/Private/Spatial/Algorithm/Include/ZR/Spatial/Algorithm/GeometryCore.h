#pragma once

#include <Geometry/Point.h>
#include <Geometry/Segments.h>

#include <span>

// The planar primitives every geometric test of the shape stack builds on: orientation,
// segment intersection and point location in a ring. All work on x and y only and
// compare exactly (no tolerance); a NaN coordinate meets nothing.

namespace ZR::Spatial::Shape::Algorithm {

using Point2 = Geometry::Point2<double>;
using RingPoints = std::span<const Geometry::Point3<double>>;

inline Point2 Xy(const Geometry::Point3<double>& p) noexcept { return {p.x, p.y}; }

// Twice the signed area of the triangle a, b, c: positive when c lies left of a->b.
double SignedArea(const Point2& a, const Point2& b, const Point2& c) noexcept;
// Orientation, the point on a closed segment and how two segments meet: the floating form of
// the segment tests (<Geometry/Segments.h>).
using Geometry::IntersectSegments;
using Geometry::Orientation;
using Geometry::PointOnSegment;
using Geometry::SegmentIntersection;
using Geometry::SegmentMeeting;

enum class Location { Exterior, Boundary, Interior };

// Where the point lies against the ring (even-odd rule; the ring is taken as closed
// whether or not its last point repeats the first).
Location LocateInRing(RingPoints ring, const Point2& p) noexcept;

// What a point on the ring's boundary counts as.
enum class BoundaryRule { Inside, Outside };

bool RingContainsPoint(RingPoints ring, const Point2& p, BoundaryRule boundary) noexcept;

} // namespace ZR::Spatial::Shape::Algorithm
