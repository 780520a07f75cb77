// Coordinate transformation of a layer: points, extent and spatial index follow the
// reference systems; a failure leaves the layer as it was.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <ZR/Spatial/Projection/Exports.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;
using Box2 = ShapeLayerImpl::Box2;

namespace {

// Gives null when the EPSG source cannot be created. Tests call it again for a code they already
// hold to get a reference that does not come from the stored one.
Core::Ptr<ZR::Interfaces::ICrs> Crs(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    if (!ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf(), nullptr))
        return nullptr;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    epsg->CreateCrs(code, crs.GetAddressOf());
    return crs;
}

// A line layer in EPSG:3794 around Ljubljana.
Core::Ptr<ShapeLayerImpl> SlovenianLayer(std::vector<Point> line) {
    auto layer = CreateShapeLayer(2);
    {
        // The scope ends with this block, so the source system is set after the insertion is over.
        ShapeInsertionScope scope(*layer);
        layer->InsertShapeObject(std::span(line));
    }
    // No target is set here, so the points stay exactly as passed in until a test sets one.
    layer->SetSourceCrs(Crs(3794).GetRaw());
    return layer;
}

} // namespace

TEST(Transformation, WrapperChoosesByCodesAndLinks) {
    auto slovenia = Crs(3794), wgs84 = Crs(4326), mercator = Crs(3857);
    ASSERT_TRUE(slovenia && wgs84 && mercator);
    EXPECT_TRUE(HasWgs84Link(wgs84.GetRaw()));
    EXPECT_TRUE(HasWgs84Link(mercator.GetRaw()));
    EXPECT_FALSE(HasWgs84Link(nullptr));
    // The two references come from separate calls; equal codes are enough for a no-op.
    EXPECT_TRUE(CreateCrsTransformation(slovenia.GetRaw(), Crs(3794).GetRaw()).IsNoOp());
    EXPECT_TRUE(CreateCrsTransformation(nullptr, wgs84.GetRaw()).IsNoOp());
    const CrsTransformationChoice direct = CreateCrsTransformation(wgs84.GetRaw(), mercator.GetRaw());
    EXPECT_FALSE(direct.IsNoOp());
    Point points[2] = {{0, 0, 5}, {15, 46, 7}};
    // The end pointer is one past the last point, as with iterators.
    direct.Transform(points, points + 2);
    EXPECT_NEAR(points[0].x, 0, 1e-6);
    // Web Mercator x is the earth radius times the longitude in radians: 6378137 * 15 * pi / 180 =
    // 1669792.36. This also shows that longitude is passed as x and latitude as y.
    EXPECT_NEAR(points[1].x, 1669792.36, 0.01);
    EXPECT_EQ(points[1].z, 7);
    // Built from null and false, this choice has no transformation to give, and asking for it
    // throws instead of returning null.
    const CrsTransformationChoice empty(nullptr, false);
    EXPECT_THROW(empty.GetTransformation(), std::runtime_error);
}

TEST(Transformation, TargetChangesMovePointsExtentAndIndex) {
    const std::vector<Point> line{{462000, 101000, 300}, {463000, 102000, 310}};
    auto layer = SlovenianLayer(line);
    auto slovenia = Crs(3794);
    // The points already are in the target system: stored without transformation.
    layer->SetTargetCrs(slovenia.GetRaw());
    // Pointers are compared, so the layer must hold the very object it was given.
    EXPECT_EQ(layer->GetTargetCrs(), slovenia.GetRaw());
    // The comparison is exact; even the rounding of a needless transformation would show.
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points, line);
    // The same code again keeps the stored object.
    layer->SetTargetCrs(Crs(3794).GetRaw());
    EXPECT_EQ(layer->GetTargetCrs(), slovenia.GetRaw());

    auto wgs84 = Crs(4326);
    layer->SetTargetCrs(wgs84.GetRaw());
    ShapeObjectImpl* shape = layer->GetShapeObjectAt(std::uint64_t{0});
    std::vector<Point> expected = line;
    // The expected points go through the same transformation as the layer's, so the next check can
    // ask for exact equality. The two after it compare with rough known degrees, longitude in x.
    CreateCrsTransformation(Crs(3794).GetRaw(), wgs84.GetRaw()).Transform(expected.data(), expected.data() + 2);
    EXPECT_EQ(shape->Parts[0].Points, expected);
    EXPECT_NEAR(shape->Parts[0].Points[0].x, 14.5, 0.1);
    EXPECT_NEAR(shape->Parts[0].Points[0].y, 46.05, 0.1);
    const Box2 extent = layer->GetExtent();
    EXPECT_EQ(extent.min.x, std::min(expected[0].x, expected[1].x));
    EXPECT_EQ(extent.max.y, std::max(expected[0].y, expected[1].y));
    EXPECT_EQ(shape->Box.min.x, extent.min.x);
    // The index must find the shape at its new place and, in the next check, no longer at its old
    // place in metres.
    EXPECT_EQ(layer->GetShapesInBoundingBox(extent).size(), 1u);
    EXPECT_TRUE(layer->GetShapesInBoundingBox(Box2{{461000, 100000}, {464000, 103000}}).empty());

    // Back to the source system: the points return (within rounding).
    layer->SetTargetCrs(Crs(3794).GetRaw());
    // The shape pointer fetched before this change is still used, so the setter must move the
    // points within the existing object. Two transformations have rounded them, hence the
    // tolerance.
    EXPECT_NEAR(shape->Parts[0].Points[1].x, 463000, 1e-6);
    EXPECT_NEAR(shape->Parts[0].Points[1].y, 102000, 1e-6);
    EXPECT_EQ(layer->GetShapesInBoundingBox(Box2{{461000, 100000}, {464000, 103000}}).size(), 1u);
}

TEST(Transformation, AFailureLeavesTheLayerAsItWas) {
    auto layer = CreateShapeLayer(1);
    // The second latitude, 95, lies beyond the pole and makes the transformation fail. The valid
    // point comes first, so a layer that changed its points one by one would be caught with the
    // first already moved.
    const std::vector<Point> points{{14.5, 46.0, 0}, {14.6, 95.0, 0}};
    {
        ShapeInsertionScope scope(*layer);
        for (const Point& p : points)
            layer->InsertShapeObject(std::span(&p, 1));
    }
    layer->SetSourceCrs(Crs(4326).GetRaw());
    // Taken by value before the failure, to compare with afterwards.
    const Box2 extent = layer->GetExtent();
    EXPECT_THROW(layer->SetTargetCrs(Crs(3794).GetRaw()), std::runtime_error);
    EXPECT_EQ(layer->GetTargetCrs(), nullptr);
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points[0], points[0]);
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{1})->Parts[0].Points[0], points[1]);
    EXPECT_EQ(layer->GetExtent(), extent);
    EXPECT_EQ(layer->GetSpatialIndex()->Count(), 2);
    // The box spans x 14.4 to 14.7 and y 45.9 to 96, so it covers both points in their original
    // coordinates.
    EXPECT_EQ(layer->GetShapesInBoundingBox(Box2{{14.4, 45.9}, {14.7, 96}}).size(), 2u);
}

TEST(Transformation, SettersWithoutShapesOrTargetOnlyStore) {
    auto empty = CreateShapeLayer(1);
    empty->SetSourceCrs(Crs(3794).GetRaw());
    empty->SetTargetCrs(Crs(4326).GetRaw());
    EXPECT_EQ(empty->GetTargetCrs()->GetSrsId(), 4326);

    const std::vector<Point> line{{462000, 101000, 0}, {463000, 102000, 0}};
    auto layer = SlovenianLayer(line);
    // Without a target there is nothing to transform to: a new source only changes what the stored
    // numbers mean, and they stay the same.
    layer->SetSourceCrs(Crs(3912).GetRaw());
    EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3912);
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points, line);
}

TEST(Transformation, AChoiceIsRefilled) {
    auto wgs84 = Crs(4326), mercator = Crs(3857);
    CrsTransformationChoice choice(nullptr, true);
    CreateCrsTransformation(choice, wgs84.GetRaw(), mercator.GetRaw());
    EXPECT_FALSE(choice.IsNoOp());
    EXPECT_TRUE(choice.HasTransformation());
    // The choice still holds the transformation from the first fill. The refill must replace it,
    // or the point below would move.
    CreateCrsTransformation(choice, nullptr, mercator.GetRaw());
    EXPECT_TRUE(choice.IsNoOp());
    Point p{1, 2, 3};
    choice.Transform(&p, &p + 1);
    EXPECT_EQ(p, (Point{1, 2, 3}));
}
