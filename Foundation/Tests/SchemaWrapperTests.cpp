// The value wrapper of layer schemas.

#include <Data/Exports.h>
#include <Data/Schema.h>
#include <Data/Uuid.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(SchemaWrapper, ADefaultSchemaIsUndefinedWithANewUuid) {
    // Two schemas are needed to show that the UUID is new each time, since a fixed one would also
    // pass the IsEmpty check.
    const Data::Schema first, second;
    EXPECT_EQ(first.GetTitle(), "Undefined");
    EXPECT_EQ(first.GetDescription(), "Undefined schema");
    EXPECT_EQ(first->GetColumnCount(), 0u);
    EXPECT_FALSE(Data::Uuid(first.GetUuid()).IsEmpty());
    EXPECT_NE(Data::Uuid(first.GetUuid()), Data::Uuid(second.GetUuid()));
    // Copying the wrapper copies a reference: both wrappers stand for the same schema object,
    // unlike ISchema::Clone, which makes a separate one.
    const Data::Schema copy = first;
    EXPECT_EQ(copy.GetInterface().GetRaw(), first.GetInterface().GetRaw());
}

TEST(SchemaWrapper, ParsesALayerSchemaDocument) {
    const Data::Schema schema = Data::Schema::Parse(Data::JsonDocument::Parse(
        R"({"schema":{"uuid":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9","title":"Roads","description":"Road layer","version":1}})"));
    EXPECT_EQ(schema.GetTitle(), "Roads");
    EXPECT_EQ(schema.GetDescription(), "Road layer");
    EXPECT_EQ(Data::Uuid(schema.GetUuid()).ToString(), "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
}

TEST(SchemaWrapper, ADocumentThatDoesNotValidateThrowsTheValidatorsText) {
    const Data::JsonDocument document = Data::JsonDocument::Parse(R"({"x":1})");
    Core::Ptr<Data::Interfaces::ISchema> raw;
    Core::Ptr<Core::IErrorCode> error;
    // The exported function is called first to get the validator's message, which the wrapper's
    // exception must then repeat word for word.
    EXPECT_FALSE(Data_ParseSchema(document.GetInterface().GetRaw(), raw.GetAddressOf(), error.GetAddressOf()));
    ASSERT_TRUE(error);
    try {
        Data::Schema::Parse(document);
        // Reached only when Parse did not throw.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), std::string(error->GetMessage(), error->GetLength()));
    }
    EXPECT_THROW(Data::Schema::Parse(Data::JsonDocument()), std::runtime_error);
}

} // namespace

namespace {

TEST(SchemaWrapper, TheAttributeFlagMakesTheAttributesEntry) {
    // The wrapper can be const and still be changed through, because the setter acts on the schema
    // object behind it.
    const Data::Schema schema;
    // A flag that was never set throws and does not read as false.
    EXPECT_THROW(schema.GetAttributeFlag("Icon"), std::runtime_error);
    schema.SetAttributeFlag("Icon", true);
    EXPECT_TRUE(schema.GetAttributeFlag("Icon"));
    EXPECT_EQ(schema->GetColumnCount(), 1u);
    // Setting false keeps the entry, so the column count stays at 1 and the flag can still be
    // read.
    schema.SetAttributeFlag("Icon", false);
    EXPECT_FALSE(schema.GetAttributeFlag("Icon"));
    EXPECT_EQ(schema->GetColumnCount(), 1u);
}

} // namespace
