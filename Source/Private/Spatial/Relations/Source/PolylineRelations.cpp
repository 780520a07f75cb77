/*
 * Compares polylines vertex by vertex and segment by segment, with no tolerance. Plan geometry is
 * left to the Algorithm primitives on x and y, and PointOnSegment adds the height test on top of
 * them. The pairwise relations are built from these, looping over segment pairs or over runs of
 * equal slope. Nothing is kept between calls, and a Polyline only views its points, so the caller
 * must keep them alive meanwhile.
 */
#include <ZR/Spatial/Relations/PolylineRelations.h>

#include <ZR/Spatial/Algorithm/GeometryCore.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ZR::Spatial::Shape {

namespace {

struct Segment {
    PolylinePoint Start;
    PolylinePoint End;
};

// The last point starts no segment: with 3 points, indexes 0 and 1 work, 2 fails the second check
// and 3 the first.
Segment SegmentAt(const Polyline& line, std::size_t index) {
    if (index >= line.Count)
        throw std::runtime_error("Line index out of bounds!");
    if (index + 1 >= line.Count || line.Points == nullptr)
        throw std::runtime_error("Offset and length are out of bounds!");
    return {line.Points[index], line.Points[index + 1]};
}

// Vertical segments give plus or minus infinity by direction, so one going up and one going down
// never share a run.
double Slope(const Segment& s) noexcept { return (s.End.y - s.Start.y) / (s.End.x - s.Start.x); }

// The maximal runs of consecutive segments of exactly equal slope, in order.
template <class Visit>
bool ForEachRun(const Polyline& line, Visit&& visit) {
    // A run reaches visit as one segment from its first start to its last end, and visit returns
    // true to stop the walk. The points (0,0), (1,1), (3,3), (3,5) give the runs (0,0)-(3,3) and
    // (3,3)-(3,5).
    const std::size_t segments = line.SegmentCount();
    std::size_t j = 0;
    while (j < segments) {
        Segment run = SegmentAt(line, j);
        const double slope = Slope(run);
        std::size_t k = j + 1;
        // A NaN slope (no extent in x and y) never equals, so such segments stand alone.
        while (k < segments) {
            const Segment next = SegmentAt(line, k);
            if (!(Slope(next) == slope))
                break;
            run.End = next.End;
            ++k;
        }
        if (visit(run))
            return true;
        j = k;
    }
    return false;
}

} // namespace

// Heights do not count, so a line that ends straight above its start is closed.
bool Polyline::IsClosed() const noexcept { return Count > 0 && PointsCoincide(Points[0], Points[Count - 1]); }

bool PointsCoincide(const PolylinePoint& a, const PolylinePoint& b) noexcept { return a.x == b.x && a.y == b.y; }

PolylinePoint ClosestPointOnSegment(const PolylinePoint& p, const PolylinePoint& a, const PolylinePoint& b) noexcept {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const double length = dx * dx + dy * dy + dz * dz;
    // Without this a segment of no length would divide by zero below.
    if (length == 0.0)
        return a;
    // For p (3,4,0) and the segment (0,0,0)-(10,0,0) this is 30 / 100 = 0.3, which gives (3,0,0).
    const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / length;
    // The ends are returned as they are, not computed from t, so they carry no rounding.
    if (t <= 0.0)
        return a;
    if (t >= 1.0)
        return b;
    return {a.x + t * dx, a.y + t * dy, a.z + t * dz};
}

bool PointOnSegment(const PolylinePoint& p, const PolylinePoint& a, const PolylinePoint& b) noexcept {
    // Exact in the plan (a projected point rounds off the line); the height is then on
    // the segment's line in the vertical plane of its longer horizontal extent.
    if (!Algorithm::PointOnSegment(Algorithm::Xy(p), Algorithm::Xy(a), Algorithm::Xy(b)))
        return false;
    // A level segment needs no second orientation test.
    if (a.z == b.z)
        return p.z == a.z;
    const bool alongX = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
    // The longer extent was chosen, so equal coordinates here mean the segment has no extent in x
    // or y, and any height between its ends lies on it.
    if (alongX ? a.x == b.x : a.y == b.y) // vertical segment
        return std::min(a.z, b.z) <= p.z && p.z <= std::max(a.z, b.z);
    // For (0,0,0)-(4,2,8) x is the longer extent; the point (2,1,4) becomes (2,4) against
    // (0,0)-(4,8) and lies on it, while height 5 would not.
    const Algorithm::Point2 a2{alongX ? a.x : a.y, a.z}, b2{alongX ? b.x : b.y, b.z}, p2{alongX ? p.x : p.y, p.z};
    return Algorithm::Orientation(a2, b2, p2) == 0;
}

bool PointOnPolyline(const PolylinePoint& p, const Polyline& line) noexcept {
    // Written as i + 1 < Count so that a count of 0 does not wrap; a single point has no segment
    // and holds nothing.
    for (std::size_t i = 0; i + 1 < line.Count; ++i)
        if (PointOnSegment(p, line.Points[i], line.Points[i + 1]))
            return true;
    return false;
}

bool PolygonContainsPoint(const Polyline& ring, const PolylinePoint& p) noexcept {
    // Points on the boundary count as inside, so RingsMeet also reports rings that merely touch.
    return Algorithm::RingContainsPoint({ring.Points, ring.Count}, Algorithm::Xy(p), Algorithm::BoundaryRule::Inside);
}

std::optional<PolylinePoint> IntersectSegments(const PolylinePoint& a0, const PolylinePoint& a1,
                                               const PolylinePoint& b0, const PolylinePoint& b1) noexcept {
    // (0,0)-(2,2) and (0,2)-(2,0) give (1,1). (0,0)-(1,0) and (1,0)-(2,0) also share a point, but
    // both signed areas below are 0, so they give none.
    const Algorithm::SegmentIntersection meeting =
        Algorithm::IntersectSegments(Algorithm::Xy(a0), Algorithm::Xy(a1), Algorithm::Xy(b0), Algorithm::Xy(b1));
    if (meeting.Kind != Algorithm::SegmentMeeting::Point)
        return std::nullopt;
    // Segments on one line that only share an end are parallel: no crossing point.
    if (Algorithm::SignedArea(Algorithm::Xy(a0), Algorithm::Xy(a1), Algorithm::Xy(b0)) == 0.0 &&
        Algorithm::SignedArea(Algorithm::Xy(a0), Algorithm::Xy(a1), Algorithm::Xy(b1)) == 0.0)
        return std::nullopt;
    // The height is a filler, so callers may compare the result in x and y only, as PointsCoincide
    // does.
    return PolylinePoint{meeting.First.x, meeting.First.y, 0.0};
}

bool PolylinesCross(const Polyline& a, const Polyline& b) noexcept {
    for (std::size_t i = 0; i + 1 < a.Count; ++i)
        for (std::size_t j = 0; j + 1 < b.Count; ++j)
            if (IntersectSegments(a.Points[i], a.Points[i + 1], b.Points[j], b.Points[j + 1]))
                return true;
    return false;
}

bool RingsMeet(const Polyline& a, const Polyline& b) noexcept {
    // The vertex tests find a ring lying wholly inside the other, where no edges cross. The
    // crossing test at the end finds rings such as two bars forming a plus, where neither has a
    // vertex in the other.
    for (std::size_t i = 0; i < a.Count; ++i)
        if (PolygonContainsPoint(b, a.Points[i]))
            return true;
    for (std::size_t i = 0; i < b.Count; ++i)
        if (PolygonContainsPoint(a, b.Points[i]))
            return true;
    return PolylinesCross(a, b);
}

bool PolylinesEqual(const Polyline& a, const Polyline& b) {
    if (a.Count == 0)
        return b.Count == 0;
    if (b.Count == 0 || a.Count != b.Count)
        return false;
    const bool closed = a.IsClosed();
    if (closed != b.IsClosed())
        return false;
    // The closing point of a ring repeats the first, so it is left out and the rest can be
    // compared as a cycle.
    const std::size_t n = closed ? a.Count - 1 : a.Count;
    if (n == 0)
        return true;
    if (!closed) {
        // Open lines run the same way or reversed; indices never wrap.
        bool forward = true, backward = true;
        for (std::size_t i = 0; i < n && (forward || backward); ++i) {
            forward = forward && PointsCoincide(a.Points[i], b.Points[i]);
            backward = backward && PointsCoincide(a.Points[i], b.Points[n - 1 - i]);
        }
        return forward || backward;
    }
    // Wraps any index into the ring, negative ones too: with n = 4, -1 gives 3 and 5 gives 1.
    auto at = [&](std::ptrdiff_t index) -> const PolylinePoint& {
        const auto m = static_cast<std::ptrdiff_t>(n);
        return b.Points[static_cast<std::size_t>(((index % m) + m) % m)];
    };
    std::ptrdiff_t d = -1;
    for (std::size_t i = 0; i < n; ++i)
        if (PointsCoincide(b.Points[i], a.Points[0])) {
            d = static_cast<std::ptrdiff_t>(i);
            break;
        }
    if (d < 0)
        return false;
    // The second vertex of a fixes the direction in which b is walked. For a = A B C D A and b = C
    // B A D C, A is at d = 2; at(3) is D but at(1) is B, so step is -1 and the loop then matches
    // B, C and, through index -1, D.
    const PolylinePoint& second = n < 2 ? a.Points[0] : a.Points[1];
    std::ptrdiff_t step = 0;
    if (PointsCoincide(second, at(d + 1)))
        step = 1;
    else if (PointsCoincide(second, at(d - 1)))
        step = -1;
    else
        return false;
    for (std::size_t h = 1; h < n; ++h) {
        d += step;
        if (!PointsCoincide(a.Points[h], at(d)))
            return false;
    }
    return true;
}

bool SegmentsShareOneEndpoint(const PolylinePoint& p0, const PolylinePoint& p1, const PolylinePoint& q0,
                              const PolylinePoint& q1) noexcept {
    // The same segment in either direction counts 2, and so does a segment of no length lying on
    // one end of the other, so neither passes.
    const int shared = int(PointsCoincide(p0, q0)) + int(PointsCoincide(p0, q1)) + int(PointsCoincide(p1, q0)) +
                       int(PointsCoincide(p1, q1));
    return shared == 1;
}

bool PolylinesTouch(const Polyline& a, const Polyline& b) {
    if (PolylinesEqual(a, b) || a.Count < 2)
        return false;
    for (std::size_t i = 0; i < a.SegmentCount(); ++i) {
        const Segment sa = SegmentAt(a, i);
        for (std::size_t j = 0; j < b.SegmentCount(); ++j) {
            const Segment sb = SegmentAt(b, j);
            if (auto meet = IntersectSegments(sa.Start, sa.End, sb.Start, sb.End)) {
                // Meeting inside either segment is no touch, but the search goes on, since another
                // pair may still meet at ends.
                if ((PointsCoincide(*meet, sa.Start) || PointsCoincide(*meet, sa.End)) &&
                    (PointsCoincide(*meet, sb.Start) || PointsCoincide(*meet, sb.End)))
                    return true;
            } else if (SegmentsShareOneEndpoint(sa.Start, sa.End, sb.Start, sb.End)) {
                // Segments on one line get no meeting point from IntersectSegments, so (0,0)-(1,0)
                // and (1,0)-(2,0) are found here by their common end.
                return true;
            }
        }
    }
    return false;
}

bool PolylinesTouchAlong(const Polyline& a, const Polyline& b) {
    if (PolylinesEqual(a, b))
        return false;
    for (std::size_t i = 0; i < b.SegmentCount(); ++i) {
        const Segment bi = SegmentAt(b, i);
        // Tells a shared end from a hit, since both make ForEachRun return true.
        bool sharedEnd = false;
        const bool found = ForEachRun(a, [&](const Segment& run) {
            if (SegmentsShareOneEndpoint(bi.Start, bi.End, run.Start, run.End)) {
                sharedEnd = true;
                return true;
            }
            const bool startOn = PointOnSegment(bi.Start, run.Start, run.End);
            const bool endOn = PointOnSegment(bi.End, run.Start, run.End);
            // The segment (2,0)-(6,0) on the run (0,0)-(4,0) has only its start on the run, which
            // is a hit.
            if (startOn != endOn)
                return true;
            // The reverse case: the run (2,0)-(2,5) puts one end on the segment (0,0)-(4,0),
            // though neither end of that segment is on the run.
            return PointOnSegment(run.Start, bi.Start, bi.End) != PointOnSegment(run.End, bi.Start, bi.End);
        });
        // Must come before the test of found, which is true here as well; a shared end settles the
        // whole answer as false.
        if (sharedEnd)
            return false;
        if (found)
            return true;
    }
    return false;
}

bool PolylineContains(const Polyline& a, const Polyline& b) {
    // Runs let a segment of b pass over a's vertices: (0,0)-(2,0) lies on a = (0,0), (1,0), (3,0),
    // though on no single segment of it. A line b of fewer than two points is always contained.
    for (std::size_t i = 0; i < b.SegmentCount(); ++i) {
        const Segment bi = SegmentAt(b, i);
        const bool onRun = ForEachRun(a, [&](const Segment& run) {
            return PointOnSegment(bi.Start, run.Start, run.End) && PointOnSegment(bi.End, run.Start, run.End);
        });
        if (!onRun)
            return false;
    }
    return true;
}

} // namespace ZR::Spatial::Shape
