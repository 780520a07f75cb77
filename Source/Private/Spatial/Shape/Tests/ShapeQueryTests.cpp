// Closest-shape queries and hit tests against brute-force scans, the geometry
// summaries and the hit arrays.
#include <ZR/Data/FilterImpl.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IArray.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <tuple>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;
using Box2 = ShapeLayerImpl::Box2;

namespace {

// The ring starts at the lower left corner, runs counter-clockwise and repeats its first point.
// Edge 0 is therefore the bottom, 1 the right, 2 the top and 3 the left side, and vertex 2 is the
// upper right corner. The hit tests below rely on these numbers.
std::vector<Point> Square(double x, double y, double size, double z = 0.0) {
    return {{x, y, z}, {x + size, y, z}, {x + size, y + size, z}, {x, y + size, z}, {x, y, z}};
}

// The first ring becomes the outer part and each later one a hole. Part indices follow the order
// of the rings, so part 0 is the outer ring in the checks.
ShapeObjectImpl* AddPolygon(ShapeLayerImpl& layer, const std::vector<std::vector<Point>>& rings) {
    std::vector<ShapePart> parts;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        parts.emplace_back(rings[i]);
        if (i > 0)
            parts.back().MarkHole(1);
    }
    return layer.AddShapeObject(parts, {});
}

using HitKey = std::tuple<const ShapeObjectImpl*, std::uint64_t, std::uint64_t>;

// The closest vertices or segments by a plain scan over every shape whose box meets
// the search box.
std::set<HitKey> BruteClosest(ShapeLayerImpl& layer, const Point& p, double d, bool height, double* best) {
    struct Candidate {
        HitKey key;
        double distance;
    };
    std::vector<Candidate> all;
    // Lines and polygons are measured along their segments, point layers by their vertices alone.
    const bool segments = layer.GetBaseGeometryType() >= 2;
    for (std::int32_t s = 0; s < layer.GetShapeObjectCount(); ++s) {
        ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(s));
        // The comparisons are strict, so a box that just touches the search square stays in: with
        // p.x = 10 and d = 5 a box ending at x = 5 is kept. Heights play no part in this filter,
        // even when height is true.
        if (shape->Box.max.x < p.x - d || shape->Box.min.x > p.x + d || shape->Box.max.y < p.y - d ||
            shape->Box.min.y > p.y + d)
            continue;
        for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
            const auto& pts = shape->Parts[part].Points;
            for (std::size_t i = 0; i < pts.size(); ++i) {
                const double dx = pts[i].x - p.x, dy = pts[i].y - p.y, dz = pts[i].z - p.z;
                double distance = height ? std::sqrt(dx * dx + dy * dy + dz * dz) : std::sqrt(dx * dx + dy * dy);
                // Vertex i also stands for the segment from i to i + 1 and both share one key with
                // the smaller distance. The last vertex has no segment after it.
                if (segments && i + 1 < pts.size()) {
                    const Point c = Geometry::ClosestPointOnSegment(pts[i], pts[i + 1], p);
                    // If the nearest point is the segment's end, the segment is skipped, because
                    // that vertex gets its own candidate under i + 1. Otherwise one vertex would
                    // be expected under two keys. The segment distance counts z even when height
                    // is false, as the layer does.
                    if (c.x != pts[i + 1].x || c.y != pts[i + 1].y)
                        distance = std::min(distance, std::sqrt((c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y) +
                                                                (c.z - p.z) * (c.z - p.z)));
                }
                all.push_back({{shape, part, i}, distance});
            }
        }
    }
    // Starting at d keeps farther candidates from winning. With d = 4, distances 3 and 5 give 3; a
    // lone 5 leaves the minimum at 4 and no key matches it.
    double minimum = d;
    for (const Candidate& c : all)
        minimum = std::min(minimum, c.distance);
    *best = minimum;
    std::set<HitKey> keys;
    for (const Candidate& c : all) {
        // Exact comparison works here because the minimum is a copy of one of these distances,
        // unless nothing was nearer than d. All ties are kept, and so is a candidate at exactly d.
        if (c.distance == minimum && c.distance <= d)
            keys.insert(c.key);
    }
    return keys;
}

} // namespace

TEST(ClosestShapes, PointLayerDistances) {
    auto layer = CreateShapeLayer(1);
    layer->AddShapeObject(std::vector<Point>{{3, 0, 0}});
    layer->AddShapeObject(std::vector<Point>{{0, 5, 0}});
    // Only the point at distance 3 lies within the radius of 4; the other is 5 away. A radius of 2
    // below reaches neither.
    auto hits = layer->GetClosestShapes({0, 0, 0}, false, 4.0);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Distance, 3.0);
    EXPECT_EQ(hits[0].Vertex.x, 3.0);
    EXPECT_TRUE(layer->GetClosestShapes({0, 0, 0}, false, 2.0).empty());
    // This overload appends and returns the size of the vector, not the number of new hits: one
    // entry was there before and one hit is added, giving 2.
    std::vector<ClosestShapeInfo> appended(1);
    EXPECT_EQ(layer->GetClosestShapes({0, 0, 0}, appended, false, 4.0), 2u);

    // The fast form keeps every shape that lowered the running bound.
    std::vector<ShapeObjectImpl*> fast;
    // When nothing is in range the search radius itself comes back, so a caller must check the
    // vector and not the distance.
    EXPECT_EQ(layer->GetClosestShapeFast({0, 0, 0}, fast, false, 1.0), 1.0);
    EXPECT_TRUE(fast.empty());
    EXPECT_EQ(layer->GetClosestShapeFast({0, 0, 0}, fast, false, 6.0), 3.0);
    // The number of shapes is left open, because it depends on the order of the visit: the shape
    // at distance 5 is kept too if it is seen before the one at 3.
    EXPECT_FALSE(fast.empty());
}

TEST(ClosestShapes, SegmentsMeasuredInThreeDimensions) {
    auto layer = CreateShapeLayer(2);
    ShapeObjectImpl* line = layer->AddShapeObject(std::vector<Point>{{0, 0, 10}, {100, 0, 10}});
    auto hits = layer->GetClosestShapes({50, 3, 10}, false, 5.0);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(hits[0].OnSegment);
    EXPECT_EQ(hits[0].Distance, 3.0);
    EXPECT_EQ(hits[0].Nearest.x, 50.0);
    EXPECT_EQ(hits[0].Shape, line);
    // For a hit on a segment PointIndex names the vertex where the segment starts.
    EXPECT_EQ(hits[0].PointIndex, 0u);
    // In 2-D mode the segment distance still counts the height.
    auto flat = layer->GetClosestShapes({50, 3, 0}, false, 20.0);
    // The line is 3 away in the plane and 10 in height, about 10.44 together, which is why this
    // query needs a radius of 20 where 5 was enough before.
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_DOUBLE_EQ(flat[0].Distance, std::sqrt(9.0 + 100.0));
    std::vector<ShapeObjectImpl*> shapes;
    EXPECT_EQ(layer->GetClosestShapeObjects({50, 3, 10}, shapes, false, 5.0), 1u);
    EXPECT_EQ(layer->GetClosestShapeObjects({50, 3, 10}, 5.0, 5.0, 0.0), (std::vector<ShapeObjectImpl*>{line}));
}

TEST(ClosestShapes, AgreeWithBruteForce) {
    // The fixed seed makes the run repeatable with the same standard library; the distributions
    // may turn the same engine output into other values elsewhere.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(0.0, 200.0), step(-5.0, 5.0), height(0.0, 20.0);
    for (std::int32_t type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        auto layer = CreateShapeLayer(type);
        for (int i = 0; i < 250; ++i) {
            std::vector<Point> points;
            // Integer-ish coordinates make exact ties (shared vertices) likely.
            double x = std::round(coordinate(random)), y = std::round(coordinate(random));
            // Point shapes alternate between one and two points, so multi-points are covered too.
            // Lines and polygons get four vertices.
            const int count = type == 1 ? 1 + i % 2 : 4;
            for (int k = 0; k < count; ++k) {
                points.push_back({x, y, std::round(height(random))});
                x += std::round(step(random));
                y += std::round(step(random));
            }
            // Closing the ring repeats vertex 0 as vertex 4. When that corner is the nearest
            // point, both indices are expected as hits.
            if (type == 3)
                points.push_back(points.front());
            layer->AddShapeObject(points);
        }
        for (int q = 0; q < 60; ++q) {
            const Point p{std::round(coordinate(random)), std::round(coordinate(random)), std::round(height(random))};
            // Even queries measure with height and odd ones without. The radius runs from 3 to 9
            // in steps of seven, so both modes meet each radius.
            const bool useHeight = q % 2 == 0;
            const double d = 3.0 + q % 7;
            double best = 0.0;
            const std::set<HitKey> expected = BruteClosest(*layer, p, d, useHeight, &best);
            const auto hits = layer->GetClosestShapes(p, useHeight, d);
            std::set<HitKey> actual;
            for (const ClosestShapeInfo& hit : hits) {
                actual.insert({hit.Shape, hit.PartIndex, hit.PointIndex});
                // There is no tolerance: the layer has to reach the very same double as the scan,
                // since ties are decided by exact equality.
                EXPECT_EQ(hit.Distance, best);
            }
            // The set would hide a hit reported twice, so its size is compared with that of the
            // list first.
            EXPECT_EQ(actual.size(), hits.size());
            EXPECT_EQ(actual, expected);
        }
    }
}

TEST(HitTests, PointStagesAndHoles) {
    auto layer = CreateShapeLayer(3);
    ShapeObjectImpl* donut = AddPolygon(*layer, {Square(0, 0, 10), Square(4, 4, 2)});
    // On a vertex: only vertex hits.
    auto hits = layer->HitTestPoint({10, 10, 0});
    ASSERT_EQ(hits.size(), 1u);
    // Vertex 2 is the corner (10, 10). Edges 1 and 2 pass through it as well, but a vertex hit
    // ends the search, and Segment stays at -1 for "none".
    EXPECT_EQ(hits[0].Point, 2);
    EXPECT_EQ(hits[0].Segment, -1);
    // Inside the ring: an interior hit on the outer ring.
    hits = layer->HitTestPoint({1, 1, 0});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Shape, donut);
    EXPECT_EQ(hits[0].Part, 0);
    EXPECT_EQ(hits[0].Point, -1);
    // Inside the hole: no interior hit.
    EXPECT_TRUE(layer->HitTestPoint({5, 5, 0}).empty());
    // On an edge the crossing rule does not count as inside: an edge hit at the point.
    hits = layer->HitTestPoint({0, 3, 0});
    ASSERT_EQ(hits.size(), 1u);
    // Edge 3 is the left side, running from (0, 10) down to (0, 0).
    EXPECT_EQ(hits[0].Segment, 3);
    EXPECT_EQ(hits[0].X, 0.0);
    EXPECT_EQ(hits[0].Y, 3.0);
    // A point half a unit outside the edge finds nothing, so callers who want a snapping distance
    // must search with a box instead.
    EXPECT_TRUE(layer->HitTestPoint({-0.5, 3, 0}).empty());

    auto lines = CreateShapeLayer(2);
    lines->AddShapeObject(std::vector<Point>{{0, 0, 0}, {10, 0, 0}});
    hits = lines->HitTestPoint({4, 0, 0});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Segment, 0);
    EXPECT_EQ(hits[0].X, 4.0);
    EXPECT_TRUE(lines->HitTestPoint({4, 0.5, 0}).empty());
}

TEST(HitTests, BoxInsideAHoleAndCornerOrder) {
    auto layer = CreateShapeLayer(3);
    AddPolygon(*layer, {Square(0, 0, 10), Square(2, 2, 6)});
    // The hole spans 2 to 8, so the box lies wholly inside it and meets neither a ring nor the
    // filled area.
    EXPECT_TRUE(layer->HitTestBox(3, 3, 5, 5).empty());
    const auto a = layer->HitTestBox(-1, -1, 1, 1);
    // The same box with its corners swapped must give the same hit, so callers may pass any two
    // opposite corners.
    const auto b = layer->HitTestBox(1, 1, -1, -1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].Part, b[0].Part);

    auto lines = CreateShapeLayer(2);
    lines->AddShapeObject(std::vector<Point>{{0, 0, 0}, {10, 10, 0}});
    // This box overlaps the line's bounding box but not the line: for x from 4 to 5 the diagonal
    // has y from 4 to 5, below the box's lower side at 6.
    EXPECT_EQ(lines->HitTestBox(4, 6, 5, 7).size(), 0u);
    EXPECT_EQ(lines->HitTestBox(4, 3, 6, 5).size(), 1u);
    // No vertex lies in this box and the diagonal only cuts its corner, from (4.5, 4.5) to (4.6,
    // 4.6), which still counts.
    EXPECT_EQ(lines->HitTestBox(4, 4.5, 4.6, 5.5).size(), 1u);
}

TEST(HitTests, LinesRingsAndGeometry) {
    auto lines = CreateShapeLayer(2);
    ShapeObjectImpl* line = lines->AddShapeObject(std::vector<Point>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    const std::vector<Point> crossing{{5, -5, 0}, {5, 5, 0}};
    auto hits = lines->HitTestLine(crossing);
    ASSERT_EQ(hits.size(), 1u);
    // The query ring straddles the first segment without holding any vertex of the line. It
    // crosses that segment at x = 4 and x = 6, yet one hit is expected.
    const std::vector<Point> query{{4, -1, 0}, {6, -1, 0}, {6, 1, 0}, {4, 1, 0}, {4, -1, 0}};
    EXPECT_EQ(lines->HitTestRing(query).size(), 1u);
    // The second argument tells how to read the points: 1 as points, 2 as a line, 3 as a ring. The
    // hit carries the crossing, here (5, 0).
    hits = lines->HitTestGeometry(crossing, 2);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Segment, 0);
    EXPECT_EQ(hits[0].X, 5.0);
    const std::vector<Point> onLine{{3, 0, 0}};
    hits = lines->HitTestGeometry(onLine, 1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Point, 0);
    EXPECT_EQ(hits[0].Segment, 0);
    EXPECT_EQ(lines->FindShapesTouchingGeometry(onLine, 1).size(), 1u);
    EXPECT_EQ(lines->FindShapesTouchingGeometry(query, 3)[0].GetRaw(), line);
    const std::vector<Point> away{{50, 50, 0}, {60, 60, 0}};
    EXPECT_TRUE(lines->FindShapesTouchingGeometry(away, 2).empty());

    auto polygons = CreateShapeLayer(3);
    AddPolygon(*polygons, {Square(0, 0, 10), Square(4, 4, 2)});
    // The triangle lies inside the hole from 4 to 6. The polygon's box contains it, so a box test
    // alone would report a false match.
    const std::vector<Point> inHole{{4.5, 4.5, 0}, {5.5, 4.5, 0}, {5.5, 5.5, 0}, {4.5, 4.5, 0}};
    EXPECT_TRUE(polygons->FindShapesTouchingGeometry(inHole, 3).empty());
    const std::vector<Point> inside{{1, 1, 0}};
    // A point in the filled area touches the polygon without meeting its boundary, and the hit
    // below carries the query point as its position.
    EXPECT_EQ(polygons->FindShapesTouchingGeometry(inside, 1).size(), 1u);
    hits = polygons->HitTestGeometry(inside, 1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].X, 1.0);
}

TEST(HitTests, ArrayLayoutAndUniqueShapes) {
    auto layer = CreateShapeLayer(1);
    ShapeObjectImpl* a = layer->AddShapeObject(std::vector<Point>{{1, 1, 0}, {2, 2, 0}});
    std::vector<ShapeHit> hits = layer->HitTestBox(0, 0, 3, 3);
    // Adds a duplicate on purpose: the array must keep every record, while UniqueShapesOfHits must
    // reduce them to one shape.
    hits.push_back(hits.front());
    Core::Ptr<::Data::Interfaces::IArray> array;
    ShapeLayerImpl::HitsToArray(hits, array.GetAddressOf());
    ASSERT_TRUE(array);
    // Readers cast the raw data to ShapeHit records, so the 48 bytes are part of the contract. A
    // field added to the struct changes the layout for each of them.
    EXPECT_EQ(array->GetElementSize(), 48u);
    EXPECT_EQ(array->GetCount(), hits.size());
    const auto* records = static_cast<const ShapeHit*>(array->GetData());
    // Both pointers are converted to the same interface first, because with several base classes
    // the address of an object can depend on the type it is seen through.
    EXPECT_EQ(static_cast<ZR::Interfaces::IShapeObject*>(records[0].Shape),
              static_cast<ZR::Interfaces::IShapeObject*>(a));
    EXPECT_EQ(records[0].Reserved2, 0.0);
    EXPECT_EQ(ShapeLayerImpl::UniqueShapesOfHits(hits), (std::vector<ShapeObjectImpl*>{a}));
}

TEST(GeometrySummaries, EffectiveTypeAndZFlag) {
    auto points = CreateShapeLayer(1);
    // A layer without shapes reports the Z flag as set; it goes away once a flat shape is added.
    EXPECT_EQ(points->GetZFlag(), 0x1000);
    points->AddShapeObject(std::vector<Point>{{0, 0, 0}});
    EXPECT_EQ(points->GetEffectiveGeometryType(), 1);
    EXPECT_EQ(points->GetZFlag(), 0);
    points->AddShapeObject(std::vector<Point>{{0, 0, 0}, {1, 1, 5}});
    // One multi-point is enough to turn the whole layer from 1 to 4, although the first shape has
    // a single point. Its height of 5 brings the flag back, giving 0x1000 + 4.
    EXPECT_EQ(points->GetEffectiveGeometryType(), 4);
    EXPECT_EQ(points->GetEffectiveGeometryTypeWithZ(), 0x1004);
    auto negative = CreateShapeLayer(2);
    negative->AddShapeObject(std::vector<Point>{{0, 0, -3}, {1, 1, -4}});
    // Both heights are below zero, so checking only for a maximum above zero would miss them. The
    // added shape without parts must not clear the flag.
    negative->AddShapeObject(std::vector<ShapePart>{}, {});
    EXPECT_EQ(negative->GetZFlag(), 0x1000);
    EXPECT_EQ(CreateShapeLayer(0)->GetEffectiveGeometryType(), 0);
}

TEST(HitTests, IntersectedObjectsNeedACrs) {
    auto layer = CreateShapeLayer(3);
    layer->SetName("target");
    try {
        // The list is empty and the call still throws, so the CRS is checked even when there is
        // nothing to intersect.
        layer->GetIntersectedObjects({});
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SourceCrs or TargetCrs must be set on layer: target");
    }
}

TEST(FilteredShapes, FilterOnColumnValues) {
    auto layer = CreateShapeLayer(1);
    auto* kind = layer->AddHeaderObject("Kind", static_cast<std::int32_t>(::Data::Structures::ValueType::String));
    ShapeObjectImpl* road = layer->AddShapeObject(std::vector<Point>{{0, 0, 0}});
    ShapeObjectImpl* river = layer->AddShapeObject(std::vector<Point>{{1, 0, 0}});
    road->SetAttributeValue(kind, ::Data::Variant::FromString("road"), false);
    river->SetAttributeValue(kind, ::Data::Variant::FromString("river"), false);
    // The filter takes its operator as a number, which ParseOperator derives from the text. The
    // value is compared as a whole, so "river" does not match "road".
    auto filter = Core::Ptr<ZR::Data::impl::FilterImpl>::Adopt(new ZR::Data::impl::FilterImpl(
        "Kind", ZR::Data::impl::FilterImpl::ParseOperator("="), ::Data::Variant::FromString("road")));
    const auto found = layer->GetShapeObjects(filter.GetRaw());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].GetRaw(), road);
    // Operator 0: no condition at all.
    auto empty = Core::Ptr<ZR::Data::impl::FilterImpl>::Adopt(new ZR::Data::impl::FilterImpl("", 0, ::Data::Variant()));
    EXPECT_EQ(layer->GetShapeObjects(empty.GetRaw()).size(), 2u);
    // A null filter is an error and does not mean "all shapes"; for that a caller passes a filter
    // with operator 0, as above.
    EXPECT_THROW(layer->GetShapeObjects(nullptr), std::runtime_error);
}

TEST(HitTests, IntersectedObjectsOfOtherLayers) {
    auto layer = CreateShapeLayer(2);
    layer->SetName("lines");
    // The codes of the two layers are compared before any geometry, so each layer that takes part
    // is given the same CRS.
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3067).GetRaw());
    ShapeObjectImpl* crossing = layer->AddShapeObject(std::vector<Point>{{-5, 5, 0}, {15, 5, 0}});
    ShapeObjectImpl* inHole = layer->AddShapeObject(std::vector<Point>{{4, 4, 0}, {6, 6, 0}});
    layer->AddShapeObject(std::vector<Point>{{50, 50, 0}, {60, 60, 0}});

    auto polygons = CreateShapeLayer(3);
    polygons->SetName("areas");
    polygons->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3067).GetRaw());
    // The hole spans 3 to 7 and so encloses the line from (4, 4) to (6, 6). The long line at y = 5
    // crosses the outer ring at x = 0 and x = 10.
    ShapeObjectImpl* donut = AddPolygon(*polygons, {Square(0, 0, 10), Square(3, 3, 4)});
    // This square covers x from -6 to -4 and holds the start of the long line, (-5, 5). Passing it
    // twice below checks that hits are also merged across the input shapes.
    ShapeObjectImpl* twice = AddPolygon(*polygons, {Square(-6, 4, 2)});

    // Lines are met where they cross a ring: the line inside the hole is not; the
    // crossing line is reported once although met twice.
    auto hits = layer->GetIntersectedObjects({donut});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Shape, crossing);
    hits = layer->GetIntersectedObjects({twice, twice});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Shape, crossing);
    EXPECT_NE(hits[0].Shape, inHole);

    // A polygon whose hole holds every shape the hole meets does not meet them.
    auto areas = CreateShapeLayer(3);
    areas->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3067).GetRaw());
    ShapeObjectImpl* island = AddPolygon(*areas, {Square(4, 4, 1)});
    EXPECT_TRUE(areas->GetIntersectedObjects({donut}).empty());
    // This square reaches from -1 to 1 and straddles the donut's corner at the origin, so it is
    // found while the island in the hole stays out.
    ShapeObjectImpl* across = AddPolygon(*areas, {Square(-1, -1, 2)});
    hits = areas->GetIntersectedObjects({donut});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Shape, across);
    // The square ends at x = -4, short of both shapes in this layer.
    EXPECT_EQ(areas->GetIntersectedObjects({twice}).size(), 0u);
    (void)island;

    auto other = CreateShapeLayer(3);
    other->SetName("elsewhere");
    other->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
    ShapeObjectImpl* foreign = AddPolygon(*other, {Square(0, 0, 1)});
    try {
        layer->GetIntersectedObjects({foreign});
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        // The message names both codes and both layers, the shape's first. Try and catch are used
        // because EXPECT_THROW would not check the text.
        EXPECT_STREQ(error.what(), "Shape target crs 4326 (elsewhere) does not match Layer (lines) TargetCrs: 3067");
    }
    auto plain = CreateShapeLayer(3);
    plain->SetName("plain");
    ShapeObjectImpl* bare = AddPolygon(*plain, {Square(0, 0, 1)});
    // A shape whose layer has no CRS at all is refused as well, not treated as matching.
    EXPECT_THROW(layer->GetIntersectedObjects({bare}), std::runtime_error);
}

TEST(HitTests, PointQueriesFindPolygonsThroughAnyRing) {
    auto layer = CreateShapeLayer(3);
    ShapeObjectImpl* donut = AddPolygon(*layer, {Square(0, 0, 10), Square(4, 4, 2)});
    // The points stand for the filled area, a corner, an edge and the middle of the hole. The last
    // one is found too: unlike HitTestPoint, this query does not leave out holes.
    for (const Point& p : {Point{1, 1, 0}, Point{0, 0, 0}, Point{5, 0, 0}, Point{5, 5, 0}}) {
        SCOPED_TRACE(p.x + p.y);
        EXPECT_EQ(layer->GetShapesInBoundingBox(Box2{{p.x, p.y}, {p.x, p.y}}), (std::vector<ShapeObjectImpl*>{donut}));
    }
    EXPECT_TRUE(layer->GetShapesInBoundingBox(Box2{{11, 5}, {11, 5}}).empty());
    auto other = CreateShapeLayer(3);
    // A shape that belongs to another layer gives -1, not an error.
    EXPECT_EQ(layer->IndexOf(AddPolygon(*other, {Square(0, 0, 1)})), -1);

    // Parallel overlapping segments never cross; segments meeting at an end point do.
    auto lines = CreateShapeLayer(2);
    lines->AddShapeObject(std::vector<Point>{{0, 0, 0}, {10, 0, 0}});
    const std::vector<Point> overlapping{{5, 0, 0}, {15, 0, 0}};
    EXPECT_TRUE(lines->HitTestLine(overlapping).empty());
    const std::vector<Point> touching{{10, 0, 0}, {10, 10, 0}};
    EXPECT_EQ(lines->HitTestLine(touching).size(), 1u);

    // Two hits on one shape give that shape once.
    auto points = CreateShapeLayer(1);
    // Both points are exactly 1 away from the origin. They have to tie, since only the nearest
    // distance is reported and a farther second point would give a single hit.
    ShapeObjectImpl* pair = points->AddShapeObject(std::vector<Point>{{1, 0, 0}, {-1, 0, 0}});
    std::vector<ShapeObjectImpl*> near;
    EXPECT_EQ(points->GetClosestShapes({0, 0, 0}, false, 2.0).size(), 2u);
    EXPECT_EQ(points->GetClosestShapeObjects({0, 0, 0}, near, false, 2.0), 1u);
    EXPECT_EQ(near.front(), pair);
}
