// Relations between a shape and the geometry of an ECQL spatial condition: the
// call point of the shape filters. Local set (points, lines and polygon areas in
// x and y): intersects, disjoint, within and contains.
#include "EcqlSpatial.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ZR::Spatial::Shape::Ecql {

namespace {

using Point = ShapePart::Point;

struct Segment {
    Point a;
    Point b;
};

// Point classes yield no segments. Parts are never joined to one another, so a gap between two
// lines is not treated as an edge.
std::vector<Segment> Segments(std::uint8_t geometryClass, const std::vector<ShapePart>& parts) {
    std::vector<Segment> segments;
    if (geometryClass < 2)
        return segments;
    for (const ShapePart& part : parts) {
        const auto& points = part.Points;
        for (std::size_t i = 1; i < points.size(); ++i)
            segments.push_back({points[i - 1], points[i]});
        // Closes a ring whose last point does not repeat the first: (0,0), (4,0), (4,4) gains the
        // edge (4,4) to (0,0). Without it the even-odd count in InsideArea would miss a side.
        if (geometryClass == 3 && points.size() > 2 &&
            (points.front().x != points.back().x || points.front().y != points.back().y))
            segments.push_back({points.back(), points.front()});
    }
    return segments;
}

// Positive when o, a, b turn counterclockwise, negative when clockwise, zero when collinear; z is
// ignored.
double Cross(const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

int Sign(double value) { return (value > 0.0) - (value < 0.0); }

// The collinearity test is exact, with no tolerance. The range checks reject points on the same
// line but beyond the ends.
bool OnSegment(const Point& p, const Segment& s) {
    return Cross(s.a, s.b, p) == 0.0 && std::min(s.a.x, s.b.x) <= p.x && p.x <= std::max(s.a.x, s.b.x) &&
           std::min(s.a.y, s.b.y) <= p.y && p.y <= std::max(s.a.y, s.b.y);
}

// Opposite signs on both sides mean a true crossing. Touching and collinear overlap give zeros and
// are caught by the endpoint tests: (0,0)-(4,0) and (2,0)-(6,0) meet because (4,0) lies on the
// second.
bool SegmentsMeet(const Segment& s, const Segment& t) {
    const int d1 = Sign(Cross(t.a, t.b, s.a));
    const int d2 = Sign(Cross(t.a, t.b, s.b));
    const int d3 = Sign(Cross(s.a, s.b, t.a));
    const int d4 = Sign(Cross(s.a, s.b, t.b));
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return true;
    return OnSegment(s.a, t) || OnSegment(s.b, t) || OnSegment(t.a, s) || OnSegment(t.b, s);
}

// Crossing in the interiors of both segments.
bool SegmentsCross(const Segment& s, const Segment& t) {
    return Sign(Cross(t.a, t.b, s.a)) * Sign(Cross(t.a, t.b, s.b)) < 0 &&
           Sign(Cross(s.a, s.b, t.a)) * Sign(Cross(s.a, s.b, t.b)) < 0;
}

// Even-odd over every ring: holes fall outside.
bool InsideArea(const Point& p, const std::vector<Segment>& rings) {
    bool inside = false;
    // Counts edges crossed by a ray towards larger x. The two y comparisons differ only if the
    // edge straddles p.y, which rules out a zero divisor and counts a vertex shared by two rising
    // edges once.
    for (const Segment& s : rings)
        if ((s.a.y > p.y) != (s.b.y > p.y) && p.x < (s.b.x - s.a.x) * (p.y - s.a.y) / (s.b.y - s.a.y) + s.a.x)
            inside = !inside;
    return inside;
}

bool OnAny(const Point& p, const std::vector<Segment>& segments) {
    return std::any_of(segments.begin(), segments.end(), [&](const Segment& s) { return OnSegment(p, s); });
}

// Parts refers to the caller's vector, which must outlive the operand; Edges is its own copy.
struct Operand {
    std::uint8_t Class;
    const std::vector<ShapePart>& Parts;
    std::vector<Segment> Edges;
};

// Whether the point lies on or in the operand.
bool Covers(const Operand& operand, const Point& p) {
    if (operand.Class == 1) {
        for (const ShapePart& part : operand.Parts)
            for (const Point& q : part.Points)
                if (q.x == p.x && q.y == p.y)
                    return true;
        return false;
    }
    return OnAny(p, operand.Edges) || (operand.Class == 3 && InsideArea(p, operand.Edges));
}

bool Intersects(const Operand& a, const Operand& b) {
    for (const Segment& s : a.Edges)
        for (const Segment& t : b.Edges)
            if (SegmentsMeet(s, t))
                return true;
    // Edge tests alone miss point operands, which have no edges, and a shape lying wholly inside
    // an area. Checking points in both directions finds these.
    for (const ShapePart& part : a.Parts)
        for (const Point& p : part.Points)
            if (Covers(b, p))
                return true;
    for (const ShapePart& part : b.Parts)
        for (const Point& p : part.Points)
            if (Covers(a, p))
                return true;
    return false;
}

// Every point of a on or in b, no edge of a crossing an edge of b, and (for an area b)
// some point of a strictly inside.
bool Within(const Operand& a, const Operand& b) {
    bool any = false;
    bool interior = false;
    for (const ShapePart& part : a.Parts)
        for (const Point& p : part.Points) {
            if (!Covers(b, p))
                return false;
            any = true;
            interior = interior || b.Class != 3 || !OnAny(p, b.Edges);
        }
    for (const Segment& s : a.Edges) {
        for (const Segment& t : b.Edges)
            if (SegmentsCross(s, t))
                return false;
        // Vertices alone can mislead: an edge may start and end on the boundary of a concave area
        // yet run outside it. The midpoint also supplies interior evidence: in a square from 0 to
        // 4, the diagonal has both ends on corners, but its middle (2,2) is inside.
        const Point middle{(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2, 0.0};
        if (!Covers(b, middle))
            return false;
        interior = interior || b.Class != 3 || !OnAny(middle, b.Edges);
    }
    // An operand without points is within nothing. Unless b is an area, a may not have a higher
    // class, so a line is never within points.
    return any && interior && (b.Class == 3 || a.Class <= b.Class);
}

} // namespace

// Only the low 12 bits count, so 0x1003 maps to 3 like plain 3, while decimal 1003 is unchanged by
// the mask and maps to 0.
std::uint8_t GeometryClassOfType(std::int32_t geometryType) {
    switch (geometryType & 0xFFF) {
    case 1:
    case 4: return 1;
    case 2:
    case 5: return 2;
    case 3:
    case 6: return 3;
    default: return 0;
    }
}

// Must list the same codes as the switch in EvaluateRelation, which throws for the rest.
bool RelationSupported(std::int32_t code) { return code == 4096 || code == 4097 || code == 4101 || code == 4102; }

bool EvaluateRelation(std::uint8_t shapeClass, const std::vector<ShapePart>& shapeParts, std::uint8_t geometryClass,
                      const std::vector<ShapePart>& geometryParts, std::int32_t code) {
    const Operand shape{shapeClass, shapeParts, Segments(shapeClass, shapeParts)};
    const Operand geometry{geometryClass, geometryParts, Segments(geometryClass, geometryParts)};
    switch (code) {
    case 4096: return Intersects(shape, geometry);
    case 4097: return !Intersects(shape, geometry);
    case 4101: return Within(shape, geometry);
    // Contains is within with the operands swapped.
    case 4102: return Within(geometry, shape);
    default: throw std::runtime_error("Filter did not match any operation");
    }
}

} // namespace ZR::Spatial::Shape::Ecql
