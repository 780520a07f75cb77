#pragma once

#include <Geometry/Point.h>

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
// 1 for a left turn, -1 for a right turn, 0 for collinear points, exactly (a rounded
// determinant only where its sign is certain); 0 where a coordinate is not finite.
int Orientation(const Point2& a, const Point2& b, const Point2& c) noexcept;
// The point lies on the closed segment a-b.
bool PointOnSegment(const Point2& p, const Point2& a, const Point2& b) noexcept;

enum class SegmentMeeting {
    None,
    Point,  // one common point
    Overlap // collinear, sharing a stretch of positive length
};

struct SegmentIntersection {
    SegmentMeeting Kind = SegmentMeeting::None;
    // The common point, or the two ends of the shared stretch.
    Point2 First{};
    Point2 Second{};
    // A single point that is an end of neither segment.
    bool Proper = false;

    explicit operator bool() const noexcept { return Kind != SegmentMeeting::None; }
};

// How the closed segments a0-a1 and b0-b1 meet. A meeting at an end point of either
// segment is that point exactly.
SegmentIntersection IntersectSegments(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1) noexcept;

enum class Location { Exterior, Boundary, Interior };

// Where the point lies against the ring (even-odd rule; the ring is taken as closed
// whether or not its last point repeats the first).
Location LocateInRing(RingPoints ring, const Point2& p) noexcept;

// What a point on the ring's boundary counts as.
enum class BoundaryRule { Inside, Outside };

bool RingContainsPoint(RingPoints ring, const Point2& p, BoundaryRule boundary) noexcept;

} // namespace ZR::Spatial::Shape::Algorithm
