/*
 * Widens polylines into corridor polygons, unions rings, cuts polygons with holes into triangles
 * and estimates a height from nearby points. A corridor is first built as one raw ring from offset
 * segments, then passed through the same union that serves separate rings. Triangulation works on
 * indices that run through the outer ring and then the holes in order, and a second step turns
 * them back into points. Distances and crossings are measured in x and y; z is carried along from
 * the input points.
 */
#include <ZR/Spatial/Algorithm/GeometryUtility.h>

#include <ZR/Spatial/Algorithm/GeometryCore.h>
#include <ZR/Spatial/Algorithm/Triangulation.h>
#include <ZR/Spatial/Clipping/RingClipping.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace Geometry {

namespace {

bool Equal(const Point3<double>& a, const Point3<double>& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Planar and left squared, which is enough for ranking; the caller that needs a length takes the
// root itself.
double SquaredDistance(const Point3<double>& a, const Point3<double>& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// One pass: the kept points move forward in order.
std::size_t EraseMarked(Utility::PointList& points, const std::vector<bool>& marked) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Points beyond the end of the marks count as unmarked and are kept.
        if (i < marked.size() && marked[i])
            continue;
        if (kept != i)
            points[kept] = points[i];
        ++kept;
    }
    const std::size_t removed = points.size() - kept;
    points.resize(kept);
    return removed;
}

} // namespace

bool Utility::IntersectSegments(const Point& a0, const Point& a1, const Point& b0, const Point& b1, Point& out) {
    using namespace ZR::Spatial::Shape::Algorithm;
    const SegmentIntersection meeting =
        ZR::Spatial::Shape::Algorithm::IntersectSegments(Xy(a0), Xy(a1), Xy(b0), Xy(b1));
    // Only a proper crossing is reported. Otherwise out keeps its old value, and on success its z
    // is still the caller's.
    if (!meeting.Proper)
        return false;
    out.x = meeting.First.x;
    out.y = meeting.First.y;
    return true;
}

// Compares neighbours only, so A A B A becomes A B A and a ring keeps its closing point. The marks
// are complete before any point moves.
std::size_t Utility::RemoveDuplicatePoints(PointList& points) {
    std::vector<bool> marked(points.size(), false);
    for (std::size_t i = 1; i < points.size(); ++i)
        marked[i] = Equal(points[i], points[i - 1]);
    return EraseMarked(points, marked);
}

// Where a segment crosses the next but one, the short piece between them is cut away: its start
// moves to the crossing and its end is dropped. (0,0), (4,0), (3,-1), (3,5) becomes (0,0), (3,0),
// (3,5). The moved point keeps its own z.
std::size_t Utility::RemoveCornerCrossings(PointList& points) {
    const std::size_t n = points.size();
    std::vector<bool> marked(n, false);
    for (std::size_t i = 0; i + 3 < n; ++i) {
        Point crossing = points[i + 1];
        if (IntersectSegments(points[i], points[i + 1], points[i + 2], points[i + 3], crossing)) {
            points[i + 1].x = crossing.x;
            points[i + 1].y = crossing.y;
            // Erasing is put off to the end so that the indices stay valid; later rounds still
            // read the marked point as a segment end.
            marked[i + 2] = true;
        }
    }
    return EraseMarked(points, marked);
}

// Appends at most two points, nearest first, without clearing out. Pairs compare by distance and
// then by index, so on a tie the earlier point wins.
void Utility::FindNearestPoints(const Point& query, const PointList& points, PointList& out) {
    std::vector<std::pair<double, std::size_t>> distances;
    distances.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        distances.emplace_back(SquaredDistance(query, points[i]), i);
    const std::size_t count = std::min<std::size_t>(distances.size(), 2);
    std::partial_sort(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(count), distances.end());
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(points[distances[i].second]);
}

// Weights the two nearest heights by inverse planar distance: heights 10 and 20 at distances 1 and
// 3 give (10 + 20/3) / (1 + 1/3) = 12.5.
void Utility::InterpolateHeightFromNearest(const PointList& points, Point& query) {
    PointList nearest;
    FindNearestPoints(query, points, nearest);
    double sum = 0.0;
    double weighted = 0.0;
    for (const Point& p : nearest) {
        const double d = std::sqrt(SquaredDistance(query, p));
        if (d == 0.0) {
            // On a vertex: its own height.
            query.z = p.z;
            return;
        }
        sum += 1.0 / d;
        weighted += p.z / d;
    }
    // The sum stays zero when there are no points, and the height is then 0.
    query.z = sum == 0.0 ? 0.0 : weighted / sum;
}

Utility::PointList Utility::BuildCorridorRing(const PointList& polyline, double halfWidth) {
    const std::size_t n = polyline.size();
    if (n < 2)
        return {};
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    // A closed line gets its last segment in front as well, so the corner at the start is trimmed
    // like the inner ones.
    if (Equal(polyline.front(), polyline.back()))
        segments.emplace_back(n - 2, 0);
    for (std::size_t i = 1; i < n; ++i)
        segments.emplace_back(i - 1, i);
    // A quarter turn in single precision, widened.
    const double quarter = static_cast<double>(1.5707963705062866f);
    PointList left, right;
    for (const auto& [p, c] : segments) {
        const Point& prev = polyline[p];
        const Point& cur = polyline[c];
        // The angle points back from cur to prev, and a quarter turn less gives the left side of
        // travel. From (0,0) to (10,0) with half width 2 it is about 90 degrees, so left runs
        // along y = 2 and right along y = -2.
        const double phi = std::atan2(prev.y - cur.y, prev.x - cur.x) - quarter;
        const double ox = halfWidth * std::cos(phi);
        const double oy = halfWidth * std::sin(phi);
        left.push_back({prev.x + ox, prev.y + oy, prev.z});
        left.push_back({cur.x + ox, cur.y + oy, cur.z});
        right.push_back({prev.x - ox, prev.y - oy, prev.z});
        right.push_back({cur.x - ox, cur.y - oy, cur.z});
    }
    RemoveDuplicatePoints(left);
    RemoveDuplicatePoints(right);
    // A crossing needs two offset segments, which is four points.
    if (left.size() > 3) {
        RemoveCornerCrossings(left);
        RemoveCornerCrossings(right);
    }
    // Out along the left side and back along the right makes one ring, closed below by a copy of
    // its first point.
    std::reverse(right.begin(), right.end());
    PointList ring = std::move(left);
    ring.insert(ring.end(), right.begin(), right.end());
    ring.push_back(ring.front());
    return ring;
}

// The raw ring may cross itself where the line turns back on itself, so it goes through a union
// instead of being returned directly.
std::vector<Utility::PointList> Utility::BuildCorridorPolygons(const PointList& polyline, double halfWidth) {
    const PointList ring = BuildCorridorRing(polyline, halfWidth);
    if (ring.empty())
        return {};
    return UnionRings({{ring.data(), ring.size()}}, {});
}

std::vector<Utility::PointList> Utility::UnionRings(const std::vector<PolygonView<Point>>& outers,
                                                    const std::vector<PolygonView<Point>>& holes) {
    std::vector<ZR::Spatial::Clipping::InputRing> inputs;
    for (const auto& ring : outers)
        inputs.push_back({ring.points, ring.count, false, false});
    // The third field is what tells a hole from an outer ring in the clipping input.
    for (const auto& ring : holes)
        inputs.push_back({ring.points, ring.count, true, false});
    return ZR::Spatial::Clipping::ClipRings(ZR::Spatial::Clipping::Operation::Union, inputs);
}

std::vector<std::int32_t> Utility::TriangulateIndices(const ComposedPolygon<Point>& polygon) {
    std::vector<ZR::Spatial::Shape::RingSpan> holes;
    for (const auto& hole : polygon.holes)
        holes.emplace_back(hole.points, hole.count);
    const std::vector<std::uint32_t> indices =
        ZR::Spatial::Shape::TriangulatePolygon({polygon.outer.points, polygon.outer.count}, holes);
    return {indices.begin(), indices.end()};
}

std::vector<Triangle<Point3<double>>> Utility::TriangulatePolygon(const ComposedPolygon<Point>& polygon) {
    const std::vector<std::int32_t> indices = TriangulateIndices(polygon);
    // Takes the ring sizes off one by one: with 4 outer points and a hole of 3, index 5 becomes 1
    // in the hole. A negative index turns into a huge unsigned value, fits no ring and ends in the
    // exception.
    auto at = [&](std::int32_t index) -> const Point& {
        auto i = static_cast<std::uint64_t>(index);
        if (i < polygon.outer.count)
            return polygon.outer.points[i];
        i -= polygon.outer.count;
        for (const auto& hole : polygon.holes) {
            if (i < hole.count)
                return hole.points[i];
            i -= hole.count;
        }
        throw std::out_of_range("Index out of bounds!");
    };
    std::vector<Triangle<Point>> triangles;
    triangles.reserve(indices.size() / 3);
    for (std::size_t k = 0; k + 2 < indices.size(); k += 3)
        triangles.push_back({at(indices[k]), at(indices[k + 1]), at(indices[k + 2])});
    return triangles;
}

} // namespace Geometry
