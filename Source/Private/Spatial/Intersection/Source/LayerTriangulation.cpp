/*
 * Builds derived layers from an input shape layer: triangle meshes from polygons or points, and
 * Voronoi cells from points. Both entry points check the layer and its geometry type, make an
 * empty in-memory copy, open an insertion scope on it, add the computed shapes and end the scope.
 * Polygon layers are meshed shape by shape, so attributes carry over, while the points of a layer
 * are pooled before they are triangulated or turned into cells. The input layer is only read from;
 * the geometry itself is computed by the Geometry utilities.
 */
#include <ZR/Spatial/Shape/Intersection/LayerTriangulation.h>

#include <ZR/Spatial/Algorithm/GeometryUtility.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/ShapePart.h>

#include <Core/LogRecord.h>
#include <Core/TypeName.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace ZR::Spatial::Shape::Intersection {

namespace {

constexpr const char* SourceFile = "Private/Spatial/Shape/Intersection/LayerTriangulation";

using ZR::Interfaces::IShapeLayer;
using ZR::Interfaces::IShapeObject;

// Returns the pointer it was given, so the check can be chained directly into the first call on
// the layer.
IShapeLayer* CheckLayer(IShapeLayer* layer) {
    if (layer == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<IShapeLayer>());
    return layer;
}

// A copy of the layer's definition, styles and information without shapes.
ResultLayer EmptyCopy(IShapeLayer* layer) {
    Core::Ptr<IShapeLayer> copy = CopyShapeLayer(Core::Ptr<IShapeLayer>(layer), false, true, true);
    auto* memory = ZR::Spatial::Shape::AsMemoryLayer(copy.GetRaw());
    if (memory == nullptr)
        throw std::runtime_error("Copied layer is not an in-memory shape layer");
    return ResultLayer(memory);
}

// One closed four-point part per triangle, added without ring classification.
void AddTriangleParts(impl::ShapeLayerImpl& layer, impl::ShapeObjectImpl& shape,
                      const std::vector<Geometry::Triangle<Point>>& triangles) {
    shape.Parts.reserve(shape.Parts.size() + triangles.size());
    for (const auto& triangle : triangles) {
        // The first corner is repeated at the end to close the ring: triangle A, B, C becomes A,
        // B, C, A.
        const std::array<Point, 4> ring{triangle.first, triangle.second, triangle.third, triangle.first};
        shape.Parts.emplace_back(ring.data(), ring.size());
    }
    layer.MarkModified();
}

// Splits the shape into outer rings with their holes, triangulates each such polygon by itself and
// joins the results into one flat list. A shape that yields no polygons gives an empty list.
std::vector<Geometry::Triangle<Point>> TriangulateShape(IShapeObject* shape) {
    std::vector<Geometry::Triangle<Point>> triangles;
    for (const PolygonWithHoles& polygon : SplitPolygonParts(shape)) {
        // The ring views are built from pointers into polygon, so polygon has to stay alive and
        // unchanged until TriangulatePolygon returns.
        Geometry::ComposedPolygon<Point> composed(RingView{polygon.outer.data(), polygon.outer.size()});
        for (const auto& hole : polygon.holes)
            composed.holes.push_back(RingView{hole.data(), hole.size()});
        const auto part = Geometry::Utility::TriangulatePolygon(composed);
        triangles.insert(triangles.end(), part.begin(), part.end());
    }
    return triangles;
}

// Calls visit(shape, point) for every point of every part of every shape, in order.
template <class Visit>
void ForEachPoint(IShapeLayer* layer, Visit&& visit) {
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        IShapeObject* shape = layer->GetShapeObject(i);
        if (shape == nullptr)
            continue;
        const auto parts = static_cast<std::int32_t>(shape->CountParts());
        for (std::int32_t p = 0; p < parts; ++p) {
            const Point* points = shape->GetPartPointsConst(p);
            // A part without point data counts as empty, so points is never dereferenced when
            // null.
            const std::uint64_t n = points == nullptr ? 0 : shape->CountPartPoints(p);
            for (std::uint64_t k = 0; k < n; ++k)
                visit(shape, points[k]);
        }
    }
}

} // namespace

ResultLayer TriangulateLayer(IShapeLayer* layer) {
    const std::int32_t kind = CheckLayer(layer)->GetBaseGeometryType();
    // An unsupported line layer is logged and answered with a null result, whereas a null layer
    // throws; callers have to handle both.
    if (kind == 2) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Spatial::Shape::Intersection::TriangulateLayer",
                                    SourceFile, __LINE__, "Triangulation is not supported on line layers!");
        return nullptr;
    }
    ResultLayer result = EmptyCopy(layer);
    impl::ShapeInsertionScope insertion(*result);
    if (kind == 3 && ZR::Spatial::Shape::AsMemoryLayer(layer) != nullptr) {
        // An in-memory layer's shapes are triangulated in parallel (their points are only
        // read), then added in order.
        const std::int32_t count = layer->GetShapeObjectCount();
        std::vector<IShapeObject*> sources;
        // Shapes are fetched here, on the calling thread, so the workers never call into the
        // layer. Null shapes are dropped, so result positions can differ from source positions:
        // sources 0, null, 2 become results 0 and 1.
        for (std::int32_t i = 0; i < count; ++i)
            if (IShapeObject* source = layer->GetShapeObject(i))
                sources.push_back(source);
        // Sized up front with one slot per source: each worker assigns only its own element and
        // the outer vector never reallocates during the loop.
        std::vector<std::vector<Geometry::Triangle<Point>>> triangles(sources.size());
        ParallelForEach(sources.size(), [&](std::size_t i) { triangles[i] = TriangulateShape(sources[i]); });
        for (std::size_t i = 0; i < sources.size(); ++i) {
            impl::ShapeObjectImpl* shape = result->InsertShapeObject();
            shape->CopyAttributesFrom(sources[i]);
            AddTriangleParts(*result, *shape, triangles[i]);
            // Swapping with an empty temporary releases the triangle memory right away; clear()
            // would keep the capacity until the function returns.
            std::vector<Geometry::Triangle<Point>>().swap(triangles[i]);
        }
    } else if (kind == 3) {
        // Other layers (which may page their shapes) one shape at a time, on this thread.
        const std::int32_t count = layer->GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i) {
            IShapeObject* source = layer->GetShapeObject(i);
            if (source == nullptr)
                continue;
            // Triangulated before the insertion, so an exception here leaves no half-filled shape
            // behind.
            const auto triangles = TriangulateShape(source);
            impl::ShapeObjectImpl* shape = result->InsertShapeObject();
            shape->CopyAttributesFrom(source);
            AddTriangleParts(*result, *shape, triangles);
        }
    } else {
        // The remaining kinds pool the points of all shapes into a single triangulation, stored in
        // one new shape. Since its triangles can span several source shapes, no attributes are
        // copied.
        result->SetGeometryType(6);
        Geometry::Utility::PointList points;
        ForEachPoint(layer, [&](IShapeObject*, const Point& point) { points.push_back(point); });
        const auto triangles = Geometry::Utility::Triangulate(points);
        AddTriangleParts(*result, *result->InsertShapeObject(), triangles);
    }
    insertion.End();
    return result;
}

ResultLayer GenerateVoronoiDiagram(IShapeLayer* layer) {
    static constexpr const char* function = "ZR::Spatial::Shape::Intersection::GenerateVoronoiDiagram";
    if (CheckLayer(layer)->GetBaseGeometryType() != 1) {
        static constexpr const char* message = "Input ShapeLayer of incorrect type. Must be of type Point.";
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal, function, SourceFile, __LINE__, message);
        throw std::runtime_error(message);
    }
    ResultLayer result = EmptyCopy(layer);
    // The copy takes over the definition of a point layer, but the cells are polygons, so the type
    // is switched before shapes are inserted.
    result->SetBaseGeometryType(3);

    std::vector<Point> points;
    // Grows in step with points, so a shape with three points appears three times and passes its
    // attributes to the cells of all three.
    std::vector<IShapeObject*> owners; // by site index
    ForEachPoint(layer, [&](IShapeObject* shape, const Point& point) {
        points.push_back(point);
        owners.push_back(shape);
    });
    // The sites on an integer grid with one scale for both axes, so that the cells keep
    // their shape and points closer than a unit keep cells of their own.
    double minX = std::numeric_limits<double>::max();
    double minY = minX;
    double maxX = std::numeric_limits<double>::lowest();
    double maxY = maxX;
    for (const Point& p : points) {
        // NaN would slip through std::min and std::max unnoticed and reach the integer cast, and
        // an infinite extent would make the scale zero.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            throw std::runtime_error("Point coordinates must be finite numbers!");
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    static constexpr double gridSize = 2147483647.0;
    const double extent = points.empty() ? 0.0 : std::max(maxX - minX, maxY - minY);
    // With x from 10 to 30 and y from 0 to 5, the extent is 20 and the scale 107374182.35, so x =
    // 30 maps to 2147483647 and y = 5 to 536870912. No points, or only coinciding ones, give
    // extent 0; scale 1 then avoids a division by zero here and when corners are converted back.
    const double scale = extent > 0.0 ? gridSize / extent : 1.0;
    std::vector<Geometry::Point2<int>> sites;
    sites.reserve(points.size());
    // The clamp keeps rounding errors in the scaled value from leaving the int range, where the
    // cast would be undefined.
    auto toGrid = [](double value) { return static_cast<int>(std::clamp(std::round(value), 0.0, gridSize)); };
    for (const Point& p : points)
        sites.push_back({toGrid((p.x - minX) * scale), toGrid((p.y - minY) * scale)});

    const std::vector<Geometry::Utility::VoronoiCell> cells = Geometry::Utility::GenerateVoronoiCells(sites);
    impl::ShapeInsertionScope insertion(*result);
    std::vector<Point> ring;
    for (const auto& cell : cells) {
        impl::ShapeObjectImpl* shape = result->InsertShapeObject();
        // Looked up by the cell's site index rather than its position in cells, so the order of
        // the cells doesn't matter; at() throws if the index is out of range.
        shape->CopyAttributesFrom(owners.at(static_cast<std::size_t>(cell.site)));
        ring.clear();
        // Reverses the grid mapping: in the example above, a corner at x = 1073741823.5 returns to
        // 10 + 10 = 20. Source z values are not carried over.
        for (const auto& corner : cell.ring)
            ring.push_back({corner.x / scale + minX, corner.y / scale + minY, 0.0});
        shape->AddPart(ShapePart(ring));
    }
    insertion.End();
    return result;
}

} // namespace ZR::Spatial::Shape::Intersection
