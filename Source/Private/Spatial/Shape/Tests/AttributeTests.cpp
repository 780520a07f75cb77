// Attribute headers, the attribute table and attribute values.
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>

#include <gtest/gtest.h>

using namespace ZR::Spatial::Shape;
using ::Data::Structures::ValueType;
namespace AttributeTypes = ZR::Api::Spatial::AttributeTypes;

namespace {

// The header and table calls take plain integers, so the enum has to be cast. Attribute types are
// a separate numbering; passing one where the other is expected would compile and select a wrong
// type.
constexpr std::int32_t Type(ValueType type) { return static_cast<std::int32_t>(type); }

} // namespace

// The two mappings are not inverses. Integer maps to Int64, but Byte also maps back to Integer,
// and DoubleArray becomes Array, which maps back to ByteArray. A round trip can therefore change a
// type.
TEST(AttributeTypes, NamesAndMappings) {
    EXPECT_EQ(DataTypeName(3), "Double");
    // Numbers outside the name table, on either side, give "Invalid" instead of reading past it.
    EXPECT_EQ(DataTypeName(10), "Invalid");
    EXPECT_EQ(DataTypeName(-1), "Invalid");
    EXPECT_EQ(AttributeTypeToValueType(AttributeTypes::Integer), Type(ValueType::Int64));
    EXPECT_EQ(AttributeTypeToValueType(AttributeTypes::DoubleArray), Type(ValueType::Array));
    EXPECT_EQ(AttributeTypeToValueType(42), Type(ValueType::Invalid));
    EXPECT_EQ(ValueTypeToAttributeType(Type(ValueType::Byte)), AttributeTypes::Integer);
    EXPECT_EQ(ValueTypeToAttributeType(Type(ValueType::Array)), AttributeTypes::ByteArray);
    // Value types without an attribute type give -1, so callers have to test for it before using
    // the result.
    EXPECT_EQ(ValueTypeToAttributeType(Type(ValueType::Float)), -1);
    EXPECT_EQ(ValueTypeToAttributeType(Type(ValueType::Int128)), -1);
}

TEST(AttributeTypes, DefaultValues) {
    EXPECT_EQ(MakeDefaultValue(Type(ValueType::Int32)).GetType(), ValueType::Int32);
    EXPECT_EQ(MakeDefaultValue(Type(ValueType::Bool)).ToBool(), false);
    EXPECT_EQ(MakeDefaultValue(Type(ValueType::String)).GetString(), "");
    // Document and date defaults hold a real object, not only the type tag, so a fresh value can
    // be used without a null check. The IObject default at the end is the exception and counts as
    // empty.
    auto json = MakeDefaultValue(Type(ValueType::JsonDocument));
    ASSERT_EQ(json.GetType(), ValueType::JsonDocument);
    ASSERT_NE(json.GetJsonDocument(), nullptr);
    auto time = MakeDefaultValue(Type(ValueType::DateTime));
    ASSERT_NE(time.GetDateTime(), nullptr);
    auto xml = MakeDefaultValue(Type(ValueType::XmlDocument));
    ASSERT_NE(xml.GetXmlDocument(), nullptr);
    EXPECT_EQ(MakeDefaultValue(Type(ValueType::ObjectList)).GetType(), ValueType::ObjectList);
    EXPECT_EQ(MakeDefaultValue(Type(ValueType::StringList)).GetType(), ValueType::StringList);
    EXPECT_TRUE(::Data::Structures::IsNullOrEmpty(MakeDefaultValue(Type(ValueType::IObject))));
}

TEST(AttributeHeader, PropertiesByConstructor) {
    Core::Ptr<impl::AttributeHeader> doubleHeader =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("D", Type(ValueType::Double)));
    // The fallbacks passed here differ from the expected results, so a match proves that the
    // constructor stored the property. The -7 two lines below shows the other case: a missing
    // property returns the fallback.
    EXPECT_EQ(doubleHeader->GetProperty("SHAPE_WIDTH", 0), 9);
    EXPECT_EQ(doubleHeader->GetProperty("SHAPE_DECIMALS", 0), 10);
    EXPECT_EQ(doubleHeader->GetProperty("TEXT_LENGTH", -7), -7);
    Core::Ptr<impl::AttributeHeader> text =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("T", Type(ValueType::String)));
    EXPECT_EQ(text->GetProperty("TEXT_LENGTH", 0), 254);
    Core::Ptr<impl::AttributeHeader> json =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("J", Type(ValueType::JsonDocument)));
    // Here -1 is a stored value, not a missing one; otherwise the call would return its fallback
    // of 0.
    EXPECT_EQ(json->GetProperty("SHAPE_WIDTH", 0), -1);
    EXPECT_EQ(json->GetProperty("TEXT_LENGTH", -7), -7);
    Core::Ptr<impl::AttributeHeader> sized =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("S", AttributeTypes::String, 40, 0));
    // This constructor reads its number as an attribute type and converts it to a value type. For
    // a text column the width argument ends up as the text length, here 40.
    EXPECT_EQ(sized->GetDataType(), Type(ValueType::String));
    EXPECT_EQ(sized->GetProperty("TEXT_LENGTH", 0), 40);
    // The separate type DbfFieldType selects another constructor, so 16 is read as a field type
    // and not as a value type. An unknown field type such as 99 still builds a header, but one of
    // type Invalid.
    Core::Ptr<impl::AttributeHeader> dbf =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("Day", DbfFieldType{16}, 8, 0));
    EXPECT_EQ(dbf->GetDataType(), Type(ValueType::DateTime));
    Core::Ptr<impl::AttributeHeader> unknown =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("X", DbfFieldType{99}, 8, 0));
    EXPECT_EQ(unknown->GetDataType(), Type(ValueType::Invalid));
    Core::Ptr<impl::AttributeHeader> floating =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("F", Type(ValueType::Float)));
    // The header accepts Float, yet Float has no attribute type: the mapping gives -1, and the
    // name of -1 is "Invalid".
    EXPECT_EQ(DataTypeName(ValueTypeToAttributeType(floating->GetDataType())), "Invalid");
}

TEST(AttributeHeader, SetPropertiesStoresPairsUntilAnOddItem) {
    Core::Ptr<impl::AttributeHeader> header =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("A", Type(ValueType::Int32)));
    Core::Ptr<::Data::Interfaces::IVariantList> list;
    ASSERT_TRUE(Data_CreateVariantList(list.GetAddressOf()));
    ::Data::Variant key = ::Data::Variant::FromString("K"), value(std::int32_t{5}),
                    odd = ::Data::Variant::FromString("L");
    // The list alternates keys and values. "L" has no partner, so reading its value runs past the
    // end.
    list->Add(&key);
    list->Add(&value);
    list->Add(&odd);
    Core::ErrorCode error;
    EXPECT_FALSE(header->SetProperties(list.GetRaw(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "ObjectList index out of bounds");
    // Pairs are stored as they are read and are not taken back on failure, so "K" is set although
    // the call returned false. Callers cannot assume an unchanged header after an error.
    EXPECT_EQ(header->GetProperty("K", 0), 5);
    Core::Ptr<::Data::Interfaces::IVariantList> out;
    ASSERT_TRUE(header->GetProperties(out.GetAddressOf(), nullptr));
    // The output is flat as well: six items make three pairs, namely K with 5 and two that the
    // header already had.
    EXPECT_EQ(out->GetCount(), 6u);
    Core::ErrorCode nullList;
    EXPECT_FALSE(header->SetProperties(nullptr, nullList.GetAddressOf()));
    EXPECT_EQ(nullList.GetMessage(), "Pointer of struct Data::Interfaces::IVariantList must not be null!");
}

TEST(AttributeHeader, CheckValueType) {
    Core::Ptr<impl::AttributeHeader> integer =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("Count", Type(ValueType::Int64)));
    // The check asks whether a value is acceptable, not whether its type is identical: a Double
    // passes for an Int64 column.
    EXPECT_TRUE(integer->CheckValueType(::Data::Variant(2.5)).first);
    EXPECT_FALSE(integer->CheckValueType(::Data::Variant()).first);
    const auto text = integer->CheckValueType(::Data::Variant::FromString("x"));
    EXPECT_FALSE(text.first);
    // The message names the column in lower case and uses attribute type names, so Int64 appears
    // as Integer.
    EXPECT_EQ(text.second, "Type mismatch! Attribute [count]::[Integer]; Value [x]::[String]");
    Core::Ptr<impl::AttributeHeader> string =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("Name", Type(ValueType::String)));
    EXPECT_TRUE(string->CheckValueType(::Data::Variant::FromString("x")).first);
    // Null is refused for each of these column types. A value slot can still hold Null after a
    // failed conversion, so this check is stricter than storage.
    for (auto type : {ValueType::Int32, ValueType::String, ValueType::DateTime, ValueType::Array})
        EXPECT_FALSE(Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("N", Type(type)))
                         ->CheckValueType(::Data::Variant())
                         .first);
}

TEST(AttributeObject, NamesIgnoreCaseAliasesDoNot) {
    impl::AttributeObject table;
    impl::AttributeHeader* name = table.AddHeaderObject("Name", Type(ValueType::String));
    EXPECT_EQ(table.FindAttribute("NAME"), name);
    // Adding a name that differs only in case returns the existing header, even with another type
    // asked for, and the count stays at 1.
    EXPECT_EQ(table.AddHeaderObject("NAME", Type(ValueType::Int32)), name);
    EXPECT_EQ(table.GetCount(), 1u);
    impl::AttributeHeader* height = table.AddHeaderObject("Height", Type(ValueType::Double));
    EXPECT_TRUE(table.AddAlias(height, "Foo"));
    EXPECT_EQ(table.FindAttribute("Foo"), height);
    EXPECT_EQ(table.FindAttribute("foo"), nullptr);
    // A name always wins over an alias of the same text.
    EXPECT_TRUE(table.AddAlias(height, "name"));
    EXPECT_EQ(table.FindAttribute("name"), name);
    EXPECT_FALSE(table.AddAlias(nullptr, "x"));
    EXPECT_TRUE(table.RemoveAlias("Foo"));
    EXPECT_FALSE(table.RemoveAlias("Foo"));
    // A header is resolved to itself if the table owns it, otherwise to the column of the same
    // name, ignoring case. IndexOf makes no such match by name and throws for a header it does not
    // own, so a foreign header has to be resolved first.
    EXPECT_EQ(table.ResolveHeaderObject(height), height);
    Core::Ptr<impl::AttributeHeader> foreign =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("HEIGHT", Type(ValueType::Double)));
    EXPECT_EQ(table.ResolveHeaderObject(foreign.GetRaw()), height);
    EXPECT_THROW(table.IndexOf(foreign.GetRaw()), std::out_of_range);
    EXPECT_THROW(table.At("nothing"), std::out_of_range);
}

TEST(AttributeObject, RemovingKeepsPositionsAndOtherAliases) {
    impl::AttributeObject table;
    impl::AttributeHeader* a = table.AddHeaderObject("a", Type(ValueType::Int32));
    impl::AttributeHeader* b = table.AddHeaderObject("b", Type(ValueType::Int32));
    impl::AttributeHeader* c = table.AddHeaderObject("c", Type(ValueType::Int32));
    table.AddAlias(a, "first");
    table.AddAlias(b, "second");
    table.AddAlias(c, "third");
    // Removing b moves c from position 2 to 1, so saved positions go stale after a removal.
    // Aliases are tied to their header: "third" still exists after the shift, and only b's own
    // alias goes.
    EXPECT_TRUE(table.RemoveHeaderObject(std::string_view("B")).Success);
    EXPECT_EQ(table.IndexOf(a), 0);
    EXPECT_EQ(table.IndexOf(c), 1);
    EXPECT_FALSE(table.HasAlias("second"));
    EXPECT_TRUE(table.HasAlias("first"));
    EXPECT_TRUE(table.HasAlias("third"));
    EXPECT_EQ(table.RemoveHeaderObject(std::string_view("b")).Message, "Key (b) does not exist in current object!");
    EXPECT_EQ(table.RemoveHeaderObject(std::size_t{5}).Message, "Index out of bounds!");
    // The pointer form needs a variable because it takes the pointer by reference. A null pointer
    // is reported as a failure, not followed.
    impl::AttributeHeader* none = nullptr;
    EXPECT_EQ(table.RemoveHeaderObject(none).Message, "Nullptr!");
    EXPECT_TRUE(table.RemoveHeaderObject(a).Success);
    // Removal clears the caller's pointer, so it is not left pointing at a header the table has
    // given up. Other copies of that pointer are not reset.
    EXPECT_EQ(a, nullptr);
}

TEST(AttributeObject, RenameAndRetype) {
    impl::AttributeObject table;
    table.AddHeaderObject("a", Type(ValueType::Int64));
    // The uniqueness test ignores case and also meets the column being renamed, so a change of
    // case alone is refused.
    EXPECT_EQ(
        table.RenameHeaderObject("a", "A").Message,
        "Param newName is invalid! Attribute A already exists. Name must be unique! Rename failed for attribute a");
    // A name made only of spaces is refused, and the message repeats those spaces.
    EXPECT_EQ(table.RenameHeaderObject("a", "  ").Message, "Invalid size for new name   !");
    EXPECT_EQ(table.RenameHeaderObject("zz", "b").Message, "Param oldName is invalid! Attribute zz does not exists.");
    // Spaces around a name with other characters are kept, so the column can be found only with
    // them. Case still does not matter, as the lookup of " B " shows.
    EXPECT_TRUE(table.RenameHeaderObject("a", " b ").Success);
    ASSERT_NE(table.FindAttribute(" b "), nullptr);
    EXPECT_STREQ(table.FindAttribute(" B ")->GetName(), " b ");
    // The argument is an attribute type and is converted before comparing. Integer becomes Int64,
    // which the column already has, so the call reports a failure instead of doing nothing
    // silently.
    EXPECT_EQ(table.ModifyHeaderObjectDataType(" b ", AttributeTypes::Integer).Message,
              "New data type is of existing type. No need to modify anything.");
    EXPECT_TRUE(table.ModifyHeaderObjectDataType(" b ", AttributeTypes::String).Success);
    EXPECT_EQ(table.FindAttribute(" b ")->GetDataType(), Type(ValueType::String));
}

TEST(AttributeObject, SchemaFromHeaders) {
    impl::AttributeObject table;
    table.AddHeaderObject("Width", Type(ValueType::Double));
    table.AddHeaderObject("Label", Type(ValueType::String));
    auto schema = table.CreateSchema();
    ASSERT_TRUE(schema);
    EXPECT_STREQ(schema->GetTitle(), "New schema");
    EXPECT_EQ(schema->GetColumnCount(), 2u);
    // The width comes from the header: a text column built without a length has 254.
    EXPECT_EQ(schema->GetWidth("Label", nullptr), 254);
    EXPECT_TRUE(schema->HasDefaultValue("Width"));
    table.Clear();
    EXPECT_EQ(table.GetCount(), 0u);
    // Clearing the table does not leave its schema null; a schema titled "Undefined" is still
    // there to be read.
    EXPECT_STREQ(table.GetSchema()->GetTitle(), "Undefined");
}

TEST(AttributeValue, StoringConvertsToTheColumnType) {
    Core::Ptr<impl::AttributeHeader> integer =
        Core::Ptr<impl::AttributeHeader>::Adopt(new impl::AttributeHeader("n", Type(ValueType::Int64)));
    AttributeValueSlot slot(integer.GetRaw());
    // A new slot already holds a default of the column's type, and that default does not count as
    // a change.
    EXPECT_EQ(slot.Value.GetType(), ValueType::Int64);
    EXPECT_FALSE(slot.IsChanged());
    slot.Set(::Data::Variant::FromString("12"));
    EXPECT_EQ(slot.Value.GetType(), ValueType::Int64);
    EXPECT_EQ(slot.Value.ToInt64(), 12);
    EXPECT_TRUE(slot.IsChanged());
    // The flag is reset so that the next check proves the failed conversion sets it too.
    slot.SetChanged(false);
    slot.Set(::Data::Variant::FromString("twelve"));
    // Text that cannot be converted replaces the old 12 with Null; the earlier value is not kept.
    EXPECT_EQ(slot.Value.GetType(), ValueType::Null);
    EXPECT_TRUE(slot.IsChanged());
}

TEST(AttributeValue, SnapshotsOutliveTheirColumn) {
    auto layer = impl::CreateShapeLayer(1);
    layer->AddHeaderObject("Height", Type(ValueType::Double));
    const impl::ShapeLayerImpl::Point point{1, 2, 3};
    impl::ShapeObjectImpl* shape = layer->AddShapeObject(std::span(&point, 1));
    ::Data::Variant five(5.0);
    ASSERT_TRUE(shape->SetAttributeValueByNameOrAlias("height", &five, nullptr));

    Core::Ptr<ZR::Interfaces::IAttributeValue> value;
    ASSERT_TRUE(shape->GetAttributeValueByNameOrAlias("HEIGHT", value.GetAddressOf(), nullptr));
    ::Data::Variant changed(7.0);
    // The value object is a detached copy. Writing 7 to it leaves the shape at 5, so a change has
    // to go back through one of the shape's setters.
    value->SetValue(&changed);
    ::Data::Variant stored;
    ASSERT_TRUE(shape->GetAttributeVariantByNameOrAlias("Height", &stored, nullptr));
    EXPECT_EQ(stored.ToDouble(), 5.0);

    // Removing the column drops its value from the shape at once, while the copy taken earlier
    // keeps the header alive through its own reference.
    EXPECT_TRUE(layer->RemoveAttributeHeader("Height"));
    EXPECT_EQ(shape->Values.size(), 0u);
    // The snapshot still holds its column: reading it touches no freed memory.
    ASSERT_NE(value->GetAttributeHeader(), nullptr);
    EXPECT_STREQ(value->GetAttributeHeader()->GetName(), "Height");
    ::Data::Variant read;
    EXPECT_TRUE(value->GetValue(&read));
    EXPECT_EQ(read.ToDouble(), 7.0);

    Core::ErrorCode error;
    EXPECT_FALSE(shape->GetAttributeVariantByNameOrAlias("Height", &read, error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    // The two spaces after "Layer" are the place of the layer name, which was not set here.
    EXPECT_EQ(error.GetMessage(), "Layer  does not contain any attribute or alias with name Height");
    EXPECT_TRUE(shape->SetAttributeValueByNameOrAlias("Height", &five, nullptr));
}

TEST(AttributeValue, LayerColumnsFollowShapes) {
    auto layer = impl::CreateShapeLayer(1);
    layer->SetName("Trees");
    const impl::ShapeLayerImpl::Point point{1, 2, 3};
    impl::ShapeObjectImpl* shape = layer->AddShapeObject(std::span(&point, 1));
    ZR::Interfaces::IAttributeHeader* species = layer->AddAttributeHeader("Species", Type(ValueType::String), nullptr);
    ASSERT_NE(species, nullptr);
    EXPECT_EQ(layer->AddAttributeHeader("SPECIES", Type(ValueType::Int32), nullptr), species);
    // The shape was added before the column, so the layer has to give existing shapes a value for
    // each new column.
    ASSERT_EQ(shape->Values.size(), 1u);
    EXPECT_EQ(shape->Values[0].Value.GetType(), ValueType::String);

    ZR::Interfaces::IAttributeHeader* untyped = layer->AddAttributeHeader("Later", Type(ValueType::Null), nullptr);
    // A column created with Null has no type yet. Asking for it again with a real type sets that
    // type on the same header, so pointers to it stay valid.
    EXPECT_EQ(layer->AddAttributeHeader("later", Type(ValueType::Int64), nullptr), untyped);
    EXPECT_EQ(untyped->GetDataType(), Type(ValueType::Int64));

    EXPECT_TRUE(layer->AddAlias(species, "SP"));
    EXPECT_TRUE(layer->ContainsAlias("SP"));
    // Aliases are matched with exact case, unlike names: "SP" is found and "sp" is not.
    EXPECT_TRUE(layer->ContainsAttribute("sp") == false);
    EXPECT_TRUE(layer->ContainsAttribute("SP"));
    EXPECT_EQ(layer->GetAttributeHeader("species"), species);
    EXPECT_TRUE(layer->GetShapeHeader()->ContainsAttribute("SPECIES"));
    // The shape header's Contains call looks at names only, while its getter also resolves
    // aliases. A false answer here does not mean that the getter returns null.
    EXPECT_FALSE(layer->GetShapeHeader()->ContainsAttribute("SP"));
    EXPECT_EQ(layer->GetShapeHeader()->GetAttributeHeader("SP"), species);

    layer->SetIdentifierName("Species");
    EXPECT_FALSE(layer->RemoveAttributeHeader("species"));
    EXPECT_THROW(layer->SetIdentifierName("missing"), std::runtime_error);
    ASSERT_TRUE(layer->RenameAttributeHeader("species", "Kind", nullptr));
    // The identifier follows the rename. If it kept the old name, it would point at a column that
    // no longer exists.
    EXPECT_STREQ(layer->GetIdentifierName(), "Kind");
    Core::ErrorCode error;
    EXPECT_FALSE(layer->RenameAttributeHeader("nothing", "x", error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Param oldName is invalid! Attribute nothing does not exists.");

    ::Data::Variant text = ::Data::Variant::FromString("42");
    // The pointer obtained before the rename still works, because renaming changes the header in
    // place.
    ASSERT_TRUE(shape->SetAttributeValueByHeader(species, &text, nullptr));
    // Retyping converts what the shapes already hold: the text "42" becomes the Int64 value 42.
    ASSERT_TRUE(layer->SetAttributeHeaderType("Kind", Type(ValueType::Int64), nullptr));
    EXPECT_EQ(shape->Values[0].Value.GetType(), ValueType::Int64);
    EXPECT_EQ(shape->Values[0].Value.ToInt64(), 42);

    Core::Ptr<::Data::Interfaces::IObjectList> aliases;
    ASSERT_TRUE(layer->GetAliases(aliases.GetAddressOf()));
    EXPECT_EQ(aliases->GetCount(), 1u);
    Core::Ptr<::Data::Interfaces::IObjectList> headers;
    ASSERT_TRUE(layer->GetAttributeHeaders(headers.GetAddressOf()));
    EXPECT_EQ(headers->GetCount(), 2u);
    ::Data::Interfaces::IObjectList* occupied = headers.GetRaw();
    // An output pointer that is already set is refused and left untouched, since overwriting it
    // could lose a reference. The raw copy here holds none of its own; the list still belongs to
    // the smart pointer.
    EXPECT_FALSE(layer->GetAttributeHeaders(&occupied));
    EXPECT_EQ(occupied, headers.GetRaw());
}
