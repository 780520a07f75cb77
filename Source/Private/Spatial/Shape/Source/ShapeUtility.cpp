/*
 * Finds the centroid of a ring, or of a shape's first part. The result is weighted by area, by
 * edge length if the ring encloses no area, and is the first vertex if it has no length either.
 */
#include <ZR/Spatial/Shape/ShapeUtility.h>

#include <Core/LogRecord.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <cmath>
#include <cstdint>

namespace ZR::Spatial::Shape {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeUtility";

} // namespace

Centroid ShapeUtility::ComputeCentroid(const impl::ShapeObjectImpl& shape) {
    if (shape.Parts.empty()) {
        // The returned default differs from a computed centroid in its valid flag, which only
        // ComputeRingCentroid sets.
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Spatial::Shape::ShapeUtility::ComputeCentroid",
                                    SourceFile, __LINE__, "Invalid part index: [%d/%d]", 0, 0);
        return {};
    }
    return ComputeRingCentroid(shape.Parts.front().Points);
}

Centroid ShapeUtility::ComputeRingCentroid(const std::vector<Geometry::Point3<double>>& points) {
    std::size_t n = points.size();
    if (n == 0)
        return {};
    // A closing point repeats the first: one vertex, one edge less.
    if (n > 1 && points.front() == points.back())
        --n;
    double zSum = 0.0;
    // The height is the plain mean of the vertices, not weighted by area like x and y.
    for (std::size_t i = 0; i < n; ++i)
        zSum += points[i].z;
    Centroid result;
    result.z = zSum / static_cast<double>(n);
    result.valid = true;
    // Relative to the first vertex, so that large coordinates keep their precision.
    const double ox = points[0].x;
    const double oy = points[0].y;
    double twiceArea = 0.0, ax = 0.0, ay = 0.0;
    double length = 0.0, lx = 0.0, ly = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = points[i];
        // The modulo joins the last vertex to the first, so open and closed rings give the same
        // result.
        const auto& b = points[(i + 1) % n];
        const double x0 = a.x - ox, y0 = a.y - oy, x1 = b.x - ox, y1 = b.y - oy;
        const double cross = x0 * y1 - x1 * y0;
        twiceArea += cross;
        ax += (x0 + x1) * cross;
        ay += (y0 + y1) * cross;
        const double edge = std::hypot(x1 - x0, y1 - y0);
        length += edge;
        lx += (x0 + x1) * 0.5 * edge;
        ly += (y0 + y1) * 0.5 * edge;
    }
    if (twiceArea != 0.0) {
        // A 2 by 2 square starting at (10, 10) has twiceArea 8 and ax 24, so x is 10 + 24 / 24 =
        // 11. For the opposite direction both signs flip and cancel.
        result.x = ox + ax / (3.0 * twiceArea);
        result.y = oy + ay / (3.0 * twiceArea);
    } else if (length > 0.0) {
        // Every edge is walked twice around a ring without area: the halves weigh the same.
        result.x = ox + lx / length;
        result.y = oy + ly / length;
    } else {
        result.x = ox;
        result.y = oy;
    }
    return result;
}

} // namespace ZR::Spatial::Shape
