/*
 * Finds which triangles of a mesh a point or polygon meets, and interpolates heights inside them.
 * A spatial index is asked first with the box of the query and hands back keys, which are
 * positions in the triangle list; exact planar tests then decide. Point queries use a half-open
 * rule so that neighbours do not both claim a shared edge, while polygon queries count touching as
 * a meeting. Keys that do not fit the list are skipped.
 */
#include <ZR/Spatial/Algorithm/GeometryCore.h>
#include <ZR/Spatial/Algorithm/GeometryUtility.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace Geometry {

namespace {

using Point = Point3<double>;

// Area of a triangle from its three side lengths (Heron).
double HeronArea(const Point& a, const Point& b, const Point& c) {
    const double ab = std::hypot(b.x - a.x, b.y - a.y);
    const double bc = std::hypot(c.x - b.x, c.y - b.y);
    const double ca = std::hypot(a.x - c.x, a.y - c.y);
    const double s = (ab + bc + ca) / 2.0;
    // Sides 3, 4, 5 give s = 6 and 6 * 3 * 2 * 1 = 36, so area 6. For a nearly flat triangle
    // rounding can push the product below zero, and the root would be NaN.
    const double product = s * (s - ab) * (s - bc) * (s - ca);
    return product > 0.0 ? std::sqrt(product) : 0.0;
}

namespace Planar = ZR::Spatial::Shape::Algorithm;

// Closed segments: touching counts.
bool SegmentsMeet(const Point& a0, const Point& a1, const Point& b0, const Point& b1) {
    return static_cast<bool>(Planar::IntersectSegments(Planar::Xy(a0), Planar::Xy(a1), Planar::Xy(b0), Planar::Xy(b1)));
}

bool OutlineMeetsPolygon(const Triangle<Point>& triangle, const PolygonView<Point>& polygon) {
    // The first corner is repeated so that the outline closes and its three edges are neighbouring
    // pairs.
    const std::array<Point, 4> outline{triangle.first, triangle.second, triangle.third, triangle.first};
    const PolygonView<Point> ring{outline.data(), outline.size()};
    for (std::size_t i = 0; i < 3; ++i)
        if (polygon.ContainsPoint(outline[i], false))
            return true;
    for (const Point& p : polygon)
        if (ring.ContainsPoint(p, false))
            return true;
    // Needed for shapes that cross without either having a corner in the other. The loops before
    // it catch one lying wholly inside the other.
    for (std::size_t i = 0; i + 1 < polygon.count; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            if (SegmentsMeet(polygon.points[i], polygon.points[i + 1], outline[k], outline[k + 1]))
                return true;
    return false;
}

template <class Visit>
void SearchPolygonBox(const PolygonView<Point>& polygon, const Utility::TriangleIndex& index, Visit&& visit) {
    // Without points there is no box and no search, so the callers answer false or 0.
    if (polygon.count == 0)
        return;
    double low[2] = {polygon.points[0].x, polygon.points[0].y};
    double high[2] = {low[0], low[1]};
    for (const Point& p : polygon) {
        low[0] = std::min(low[0], p.x);
        low[1] = std::min(low[1], p.y);
        high[0] = std::max(high[0], p.x);
        high[1] = std::max(high[1], p.y);
    }
    index.Search(low, high, visit);
}

} // namespace

// Half-open even-odd test over the edges (t0, t2), (t1, t0), (t2, t1): a point on an edge two
// triangles share belongs to one of them, so a height is interpolated once, not twice.
bool Utility::TriangleContains(const Triangle<Point>& t, double px, double py) {
    const Point* edges[3][2] = {{&t.first, &t.third}, {&t.second, &t.first}, {&t.third, &t.second}};
    bool inside = false;
    for (const auto& edge : edges) {
        const Point& a = *edge[0];
        const Point& b = *edge[1];
        // Both ends of a level edge give the same comparison, so the division by b.y - a.y is not
        // reached with zero. For (0,0), (4,0), (0,4) at y = 1 the crossings are x = 0 and 3: x = 1
        // is left of one and inside, x = 0 is left of or on both and outside.
        if (((py <= a.y) != (py <= b.y)) && px <= a.x + (b.x - a.x) * (py - a.y) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

// The crossings are computed as TriangleContains computes them, so both give the same answer.
// With finite y a line meets none or two of the edges; x <= NaN is never true.
bool Utility::TriangleRowSpan(const Triangle<Point>& t, double py, double& low, double& high) {
    // Gives the x range of one row for which TriangleContains holds, low excluded and high
    // included. The formula and the edge order must stay the same as there, or rounding could make
    // the two disagree at an edge.
    const Point* edges[3][2] = {{&t.first, &t.third}, {&t.second, &t.first}, {&t.third, &t.second}};
    double crossings[3];
    int count = 0;
    for (const auto& edge : edges) {
        const Point& a = *edge[0];
        const Point& b = *edge[1];
        if ((py <= a.y) != (py <= b.y))
            crossings[count++] = a.x + (b.x - a.x) * (py - a.y) / (b.y - a.y);
    }
    if (count != 2)
        return false;
    const double x0 = crossings[0], x1 = crossings[1];
    if (std::isnan(x0) && std::isnan(x1))
        return false;
    // A NaN crossing does not toggle the test, so everything up to the other crossing counts as
    // inside and the range has no lower end.
    if (std::isnan(x0) || std::isnan(x1)) {
        low = -std::numeric_limits<double>::infinity();
        high = std::isnan(x0) ? x1 : x0;
        return true;
    }
    low = std::min(x0, x1);
    high = std::max(x0, x1);
    // Equal crossings, as in a row through the top corner, toggle twice or not at all, so the row
    // is empty.
    return low < high;
}

double Utility::TriangleArea(const Triangle<Point>& t) { return HeronArea(t.first, t.second, t.third); }

// whole is the triangle's area, passed in so that it need not be worked out again, and must not be
// zero.
double Utility::HeightInTriangle(const Triangle<Point>& t, const Point& point, double whole) {
    // A level triangle has its height everywhere; the weighted sum would only round it.
    if (whole > 0.0 && t.first.z == t.second.z && t.second.z == t.third.z)
        return t.first.z;
    // Each corner's height is weighted by the area of the part opposite it. With corners (0,0),
    // (4,0), (0,4), heights 0, 8, 4 and the point (1,1), the parts are 4, 2, 2 of 8, giving (2 * 8
    // + 4 * 0 + 2 * 4) / 8 = 3.
    return (HeronArea(t.first, point, t.third) * t.second.z + HeronArea(point, t.second, t.third) * t.first.z +
            HeronArea(t.first, t.second, point) * t.third.z) /
           whole;
}

std::vector<double> Utility::GetInterpolatedHeight(const Point& point, const std::vector<Triangle<Point>>& triangles,
                                                   const TriangleIndex& index) {
    std::vector<double> heights;
    const double at[2] = {point.x, point.y};
    // The same array serves as both corners, so the search box is the point itself.
    index.Search(at, at, [&](const int& key) {
        if (key < 0 || static_cast<std::size_t>(key) >= triangles.size())
            return true;
        const Triangle<Point>& t = triangles[static_cast<std::size_t>(key)];
        if (!TriangleContains(t, point.x, point.y))
            return true;
        const double whole = TriangleArea(t);
        // A flat triangle has no area to divide by, so it adds no height.
        if (whole == 0.0)
            return true;
        heights.push_back(HeightInTriangle(t, point, whole));
        return true;
    });
    // One height for each triangle that holds the point, in the order visited; empty when none
    // does.
    return heights;
}

bool Utility::IntersectsWithPolygon(const PolygonView<Point>& polygon, const std::vector<Triangle<Point>>& triangles,
                                    const TriangleIndex& index) {
    bool found = false;
    SearchPolygonBox(polygon, index, [&](const int& key) {
        if (key >= 0 && static_cast<std::size_t>(key) < triangles.size() &&
            OutlineMeetsPolygon(triangles[static_cast<std::size_t>(key)], polygon))
            found = true;
        // The visitor returns false once a triangle has met the polygon, as one is enough for the
        // answer.
        return !found;
    });
    return found;
}

int Utility::CountTriangles(const PolygonView<Point>& polygon, const std::vector<Triangle<Point>>& triangles,
                            const TriangleIndex& index) {
    int count = 0;
    SearchPolygonBox(polygon, index, [&](const int& key) {
        if (key >= 0 && static_cast<std::size_t>(key) < triangles.size() &&
            OutlineMeetsPolygon(triangles[static_cast<std::size_t>(key)], polygon))
            ++count;
        // Returns true even after a hit, since the count needs the remaining candidates too.
        return true;
    });
    return count;
}

} // namespace Geometry
