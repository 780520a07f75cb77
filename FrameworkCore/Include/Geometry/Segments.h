#pragma once

// The one home of the segment tests, in two forms side by side:
// - on integer grid points (Clipper's 64-bit coordinates): exact, with 128-bit products;
// - on doubles: exact as well, through an orientation that rounds only where the error bound
//   leaves the sign certain (Shewchuk's first bound) and sums the determinant exactly elsewhere.
// Both work on x and y only; a NaN coordinate meets nothing in the floating form.
//
// The rules the callers ask for, and the one named for each:
// - SegmentsCross (and Integer::SegmentsCross): a single point inside both segments, exactly;
//   the clipping repair and its ring checks. GEOS's crosses of two segments agrees except where
//   the crossing, rounded, lands on an end: GEOS then counts it as a touch.
// - SegmentsMeet: the closed segments share a point, touching and overlap included (GEOS's
//   intersects); the box and grid-cell tests of the shape model.
// - CrossingPoint: where the segments meet unless both lie on one line (a segment never
//   crosses its own line); the hit tests of the layer queries and the expression functions.
// - Clipping's NearSegment (a vertex within a grid step of an edge, for Clipper's rounding) and
//   Earcut's ear tests (defined on its own arithmetic) keep their own rules beside these.

#include <Geometry/Point.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace Geometry {

using GridPoint = Point2<std::int64_t>;
using PlanePoint = Point2<double>;

// --- The integer form -------------------------------------------------------------------------

// In a namespace of its own, so that braced points and the callers of the floating form never
// meet these overloads.
namespace Integer {

// Twice the signed area of a, b, c, exactly: positive when c lies left of a->b.
inline __int128 TwiceArea(const GridPoint& a, const GridPoint& b, const GridPoint& c) noexcept {
    return static_cast<__int128>(b.x - a.x) * (c.y - a.y) - static_cast<__int128>(b.y - a.y) * (c.x - a.x);
}

// 1 for a left turn, -1 for a right turn, 0 for collinear points.
inline int Orientation(const GridPoint& a, const GridPoint& b, const GridPoint& c) noexcept {
    const __int128 area = TwiceArea(a, b, c);
    return (area > 0) - (area < 0);
}

// The point lies on the segment a-b and is neither end.
inline bool InsideSegment(const GridPoint& p, const GridPoint& a, const GridPoint& b) noexcept {
    if (p == a || p == b)
        return false;
    if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x) || p.y < std::min(a.y, b.y) || p.y > std::max(a.y, b.y))
        return false;
    return TwiceArea(a, b, p) == 0;
}

// The segments a-b and c-d cross at a single point inside both.
inline bool SegmentsCross(const GridPoint& a, const GridPoint& b, const GridPoint& c, const GridPoint& d) noexcept {
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    return Orientation(c, d, a) * Orientation(c, d, b) < 0 && Orientation(a, b, c) * Orientation(a, b, d) < 0;
}

} // namespace Integer

// --- The floating form ------------------------------------------------------------------------

namespace detail {

// Shewchuk's exact arithmetic: a + b as the rounded sum and its error, a * b likewise.
inline void TwoSum(double a, double b, double& sum, double& error) noexcept {
    sum = a + b;
    const double bVirtual = sum - a;
    const double aVirtual = sum - bVirtual;
    error = (a - aVirtual) + (b - bVirtual);
}

inline void TwoProduct(double a, double b, double& product, double& error) noexcept {
    product = a * b;
    error = std::fma(a, b, -product);
}

// The sign of the 3x3 determinant of a, b, c with a column of ones, summed exactly as an
// expansion: the sign of its largest component.
inline int ExactOrientation(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) noexcept {
    const double factors[6][2] = {{a.x, b.y}, {-a.x, c.y}, {-a.y, b.x}, {a.y, c.x}, {b.x, c.y}, {-b.y, c.x}};
    double expansion[12];
    int count = 0;
    auto grow = [&](double value) {
        double q = value;
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            double sum = 0.0, error = 0.0;
            TwoSum(q, expansion[i], sum, error);
            if (error != 0.0)
                expansion[kept++] = error;
            q = sum;
        }
        if (q != 0.0)
            expansion[kept++] = q;
        count = kept;
    };
    for (const auto& factor : factors) {
        double product = 0.0, error = 0.0;
        TwoProduct(factor[0], factor[1], product, error);
        grow(product);
        grow(error);
    }
    if (count == 0)
        return 0;
    return expansion[count - 1] > 0.0 ? 1 : -1;
}

inline bool Same(const PlanePoint& a, const PlanePoint& b) noexcept { return a.x == b.x && a.y == b.y; }

inline bool Finite(const PlanePoint& p) noexcept { return std::isfinite(p.x) && std::isfinite(p.y); }

inline bool WithinBox(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b) noexcept {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

} // namespace detail

// 1 for a left turn, -1 for a right turn, 0 for collinear points, exactly; 0 where a
// coordinate is not finite.
inline int Orientation(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) noexcept {
    const double left = (b.x - a.x) * (c.y - a.y), right = (b.y - a.y) * (c.x - a.x);
    const double area = left - right;
    const double bound = 3.3306690738754716e-16 * (std::fabs(left) + std::fabs(right));
    if (area > bound)
        return 1;
    if (-area > bound)
        return -1;
    if (!std::isfinite(area))
        return 0;
    return detail::ExactOrientation(a, b, c);
}

// The point lies on the closed segment a-b.
inline bool PointOnSegment(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b) noexcept {
    if (detail::Same(p, a) || detail::Same(p, b))
        return true;
    return detail::WithinBox(p, a, b) && Orientation(a, b, p) == 0;
}

enum class SegmentMeeting {
    None,
    Point,  // one common point
    Overlap // collinear, sharing a stretch of positive length
};

struct SegmentIntersection {
    SegmentMeeting Kind = SegmentMeeting::None;
    // The common point, or the two ends of the shared stretch.
    PlanePoint First{};
    PlanePoint Second{};
    // A single point that is an end of neither segment.
    bool Proper = false;

    explicit operator bool() const noexcept { return Kind != SegmentMeeting::None; }
};

namespace detail {

inline SegmentIntersection MeetAt(const PlanePoint& p) noexcept { return {SegmentMeeting::Point, p, p, false}; }

// Both segments on one line: the ends lying on the other segment bound the shared part.
inline SegmentIntersection CollinearMeeting(const PlanePoint& a0, const PlanePoint& a1, const PlanePoint& b0,
                                            const PlanePoint& b1) noexcept {
    PlanePoint found[4];
    int count = 0;
    auto add = [&](const PlanePoint& p) {
        for (int i = 0; i < count; ++i)
            if (Same(found[i], p))
                return;
        found[count++] = p;
    };
    if (PointOnSegment(a0, b0, b1))
        add(a0);
    if (PointOnSegment(a1, b0, b1))
        add(a1);
    if (PointOnSegment(b0, a0, a1))
        add(b0);
    if (PointOnSegment(b1, a0, a1))
        add(b1);
    if (count == 0)
        return {};
    if (count == 1)
        return MeetAt(found[0]);
    // Two distinct points bound the stretch (more only repeat them on a line).
    PlanePoint first = found[0], second = found[1];
    for (int i = 2; i < count; ++i) {
        if (!WithinBox(found[i], first, second)) {
            if (WithinBox(first, found[i], second))
                first = found[i];
            else
                second = found[i];
        }
    }
    return {SegmentMeeting::Overlap, first, second, false};
}

} // namespace detail

// How the closed segments a0-a1 and b0-b1 meet. A meeting at an end point of either segment is
// that point exactly; a crossing inside both is computed and kept within both boxes. A segment
// with a coordinate that is not finite meets nothing.
inline SegmentIntersection IntersectSegments(const PlanePoint& a0, const PlanePoint& a1, const PlanePoint& b0,
                                             const PlanePoint& b1) noexcept {
    if (!detail::Finite(a0) || !detail::Finite(a1) || !detail::Finite(b0) || !detail::Finite(b1))
        return {};
    const int o1 = Orientation(a0, a1, b0), o2 = Orientation(a0, a1, b1);
    const int o3 = Orientation(b0, b1, a0), o4 = Orientation(b0, b1, a1);
    if (o1 * o2 > 0 || o3 * o4 > 0)
        return {};
    if (o1 == 0 && o2 == 0 && o3 == 0 && o4 == 0)
        return detail::CollinearMeeting(a0, a1, b0, b1);
    if (o1 == 0 || o2 == 0 || o3 == 0 || o4 == 0) {
        // An end point of one segment on the other.
        if (o1 == 0 && PointOnSegment(b0, a0, a1))
            return detail::MeetAt(b0);
        if (o2 == 0 && PointOnSegment(b1, a0, a1))
            return detail::MeetAt(b1);
        if (o3 == 0 && PointOnSegment(a0, b0, b1))
            return detail::MeetAt(a0);
        if (o4 == 0 && PointOnSegment(a1, b0, b1))
            return detail::MeetAt(a1);
        return {};
    }
    const double rx = a1.x - a0.x, ry = a1.y - a0.y;
    const double sx = b1.x - b0.x, sy = b1.y - b0.y;
    const double t = ((b0.x - a0.x) * sy - (b0.y - a0.y) * sx) / (rx * sy - ry * sx);
    PlanePoint p{a0.x + t * rx, a0.y + t * ry};
    // Rounding never moves the point out of both segments' boxes.
    p.x = std::clamp(p.x, std::max(std::min(a0.x, a1.x), std::min(b0.x, b1.x)),
                     std::min(std::max(a0.x, a1.x), std::max(b0.x, b1.x)));
    p.y = std::clamp(p.y, std::max(std::min(a0.y, a1.y), std::min(b0.y, b1.y)),
                     std::min(std::max(a0.y, a1.y), std::max(b0.y, b1.y)));
    return {SegmentMeeting::Point, p, p, true};
}

// The closed segments share a point.
inline bool SegmentsMeet(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c, const PlanePoint& d) noexcept {
    return static_cast<bool>(IntersectSegments(a, b, c, d));
}

// The segments cross at a single point inside both.
inline bool SegmentsCross(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c, const PlanePoint& d) noexcept {
    return Orientation(c, d, a) * Orientation(c, d, b) < 0 && Orientation(a, b, c) * Orientation(a, b, d) < 0;
}

// Where the segments meet (an end included), unless all four points lie on one line.
inline std::optional<PlanePoint> CrossingPoint(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c,
                                               const PlanePoint& d) noexcept {
    if (Orientation(a, b, c) == 0 && Orientation(a, b, d) == 0)
        return std::nullopt;
    const SegmentIntersection meeting = IntersectSegments(a, b, c, d);
    if (!meeting)
        return std::nullopt;
    return meeting.First;
}

} // namespace Geometry
