/*
 * Computes distances, lengths, ring areas, slopes and turn angles from drawing points. Length and
 * Incline build on PlanDistance, and angles come out in degrees.
 */
#include <ZR/Spatial/Drawing/MeasureInfo.h>

#include <Geometry/RingArea.h>

#include <algorithm>
#include <cmath>

namespace ZR::Spatial::Drawing::Measure {

namespace {

struct Vector2 {
    double x = 0.0;
    double y = 0.0;
};

// A zero vector stays zero.
Vector2 Unit(double x, double y) {
    const double length = std::sqrt(x * x + y * y);
    // Written as a negation so that a NaN length also gives the zero vector.
    if (!(length > 0.0))
        return {};
    return {x / length, y / length};
}

} // namespace

double PlanDistance(const DrawingPoint& a, const DrawingPoint& b) {
    // Height is ignored: from (0,0,0) to (3,4,12) this gives 5, while SpaceDistance gives 13.
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

double SpaceDistance(const DrawingPoint& a, const DrawingPoint& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double Length(const std::vector<DrawingPoint>& points) {
    double length = 0.0;
    // Starting at 1 makes an empty list or a single point give 0.
    for (std::size_t i = 1; i < points.size(); ++i)
        length += PlanDistance(points[i - 1], points[i]);
    return length;
}

double RingArea(const std::vector<DrawingPoint>& ring) {
    // An open ring has no area here; the end point must equal the first exactly.
    if (ring.size() <= 2 || !(ring.front() == ring.back()))
        return 0.0;
    return Geometry::RingArea(ring.data(), ring.size());
}

void Incline(const DrawingPoint& a, const DrawingPoint& b, double& degrees, double& percent) {
    const double h = PlanDistance(a, b);
    const double dz = b.z - a.z;
    // A rise of 10 over 10 gives 45 degrees and 100 percent. A vertical line gives 90 or -90
    // degrees, but 0 percent to avoid dividing by zero.
    degrees = std::atan2(dz, h) * 180.0 / Pi;
    percent = h > 0.0 ? dz / h * 100.0 : 0.0;
}

double TurnAngle(const DrawingPoint& a, const DrawingPoint& b, const std::vector<DrawingPoint>& points, std::size_t n,
                 std::size_t k) {
    // With too few points there is no corner yet, so the result is the direction from a to b,
    // counter-clockwise from the x axis. The second test also keeps the index m - 3 below from
    // wrapping.
    if (points.size() < n || points.size() < k + 3)
        return std::atan2(b.y - a.y, b.x - a.x) * 180.0 / Pi;
    const std::size_t m = points.size() - k;
    const DrawingPoint& corner = points[m - 2];
    const Vector2 u = Unit(corner.x - points[m - 3].x, corner.y - points[m - 3].y);
    const Vector2 v = Unit(corner.x - points[m - 1].x, corner.y - points[m - 1].y);
    // Unit vectors can give a product a rounding step beyond 1, where acos has no value.
    const double dot = std::clamp(v.x * u.x + v.y * u.y, -1.0, 1.0);
    // v points backwards along the outgoing leg, so going straight on gives a dot of -1 and a turn
    // of 0. For (0,0), (1,0), (1,1) the dot is 0 and the cross term -1, which gives +90: left
    // turns are positive, right turns negative.
    const double turn = 180.0 - std::acos(dot) * 180.0 / Pi;
    return (v.y * u.x - u.y * v.x) < 0.0 ? turn : -turn;
}

} // namespace ZR::Spatial::Drawing::Measure
