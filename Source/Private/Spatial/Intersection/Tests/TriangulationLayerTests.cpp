// Triangulation and Voronoi diagrams of whole layers: shapes, values, types and the
// cells against GEOS.
#include "GeosReference.h"
#include "OverlayTestSupport.h"

#include <ZR/Spatial/Shape/Intersection/LayerTriangulation.h>
#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace OverlayTest;
using namespace ZR::Spatial::Shape::Intersection;
using GeosReference::Geos;
using GeosReference::XY;

namespace {

ShapeObjectImpl* ImplAt(ShapeLayerImpl& layer, std::int32_t i) {
    return dynamic_cast<ShapeObjectImpl*>(layer.GetShapeObject(i));
}

double TriangleArea(const Ring& ring) {
    return ((ring[1].x - ring[0].x) * (ring[2].y - ring[0].y) - (ring[2].x - ring[0].x) * (ring[1].y - ring[0].y)) /
           2.0;
}

// Every part a closed triangle; returns the sum of their areas.
double CheckTriangleParts(ZR::Interfaces::IShapeObject* shape) {
    double area = 0.0;
    for (const Ring& ring : Rings(shape)) {
        EXPECT_EQ(ring.size(), 4u);
        if (ring.size() != 4)
            continue;
        EXPECT_EQ(ring.front(), ring.back());
        area += std::fabs(TriangleArea(ring));
    }
    return area;
}

// A point layer (or multi-point with type 4): one shape per list of points, with "id" and "name".
Core::Ptr<ShapeLayerImpl> PointLayer(const std::vector<std::vector<Point>>& shapes, std::int32_t type = 1) {
    std::vector<Feature> features;
    for (std::size_t i = 0; i < shapes.size(); ++i)
        features.push_back({static_cast<std::int64_t>(i + 1), "p" + std::to_string(i + 1), shapes[i], {}});
    return MakeLayer("points", "Points", features, type);
}

std::vector<std::vector<Point>> Singles(const std::vector<XY>& points) {
    std::vector<std::vector<Point>> shapes;
    for (const XY& p : points)
        shapes.push_back({{p.x, p.y, 7.0}});
    return shapes;
}

std::vector<XY> CellRing(ZR::Interfaces::IShapeObject* shape) {
    std::vector<XY> ring;
    const std::vector<Ring> rings = Rings(shape);
    for (const Point& p : rings.at(0))
        ring.push_back({p.x, p.y});
    return ring;
}

// The layer's cells (owner found by "id") against GEOS's cells of the points, both clipped
// to the box: the sites sit on a grid of 2^31 - 1 steps over the points' extent, so the cells'
// outlines may be off by a few steps where edges meet at sharp angles.
void ExpectDiagramMatchesGeos(const std::vector<XY>& points, double minX, double minY, double maxX, double maxY) {
    double extent = 0.0;
    for (const XY& a : points)
        for (const XY& b : points)
            extent = std::max({extent, std::fabs(a.x - b.x), std::fabs(a.y - b.y)});
    const double step = extent / 2147483647.0;
    auto layer = PointLayer(Singles(points));
    auto result = GenerateVoronoiDiagram(layer.GetRaw());
    ASSERT_EQ(result->GetShapeObjectCount(), static_cast<std::int32_t>(points.size()));
    Geos geos;
    const auto box = geos.Box(minX, minY, maxX, maxY);
    const auto reference = geos.VoronoiCells(points, box.get());
    ASSERT_EQ(reference.size(), points.size());
    for (std::int32_t i = 0; i < result->GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* cell = ImplAt(*result, i);
        const XY site = points.at(std::stoul(Value(cell, "id")) - 1);
        const auto polygon = geos.Polygon(CellRing(cell));
        ASSERT_TRUE(geos.IsValid(polygon.get()));
        EXPECT_TRUE(geos.Contains(polygon.get(), site));
        auto match = std::find_if(reference.begin(), reference.end(), [&](const auto& r) { return r.first == site; });
        ASSERT_NE(match, reference.end());
        const auto clipped = geos.Intersection(polygon.get(), box.get());
        const double tolerance = std::max(1e-6, 4.0 * geos.Length(clipped.get()) * step);
        EXPECT_LT(geos.SymmetricDifferenceArea(clipped.get(), match->second.get()), tolerance)
            << site.x << " " << site.y;
    }
}

} // namespace

TEST(TriangulateLayer, PolygonShapesGiveTrianglesWithTheirValues) {
    auto layer = MakeLayer("parcels", "Parcels",
                           {{1, "holed", Rectangle(0, 0, 10, 10, 2), {Rectangle(3, 3, 6, 6, 2)}},
                            {2, "plain", {{20, 0, 1}, {30, 0, 2}, {25, 8, 3}, {20, 0, 1}}, {}},
                            {3, "degenerate", {{40, 0, 0}, {41, 0, 0}, {40, 0, 0}}, {}}});
    auto result = TriangulateLayer(layer.GetRaw());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetGeometryType(), layer->GetGeometryType());
    EXPECT_EQ(result->GetName(), std::string("parcels"));
    ASSERT_EQ(result->GetShapeObjectCount(), 3);
    EXPECT_EQ(layer->GetShapeObjectCount(), 3);

    ShapeObjectImpl* holed = ImplAt(*result, 0);
    EXPECT_EQ(Value(holed, "id"), "1");
    EXPECT_EQ(Value(holed, "name"), "holed");
    EXPECT_NEAR(CheckTriangleParts(holed), 100.0 - 9.0, 1e-9);
    for (const Ring& ring : Rings(holed)) {
        // No triangle inside the hole; corners keep their heights.
        const double cx = (ring[0].x + ring[1].x + ring[2].x) / 3, cy = (ring[0].y + ring[1].y + ring[2].y) / 3;
        EXPECT_FALSE(cx > 3 && cx < 6 && cy > 3 && cy < 6) << cx << " " << cy;
        EXPECT_EQ(ring[0].z, 2.0);
    }
    ShapeObjectImpl* plain = ImplAt(*result, 1);
    EXPECT_EQ(Value(plain, "name"), "plain");
    EXPECT_EQ(plain->CountParts(), 1u);
    EXPECT_NEAR(CheckTriangleParts(plain), 40.0, 1e-9);
    // An empty triangulation still gives a shape with the values.
    ShapeObjectImpl* degenerate = ImplAt(*result, 2);
    EXPECT_EQ(Value(degenerate, "name"), "degenerate");
    EXPECT_EQ(degenerate->CountParts(), 0u);

    auto empty = TriangulateLayer(MakeLayer("none", "", {}).GetRaw());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetShapeObjectCount(), 0);
    EXPECT_EQ(empty->Information().Attributes.GetHeaders().size(), 2u);
}

TEST(TriangulateLayer, PointLayerGivesOneShapeOfDelaunayTriangles) {
    auto layer = PointLayer({{{0, 0, 1}}, {{10, 0, 2}}, {{10, 10, 3}}, {{0, 10, 4}}});
    auto result = TriangulateLayer(layer.GetRaw());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetGeometryType(), 6);
    ASSERT_EQ(result->GetShapeObjectCount(), 1);
    ShapeObjectImpl* shape = ImplAt(*result, 0);
    // The attribute types' defaults, not any input shape's values.
    EXPECT_EQ(Value(shape, "id"), "0");
    EXPECT_EQ(Value(shape, "name"), "");
    EXPECT_EQ(shape->CountParts(), 2u);
    EXPECT_NEAR(CheckTriangleParts(shape), 100.0, 1e-6);
    EXPECT_NEAR(Area(shape), 100.0, 1e-6);

    // Multi-point shapes give all their points; fewer than three distinct points, points
    // on one line or no points give one shape without parts.
    auto multi = TriangulateLayer(PointLayer({{{0, 0, 0}, {4, 0, 0}}, {{0, 4, 0}, {4, 4, 0}, {2, 9, 0}}}, 4).GetRaw());
    EXPECT_EQ(multi->GetGeometryType(), 6);
    EXPECT_EQ(ImplAt(*multi, 0)->CountParts(), 3u);
    for (const auto& points :
         {std::vector<std::vector<Point>>{{{1, 1, 0}}, {{1, 1, 5}}, {{2, 2, 0}}},
          std::vector<std::vector<Point>>{{{0, 0, 0}}, {{1, 1, 0}}, {{3, 3, 0}}}, std::vector<std::vector<Point>>{}}) {
        auto few = TriangulateLayer(PointLayer(points).GetRaw());
        ASSERT_EQ(few->GetShapeObjectCount(), 1);
        EXPECT_EQ(few->GetShapeObject(0)->CountParts(), 0u);
    }
}

TEST(TriangulateLayer, LineLayersAreRefused) {
    auto lines = MakeLayer("lines", "", {{1, "l", {{0, 0, 0}, {5, 5, 0}}, {}}}, 2);
    EXPECT_FALSE(TriangulateLayer(lines.GetRaw()));
    ZR_EXPECT_THROW_MESSAGE(TriangulateLayer(nullptr),
                            "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IShapeLayer");
}

TEST(VoronoiDiagram, CellsCarryTheValuesOfTheirPoints) {
    auto layer = PointLayer({{{0, 0, 3}}, {{10, 0, 3}}, {{0, 10, 3}}, {{10, 11, 3}}});
    auto result = GenerateVoronoiDiagram(layer.GetRaw());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetGeometryType(), 3);
    EXPECT_EQ(result->Information().Attributes.GetHeaders().size(), 2u);
    ASSERT_EQ(result->GetShapeObjectCount(), 4);
    // Cells in the order of their points sorted by x, then y.
    std::vector<std::string> ids;
    for (std::int32_t i = 0; i < 4; ++i) {
        ShapeObjectImpl* cell = ImplAt(*result, i);
        ids.push_back(Value(cell, "id"));
        EXPECT_EQ(Value(cell, "name"), "p" + ids.back());
        ASSERT_EQ(cell->CountParts(), 1u);
        const Ring ring = Rings(cell)[0];
        EXPECT_EQ(ring.front(), ring.back());
        for (const Point& p : ring)
            EXPECT_EQ(p.z, 0.0);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "2", "4"}));
    ExpectDiagramMatchesGeos({{0, 0}, {10, 0}, {0, 10}, {10, 11}}, -5, -5, 15, 16);

    // A multi-point shape gives one cell per point, all with its values.
    auto multi = GenerateVoronoiDiagram(PointLayer({{{0, 0, 0}, {6, 1, 0}, {2, 7, 0}}, {{9, 9, 0}}}, 4).GetRaw());
    EXPECT_EQ(multi->GetGeometryType(), 6);
    ASSERT_EQ(multi->GetShapeObjectCount(), 4);
    std::map<std::string, int> cellsPerShape;
    for (std::int32_t i = 0; i < 4; ++i)
        ++cellsPerShape[Value(ImplAt(*multi, i), "name")];
    EXPECT_EQ(cellsPerShape, (std::map<std::string, int>{{"p1", 3}, {"p2", 1}}));
}

TEST(VoronoiDiagram, CloseAndDegreeSitesKeepCellsOfTheirOwn) {
    // 0.3 apart, and a layer in degrees: every point keeps its own cell.
    ExpectDiagramMatchesGeos({{0, 0}, {0.3, 0}, {0, 0.3}, {0.3, 0.31}, {0.15, 0.1}}, -0.2, -0.2, 0.5, 0.5);
    ExpectDiagramMatchesGeos({{8.01, 47.02}, {8.02, 47.05}, {8.05, 47.01}, {8.04, 47.04}, {8.03, 47.03}}, 7.98, 46.98,
                             8.08, 47.08);
    // Equal points share one cell with the values of the first of them.
    auto layer = PointLayer({{{5, 1, 0}}, {{1, 1, 0}}, {{1, 1, 0}}, {{3, 4, 0}}});
    auto result = GenerateVoronoiDiagram(layer.GetRaw());
    ASSERT_EQ(result->GetShapeObjectCount(), 3);
    std::vector<std::string> ids;
    for (std::int32_t i = 0; i < 3; ++i)
        ids.push_back(Value(ImplAt(*result, i), "id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "4", "1"}));
}

TEST(VoronoiDiagram, RandomPointsMatchGeos) {
    ExpectDiagramMatchesGeos(GeosReference::RandomPoints(120, 1000, 400, 21), -300, -300, 1300, 700);
    ExpectDiagramMatchesGeos(GeosReference::RandomPoints(60, 0.002, 0.001, 22), -0.0005, -0.0005, 0.0025, 0.0015);
}

TEST(VoronoiDiagram, WrongInputFails) {
    auto polygons = MakeLayer("polygons", "", {{1, "a", Rectangle(0, 0, 1, 1), {}}});
    ZR_EXPECT_THROW_MESSAGE(GenerateVoronoiDiagram(polygons.GetRaw()),
                            "Input ShapeLayer of incorrect type. Must be of type Point.");
    for (const auto& points :
         {std::vector<std::vector<Point>>{{{1, 1, 0}}}, std::vector<std::vector<Point>>{{{1, 1, 0}}, {{1, 1, 4}}},
          std::vector<std::vector<Point>>{}})
        ZR_EXPECT_THROW_MESSAGE(GenerateVoronoiDiagram(PointLayer(points).GetRaw()), "Container is empty!");
    ZR_EXPECT_THROW_MESSAGE(GenerateVoronoiDiagram(PointLayer({{{0, 0, 0}}, {{NAN, 1, 0}}}).GetRaw()),
                            "Point coordinates must be finite numbers!");
}

TEST(VoronoiDiagram, PointsOnALineGiveStripsAndNoTriangles) {
    // Fifty points on a slanted line, in metres: rounding them onto the grid must not make
    // slivers of triangles or cells with far-off corners.
    std::vector<XY> points;
    for (int i = 0; i < 50; ++i)
        points.push_back({500000.0 + 3.7 * i, 100000.0 + 1.3 * i});
    ExpectDiagramMatchesGeos(points, 499900, 99900, 500300, 100200);
    auto layer = PointLayer(Singles(points));
    auto triangles = TriangulateLayer(layer.GetRaw());
    ASSERT_EQ(triangles->GetShapeObjectCount(), 1);
    EXPECT_EQ(triangles->GetShapeObject(0)->CountParts(), 0u);
    // A vertical line.
    points.clear();
    for (int i = 0; i < 20; ++i)
        points.push_back({7.1, 46.0 + 0.013 * i});
    ExpectDiagramMatchesGeos(points, 6.9, 45.9, 7.3, 46.4);
}
