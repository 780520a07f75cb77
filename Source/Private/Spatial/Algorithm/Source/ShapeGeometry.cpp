/*
 * Answers measuring and containment questions on segments, point lists and rings, and sorts the
 * parts of a polygon shape into outer rings with their holes. Splitting walks the parts in order:
 * an outer part opens a new polygon, and a following hole is offered to the latest one. A hole is
 * taken only if its points lie in that outer ring, tested directly for small rings and through an
 * edge index for large ones. Bounding boxes are kept beside the rings so that most of the costly
 * ring tests can be skipped when a point is far away.
 */
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>

#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Spatial/Algorithm/GeometryCore.h>

#include "RingIndex.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace Geometry {

// Projects p onto the line in three dimensions and clamps to the ends. For a = (0,0,0), b =
// (10,0,0), p = (4,3,0), t is 40/100 = 0.4 and the result (4,0,0).
Point3<double> ClosestPointOnSegment(const Point3<double>& a, const Point3<double>& b, const Point3<double>& p) {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const double length = dx * dx + dy * dy + dz * dz;
    // length holds the squared length; a zero here would be the divisor of t.
    if (length == 0.0)
        return a;
    const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / length;
    if (t < 0.0)
        return a;
    if (t > 1.0)
        return b;
    return {a.x + t * dx, a.y + t * dy, a.z + t * dz};
}

} // namespace Geometry

namespace ZR::Spatial::Shape {

using Point = Geometry::Point3<double>;

namespace {

double Distance3(const Point& a, const Point& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The edges of the box count as inside.
bool InBox(const Box2d& box, double x, double y) {
    return x >= box.min.x && x <= box.max.x && y >= box.min.y && y <= box.max.y;
}

} // namespace

std::optional<Geometry::Point2<double>> IntersectSegments(const Segment2& a, const Segment2& b) {
    // Segments on one line give none, even where they share an end.
    if (Algorithm::SignedArea(a.a, a.b, b.a) == 0.0 && Algorithm::SignedArea(a.a, a.b, b.b) == 0.0)
        return std::nullopt;
    const Algorithm::SegmentIntersection meeting = Algorithm::IntersectSegments(a.a, a.b, b.a, b.b);
    // Only a meeting in a single point has a result. A segment a of zero length has already left
    // above, since both areas are then zero.
    if (meeting.Kind != Algorithm::SegmentMeeting::Point)
        return std::nullopt;
    return meeting.First;
}

bool IsPointOnSegment(const Segment2& s, const Geometry::Point2<double>& q) {
    return Algorithm::PointOnSegment(q, s.a, s.b);
}

// Heights count towards the length. Fewer than two points give 0.
double GetPointListLength(const Point* points, std::size_t count) {
    double length = 0.0;
    for (std::size_t i = 1; i < count; ++i)
        length += Distance3(points[i - 1], points[i]);
    return length;
}

// Distance in x and y to the endless line through a and b, not to the segment: the parallelogram's
// area over its base. For a = (0,0), b = (4,0), p = (2,3) it is 12/4 = 3.
double PerpendicularDistance(const Point& a, const Point& b, const Point& p) {
    const double area = std::fabs(p.y * b.x + b.y * a.x + p.x * a.y - a.y * b.x - p.x * b.y - p.y * a.x);
    return area / std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// Keeps the point farthest from a chord if it exceeds the tolerance, then treats both halves
// alike. With tolerance 0.5, (0,0), (2,1.5), (5,4), (10,0) first keeps (5,4); (2,1.5) is only
// about 0.08 from the new chord and goes. Fewer than four points give an empty list.
std::vector<Point> SimplifyPointList(RingSpan points, double tolerance) {
    if (points.size() < 4)
        return {};
    std::size_t end = points.size() - 1;
    if (points[end].x == points[0].x) {
        // The closing copy of the first point is not part of the chord.
        while (end > 0 && points[end].x == points[0].x && points[end].y == points[0].y)
            --end;
        // Every point equal to the first: nothing to simplify.
        if (end == 0)
            return ToPointList(points);
    }
    std::vector<bool> keep(points.size(), false);
    keep[0] = keep[end] = true;
    // Explicit stack of ranges instead of recursion over outside data.
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, end}};
    while (!ranges.empty()) {
        const auto [start, stop] = ranges.back();
        ranges.pop_back();
        double largest = 0.0;
        std::size_t index = 0;
        for (std::size_t i = start; i < stop; ++i) {
            const double distance = PerpendicularDistance(points[start], points[stop], points[i]);
            // The strict comparison takes the first of equally distant points.
            if (distance > largest) {
                largest = distance;
                index = i;
            }
        }
        if (largest > tolerance && index != 0) {
            keep[index] = true;
            // Right half first on the stack so the left half is refined first.
            ranges.emplace_back(index, stop);
            ranges.emplace_back(start, index);
        }
    }
    std::vector<Point> result;
    // Closing copies behind end carry no mark, so a simplified closed ring comes back open.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (keep[i])
            result.push_back(points[i]);
    }
    return result;
}

std::vector<Point> ToPointList(RingSpan points) { return {points.begin(), points.end()}; }

// strict decides the boundary alone: a point on an edge is outside when it is set and inside when
// it is not.
bool PolygonContainsPoint(RingSpan ring, const Point& p, bool strict) {
    return Algorithm::RingContainsPoint(ring, Algorithm::Xy(p),
                                        strict ? Algorithm::BoundaryRule::Outside : Algorithm::BoundaryRule::Inside);
}

// Three tests, cheapest coverage first: a box corner in the ring, a ring vertex in the box, then
// crossing edges. The last is for shapes such as a long bar that passes through the box with no
// corner or vertex inside the other.
bool PolygonIntersectsBox(RingSpan ring, const Box2d& box) {
    const Point corners[4] = {{box.min.x, box.min.y, 0.0},
                              {box.max.x, box.min.y, 0.0},
                              {box.max.x, box.max.y, 0.0},
                              {box.min.x, box.max.y, 0.0}};
    for (const Point& corner : corners) {
        if (PolygonContainsPoint(ring, corner, false))
            return true;
    }
    for (const Point& vertex : ring) {
        if (InBox(box, vertex.x, vertex.y))
            return true;
    }
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const Segment2 edge{{ring[i].x, ring[i].y}, {ring[i + 1].x, ring[i + 1].y}};
        for (int k = 0; k < 4; ++k) {
            const Point& from = corners[k];
            const Point& to = corners[(k + 1) % 4];
            // Edges lying along a box side give no result here, but they either end on that side
            // or cover its corners, which the loops above have caught.
            if (IntersectSegments(edge, {{from.x, from.y}, {to.x, to.y}}))
                return true;
        }
    }
    return false;
}

void ExtendBox(Box2d& box, RingSpan points) {
    for (const Point& point : points)
        box.Extend({point.x, point.y});
}

namespace {

// AddHole's steps with the outer ring's test given.
template <class Contains>
bool AddHoleTested(PolygonWithHoles& polygon, RingSpan hole, Contains&& contains) {
    Box2d box = Box2d::Empty();
    ExtendBox(box, hole);
    const Box2d& outerBox = polygon.outerBox;
    // A hole within the outer ring has its whole box within the outer box, so rejecting here loses
    // no valid hole and saves the point tests.
    const bool touches = InBox(outerBox, box.min.x, box.min.y) || InBox(outerBox, box.max.x, box.min.y) ||
                         InBox(outerBox, box.max.x, box.max.y) || InBox(outerBox, box.min.x, box.max.y);
    if (!touches)
        return false;
    for (const Point& point : hole) {
        if (!contains(point))
            return false;
    }
    // Both lists grow together because Contains reads them by the same index.
    polygon.holes.push_back(hole);
    polygon.holeBoxes.push_back(box);
    return true;
}

// Outer rings with more points than this take their holes' points through a banded index
// of their edges, built once for all their holes.
constexpr std::size_t IndexedOuterPoints = 64;

} // namespace

bool PolygonWithHoles::AddHole(RingSpan hole) {
    // Holes are ignored so that the test is against the outer ring alone, whatever has been added
    // before.
    return AddHoleTested(*this, hole, [&](const Point& point) { return Contains(point, true); });
}

bool PolygonWithHoles::Contains(const Point& point, bool ignoreHoles) const {
    if (!InBox(outerBox, point.x, point.y))
        return false;
    if (!ignoreHoles) {
        for (std::size_t i = 0; i < holes.size(); ++i) {
            // The hole's edge belongs to the hole, so a point on it is outside the polygon, while
            // a point on the outer edge is inside.
            if (InBox(holeBoxes[i], point.x, point.y) && PolygonContainsPoint(holes[i], point, false))
                return false;
        }
    }
    return PolygonContainsPoint(outer, point, false);
}

std::vector<PolygonWithHoles> SplitPolygonParts(ZR::Interfaces::IShapeObject* shape) {
    if (shape == nullptr)
        throw std::runtime_error(
            "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IShapeObject");
    ZR::Interfaces::IShapeHeader* header = shape->GetShapeHeader();
    // The base kind, so that multipolygon layers split as polygon layers do.
    if (header == nullptr || header->GetBaseGeometryType() != 3)
        throw std::runtime_error("ShapeObject is not of polygon type");
    std::vector<PolygonWithHoles> polygons;
    // The index of the last polygon's outer ring, once a hole needs it.
    std::optional<Geometry::RingIndex> index;
    const auto count = static_cast<std::int32_t>(shape->CountParts());
    for (std::int32_t i = 0; i < count; ++i) {
        const Point* points = shape->GetPartPointsConst(i);
        const auto size = static_cast<std::size_t>(shape->CountPartPoints(i));
        // A part without points becomes an empty ring, and its size is then not used.
        const RingSpan ring = points == nullptr ? RingSpan() : RingSpan(points, size);
        if (shape->IsOuterPart(i)) {
            PolygonWithHoles& polygon = polygons.emplace_back();
            polygon.outer = ring;
            ExtendBox(polygon.outerBox, ring);
            // The index refers to the previous outer ring's points and would give answers for the
            // wrong ring.
            index.reset();
            continue;
        }
        // A hole belongs to the outer ring before it, so the first part has to be an outer one.
        if (polygons.empty())
            throw std::runtime_error("ShapeObject parts are not classified correctly!");
        PolygonWithHoles& polygon = polygons.back();
        if (polygon.outer.size() <= IndexedOuterPoints) {
            polygon.AddHole(ring);
            continue;
        }
        // Built on the first hole, so large rings without holes do not pay for it.
        if (!index)
            index.emplace(polygon.outer.data(), polygon.outer.size());
        // The same box and boundary rule as AddHole uses, so ring size changes the speed and not
        // which holes are accepted. A hole that fails is left out and the walk goes on.
        AddHoleTested(polygon, ring, [&](const Point& point) {
            return InBox(polygon.outerBox, point.x, point.y) && index->Contains(point);
        });
    }
    return polygons;
}

std::string GeometryTypeName(std::int32_t code) {
    static const char* const names[] = {"Null",       "Point",           "LineString",  "Polygon",
                                        "MultiPoint", "MultiLineString", "MultiPolygon"};
    // Codes outside 0 to 6 must not reach the table: 3 gives "Polygon", 7 and -1 give "None".
    return code >= 0 && code <= 6 ? names[code] : "None";
}

// The flag bits are cleared before the lookup, or the code would be out of the table's range.
// 0x3003 looks up 3 and becomes "PolygonZM"; 0x1001 becomes "PointZ".
std::string GeometryTypeNameWithFlags(std::int32_t code) {
    std::string name = GeometryTypeName(code & ~0x3000);
    if ((code & 0x1000) != 0)
        name += 'Z';
    if ((code & 0x2000) != 0)
        name += 'M';
    return name;
}

} // namespace ZR::Spatial::Shape
