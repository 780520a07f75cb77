// The property set's value wrapper: registration typed after a value, values and names.

#include <Data/Exports.h>
#include <Data/Properties.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using Data::Variant;
using Data::Structures::ValueKind;
using Data::Structures::ValueType;

namespace {

Variant Record(ValueType type, ValueKind kind) {
    Data::Structures::_VARIANT record{};
    record.TypeAndKind = Data::Structures::MakeTypeAndKind(type, kind);
    return Variant(&record);
}

template <class Interface>
Variant NewObject(bool (*create)(Interface**)) {
    Core::Ptr<Interface> object;
    EXPECT_TRUE(create(object.GetAddressOf()));
    return Variant(object);
}

std::string TextOf(Data::Properties& properties, const char* name,
                   bool (Data::Interfaces::IProperties::*getter)(const char*, Data::Interfaces::IString**,
                                                                Core::IErrorCode**)) {
    Core::Ptr<Data::Interfaces::IString> text;
    EXPECT_TRUE(((*properties.GetInterface()).*getter)(name, text.GetAddressOf(), nullptr));
    return text ? std::string(text->GetUtf8(), text->GetLength()) : std::string();
}

using ZrTesting::ErrorOf;

} // namespace

TEST(PropertiesWrapper, RegisterDerivesTheTypeNamesFromTheValue) {
    struct TypeCase {
        const char* name;
        std::function<Variant()> value;
        ValueType type;
        std::string classType;
        std::string interfaceType;
    };
    const std::vector<TypeCase> cases = {
        {"i16", [] { return Variant(std::int16_t{1}); }, ValueType::Int16, "i16", "i16"},
        {"i32", [] { return Variant(std::int32_t{1}); }, ValueType::Int32, "i32", "i32"},
        {"i64", [] { return Variant(std::int64_t{1}); }, ValueType::Int64, "i64", "i64"},
        {"i128", [] { return Variant(Data::Int128{1, 0}); }, ValueType::Int128, "i128", "i128"},
        {"u16", [] { return Variant(std::uint16_t{1}); }, ValueType::UInt16, "u16", "u16"},
        {"u32", [] { return Variant(std::uint32_t{1}); }, ValueType::UInt32, "u32", "u32"},
        {"u64", [] { return Variant(std::uint64_t{1}); }, ValueType::UInt64, "u64", "u64"},
        {"u128", [] { return Variant(Data::UInt128{1, 0}); }, ValueType::UInt128, "u128", "u128"},
        {"u8", [] { return Variant(std::uint8_t{1}); }, ValueType::Byte, "u8", "u8"},
        {"i8", [] { return Variant(std::int8_t{1}); }, ValueType::SByte, "i8", "i8"},
        {"double", [] { return Variant(1.0); }, ValueType::Double, "double", "double"},
        {"float", [] { return Variant(1.0f); }, ValueType::Float, "float", "float"},
        {"bool", [] { return Variant(true); }, ValueType::Bool, "bool", "bool"},
        {"uuid", [] { return Variant(Data::Structures::_UUID{}); }, ValueType::Uuid, "uuid", "uuid"},
        {"array", [] { return NewObject(Data_CreateArray); }, ValueType::Array, "struct Data::Array",
         "struct Data::Interfaces::IArray"},
        {"small string", [] { return Variant::FromString("short"); }, ValueType::String, "struct Data::String",
         "struct Data::Interfaces::IString"},
        {"string object", [] { return Variant::FromString("a text held by a string object"); }, ValueType::String,
         "struct Data::String", "struct Data::Interfaces::IString"},
        {"date-time", [] { return NewObject(Data_CreateCurrentDateTime); }, ValueType::DateTime, "struct Data::DateTime",
         "struct Data::Interfaces::IDateTime"},
        {"json",
         [] {
             Variant document = NewObject(Data_CreateJsonDocument);
             document.GetJsonDocument()->SetText("{}", 2);
             return document;
         },
         ValueType::JsonDocument,
         "struct Data::JsonDocument", "struct Data::Interfaces::IJsonDocument"},
        {"xml",
         [] {
             Variant document = NewObject(Data_CreateXmlDocument);
             document.GetXmlDocument()->SetText("<a/>", 4);
             return document;
         },
         ValueType::XmlDocument, "struct Data::XmlDocument",
         "struct Data::Interfaces::IXmlDocument"},
        {"objects", [] { return NewObject(Data_CreateObjectList); }, ValueType::ObjectList, "struct Data::ObjectList",
         "struct Data::Interfaces::IObjectList"},
        {"strings", [] { return Record(ValueType::StringList, ValueKind::Reference); }, ValueType::StringList,
         "struct Data::StringList", "struct Data::Interfaces::IObjectList"},
    };

    Data::Properties properties;
    std::vector<std::string> names;
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Variant value = c.value();
        properties.Register(c.name, value, std::string("the ") + c.name);
        names.push_back(c.name);
        Data::Interfaces::IProperties& set = *properties.GetInterface();
        EXPECT_EQ(static_cast<std::int32_t>(c.type), set.GetValueType(c.name, nullptr));
        EXPECT_TRUE(set.IsRequired(c.name, nullptr));
        EXPECT_EQ(c.classType, TextOf(properties, c.name, &Data::Interfaces::IProperties::GetClassType));
        EXPECT_EQ(c.interfaceType, TextOf(properties, c.name, &Data::Interfaces::IProperties::GetInterfaceType));
        EXPECT_EQ(std::string("the ") + c.name,
                  TextOf(properties, c.name, &Data::Interfaces::IProperties::GetDescription));
        Variant raw;
        EXPECT_TRUE(set.GetRawValue(c.name, &raw, nullptr));
        EXPECT_EQ(value.GetType(), raw.GetType());
        EXPECT_EQ(0, std::memcmp(value.Value, raw.Value, sizeof raw.Value));
    }
    EXPECT_EQ(names, properties.GetNames());
}

TEST(PropertiesWrapper, RegisterRefusesTypesWithoutNames) {
    const std::string refused =
        "Cannot determine value type from value. Use RegisterProperty and register property manually yourself!";
    Data::Properties properties;
    for (const Variant& value : {Variant(), Variant::FromErrorCode(Core::MakeError(0, "e")),
                                 Record(ValueType::IObject, ValueKind::Reference),
                                 Record(ValueType::Pointer, ValueKind::Pointer), Record(ValueType::Unknown, ValueKind::Value)}) {
        EXPECT_EQ(refused, ErrorOf([&] { properties.Register("p", value, ""); }));
    }
    EXPECT_TRUE(properties.GetNames().empty());
}

TEST(PropertiesWrapper, ErrorsOfTheSetAreThrown) {
    Data::Properties properties;
    properties.Register("Count", Variant(std::int32_t{3}), "how many");
    EXPECT_EQ("Property count is already registered!!",
              ErrorOf([&] { properties.Register("count", Variant(std::int32_t{4}), ""); }));
    EXPECT_EQ("Property Missing does not exists in the current implementation!",
              ErrorOf([&] { properties.SetValue("Missing", Variant(1)); }));
    EXPECT_EQ("Property Missing does not exists in the current implementation!",
              ErrorOf([&] { properties.GetValue("Missing"); }));

    // A value that cannot be stored leaves the property registered without it.
    Core::Ptr<Data::Interfaces::IJsonDocument> broken;
    ASSERT_TRUE(Data_CreateJsonDocument(broken.GetAddressOf()));
    broken->SetText("{", 1);
    EXPECT_EQ("Not supported!", ErrorOf([&] { properties.Register("Doc", Variant(broken), ""); }));
    EXPECT_EQ((std::vector<std::string>{"Count", "Doc"}), properties.GetNames());
    EXPECT_EQ("Property Doc does not have its value set which is required!",
              ErrorOf([&] { properties.GetValue("Doc"); }));

    Data::Properties empty{Core::Ptr<Data::Interfaces::IProperties>()};
    EXPECT_EQ("Null pointer exception! Interface is not accessible: struct Data::Interfaces::IProperties",
              ErrorOf([&] { empty.GetNames(); }));
}

TEST(PropertiesWrapper, ValuesAreConvertedAndRead) {
    Data::Properties properties;
    properties.RegisterProperty("Ratio", "", ValueType::Double, "double", "double", false)
        .RegisterProperty("Label", "", ValueType::String, "", "", false)
        .SetValue("Ratio", Variant(std::int32_t{3}))
        .SetValue("Label", Variant::FromString("a label longer than fifteen bytes"));
    EXPECT_TRUE(Data::Properties().GetNames().empty());

    Variant ratio = properties.GetValue("ratio");
    EXPECT_EQ(ValueType::Double, ratio.GetType());
    EXPECT_EQ(3.0, ratio.ToDouble());
    EXPECT_EQ("a label longer than fifteen bytes", properties.GetValue("LABEL").GetString());

    Data::Structures::_VARIANT record = Variant(std::int64_t{8});
    properties.SetValue("Ratio", record);
    EXPECT_EQ(8.0, properties.GetValue("Ratio").ToDouble());
    EXPECT_EQ((std::vector<std::string>{"Ratio", "Label"}), properties.GetNames());
}
