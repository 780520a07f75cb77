// The line buffer of the geometry utility, cleaned by Clipper.
#include <ZR/Spatial/Algorithm/GeometryUtility.h>

#include <ZR/Spatial/Clipping/RingClipping.h>

#include <algorithm>
#include <cmath>

namespace Geometry {

std::vector<Utility::PointList> Utility::LineBuffer(const PointList& polyline, double distance) {
    const double d = std::fabs(distance);
    // The sign of the distance has no effect. The negated test also turns away NaN, which a plain
    // d <= 0.0 would let through.
    if (polyline.size() < 2 || !(d > 0.0))
        return {};
    PointList left, right;
    left.reserve(polyline.size() * 2);
    right.reserve(polyline.size() * 2);
    for (std::size_t i = 1; i < polyline.size(); ++i) {
        const Point& a = polyline[i - 1];
        const Point& b = polyline[i];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        // A repeated point has no direction, and dividing by its zero length would spoil the ring.
        if (!(length > 0.0))
            continue;
        // The left normal of the segment, scaled to the distance.
        const double nx = -dy / length * d;
        // From (0,0) to (3,4) with distance 5 the length is 5 and the offset is (-4, 3).
        const double ny = dx / length * d;
        left.push_back({a.x + nx, a.y + ny, a.z});
        left.push_back({b.x + nx, b.y + ny, b.z});
        right.push_back({a.x - nx, a.y - ny, a.z});
        right.push_back({b.x - nx, b.y - ny, b.z});
    }
    // With all segments skipped there is no first point to close the ring with.
    if (left.empty())
        return {};
    RemoveDuplicatePoints(left);
    RemoveDuplicatePoints(right);
    std::reverse(right.begin(), right.end());
    PointList ring = std::move(left);
    ring.insert(ring.end(), right.begin(), right.end());
    ring.push_back(ring.front());
    // The offsets are not trimmed at bends, so they can overlap on the inner side; the union
    // resolves that.
    return ZR::Spatial::Clipping::ClipRings(ZR::Spatial::Clipping::Operation::Union,
                                            {{ring.data(), ring.size(), false, false}});
}

} // namespace Geometry
