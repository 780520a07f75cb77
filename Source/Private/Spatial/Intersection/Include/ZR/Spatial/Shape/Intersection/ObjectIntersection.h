#pragma once

#include <Core/Ptr.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Interfaces/IPoint3dArrayContainer.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Clipping/ClipperScale.h>
#include <ZR/Spatial/Shape/Intersection/Intersection.h>

#include <vector>

// Shape-by-shape intersection of two polygon layers and the share of each shape's area
// that a cover layer covers. The per-shape steps run in parallel (ParallelForEach.h);
// layers are changed only on the calling thread, and a layer that is not an in-memory
// layer (such as a cached layer, whose reads move its window) is read only there.
namespace ZR::Spatial::Shape::Intersection {

// Attribute of a result shape holding a counted reference to its source shape.
inline constexpr const char* SourceShapeAttribute = "__SOURCESHAPEOBJECT";

// Ring views of one polygon operation: subject outer rings and holes, clip outer rings
// and holes. The views point into the shapes held here.
struct SpatialOperationGeometry {
    std::vector<RingView> subjectOuter;
    std::vector<RingView> subjectHoles;
    std::vector<RingView> clipOuter;
    std::vector<RingView> clipHoles;
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> held;
};

// The shapes whose boxes meet the box, as the layer's box query answers (the list query
// of IShapeLayer2, else the hit records of the rectangle query, each shape once).
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>
GetShapesInBoundingBox(ZR::Interfaces::IShapeLayer* layer, double minX, double minY, double maxX, double maxY);

// Subject rings from the shapes; clip rings from every shape of each layer when there
// are no shapes, else from the layers' shapes whose boxes meet the shapes' joint box.
SpatialOperationGeometry PrepareGeometry(const std::vector<ZR::Interfaces::IShapeObject*>& shapes,
                                         const std::vector<ZR::Interfaces::IShapeLayer*>& layers);
// Appends the polygon rings of the shapes to the clip lists (clip) or subject lists.
void AddPolygonRings(SpatialOperationGeometry& geometry, const std::vector<ZR::Interfaces::IShapeObject*>& shapes,
                     bool clip);

// The subject area inside the clip area, through ZRSpatial_Intersect.
Core::Ptr<ZR::Interfaces::IPoint3dArrayContainer> IntersectPolygonViews(const SpatialOperationGeometry& geometry);
// One view per non-empty ring of the container.
std::vector<RingView> ToPolygonViews(ZR::Interfaces::IPoint3dArrayContainer* container);

// One multi-part shape per shape of A that meets B's polygons, covering its part inside
// them, in A's order. newLayer: a bare multipolygon layer in A's CRS, else a copy of A's
// structure with A's values; link: SourceShapeAttribute on every result shape. Clips as
// ZRSpatial_Intersect does, but on the grid of LayerGrid.h, so layers in degrees keep
// their precision.
ResultLayer Intersect(const Api::Spatial::Shape::ShapeLayer& layerA, const Api::Spatial::Shape::ShapeLayer& layerB,
                      bool newLayer, bool link);

// Clipper intersection (non-zero filling) of the subject rings with the clip rings, on the
// grid, its pieces repaired as the layer operations' are (Clipping::ClipRings): each outer
// ring followed by its holes. Input points come back with their z, new vertices with z 0.
// Only clip outer rings are checked.
std::vector<Ring> ClipPolygonViews(const std::vector<RingView>& subjectOuter, const std::vector<RingView>& subjectHoles,
                                   const std::vector<RingView>& clipOuter, const std::vector<RingView>& clipHoles,
                                   const Clipping::Grid& grid = Clipping::Grid());

// The clipping's rings (Clipping::ClipRings: each outer ring, counter-clockwise, followed
// by its holes) as polygons in that order. Composed by containment instead, a piece lying
// against another's outline at all its vertices would be taken for that piece's hole.
std::vector<Geometry::ComposedPolygon<Point>> ComposeClippedRings(const std::vector<Ring>& rings);

// Writes "<cover title or name>.AreaOverlapRatio" on every listed shape: the share of
// its area covered by the cover layer's polygons.
void EvaluateAreaIntersect(const std::vector<Api::Spatial::Shape::ShapeObject>& shapes,
                           const Api::Spatial::Shape::ShapeLayer& cover);
// Writes an attribute named after C on every shape of A: the share of its part inside B
// (of the whole shape when B is empty) that C covers; returns a layer of copies of A.
// A share without reference area (0/0) is stored as Null.
ResultLayer EvaluateAreaIntersect(const Api::Spatial::Shape::ShapeLayer& layerA,
                                  const Api::Spatial::Shape::ShapeLayer& layerB,
                                  const Api::Spatial::Shape::ShapeLayer& layerC);

} // namespace ZR::Spatial::Shape::Intersection
