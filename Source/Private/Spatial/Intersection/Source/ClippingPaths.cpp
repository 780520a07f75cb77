/*
 * Supplies the ring and layer steps that clipping operations are built from: grouping loose rings
 * into polygons, writing them as shapes, and finding a layer's shapes near a point or ring. Rings
 * bound for a polygon layer pass through ComposePolygons, so that holes join their outer ring, and
 * then through WritePolygonsToLayer. Both lookups search by box first, which also rejects a null
 * layer; GetShapesAtPoint then tests the polygons themselves. Two functions work on plain
 * coordinates, one finding a point inside a ring and one making a closed square around a point.
 */
#include <ZR/Spatial/Shape/Intersection/Intersection.h>

#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Clipping/ClipperPaths.h>
#include <ZR/Spatial/Clipping/ClipperScale.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/TypeName.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>

namespace ZR::Spatial::Shape::Intersection {

namespace {

double SquaredDistance2d(const Point& a, const Point& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool RingContains(const RingView& ring, const Point& point) {
    return PolygonContainsPoint(std::span<const Point>(ring.points, ring.count), point, false);
}

[[noreturn]] void ThrowNullLayer() {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                             Core::TypeName<ZR::Interfaces::IShapeLayer>());
}

// The layer's shapes that meet the box, in layer order.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> ShapesInBox(ZR::Interfaces::IShapeLayer* layer, const Box2d& box) {
    if (layer == nullptr)
        ThrowNullLayer();
    return ZR::Spatial::Shape::GetShapesMeetingBox(*layer, box.min.x, box.min.y, box.max.x, box.max.y);
}

} // namespace

// Projects p onto the line through a and b, in three dimensions, and accepts the foot if it falls
// between the ends. A segment without length has no direction and gives no foot, and neither does
// p lying on a. For a=(0,0,0), b=(10,0,0), p=(4,3,0): t = 40/100 = 0.4 and the foot is (4,0,0).
bool FootOnSegment(const Point& a, const Point& b, const Point& p, Point& out) {
    const double abx = b.x - a.x, aby = b.y - a.y, abz = b.z - a.z;
    const double apx = p.x - a.x, apy = p.y - a.y, apz = p.z - a.z;
    const double ab2 = abx * abx + aby * aby + abz * abz;
    const double ap2 = apx * apx + apy * apy + apz * apz;
    if (ab2 == 0.0 || ap2 == 0.0)
        return false;
    const double t = (abx * apx + aby * apy + abz * apz) / ab2;
    // Written as a negated range so that a NaN from bad coordinates is rejected too.
    if (!(t >= 0.0 && t <= 1.0))
        return false;
    out = {a.x + t * abx, a.y + t * aby, a.z + t * abz};
    return true;
}

// Expects a closed ring, its last point repeating the first. The vertex mean is tried first; if it
// falls outside, midpoints between nearby feet of its perpendiculars are tried. For the U (0,0)
// (6,0) (6,6) (4,6) (4,1) (2,1) (2,6) (0,6) the mean (3,3.25) lies in the notch; the nearest foot
// is (4,3.25), the next foot from there (6,3.25), and their midpoint (5,3.25) lies in the right
// arm.
bool FindInteriorPoint(const RingView& ring, Point& out) {
    const std::size_t n = ring.count;
    if (n < 3 || ring.points == nullptr)
        return false;
    const Point* p = ring.points;
    Point c{0.0, 0.0, 0.0};
    // Stops before the closing point, which would otherwise count the first vertex twice.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        c.x += p[i].x;
        c.y += p[i].y;
        c.z += p[i].z;
    }
    const auto m = static_cast<double>(n - 1);
    c = {c.x / m, c.y / m, c.z / m};
    if (RingContains(ring, c)) {
        out = c;
        return true;
    }
    std::vector<Point> feet;
    // The edge from the last point back to the first has no length in a closed ring, so
    // FootOnSegment drops it.
    for (std::size_t i = 0; i < n; ++i) {
        Point foot;
        if (FootOnSegment(p[i], p[i + 1 == n ? 0 : i + 1], c, foot))
            feet.push_back(foot);
    }
    if (feet.empty())
        return false;
    std::size_t k = 0;
    for (std::size_t i = 1; i < feet.size(); ++i)
        if (SquaredDistance2d(feet[i], c) < SquaredDistance2d(feet[k], c))
            k = i;
    std::vector<bool> tried(feet.size(), false);
    tried[k] = true;
    // Each pass marks one more foot as tried, so the loop ends after at most as many passes as
    // there are feet.
    for (;;) {
        std::size_t best = feet.size();
        for (std::size_t i = 0; i < feet.size(); ++i)
            if (!tried[i] &&
                (best == feet.size() || SquaredDistance2d(feet[i], feet[k]) < SquaredDistance2d(feet[best], feet[k])))
                best = i;
        if (best == feet.size())
            return false;
        tried[best] = true;
        const Point candidate{(feet[k].x + feet[best].x) / 2.0, (feet[k].y + feet[best].y) / 2.0, c.z};
        if (RingContains(ring, candidate)) {
            out = candidate;
            return true;
        }
    }
}

Ring BufferPoint(const Point& point, double radius) {
    // The negated test turns away a NaN radius along with zero and negative ones.
    if (!(radius > 0.0))
        return {};
    // A point has no layer to tell degrees from metres: its grid always fits the square's
    // coordinates, which is never coarser than the fixed grid.
    const double extent = std::max(std::fabs(point.x), std::fabs(point.y)) + radius;
    const Clipping::Grid grid = Clipping::GridForExtent(extent);
    if (!grid.IsWithinRange(extent))
        throw std::runtime_error("Coordinate outside allowed range"); // Clipper's own text
    ClipperLib::Path path;
    Clipping::ToClipperPath(&point, 1, false, path, grid);
    ClipperLib::ClipperOffset offset;
    // For a path of one point Clipper takes the outline from the join type: jtSquare gives an
    // upright square with the radius as half its side. Point (10,20) with radius 2 gives the
    // corners (8,18) to (12,22).
    offset.AddPath(path, ClipperLib::jtSquare, ClipperLib::etOpenRound);
    const ClipperLib::Paths solution = Clipping::ExecuteOffset(offset, radius * grid.Scale());
    Ring ring;
    if (solution.empty())
        return ring;
    for (const ClipperLib::IntPoint& v : solution.front())
        ring.push_back({grid.FromInteger(v.X), grid.FromInteger(v.Y), point.z});
    // Clipper leaves its closing point out, while rings here repeat the first point.
    if (!ring.empty())
        ring.push_back(ring.front());
    return ring;
}

std::vector<Polygon> ComposePolygons(const std::vector<Ring>& rings) {
    std::vector<RingView> views;
    views.reserve(rings.size());
    // The views point into the caller's rings; the points are copied further down, so the returned
    // polygons own theirs.
    for (const Ring& ring : rings)
        views.push_back({ring.data(), ring.size()});
    std::vector<Polygon> polygons;
    for (const auto& composed : Geometry::GetComposedPolygons(views, false)) {
        Polygon& polygon = polygons.emplace_back();
        polygon.outer.assign(composed.outer.begin(), composed.outer.end());
        for (const RingView& hole : composed.holes)
            polygon.holes.emplace_back(hole.begin(), hole.end());
    }
    return polygons;
}

// Returns one shape for each polygon, in the same order, which lets a caller copy attributes onto
// them. It opens no insertion scope; that is left to the caller.
std::vector<impl::ShapeObjectImpl*> WritePolygonsToLayer(impl::ShapeLayerImpl& target,
                                                         const std::vector<Polygon>& polygons) {
    std::vector<impl::ShapeObjectImpl*> shapes;
    shapes.reserve(polygons.size());
    for (const Polygon& polygon : polygons) {
        impl::PolygonDescription description{polygon.outer, {}};
        for (const Ring& hole : polygon.holes)
            description.Holes.emplace_back(hole);
        shapes.push_back(target.InsertShapeObject(description));
    }
    return shapes;
}

std::vector<impl::ShapeObjectImpl*> WriteRingsToLayer(impl::ShapeLayerImpl& target, const std::vector<Ring>& rings) {
    std::vector<impl::ShapeObjectImpl*> shapes;
    // Type 3 is a polygon layer: a hole must go into the shape of its outer ring, whereas on other
    // layers each ring becomes a shape of its own.
    if (target.GetBaseGeometryType() == 3)
        return WritePolygonsToLayer(target, ComposePolygons(rings));
    for (const Ring& ring : rings)
        shapes.push_back(target.InsertShapeObject(std::span<const Point>(ring)));
    return shapes;
}

std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> GetShapesAtPoint(ZR::Interfaces::IShapeLayer* layer,
                                                                      const Point& point) {
    Box2d box = Box2d::Empty();
    box.Extend({point.x, point.y});
    // Must come before the layer is used below, as the null check happens in there.
    auto shapes = ShapesInBox(layer, box);
    if (layer->GetBaseGeometryType() != 3)
        return shapes;
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> inside;
    for (auto& shape : shapes)
        for (const PolygonWithHoles& polygon : SplitPolygonParts(shape.GetRaw()))
            if (polygon.Contains(point, false)) {
                inside.push_back(shape);
                // One hit is enough; going on could list a shape with several parts twice.
                break;
            }
    return inside;
}

// Selects by the ring's box, not by the ring itself, so shapes beside a slanted or hollow ring can
// be among the results and callers still have to clip.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> GetShapesInRing(ZR::Interfaces::IShapeLayer* layer,
                                                                     const Point* points, std::size_t count) {
    Box2d box = Box2d::Empty();
    ExtendBox(box, std::span<const Point>(points, count));
    if (count == 0)
        return {};
    return ShapesInBox(layer, box);
}

} // namespace ZR::Spatial::Shape::Intersection
