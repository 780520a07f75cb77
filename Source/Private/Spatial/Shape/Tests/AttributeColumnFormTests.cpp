/*
 * Checks how a layer adds, copies, finds and removes attribute columns, and how the identifier
 * column is protected. Each test builds a small point layer, changes its columns and then reads
 * back the headers, the result messages and the number of values on the shapes. Shapes must hold
 * one value per column, so column changes are also checked on them. The modified flag is cleared
 * before the steps whose effect on it is tested.
 */
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

using ZR::Spatial::Shape::impl::AttributeHeader;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ValueType = ::Data::Structures::ValueType;
namespace Types = ZR::Api::Spatial::AttributeTypes;

namespace {

Core::Ptr<ShapeLayerImpl> LayerWithShapes(int count) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("Poles");
    for (int i = 0; i < count; ++i) {
        ShapeObjectImpl* shape = layer->AddNewShapeObject();
        const ShapeLayerImpl::Point point{1.0 * i, 2, 0};
        shape->AddPartPoints(&point, 1, false);
    }
    // Building the layer may itself mark it as modified, so the flag is cleared last. A test that
    // later finds it set knows its own call did that.
    layer->SetModified(false);
    return layer;
}

} // namespace

TEST(AttributeColumnForms, AddCopyAndRemove) {
    auto layer = LayerWithShapes(3);
    AttributeHeader* height = layer->AddHeaderObject("Height", Types::Double, 10, 2);
    ASSERT_NE(height, nullptr);
    EXPECT_TRUE(layer->IsModified());
    EXPECT_EQ(height->GetProperty("SHAPE_WIDTH", -1), 10);
    EXPECT_EQ(height->GetProperty("SHAPE_DECIMALS", -1), 2);
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(layer->GetShapeObject(static_cast<std::uint64_t>(i))->Values.size(), 1u);
    // The same name again returns the column unchanged.
    EXPECT_EQ(layer->AddHeaderObject("height", Types::String, 5, 0), height);
    EXPECT_EQ(height->GetDataType(), static_cast<std::int32_t>(ValueType::Double));

    // A copy into another layer keeps type and properties.
    auto other = LayerWithShapes(2);
    // The cast selects the overload that copies a foreign header. The result belongs to the other
    // layer and is a separate column.
    AttributeHeader* copy = other->AddHeaderObject(static_cast<const ZR::Interfaces::IAttributeHeader*>(height));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Height");
    EXPECT_EQ(copy->GetDataType(), height->GetDataType());
    EXPECT_EQ(copy->GetProperty("SHAPE_WIDTH", -1), 10);
    // A null source gives null and adds nothing, so the count below stays at 1.
    EXPECT_EQ(other->AddHeaderObject(static_cast<const ZR::Interfaces::IAttributeHeader*>(nullptr)), nullptr);
    EXPECT_EQ(other->GetHeaderObjectCount(), 1);
    EXPECT_TRUE(other->ContainsHeaderObject("HEIGHT"));

    // An untyped column gets the first real type asked for; Null leaves it untyped.
    AttributeHeader* open = layer->AddHeaderObject("Open", static_cast<std::int32_t>(ValueType::Null));
    EXPECT_EQ(layer->AddHeaderObject("Open", Types::Null, 0, 0), open);
    EXPECT_EQ(open->GetDataType(), static_cast<std::int32_t>(ValueType::Null));
    layer->AddHeaderObject("Open", Types::Integer, 0, 0);
    EXPECT_NE(open->GetDataType(), static_cast<std::int32_t>(ValueType::Null));

    // The identifier column is refused by name but removed through the column form.
    layer->SetIdentifierName("Height");
    EXPECT_EQ(layer->RemoveHeaderObject("HEIGHT").Message, "Attribute is marked as ID. Cannot remove! Height");
    EXPECT_TRUE(layer->RemoveHeaderObject(height).Success);
    EXPECT_FALSE(layer->ContainsHeaderObject("Height"));
    // Each shape had values for Height and Open; removing Height leaves one.
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(layer->GetShapeObject(static_cast<std::uint64_t>(i))->Values.size(), 1u);
}

TEST(AttributeColumnForms, IdentifierAttribute) {
    auto layer = LayerWithShapes(1);
    layer->AddHeaderObject("ID", Types::Integer, 10, 0);
    layer->SetIdentifierName("ID");
    // The identifier is compared without regard to case, so "id" is refused for the column "ID".
    EXPECT_FALSE(layer->RemoveHeaderObject("id").Success);
    try {
        layer->SetIdentifierName("Missing");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Layer [Poles] does not contain any attribute named Missing");
    }
    // The failed call leaves the earlier identifier in place.
    EXPECT_STREQ(layer->GetIdentifierName(), "ID");
    // An empty name clears the identifier and so lifts the protection; the same removal that
    // failed above now succeeds.
    layer->SetIdentifierName("");
    EXPECT_STREQ(layer->GetIdentifierName(), "");
    EXPECT_TRUE(layer->RemoveHeaderObject("id").Success);
    // A name that does not exist fails and still marks the layer modified.
    layer->SetModified(false);
    EXPECT_FALSE(layer->RemoveHeaderObject("Nothing").Success);
    EXPECT_TRUE(layer->IsModified());
}
