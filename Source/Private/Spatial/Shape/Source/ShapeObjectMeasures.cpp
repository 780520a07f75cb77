/*
 * Turns shapes into triangles for their layer's base kind, thins their points and computes their
 * figures. For triangles, polygons go in as outer rings with holes, while points and lines are
 * first turned into closed rings by the disc and band helpers; all of them then pass through the
 * same polygon triangulation. Simplifying is the one operation here that changes the shape, so it
 * works under the layer lock and notifies afterwards. The area and length methods return a result
 * object and deliver the number through a reference, which stays zero on failure.
 */
#include <Core/ObjectLock.h>
#include <Geometry/RingArea.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Algorithm/Triangulation.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <ZR/Spatial/Shape/GeometryInstance.h>

#include <cmath>
#include <numbers>

namespace ZR::Spatial::Shape::impl {

namespace {

using Point = Geometry::Point3<double>;

// Triangles of one polygon as points, by the combined index over its rings.
void AppendPolygonTriangles(RingSpan outer, const std::vector<RingSpan>& holes, std::vector<Point>& out) {
    // Must follow the order in which the rings go to the triangulation: the outer ring, then each
    // hole. With an outer ring of 5 points, index 5 is the first point of the first hole.
    std::vector<Point> all(outer.begin(), outer.end());
    for (const RingSpan& hole : holes)
        all.insert(all.end(), hole.begin(), hole.end());
    // Three consecutive entries of the output form a triangle. The checked access throws on an
    // index outside the combined list.
    for (std::uint32_t index : TriangulatePolygon(outer, holes))
        out.push_back(all.at(index));
}

constexpr int DiscSegments = 16;

// The ring has 17 points: 16 on the circle, 22.5 degrees apart, and a copy of the first to close
// it. Step 4 gives 90 degrees, the point straight above the centre.
std::vector<Point> Disc(const Point& centre, double radius) {
    std::vector<Point> ring;
    for (int i = 0; i < DiscSegments; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / DiscSegments;
        ring.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle), centre.z});
    }
    ring.push_back(ring.front());
    return ring;
}

// The band around a polyline: its left offsets forward, its right offsets back, each
// vertex moved along the mean of its segments' normals.
std::vector<Point> Band(const std::vector<Point>& line, double halfWidth) {
    std::vector<Point> points;
    // Consecutive points with the same x and y are merged, even if z differs, because a segment of
    // length zero would divide by zero in the normals below.
    for (const Point& p : line) {
        if (points.empty() || points.back().x != p.x || points.back().y != p.y)
            points.push_back(p);
    }
    const std::size_t n = points.size();
    // Written as a negation so that a NaN width is refused as well.
    if (n < 2 || !(halfWidth > 0.0))
        return {};
    std::vector<Geometry::Point2<double>> segmentNormals;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y;
        const double length = std::hypot(dx, dy);
        // The direction turned a quarter to the left, at unit length: a segment (3, 4) has length
        // 5 and the normal (-0.8, 0.6).
        segmentNormals.push_back({-dy / length, dx / length});
    }
    std::vector<Point> left, right;
    for (std::size_t i = 0; i < n; ++i) {
        // The end points have just one segment, which then serves as both neighbours, so the band
        // ends square at exactly the half width.
        const auto& before = segmentNormals[i == 0 ? 0 : i - 1];
        const auto& after = segmentNormals[i + 1 == n ? n - 2 : i];
        const double mx = before.x + after.x, my = before.y + after.y;
        const double length = std::hypot(mx, my);
        // Mitred corners, the mitre limited to four half widths; a reversal leaves no
        // mean direction and the point stays on the line.
        double nx = 0.0, ny = 0.0;
        if (length > 0.0) {
            // Cosine of the angle between the mean normal and a segment's normal. Going east and
            // then north, the normals (0, 1) and (-1, 0) give 0.707, so the corner moves 1.414
            // half widths, to (-1, 1) half widths. The limit takes over below a cosine of 0.25.
            const double cosine = (mx * after.x + my * after.y) / length;
            const double reach = std::min(halfWidth / cosine, 4.0 * halfWidth);
            nx = mx / length * reach;
            ny = my / length * reach;
        }
        left.push_back({points[i].x + nx, points[i].y + ny, points[i].z});
        right.push_back({points[i].x - nx, points[i].y - ny, points[i].z});
    }
    std::vector<Point> band(left.begin(), left.end());
    // The right side is appended backwards so that the outline runs around the line without
    // crossing over at its end. A line of n distinct points gives 2n + 1 points, the closing one
    // included.
    band.insert(band.end(), right.rbegin(), right.rend());
    band.push_back(band.front());
    return band;
}

} // namespace

// Each three points in the result are a triangle. A base kind other than point, line or polygon
// gives an empty list.
std::vector<Point> ShapeObjectImpl::ComputeTriangles() const {
    std::vector<Point> triangles;
    const Structures::_STYLE& style = *Information().Style->GetStyleRecord();
    switch (LayerBaseKind()) {
    case 3:
        for (const PolygonRings& polygon : GroupPolygonRings(Parts)) {
            std::vector<RingSpan> holes;
            for (const ShapePart* hole : polygon.Holes)
                holes.emplace_back(hole->Points);
            AppendPolygonTriangles(polygon.Outer->Points, holes, triangles);
        }
        break;
    case 1: {
        // The symbol size is used as the radius directly in the shape's coordinates, as the
        // outline size is used as half the width for lines.
        const double radius = style.Symbols[Structures::_STYLE::Point].Size;
        for (const ShapePart& part : Parts) {
            for (const Point& point : part.Points)
                AppendPolygonTriangles(Disc(point, radius), {}, triangles);
        }
        break;
    }
    case 2: {
        const double halfWidth = style.Symbols[Structures::_STYLE::Outline].Size;
        for (const ShapePart& part : Parts) {
            const std::vector<Point> band = Band(part.Points, halfWidth);
            // Parts with fewer than two distinct points, or a width that is not positive, have no
            // band and add nothing.
            if (!band.empty())
                AppendPolygonTriangles(band, {}, triangles);
        }
        break;
    }
    default: break;
    }
    return triangles;
}

// Thins each part of a line or polygon within the tolerance; other kinds return untouched.
void ShapeObjectImpl::Simplify(double tolerance) {
    const std::int32_t kind = LayerBaseKind();
    if (kind != 2 && kind != 3)
        return;
    Core::ObjectLock<ShapeLayerImpl> hold(Layer);
    for (ShapePart& part : Parts) {
        std::vector<Point> list = SimplifyPointList(part.Points, tolerance);
        // The thinning keeps the ends of the list, so a ring's start needs its own test. For a
        // closed ring the last point equals the first, has distance 0 and is dropped; then the
        // start itself goes if it lies close enough to the line between its neighbours. The ring
        // is closed again at the end, so a square of 5 points keeps all 5 when its corners exceed
        // the tolerance.
        if (kind == 3 && list.size() > 3) {
            const std::size_t n = list.size();
            if (tolerance >= PerpendicularDistance(list[0], list[n - 2], list[n - 1]))
                list.pop_back();
            if (tolerance >= PerpendicularDistance(list[1], list.back(), list[0]))
                list.erase(list.begin());
            list.push_back(list.front());
        }
        // A result of one point or none is no line or ring, so the part keeps its old points.
        if (list.size() <= 1)
            continue;
        part.SetPoints(list.data(), list.size());
        // The ring role stays; hole points keep their hole mark.
        if (part.Hole == 1)
            part.MarkHole(1);
    }
    // Released by hand before the bookkeeping and the notification, which covers the whole shape
    // with -1.
    hold.Unlock();
    GeometryBookkeeping();
    NotifyGeometryChanged(-1);
}

// ---- figures of the shape view

namespace {

constexpr const char* FiguresSource = "Source/Private/Spatial/Shape/ShapeObjectMeasures";

const char* BaseKindName(std::int32_t kind) {
    switch (kind) {
    case 0: return "Undefined";
    case 1: return "Point";
    case 2: return "LineString";
    case 3: return "Polygon";
    default: return "None";
    }
}

} // namespace

// Measures one ring only. Holes are parts of their own and are not subtracted from the ring around
// them.
Platform::Logger::AppResult ShapeObjectImpl::CalculateArea(std::int32_t part, double& area) const {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::ShapeObjectImpl::CalculateArea";
    area = 0.0;
    if (LayerBaseKind() != 3)
        return {Platform::Logger::LevelError, function, FiguresSource, __LINE__,
                "ShapeObjectImpl is not of polygon type!"};
    if (part < 0 || static_cast<std::size_t>(part) >= Parts.size())
        return {Platform::Logger::LevelError, function, FiguresSource, __LINE__, "Part Index out of bounds!"};
    const auto& p = Parts[static_cast<std::size_t>(part)].Points;
    if (p.size() < 3)
        return {Platform::Logger::LevelError,
                function,
                FiguresSource,
                __LINE__,
                "Part (%i) doesn't contain enough points (3 minimum)!",
                part};
    // Shoelace about the first point, the ring closed or not: far from the origin the
    // products would otherwise cancel away a small ring's digits.
    area = Geometry::RingArea(p.data(), p.size(), true);
    return Platform::Logger::AppResult(true);
}

// Sums the distances between neighbouring points in x and y; z does not count. No closing edge is
// added, so a square of side 2 gives 8 if its first point is repeated at the end and 6 if not.
Platform::Logger::AppResult ShapeObjectImpl::CalculateTotalDistance(std::int32_t part, double& length) const {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::ShapeObjectImpl::CalculateTotalDistance";
    length = 0.0;
    const std::int32_t kind = LayerBaseKind();
    if (kind != 2 && kind != 3)
        return {Platform::Logger::LevelError, function, FiguresSource, __LINE__,
                "ShapeObjectImpl is not of line type!"};
    if (part < 0 || static_cast<std::size_t>(part) >= Parts.size())
        return {Platform::Logger::LevelError, function, FiguresSource, __LINE__, "Part Index out of bounds!"};
    const auto& p = Parts[static_cast<std::size_t>(part)].Points;
    if (p.size() < 2)
        return {Platform::Logger::LevelError,
                function,
                FiguresSource,
                __LINE__,
                "Part (%i) doesn't contain enough points (2 minimum)!",
                part};
    double sum = 0.0;
    for (std::size_t i = 1; i < p.size(); ++i)
        sum += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    length = sum;
    return Platform::Logger::AppResult(true);
}

std::vector<std::string> ShapeObjectImpl::GetGeometryErrors() const {
    std::vector<std::string> texts;
    for (const RuleViolation& violation : GetRuleViolations())
        texts.push_back(violation.Report);
    return texts;
}

// Names the type found from the geometry itself, while GetBaseGeometryTypeName names the layer's
// kind. A type outside the table becomes "None".
std::string ShapeObjectImpl::GetDeterminedGeometryTypeName() const {
    static const char* const names[] = {"Null",       "Point",           "LineString",  "Polygon",
                                        "MultiPoint", "MultiLineString", "MultiPolygon"};
    const std::int32_t type = GetEffectiveGeometryType();
    std::string name = type >= 0 && type <= 6 ? names[type] : "None";
    // One extreme away from zero is enough for the suffix: a multi-polygon at height 5 is
    // "MultiPolygonZ", while a shape lying entirely at zero gets none.
    if (GetLargestZ() != 0.0 || GetSmallestZ() != 0.0)
        name += "Z";
    return name;
}

std::string ShapeObjectImpl::GetBaseGeometryTypeName() const { return BaseKindName(LayerBaseKind()); }

} // namespace ZR::Spatial::Shape::impl
