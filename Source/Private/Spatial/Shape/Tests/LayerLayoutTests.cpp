/*
 * Checks what a shape layer keeps when its layout is cloned, which differences make two layouts
 * unequal, and how the layer sums up its heights. The tests build their layers through one shared
 * helper, a point layer with two text columns and an identifier, so a comparison can change a
 * single aspect and expect inequality. Heights enter through a second helper that adds one-point
 * shapes.
 */
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;

namespace {

Core::Ptr<ShapeLayerImpl> PoleLayer() {
    auto layer = CreateShapeLayer(1);
    layer->SetName("Poles");
    for (const char* name : {"ID", "NAME"})
        Core::CallChecked([&](Core::IErrorCode** error) {
            return layer->AddAttributeHeader(name, static_cast<std::int32_t>(::Data::Structures::ValueType::String),
                                             error);
        });
    layer->SetIdentifierName("ID");
    return layer;
}

// The shape joins the layer empty and gets its point afterwards, so the height results depend on
// points added to a shape the layer already holds.
void AddPoint(ShapeLayerImpl& layer, double z) {
    ShapeObjectImpl* shape = layer.AddNewShapeObject();
    const Point point{1, 2, z};
    shape->AddPartPoints(&point, 1, false);
}

} // namespace

TEST(ShapeLayerLayout, CloneLayoutCopiesEverythingButTheShapes) {
    auto layer = PoleLayer();
    AddPoint(*layer, 0);
    auto copy = layer->CloneLayout();
    EXPECT_EQ(copy->GetShapeObjectCount(), 0);
    EXPECT_EQ(copy->GetGeometryType(), layer->GetGeometryType());
    EXPECT_STREQ(copy->GetName(), "Poles");
    EXPECT_STREQ(copy->GetIdentifierName(), "ID");
    EXPECT_EQ(copy->GetAttributeCount(), 2);
    EXPECT_TRUE(copy->HasSameLayout(layer.GetRaw()));
    EXPECT_TRUE(layer->HasSameLayout(copy.GetRaw()));
    EXPECT_FALSE(layer->HasSameLayout(nullptr));
}

TEST(ShapeLayerLayout, LayoutsDifferByColumnsKindAndIdentifier) {
    auto layer = PoleLayer();
    auto otherIdentifier = PoleLayer();
    otherIdentifier->SetIdentifierName("NAME");
    EXPECT_FALSE(layer->HasSameLayout(otherIdentifier.GetRaw()));
    // Columns and identifier repeat those of the point layer, which leaves the geometry type as
    // the difference under test.
    auto lines = CreateShapeLayer(2);
    for (const char* name : {"ID", "NAME"})
        Core::CallChecked([&](Core::IErrorCode** error) {
            return lines->AddAttributeHeader(name, static_cast<std::int32_t>(::Data::Structures::ValueType::String),
                                             error);
        });
    lines->SetIdentifierName("ID");
    EXPECT_FALSE(layer->HasSameLayout(lines.GetRaw()));
    auto renamed = PoleLayer();
    ASSERT_TRUE(renamed->RenameHeaderObject("NAME", "LABEL").Success);
    EXPECT_FALSE(layer->HasSameLayout(renamed.GetRaw()));
    EXPECT_FALSE(renamed->HasSameLayout(layer.GetRaw()));
    auto wider = PoleLayer();
    Core::CallChecked([&](Core::IErrorCode** error) {
        return wider->AddAttributeHeader("HEIGHT", static_cast<std::int32_t>(::Data::Structures::ValueType::Double),
                                         error);
    });
    EXPECT_FALSE(layer->HasSameLayout(wider.GetRaw()));
}

TEST(ShapeLayerLayout, LargestHeights) {
    auto layer = PoleLayer();
    // Without shapes the two results are the opposite ends of the double range, so a first height
    // replaces both. Heights 0, 12.5 and 3 then give largest 12.5 and smallest 0. The flag is
    // 0x1000 when empty, 0 with a lone height of 0, and 0x1000 again once 12.5 is there.
    EXPECT_EQ(layer->GetLargestZ(), std::numeric_limits<double>::lowest());
    EXPECT_EQ(layer->GetSmallestOfLargestZ(), std::numeric_limits<double>::max());
    EXPECT_EQ(layer->GetZFlag(), 0x1000);
    AddPoint(*layer, 0);
    EXPECT_EQ(layer->GetZFlag(), 0);
    AddPoint(*layer, 12.5);
    AddPoint(*layer, 3);
    EXPECT_EQ(layer->GetLargestZ(), 12.5);
    EXPECT_EQ(layer->GetSmallestOfLargestZ(), 0);
    EXPECT_EQ(layer->GetZFlag(), 0x1000);
}
