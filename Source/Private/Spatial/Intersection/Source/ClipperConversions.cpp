/*
 * Converts shape rings into integer paths for Clipper and turns its result paths back into closed
 * rings. Scaling loses height and precision, so a PointRestoreMap filled from the same input
 * remembers the original point behind each scaled x, y pair. The way back looks up every result
 * vertex there and falls back to unscaling it. This works only when map and paths use the same
 * grid, and the map has to be filled before results are converted.
 */
#include <ZR/Spatial/Shape/Intersection/Internal/ClippingPaths.h>

#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Clipping/ClipperPaths.h>
#include <ZR/Spatial/Clipping/ClipperScale.h>

#include <Core/TypeName.h>

#include <stdexcept>

namespace ZR::Spatial::Shape::Intersection {

namespace {

using Point = Geometry::Point3<double>;
using View = Geometry::PolygonView<Point>;

[[noreturn]] void ThrowNull(const std::string& type) {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " + type);
}

// Appends each outer ring directly followed by its own holes. Without the polygon flag no part is
// treated as a hole.
void AddShapePaths(ClipperLib::Paths& paths, ZR::Interfaces::IShapeObject* shape, bool polygon) {
    if (polygon) {
        for (const PolygonWithHoles& p : SplitPolygonParts(shape)) {
            paths.push_back(ToClipperPath(View{p.outer.data(), p.outer.size()}, false));
            for (const auto& hole : p.holes)
                paths.push_back(ToClipperPath(View{hole.data(), hole.size()}, true));
        }
        return;
    }
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(shape->CountParts()); ++i)
        paths.push_back(ToClipperPath(View{shape->GetPartPointsConst(i), shape->CountPartPoints(i)}, false));
}

// Walks the shape exactly as AddShapePaths does. The two must stay in step: a ring that is clipped
// but not registered would come back with rounded x and y and z 0.
void RegisterShape(PointRestoreMap& map, ZR::Interfaces::IShapeObject* shape, bool polygon) {
    if (polygon) {
        for (const PolygonWithHoles& p : SplitPolygonParts(shape)) {
            map.Register(View{p.outer.data(), p.outer.size()});
            for (const auto& hole : p.holes)
                map.Register(View{hole.data(), hole.size()});
        }
        return;
    }
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(shape->CountParts()); ++i)
        map.Register(View{shape->GetPartPointsConst(i), shape->CountPartPoints(i)});
}

} // namespace

std::size_t PointRestoreMap::Hash::operator()(const std::pair<std::int64_t, std::int64_t>& key) const noexcept {
    // Unsigned arithmetic wraps by definition, so negative keys and overflow are harmless. The
    // final shift folds high bits into the low ones.
    std::uint64_t h = static_cast<std::uint64_t>(key.first) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(key.second) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ (h >> 31));
}

void PointRestoreMap::Register(const Point& point) {
    // A point outside the grid's range is passed over without an error, so Find cannot return it.
    if (!m_grid.IsWithinRange(point.x) || !m_grid.IsWithinRange(point.y))
        return;
    // On the fixed 0.0001 grid, x values 1.00001 and 1.00002 with the same y share the key 10000,
    // and the point registered last is the one restored.
    m_points[{m_grid.ToInteger(point.x), m_grid.ToInteger(point.y)}] = point;
}

void PointRestoreMap::Register(const View& ring) {
    for (const Point& point : ring)
        Register(point);
}

const Point* PointRestoreMap::Find(const ClipperLib::IntPoint& point) const {
    // The match is exact: a vertex even one grid unit away counts as new. The returned pointer
    // refers into the map and must not outlive it.
    auto found = m_points.find({point.X, point.Y});
    return found == m_points.end() ? nullptr : &found->second;
}

ClipperLib::Path ToClipperPath(const View& ring, bool hole, const Clipping::Grid& grid) {
    ClipperLib::Path path;
    // An empty ring gives an empty path, not an error.
    if (ring.count > 0 && ring.points != nullptr)
        Clipping::ToClipperPath(ring.points, ring.count, hole, path, grid);
    return path;
}

ClipperLib::Paths ToClipperPaths(const std::vector<View>& rings, bool hole, const Clipping::Grid& grid) {
    ClipperLib::Paths paths;
    paths.reserve(rings.size());
    // Empty rings are kept as empty paths, so path i always belongs to ring i.
    for (const View& ring : rings)
        paths.push_back(ToClipperPath(ring, hole, grid));
    return paths;
}

ClipperLib::Paths ShapesToClipperPaths(const std::vector<ZR::Interfaces::IShapeObject*>& shapes) {
    ClipperLib::Paths paths;
    for (ZR::Interfaces::IShapeObject* shape : shapes) {
        // A null entry throws here, whereas LayerToClipperPaths skips null shapes.
        if (shape == nullptr)
            ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
        ZR::Interfaces::IShapeHeader* header = shape->GetShapeHeader();
        // The choice is made per shape, so one list may mix polygons with other types; a shape
        // without a header is read part by part.
        AddShapePaths(paths, shape, header != nullptr && header->GetBaseGeometryType() == 3);
    }
    return paths;
}

ClipperLib::Paths LayerToClipperPaths(ZR::Interfaces::IShapeLayer* layer) {
    if (layer == nullptr)
        ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    ClipperLib::Paths paths;
    // The layer's type decides for all its shapes; their own headers are not consulted.
    const bool polygon = layer->GetBaseGeometryType() == 3;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        if (ZR::Interfaces::IShapeObject* shape = layer->GetShapeObject(i))
            AddShapePaths(paths, shape, polygon);
    return paths;
}

PointRestoreMap BuildPointMap(const std::vector<Geometry::ComposedPolygon<Point>>& polygons) {
    PointRestoreMap map;
    for (const auto& polygon : polygons) {
        map.Register(polygon.outer);
        for (const View& hole : polygon.holes)
            map.Register(hole);
    }
    return map;
}

PointRestoreMap BuildPointMapFromLayers(const std::vector<ZR::Interfaces::IShapeLayer*>& layers) {
    // One map serves all layers, so where points of two layers share a key, the later layer's
    // point and height win.
    PointRestoreMap map;
    for (ZR::Interfaces::IShapeLayer* layer : layers) {
        if (layer == nullptr)
            ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
        const bool polygon = layer->GetBaseGeometryType() == 3;
        for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
            if (ZR::Interfaces::IShapeObject* shape = layer->GetShapeObject(i))
                RegisterShape(map, shape, polygon);
    }
    return map;
}

PathRing FromClipperPath(const ClipperLib::Path& path, const PointRestoreMap& map) {
    PathRing ring;
    // Needed because closing the ring below reads its first point.
    if (path.empty())
        return ring;
    ring.reserve(path.size() + 1);
    for (const ClipperLib::IntPoint& vertex : path) {
        // On the fixed grid, an unregistered vertex with X 12345 becomes x = 1.2345.
        if (const Point* input = map.Find(vertex))
            ring.push_back(*input);
        else
            ring.push_back({map.GetGrid().FromInteger(vertex.X), map.GetGrid().FromInteger(vertex.Y), 0.0});
    }
    // Clipper leaves the closing point implicit, so a path of four vertices becomes a ring of five
    // points.
    ring.push_back(ring.front());
    return ring;
}

std::vector<PathRing> FromClipperPaths(const ClipperLib::Paths& paths, const PointRestoreMap& map) {
    std::vector<PathRing> rings;
    rings.reserve(paths.size());
    for (const ClipperLib::Path& path : paths)
        rings.push_back(FromClipperPath(path, map));
    return rings;
}

} // namespace ZR::Spatial::Shape::Intersection
