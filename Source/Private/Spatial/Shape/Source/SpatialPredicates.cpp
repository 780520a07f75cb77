/*
 * Decides how two geometries relate in space and builds the geometry to filter by from text, WKB,
 * GeoPackage blobs or shape objects. Both sides are lists of parts with a class: 1 for points, 2
 * for lines, 3 for polygons, and 0 when the type can't be used. FilterGeometryFromValue picks a
 * reader by the variant's type, and EvaluateSpatialOperation takes class and parts of both sides
 * and picks the test. The per-part tests compare one filter part with the whole value, and
 * FirstDecisivePart, EveryOuterPart and Intersects join their answers over the filter's parts.
 * Part order matters, since a hole belongs to the outer ring it follows.
 */
#include <ZR/Spatial/Shape/SpatialPredicates.h>

#include <Data/Array.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/GeometryCore.h>
#include <ZR/Spatial/Shape/GeopackageGeometryInstance.h>
#include <ZR/Spatial/Shape/PolylineRelations.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Shape {

namespace {

using Parts = std::vector<ShapePart>;
using Point = ShapePart::Point;

// The result points into the part's own storage, so it is valid only while the part lives and its
// point list does not change.
Polyline LineOf(const ShapePart& part) noexcept { return {part.Points.data(), part.Points.size()}; }
bool IsHole(const ShapePart& part) noexcept { return part.Hole == 1; }

// A point inside a ring and not on its edges or vertices.
bool StrictlyInRing(const Polyline& ring, const Point& p) noexcept {
    return Algorithm::LocateInRing({ring.Points, ring.Count}, Algorithm::Xy(p)) == Algorithm::Location::Interior;
}

// Holes are not subtracted here, so a point in a hole still counts. PartInside pairs this with
// InAnyHole to get the real inside.
bool InAnyOuterRing(const Point& p, const Parts& v) noexcept {
    return std::any_of(v.begin(), v.end(),
                       [&](const ShapePart& part) { return !IsHole(part) && PolygonContainsPoint(LineOf(part), p); });
}

bool InAnyHole(const Point& p, const Parts& v) noexcept {
    return std::any_of(v.begin(), v.end(),
                       [&](const ShapePart& part) { return IsHole(part) && PolygonContainsPoint(LineOf(part), p); });
}

bool AnyPartCrosses(const Parts& v, const Polyline& line) noexcept {
    return std::any_of(v.begin(), v.end(), [&](const ShapePart& part) { return PolylinesCross(LineOf(part), line); });
}

bool CollinearOverlap(const ShapePart& p, const Parts& v) {
    return std::any_of(v.begin(), v.end(),
                       [&](const ShapePart& part) { return PolylinesTouchAlong(LineOf(part), LineOf(p)); });
}

// Points of P in the polygons of V (outer rings minus the holes that follow them);
// holes counts the (point, hole) inclusions met on the way.
bool PointInPolygons(const Point& p, const Parts& v, std::size_t& holes) noexcept {
    // Holes are found by position: for the parts outer, hole, hole, outer, the first ring owns
    // parts 1 and 2, and the second outer ring ends its run. A point that falls in a hole moves on
    // to the next outer ring, so an island polygon inside the hole is still found.
    for (std::size_t o = 0; o < v.size(); ++o) {
        if (IsHole(v[o]) || !PolygonContainsPoint(LineOf(v[o]), p))
            continue;
        bool inHole = false;
        for (std::size_t h = o + 1; h < v.size() && IsHole(v[h]); ++h)
            // A point on a hole's edge is on the polygon's boundary, so it meets it.
            if (StrictlyInRing(LineOf(v[h]), p)) {
                // The loop goes on after a hit, so a point that lies in two holes adds two to the
                // count that PartMeets reads.
                ++holes;
                inHole = true;
            }
        if (!inHole)
            return true;
    }
    return false;
}

// Tells whether one filter part p, of class cF, shares a point with the value v, of class cV. The
// method is chosen by the pair of classes, and a pair that has no branch gives false. A polygon
// part is taken as a bare ring here; the holes that follow it are judged later by Intersects.
bool PartMeets(const ShapePart& p, std::uint8_t cF, const Parts& v, std::uint8_t cV) {
    const Polyline ring = LineOf(p);
    if (cV == 1) {
        for (const ShapePart& part : v)
            for (const Point& q : part.Points) {
                // The containment test is joined with an edge test, so a point on the ring meets
                // the polygon just as one inside does.
                if (cF == 3 && (PolygonContainsPoint(ring, q) || PointOnPolyline(q, ring)))
                    return true;
                if (cF == 2 && PointOnPolyline(q, ring))
                    return true;
                if (cF == 1 &&
                    std::any_of(p.Points.begin(), p.Points.end(), [&](const Point& f) { return PointsCoincide(f, q); }))
                    return true;
            }
        return false;
    }
    if (cV == 2) {
        for (const ShapePart& part : v) {
            const std::size_t n = part.Points.size();
            // A part with fewer than two points has no segment to test.
            if (n < 2)
                continue;
            for (std::size_t i = 0; i + 1 < n; ++i) {
                const Point& a = part.Points[i];
                const Point& b = part.Points[i + 1];
                // The segment is a two-point window onto the part's own points, so nothing is
                // copied as the loop slides along.
                const Polyline segment{part.Points.data() + i, 2};
                if (cF == 3) {
                    // A line that lies wholly inside the ring crosses nothing, so its vertices
                    // must be tested as well as its segments.
                    if (PolygonContainsPoint(ring, a))
                        return true;
                    // Each end point is the start of the next segment, so b needs a test only in
                    // the last one. With n = 4 the loop stops at i = 2, where i + 2 == n: points 0
                    // to 2 are tested as a and point 3 as b.
                    if (i + 2 == n && PolygonContainsPoint(ring, b))
                        return true;
                    // Every segment is tested for crossing, the last one too: a line whose
                    // only crossing is in its last segment meets the polygon.
                    if (PolylinesCross(segment, ring))
                        return true;
                } else if (cF == 1) {
                    if (std::any_of(p.Points.begin(), p.Points.end(),
                                    [&](const Point& f) { return PointOnSegment(f, a, b); }))
                        return true;
                } else if (cF == 2) {
                    // Parallel segments never cross, so lines that share a stretch or
                    // meet end to end are found by their vertices.
                    if (PolylinesCross(segment, ring) || PointOnPolyline(a, ring) || PointOnPolyline(b, ring) ||
                        std::any_of(p.Points.begin(), p.Points.end(),
                                    [&](const Point& f) { return PointOnSegment(f, a, b); }))
                        return true;
                }
            }
        }
        return false;
    }
    if (cV == 3) {
        // Filled by PointInPolygons while the vertices of p are tried. The last step below
        // compares it with the number of vertices.
        std::size_t holes = 0;
        for (const Point& q : p.Points)
            if (PointInPolygons(q, v, holes))
                return true;
        // A line or ring can pass right through a polygon without having a vertex in it, so
        // failing vertices prove nothing until crossings are tested too.
        if ((cF == 2 || cF == 3) && AnyPartCrosses(v, ring))
            return true;
        // When a ring of 5 points has all 5 in one hole, holes is 5 and p counts as lying in that
        // gap, so the ring test is not made. With 2 of the 5 in holes the rings are still
        // compared, which covers a filter ring that has no vertex in the value.
        if (cF == 3 && holes != p.Points.size())
            return std::any_of(v.begin(), v.end(),
                               [&](const ShapePart& part) { return RingsMeet(LineOf(part), ring); });
        return false;
    }
    return false;
}

// Tells whether filter part p lies in the value v. Contains uses it directly, and Within reaches
// it with the two geometries swapped. A pair where p has the higher class, such as a polygon in a
// line, falls through to false.
bool PartInside(const ShapePart& p, std::uint8_t cF, const Parts& v, std::uint8_t cV) {
    // A polygon part without points encloses nothing, so it lies in nothing.
    if (cF == 3 && p.Points.empty())
        return false;
    const Polyline line = LineOf(p);
    // Matches may come from different parts of v, so a multipoint is covered even when its points
    // are spread over several value parts. An empty p passes, because all_of over no points is
    // true.
    if (cV == 1 && cF == 1)
        return std::all_of(p.Points.begin(), p.Points.end(), [&](const Point& f) {
            return std::any_of(v.begin(), v.end(), [&](const ShapePart& part) {
                return std::any_of(part.Points.begin(), part.Points.end(),
                                   [&](const Point& q) { return PointsCoincide(f, q); });
            });
        });
    if (cV == 2) {
        // Here one single line of v has to carry all the points. Points that lie partly on one
        // line and partly on another don't pass.
        if (cF == 1)
            return std::any_of(v.begin(), v.end(), [&](const ShapePart& part) {
                return std::all_of(p.Points.begin(), p.Points.end(),
                                   [&](const Point& f) { return PointOnPolyline(f, LineOf(part)); });
            });
        if (cF == 2)
            return std::any_of(v.begin(), v.end(),
                               [&](const ShapePart& part) { return PolylineContains(LineOf(part), line); });
        return false;
    }
    if (cV == 3 && (cF == 1 || cF == 2 || cF == 3)) {
        // The vertices are the first of up to three conditions. Points need no more than this,
        // lines must also cross no ring, and polygons must also stay clear of the holes.
        const bool pointsIn = std::all_of(p.Points.begin(), p.Points.end(),
                                          [&](const Point& f) { return InAnyOuterRing(f, v) && !InAnyHole(f, v); });
        if (!pointsIn)
            return false;
        if (cF == 1)
            return true;
        // Two vertices can both lie inside while the edge between them leaves and comes back, as
        // across the notch of a U-shaped polygon. The crossing test catches that.
        if (AnyPartCrosses(v, line))
            return false;
        if (cF == 2)
            return true;
        // A ring can go round a hole without touching it. In a square from 0 to 10 with a hole
        // from 4 to 6, a filter square from 1 to 9 has all its vertices inside and crosses
        // nothing, so rejecting it is left to this test.
        return std::none_of(v.begin(), v.end(),
                            [&](const ShapePart& part) { return IsHole(part) && RingsMeet(LineOf(part), line); });
    }
    return false;
}

// The reverse of PartInside: tells whether the value lies in the filter part p. It knows only
// pairs of the same class and gives false for mixed ones.
bool PartEncloses(const ShapePart& p, std::uint8_t cF, const Parts& v, std::uint8_t cV) {
    const Polyline line = LineOf(p);
    if (cV == 1 && cF == 1)
        return std::all_of(v.begin(), v.end(), [&](const ShapePart& part) {
            return std::all_of(part.Points.begin(), part.Points.end(), [&](const Point& q) {
                return std::any_of(p.Points.begin(), p.Points.end(),
                                   [&](const Point& f) { return PointsCoincide(f, q); });
            });
        });
    // One value line that lies along p is enough here, while the point and polygon cases require
    // all parts of the value.
    if (cV == 2 && cF == 2)
        return std::any_of(v.begin(), v.end(),
                           [&](const ShapePart& part) { return PolylineContains(line, LineOf(part)); });
    if (cV == 3 && cF == 3) {
        // The points of holes are tested like those of outer rings. One vertex outside p settles
        // the answer.
        for (const ShapePart& part : v)
            for (const Point& q : part.Points)
                if (!PolygonContainsPoint(line, q))
                    return false;
        // With a concave p all vertices can be inside while an edge still runs out, so crossings
        // have to be ruled out as well.
        return !AnyPartCrosses(v, line);
    }
    return false;
}

// Looks in one direction only and ignores the order of the points. The callers compare the point
// counts first, so that a part can't pass as equal to a larger one that holds it.
bool AllPointsAmong(const ShapePart& from, const ShapePart& among) {
    return std::all_of(from.Points.begin(), from.Points.end(), [&](const Point& f) {
        return std::any_of(among.Points.begin(), among.Points.end(),
                           [&](const Point& q) { return PointsCoincide(f, q); });
    });
}

// One equal part in v is enough, so this is weaker than Equals, which needs a match for the whole
// value. Lines and rings go through the same comparison, and points match in any order.
bool PartEqualsOne(const ShapePart& p, std::uint8_t cF, const Parts& v, std::uint8_t cV) {
    if (cF == 1 && cV == 1)
        return std::any_of(v.begin(), v.end(), [&](const ShapePart& part) {
            return part.Points.size() == p.Points.size() && AllPointsAmong(p, part);
        });
    if (cF != 1 && cV != 1)
        return std::any_of(v.begin(), v.end(),
                           [&](const ShapePart& part) { return PolylinesEqual(LineOf(part), LineOf(p)); });
    return false;
}

// Points touch a part when one lies on its boundary (the ring, or an end of an open
// line) and none in its inside; points have no boundary.
bool PointsTouch(const ShapePart& p, std::uint8_t cF, const Parts& v) {
    const Polyline line = LineOf(p);
    bool onBoundary = false;
    for (const ShapePart& part : v)
        for (const Point& q : part.Points) {
            // A single inner point rules out a touch, so the loop can return false early but can
            // give true only after the last point.
            if (cF == 3) {
                if (StrictlyInRing(line, q))
                    return false;
                // The strict test has already failed, so a ring that still contains the point has
                // it on its edge.
                onBoundary = onBoundary || PolygonContainsPoint(line, q);
            } else if (cF == 2) {
                // A closed line has no ends, so a point on it counts as inside the line. For an
                // open line from (0,0) to (5,0), the point (0,0) is a touch, while (2,0) makes the
                // whole answer false.
                const bool end = !line.IsClosed() && line.Count > 0 &&
                                 (PointsCoincide(q, line.Points[0]) || PointsCoincide(q, line.Points[line.Count - 1]));
                if (!end && PointOnPolyline(q, line))
                    return false;
                onBoundary = onBoundary || end;
            }
        }
    return onBoundary;
}

// Value points come first, so a pair of point sets also ends in PointsTouch, where class 1 has no
// boundary and the answer is false. For filter points the roles are swapped: the value part
// supplies the boundary and p becomes a list with one part.
bool PartTouches(const ShapePart& p, std::uint8_t cF, const Parts& v, std::uint8_t cV) {
    if (cV == 1)
        return PointsTouch(p, cF, v);
    const Polyline line = LineOf(p);
    // Filter points touch a line at its ends and a polygon on its rings, not inside.
    if (cF == 1)
        return std::any_of(v.begin(), v.end(), [&](const ShapePart& part) { return PointsTouch(part, cV, {p}); });
    if (cF == 2)
        return std::any_of(v.begin(), v.end(),
                           [&](const ShapePart& part) { return PolylinesTouch(LineOf(part), line); });
    if (cF == 3)
        return std::any_of(v.begin(), v.end(), [&](const ShapePart& part) {
            return PolylinesTouchAlong(LineOf(part), line) || PolylinesTouch(LineOf(part), line);
        });
    return false;
}

// Tells whether p and the value share some ground while neither holds the other. Two point
// geometries don't come here, because EvaluateSpatialOperation hands them to PointOverlaps.
bool PartOverlaps(const ShapePart& p, std::uint8_t cF, const Parts& v, std::uint8_t cV) {
    if (cF == 1) {
        std::size_t counting = 0;
        for (const ShapePart& part : v) {
            std::size_t shared = 0;
            for (const Point& f : p.Points)
                if (std::any_of(part.Points.begin(), part.Points.end(),
                                [&](const Point& q) { return PointsCoincide(f, q); }))
                    ++shared;
            // The part counts only if the match is partial on both sides. With 3 points in each, 2
            // shared points count, while 0 or 3 do not.
            if (shared > 0 && shared < part.Points.size() && shared < p.Points.size())
                ++counting;
        }
        return counting > 0 && counting < v.size();
    }
    // With a value made of lines, an overlap means a shared stretch, so a mere crossing is not
    // enough.
    if (cV == 2)
        return CollinearOverlap(p, v);
    // The two must meet, and equality or containment in either direction ends the matter. What is
    // left is a partial overlap or a touch, which the steps below tell apart.
    if (PartMeets(p, cF, v, cV) && !PartEqualsOne(p, cF, v, cV) && !PartInside(p, cF, v, cV) &&
        !PartEncloses(p, cF, v, cV)) {
        // If they meet and don't touch, they share inner ground and no more has to be asked.
        if (!PartTouches(p, cF, v, cV))
            return true;
        const Polyline ring = LineOf(p);
        const bool holeMeets = std::any_of(
            v.begin(), v.end(), [&](const ShapePart& part) { return IsHole(part) && RingsMeet(LineOf(part), ring); });
        // Counts pairs of a vertex and a hole. If the count equals the number of vertices, p is
        // taken to lie in the holes and not on the polygon: 5 of 5 gives false, 3 of 5 leaves the
        // answer to holeMeets.
        std::size_t inHoles = 0;
        for (const Point& f : p.Points)
            for (const ShapePart& part : v)
                if (IsHole(part) && PolygonContainsPoint(LineOf(part), f))
                    ++inHoles;
        return holeMeets && inHoles != p.Points.size();
    }
    return false;
}

// A crossing is what remains of a meeting once touches, shared stretches and containment in either
// direction are taken away. Points can't cross anything, so they are turned away before the
// costlier tests.
bool PartCrosses(const ShapePart& p, std::uint8_t cF, const Parts& v, std::uint8_t cV) {
    if (cF == 1 || cV == 1)
        return false;
    return PartMeets(p, cF, v, cV) && !PartTouches(p, cF, v, cV) && !CollinearOverlap(p, v) &&
           !PartInside(p, cF, v, cV) && !PartEncloses(p, cF, v, cV);
}

using PartTest = bool (*)(const ShapePart&, std::uint8_t, const Parts&, std::uint8_t);

// Guards the drivers against geometries that could not be read: an empty part list or class 0 on
// either side leaves nothing to judge, and the callers then answer false.
bool Decidable(std::uint8_t cV, const Parts& v, std::uint8_t cF, const Parts& f) noexcept {
    return !v.empty() && !f.empty() && cV != 0 && cF != 0;
}

// The first decisive part: a part that passes ends with true, an outer part that fails
// with false; failing holes are skipped.
bool FirstDecisivePart(std::uint8_t cV, const Parts& v, std::uint8_t cF, const Parts& f, PartTest test) {
    if (!Decidable(cV, v, cF, f))
        return false;
    for (const ShapePart& p : f) {
        if (test(p, cF, v, cV))
            return true;
        if (!IsHole(p))
            return false;
    }
    // Reached only if all parts of f are holes and none passed the test; f can't be empty here,
    // since Decidable has ruled that out.
    return true;
}

// The value lies in the open inside of the hole: every point strictly inside and no
// crossing of its edges.
bool InsideHole(const ShapePart& hole, const Parts& v) noexcept {
    const Polyline ring = LineOf(hole);
    // Keeps a value without points from counting as inside the hole, which the loop alone would
    // let through.
    bool any = false;
    for (const ShapePart& part : v)
        for (const Point& q : part.Points) {
            if (!StrictlyInRing(ring, q))
                return false;
            any = true;
        }
    return any && !AnyPartCrosses(v, ring);
}

// Any part (points, lines) or any polygon (an outer ring with its holes) of the filter
// meets the value; a value in a hole of a filter polygon does not meet that polygon.
bool Intersects(std::uint8_t cV, const Parts& v, std::uint8_t cF, const Parts& f) {
    if (!Decidable(cV, v, cF, f))
        return false;
    for (std::size_t i = 0; i < f.size(); ++i) {
        // A hole is no ground of its own, so meeting one proves nothing. It is looked at only
        // below, together with the outer ring it follows.
        if (cF == 3 && IsHole(f[i]))
            continue;
        if (!PartMeets(f[i], cF, v, cV))
            continue;
        bool inHole = false;
        // Walks the run of holes right after the outer ring and stops at the next outer ring or at
        // the first hole that holds the whole value. The class check keeps points and lines out of
        // this loop.
        for (std::size_t h = i + 1; cF == 3 && h < f.size() && IsHole(f[h]) && !inHole; ++h)
            inHole = InsideHole(f[h], v);
        // If the value sits in a hole, the search goes on, because a later polygon of the filter
        // may still meet it.
        if (!inHole)
            return true;
    }
    return false;
}

bool SameLine(const ShapePart& a, const ShapePart& b) { return PolylinesEqual(LineOf(a), LineOf(b)); }

bool Equals(std::uint8_t cV, const Parts& v, std::uint8_t cF, const Parts& f) {
    // Class and part count must agree before parts are paired, so a polygon never equals a line
    // with the same points.
    if (cV != cF || v.size() != f.size())
        return false;
    for (const ShapePart& part : v) {
        const bool matched = std::any_of(f.begin(), f.end(), [&](const ShapePart& p) {
            if (cV == 1)
                return p.Points.size() == part.Points.size() && AllPointsAmong(p, part);
            // The hole flag must agree too, or an outer ring could be matched with a hole of the
            // same shape.
            return IsHole(p) == IsHole(part) && SameLine(p, part);
        });
        if (!matched)
            return false;
    }
    return true;
}

// Unlike FirstDecisivePart, this asks all outer parts and stops at the first failure. Holes of f
// are skipped because leaving them out can't make f reach further than its outer rings.
bool EveryOuterPart(std::uint8_t cV, const Parts& v, std::uint8_t cF, const Parts& f, PartTest test) {
    if (!Decidable(cV, v, cF, f))
        return false;
    for (const ShapePart& p : f)
        if (!IsHole(p) && !test(p, cF, v, cV))
            return false;
    return true;
}

// Every filter part lies in the value; equal geometries contain each other.
bool Contains(std::uint8_t cV, const Parts& v, std::uint8_t cF, const Parts& f) {
    // PartInside sees the filter's outer ring without its holes, so a polygon with a hole can fail
    // against its own copy. The comparison with Equals accepts that case.
    return EveryOuterPart(cV, v, cF, f, PartInside) || (Decidable(cV, v, cF, f) && Equals(cV, v, cF, f));
}

// Where a point lies against a polygon set (outer rings, each followed by its holes).
Algorithm::Location LocateInPolygons(const Point& p, const Parts& polygons) noexcept {
    using Algorithm::Location;
    // An inside hit returns at once, while a boundary hit is only remembered, as a later polygon
    // may still have the point inside.
    Location best = Location::Exterior;
    for (std::size_t o = 0; o < polygons.size(); ++o) {
        if (IsHole(polygons[o]))
            continue;
        Location here =
            Algorithm::LocateInRing({polygons[o].Points.data(), polygons[o].Points.size()}, Algorithm::Xy(p));
        // The loop runs only while the point counts as inside, so the first hole that holds or
        // touches it decides. In a square from 0 to 10 with a hole from 4 to 6, (5,5) becomes
        // exterior, (4,5) boundary, and (2,2) stays interior.
        for (std::size_t h = o + 1; here == Location::Interior && h < polygons.size() && IsHole(polygons[h]); ++h) {
            const Location inHole =
                Algorithm::LocateInRing({polygons[h].Points.data(), polygons[h].Points.size()}, Algorithm::Xy(p));
            if (inHole == Location::Interior)
                here = Location::Exterior;
            else if (inHole == Location::Boundary)
                here = Location::Boundary;
        }
        if (here == Location::Interior)
            return here;
        if (here == Location::Boundary)
            best = here;
    }
    return best;
}

// Points touch polygons when none lies inside any of them and one lies on a boundary;
// every polygon of the set counts, not only the first.
bool PointsTouchPolygons(const Parts& points, const Parts& polygons) noexcept {
    // Found boundary points are only noted, because one later point inside a polygon still turns
    // the answer to false.
    bool onBoundary = false;
    for (const ShapePart& part : points)
        for (const Point& q : part.Points) {
            const Algorithm::Location location = LocateInPolygons(q, polygons);
            if (location == Algorithm::Location::Interior)
                return false;
            onBoundary = onBoundary || location == Algorithm::Location::Boundary;
        }
    return onBoundary;
}

// Compares whole parts, not single points. The overlap holds when some parts match and both sides
// have parts left over: 2 matches between 3 and 3 parts give true, 3 matches give false, and so
// does 1 match when f has just that part.
bool PointOverlaps(const Parts& v, const Parts& f) {
    if (v.empty())
        return false;
    std::size_t matched = 0;
    for (const ShapePart& part : v)
        if (std::any_of(f.begin(), f.end(), [&](const ShapePart& p) {
                return p.Points.size() == part.Points.size() && AllPointsAmong(p, part);
            }))
            ++matched;
    return matched > 0 && matched < v.size() && matched < f.size();
}

} // namespace

// The boxes are apart only if one ends strictly before the other begins, so boxes that share an
// edge meet: one ending at x = 5 meets one starting at 5. A NaN bound makes its comparison false
// and so never separates them.
bool BoxesMeet(double aMinX, double aMinY, double aMaxX, double aMaxY, double bMinX, double bMinY, double bMaxX,
               double bMaxY) noexcept {
    return !(aMaxX < bMinX || aMinX > bMaxX || aMaxY < bMinY || aMinY > bMaxY);
}

// The mask keeps the low 12 bits, so flags in the high bits don't change the class: 0x80000003 is
// read as 3 and gives class 3. Codes outside 1 to 6 give 0, which makes the geometry undecidable.
std::uint8_t GeometryClassOfType(std::int32_t geometryType) noexcept {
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

namespace {

// While Known is false the bounds mean nothing and Meets accepts any box, so a layer without an
// extent filters nothing out.
struct Extent {
    bool Known = false;
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
    bool Meets(double minX, double minY, double maxX, double maxY) const noexcept {
        return !Known || BoxesMeet(MinX, MinY, MaxX, MaxY, minX, minY, maxX, maxY);
    }
};

// A null layer, a failed call and a missing box all leave Known false, so callers need no error
// handling of their own.
Extent LayerExtent(ZR::Interfaces::IShapeLayer* layer) {
    Extent extent;
    if (layer == nullptr)
        return extent;
    ZR::Interfaces::IBoundingBox3d* box = nullptr;
    if (!layer->GetExtent(&box) || box == nullptr)
        return extent;
    auto held = Core::Ptr<ZR::Interfaces::IBoundingBox3d>::Adopt(box);
    if (const auto* b = box->GetBox()) {
        extent = {true, b->min.x, b->min.y, b->max.x, b->max.y};
    }
    return extent;
}

bool PartsMeetExtent(const Parts& parts, const Extent& extent) {
    // The bounds start inside out, so the first point sets all four. Parts without points leave
    // them that way, and such a box meets no known finite extent. The upper bounds start at
    // lowest(), since min() is the smallest positive double and would lose negative coordinates.
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    for (const ShapePart& part : parts)
        for (const Point& q : part.Points) {
            minX = std::min(minX, q.x);
            minY = std::min(minY, q.y);
            maxX = std::max(maxX, q.x);
            maxY = std::max(maxY, q.y);
        }
    return extent.Meets(minX, minY, maxX, maxY);
}

// The remainder drops the thousands, so 2003 gives base 3 and class 3. Codes above 3006 are
// refused first; otherwise 4001 would pass as a point.
std::uint8_t ClassOfWktType(std::int32_t type) noexcept {
    if (type < 0)
        return 0;
    const std::int32_t base = type % 1000;
    if (type > 3006)
        return 0;
    switch (base) {
    case 1:
    case 4: return 1;
    case 2:
    case 5: return 2;
    case 3:
    case 6: return 3;
    default: return 0;
    }
}

} // namespace

FilterGeometry FilterGeometryFromText(ZR::Interfaces::IShapeLayer* layer, std::string_view text) {
    WktParseResult parsed = ParseWktGeometry(text);
    if (!parsed.Success)
        return {};
    FilterGeometry geometry;
    geometry.Class = ClassOfWktType(parsed.Type);
    Core::Ptr<ZR::Interfaces::ICrs> textCrs = CrsFromEwktPrefix(parsed);
    ZR::Interfaces::ICrs* layerCrs = nullptr;
    // The layer's target system goes before its source system, so the filter's coordinates end up
    // in the system used for the comparison.
    if (layer != nullptr)
        layerCrs = layer->GetTargetCrs() != nullptr ? layer->GetTargetCrs() : layer->GetSourceCrs();
    // If the text names no system or the layer has none, the coordinates are used as they stand.
    if (!textCrs.IsEmpty() && layerCrs != nullptr) {
        const CrsTransformationChoice transformation = CreateCrsTransformation(textCrs.Get(), layerCrs);
        for (ShapePart& part : parsed.Parts)
            transformation.Transform(part.Points.data(), part.Points.data() + part.Points.size());
    }
    for (ShapePart& part : parsed.Parts) {
        part.MarkHole(part.Hole);
        geometry.Parts.push_back(std::move(part));
    }
    return geometry;
}

FilterGeometry FilterGeometryFromWkb(const std::uint8_t* bytes, std::size_t size) {
    // The first byte gives the byte order and the next four the type code, so anything shorter
    // can't be classified.
    if (bytes == nullptr || size < 5)
        return {};
    std::uint32_t word = 0;
    // The code starts at offset 1, where a direct 32-bit read would be misaligned, so its bytes
    // are copied out.
    std::memcpy(&word, bytes + 1, 4);
    // Byte order 0 means big-endian, so the word is reversed for a little-endian host: the bytes
    // 00 00 00 03 load as 0x03000000 and become 3.
    if (bytes[0] == 0)
        word = ((word & 0xFFu) << 24) | ((word & 0xFF00u) << 8) | ((word >> 8) & 0xFF00u) | (word >> 24);
    auto code = static_cast<std::int32_t>(word);
    // A set top bit makes the code negative, and the mask then clears the top four bits:
    // 0x80000003 becomes 3. Otherwise one thousands offset is taken off, so 1003 becomes 3 and
    // 3001 becomes 1.
    if (code < 0)
        code &= 0x0FFFFFFF;
    else if (code >= 3000)
        code -= 3000;
    else if (code >= 2000)
        code -= 2000;
    else if (code >= 1000)
        code -= 1000;
    FilterGeometry geometry;
    if (code == 1 || code == 4)
        geometry.Class = 1;
    else if (code == 3 || code == 6 || code == 10 || code == 12 || code == 14)
        geometry.Class = 3;
    else if (code == 7 || code == 11 || code < 1 || code > 14)
        geometry.Class = 0;
    else
        geometry.Class = 2;
    try {
        geometry.Parts = ReadWkbParts(bytes, size);
    } catch (const std::exception&) {
        // Returns a fresh result, so the class set above is dropped together with the parts that
        // could not be read.
        return {};
    }
    return geometry;
}

FilterGeometry FilterGeometryFromShapeObject(const Core::Ptr<ZR::Interfaces::IShapeObject>& shape) {
    FilterGeometry geometry;
    if (shape.IsEmpty())
        return geometry;
    ZR::Interfaces::IShapeLayer* layer = shape->GetShapeLayer();
    const std::int32_t base = layer != nullptr ? layer->GetBaseGeometryType() : 0;
    // The class comes from the layer and not from the shape, so a shape without a layer keeps its
    // parts but gets class 0 and can't be decided.
    geometry.Class = base >= 1 && base <= 3 ? static_cast<std::uint8_t>(base) : 0;
    const auto count = static_cast<std::int32_t>(shape->CountParts());
    for (std::int32_t i = 0; i < count; ++i) {
        const auto* points = shape->GetPartPointsConst(i);
        const auto n = static_cast<std::size_t>(shape->CountPartPoints(i));
        // A null pointer is paired with a length of 0, whatever count the shape reports.
        ShapePart part(points, points == nullptr ? 0 : n);
        part.MarkHole(shape->IsOuterPart(i) ? 0 : 1);
        geometry.Parts.push_back(std::move(part));
    }
    return geometry;
}

FilterGeometry FilterGeometryFromValue(ZR::Interfaces::IShapeLayer* layer, const ::Data::Variant& value,
                                       bool skipExtentTest) {
    using ::Data::Structures::ValueType;
    // The type picks one of four ways: text, a GeoPackage blob, plain WKB or a shape object. An
    // empty result stands both for input that can't be used and for a geometry outside the layer's
    // extent, so callers can't tell the two apart.
    try {
        const ValueType type = value.GetType();
        if (type == ValueType::String)
            return FilterGeometryFromText(layer, value.as_string_view());
        if (type == ValueType::Array) {
            const ::Data::Array array = value.ToArray();
            const auto size = static_cast<std::size_t>(array.GetSize());
            const auto* bytes = static_cast<const std::uint8_t*>(array.GetData());
            if (size <= 2 || bytes == nullptr)
                return {};
            const Extent extent = LayerExtent(layer);
            // GeoPackage blobs begin with the letters GP and offer an envelope, so one outside the
            // layer is turned away before its WKB is decoded. The skipExtentTest flag has no
            // effect on this branch.
            if (bytes[0] == 'G' && bytes[1] == 'P') {
                Gpkg::GeopackageGeometryInstance blob(bytes, size);
                blob.LocateWkb();
                const auto envelope = blob.GetEnvelope2d();
                if (!extent.Meets(envelope.min.x, envelope.min.y, envelope.max.x, envelope.max.y))
                    return {};
                return FilterGeometryFromWkb(blob.GetWkbConst(), blob.GetWkbSize());
            }
            // Plain WKB carries no envelope, so it has to be decoded before its bounds can be
            // compared with the layer.
            FilterGeometry geometry = FilterGeometryFromWkb(bytes, size);
            if (!skipExtentTest && !PartsMeetExtent(geometry.Parts, extent))
                return {};
            return geometry;
        }
        if (value.GetKind() == ::Data::Structures::ValueKind::Value)
            return {};
        if (Core::IObject* object = value.GetObject()) {
            // The cast gives null for an object of another kind, which the next check turns into
            // an empty result.
            Core::Ptr<ZR::Interfaces::IShapeObject> shape(dynamic_cast<ZR::Interfaces::IShapeObject*>(object));
            if (shape.IsEmpty())
                return {};
            ZR::Interfaces::IBoundingBox3d* box = nullptr;
            if (shape->GetBoundingBox(&box) && box != nullptr) {
                auto held = Core::Ptr<ZR::Interfaces::IBoundingBox3d>::Adopt(box);
                const auto* b = box->GetBox();
                // The extent test needs a box. A shape that gives none is converted without it.
                if (b != nullptr && !LayerExtent(layer).Meets(b->min.x, b->min.y, b->max.x, b->max.y))
                    return {};
            }
            return FilterGeometryFromShapeObject(shape);
        }
    } catch (const std::invalid_argument&) {
        // Only invalid_argument is turned into an empty result; other exceptions go on to the
        // caller.
        return {};
    }
    return {};
}

bool EvaluateSpatialOperation(std::uint8_t cV, const std::vector<ShapePart>& v, std::uint8_t cF,
                              const std::vector<ShapePart>& f, std::int32_t operation) {
    switch (operation) {
    case SpatialOperation::Intersects: return Intersects(cV, v, cF, f);
    // Input that can't be decided makes Intersects false, so it is reported as disjoint.
    case SpatialOperation::Disjoint: return !Intersects(cV, v, cF, f);
    case SpatialOperation::Touches:
        // Points against polygons are judged over the whole set, because FirstDecisivePart would
        // stop at the first outer ring that fails. The second case is the same test with the sides
        // swapped.
        if (Decidable(cV, v, cF, f) && cV == 1 && cF == 3)
            return PointsTouchPolygons(v, f);
        if (Decidable(cV, v, cF, f) && cV == 3 && cF == 1)
            return PointsTouchPolygons(f, v);
        return FirstDecisivePart(cV, v, cF, f, PartTouches);
    case SpatialOperation::Crosses:
        // A value that lies in the filter (or holds it) does not cross it.
        return FirstDecisivePart(cV, v, cF, f, PartCrosses) && !Equals(cV, v, cF, f) && Intersects(cV, v, cF, f) &&
               !Contains(cV, v, cF, f) && !Contains(cF, f, cV, v);
    case SpatialOperation::Overlaps:
        if (cV == 1 && cF == 1)
            return PointOverlaps(v, f);
        // The part test sees one filter ring at a time, without its holes. The checks on the whole
        // geometries then drop a value that lies in a hole and containment in either direction.
        return FirstDecisivePart(cV, v, cF, f, PartOverlaps) && Intersects(cV, v, cF, f) && !Contains(cV, v, cF, f) &&
               !Contains(cF, f, cV, v);
    case SpatialOperation::Contains: return Contains(cV, v, cF, f);
    // The value lies in the filter when the filter contains it: holes, several
    // polygons and values of lower dimension count.
    case SpatialOperation::Within: return Contains(cF, f, cV, v);
    case SpatialOperation::Equals: return Equals(cV, v, cF, f);
    default: throw std::runtime_error("Operation not implemented");
    }
}

} // namespace ZR::Spatial::Shape
