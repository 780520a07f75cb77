/*
 * Changes the type of a filled text column and checks what becomes of its values. Three shapes get
 * the texts "12", "abc" and "-7" through the name based setter, the layer then retypes the column
 * in one call, and the values are read back by name. Retyping a column that does not exist must
 * fail.
 */
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ValueType = ::Data::Structures::ValueType;

// Retyping converts every value; a value the new type rejects becomes Null and the
// other shapes convert as usual.
TEST(AttributeColumns, RetypeConvertsEveryValue) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("Poles");
    Core::CallChecked([&](Core::IErrorCode** error) {
        return layer->AddAttributeHeader("Code", static_cast<std::int32_t>(ValueType::String), error);
    });
    std::vector<ShapeObjectImpl*> shapes;
    // The text that cannot be converted stands in the middle, so the test also shows that the
    // conversion goes on after it.
    for (const char* text : {"12", "abc", "-7"}) {
        ShapeObjectImpl* shape = layer->AddNewShapeObject();
        const auto value = ::Data::Variant::FromString(text);
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("Code", &value, error); });
        shapes.push_back(shape);
    }
    // DataType 2 is Integer.
    EXPECT_TRUE(layer->ModifyHeaderObjectDataType("Code", 2).Success);
    std::vector<std::string> values;
    for (ShapeObjectImpl* shape : shapes) {
        ::Data::Variant value;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->GetAttributeVariantByNameOrAlias("Code", &value, error); });
        // Null is written as its own word, so a rejected value cannot be mistaken for a converted
        // number.
        values.push_back(value.GetType() == ValueType::Null ? "null" : std::to_string(value.ToInt64()));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"12", "null", "-7"}));
    EXPECT_FALSE(layer->ModifyHeaderObjectDataType("Missing", 2).Success);
}
