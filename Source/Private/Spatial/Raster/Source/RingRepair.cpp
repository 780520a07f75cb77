/*
 * Turns a shape whose rings cross themselves into triangles. Every part is cut at its crossings
 * into simple loops, which are collected as outer loops or hole loops; each outer loop is then
 * ear-clipped together with the hole loops whose first point lies inside it. The results are
 * appended, so triangles already in the list stay. A part with no points, fewer than three
 * distinct ones or more than the limit adds nothing.
 */
#include "RingRepair.h"

#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Algorithm/Earcut.h>
#include <ZR/Spatial/Algorithm/GeometryCore.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ZR::Spatial::Raster::RasterUtils {

namespace {

using Point = Geometry::Point3<double>;
using TriangleList = std::vector<Geometry::Triangle<Point>>;

// A ring split at the points where it crosses itself into loops that do not: a bow-tie
// becomes its two triangles. The closing copy of the first point is dropped; crossing
// points take heights from the first edge they lie on.
constexpr std::size_t kMaximumRepairedPoints = 20000;

// Finds the crossings of all edge pairs, rebuilds the ring with them put in, then walks it with a
// stack and cuts off a loop when a crossing comes up again. For (0,0), (2,2), (2,0), (0,2) the
// walk is P0, X, P1, P2, X, P3 with X at (1,1), giving the loops X, P1, P2 and P0, X, P3. The pair
// search grows with the square of the point count, which the limit bounds.
std::vector<std::vector<Point>> SplitAtCrossings(const Point* ring, std::size_t count) {
    std::vector<Point> points(ring, ring + count);
    if (points.size() > 1 && points.front().x == points.back().x && points.front().y == points.back().y)
        points.pop_back();
    const std::size_t n = points.size();
    if (n < 3 || n > kMaximumRepairedPoints)
        return {};
    struct Crossing {
        double t;
        std::size_t id;
    };
    std::vector<std::vector<Crossing>> onEdge(n);
    std::vector<Point> crossingPoints;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % n];
        // Edge i + 1 shares a vertex with edge i and is left out; the first and last edges are
        // neighbours too, hence the test below.
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1)
                continue;
            const Point& c = points[j];
            const Point& d = points[(j + 1) % n];
            const double rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
            const double denominator = rx * sy - ry * sx;
            if (denominator == 0.0)
                continue;
            const double qx = c.x - a.x, qy = c.y - a.y;
            const double t = (qx * sy - qy * sx) / denominator, u = (qx * ry - qy * rx) / denominator;
            // The bounds are strict, so edges that merely touch at an end point are not split. In
            // the bow-tie above, t and u are both 4 / 8 = 0.5.
            if (!(t > 0.0 && t < 1.0 && u > 0.0 && u < 1.0))
                continue;
            const std::size_t id = crossingPoints.size();
            crossingPoints.push_back({a.x + t * rx, a.y + t * ry, a.z + t * (b.z - a.z)});
            // Both edges store the same id, which is how the walk recognises the second visit.
            onEdge[i].push_back({t, id});
            onEdge[j].push_back({u, id});
        }
    }
    // The ring with its crossings, each vertex with the crossing it is (or none).
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::pair<Point, std::size_t>> walk;
    for (std::size_t i = 0; i < n; ++i) {
        walk.emplace_back(points[i], none);
        // Crossings were found in the order of the other edges, but the walk needs them in order
        // along this edge.
        std::sort(onEdge[i].begin(), onEdge[i].end(), [](const Crossing& x, const Crossing& y) { return x.t < y.t; });
        for (const Crossing& crossing : onEdge[i])
            walk.emplace_back(crossingPoints[crossing.id], crossing.id);
    }
    // A crossing met again closes the loop since its first visit.
    std::vector<std::vector<Point>> loops;
    std::vector<std::pair<Point, std::size_t>> stack;
    std::vector<std::size_t> position(crossingPoints.size(), none);
    for (const auto& vertex : walk) {
        if (vertex.second != none && position[vertex.second] != none) {
            const std::size_t start = position[vertex.second];
            std::vector<Point> loop;
            for (std::size_t k = start; k < stack.size(); ++k) {
                loop.push_back(stack[k].first);
                // Crossings cut off with the loop are forgotten, because their stored positions
                // would point past the shortened stack. A later visit to one counts as a first
                // visit.
                if (k > start && stack[k].second != none)
                    position[stack[k].second] = none;
            }
            // The crossing itself stays on the stack, since the remaining ring also passes through
            // it.
            stack.resize(start + 1);
            if (loop.size() >= 3)
                loops.push_back(std::move(loop));
            continue;
        }
        if (vertex.second != none)
            position[vertex.second] = stack.size();
        stack.push_back(vertex);
    }
    std::vector<Point> rest;
    for (const auto& vertex : stack)
        rest.push_back(vertex.first);
    if (rest.size() >= 3)
        loops.push_back(std::move(rest));
    return loops;
}

struct RingView {
    const Point* points;
    std::size_t count;
};

} // namespace

void detail::AppendRepairedTriangles(ZR::Interfaces::IShapeObject* shape, TriangleList& triangles) {
    std::vector<std::vector<Point>> outers, holes;
    for (std::uint64_t part = 0; part < shape->CountParts(); ++part) {
        const Point* p = shape->GetPartPointsConst(static_cast<std::int32_t>(part));
        const std::uint64_t n = shape->CountPartPoints(static_cast<std::int32_t>(part));
        if (p == nullptr)
            continue;
        auto loops = SplitAtCrossings(p, n);
        auto& into = shape->IsOuterPart(static_cast<std::int32_t>(part)) ? outers : holes;
        into.insert(into.end(), loops.begin(), loops.end());
    }
    for (const auto& outer : outers) {
        // These views point into the loops in holes, which must not change while they are in use.
        std::vector<RingView> inside;
        std::vector<Point> closed(outer);
        closed.push_back(outer.front());
        for (const auto& hole : holes)
            if (ZR::Spatial::Shape::Algorithm::RingContainsPoint(closed, {hole.front().x, hole.front().y},
                                                                 ZR::Spatial::Shape::Algorithm::BoundaryRule::Inside))
                inside.push_back({hole.data(), hole.size()});
        std::vector<std::int32_t> indices;
        Geometry::Earcut(indices, RingView{outer.data(), outer.size()}, inside);
        // Maps an ear-clipping index back to its point: the outer loop is numbered first, then the
        // holes in the order of inside. With 4 outer points, index 5 is point 1 of the first hole.
        auto at = [&](std::int32_t index) -> const Point& {
            std::size_t k = static_cast<std::size_t>(index);
            if (k < outer.size())
                return outer[k];
            k -= outer.size();
            for (const RingView& hole : inside) {
                if (k < hole.count)
                    return hole.points[k];
                k -= hole.count;
            }
            return outer.front();
        };
        for (std::size_t k = 0; k + 2 < indices.size(); k += 3)
            triangles.push_back({at(indices[k]), at(indices[k + 1]), at(indices[k + 2])});
    }
}

} // namespace ZR::Spatial::Raster::RasterUtils
