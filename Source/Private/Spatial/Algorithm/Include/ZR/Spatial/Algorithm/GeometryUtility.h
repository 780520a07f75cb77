#pragma once

#include <Geometry/Point.h>
#include <Geometry/RTree.h>
#include <ZR/Spatial/Algorithm/ComposedPolygon.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Geometry {

template <class P>
struct Triangle {
    P first;
    P second;
    P third;
};

// Routines without state over lists of 3-D points: segment crossings, cleaning of point
// lists, height interpolation, corridor polygons around polylines and the constrained
// Delaunay triangulation of polygons with holes. Planar tests use x and y; point
// equality compares x, y and z exactly.
class Utility {
public:
    using Point = Point3<double>;
    using PointList = std::vector<Point>;

    // True and the crossing point's x and y (z untouched) when the segments cross at an
    // interior point of both; touching at an end point or lying on one line is no crossing.
    static bool IntersectSegments(const Point& a0, const Point& a1, const Point& b0, const Point& b1, Point& out);
    // Drops every point equal to its predecessor; returns how many.
    static std::size_t RemoveDuplicatePoints(PointList& points);
    // Where segment i crosses segment i + 2, point i + 1 moves to the crossing and point
    // i + 2 is dropped; returns how many points were dropped.
    static std::size_t RemoveCornerCrossings(PointList& points);
    // Appends copies of the (at most) two points nearest to the query in x and y.
    static void FindNearestPoints(const Point& query, const PointList& points, PointList& out);
    // The query's z from the two nearest points, weighted by inverse distance; a point
    // at distance 0 gives its own z; an empty list gives 0.
    static void InterpolateHeightFromNearest(const PointList& points, Point& query);
    // The ring of the offsets of every segment by the half-width to either side
    // (empty for fewer than two points).
    static PointList BuildCorridorRing(const PointList& polyline, double halfWidth);
    // The corridor ring resolved into simple rings.
    static std::vector<PointList> BuildCorridorPolygons(const PointList& polyline, double halfWidth);
    // The line buffer: every segment offset perpendicularly by the distance to the left
    // and to the right, the left side and the reversed right side joined into one closed
    // ring, which a union (non-zero rule) cleans into simple closed rings, outer rings and
    // holes running opposite ways. Segments without plan length are skipped; fewer than two
    // distinct points or a distance of 0 give no ring. Offsets keep their vertex's height.
    static std::vector<PointList> LineBuffer(const PointList& polyline, double distance);
    // The union of the outer rings minus the holes, with exact input points and
    // interpolated heights for new ones.
    static std::vector<PointList> UnionRings(const std::vector<PolygonView<Point>>& outers,
                                             const std::vector<PolygonView<Point>>& holes);
    // Constrained Delaunay triangles over the polygon's points, three running indices
    // each (outer ring first, then the holes in order); repeated points are skipped.
    static std::vector<std::int32_t> TriangulateIndices(const ComposedPolygon<Point>& polygon);
    static std::vector<Triangle<Point>> TriangulatePolygon(const ComposedPolygon<Point>& polygon);

    // Voronoi cells and Delaunay triangles of point sets (Voronoi.cpp).
    struct VoronoiCell {
        std::vector<Point2<double>> ring; // closed
        std::int32_t site = 0;            // position of the cell's site in the input
    };
    using TriangleFilter = std::function<bool(const Triangle<Point>&)>;
    // One closed ring per distinct site, in the order of the sites sorted by x, then y;
    // the cells are cut to a box around the sites and the diagram's vertices.
    static std::vector<VoronoiCell> GenerateVoronoiCells(const std::vector<Point2<int>>& sites);
    // The Delaunay triangles of the points (counter-clockwise), found on an integer grid
    // with one scale for both axes; those the filter refuses (returns true for) are left out.
    static std::vector<Triangle<Point>> Triangulate(const PointList& points, const TriangleFilter& filter);
    static std::vector<Triangle<Point>> Triangulate(const PointList& points);

    // Triangles indexed by their position in a list, each with its x-y box (TriangleQueries.cpp).
    using TriangleIndex = RTree<int, double, 2, double, 8, 4>;
    // The height at the point of every indexed triangle that contains it, in search order.
    static std::vector<double> GetInterpolatedHeight(const Point& point, const std::vector<Triangle<Point>>& triangles,
                                                     const TriangleIndex& index);
    // The steps of GetInterpolatedHeight for one triangle: whether it contains the point
    // (half-open, so a point on a shared edge belongs to one triangle), its area (0 for a
    // triangle that gives no height) and the height at a contained point, weighted by the
    // areas of the three triangles the point makes with the sides.
    static bool TriangleContains(const Triangle<Point>& triangle, double x, double y);
    static double TriangleArea(const Triangle<Point>& triangle);
    static double HeightInTriangle(const Triangle<Point>& triangle, const Point& point, double area);
    // Where the line at y meets the triangle by the same test: the points (x, y) it contains
    // are those with low < x <= high. False when it contains none of them. For triangles
    // with finite x and y.
    static bool TriangleRowSpan(const Triangle<Point>& triangle, double y, double& low, double& high);
    // True when the outline of some triangle found with the polygon's x-y box meets the polygon
    // (a vertex of either lies in the other, or edges touch or cross).
    static bool IntersectsWithPolygon(const PolygonView<Point>& polygon, const std::vector<Triangle<Point>>& triangles,
                                      const TriangleIndex& index);
    // How many triangles found with the polygon's box meet it by the same test.
    static int CountTriangles(const PolygonView<Point>& polygon, const std::vector<Triangle<Point>>& triangles,
                              const TriangleIndex& index);
};

} // namespace Geometry
