/*
 * Evaluates filter nodes against rows and against bare shapes, and checks which pass, which fail
 * and which raise an error. SquareLayer makes the query geometry, Row gathers the named values a
 * filter looks up, and Passes runs the filter on them, with a reported error coming out as an
 * exception. The last test applies filters without a row, their spatial side apart from their
 * attributes, and widens a search box by their extents.
 */
#include <ZR/Spatial/Relations/ShapeFilters.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <ZR/Spatial/Exports.h>
#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Interfaces::IFilter;
namespace Op = ZR::Spatial::Shape::SpatialOperation;

namespace {

Core::Ptr<ShapeLayerImpl> SquareLayer(double size) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    auto* shape = layer->AddNewShapeObject();
    const std::vector<ShapeLayerImpl::Point> ring{{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}, {0, 0, 0}};
    shape->AddPartPoints(ring.data(), static_cast<std::int32_t>(ring.size()), false);
    layer->RecalculateExtent();
    return layer;
}

::Data::Variant LayerValue(const Core::Ptr<ShapeLayerImpl>& layer) {
    return ::Data::Variant(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()));
}

struct Row {
    Core::Ptr<::Data::Interfaces::IVariantDictionary> Dictionary;
    Row() {
        ::Data::Interfaces::IVariantDictionary* raw = nullptr;
        Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateVariantDictionary(&raw, error); });
        Dictionary = Core::Ptr<::Data::Interfaces::IVariantDictionary>::Adopt(raw);
    }
    // Returning the row itself lets a test build it inside the call to Passes; the temporary lives
    // until that whole expression ends.
    Row& Set(const char* name, const ::Data::Variant& value) {
        const auto key = ::Data::Variant::FromString(name);
        Core::CallChecked([&](Core::IErrorCode** error) { return Dictionary->Add(&key, &value, error); });
        return *this;
    }
};

bool Passes(const Core::Ptr<IFilter>& filter, const Row& row) {
    return Core::CallChecked(
        [&](Core::IErrorCode** error) { return filter->Evaluate(row.Dictionary.GetRaw(), error); });
}

} // namespace

TEST(ShapeFilters, SpatialNodesOnRows) {
    auto query = SquareLayer(2);
    Core::Ptr<IFilter> filter;
    CreateSpatialFilter(filter, "geom", Op::Intersects, LayerValue(query));
    EXPECT_TRUE(Passes(filter, Row().Set("geom", ::Data::Variant::FromString("POINT(1 1)"))));
    // The point lies on the square's right edge, x = 2, so the boundary counts as meeting.
    EXPECT_TRUE(Passes(filter, Row().Set("geom", ::Data::Variant::FromString("POINT(2 1)"))));
    EXPECT_FALSE(Passes(filter, Row().Set("geom", ::Data::Variant::FromString("POINT(3 1)"))));
    // A row without the geometry is a plain false here, while the box filter in the next test
    // throws for it.
    EXPECT_FALSE(Passes(filter, Row()));
    Core::Ptr<IFilter> bad;
    // An unknown operation code is accepted on creation and reported at the first evaluation.
    CreateSpatialFilter(bad, "geom", 4104, LayerValue(query));
    ZR_EXPECT_THROW_MESSAGE(Passes(bad, Row().Set("geom", ::Data::Variant::FromString("POINT(1 1)"))),
                            "Filter did not match any operation");
    // A query layer without shapes is refused at creation already, so the filter is never
    // evaluated.
    auto empty = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    Core::Ptr<IFilter> none;
    EXPECT_THROW(CreateSpatialFilter(none, "geom", Op::Intersects, LayerValue(empty)), std::runtime_error);
}

TEST(ShapeFilters, IncludeExistsNullAndBox) {
    const auto exclude = CreateIncludeFilter(false);
    EXPECT_FALSE(Passes(exclude, Row()));
    // Negate changes the filter in place, so the same object gives the opposite answer from here
    // on.
    Core::CallChecked([&](Core::IErrorCode** error) { return exclude->Negate(error); });
    EXPECT_TRUE(Passes(exclude, Row()));
    const auto exists = CreateExistsFilter("H", true);
    EXPECT_TRUE(Passes(exists, Row().Set("H", ::Data::Variant(1.0))));
    Core::CallChecked([&](Core::IErrorCode** error) { return exists->Negate(error); });
    EXPECT_FALSE(Passes(exists, Row().Set("H", ::Data::Variant(1.0))));
    const auto isNull = CreateNullFilter("H", true);
    EXPECT_TRUE(Passes(isNull, Row()));
    // A key that is absent and a key holding an empty value both count as null.
    EXPECT_TRUE(Passes(isNull, Row().Set("H", ::Data::Variant())));
    EXPECT_FALSE(Passes(isNull, Row().Set("H", ::Data::Variant(2.0))));
    const auto notNull = CreateNullFilter("H", false);
    EXPECT_FALSE(Passes(notNull, Row()));
    EXPECT_TRUE(Passes(notNull, Row().Set("H", ::Data::Variant(2.0))));

    ZR::Interfaces::IBoundingBox2d* rawBox = nullptr;
    ASSERT_TRUE(ZRSpatial_CreateBoundingBox2d(&rawBox));
    auto box = Core::Ptr<ZR::Interfaces::IBoundingBox2d>::Adopt(rawBox);
    // The box and the square from 0 to 2 share just the corner (2, 2), which is enough to pass.
    const ZR::Interfaces::IBoundingBox2d::Box corner{{2, 2}, {5, 5}};
    box->SetBox(&corner);
    const auto bbox = CreateBboxFilter("geom", box.GetRaw());
    auto shapes = SquareLayer(2);
    const ::Data::Variant shape(Core::Ptr<ZR::Interfaces::IShapeObject>(shapes->GetShapeObject(std::int32_t{0})));
    EXPECT_TRUE(Passes(bbox, Row().Set("geom", shape)));
    EXPECT_THROW(Passes(bbox, Row()), std::runtime_error);
    // A "geom" that is no shape is an error.
    EXPECT_THROW(Passes(bbox, Row().Set("geom", ::Data::Variant(1.0))), std::runtime_error);
    EXPECT_THROW(Passes(bbox, Row().Set("geom", LayerValue(shapes))), std::runtime_error);
}

TEST(ShapeFilters, TreesOnShapes) {
    auto query = SquareLayer(2);
    Core::Ptr<IFilter> spatial;
    CreateSpatialFilter(spatial, "geom", Op::Intersects, LayerValue(query));
    const std::vector<ShapePart> inside{ShapePart(std::vector<ShapePart::Point>{{1, 1, 0}})};
    const std::vector<ShapePart> outside{ShapePart(std::vector<ShapePart::Point>{{5, 5, 0}})};
    EXPECT_TRUE(EvaluateSpatialOnShape(spatial.GetRaw(), 1, inside));
    EXPECT_FALSE(EvaluateSpatialOnShape(spatial.GetRaw(), 1, outside));
    const auto comparison = Core::MakeObject<ZR::Data::impl::FilterImpl>("H", 2, ::Data::Variant(10.0));
    // An attribute comparison has no say in the spatial pass and yields true, even for a shape
    // outside the query; the spatial filter does the same in the attribute pass below.
    EXPECT_TRUE(EvaluateSpatialOnShape(comparison.GetRaw(), 1, outside));
    EXPECT_TRUE(EvaluateAttributesOnShape(spatial.GetRaw(), {}));
    const std::map<std::string, ::Data::Variant> high{{"H", ::Data::Variant(12.0)}}, low{{"H", ::Data::Variant(3.0)}};
    EXPECT_TRUE(EvaluateAttributesOnShape(comparison.GetRaw(), high));
    EXPECT_FALSE(EvaluateAttributesOnShape(comparison.GetRaw(), low));
    // The filter that rejects a row in the test above does not reject a shape here.
    EXPECT_TRUE(EvaluateAttributesOnShape(CreateIncludeFilter(false).GetRaw(), low));

    // The box 10 to 11 is joined with the query square 0 to 2: the minimum falls to 0, and the
    // maximum stays 11 because 2 is less.
    double minX = 10, minY = 10, maxX = 11, maxY = 11;
    ExtendByFilterExtents(spatial.GetRaw(), minX, minY, maxX, maxY);
    EXPECT_EQ(minX, 0);
    EXPECT_EQ(maxX, 11);
    Core::Ptr<IFilter> disjoint;
    // A disjoint node can match shapes anywhere, so its extent must not steer the search. Neither
    // its square (c would be 50) nor the intersecting branch added to it (a would be 0) moves the
    // box.
    CreateSpatialFilter(disjoint, "geom", Op::Disjoint, LayerValue(SquareLayer(50)));
    Core::CallChecked([&](Core::IErrorCode** error) { return disjoint->AddOrFilter(spatial.GetRaw(), error); });
    double a = 10, b = 10, c = 11, d = 11;
    ExtendByFilterExtents(disjoint.GetRaw(), a, b, c, d);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(c, 11);
}
