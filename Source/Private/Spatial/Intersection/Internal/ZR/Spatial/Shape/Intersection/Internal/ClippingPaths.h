#pragma once

#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Algorithm/ComposedPolygon.h>
#include <ZR/Spatial/Clipping/ClipperScale.h>

#include <polyclipping/clipper.hpp>

#include <cstdint>
#include <unordered_map>
#include <vector>

// Shape geometry as Clipper's integer paths and back, for operations that drive
// Clipper themselves. The layer operations go through ZR/Spatial/Clipping, which also
// gives new vertices their heights.
namespace ZR::Spatial::Shape::Intersection {

using PathRing = std::vector<Geometry::Point3<double>>;

// Scaled integer x and y of input points to the points themselves; a later point with
// the same key replaces the earlier one. (Debian's Clipper carries no z, so z is not
// part of the key.) Keys are taken on the map's grid, the fixed one by default.
class PointRestoreMap {
public:
    PointRestoreMap() = default;
    explicit PointRestoreMap(const Clipping::Grid& grid) : m_grid(grid) {}
    const Clipping::Grid& GetGrid() const noexcept { return m_grid; }

    void Register(const Geometry::Point3<double>& point);
    void Register(const Geometry::PolygonView<Geometry::Point3<double>>& ring);
    const Geometry::Point3<double>* Find(const ClipperLib::IntPoint& point) const;
    bool Empty() const noexcept { return m_points.empty(); }
    std::size_t Size() const noexcept { return m_points.size(); }

private:
    struct Hash {
        std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& key) const noexcept;
    };
    Clipping::Grid m_grid;
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, Geometry::Point3<double>, Hash> m_points;
};

// The ring's scaled points, outer rings clockwise and holes counter-clockwise.
ClipperLib::Path ToClipperPath(const Geometry::PolygonView<Geometry::Point3<double>>& ring, bool hole,
                               const Clipping::Grid& grid = Clipping::Grid());
ClipperLib::Paths ToClipperPaths(const std::vector<Geometry::PolygonView<Geometry::Point3<double>>>& rings, bool hole,
                                 const Clipping::Grid& grid = Clipping::Grid());
// Polygon shapes as outer rings and holes, other shapes every part as a path.
ClipperLib::Paths ShapesToClipperPaths(const std::vector<ZR::Interfaces::IShapeObject*>& shapes);
ClipperLib::Paths LayerToClipperPaths(ZR::Interfaces::IShapeLayer* layer);
PointRestoreMap BuildPointMap(const std::vector<Geometry::ComposedPolygon<Geometry::Point3<double>>>& polygons);
PointRestoreMap BuildPointMapFromLayers(const std::vector<ZR::Interfaces::IShapeLayer*>& layers);
// A closed ring: input points from the map, other points divided by the map grid's scale
// (z 0).
PathRing FromClipperPath(const ClipperLib::Path& path, const PointRestoreMap& map);
std::vector<PathRing> FromClipperPaths(const ClipperLib::Paths& paths, const PointRestoreMap& map);

} // namespace ZR::Spatial::Shape::Intersection
