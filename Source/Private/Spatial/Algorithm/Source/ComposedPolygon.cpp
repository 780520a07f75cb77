#include <ZR/Spatial/Algorithm/ComposedPolygon.h>

#include <ZR/Spatial/Algorithm/GeometryCore.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>

#include <Geometry/RTree.h>
#include <Geometry/RingArea.h>

#include "RingIndex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace Geometry {

template <class P>
double PolygonView<P>::Area() const noexcept {
    if (count < 3 || points == nullptr)
        return 0.0;
    const P& first = points[0];
    const P& last = points[count - 1];
    if (!(first.x == last.x && first.y == last.y && first.z == last.z))
        return 0.0;
    // Taken about the first point, so that coordinates far from the origin keep the
    // digits of a small ring's area.
    return RingArea(points, static_cast<std::size_t>(count), true);
}

template <class P>
bool PolygonView<P>::ContainsPoint(const P& point, bool strict) const {
    return ZR::Spatial::Shape::PolygonContainsPoint(std::span<const P>(points, count), point, strict);
}

BoundingBox<Point3<double>> ComputeBoundingBox(const PolygonView<Point3<double>>& ring) noexcept {
    auto box = BoundingBox<Point3<double>>::Empty();
    for (const Point3<double>& p : ring)
        box.Extend(p);
    return box;
}

Box2d ComputeBoundingBox2d(const PolygonView<Point3<double>>& ring) noexcept {
    const auto box = ComputeBoundingBox(ring);
    Box2d flat = Box2d::Empty();
    flat.Extend({box.min.x, box.min.y});
    flat.Extend({box.max.x, box.max.y});
    return flat;
}

namespace {

bool BoxContains(const Box2d& box, double x, double y) noexcept {
    return x >= box.min.x && x <= box.max.x && y >= box.min.y && y <= box.max.y;
}

// On a vertex or an edge of the ring, exactly.
template <class P>
bool OnOutline(const PolygonView<P>& ring, const P& p) {
    for (std::uint64_t i = 0; i + 1 < ring.count; ++i) {
        const P& a = ring.points[i];
        const P& b = ring.points[i + 1];
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) != 0.0)
            continue;
        if (p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
            p.y <= std::max(a.y, b.y))
            return true;
    }
    return false;
}

// Inside the hole and not on its outline.
template <class P>
bool StrictlyInside(const PolygonView<P>& hole, const P& p) {
    return hole.ContainsPoint(p, false) && !OnOutline(hole, p);
}

// The points that tell whether a ring lies in a hole: its vertices and the midpoints of
// its edges. A ring in a hole has one of them strictly inside it; a hole beside it may
// share vertices and edges with it, as holes touching at a corner do.
template <class P, class Visit>
bool AllProbes(const PolygonView<P>& ring, Visit&& visit) {
    for (std::uint64_t i = 0; i < ring.count; ++i) {
        const P& a = ring.points[i];
        if (!visit(a))
            return false;
        if (i + 1 < ring.count) {
            const P& b = ring.points[i + 1];
            P middle = a;
            middle.x = (a.x + b.x) / 2.0;
            middle.y = (a.y + b.y) / 2.0;
            if (!visit(middle))
                return false;
        }
    }
    return true;
}

using BoxTree = RTree<int, double, 2, double, 8, 4>;

// AddHole with the outer ring's test through its index and the accepted holes found
// through a tree of their boxes.
bool AddHoleIndexed(ComposedPolygon<Point3<double>>& polygon, const RingIndex& outer, BoxTree& holeTree,
                    const PolygonView<Point3<double>>& ring, bool ignoreHoles) {
    const Box2d box = ComputeBoundingBox2d(ring);
    const Box2d& bounds = polygon.bounds;
    if (!BoxContains(bounds, box.min.x, box.min.y) && !BoxContains(bounds, box.max.x, box.min.y) &&
        !BoxContains(bounds, box.max.x, box.max.y) && !BoxContains(bounds, box.min.x, box.max.y))
        return false;
    // Edge midpoints too: a piece in a notch can have every corner on the outline.
    if (!AllProbes(ring, [&](const Point3<double>& point) {
            return BoxContains(bounds, point.x, point.y) && outer.Contains(point);
        }))
        return false;
    if (!ignoreHoles && !AllProbes(ring, [&](const Point3<double>& point) {
            bool inHole = false;
            const double at[2] = {point.x, point.y};
            holeTree.Search(at, at, [&](const int& h) {
                inHole = StrictlyInside(polygon.holes[static_cast<std::size_t>(h)], point);
                return !inHole;
            });
            return !inHole;
        }))
        return false;
    const double low[2] = {box.min.x, box.min.y};
    const double high[2] = {box.max.x, box.max.y};
    holeTree.Insert(low, high, static_cast<int>(polygon.holes.size()));
    polygon.holes.push_back(ring);
    polygon.holeBounds.push_back(box);
    return true;
}

} // namespace

template <class P>
ComposedPolygon<P>::ComposedPolygon(const PolygonView<P>& ring) : outer(ring), bounds(ComputeBoundingBox2d(ring)) {}

template <class P>
bool ComposedPolygon<P>::Contains(const P& point, bool ignoreHoles) const {
    if (!BoxContains(bounds, point.x, point.y))
        return false;
    if (!ignoreHoles)
        for (std::size_t h = 0; h < holes.size(); ++h)
            if (BoxContains(holeBounds[h], point.x, point.y) && holes[h].ContainsPoint(point, false))
                return false;
    return outer.ContainsPoint(point, false);
}

template <class P>
bool ComposedPolygon<P>::AddHole(const PolygonView<P>& ring, bool ignoreHoles) {
    const Box2d box = ComputeBoundingBox2d(ring);
    if (!BoxContains(bounds, box.min.x, box.min.y) && !BoxContains(bounds, box.max.x, box.min.y) &&
        !BoxContains(bounds, box.max.x, box.max.y) && !BoxContains(bounds, box.min.x, box.max.y))
        return false;
    // Edge midpoints too: a piece in a notch can have every corner on the outline.
    if (!AllProbes(ring, [&](const P& point) { return Contains(point, true); }))
        return false;
    if (!ignoreHoles && !AllProbes(ring, [&](const P& point) {
            for (std::size_t h = 0; h < holes.size(); ++h)
                if (BoxContains(holeBounds[h], point.x, point.y) && StrictlyInside(holes[h], point))
                    return false;
            return true;
        }))
        return false;
    holes.push_back(ring);
    holeBounds.push_back(box);
    return true;
}

template struct PolygonView<Point3<double>>;
template struct ComposedPolygon<Point3<double>>;

std::vector<ComposedPolygon<Point3<double>>> GetComposedPolygons(const std::vector<PolygonView<Point3<double>>>& rings,
                                                                 bool ignoreHoles) {
    using View = PolygonView<Point3<double>>;
    struct Entry {
        View ring;
        double area;
        Box2d box;
    };
    std::vector<Entry> sorted;
    sorted.reserve(rings.size());
    for (const View& ring : rings)
        sorted.push_back({ring, ring.Area(), ComputeBoundingBox2d(ring)});
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.area > b.area; });

    RTree<int, double, 2, double, 8, 4> tree;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Rings without points, or with a coordinate that is not a number, can never be holes.
        const double low[2] = {sorted[i].box.min.x, sorted[i].box.min.y};
        const double high[2] = {sorted[i].box.max.x, sorted[i].box.max.y};
        if (sorted[i].ring.count == 0 || !(low[0] <= high[0] && low[1] <= high[1]))
            continue;
        tree.Insert(low, high, static_cast<int>(i));
    }

    std::vector<bool> taken(sorted.size(), false);
    std::vector<ComposedPolygon<Point3<double>>> result;
    std::vector<int> found;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (taken[i])
            continue;
        ComposedPolygon<Point3<double>>& polygon = result.emplace_back(sorted[i].ring);
        if (sorted[i].ring.count == 0)
            continue;
        found.clear();
        const double low[2] = {sorted[i].box.min.x, sorted[i].box.min.y};
        const double high[2] = {sorted[i].box.max.x, sorted[i].box.max.y};
        tree.Search(low, high, [&found](const int& item) {
            found.push_back(item);
            return true;
        });
        // Positions follow the sorted order, so sorting them sorts by area.
        std::sort(found.begin(), found.end());
        // Large rings with many candidates get an index of their edges.
        std::optional<RingIndex> index;
        BoxTree holeTree;
        if (sorted[i].ring.count > 64 && found.size() > 8)
            index.emplace(sorted[i].ring.points, static_cast<std::size_t>(sorted[i].ring.count));
        for (int l : found) {
            // A ring taken by an earlier polygon stays its hole.
            if (static_cast<std::size_t>(l) == i || taken[static_cast<std::size_t>(l)])
                continue;
            const View& candidate = sorted[static_cast<std::size_t>(l)].ring;
            if (index ? AddHoleIndexed(polygon, *index, holeTree, candidate, ignoreHoles)
                      : polygon.AddHole(candidate, ignoreHoles))
                taken[static_cast<std::size_t>(l)] = true;
        }
    }
    return result;
}

} // namespace Geometry
