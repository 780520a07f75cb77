// Data::Variant: numeric getters, text, size and data.

#include "VariantTestObjects.h"

#include <Core/ErrorCode.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using Data::Variant;
using Data::Structures::_VARIANT;
using Data::Structures::ValueKind;
using Data::Structures::ValueType;
using namespace VariantTest;

namespace {

// A record with raw bytes in its value area.
Variant Raw(ValueType type, std::initializer_list<unsigned char> bytes) {
    _VARIANT record = Record(type, ValueKind::Value);
    std::size_t i = 0;
    for (unsigned char b : bytes)
        record.Value[i++] = b;
    return Variant(&record);
}

Variant Uuid() {
    Data::Structures::_UUID uuid{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};
    return Variant(uuid);
}

std::string Text(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

template <class T>
std::string Halves(const T& value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%016" PRIX64 ":%016" PRIX64, static_cast<std::uint64_t>(value.High),
                  value.Low);
    return buffer;
}

using Getter = std::function<std::string(const Variant&)>;
const Getter Byte = [](const Variant& v) { return std::to_string(v.ToByte()); };
const Getter SByte = [](const Variant& v) { return std::to_string(v.ToSByte()); };
const Getter I16 = [](const Variant& v) { return std::to_string(v.ToInt16()); };
const Getter U16 = [](const Variant& v) { return std::to_string(v.ToUInt16()); };
const Getter I32 = [](const Variant& v) { return std::to_string(v.ToInt32()); };
const Getter U32 = [](const Variant& v) { return std::to_string(v.ToUInt32()); };
const Getter I64 = [](const Variant& v) { return std::to_string(v.ToInt64()); };
const Getter U64 = [](const Variant& v) { return std::to_string(v.ToUInt64()); };
const Getter I128 = [](const Variant& v) { return Halves(v.ToInt128()); };
const Getter U128 = [](const Variant& v) { return Halves(v.ToUInt128()); };
const Getter F64 = [](const Variant& v) { return Text(v.ToDouble()); };
const Getter F32 = [](const Variant& v) { return Text(v.ToFloat()); };
const Getter Bool = [](const Variant& v) { return std::string(v.ToBool() ? "true" : "false"); };

struct Case {
    const char* name;
    Variant value;
    Getter get;
    std::string expected;
};

} // namespace

TEST(VariantConversion, NumericGetters) {
    const double big = 1.8e19;
    const std::vector<Case> cases = {
        {"Int32 of Int16 -5 sign-extends", Variant(std::int16_t{-5}), I32, "-5"},
        {"Int32 of UInt16 65535 zero-extends", Variant(std::uint16_t{65535}), I32, "65535"},
        {"Int16 of Int32 70000 keeps the low bits", Variant(70000), I16, "4464"},
        {"Byte of Int32 -1", Variant(-1), Byte, "255"},
        {"SByte of Byte 200", Variant(std::uint8_t{200}), SByte, "-56"},
        {"UInt16 of Int16 -1", Variant(std::int16_t{-1}), U16, "65535"},
        {"UInt32 of SByte -1", Variant(std::int8_t{-1}), U32, "4294967295"},
        {"Int32 of Double -3.9 truncates", Variant(-3.9), I32, "-3"},
        {"Int64 of Double -3.9 truncates", Variant(-3.9), I64, "-3"},
        {"Int64 of Float 2.75", Variant(2.75f), I64, "2"},
        {"Int32 of Bool true", Variant(true), I32, "1"},
        {"Int32 of Bool stored as 5", Raw(ValueType::Bool, {5}), I32, "1"},
        {"Int64 of Int128 is its low half", Variant(Data::Int128{5, 7}), I64, "5"},
        {"Int64 of UInt64 max", Variant(std::numeric_limits<std::uint64_t>::max()), I64, "-1"},
        {"UInt64 of Double 1.8e19", Variant(big), U64, "18000000000000000000"},
        {"UInt64 of Double -3.9", Variant(-3.9), U64, "18446744073709551613"},
        {"UInt64 of Int32 -1", Variant(-1), U64, "18446744073709551615"},
        {"Int128 of Int16 -1", Variant(std::int16_t{-1}), I128, "0000000000000000:FFFFFFFFFFFFFFFF"},
        {"Int128 of Int128 whole", Variant(Data::Int128{1, -2}), I128, "FFFFFFFFFFFFFFFE:0000000000000001"},
        {"UInt128 of UInt128 whole", Variant(Data::UInt128{3, 4}), U128, "0000000000000004:0000000000000003"},
        {"UInt128 of Uuid", Uuid(), U128, "FFEEDDCCBBAA9988:6677445500112233"},
        {"UInt128 of Double 1.8e19", Variant(big), U128, "0000000000000000:F9CCD8A1C5080000"},
        {"Int128 of Bool", Variant(true), I128, "0000000000000000:0000000000000001"},
        {"Double of Int32 -7", Variant(-7), F64, "-7"},
        {"Double of UInt64 max", Variant(std::numeric_limits<std::uint64_t>::max()), F64, "1.8446744073709552e+19"},
        {"Double of Int128 reads the low half signed", Variant(Data::Int128{~0ull, 0}), F64, "-1"},
        {"Double of UInt128 reads the low half unsigned", Variant(Data::UInt128{~0ull, 0}), F64,
         "1.8446744073709552e+19"},
        {"Double of Float", Variant(1.5f), F64, "1.5"},
        {"Double of Bool", Variant(true), F64, "1"},
        {"Float of Double", Variant(0.25), F32, "0.25"},
        {"Float of a Double beyond float", Variant(1e300), F32, "inf"},
        {"Int32 of Null is 0", Variant(), I32, "0"},
        {"Int64 of Uuid is its leading bytes", Uuid(), I64, "7383445245961249331"},
        {"Double of Uuid reads the low half unsigned", Uuid(), F64, "7.3834452459612498e+18"},
        {"Bool of Double 0.5 truncates to false", Variant(0.5), Bool, "false"},
        {"Bool of Double -1.5", Variant(-1.5), Bool, "true"},
        {"Bool of Int32 2", Variant(2), Bool, "true"},
        {"Bool of Null", Variant(), Bool, "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.get(c.value), c.expected) << c.name;
}

TEST(VariantConversion, NumericGettersRefuseNonNumbers) {
    const std::string toPrimitive = "String cannot be converted to the primitive type!";
    const std::string valueType = "Must be value type!";
    const std::string invalid = "Invalid value!";
    Variant small = Variant::FromString("12");
    Variant string = Variant::FromString("a string that is long");
    Variant object = Variant::FromObject(Core::MakeObject<PlainObject>());
    _VARIANT pointerRecord = Record(ValueType::Pointer, ValueKind::Pointer, &pointerRecord);
    Variant pointer(&pointerRecord);

    const std::vector<Case> cases = {
        {"Int32 of SmallString", small, I32, toPrimitive},
        {"Int64 of SmallString", small, I64, toPrimitive},
        {"Double of SmallString", small, F64, toPrimitive},
        {"Int32 of string reference", string, I32, valueType},
        {"Float of string reference", string, F32, valueType},
        {"Int32 of object", object, I32, valueType},
        {"UInt64 of pointer", pointer, U64, valueType},
        {"Bool of string reference", string, Bool, valueType},
        {"Bool of pointer", pointer, Bool, valueType},
        {"Double of Null", Variant(), F64, invalid},
        {"Float of Null", Variant(), F32, invalid},
        {"Int128 of SmallString", small, I128, invalid},
        {"Int128 of Null", Variant(), I128, invalid},
        {"UInt128 of string reference", string, U128, valueType},
        {"Int128 of object", object, I128, valueType},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { c.get(c.value); }), c.expected) << c.name;
}

TEST(VariantConversion, ToString) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Assign("abcdefghijkl", 4, 3);
    auto a = MakeString("a");
    auto b = MakeString("b");
    auto strings = MakeList({a.GetRaw(), b.GetRaw()});
    _VARIANT stringListRecord =
        Record(ValueType::StringList, ValueKind::Reference, static_cast<Core::IObject*>(strings.GetRaw()));
    auto plain = Core::MakeObject<PlainObject>();
    _VARIANT pointerRecord = Record(ValueType::Pointer, ValueKind::Pointer, &pointerRecord);

    const std::vector<Case> cases = {
        {"Int16", Variant(std::int16_t{-12}), nullptr, "-12"},
        {"Int64 min", Variant(std::numeric_limits<std::int64_t>::min()), nullptr, "-9223372036854775808"},
        {"UInt64 max", Variant(std::numeric_limits<std::uint64_t>::max()), nullptr, "18446744073709551615"},
        {"UInt16", Variant(std::uint16_t{65535}), nullptr, "65535"},
        {"Byte", Variant(std::uint8_t{255}), nullptr, "255"},
        {"SByte", Variant(std::int8_t{-1}), nullptr, "-1"},
        {"Int128", Variant(Data::Int128{1, 0}), nullptr, "1"},
        {"Int128 -2^63-1", Variant(Data::Int128{0x7FFFFFFFFFFFFFFFull, -1}), nullptr, "-9223372036854775809"},
        {"Int128 min", Variant(Data::Int128{0, std::numeric_limits<std::int64_t>::min()}), nullptr,
         "-170141183460469231731687303715884105728"},
        {"Int128 max", Variant(Data::Int128{~0ull, std::numeric_limits<std::int64_t>::max()}), nullptr,
         "170141183460469231731687303715884105727"},
        {"Int128 zero", Variant(Data::Int128{0, 0}), nullptr, "0"},
        {"UInt128 2^64", Variant(Data::UInt128{0, 1}), nullptr, "18446744073709551616"},
        {"UInt128 max", Variant(Data::UInt128{~0ull, ~0ull}), nullptr, "340282366920938463463374607431768211455"},
        {"Double", Variant(1.5), nullptr, "1.500000"},
        {"Float", Variant(2.0f), nullptr, "2.000000"},
        {"Bool 5", Raw(ValueType::Bool, {5}), nullptr, "true"},
        {"Bool false", Variant(false), nullptr, "false"},
        {"Null", Variant(), nullptr, ""},
        {"Unknown", Raw(ValueType::Unknown, {}), nullptr, ""},
        {"Pointer", Variant(&pointerRecord), nullptr, ""},
        {"SmallString", Variant::FromString("abc"), nullptr, "abc"},
        {"Uuid", Uuid(), nullptr, "00112233-4455-6677-8899-aabbccddeeff"},
        {"ErrorCode", Variant::FromErrorCode(Core::MakeError(2, "went wrong")), nullptr, "went wrong"},
        {"ErrorCode empty", Variant::FromErrorCode(nullptr), nullptr, ""},
        {"IObject empty", Variant::FromObject(nullptr), nullptr, "null"},
        {"IObject", Variant::FromObject(plain), nullptr, "struct VariantTest::PlainObject"},
        {"Array", Variant::FromObject(array), nullptr, "[Array] (Stride: 4, Count: 3)"},
        {"DateTime", Variant::FromObject(Core::MakeObject<TestDateTime>(0, "2024-05-06T07:08:09.000000000Z")), nullptr,
         "2024-05-06T07:08:09.000000000Z"},
        {"JsonDocument", Variant::FromObject(Core::MakeObject<TestJsonDocument>("{\"a\":1}", true)), nullptr,
         "{\"a\":1}"},
        {"JsonDocument invalid", Variant::FromObject(Core::MakeObject<TestJsonDocument>("{\"a\":", false)), nullptr,
         "{}"},
        {"XmlDocument", Variant::FromObject(Core::MakeObject<TestXmlDocument>("<a/>", true)), nullptr, "<a/>"},
        {"XmlDocument invalid", Variant::FromObject(Core::MakeObject<TestXmlDocument>("<a", false)), nullptr,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {"ObjectList empty", Variant::FromObject(MakeList({})), nullptr, "[ ]"},
        {"ObjectList", Variant::FromObject(MakeList({plain.GetRaw(), plain.GetRaw()})), nullptr,
         "[ struct VariantTest::PlainObject struct VariantTest::PlainObject ]"},
        {"StringList", Variant(&stringListRecord), nullptr, "[ \"a\" \"b\" ]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.ToString(), c.expected) << c.name;
}

TEST(VariantConversion, ToStringRefusesMissingObjects) {
    auto plain = Core::MakeObject<PlainObject>();
    _VARIANT boolRecord = Record(ValueType::Bool, ValueKind::Reference, static_cast<Core::IObject*>(plain.GetRaw()));
    Variant boolReference(&boolRecord);
    EXPECT_EQ(ErrorOf([&] { boolReference.ToString(); }), "Must be value type!");

    const std::string null = "Null pointer exception! Interface is not accessible: ";
    EXPECT_EQ(ErrorOf([] { Referencing(ValueType::Array, nullptr).ToString(); }),
              null + "struct Data::Interfaces::IArray");
    EXPECT_EQ(ErrorOf([] { Referencing(ValueType::DateTime, nullptr).ToString(); }),
              null + "struct Data::Interfaces::IDateTime");
    EXPECT_EQ(ErrorOf([] { Referencing(ValueType::JsonDocument, nullptr).ToString(); }),
              null + "struct Data::Interfaces::IJsonDocument");
    EXPECT_EQ(ErrorOf([] { Referencing(ValueType::XmlDocument, nullptr).ToString(); }),
              null + "struct Data::Interfaces::IXmlDocument");
    EXPECT_EQ(ErrorOf([] { Variant::FromObject(MakeList({nullptr})).ToString(); }), null + "struct Core::IObject");
    EXPECT_EQ(ErrorOf([&] { Referencing(ValueType::StringList, MakeList({plain.GetRaw()}).GetRaw()).ToString(); }),
              null + "struct Data::Interfaces::IString");
}

TEST(VariantConversion, StringViewsAndCopies) {
    // A UTF-16 string is viewed through its UTF-8 form.
    Core::Ptr<Data::Interfaces::IString> wide;
    Data_CreateString(wide.GetAddressOf());
    wide->SetUtf16(u"caf\u00e9", 4);
    Variant held = Variant::FromObject(wide);
    EXPECT_EQ(held.as_string_view(), "caf\xC3\xA9");
    EXPECT_EQ(held.GetString(), "caf\xC3\xA9");

    Variant json = Variant::FromObject(Core::MakeObject<TestJsonDocument>("[1,2]", true));
    EXPECT_EQ(json.as_string_view(), "[1,2]");
    EXPECT_EQ(static_cast<std::string_view>(json), "[1,2]");
    EXPECT_EQ(ErrorOf([&] { json.GetString(); }), "Object does not implement Interfaces::IString interface!");

    Variant small = Variant::FromString("abc");
    EXPECT_EQ(static_cast<std::string>(small), "abc");
    EXPECT_EQ(Variant().GetString(), "");
    EXPECT_EQ(Referencing(ValueType::String, nullptr).GetString(), "");

    EXPECT_EQ(ErrorOf([] { Variant().as_string_view(); }), "Must be string, json or xml!");
    EXPECT_EQ(ErrorOf([] { Variant(1).as_string_view(); }), "Must be string, json or xml!");
    EXPECT_EQ(ErrorOf([] { Variant::FromErrorCode(Core::MakeError(1, "e")).as_string_view(); }),
              "Must be string, json or xml!");
    EXPECT_EQ(ErrorOf([] { Variant(1).GetString(); }).rfind("Must be string type! Meaning:", 0), 0u);

    // An inline text that fills the whole area stops at the area's end.
    _VARIANT full = Record(ValueType::String, ValueKind::Value);
    std::memset(full.Value, 'x', sizeof full.Value);
    EXPECT_EQ(Variant(&full).as_string_view(), std::string(16, 'x'));
}

TEST(VariantConversion, SizeAndData) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Assign("abcdefgh", 2, 4);
    Variant arrayValue = Variant::FromObject(array);
    Variant json = Variant::FromObject(Core::MakeObject<TestJsonDocument>("{\"k\":true}", true));
    Variant longText = Variant::FromString("a string that is long");

    struct SizeCase {
        const char* name;
        Variant value;
        std::size_t size;
    };
    const SizeCase sizes[] = {
        {"Null", Variant(), 0},
        {"empty reference", Variant::FromObject(nullptr), 0},
        {"Byte", Variant(std::uint8_t{1}), 1},
        {"SByte", Variant(std::int8_t{1}), 1},
        {"Bool", Variant(true), 1},
        {"Int16", Variant(std::int16_t{1}), 2},
        {"UInt32", Variant(1u), 4},
        {"Float", Variant(1.0f), 4},
        {"Int64", Variant(std::int64_t{1}), 8},
        {"Double", Variant(1.0), 8},
        {"UInt128", Variant(Data::UInt128{}), 16},
        {"Uuid", Uuid(), 16},
        {"SmallString", Variant::FromString("abc"), 3},
        {"String", longText, 21},
        {"JsonDocument", json, 10},
        {"Array", arrayValue, 8},
    };
    for (const SizeCase& c : sizes)
        EXPECT_EQ(c.value.size(), c.size) << c.name;

    Variant number(42);
    EXPECT_EQ(number.data(), static_cast<const void*>(number.Value));
    Variant uuid = Uuid();
    EXPECT_EQ(uuid.data(), static_cast<const void*>(uuid.Value));
    EXPECT_EQ(arrayValue.data(), array->GetData());
    EXPECT_EQ(std::string(static_cast<const char*>(longText.data()), longText.size()), "a string that is long");
    EXPECT_EQ(json.data(), json.as_string_view().data());

    Variant object = Variant::FromObject(Core::MakeObject<PlainObject>());
    EXPECT_EQ(ErrorOf([&] { object.size(); }), ".size() method not supported on current variant type");
    EXPECT_EQ(ErrorOf([&] { object.data(); }), ".data() method not supported on current variant type");
    EXPECT_EQ(ErrorOf([] { Variant().data(); }), "Variant contains no data. It's null!");
    EXPECT_EQ(ErrorOf([] { Variant::FromObject(nullptr).data(); }), "Variant contains no data. It's null!");
}
