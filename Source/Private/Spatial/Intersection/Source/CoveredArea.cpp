#include <ZR/Spatial/Shape/Intersection/CoveredArea.h>

#include <Geometry/RingArea.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Clipping/ClipperPaths.h>
#include <ZR/Spatial/Clipping/ClipperScale.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ZR::Spatial::Shape::Intersection {

using ZR::Interfaces::IShapeObject;

namespace {

// The rings of polygon shapes as Clipper paths on the 0.0001 grid. Shapes as the layer
// operations write them (one polygon each, its holes turning the other way): in each shape the
// ring of the largest area is an outer ring, the others are holes when they turn the other way.
// Other shapes (the acquisitions) are grouped by nesting, as their layer reads them.
ClipperLib::Paths PathsOf(const std::vector<IShapeObject*>& shapes, bool operationResult) {
    ClipperLib::Paths paths;
    for (IShapeObject* shape : shapes) {
        if (shape == nullptr)
            continue;
        if (!operationResult) {
            auto add = [&](const auto& ring, bool hole) {
                ClipperLib::Path path;
                ZR::Spatial::Clipping::ToClipperPath(ring.data(), ring.size(), hole, path);
                if (path.size() > 2)
                    paths.push_back(std::move(path));
            };
            for (const auto& polygon : ZR::Spatial::Shape::SplitPolygonParts(shape)) {
                add(polygon.outer, false);
                for (const auto& hole : polygon.holes)
                    add(hole, true);
            }
            continue;
        }
        const auto parts = static_cast<std::int32_t>(shape->CountParts());
        std::vector<double> areas(static_cast<std::size_t>(std::max(parts, 0)));
        std::size_t largest = 0;
        for (std::int32_t p = 0; p < parts; ++p) {
            const double twice = Geometry::TwiceSignedRingArea(
                shape->GetPartPointsConst(p), static_cast<std::size_t>(shape->CountPartPoints(p)), true);
            areas[static_cast<std::size_t>(p)] = twice;
            if (std::abs(twice) > std::abs(areas[largest]))
                largest = static_cast<std::size_t>(p);
        }
        for (std::int32_t p = 0; p < parts; ++p) {
            const double area = areas[static_cast<std::size_t>(p)];
            if (area == 0.0)
                continue;
            const bool hole = (area > 0.0) != (areas[largest] > 0.0);
            ClipperLib::Path path;
            ZR::Spatial::Clipping::ToClipperPath(shape->GetPartPointsConst(p), shape->CountPartPoints(p), hole, path);
            if (path.size() > 2)
                paths.push_back(std::move(path));
        }
    }
    return paths;
}

// The area of a ring of Clipper's result (positive for outer rings, negative for holes),
// taken about its first vertex so that far coordinates keep their digits.
double RingArea(const ClipperLib::Path& path) {
    struct Point {
        double x, y;
    };
    std::vector<Point> points;
    points.reserve(path.size());
    for (const ClipperLib::IntPoint& p : path)
        points.push_back({static_cast<double>(p.X), static_cast<double>(p.Y)});
    return Geometry::TwiceSignedRingArea(points.data(), points.size(), true) / 2.0;
}

} // namespace

double CoveredArea(const std::vector<IShapeObject*>& corridor, const std::vector<IShapeObject*>& polygons,
                   bool polygonsAreOperationResult) {
    if (corridor.empty() || polygons.empty())
        return 0.0;
    const ClipperLib::Paths subject = PathsOf(corridor, true), clip = PathsOf(polygons, polygonsAreOperationResult);
    if (subject.empty() || clip.empty())
        return 0.0;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::Paths result;
    if (!clipper.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero))
        throw std::runtime_error("The corridor could not be intersected with the acquisitions");
    double area = 0.0;
    for (const ClipperLib::Path& path : result)
        if (path.size() > 2)
            area += RingArea(path);
    const double scale = ZR::Spatial::Clipping::ClipperScale;
    return std::abs(area) / (scale * scale);
}

} // namespace ZR::Spatial::Shape::Intersection
