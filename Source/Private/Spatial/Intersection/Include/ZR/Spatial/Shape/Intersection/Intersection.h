#pragma once

#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Algorithm/ComposedPolygon.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Whole-layer polygon operations over in-memory shape layers. Each returns a new layer
// and leaves its inputs unchanged; geometry goes through the clipping adapter
// (ZR/Spatial/Clipping), so input vertices keep their exact x, y and z and vertices
// made where edges cross get a z interpolated along the input edges.
//
// Kept on purpose: projected layers clip on a 0.0001-unit grid (0.1 mm; areas differ from
// GEOS's by 1e-8 to a few 1e-6 of the total, as ogr_layer_algebra.py's do), layers in a
// geographic system on a grid scaled to their coordinates; ratios are stored to 6
// decimals; mitre joins are clipped by Clipper's limit, not GEOS's; cleaning drops slivers
// together with their rows; the binary value rounds as it always has (1.005 gives 1.0).
namespace ZR::Spatial::Shape::Intersection {

using Point = Geometry::Point3<double>;
using Ring = std::vector<Point>;
using RingView = Geometry::PolygonView<Point>;
using ResultLayer = Core::Ptr<impl::ShapeLayerImpl>;

// ---- clipping paths and result assembly

// The rings of a polygon with holes, owned.
struct Polygon {
    Ring outer;
    std::vector<Ring> holes;
};

// A point inside the ring (the vertex mean when inside, else the midpoint of two feet
// of it on the edges); false for fewer than 3 points or when none is found.
bool FindInteriorPoint(const RingView& ring, Point& out);
// The perpendicular foot of p on a-b (3-D), when it falls within the segment.
bool FootOnSegment(const Point& a, const Point& b, const Point& p, Point& out);
// The square of side 2 radius around the point (closed, every point with its z);
// empty for a radius of zero or less.
Ring BufferPoint(const Point& point, double radius);

// Rings grouped into polygons (holes checked against the holes accepted before),
// largest first.
std::vector<Polygon> ComposePolygons(const std::vector<Ring>& rings);
// Writes rings into a layer between its Begin/EndShapeInsertion: into a polygon layer
// as polygons with holes, into other layers one single-part shape per ring. Returns
// the new shapes.
std::vector<impl::ShapeObjectImpl*> WriteRingsToLayer(impl::ShapeLayerImpl& target, const std::vector<Ring>& rings);
// Writes each polygon as one shape with its holes, between Begin/EndShapeInsertion.
std::vector<impl::ShapeObjectImpl*> WritePolygonsToLayer(impl::ShapeLayerImpl& target,
                                                         const std::vector<Polygon>& polygons);

// The shapes of the layer whose area contains the point (polygon layers) or whose box
// holds it (other layers), in layer order.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> GetShapesAtPoint(ZR::Interfaces::IShapeLayer* layer,
                                                                      const Point& point);
// The shapes whose boxes meet the ring's box, each once, in layer order.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> GetShapesInRing(ZR::Interfaces::IShapeLayer* layer,
                                                                     const Point* points, std::size_t count);

// ---- layer intersection

// The layer's title, or its name when the title is empty or the layer holds no shapes.
std::string LayerPrefix(ZR::Interfaces::IShapeLayer* layer);
// "{prefix}_{name}".
std::string PrefixedAttributeName(ZR::Interfaces::IShapeLayer* layer, std::string_view name);
// One attribute per source attribute, in the source's order, under the prefixed name.
void AddPrefixedAttributes(ZR::Interfaces::IShapeLayer* source, impl::ShapeLayerImpl& target);

// The pieces of every polygon of the polygon shapes that lie inside shapes of all the
// layers at once (holes of both sides stay holes), each with the prefixed values of
// its source shape and of the shape of every other layer that it was cut from.
ResultLayer IntersectLayers(const std::vector<ZR::Interfaces::IShapeObject*>& shapes,
                            const std::vector<ZR::Interfaces::IShapeLayer*>& layers);
// The closed ring clipped by every shape of a polygon layer: a layer like it with one
// shape per piece, carrying the values of the shape it was cut from.
ResultLayer IntersectWithLayer(const std::vector<Point>& ring, ZR::Interfaces::IShapeLayer* layer);

// ---- difference, union, cleaning and buffering

// The area of the subject layer that no shape of the clip layer covers; no layer when
// either is not a polygon layer.
ResultLayer DifferenceLayers(ZR::Interfaces::IShapeLayer* subject, ZR::Interfaces::IShapeLayer* clip);
// The union of the shapes' polygons, holes cut out where no other shape covers them.
ResultLayer UnionShapes(const std::vector<ZR::Interfaces::IShapeObject*>& shapes);
// Every shape's rings simplified by Clipper's CleanPolygons (distance in layer units),
// one shape per shape with its values; rings left with fewer than 3 points are dropped.
// No layer for a layer that is not a polygon layer.
ResultLayer CleanLayer(ZR::Interfaces::IShapeLayer* layer, double distance);
// All rings offset by the distance and merged (join type 0 square, 1 round, 2 miter;
// end type 0 closed polygon, 1 closed line, 2 open butt, 3 open square, 4 open round,
// -1 closed polygon for polygon layers and open round for others). A positive distance
// grows every shape, then merges the results (with round joins on a polygon layer,
// neighbouring shapes are merged first and grown together: the same area). A negative distance on closed polygons
// merges the layer first, then erodes that union once: shapes that overlap or share
// edges shrink as one area (GEOS's unary_union of the shapes buffered one by one
// erodes each shape alone and covers more).
ResultLayer BufferLayer(ZR::Interfaces::IShapeLayer* layer, double distance, int joinType, int endType);
// The same shape by shape, each result with its source shape's values.
ResultLayer BufferShapes(ZR::Interfaces::IShapeLayer* layer, double distance, int joinType, int endType);

// ---- overlap removal

// Every polygon that lies inside a polygon of another shape is cut out of it, so that
// nested polygons no longer cover each other; a shape's own holes stay as they are.
// One shape per input shape with its values; no layer for a layer that is not a
// polygon layer.
ResultLayer FixOverlaps(ZR::Interfaces::IShapeLayer* layer);

} // namespace ZR::Spatial::Shape::Intersection
