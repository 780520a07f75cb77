/*
 * Sorts a flat list of rings into polygons with holes. GetComposedPolygons orders the rings by
 * falling area and indexes their boxes in an R-tree. A ring that no earlier polygon has taken
 * becomes an outer ring, and the untaken rings whose boxes overlap it are offered to AddHole.
 * Contains and AddHole compare bounding boxes first, so the costlier point test runs only on
 * candidates that can pass.
 */
#include <ZR/Spatial/Shape/Intersection/ComposedPolygon.h>

#include <ZR/Spatial/Shape/ShapeGeometry.h>

#include <Geometry/RTree.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace Geometry {

template <class P>
double PolygonView<P>::Area() const noexcept {
    if (count < 3 || points == nullptr)
        return 0.0;
    const P& first = points[0];
    const P& last = points[count - 1];
    // A ring is closed only if its last point repeats the first exactly, z included. An open ring
    // gets area 0 and therefore sorts behind the rings that enclose something.
    if (!(first.x == last.x && first.y == last.y && first.z == last.z))
        return 0.0;
    double sum = 0.0;
    // Shoelace sum over x and y: the closed square (0,0), (2,0), (2,2), (0,2), (0,0) adds 0 + 4 +
    // 4 + 0 = 8, which halves to 4. The sign depends on the winding, so fabs drops it.
    for (std::uint64_t i = 1; i < count; ++i)
        sum += points[i - 1].x * points[i].y - points[i - 1].y * points[i].x;
    return std::fabs(sum / 2.0);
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

} // namespace

template <class P>
ComposedPolygon<P>::ComposedPolygon(const PolygonView<P>& ring) : outer(ring), bounds(ComputeBoundingBox2d(ring)) {}

template <class P>
bool ComposedPolygon<P>::Contains(const P& point, bool ignoreHoles) const {
    if (!BoxContains(bounds, point.x, point.y))
        return false;
    // With ignoreHoles set, only the outer ring decides. Otherwise a point found in a hole is
    // outside the polygon.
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
    // Without ignoreHoles, a ring with a point inside an existing hole is refused. An island in a
    // lake thus stays free to become a polygon of its own.
    for (const P& point : ring)
        if (!Contains(point, ignoreHoles))
            return false;
    // holes and holeBounds are parallel, with one box per hole at the same position, so both grow
    // together and only after all checks have passed.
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
    // Larger rings come first so that a container is handled before its content; the stable sort
    // keeps input order among equal areas.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.area > b.area; });

    RTree<int, double, 2, double, 8, 4> tree;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Rings without points can never be holes.
        if (sorted[i].ring.count == 0)
            continue;
        const double low[2] = {sorted[i].box.min.x, sorted[i].box.min.y};
        const double high[2] = {sorted[i].box.max.x, sorted[i].box.max.y};
        tree.Insert(low, high, static_cast<int>(i));
    }

    std::vector<bool> taken(sorted.size(), false);
    std::vector<ComposedPolygon<Point3<double>>> result;
    std::vector<int> found;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (taken[i])
            continue;
        // The reference is used only within this pass, because the next emplace_back may move the
        // elements of result.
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
        for (int l : found) {
            // A ring taken by an earlier polygon stays its hole.
            if (static_cast<std::size_t>(l) == i || taken[static_cast<std::size_t>(l)])
                continue;
            if (polygon.AddHole(sorted[static_cast<std::size_t>(l)].ring, ignoreHoles))
                taken[static_cast<std::size_t>(l)] = true;
        }
    }
    return result;
}

} // namespace Geometry
