/*
 * Checks how a layer's columns and values follow a data schema. Two ways of taking over a schema
 * are covered: attaching it and then reloading, which drops columns the schema lacks apart from
 * the identifier, and ApplySchema, which keeps them and adds the schema's own. A third test
 * attaches a schema with update expressions and runs them over the shapes. Each test creates its
 * shape before the schema arrives, so it also shows what happens to values that already exist.
 */
#include <ZR/Spatial/Rules/LayerRules.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/ExportsSchema.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ValueType = ::Data::Structures::ValueType;

namespace {

Core::Ptr<::Data::Interfaces::ISchema> NewSchema() {
    ::Data::Interfaces::ISchema* raw = nullptr;
    const ::Data::Structures::_UUID uuid{};
    Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateSchema(&uuid, "Poles", "", &raw, error); });
    return Core::Ptr<::Data::Interfaces::ISchema>::Adopt(raw);
}

void AddColumn(ShapeLayerImpl& layer, const char* name, ValueType type) {
    Core::CallChecked([&](Core::IErrorCode** error) {
        return layer.AddAttributeHeader(name, static_cast<std::int32_t>(type), error);
    });
}

// Names come back in header order, so the tests that compare them check the position of a column
// as well as its presence.
std::vector<std::string> Columns(ShapeLayerImpl& layer) {
    std::vector<std::string> names;
    for (const auto& header : layer.Information().Attributes.GetHeaders())
        names.emplace_back(header->GetName());
    return names;
}

::Data::Variant ValueOf(ShapeObjectImpl* shape, const char* name) {
    ::Data::Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->GetAttributeVariantByNameOrAlias(name, &value, error); });
    return value;
}

} // namespace

TEST(LayerSchema, ReloadMakesTheColumnsMatchTheSchema) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("Poles");
    AddColumn(*layer, "Id", ValueType::Int32);
    AddColumn(*layer, "X", ValueType::Double);
    AddColumn(*layer, "Y", ValueType::Double);
    // Neither Id nor Y is in the schema below. Being the identifier is what sets Id apart, and it
    // is the one of the two that survives the reload.
    layer->SetIdentifierName("Id");
    ShapeObjectImpl* shape = layer->AddNewShapeObject();
    const ::Data::Variant x(2.5);
    Core::CallChecked([&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("X", &x, error); });
    auto schema = NewSchema();
    Core::CallChecked([&](Core::IErrorCode** error) {
        return schema->AddColumn("X", static_cast<std::int32_t>(ValueType::Double), 12, 3, error);
    });
    Core::CallChecked([&](Core::IErrorCode** error) {
        return schema->AddColumn("Z", static_cast<std::int32_t>(ValueType::String), 20, 0, error);
    });
    Core::CallChecked([&](Core::IErrorCode** error) { return layer->SetAttributeSchema(schema.GetRaw(), error); });
    // Works from the schema attached just before. Y goes, X stays in place and Z is added at the
    // end, which turns Id, X, Y into Id, X, Z.
    layer->ReloadSchemaAttributes();
    EXPECT_EQ(Columns(*layer), (std::vector<std::string>{"Id", "X", "Z"}));
    // The value set before the reload must still be found under X once the columns around it have
    // changed.
    EXPECT_EQ(ValueOf(shape, "X").ToDouble(), 2.5);
    // The shape gets a value for the new column that already has the column's type, although
    // nothing was ever assigned to it.
    EXPECT_EQ(ValueOf(shape, "Z").GetType(), ValueType::String);
    EXPECT_EQ(shape->Values.size(), 3u);
}

TEST(LayerSchema, ExpressionsKeepBlanksInsideQuotedTexts) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("Poles");
    AddColumn(*layer, "H", ValueType::Double);
    AddColumn(*layer, "Twice", ValueType::Double);
    AddColumn(*layer, "Road", ValueType::String);
    AddColumn(*layer, "Broken", ValueType::Double);
    ShapeObjectImpl* shape = layer->AddNewShapeObject();
    const ::Data::Variant h(4.0);
    Core::CallChecked([&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("H", &h, error); });
    auto schema = NewSchema();
    for (const char* name : {"H", "Twice", "Road", "Broken"})
        Core::CallChecked([&](Core::IErrorCode** error) {
            // The schema declares all four columns as Double, even Road, whose layer column is
            // String; the result expected for Road is still its text.
            return schema->AddColumn(name, static_cast<std::int32_t>(ValueType::Double), -1, -1, error);
        });
    // With H = 4 this gives 4 * 2 + 1 = 9.
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return schema->SetUpdateExpression("Twice", "H * 2 + 1", error); });
    // The escaped quotes are part of the expression and mark a text. Its two blanks must both
    // survive, even if blanks elsewhere in an expression are removed.
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return schema->SetUpdateExpression("Road", "\"Main  Road\"", error); });
    // Q is not a column of the layer. The expression must not stop the run with an exception, and
    // the value of Broken still reads as 0.
    Core::CallChecked([&](Core::IErrorCode** error) { return schema->SetUpdateExpression("Broken", "Q * 2", error); });
    Core::CallChecked([&](Core::IErrorCode** error) { return layer->SetAttributeSchema(schema.GetRaw(), error); });
    ApplySchemaExpressions(*layer);
    EXPECT_EQ(ValueOf(shape, "Twice").ToDouble(), 9.0);
    EXPECT_EQ(ValueOf(shape, "Road").GetString(), "Main  Road");
    EXPECT_EQ(ValueOf(shape, "Broken").ToDouble(), 0.0);
}

TEST(LayerSchema, ApplyingASchemaAddsItsColumnsAndIdentifier) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("Poles");
    // This column is missing from the schema; it must stay, and stay in front of the columns that
    // are added.
    AddColumn(*layer, "Kept", ValueType::String);
    ShapeObjectImpl* shape = layer->AddNewShapeObject();
    auto schema = NewSchema();
    Core::CallChecked([&](Core::IErrorCode** error) {
        return schema->AddColumn("Pole", static_cast<std::int32_t>(ValueType::Int32), 10, 0, error);
    });
    Core::CallChecked([&](Core::IErrorCode** error) {
        return schema->AddColumn("Height", static_cast<std::int32_t>(ValueType::Double), 12, 3, error);
    });
    schema->SetIdentifierColumn("Pole");
    layer->ApplySchema(schema.GetRaw());
    EXPECT_EQ(Columns(*layer), (std::vector<std::string>{"Kept", "Pole", "Height"}));
    EXPECT_STREQ(layer->GetIdentifierName(), "Pole");
    // The shape was made when the layer had one column, so its value list has to grow with the two
    // new ones.
    EXPECT_EQ(shape->Values.size(), 3u);
    // Integer types come back as the widest integer of the attribute data type.
    EXPECT_EQ(layer->GetAttributeHeader("Pole")->GetDataType(), static_cast<std::int32_t>(ValueType::Int64));
    // The fallback of -1 differs from the expected 3, so the number can only come from the
    // property, which holds the decimals given to AddColumn.
    EXPECT_EQ(layer->GetHeaderObject("Height")->GetProperty("SHAPE_DECIMALS", -1), 3);
    Core::Ptr<::Data::Interfaces::ISchema> attached = layer->Information().Attributes.GetSchema();
    // The layer refers to the very schema object it was given, not to a copy.
    EXPECT_EQ(attached.GetRaw(), schema.GetRaw());
    EXPECT_THROW(layer->ApplySchema(nullptr), std::runtime_error);

    // This call takes an attribute type of the public API and not a ValueType, and the header must
    // report the ValueType that corresponds to it.
    auto* typed = layer->AddHeaderObject("When", ZR::Api::Spatial::AttributeTypes::DateTime);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetDataType(), static_cast<std::int32_t>(ValueType::DateTime));
}
