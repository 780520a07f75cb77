#pragma once

#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Geometry {

// The point of the 3-D segment a-b closest to p; a segment of zero length gives a.
Point3<double> ClosestPointOnSegment(const Point3<double>& a, const Point3<double>& b, const Point3<double>& p);

} // namespace Geometry

namespace ZR::Spatial::Shape {

using RingSpan = std::span<const Geometry::Point3<double>>;
using Box2d = Geometry::BoundingBox<Geometry::Point2<double>>;

// A planar segment.
struct Segment2 {
    Geometry::Point2<double> a;
    Geometry::Point2<double> b;
};

// Crossing point of two segments (bounds included); parallel and collinear segments
// give none.
std::optional<Geometry::Point2<double>> IntersectSegments(const Segment2& a, const Segment2& b);
// Whether the point lies on the segment (exactly, in x and y).
bool IsPointOnSegment(const Segment2& segment, const Geometry::Point2<double>& point);
// Sum of the 3-D lengths of the count - 1 segments.
double GetPointListLength(const Geometry::Point3<double>* points, std::size_t count);
// Distance of p from the line through a and b, in x and y.
double PerpendicularDistance(const Geometry::Point3<double>& a, const Geometry::Point3<double>& b,
                             const Geometry::Point3<double>& p);
// Douglas-Peucker; fewer than 4 points give an empty list.
std::vector<Geometry::Point3<double>> SimplifyPointList(RingSpan points, double tolerance);
std::vector<Geometry::Point3<double>> ToPointList(RingSpan points);

// Even-odd test in x and y; a point on a vertex or an edge is inside unless strict.
bool PolygonContainsPoint(RingSpan ring, const Geometry::Point3<double>& point, bool strict);
// A box corner inside the ring, a ring vertex inside the box, or the ring crossing the
// box outline.
bool PolygonIntersectsBox(RingSpan ring, const Box2d& box);
// The 2-D box of points, folded into an existing box.
void ExtendBox(Box2d& box, RingSpan points);

// One polygon of a polygon shape: the outer ring and the holes that lie in it.
struct PolygonWithHoles {
    RingSpan outer;
    Box2d outerBox = Box2d::Empty();
    std::vector<RingSpan> holes;
    std::vector<Box2d> holeBoxes;

    // Accepts a hole whose box meets the outer box and whose points all lie in the
    // outer ring.
    bool AddHole(RingSpan hole);
    bool Contains(const Geometry::Point3<double>& point, bool ignoreHoles) const;
};

// The parts of a polygon shape grouped into polygons; other shapes throw.
std::vector<PolygonWithHoles> SplitPolygonParts(ZR::Interfaces::IShapeObject* shape);

// "Point", "LineString", ... for the base codes 0 to 6, "None" otherwise.
std::string GeometryTypeName(std::int32_t code);
// The base name followed by "Z", "M" or "ZM" for the dimension bits.
std::string GeometryTypeNameWithFlags(std::int32_t code);

} // namespace ZR::Spatial::Shape
