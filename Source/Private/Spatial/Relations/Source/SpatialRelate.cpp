#include <ZR/Spatial/Relations/SpatialRelate.h>

#include <Geometry/RingArea.h>
#include <ZR/Spatial/Algorithm/GeometryCore.h>
#include <ZR/Spatial/Relations/PolylineRelations.h>

#include <algorithm>
#include <cmath>

namespace ZR::Spatial::Shape {

namespace {

using Algorithm::Location;
using Algorithm::Point2;
using Parts = std::vector<ShapePart>;
using Point = ShapePart::Point;

bool Same(const Point2& a, const Point2& b) noexcept { return a.x == b.x && a.y == b.y; }

RelatePlace PlaceOf(Location location) noexcept {
    switch (location) {
    case Location::Interior: return RelatePlace::Interior;
    case Location::Boundary: return RelatePlace::Boundary;
    default: return RelatePlace::Exterior;
    }
}

// A segment of a line or an edge of a ring; for rings, the side the polygon's inside is on.
struct Edge {
    Point A;
    Point B;
    bool InsideLeft = false;
};

struct Operand {
    std::uint8_t Class = 0;
    const Parts* Source = nullptr;
    std::vector<Edge> Edges;
    // The boundary of lines: the ends of an odd number of open parts.
    std::vector<Point2> Ends;

    bool IsEnd(const Point2& p) const noexcept {
        return std::any_of(Ends.begin(), Ends.end(), [&](const Point2& e) { return Same(e, p); });
    }
};

double TwiceArea(const std::vector<Point>& ring) noexcept {
    return Geometry::TwiceSignedRingArea(ring.data(), ring.size());
}

Operand Prepare(std::uint8_t geometryClass, const Parts& parts) {
    Operand operand;
    operand.Class = geometryClass;
    operand.Source = &parts;
    if (geometryClass == 2) {
        std::vector<Point2> ends;
        for (const ShapePart& part : parts) {
            bool any = false;
            for (std::size_t i = 0; i + 1 < part.Points.size(); ++i)
                if (!Same(Algorithm::Xy(part.Points[i]), Algorithm::Xy(part.Points[i + 1]))) {
                    operand.Edges.push_back({part.Points[i], part.Points[i + 1], false});
                    any = true;
                }
            const Point2 first = Algorithm::Xy(part.Points.front()), last = Algorithm::Xy(part.Points.back());
            if (any && !Same(first, last)) {
                ends.push_back(first);
                ends.push_back(last);
            }
        }
        for (const Point2& e : ends) {
            const auto count = std::count_if(ends.begin(), ends.end(), [&](const Point2& o) { return Same(o, e); });
            if (count % 2 == 1 && !operand.IsEnd(e))
                operand.Ends.push_back(e);
        }
    } else if (geometryClass == 3) {
        for (const ShapePart& ring : parts) {
            const bool counterClockwise = TwiceArea(ring.Points) > 0.0;
            const bool hole = ring.Hole == 1;
            for (std::size_t i = 0, n = ring.Points.size(); i < n; ++i) {
                const Point& a = ring.Points[i];
                const Point& b = ring.Points[(i + 1) % n];
                if (!Same(Algorithm::Xy(a), Algorithm::Xy(b)))
                    operand.Edges.push_back({a, b, counterClockwise != hole});
            }
        }
    }
    return operand;
}

// Where a point lies against polygons: outer rings, each followed by its holes.
Location LocateInPolygons(const Point2& p, const Parts& polygons) noexcept {
    Location best = Location::Exterior;
    for (std::size_t o = 0; o < polygons.size(); ++o) {
        if (polygons[o].Hole == 1)
            continue;
        Location here = Algorithm::LocateInRing(polygons[o].Points, p);
        for (std::size_t h = o + 1; here == Location::Interior && h < polygons.size() && polygons[h].Hole == 1; ++h) {
            const Location inHole = Algorithm::LocateInRing(polygons[h].Points, p);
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

// A point of a point set against the other geometry; on lines its height counts.
RelatePlace LocatePoint(const Point& p, const Operand& other) noexcept {
    const Point2 xy = Algorithm::Xy(p);
    switch (other.Class) {
    case 1:
        for (const ShapePart& part : *other.Source)
            for (const Point& q : part.Points)
                if (Same(xy, Algorithm::Xy(q)))
                    return RelatePlace::Interior;
        return RelatePlace::Exterior;
    case 2:
        for (const Edge& e : other.Edges)
            if (PointOnSegment(p, e.A, e.B))
                return other.IsEnd(xy) ? RelatePlace::Boundary : RelatePlace::Interior;
        return RelatePlace::Exterior;
    case 3: return PlaceOf(LocateInPolygons(xy, *other.Source));
    default: return RelatePlace::Exterior;
    }
}

struct Cut {
    double T = 0.0;
    Point2 P{};
    bool OnOther = false;
    // A crossing inside both edges, its point rounded.
    bool Proper = false;
    // A rounded crossing merged into this exact node: the pieces beside it may lie on
    // either side of the other's boundary.
    bool Crossed = false;
};

// A stretch of an edge shared with an edge of the other geometry.
struct Stretch {
    double T0 = 0.0;
    double T1 = 0.0;
};

double Along(const Edge& e, const Point2& p) noexcept {
    const double dx = e.B.x - e.A.x, dy = e.B.y - e.A.y;
    return std::abs(dx) >= std::abs(dy) ? (p.x - e.A.x) / dx : (p.y - e.A.y) / dy;
}

// What the walk over one geometry's edges learns about the polygons' areas.
struct AreaFacts {
    bool RingPieceIn[3] = {false, false, false};
    bool SharedSameSide = false;
    bool SharedOppositeSide = false;
};

void Note(RelateMatrix& m, RelatePlace own, RelatePlace other, int dimension, bool swapped) noexcept {
    const int row = static_cast<int>(swapped ? other : own), column = static_cast<int>(swapped ? own : other);
    std::int8_t& cell = m.Dimensions[row][column];
    cell = std::max<std::int8_t>(cell, static_cast<std::int8_t>(dimension));
}

// Places every point, node and edge piece of one geometry against the other.
AreaFacts PlaceAgainst(const Operand& own, const Operand& other, RelateMatrix& m, bool swapped) {
    AreaFacts facts;
    if (own.Class == 1) {
        for (const ShapePart& part : *own.Source)
            for (const Point& p : part.Points)
                Note(m, RelatePlace::Interior, LocatePoint(p, other), 0, swapped);
        return facts;
    }
    const RelatePlace pieceOwn = own.Class == 3 ? RelatePlace::Boundary : RelatePlace::Interior;
    std::vector<Cut> cuts;
    std::vector<RelatePlace> places;
    std::vector<Stretch> stretches;
    for (const Edge& e : own.Edges) {
        const Point2 a = Algorithm::Xy(e.A), b = Algorithm::Xy(e.B);
        cuts.assign({{0.0, a, false}, {1.0, b, false}});
        stretches.clear();
        const auto add = [&](const Point2& p, bool onOther, bool proper = false) {
            const double t = Same(p, a) ? 0.0 : (Same(p, b) ? 1.0 : Along(e, p));
            cuts.push_back({t, p, onOther, proper});
        };
        if (other.Class == 1) {
            for (const ShapePart& part : *other.Source)
                for (const Point& q : part.Points)
                    if (own.Class == 2 ? PointOnSegment(q, e.A, e.B)
                                       : Algorithm::PointOnSegment(Algorithm::Xy(q), a, b))
                        add(Algorithm::Xy(q), true);
        } else {
            for (const Edge& f : other.Edges) {
                const auto meeting = Algorithm::IntersectSegments(a, b, Algorithm::Xy(f.A), Algorithm::Xy(f.B));
                if (meeting.Kind == Algorithm::SegmentMeeting::Point) {
                    add(meeting.First, true, meeting.Proper);
                } else if (meeting.Kind == Algorithm::SegmentMeeting::Overlap) {
                    add(meeting.First, true);
                    add(meeting.Second, true);
                    const double t0 = cuts[cuts.size() - 2].T, t1 = cuts.back().T;
                    stretches.push_back({std::min(t0, t1), std::max(t0, t1)});
                    if (own.Class == 3 && other.Class == 3) {
                        const bool sameDirection = (b.x - a.x) * (f.B.x - f.A.x) + (b.y - a.y) * (f.B.y - f.A.y) > 0.0;
                        ((e.InsideLeft == f.InsideLeft) == sameDirection ? facts.SharedSameSide
                                                                         : facts.SharedOppositeSide) = true;
                    }
                }
            }
        }
        std::sort(cuts.begin(), cuts.end(), [](const Cut& x, const Cut& y) { return x.T < y.T; });
        // Merge repeated nodes. A crossing whose rounded point falls on an exact node is a
        // point of its own (inside both edges): noted alone, it leaves the node's place.
        const RelatePlace crossingOwn = own.Class == 3 ? RelatePlace::Boundary : RelatePlace::Interior;
        const RelatePlace crossingOther = other.Class == 3 ? RelatePlace::Boundary : RelatePlace::Interior;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            if (kept > 0 && (Same(cuts[kept - 1].P, cuts[i].P) || cuts[kept - 1].T == cuts[i].T)) {
                Cut& node = cuts[kept - 1];
                if (node.Proper != cuts[i].Proper) {
                    if (node.Proper)
                        node = cuts[i];
                    node.Crossed = true;
                    Note(m, crossingOwn, crossingOther, 0, swapped);
                    continue;
                }
                node.OnOther = node.OnOther || cuts[i].OnOther;
                node.Crossed = node.Crossed || cuts[i].Crossed;
                continue;
            }
            cuts[kept++] = cuts[i];
        }
        cuts.resize(kept);
        // Where each node lies against polygons of the other geometry.
        places.assign(cuts.size(), RelatePlace::Boundary);
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            const Cut& c = cuts[k];
            const RelatePlace nodeOwn = own.Class == 3
                                            ? RelatePlace::Boundary
                                            : (own.IsEnd(c.P) ? RelatePlace::Boundary : RelatePlace::Interior);
            RelatePlace nodeOther = RelatePlace::Exterior;
            if (c.OnOther)
                nodeOther = other.Class == 3                       ? RelatePlace::Boundary
                            : other.Class == 2 && other.IsEnd(c.P) ? RelatePlace::Boundary
                                                                   : RelatePlace::Interior;
            else if (other.Class == 3)
                nodeOther = PlaceOf(LocateInPolygons(c.P, *other.Source));
            if (other.Class == 3 && !c.Crossed)
                places[k] = nodeOther;
            Note(m, nodeOwn, nodeOther, 0, swapped);
        }
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            const double t0 = cuts[i].T, t1 = cuts[i + 1].T;
            const bool shared = std::any_of(stretches.begin(), stretches.end(),
                                            [&](const Stretch& s) { return s.T0 <= t0 && t1 <= s.T1; });
            RelatePlace pieceOther = RelatePlace::Exterior;
            if (shared)
                pieceOther = other.Class == 3 ? RelatePlace::Boundary : RelatePlace::Interior;
            else if (other.Class == 3 && places[i] != RelatePlace::Boundary)
                pieceOther = places[i]; // no edge of the other between the nodes
            else if (other.Class == 3 && places[i + 1] != RelatePlace::Boundary)
                pieceOther = places[i + 1];
            else if (other.Class == 3)
                pieceOther = PlaceOf(LocateInPolygons(
                    {(cuts[i].P.x + cuts[i + 1].P.x) / 2, (cuts[i].P.y + cuts[i + 1].P.y) / 2}, *other.Source));
            Note(m, pieceOwn, pieceOther, 1, swapped);
            if (own.Class == 3)
                facts.RingPieceIn[static_cast<int>(pieceOther)] = true;
        }
    }
    return facts;
}

} // namespace

std::string RelateMatrix::ToString() const {
    std::string text;
    for (const auto& row : Dimensions)
        for (const std::int8_t d : row)
            text += d < 0 ? 'F' : static_cast<char>('0' + d);
    return text;
}

RelateMatrix Relate(std::uint8_t firstClass, const Parts& first, std::uint8_t secondClass, const Parts& second) {
    RelateMatrix m;
    m.Dimensions[2][2] = 2;
    if (firstClass < 1 || firstClass > 3 || secondClass < 1 || secondClass > 3 || first.empty() || second.empty())
        return m;
    const Operand a = Prepare(firstClass, first);
    const Operand b = Prepare(secondClass, second);
    const AreaFacts fromA = PlaceAgainst(a, b, m, false);
    const AreaFacts fromB = PlaceAgainst(b, a, m, true);
    constexpr int I = 0, E = 2;
    // An edge piece of one polygon with the other's outside next to it leaves the polygon's
    // inside there outside the other; one inside the other brings the other's outside into it.
    if (a.Class == 3 && (b.Class < 3 || fromA.RingPieceIn[E] || fromB.RingPieceIn[I] || fromA.SharedOppositeSide))
        m.Dimensions[I][E] = 2;
    if (b.Class == 3 && (a.Class < 3 || fromB.RingPieceIn[E] || fromA.RingPieceIn[I] || fromA.SharedOppositeSide))
        m.Dimensions[E][I] = 2;
    if (a.Class == 3 && b.Class == 3 && (fromA.RingPieceIn[I] || fromB.RingPieceIn[I] || fromA.SharedSameSide))
        m.Dimensions[I][I] = 2;
    return m;
}

} // namespace ZR::Spatial::Shape
