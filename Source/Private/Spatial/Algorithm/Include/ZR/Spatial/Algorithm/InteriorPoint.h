#pragma once

// Points that stand for a ring: the mean of its vertices and a point inside it. A ring is
// any view with `points` and `count`; a closed ring repeats its first point as its last.

#include <Geometry/Point.h>
#include <ZR/Spatial/Algorithm/GeometryCore.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Geometry {

// The mean of the ring's points without its last (closing) point; a ring of one point
// gives that point, an empty ring the origin.
template <class Ring>
Point3<double> GetVertexMean(const Ring& ring) {
    if (ring.count == 0)
        return {0.0, 0.0, 0.0};
    if (ring.count == 1)
        return {ring.points[0].x, ring.points[0].y, ring.points[0].z};
    const std::size_t n = ring.count - 1;
    double x = 0.0, y = 0.0, z = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        x += ring.points[i].x;
        y += ring.points[i].y;
        z += ring.points[i].z;
    }
    const auto count = static_cast<double>(n);
    return {x / count, y / count, z / count};
}

// A point inside the ring: the vertex mean when that lies inside, not on the outline;
// otherwise the middle of the widest stretch inside the ring along a horizontal line
// between two vertex heights near the ring's middle (z is the vertex mean's). False for fewer than 3 points, or when
// no such stretch exists (a ring without area).
template <class Ring>
bool GetInteriorPoint(const Ring& ring, Point3<double>& out) {
    if (ring.count < 3)
        return false;
    const Point3<double> mean = GetVertexMean(ring);
    if (!std::isfinite(mean.x) || !std::isfinite(mean.y))
        return false;
    const ZR::Spatial::Shape::Algorithm::RingPoints points(ring.points, ring.count);
    if (ZR::Spatial::Shape::Algorithm::LocateInRing(points, {mean.x, mean.y}) ==
        ZR::Spatial::Shape::Algorithm::Location::Interior) {
        out = mean;
        return true;
    }
    // A line through no vertex: halfway between the two distinct vertex heights around the middle.
    std::vector<double> heights;
    heights.reserve(ring.count);
    for (std::size_t i = 0; i < ring.count; ++i)
        heights.push_back(ring.points[i].y);
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    if (heights.size() < 2)
        return false;
    const std::size_t middle = heights.size() / 2;
    const double y = (heights[middle - 1] + heights[middle]) / 2.0;
    std::vector<double> crossings;
    for (std::size_t i = 0, j = ring.count - 1; i < ring.count; j = i++) {
        const auto& a = ring.points[i];
        const auto& b = ring.points[j];
        if ((a.y > y) != (b.y > y))
            crossings.push_back((b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x);
    }
    std::sort(crossings.begin(), crossings.end());
    double best = 0.0;
    bool found = false;
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
        const double width = crossings[k + 1] - crossings[k];
        if (width > best) {
            best = width;
            out = {(crossings[k] + crossings[k + 1]) / 2.0, y, mean.z};
            found = true;
        }
    }
    return found;
}

} // namespace Geometry
