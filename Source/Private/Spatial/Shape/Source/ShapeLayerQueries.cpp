// Spatial queries of the in-memory layer: closest shapes, hit tests against points,
// boxes, lines, rings and shapes of other layers, and the geometry summaries.
#include <ZR/Spatial/Algorithm/GeometryCore.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Platform/Fatal.h>
#include <ZR/Interfaces/ICrs.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;
using Point = ShapeLayerImpl::Point;
using Box2 = ShapeLayerImpl::Box2;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeLayerQueries";
constexpr const char* IntersectedObjects = "ZR::Spatial::Shape::impl::ShapeLayerImpl::GetIntersectedObjects";

// Includes z, unlike Distance2. The choice between the two decides whether height counts in a
// search.
double Distance3(const Point& a, const Point& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double Distance2(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Edges belong to the box, so a box shrunk to a single point still holds that point.
bool InBox(const Box2& box, double x, double y) {
    return x >= box.min.x && x <= box.max.x && y >= box.min.y && y <= box.max.y;
}

// Works in plan and ignores z. Without points the result stays the empty box that Extend starts
// from.
Box2 BoxOf(std::span<const Point> points) {
    Box2 box = Box2::Empty();
    for (const Point& point : points)
        box.Extend({point.x, point.y});
    return box;
}

// The point where two segments of the hit tests meet; segments on one line never cross.
std::optional<Geometry::Point2<double>> CrossSegments(const Point& p1, const Point& p2, const Point& p3,
                                                      const Point& p4) {
    using Algorithm::Xy;
    return Geometry::CrossingPoint(Xy(p1), Xy(p2), Xy(p3), Xy(p4));
}

// Tests each segment of one line against each of the other and stops at the first crossing. The
// bound is written i + 1 < size because size() - 1 would wrap around for an empty span; lines with
// fewer than two points have no segments and never cross.
bool LinesCross(std::span<const Point> first, std::span<const Point> second) {
    for (std::size_t i = 0; i + 1 < first.size(); ++i) {
        for (std::size_t j = 0; j + 1 < second.size(); ++j) {
            if (CrossSegments(first[i], first[i + 1], second[j], second[j + 1]))
                return true;
        }
    }
    return false;
}

// There is no tolerance: the nearest point of some segment must equal the point in x, y and z. A
// point straight above a flat line is therefore not on it.
bool OnPolyline(std::span<const Point> line, const Point& point) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (Distance3(point, Geometry::ClosestPointOnSegment(line[i], line[i + 1], point)) == 0.0)
            return true;
    }
    return false;
}

// Vertex containment is tried both ways because one ring may lie wholly inside the other, where no
// edges cross. The edge test is still needed: a ring spanning x 0 to 10, y 4 to 6 and one spanning
// x 4 to 6, y 0 to 10 form a cross with no corner of either inside the other.
bool RingsIntersect(std::span<const Point> first, std::span<const Point> second) {
    for (const Point& point : second) {
        if (PolygonContainsPoint(first, point, false))
            return true;
    }
    for (const Point& point : first) {
        if (PolygonContainsPoint(second, point, false))
            return true;
    }
    return LinesCross(first, second);
}

// Polygons of a shape by ring role, with the part index of every ring.
struct PartPolygon {
    // Indices into the Parts of the shape, so they can be reported directly as the part of a hit.
    std::size_t Outer = 0;
    std::vector<std::size_t> Holes;
};

// Relies on part order: a hole belongs to the nearest outer ring before it. Hole values 0, 1, 1, 0
// give two polygons, part 0 with holes 1 and 2, and part 3 with none. A hole that comes before the
// first outer ring is dropped.
std::vector<PartPolygon> PolygonsOf(const ShapeObjectImpl& shape) {
    std::vector<PartPolygon> polygons;
    for (std::size_t i = 0; i < shape.Parts.size(); ++i) {
        if (shape.Parts[i].Hole != 1)
            polygons.push_back({i, {}});
        else if (!polygons.empty())
            polygons.back().Holes.push_back(i);
    }
    return polygons;
}

// Inside the outer ring and in no hole whose box holds the point.
bool InsidePolygon(const ShapeObjectImpl& shape, const PartPolygon& polygon, const Point& point) {
    const auto& outer = shape.Parts[polygon.Outer].Points;
    // The box check is cheap and spares the ring test for points that are plainly outside.
    if (!InBox(BoxOf(outer), point.x, point.y))
        return false;
    for (std::size_t hole : polygon.Holes) {
        const auto& ring = shape.Parts[hole].Points;
        if (InBox(BoxOf(ring), point.x, point.y) && PolygonContainsPoint(ring, point, false))
            return false;
    }
    return PolygonContainsPoint(outer, point, false);
}

// A point or segment of -1 means that the hit does not name one. With both at -1 the hit stands
// for the whole part. x and y stay 0 unless the caller has a position to report.
ShapeHit MakeHit(ShapeObjectImpl* shape, std::size_t part, std::int32_t point, std::int32_t segment, double x = 0.0,
                 double y = 0.0) {
    ShapeHit hit;
    hit.Shape = shape;
    hit.Part = static_cast<std::int32_t>(part);
    hit.Point = point;
    hit.Segment = segment;
    hit.X = x;
    hit.Y = y;
    return hit;
}

// Every crossing of one query segment with the segments of a ring or polyline.
void IntersectWithSegment(ShapeObjectImpl* shape, std::size_t part, const Point& a, const Point& b,
                          std::vector<ShapeHit>& hits) {
    // The hit carries the index of the segment's first vertex and the crossing position. Point
    // stays -1 because a crossing need not fall on a vertex.
    const auto& points = shape->Parts[part].Points;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (auto crossing = CrossSegments(points[i], points[i + 1], a, b))
            hits.push_back(MakeHit(shape, part, -1, static_cast<std::int32_t>(i), crossing->x, crossing->y));
    }
}

// Contact between a query geometry of a kind (1 points, 2 line, 3 polygon) and a
// shape's parts in a layer of a kind.
bool ShapeTouchesGeometry(std::span<const Point> query, std::int32_t queryKind, std::int32_t layerKind,
                          const std::vector<ShapePart>& parts) {
    // Answers only yes or no and returns at the first contact. HitTestGeometry runs similar tests
    // but collects each hit with its position.
    switch (layerKind) {
    case 1:
        for (const ShapePart& part : parts) {
            for (const Point& point : part.Points) {
                // OnPolyline adds points lying exactly on the ring, so they count whatever the
                // containment test makes of the boundary.
                if (queryKind == 3 && (PolygonContainsPoint(query, point, false) || OnPolyline(query, point)))
                    return true;
                if (queryKind == 2 && OnPolyline(query, point))
                    return true;
                if (queryKind == 1) {
                    for (const Point& q : query) {
                        // Points are matched in plan. z plays no part here, while the OnPolyline
                        // tests above do compare it.
                        if (q.x == point.x && q.y == point.y)
                            return true;
                    }
                }
            }
        }
        return false;
    case 2:
        for (const ShapePart& part : parts) {
            const auto& p = part.Points;
            for (std::size_t i = 0; i + 1 < p.size(); ++i) {
                const std::span<const Point> segment(&p[i], 2);
                if (queryKind == 3) {
                    // Each segment tests its start vertex and only the last one tests its end as
                    // well, so no vertex is tested twice. With three points, i = 0 tests vertex 0,
                    // and i = 1 tests vertices 1 and 2 because 1 + 2 equals the size.
                    if (PolygonContainsPoint(query, p[i], false))
                        return true;
                    if (i + 2 == p.size() && PolygonContainsPoint(query, p[i + 1], false))
                        return true;
                    if (LinesCross(segment, query))
                        return true;
                } else if (queryKind == 2) {
                    if (LinesCross(segment, query))
                        return true;
                } else if (queryKind == 1) {
                    for (const Point& q : query) {
                        // A point touches a line only at distance exactly zero, z included.
                        if (Distance3(q, Geometry::ClosestPointOnSegment(p[i], p[i + 1], q)) == 0.0)
                            return true;
                    }
                }
            }
        }
        return false;
    case 3: {
        // Stays true only if every query point lies inside an outer ring and also in one of its
        // holes. It is needed for the last polygon test below.
        bool allInHoles = !query.empty();
        for (const Point& q : query) {
            bool inHole = false;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (parts[i].Hole == 1 || !PolygonContainsPoint(parts[i].Points, q, false))
                    continue;
                bool holeHit = false;
                // The holes of an outer ring are the parts directly after it, up to the next part
                // that is not a hole.
                for (std::size_t h = i + 1; h < parts.size() && parts[h].Hole == 1; ++h)
                    holeHit = holeHit || PolygonContainsPoint(parts[h].Points, q, false);
                // Inside the outer ring and outside its holes means the point is on the polygon's
                // area, which settles the answer.
                if (!holeHit)
                    return true;
                inHole = true;
            }
            allInHoles = allInHoles && inHole;
        }
        if (queryKind == 2 || queryKind == 3) {
            // Hole rings are included, so a line that starts in a hole and leaves it counts as
            // contact where it crosses the hole's edge.
            for (const ShapePart& part : parts) {
                if (LinesCross(part.Points, query))
                    return true;
            }
        }
        // Finds shapes that lie inside the query polygon, where neither query points nor crossings
        // gave a contact. The guard is needed because RingsIntersect looks at one ring at a time:
        // a query square from 4 to 6 in a hole from 3 to 7 of an outer ring from 0 to 10 lies
        // inside that outer ring and would be reported, although it touches no area.
        if (queryKind == 3 && !allInHoles) {
            for (const ShapePart& part : parts) {
                if (RingsIntersect(part.Points, query))
                    return true;
            }
        }
        return false;
    }
    default: return false;
    }
}

} // namespace

// ---------------------------------------------------------------- closest shapes

void ShapeLayerImpl::GetClosestShapes(const Point& p, std::vector<ClosestShapeInfo>& out, double dx, double dy,
                                      double dz) {
    // A dz of zero or less switches to plan distance for the vertices. dz does not widen the index
    // search; it only takes part in the starting limit and in this choice.
    const bool height = dz > 0.0;
    const double low[3] = {p.x - dx, p.y - dy, 0.0};
    const double high[3] = {p.x + dx, p.y + dy, 0.0};
    // The largest tolerance is the starting limit for all directions. With dx 1 and dy 5 the index
    // box is narrow in x, but any vertex of a shape it returns may be up to 5 away.
    double best = std::max({dx, dy, height ? dz : 0.0});
    const std::int32_t kind = Information().BaseKind;
    const bool segments = kind == 2 || kind == 3;
    std::vector<ClosestShapeInfo> candidates;
    Index().Search(low, high, [&](ShapeObjectImpl* const& shape) {
        for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
            const auto& points = shape->Parts[part].Points;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const Point& vertex = points[i];
                double distance = height ? Distance3(p, vertex) : Distance2(p, vertex);
                Point nearest{0.0, 0.0, 0.0};
                bool onSegment = false;
                // Vertex i also stands for the segment from i to i + 1. The last vertex of a part
                // starts no segment and is measured alone. In point layers all vertices are.
                if (segments && i + 1 < points.size()) {
                    const Point& next = points[i + 1];
                    const Point c = Geometry::ClosestPointOnSegment(vertex, next, p);
                    // If the nearest point is the end of the segment, it is left to the next
                    // vertex, which measures it in its own turn. Otherwise the same spot would be
                    // reported under two indices.
                    if (c.x != next.x || c.y != next.y) {
                        distance = std::min(distance, Distance3(p, c));
                        onSegment = true;
                        nearest = c;
                    }
                }
                // The limit shrinks as closer places turn up, and equal distances are kept so that
                // ties survive. Distances 4, 2, 3, 2 under a limit of 5 store 4, 2 and 2; the
                // final pass then drops the 4.
                if (distance <= best) {
                    best = distance;
                    ClosestShapeInfo info;
                    info.PointIndex = i;
                    info.PartIndex = part;
                    shape->GetPointInfo(i, part, info.Vertex);
                    info.Shape = shape;
                    info.Distance = distance;
                    info.Nearest = nearest;
                    info.OnSegment = onSegment;
                    candidates.push_back(info);
                }
            }
        }
        return true;
    });
    // best is now the smallest distance: only the candidates at it remain.
    for (const ClosestShapeInfo& candidate : candidates) {
        // Appends to out without clearing it, so results of several searches can be gathered in
        // one vector.
        if (candidate.Distance <= best)
            out.push_back(candidate);
    }
}

// The return value is the size of out, which includes entries the caller had already put there.
std::uint64_t ShapeLayerImpl::GetClosestShapes(const Point& point, std::vector<ClosestShapeInfo>& out, bool useHeight,
                                               double distance) {
    // Passing 0 as dz selects plan distance. useHeight with a distance of 0 therefore also
    // measures in plan.
    GetClosestShapes(point, out, distance, distance, useHeight ? distance : 0.0);
    return out.size();
}

std::vector<ClosestShapeInfo> ShapeLayerImpl::GetClosestShapes(const Point& point, bool useHeight, double distance) {
    std::vector<ClosestShapeInfo> hits;
    GetClosestShapes(point, hits, useHeight, distance);
    return hits;
}

// Measures vertices only, not the segments between them, and returns the smallest distance met, or
// the given distance if nothing lies within it. Shapes accepted while the limit was still larger
// stay in the list: vertices at 4 and then 2 list both shapes and return 2.
double ShapeLayerImpl::GetClosestShapeFast(const Point& p, std::vector<ShapeObjectImpl*>& out, bool useHeight,
                                           double distance) {
    const double low[3] = {p.x - distance, p.y - distance, 0.0};
    const double high[3] = {p.x + distance, p.y + distance, 0.0};
    double best = distance;
    std::vector<ShapeObjectImpl*> found;
    std::unordered_set<const ShapeObjectImpl*> seen;
    Index().Search(low, high, [&](ShapeObjectImpl* const& shape) {
        for (const ShapePart& part : shape->Parts) {
            for (const Point& vertex : part.Points) {
                const double d = useHeight ? Distance3(p, vertex) : Distance2(p, vertex);
                if (d <= best) {
                    best = d;
                    // Many vertices of one shape can improve the limit, so the set keeps the shape
                    // from being listed more than once.
                    if (seen.insert(shape).second)
                        found.push_back(shape);
                }
            }
        }
        return true;
    });
    out.insert(out.end(), found.begin(), found.end());
    return best;
}

std::uint64_t ShapeLayerImpl::GetClosestShapeObjects(const Point& point, std::vector<ShapeObjectImpl*>& out,
                                                     bool useHeight, double distance) {
    std::vector<ClosestShapeInfo> hits;
    GetClosestShapes(point, hits, useHeight, distance);
    for (const ClosestShapeInfo& hit : hits)
        out.push_back(hit.Shape);
    // std::unique removes only neighbouring duplicates, hence the sort. It orders by address, so
    // the result says nothing about nearness, and entries already in out are sorted and merged as
    // well.
    std::sort(out.begin(), out.end(), std::less<>());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out.size();
}

std::vector<ShapeObjectImpl*> ShapeLayerImpl::GetClosestShapeObjects(const Point& point, double dx, double dy,
                                                                     double dz) {
    std::vector<ClosestShapeInfo> hits;
    GetClosestShapes(point, hits, dx, dy, dz);
    std::vector<ShapeObjectImpl*> shapes;
    // Removes duplicates without sorting, so the shapes keep the order in which the search met
    // them, unlike the overload above.
    std::unordered_set<const ShapeObjectImpl*> seen;
    for (const ClosestShapeInfo& hit : hits) {
        if (seen.insert(hit.Shape).second)
            shapes.push_back(hit.Shape);
    }
    return shapes;
}

// ---------------------------------------------------------------- geometry summaries

std::int32_t ShapeLayerImpl::GetEffectiveGeometryType() {
    // Kinds 1 to 3 become 4 to 6 as soon as a single shape is multi-part: a polygon layer gives 3,
    // or 6 with one such shape. Any other kind gives 0.
    const std::int32_t kind = Information().BaseKind;
    if (kind < 1 || kind > 3)
        return 0;
    for (const ShapeObjectImpl* shape : m_shapes) {
        if (shape->IsMulti())
            return kind + 3;
    }
    return kind;
}

double ShapeLayerImpl::GetLargestZ() const {
    // lowest() is the most negative double. min() would be the smallest positive one and would
    // hide layers that lie wholly below zero. An empty layer returns this start value.
    double largest = std::numeric_limits<double>::lowest();
    for (const ShapeObjectImpl* shape : m_shapes)
        largest = std::max(largest, shape->GetMaxZ());
    return largest;
}

// Takes the minimum over each shape's highest z, not over all vertices. An empty layer returns the
// largest double.
double ShapeLayerImpl::GetSmallestOfLargestZ() const {
    double smallest = std::numeric_limits<double>::max();
    for (const ShapeObjectImpl* shape : m_shapes)
        smallest = std::min(smallest, shape->GetMaxZ());
    return smallest;
}

// Both ends are needed to tell whether each shape's highest z is 0. With maxima of -3 and 0 the
// largest is 0 and looks flat; only the smallest, -3, sets the flag.
std::int32_t ShapeLayerImpl::GetZFlag() { return GetLargestZ() != 0.0 || GetSmallestOfLargestZ() != 0.0 ? 0x1000 : 0; }

// The type is at most 6 and shares no bits with the flag, so both can be read back: 0x1000 and 6
// combine to 0x1006.
std::int32_t ShapeLayerImpl::GetEffectiveGeometryTypeWithZ() { return GetZFlag() | GetEffectiveGeometryType(); }

// ---------------------------------------------------------------- hit tests

std::vector<ShapeHit> ShapeLayerImpl::HitTestPoint(const Point& p) {
    std::vector<ShapeHit> hits;
    const std::vector<ShapeObjectImpl*> candidates = GetShapesInBoundingBox(Box2{{p.x, p.y}, {p.x, p.y}});
    for (ShapeObjectImpl* shape : candidates) {
        for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
            const auto& points = shape->Parts[part].Points;
            for (std::size_t i = 0; i < points.size(); ++i) {
                // Exact comparison in plan, z ignored. A ring that repeats its first vertex at the
                // end yields two hits there, one for each index.
                if (points[i].x == p.x && points[i].y == p.y)
                    hits.push_back(MakeHit(shape, part, static_cast<std::int32_t>(i), -1));
            }
        }
    }
    if (!hits.empty())
        return hits;
    const std::int32_t kind = Information().BaseKind;
    if (kind == 3) {
        for (ShapeObjectImpl* shape : candidates) {
            for (const PartPolygon& polygon : PolygonsOf(*shape)) {
                if (!PolygonContainsPoint(shape->Parts[polygon.Outer].Points, p, true))
                    continue;
                bool inHole = false;
                // A point inside a hole gives no area hit, yet it goes on to the segment test,
                // where it may still lie on an edge.
                for (std::size_t hole : polygon.Holes)
                    inHole = inHole || PolygonContainsPoint(shape->Parts[hole].Points, p, true);
                if (!inHole)
                    hits.push_back(MakeHit(shape, polygon.Outer, -1, -1));
            }
        }
        if (!hits.empty())
            return hits;
    }
    if (kind == 2 || kind == 3) {
        // The box grows by 1 on each side only to gather candidates. It is no tolerance, since the
        // distance must still be exactly zero.
        for (ShapeObjectImpl* shape : GetShapesInBoundingBox(Box2{{p.x - 1.0, p.y - 1.0}, {p.x + 1.0, p.y + 1.0}})) {
            for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
                const auto& points = shape->Parts[part].Points;
                for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                    const Point c = Geometry::ClosestPointOnSegment(points[i], points[i + 1], p);
                    if (Distance3(c, p) == 0.0) {
                        hits.push_back(MakeHit(shape, part, -1, static_cast<std::int32_t>(i), c.x, c.y));
                        // One hit per part is enough. A point where two segments join would
                        // otherwise be able to match both.
                        break;
                    }
                }
            }
        }
    }
    return hits;
}

std::vector<ShapeHit> ShapeLayerImpl::HitTestBox(double x1, double y1, double x2, double y2) {
    // The corners may come in any order: 5, 5, 1, 1 gives the same box as 1, 1, 5, 5.
    const Box2 box{{std::min(x1, x2), std::min(y1, y2)}, {std::max(x1, x2), std::max(y1, y2)}};
    // The first corner is repeated at the end so that LinesCross sees all four sides of the box.
    const Point outline[5] = {{box.min.x, box.min.y, 0.0},
                              {box.max.x, box.min.y, 0.0},
                              {box.max.x, box.max.y, 0.0},
                              {box.min.x, box.max.y, 0.0},
                              {box.min.x, box.min.y, 0.0}};
    const std::int32_t kind = Information().BaseKind;
    std::vector<ShapeHit> hits;
    for (ShapeObjectImpl* shape : GetShapesInBoundingBox(box)) {
        std::vector<std::size_t> hitParts;
        bool hit = false;
        for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
            const auto& points = shape->Parts[part].Points;
            bool partHit = false;
            if (kind == 1 || kind == 2) {
                for (const Point& point : points)
                    partHit = partHit || InBox(box, point.x, point.y);
                // Catches a line that passes through the box without having a vertex in it.
                if (!partHit && kind == 2)
                    partHit = LinesCross(points, outline);
            } else if (kind == 3) {
                if (shape->Parts[part].Hole != 1) {
                    partHit = PolygonIntersectsBox(points, box);
                } else if (hit) {
                    // A hole that contains all four corners of the box takes back the hit of its
                    // outer ring. With an outer ring from 0 to 100, a hole from 20 to 80 and a box
                    // from 40 to 60, the ring sets the hit and the hole clears it. Four corners
                    // suffice because outline[4] repeats outline[0]. This depends on holes
                    // following their outer ring.
                    bool covers = true;
                    for (int k = 0; k < 4; ++k)
                        covers = covers && PolygonContainsPoint(points, outline[k], false);
                    if (covers)
                        hit = false;
                }
            }
            if (partHit) {
                hitParts.push_back(part);
                hit = true;
            }
        }
        // Hits are written only after all parts were seen, because a later hole can still withdraw
        // them. In polygon layers hole parts are never listed themselves.
        if (hit) {
            for (std::size_t part : hitParts)
                hits.push_back(MakeHit(shape, part, -1, -1));
        }
    }
    return hits;
}

std::vector<ShapeHit> ShapeLayerImpl::HitTestRing(std::span<const Point> ring) {
    std::vector<ShapeHit> hits;
    if (ring.empty())
        return hits;
    const std::int32_t kind = Information().BaseKind;
    // The ring's bounding box only preselects shapes; the exact tests follow for each part.
    for (ShapeObjectImpl* shape : GetShapesInBoundingBox(BoxOf(ring))) {
        for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
            const auto& points = shape->Parts[part].Points;
            if (kind == 1) {
                for (std::size_t i = 0; i < points.size(); ++i) {
                    // Point layers report each contained vertex with its index, while the other
                    // kinds report a part once, without a position.
                    if (PolygonContainsPoint(ring, points[i], false))
                        hits.push_back(MakeHit(shape, part, static_cast<std::int32_t>(i), -1));
                }
            } else if (kind == 2 ? LinesCross(points, ring) : kind == 3 && RingsIntersect(points, ring)) {
                hits.push_back(MakeHit(shape, part, -1, -1));
            }
        }
    }
    return hits;
}

std::vector<ShapeHit> ShapeLayerImpl::HitTestLine(std::span<const Point> line) {
    std::vector<ShapeHit> hits;
    const std::int32_t kind = Information().BaseKind;
    // A layer of points has no hits with a line here, and neither does one of an unknown kind.
    if (line.empty() || (kind != 2 && kind != 3))
        return hits;
    for (ShapeObjectImpl* shape : GetShapesInBoundingBox(BoxOf(line))) {
        for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
            const auto& points = shape->Parts[part].Points;
            bool partHit = false;
            if (kind == 2) {
                partHit = LinesCross(points, line);
            } else {
                // A vertex of the line inside the ring covers lines that lie wholly within it and
                // cross nothing. The crossing test then covers lines that pass through with both
                // ends outside, and it is skipped once a vertex was found.
                for (const Point& q : line)
                    partHit = partHit || PolygonContainsPoint(points, q, false);
                partHit = partHit || LinesCross(points, line);
            }
            if (partHit)
                hits.push_back(MakeHit(shape, part, -1, -1));
        }
    }
    return hits;
}

// Collects detailed hits, and what a hit holds depends on the layer kind: a vertex index for
// points, a vertex or segment for lines, and for polygons either the contained query point or a
// crossing. One part can give many hits.
std::vector<ShapeHit> ShapeLayerImpl::HitTestGeometry(std::span<const Point> query, std::int32_t queryKind) {
    std::vector<ShapeHit> hits;
    if (query.empty())
        return hits;
    const std::int32_t kind = Information().BaseKind;
    for (ShapeObjectImpl* shape : GetShapesInBoundingBox(BoxOf(query))) {
        if (kind == 1) {
            for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
                const auto& points = shape->Parts[part].Points;
                for (std::size_t i = 0; i < points.size(); ++i) {
                    const Point& point = points[i];
                    bool qualifies = false;
                    if (queryKind == 3) {
                        qualifies = PolygonContainsPoint(query, point, false);
                    } else if (queryKind == 2) {
                        qualifies = OnPolyline(query, point);
                    } else if (queryKind == 1) {
                        for (const Point& q : query)
                            qualifies = qualifies || (q.x == point.x && q.y == point.y);
                    }
                    if (qualifies) {
                        hits.push_back(MakeHit(shape, part, static_cast<std::int32_t>(i), -1));
                        // Only the first matching vertex of a part is reported.
                        break;
                    }
                }
            }
        } else if (kind == 2) {
            for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
                const auto& points = shape->Parts[part].Points;
                for (std::size_t j = 0; j + 1 < points.size(); ++j) {
                    const auto segment = static_cast<std::int32_t>(j);
                    if (queryKind == 3) {
                        if (PolygonContainsPoint(query, points[j], false))
                            hits.push_back(MakeHit(shape, part, segment, -1));
                        // Vertex j is tested with its own segment, so only the last segment has to
                        // test its end too. The hit then names vertex j + 1.
                        if (j + 2 == points.size() && PolygonContainsPoint(query, points[j + 1], false))
                            hits.push_back(MakeHit(shape, part, segment + 1, -1));
                    }
                    if (queryKind == 2 || queryKind == 3) {
                        for (std::size_t k = 0; k + 1 < query.size(); ++k) {
                            if (auto c = CrossSegments(points[j], points[j + 1], query[k], query[k + 1]))
                                hits.push_back(MakeHit(shape, part, -1, segment, c->x, c->y));
                        }
                    } else if (queryKind == 1) {
                        for (const Point& q : query) {
                            // The start index of the segment is stored as both point and segment,
                            // and the position is the query point itself.
                            if (Distance3(q, Geometry::ClosestPointOnSegment(points[j], points[j + 1], q)) == 0.0)
                                hits.push_back(MakeHit(shape, part, segment, segment, q.x, q.y));
                        }
                    }
                }
            }
        } else if (kind == 3) {
            for (const PartPolygon& polygon : PolygonsOf(*shape)) {
                for (std::size_t k = 0; k < query.size(); ++k) {
                    const Point& q = query[k];
                    // A contained query point names the outer ring as its part and carries its own
                    // position, without vertex or segment.
                    if (InsidePolygon(*shape, polygon, q))
                        hits.push_back(MakeHit(shape, polygon.Outer, -1, -1, q.x, q.y));
                    // Each query point also starts the query segment to the next one, and the last
                    // point starts none. Crossings with a hole's edge carry the part index of the
                    // hole, not of the outer ring.
                    if ((queryKind == 2 || queryKind == 3) && k + 1 < query.size()) {
                        IntersectWithSegment(shape, polygon.Outer, q, query[k + 1], hits);
                        for (std::size_t hole : polygon.Holes)
                            IntersectWithSegment(shape, hole, q, query[k + 1], hits);
                    }
                }
            }
        }
    }
    return hits;
}

// Gives each candidate shape a single yes or no through ShapeTouchesGeometry, for callers that
// need shapes and not positions.
std::vector<Core::Ptr<ShapeObjectImpl>> ShapeLayerImpl::FindShapesTouchingGeometry(std::span<const Point> query,
                                                                                   std::int32_t queryKind) {
    std::vector<Core::Ptr<ShapeObjectImpl>> shapes;
    if (query.empty())
        return shapes;
    const std::int32_t kind = Information().BaseKind;
    for (ShapeObjectImpl* shape : GetShapesInBoundingBox(BoxOf(query))) {
        if (ShapeTouchesGeometry(query, queryKind, kind, shape->Parts))
            shapes.emplace_back(shape);
    }
    return shapes;
}

std::vector<ShapeHit> ShapeLayerImpl::GetIntersectedObjects(const std::vector<ZR::Interfaces::IShapeObject*>& shapes) {
    MutableShapeLayerInformationImpl& information = Information();
    // The target system takes precedence, and the source system is used only when no target is
    // set. The code below dereferences crs and so relies on Fatal not returning.
    ZR::Interfaces::ICrs* crs = information.TargetCrs ? information.TargetCrs.GetRaw() : information.SourceCrs.GetRaw();
    if (crs == nullptr)
        Platform::Logger::Fatal(IntersectedObjects, SourceFile, __LINE__,
                                Core::StringFormat("SourceCrs or TargetCrs must be set on layer: %s", information.Name),
                                Platform::Logger::StackTrace::Omitted);
    // All shapes are checked before the first hit test. The second loop depends on this when it
    // uses the header without testing it, since a missing header also means a missing target
    // system and ends here.
    for (ZR::Interfaces::IShapeObject* shape : shapes) {
        Core::CheckNotNull(shape);
        ZR::Interfaces::IShapeHeader* header = shape->GetShapeHeader();
        // A std::string must not be built from a null pointer, so a missing name becomes an empty
        // one for the messages.
        const std::string name = header != nullptr && header->GetName() != nullptr ? header->GetName() : "";
        ZR::Interfaces::ICrs* target = header != nullptr ? header->GetTargetCrs() : nullptr;
        if (target == nullptr)
            Platform::Logger::Fatal(IntersectedObjects, SourceFile, __LINE__,
                                    Core::StringFormat("Shape layer target crs is null: %s", name),
                                    Platform::Logger::StackTrace::Omitted);
        // Coordinates are compared as they stand, without any transformation, so both sides must
        // use the same reference system.
        if (target->GetSrsId() != crs->GetSrsId())
            Platform::Logger::Fatal(
                IntersectedObjects, SourceFile, __LINE__,
                Core::StringFormat("Shape target crs %d (%s) does not match Layer (%s) TargetCrs: %d",
                                   static_cast<int>(target->GetSrsId()), name, information.Name,
                                   static_cast<int>(crs->GetSrsId())),
                Platform::Logger::StackTrace::Omitted);
    }
    std::vector<ShapeHit> all;
    for (ZR::Interfaces::IShapeObject* shape : shapes) {
        const std::int32_t kind = shape->GetShapeHeader()->GetBaseGeometryType();
        const auto parts = static_cast<std::int32_t>(shape->CountParts());
        // A view of the points held by the shape, not a copy. A part without points becomes an
        // empty span, for which the tests find no hits.
        auto ring = [&](std::int32_t part) {
            const Point* points = shape->GetPartPointsConst(part);
            return points == nullptr ? std::span<const Point>()
                                     : std::span<const Point>(points, shape->CountPartPoints(part));
        };
        if (kind == 1) {
            for (std::int32_t part = 0; part < parts; ++part) {
                for (const Point& point : ring(part)) {
                    const std::vector<ShapeHit> hits = HitTestPoint(point);
                    all.insert(all.end(), hits.begin(), hits.end());
                }
            }
        } else if (kind == 2) {
            for (std::int32_t part = 0; part < parts; ++part) {
                const std::vector<ShapeHit> hits = HitTestLine(ring(part));
                all.insert(all.end(), hits.begin(), hits.end());
            }
        } else if (kind == 3) {
            for (const PolygonWithHoles& polygon : SplitPolygonParts(shape)) {
                // A candidate lying wholly in one of the polygon's holes does not meet it.
                for (const ShapeHit& candidate : HitTestRing(polygon.outer)) {
                    bool inHole = false;
                    for (const RingSpan& hole : polygon.holes) {
                        bool allInside = true;
                        // Looks at all parts of the candidate's shape, not just the part that was
                        // hit. A single vertex outside the hole keeps the candidate, and the
                        // vertices must all lie in the same hole.
                        for (const ShapePart& part : candidate.Shape->Parts) {
                            for (const Point& point : part.Points)
                                allInside = allInside && PolygonContainsPoint(hole, point, false);
                        }
                        if (allInside) {
                            inHole = true;
                            break;
                        }
                    }
                    if (!inHole)
                        all.push_back(candidate);
                }
            }
        }
    }
    // Different query points or parts can hit the same part of a layer shape. The first hit for
    // each pair of shape and part is kept: if vertices 0 and 3 of part 0 were hit in that order,
    // only the hit for vertex 0 remains.
    std::vector<ShapeHit> merged;
    std::unordered_map<const ShapeObjectImpl*, std::unordered_set<std::int32_t>> reported;
    for (const ShapeHit& hit : all) {
        if (reported[hit.Shape].insert(hit.Part).second)
            merged.push_back(hit);
    }
    return merged;
}

void ShapeLayerImpl::HitsToArray(const std::vector<ShapeHit>& hits, ::Data::Interfaces::IArray** out) {
    if (out == nullptr)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
    // Whatever the caller's pointer still holds is released first, and it is set to null so that a
    // failure further down leaves no dangling pointer behind.
    if (*out != nullptr) {
        (*out)->Release();
        *out = nullptr;
    }
    Core::Ptr<::Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || !array)
        Core::detail::ThrowNotAccessible(Core::TypeName<::Data::Interfaces::IArray>());
    array->Resize(sizeof(ShapeHit), hits.size());
    auto* bytes = static_cast<std::uint8_t*>(array->GetBuffer());
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // Works on a copy so that the reserved fields can be zeroed and no leftover values reach
        // the caller.
        ShapeHit record = hits[i];
        record.Reserved = 0;
        record.Reserved2 = 0.0;
        // The conversion to the interface pointer can change the address, so it must happen before
        // the bytes are copied. No reference is taken for the stored pointer.
        ZR::Interfaces::IShapeObject* shape = hits[i].Shape;
        std::memcpy(bytes + i * sizeof(ShapeHit), &record, sizeof(ShapeHit));
        // Overwrites the start of the record with the interface pointer, which requires Shape to
        // be the first member of ShapeHit.
        std::memcpy(bytes + i * sizeof(ShapeHit), &shape, sizeof(shape));
    }
    *out = array.Detach();
}

std::vector<ShapeObjectImpl*> ShapeLayerImpl::UniqueShapesOfHits(const std::vector<ShapeHit>& hits) {
    std::vector<ShapeObjectImpl*> shapes;
    // The set answers whether a shape was seen, and the vector keeps the order of the first hits.
    std::unordered_set<const ShapeObjectImpl*> seen;
    for (const ShapeHit& hit : hits) {
        if (seen.insert(hit.Shape).second)
            shapes.push_back(hit.Shape);
    }
    return shapes;
}

std::vector<ShapeObjectImpl*> ShapeLayerImpl::GetShapesInBox(double x1, double y1, double x2, double y2) {
    // Growing an empty box by both corners accepts them in any order.
    Box2 box = Box2::Empty();
    box.Extend({x1, y1});
    box.Extend({x2, y2});
    std::vector<ShapeObjectImpl*> shapes = GetShapesInBoundingBox(box);
    std::unordered_set<const ShapeObjectImpl*> seen;
    // Keeps the first occurrence of each shape. The set is captured by reference, so copies of the
    // predicate made inside remove_if still share it.
    shapes.erase(std::remove_if(shapes.begin(), shapes.end(),
                                [&](const ShapeObjectImpl* shape) { return !seen.insert(shape).second; }),
                 shapes.end());
    return shapes;
}

std::vector<Core::Ptr<ShapeObjectImpl>> ShapeLayerImpl::GetShapeObjects(ZR::Data::impl::FilterImpl* filter) {
    if (filter == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Data::impl::FilterImpl>());
    std::vector<Core::Ptr<ShapeObjectImpl>> shapes;
    // An empty filter selects the whole layer, without building any attribute values.
    if (filter->IsEmpty()) {
        shapes.assign(m_shapes.begin(), m_shapes.end());
        return shapes;
    }
    const auto& headers = Information().Attributes.GetHeaders();
    for (ShapeObjectImpl* shape : m_shapes) {
        std::unordered_map<std::string, ::Data::Variant> values;
        // Values belong to headers by position. With three headers and two values the third name
        // gets an empty variant, so the filter still finds every attribute name. If two headers
        // share a name, the later value wins.
        for (std::size_t i = 0; i < headers.size(); ++i)
            values[headers[i]->GetName()] = i < shape->Values.size() ? shape->Values[i].Value : ::Data::Variant();
        if (FilterMatches(filter, values))
            shapes.emplace_back(shape);
    }
    return shapes;
}

// ---------------------------------------------------------------- upper interface operations

namespace {

// Views the caller's buffer as points without copying, which requires Point to be laid out as
// three consecutive doubles. count is the number of points, so the buffer must hold three times as
// many doubles and outlive the span.
std::span<const Point> PointsOf(const double* xyz, std::uint64_t count) {
    Core::CheckNotNull(xyz);
    return {reinterpret_cast<const Point*>(xyz), static_cast<std::size_t>(count)};
}

// The plain pointers hold no reference. Once the given vector is gone, they stay valid only while
// something else keeps the shapes alive.
std::vector<ShapeObjectImpl*> Plain(const std::vector<Core::Ptr<ShapeObjectImpl>>& shapes) {
    std::vector<ShapeObjectImpl*> plain;
    for (const auto& shape : shapes)
        plain.push_back(shape.GetRaw());
    return plain;
}

} // namespace

std::vector<ShapeHit> ShapeLayerImpl::GetClosestShapesInfo(double x, double y, double z, double toleranceX,
                                                           double toleranceY, double toleranceZ) {
    std::vector<ClosestShapeInfo> closest;
    GetClosestShapes({x, y, z}, closest, toleranceX, toleranceY, toleranceZ);
    std::vector<ShapeHit> hits;
    // Distance and nearest position are dropped. When the nearest place lies on a segment, the hit
    // names the vertex that starts it and leaves the segment at -1.
    for (const ClosestShapeInfo& info : closest)
        hits.push_back(MakeHit(info.Shape, info.PartIndex, static_cast<std::int32_t>(info.PointIndex), -1));
    return hits;
}

std::vector<ShapeHit> ShapeLayerImpl::GetShapeHitsAtPoints(const double* xyz, std::uint64_t count) {
    std::vector<ShapeHit> hits = HitTestGeometry(PointsOf(xyz, count), 1);
    // HitTestGeometry fills in positions for line and polygon layers, and segments for lines. Both
    // are cleared so that the hits look alike for all layer kinds and only shape, part and point
    // remain.
    for (ShapeHit& hit : hits) {
        hit.Segment = -1;
        hit.X = hit.Y = 0.0;
    }
    return hits;
}

std::vector<ShapeObjectImpl*> ShapeLayerImpl::GetShapesAtPoints(const double* xyz, std::uint64_t count) {
    return Plain(FindShapesTouchingGeometry(PointsOf(xyz, count), 1));
}

std::vector<ShapeObjectImpl*> ShapeLayerImpl::GetShapesInPolygon(const double* xyz, std::uint64_t count) {
    return Plain(FindShapesTouchingGeometry(PointsOf(xyz, count), 3));
}

std::vector<ShapeObjectImpl*> ShapeLayerImpl::GetShapesOnLine(const double* xyz, std::uint64_t count) {
    return Plain(FindShapesTouchingGeometry(PointsOf(xyz, count), 2));
}

} // namespace ZR::Spatial::Shape::impl
