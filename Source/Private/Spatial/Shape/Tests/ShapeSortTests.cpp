/*
 * Checks how a shape layer sorts its shapes by the values of one attribute. RankedLayer builds a
 * point layer in which each shape carries a rank and a letter, the sort reorders the layer, and
 * Tags reads the letters back in index order, so one short string shows the whole arrangement. The
 * sorts in a test work on the same layer one after another, so each starts from the order the
 * previous one left.
 */
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>
#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ValueType = ::Data::Structures::ValueType;

namespace {

// A point layer with an Int32 column "Rank" and a String column "Tag", one shape per pair.
Core::Ptr<ShapeLayerImpl> RankedLayer(const std::vector<std::pair<std::int32_t, std::string>>& rows) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("Poles");
    Core::CallChecked([&](Core::IErrorCode** error) {
        return layer->AddAttributeHeader("Rank", static_cast<std::int32_t>(ValueType::Int32), error);
    });
    Core::CallChecked([&](Core::IErrorCode** error) {
        return layer->AddAttributeHeader("Tag", static_cast<std::int32_t>(ValueType::String), error);
    });
    for (const auto& [rank, tag] : rows) {
        // The layer owns the new shape; the pointer is used here to fill in its point and its two
        // values.
        ShapeObjectImpl* shape = layer->AddNewShapeObject();
        const ShapeLayerImpl::Point point{1, 2, 0};
        shape->AddPartPoints(&point, 1, false);
        const ::Data::Variant r(rank);
        const auto t = ::Data::Variant::FromString(tag);
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("Rank", &r, error); });
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("Tag", &t, error); });
    }
    return layer;
}

// Joins the Tag values by index. It also checks that IndexOf gives each shape its current
// position, so a sort that moved shapes but left their lookup behind would fail here as well.
std::string Tags(ShapeLayerImpl& layer) {
    std::string text;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ::Data::Variant value;
        ShapeObjectImpl* shape = layer.GetShapeObject(static_cast<std::uint64_t>(i));
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->GetAttributeVariantByNameOrAlias("Tag", &value, error); });
        text += value.GetString();
        EXPECT_EQ(layer.IndexOf(shape), i);
    }
    return text;
}

} // namespace

TEST(ShapeLayerSort, OrdersByValueAndKeepsEqualValuesInPlace) {
    auto layer = RankedLayer({{3, "a"}, {1, "b"}, {2, "c"}, {1, "d"}, {3, "e"}, {2, "f"}});
    layer->SortShapes("Rank", false);
    // Rank 1 is held by b and d, rank 2 by c and f, rank 3 by a and e; each pair stays in
    // insertion order.
    EXPECT_EQ(Tags(*layer), "bdcfae");
    layer->SortShapes("rank", true);
    // Descending is not the ascending result reversed, which would read "eafcdb": equal ranks
    // still keep their order. The column is also found as "rank".
    EXPECT_EQ(Tags(*layer), "aecfbd");
    // Every run gives the same order.
    for (int i = 0; i < 3; ++i) {
        layer->SortShapes("Rank", false);
        EXPECT_EQ(Tags(*layer), "bdcfae");
    }
    layer->SortShapes("Tag", true);
    EXPECT_EQ(Tags(*layer), "fedcba");
}

TEST(ShapeLayerSort, UnknownColumnThrowsAndKeepsTheOrder) {
    auto layer = RankedLayer({{3, "a"}, {1, "b"}});
    // The column is looked up before anything moves. Unlike the calls that take an error pointer,
    // SortShapes throws directly, and the message names the layer as RankedLayer set it.
    ZR_EXPECT_THROW_MESSAGE(layer->SortShapes("Height", false), "Layer Poles does not contain attribute Height");
    EXPECT_EQ(Tags(*layer), "ab");
}
