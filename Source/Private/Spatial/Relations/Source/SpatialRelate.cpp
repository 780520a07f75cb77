#include <ZR/Spatial/Relations/SpatialRelate.h>

#include <Geometry/RingArea.h>
#include <ZR/Spatial/Algorithm/GeometryCore.h>
#include <ZR/Spatial/Relations/PolylineRelations.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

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

// The ring turns counter-clockwise: exactly, by the turn at its lowest vertex (leftmost of
// the lowest), which a simple ring takes convex; by its area where that turn is flat.
bool CounterClockwise(const std::vector<Point>& ring) noexcept {
    std::size_t n = ring.size();
    while (n > 1 && Same(Algorithm::Xy(ring[n - 1]), Algorithm::Xy(ring[0])))
        --n;
    if (n < 3)
        return false;
    std::size_t low = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (ring[i].y < ring[low].y || (ring[i].y == ring[low].y && ring[i].x < ring[low].x))
            low = i;
    const Point2 v = Algorithm::Xy(ring[low]);
    std::size_t before = (low + n - 1) % n, after = (low + 1) % n;
    while (before != low && Same(Algorithm::Xy(ring[before]), v))
        before = (before + n - 1) % n;
    while (after != low && Same(Algorithm::Xy(ring[after]), v))
        after = (after + 1) % n;
    const int turn = Algorithm::Orientation(Algorithm::Xy(ring[before]), v, Algorithm::Xy(ring[after]));
    if (turn != 0)
        return turn > 0;
    return Geometry::TwiceSignedRingArea(ring.data(), ring.size(), true) > 0.0;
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
            const bool counterClockwise = CounterClockwise(ring.Points);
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

// No point (points), no edge (lines and polygons).
bool IsEmpty(const Operand& operand) noexcept {
    if (operand.Class != 1)
        return operand.Edges.empty();
    return std::all_of(operand.Source->begin(), operand.Source->end(),
                       [](const ShapePart& part) { return part.Points.empty(); });
}

// Lines with points whose parts all have no length.
bool IsPointLike(const Parts& lines) noexcept {
    bool any = false;
    for (const ShapePart& part : lines)
        for (const Point& p : part.Points) {
            if (!Same(Algorithm::Xy(p), Algorithm::Xy(part.Points.front())))
                return false;
            any = true;
        }
    return any;
}

std::int8_t InteriorDimension(const Operand& operand) noexcept { return static_cast<std::int8_t>(operand.Class - 1); }

// Points have none, lines their ends (mod 2), polygons their rings.
std::int8_t BoundaryDimension(const Operand& operand) noexcept {
    if (operand.Class == 1)
        return -1;
    if (operand.Class == 2)
        return operand.Ends.empty() ? -1 : 0;
    return 1;
}

// Where a point lies against polygons: outer rings, each followed by its holes; the ring
// test says where the point lies against one ring.
template <typename RingTest>
Location LocateInPolygons(const Parts& polygons, const RingTest& inRing) noexcept {
    Location best = Location::Exterior;
    for (std::size_t o = 0; o < polygons.size(); ++o) {
        if (polygons[o].Hole == 1)
            continue;
        Location here = inRing(polygons[o].Points);
        for (std::size_t h = o + 1; here == Location::Interior && h < polygons.size() && polygons[h].Hole == 1; ++h) {
            const Location inHole = inRing(polygons[h].Points);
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

Location LocateInPolygons(const Point2& p, const Parts& polygons) noexcept {
    return LocateInPolygons(polygons, [&](const std::vector<Point>& ring) { return Algorithm::LocateInRing(ring, p); });
}

// Where the points just after n on the way to t lie against a ring (n on the ring or not),
// exactly: the even-odd rule for n moved towards t by less than any distance between the
// points. Boundary where the way runs along an edge.
Location LocateBesideInRing(const std::vector<Point>& ring, const Point2& n, const Point2& t) noexcept {
    const std::size_t count = ring.size();
    // y of the moved point against y: above where n.y is, or equal and the way goes up.
    const auto above = [&](double y) { return y > n.y || (y == n.y && t.y < n.y); };
    bool inside = false;
    for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
        const Point2 a = Algorithm::Xy(ring[i]), b = Algorithm::Xy(ring[j]);
        if (Same(a, b))
            continue;
        const bool onLine = Algorithm::Orientation(a, b, n) == 0;
        if (onLine && Algorithm::PointOnSegment(n, a, b) && Algorithm::Orientation(a, b, t) == 0) {
            // The way runs along the edge where an end of it lies beyond n towards t.
            const bool alongX = a.x != b.x;
            const auto ahead = [&](const Point2& w) {
                return alongX ? (w.x > n.x) == (t.x > n.x) && w.x != n.x : (w.y > n.y) == (t.y > n.y) && w.y != n.y;
            };
            if (ahead(a) || ahead(b))
                return Location::Boundary;
        }
        if (above(a.y) == above(b.y))
            continue;
        const Point2& low = a.y < b.y ? a : b;
        const Point2& high = a.y < b.y ? b : a;
        const int side = onLine ? Algorithm::Orientation(low, high, t) : Algorithm::Orientation(low, high, n);
        if (side > 0)
            inside = !inside;
    }
    return inside ? Location::Interior : Location::Exterior;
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
    Point2 P{};
    bool OnOther = false;
    // A crossing inside both edges: P is rounded, and the edge of the other it crosses
    // decides exactly where it lies along the edge and which side the pieces beside it are on.
    const Edge* Crossing = nullptr;
    // The crossing's slot among the exact parameters of the edge's crossings.
    std::size_t Slot = 0;
};

// A stretch of an edge shared with an edge of the other geometry, by its exact ends.
struct Stretch {
    Point2 First{};
    Point2 Second{};
};

using Rational = boost::multiprecision::cpp_rational;

Rational Exactly(double value) {
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    Rational r(static_cast<std::int64_t>(std::ldexp(fraction, 53)));
    exponent -= 53;
    const Rational scale = Rational(boost::multiprecision::cpp_int(1) << std::abs(exponent));
    if (exponent >= 0)
        return r * scale;
    return r / scale;
}

Rational Cross(const Rational& ux, const Rational& uy, const Rational& vx, const Rational& vy) {
    return ux * vy - uy * vx;
}

// Where along a->b the line of the other's edge crosses it, exactly (0 at a, 1 at b).
Rational CrossingParameter(const Point2& a, const Point2& b, const Edge& f) {
    const Rational ax = Exactly(a.x), ay = Exactly(a.y), cx = Exactly(f.A.x), cy = Exactly(f.A.y);
    const Rational dx = Exactly(f.B.x) - cx, dy = Exactly(f.B.y) - cy;
    return Cross(cx - ax, cy - ay, dx, dy) / Cross(Exactly(b.x) - ax, Exactly(b.y) - ay, dx, dy);
}

// Where along a->b the line of f crosses it, as an interval the rounding errors of the
// floating computation cannot leave; empty (lo > hi) where they could take in every value.
struct ParameterBounds {
    double lo = 1.0;
    double hi = 0.0;
};

ParameterBounds CrossingBounds(const Point2& a, const Point2& b, const Edge& f) noexcept {
    constexpr double e = 8.0 * std::numeric_limits<double>::epsilon();
    const double dx = f.B.x - f.A.x, dy = f.B.y - f.A.y;
    const double ux = f.A.x - a.x, uy = f.A.y - a.y, rx = b.x - a.x, ry = b.y - a.y;
    const double num = ux * dy - uy * dx, den = rx * dy - ry * dx;
    const double numError = e * (std::abs(ux * dy) + std::abs(uy * dx));
    const double denError = e * (std::abs(rx * dy) + std::abs(ry * dx));
    if (!(std::abs(den) > 2.0 * denError) || !std::isfinite(num))
        return {};
    const double quotients[4] = {(num - numError) / (den - denError), (num - numError) / (den + denError),
                                 (num + numError) / (den - denError), (num + numError) / (den + denError)};
    const double lo = *std::min_element(quotients, quotients + 4), hi = *std::max_element(quotients, quotients + 4);
    return {lo - e * (std::abs(lo) + 1e-300), hi + e * (std::abs(hi) + 1e-300)};
}

// Cuts along a->b in their exact order: exact points by their coordinate along the edge, a
// crossing against an exact point by the side of the crossed edge the point is on, and two
// crossings by bounds of their parameters, or their exact parameters where the bounds meet
// (each worked out once, when first needed).
class CutOrder {
public:
    CutOrder(const Point2& a, const Point2& b, std::vector<std::optional<ParameterBounds>>& bounds,
             std::vector<std::optional<Rational>>& parameters) noexcept
        : a_(a), b_(b), alongX_(std::abs(b.x - a.x) >= std::abs(b.y - a.y)), rising_(alongX_ ? b.x > a.x : b.y > a.y),
          bounds_(&bounds), parameters_(&parameters) {}

    bool operator()(const Cut& x, const Cut& y) const {
        if (!x.Crossing && !y.Crossing)
            return Key(x.P) < Key(y.P);
        if (x.Crossing && !y.Crossing)
            return CrossingBefore(*x.Crossing, y.P);
        if (!x.Crossing && y.Crossing)
            return PointBefore(x.P, *y.Crossing);
        const ParameterBounds &bx = Bounds(x), &by = Bounds(y);
        if (bx.lo <= bx.hi && by.lo <= by.hi) {
            if (bx.hi < by.lo)
                return true;
            if (by.hi < bx.lo)
                return false;
        }
        return Parameter(x) < Parameter(y);
    }

private:
    double Key(const Point2& p) const noexcept {
        const double v = alongX_ ? p.x : p.y;
        return rising_ ? v : -v;
    }
    // The crossing with f lies before the exact point q: a and q lie on opposite sides of f.
    bool CrossingBefore(const Edge& f, const Point2& q) const noexcept {
        const int sideQ = Algorithm::Orientation(Algorithm::Xy(f.A), Algorithm::Xy(f.B), q);
        return sideQ != 0 && sideQ != Algorithm::Orientation(Algorithm::Xy(f.A), Algorithm::Xy(f.B), a_);
    }
    bool PointBefore(const Point2& q, const Edge& f) const noexcept {
        const int sideQ = Algorithm::Orientation(Algorithm::Xy(f.A), Algorithm::Xy(f.B), q);
        return sideQ != 0 && sideQ == Algorithm::Orientation(Algorithm::Xy(f.A), Algorithm::Xy(f.B), a_);
    }

    const ParameterBounds& Bounds(const Cut& c) const {
        std::optional<ParameterBounds>& slot = (*bounds_)[c.Slot];
        if (!slot)
            slot = CrossingBounds(a_, b_, *c.Crossing);
        return *slot;
    }
    const Rational& Parameter(const Cut& c) const {
        std::optional<Rational>& slot = (*parameters_)[c.Slot];
        if (!slot)
            slot = CrossingParameter(a_, b_, *c.Crossing);
        return *slot;
    }

    Point2 a_, b_;
    bool alongX_;
    bool rising_;
    std::vector<std::optional<ParameterBounds>>* bounds_;
    std::vector<std::optional<Rational>>* parameters_;
};

// The place against the other's polygons of the piece beside a crossing of its edge f, on
// the side of the point p (an end of the own edge).
RelatePlace BesideCrossing(const Edge& f, const Point2& p) noexcept {
    const bool left = Algorithm::Orientation(Algorithm::Xy(f.A), Algorithm::Xy(f.B), p) > 0;
    return left == f.InsideLeft ? RelatePlace::Interior : RelatePlace::Exterior;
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
    std::vector<std::optional<ParameterBounds>> bounds;
    std::vector<std::optional<Rational>> parameters;
    for (const Edge& e : own.Edges) {
        const Point2 a = Algorithm::Xy(e.A), b = Algorithm::Xy(e.B);
        cuts.assign({{a, false}, {b, false}});
        stretches.clear();
        std::size_t crossings = 0;
        const auto add = [&](const Point2& p, bool onOther, const Edge* crossing = nullptr) {
            cuts.push_back({p, onOther, crossing, crossing ? crossings++ : 0});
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
                    add(meeting.First, true, meeting.Proper ? &f : nullptr);
                } else if (meeting.Kind == Algorithm::SegmentMeeting::Overlap) {
                    add(meeting.First, true);
                    add(meeting.Second, true);
                    stretches.push_back({meeting.First, meeting.Second});
                    if (own.Class == 3 && other.Class == 3) {
                        const bool sameDirection = (b.x - a.x) * (f.B.x - f.A.x) + (b.y - a.y) * (f.B.y - f.A.y) > 0.0;
                        ((e.InsideLeft == f.InsideLeft) == sameDirection ? facts.SharedSameSide
                                                                         : facts.SharedOppositeSide) = true;
                    }
                }
            }
        }
        bounds.assign(crossings, std::nullopt);
        parameters.assign(crossings, std::nullopt);
        const CutOrder order(a, b, bounds, parameters);
        std::sort(cuts.begin(), cuts.end(), order);
        // Merge repeated nodes: the same exact point, or one crossing found twice.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            if (kept > 0 && !order(cuts[kept - 1], cuts[i]) &&
                (cuts[kept - 1].Crossing == nullptr) == (cuts[i].Crossing == nullptr)) {
                cuts[kept - 1].OnOther = cuts[kept - 1].OnOther || cuts[i].OnOther;
                continue;
            }
            cuts[kept++] = cuts[i];
        }
        cuts.resize(kept);
        // Where each node lies against the other geometry; for polygons, the place of the
        // pieces beside a node off their boundary.
        places.assign(cuts.size(), RelatePlace::Boundary);
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            const Cut& c = cuts[k];
            // A line's end is its boundary (mod 2) also where the line passes through it again,
            // so that an edge crosses another there: a crossing exactly at the end.
            const bool atEnd = !c.Crossing || (Algorithm::PointOnSegment(c.P, a, b) &&
                                               Algorithm::PointOnSegment(c.P, Algorithm::Xy(c.Crossing->A),
                                                                         Algorithm::Xy(c.Crossing->B)));
            const RelatePlace nodeOwn = own.Class == 3
                                            ? RelatePlace::Boundary
                                            : (atEnd && own.IsEnd(c.P) ? RelatePlace::Boundary : RelatePlace::Interior);
            RelatePlace nodeOther = RelatePlace::Exterior;
            if (c.OnOther)
                nodeOther = other.Class == 3                                ? RelatePlace::Boundary
                            : other.Class == 2 && atEnd && other.IsEnd(c.P) ? RelatePlace::Boundary
                                                                            : RelatePlace::Interior;
            else if (other.Class == 3)
                nodeOther = PlaceOf(LocateInPolygons(c.P, *other.Source));
            if (other.Class == 3)
                places[k] = nodeOther;
            Note(m, nodeOwn, nodeOther, 0, swapped);
        }
        const auto inStretch = [&](const Cut& x, const Cut& y) {
            return std::any_of(stretches.begin(), stretches.end(), [&](const Stretch& s) {
                const Cut first{s.First}, second{s.Second};
                const Cut& low = order(first, second) ? first : second;
                const Cut& high = order(first, second) ? second : first;
                return !order(x, low) && !order(high, y);
            });
        };
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            // A crossing and a vertex of the other at one point (a line through the point where
            // two rings touch) stay two nodes: there is no piece between them.
            if (!order(cuts[i], cuts[i + 1]))
                continue;
            RelatePlace pieceOther = RelatePlace::Exterior;
            if (inStretch(cuts[i], cuts[i + 1]))
                pieceOther = other.Class == 3 ? RelatePlace::Boundary : RelatePlace::Interior;
            else if (other.Class == 3 && places[i] != RelatePlace::Boundary)
                pieceOther = places[i]; // no edge of the other between the nodes
            else if (other.Class == 3 && places[i + 1] != RelatePlace::Boundary)
                pieceOther = places[i + 1];
            else if (other.Class == 3 && cuts[i].Crossing)
                pieceOther = BesideCrossing(*cuts[i].Crossing, b);
            else if (other.Class == 3 && cuts[i + 1].Crossing)
                pieceOther = BesideCrossing(*cuts[i + 1].Crossing, a);
            else if (other.Class == 3)
                pieceOther = PlaceOf(LocateInPolygons(*other.Source, [&](const std::vector<Point>& ring) {
                    return LocateBesideInRing(ring, cuts[i].P, b);
                }));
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
    if (firstClass < 1 || firstClass > 3 || secondClass < 1 || secondClass > 3)
        return m;
    constexpr int I = 0, B = 1, E = 2;
    // A line all of whose parts have no length is its points: the matrix of those, but for
    // the line's interior outside the other, which keeps the line's dimension.
    const bool pointLikeFirst = firstClass == 2 && IsPointLike(first);
    const bool pointLikeSecond = secondClass == 2 && IsPointLike(second);
    if (pointLikeFirst || pointLikeSecond) {
        m = Relate(pointLikeFirst ? 1 : firstClass, first, pointLikeSecond ? 1 : secondClass, second);
        if (pointLikeFirst && m.Dimensions[I][E] >= 0)
            m.Dimensions[I][E] = 1;
        if (pointLikeSecond && m.Dimensions[E][I] >= 0)
            m.Dimensions[E][I] = 1;
        return m;
    }
    const Operand a = Prepare(firstClass, first);
    const Operand b = Prepare(secondClass, second);
    // Against an empty geometry, all of the other lies outside it.
    if (IsEmpty(a) || IsEmpty(b)) {
        if (!IsEmpty(a)) {
            m.Dimensions[I][E] = InteriorDimension(a);
            m.Dimensions[B][E] = BoundaryDimension(a);
        }
        if (!IsEmpty(b)) {
            m.Dimensions[E][I] = InteriorDimension(b);
            m.Dimensions[E][B] = BoundaryDimension(b);
        }
        return m;
    }
    const AreaFacts fromA = PlaceAgainst(a, b, m, false);
    const AreaFacts fromB = PlaceAgainst(b, a, m, true);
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
