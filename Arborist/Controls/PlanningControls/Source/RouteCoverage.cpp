#include <Arb/Controls/RouteCoverage.h>

#include <Data/DateTime.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Clipping/ClipperPaths.h>
#include <ZR/Spatial/Shape/Intersection/Intersection.h>
#include <ZR/Spatial/Shape/Intersection/ObjectIntersection.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <clipper.hpp>

#include <Core/Ptr.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace Arb::Controls {

namespace Intersection = ZR::Spatial::Shape::Intersection;
using ZR::Interfaces::IShapeLayer;
using ZR::Interfaces::IShapeObject;

namespace {

constexpr double CorridorHalfWidth = 75.0;
constexpr double ClosingDistance = 10.0;
constexpr int SquareJoin = 0;
constexpr int ClosedPolygonEnds = 0;
constexpr int OpenSquareEnds = 3;

IShapeLayer* CheckedLayer(const ZR::Spatial::Shape::ShapeLayer& layer, const char* name) {
    if (layer.IsEmpty())
        throw std::invalid_argument(std::string("Pointer of ZR::Interfaces::IShapeLayer must not be null! Param ") +
                                    name);
    return layer.GetInterface().GetRaw();
}

double AreaOf(IShapeLayer* layer) {
    double area = 0.0;
    if (layer == nullptr)
        return area;
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (IShapeObject* shape = layer->GetShapeObject(i))
            area += shape->GetArea();
    return area;
}

std::vector<IShapeObject*> ShapesOf(IShapeLayer* layer) {
    std::vector<IShapeObject*> shapes;
    const std::int32_t count = layer->GetShapeObjectCount();
    shapes.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (std::int32_t i = 0; i < count; ++i)
        shapes.push_back(layer->GetShapeObject(i));
    return shapes;
}

// The acquisition year; an acquisition without a date-time fails as the date reading does.
std::int32_t AcquisitionYear(IShapeObject* shape) {
    const ZR::Spatial::Shape::ShapeObject object(shape);
    const Data::Variant value = object.GetAttributeValue("Acquired", Data::Variant());
    const Data::DateTime acquired(Core::Ptr<Data::Interfaces::IDateTime>(value.GetDateTime()));
    return acquired->GetYear();
}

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
            const auto* points = shape->GetPartPointsConst(p);
            const auto count = shape->CountPartPoints(p);
            double twice = 0.0;
            for (std::uint64_t i = 0; count > 2 && i < count; ++i) {
                const auto& a = points[i];
                const auto& b = points[(i + 1) % count];
                twice += (a.x - points[0].x) * (b.y - points[0].y) - (b.x - points[0].x) * (a.y - points[0].y);
            }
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
    double twice = 0.0;
    const double x0 = static_cast<double>(path[0].X), y0 = static_cast<double>(path[0].Y);
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto& a = path[i];
        const auto& b = path[(i + 1) % path.size()];
        twice += (static_cast<double>(a.X) - x0) * (static_cast<double>(b.Y) - y0) -
                 (static_cast<double>(b.X) - x0) * (static_cast<double>(a.Y) - y0);
    }
    return twice / 2.0;
}

// The area of the corridor inside the polygons, in one Clipper run with the non-zero rule, so
// that overlapping polygons count once.
double CoveredPart(const std::vector<IShapeObject*>& corridor, const std::vector<IShapeObject*>& polygons,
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

} // namespace

CoverageResult ComputeRouteCoverage(const ZR::Spatial::Shape::ShapeLayer& acquisitions,
                                    const ZR::Spatial::Shape::ShapeLayer& routes) {
    IShapeLayer* acquisitionLayer = CheckedLayer(acquisitions, "acquisitions");
    IShapeLayer* routeLayer = CheckedLayer(routes, "routes");

    CoverageResult result;
    // The years first: a missing date fails before any geometry work.
    std::map<std::int32_t, std::vector<IShapeObject*>> years;
    for (IShapeObject* shape : ShapesOf(acquisitionLayer))
        years[AcquisitionYear(shape)].push_back(shape);

    std::vector<IShapeObject*> corridor;
    Intersection::ResultLayer corridorLayer;
    if (routeLayer->GetShapeObjectCount() > 0) {
        corridorLayer = Intersection::BufferLayer(routeLayer, CorridorHalfWidth, SquareJoin, OpenSquareEnds);
        corridor = ShapesOf(corridorLayer.GetRaw());
        result.CorridorArea = AreaOf(corridorLayer.GetRaw());
    }

    if (!corridor.empty()) {
        double minX = std::numeric_limits<double>::max(), minY = minX;
        double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
        for (IShapeObject* shape : corridor) {
            const auto box = ZR::Spatial::Shape::ShapeObject(shape).GetBoundingBox();
            minX = std::min(minX, box[0]);
            minY = std::min(minY, box[1]);
            maxX = std::max(maxX, box[3]);
            maxY = std::max(maxY, box[4]);
        }
        const auto near = Intersection::GetShapesInBoundingBox(acquisitionLayer, minX, minY, maxX, maxY);
        if (!near.empty()) {
            const Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> nearLayer =
                ZR::Spatial::Shape::impl::CreateShapeLayer(3);
            {
                ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*nearLayer);
                for (const auto& shape : near)
                    nearLayer->InsertShapeObject(shape.GetRaw());
            }
            // Acquisitions less than 20 m apart join; gaps and notches under 20 m close.
            const Intersection::ResultLayer grown =
                Intersection::BufferLayer(nearLayer.GetRaw(), ClosingDistance, SquareJoin, ClosedPolygonEnds);
            const Intersection::ResultLayer closed =
                Intersection::BufferLayer(grown.GetRaw(), -ClosingDistance, SquareJoin, ClosedPolygonEnds);
            if (!closed.IsEmpty())
                result.CoveredArea = CoveredPart(corridor, ShapesOf(closed.GetRaw()), true);
        }
    }

    result.PerYearAreas.reserve(years.size());
    for (const auto& [year, shapes] : years)
        result.PerYearAreas.emplace_back(year, CoveredPart(corridor, shapes, false));
    return result;
}

} // namespace Arb::Controls
