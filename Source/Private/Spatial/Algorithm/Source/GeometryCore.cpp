#include <ZR/Spatial/Algorithm/GeometryCore.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ZR::Spatial::Shape::Algorithm {

namespace {

bool Same(const Point2& a, const Point2& b) noexcept { return a.x == b.x && a.y == b.y; }

bool WithinBox(const Point2& p, const Point2& a, const Point2& b) noexcept {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Shewchuk's exact arithmetic: a + b as the rounded sum and its error, a * b likewise.
void TwoSum(double a, double b, double& sum, double& error) noexcept {
    sum = a + b;
    const double bVirtual = sum - a;
    const double aVirtual = sum - bVirtual;
    error = (a - aVirtual) + (b - bVirtual);
}

void TwoProduct(double a, double b, double& product, double& error) noexcept {
    product = a * b;
    error = std::fma(a, b, -product);
}

// The sign of a x b_y - a x c_y ... (the 3x3 determinant of a, b, c with a column of
// ones) summed exactly as an expansion: the sign of its largest component.
int ExactOrientation(const Point2& a, const Point2& b, const Point2& c) noexcept {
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

SegmentIntersection MeetAt(const Point2& p) noexcept { return {SegmentMeeting::Point, p, p, false}; }

// Both segments on one line: the ends lying on the other segment bound the shared part.
SegmentIntersection CollinearMeeting(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1) noexcept {
    Point2 found[4];
    int count = 0;
    auto add = [&](const Point2& p) {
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
    Point2 first = found[0], second = found[1];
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

} // namespace

double SignedArea(const Point2& a, const Point2& b, const Point2& c) noexcept {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

int Orientation(const Point2& a, const Point2& b, const Point2& c) noexcept {
    // The rounded determinant where its error bound leaves its sign certain (Shewchuk's
    // first bound), else the exact sum.
    const double left = (b.x - a.x) * (c.y - a.y), right = (b.y - a.y) * (c.x - a.x);
    const double area = left - right;
    const double bound = 3.3306690738754716e-16 * (std::fabs(left) + std::fabs(right));
    if (area > bound)
        return 1;
    if (-area > bound)
        return -1;
    if (!std::isfinite(area))
        return 0;
    return ExactOrientation(a, b, c);
}

bool PointOnSegment(const Point2& p, const Point2& a, const Point2& b) noexcept {
    if (Same(p, a) || Same(p, b))
        return true;
    return WithinBox(p, a, b) && Orientation(a, b, p) == 0;
}

SegmentIntersection IntersectSegments(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1) noexcept {
    const int o1 = Orientation(a0, a1, b0), o2 = Orientation(a0, a1, b1);
    const int o3 = Orientation(b0, b1, a0), o4 = Orientation(b0, b1, a1);
    if (o1 * o2 > 0 || o3 * o4 > 0)
        return {};
    if (o1 == 0 && o2 == 0 && o3 == 0 && o4 == 0)
        return CollinearMeeting(a0, a1, b0, b1);
    if (o1 == 0 || o2 == 0 || o3 == 0 || o4 == 0) {
        // An end point of one segment on the other.
        if (o1 == 0 && PointOnSegment(b0, a0, a1))
            return MeetAt(b0);
        if (o2 == 0 && PointOnSegment(b1, a0, a1))
            return MeetAt(b1);
        if (o3 == 0 && PointOnSegment(a0, b0, b1))
            return MeetAt(a0);
        if (o4 == 0 && PointOnSegment(a1, b0, b1))
            return MeetAt(a1);
        return {};
    }
    const double rx = a1.x - a0.x, ry = a1.y - a0.y;
    const double sx = b1.x - b0.x, sy = b1.y - b0.y;
    const double t = ((b0.x - a0.x) * sy - (b0.y - a0.y) * sx) / (rx * sy - ry * sx);
    Point2 p{a0.x + t * rx, a0.y + t * ry};
    // Rounding never moves the point out of both segments' boxes.
    p.x = std::clamp(p.x, std::max(std::min(a0.x, a1.x), std::min(b0.x, b1.x)),
                     std::min(std::max(a0.x, a1.x), std::max(b0.x, b1.x)));
    p.y = std::clamp(p.y, std::max(std::min(a0.y, a1.y), std::min(b0.y, b1.y)),
                     std::min(std::max(a0.y, a1.y), std::max(b0.y, b1.y)));
    return {SegmentMeeting::Point, p, p, true};
}

Location LocateInRing(RingPoints ring, const Point2& p) noexcept {
    const std::size_t n = ring.size();
    if (n == 0)
        return Location::Exterior;
    bool inside = false;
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
