// Data::Variant: comparability, equality, ordering and hashing, as the foundation's
// containers and sorts use them. Which values are comparable, how mixed types order
// (the right operand decides), 128-bit pairs; and over a mixed table of values,
// equality, order and hash agree with one another, numbers ordering by their
// mathematical value from either side.

#include "VariantTestObjects.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using Data::Variant;
using Data::Structures::_VARIANT;
using Data::Structures::ValueKind;
using Data::Structures::ValueType;
using ZrTesting::Sign;
using namespace VariantTest;

namespace {

Variant UuidOf(std::uint8_t last) {
    Data::Structures::_UUID uuid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, last}};
    return Variant(uuid);
}

// Objects shared by the tables below.
struct Objects {
    Core::Ptr<PlainObject> first = Core::MakeObject<PlainObject>();
    Core::Ptr<PlainObject> second = Core::MakeObject<PlainObject>();
    Core::Ptr<Data::Interfaces::IString> upperA = MakeString("A");
    Core::Ptr<Data::Interfaces::IString> lowerA = MakeString("a");
    Core::Ptr<Data::Interfaces::IString> lowerB = MakeString("b");
    Core::Ptr<Data::Interfaces::IString> upperB = MakeString("B");

    Variant List(std::initializer_list<Core::IObject*> items) const { return Variant::FromObject(MakeList(items)); }
    Variant StringList(std::initializer_list<Core::IObject*> items) const {
        return Referencing(ValueType::StringList, MakeList(items).GetRaw());
    }
    static Variant Date(std::int64_t ticks) { return Variant::FromObject(Core::MakeObject<TestDateTime>(ticks, "")); }
    static Variant Json(const char* text) {
        return Variant::FromObject(Core::MakeObject<TestJsonDocument>(text, true));
    }
    static Variant Error(const char* text) { return Variant::FromErrorCode(Core::MakeError(1, text)); }
};

// A Uuid whose value area holds the given halves.
Variant UuidOfHalves(std::uint64_t low, std::uint64_t high) {
    _VARIANT record = Record(ValueType::Uuid, ValueKind::Value);
    std::memcpy(record.Value, &low, 8);
    std::memcpy(record.Value + 8, &high, 8);
    return Variant(&record);
}

Variant EmptyArray() {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    return Variant::FromObject(array);
}

struct Pointers {
    // Two addresses in a known order.
    int slots[2] = {};
    _VARIANT lowObject = Record(ValueType::IObject, ValueKind::Pointer, &slots[0]);
    _VARIANT highPointer = Record(ValueType::Pointer, ValueKind::Pointer, &slots[1]);
    _VARIANT lowUnknown = Record(ValueType::Unknown, ValueKind::Pointer, &slots[0]);
};

struct Named {
    std::string name;
    Variant value;
};

std::vector<Named> Numbers() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double twoPow63 = 9223372036854775808.0;
    const double twoPow64 = 18446744073709551616.0;
    constexpr std::uint64_t top = std::uint64_t{1} << 63;
    constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    return {
        {"Int16 -1", Variant(std::int16_t{-1})},
        {"Int16 0", Variant(std::int16_t{0})},
        {"Int16 5", Variant(std::int16_t{5})},
        {"Int32 5", Variant(5)},
        {"Int32 -5", Variant(-5)},
        {"Int32 min", Variant(std::numeric_limits<std::int32_t>::min())},
        {"Int64 5", Variant(std::int64_t{5})},
        {"Int64 max", Variant(std::numeric_limits<std::int64_t>::max())},
        {"Int64 min", Variant(std::numeric_limits<std::int64_t>::min())},
        {"UInt16 65535", Variant(std::uint16_t{65535})},
        {"UInt32 max", Variant(std::numeric_limits<std::uint32_t>::max())},
        {"UInt64 2^63", Variant(top)},
        {"UInt64 max", Variant(all)},
        {"Byte 5", Variant(std::uint8_t{5})},
        {"Byte 255", Variant(std::uint8_t{255})},
        {"SByte -1", Variant(std::int8_t{-1})},
        {"Bool true", Variant(true)},
        {"Bool false", Variant(false)},
        {"Double 5", Variant(5.0)},
        {"Double 5.5", Variant(5.5)},
        {"Double -5.5", Variant(-5.5)},
        {"Double 4.999999999999999", Variant(4.999999999999999)},
        {"Double 0", Variant(0.0)},
        {"Double -0", Variant(-0.0)},
        {"Double -1", Variant(-1.0)},
        {"Double 0.1", Variant(0.1)},
        {"Double 2^63", Variant(twoPow63)},
        {"Double -2^63", Variant(-twoPow63)},
        {"Double 2^64", Variant(twoPow64)},
        {"Double 1e20", Variant(1e20)},
        {"Double 1e300", Variant(1e300)},
        {"Double -1e300", Variant(-1e300)},
        {"Double inf", Variant(inf)},
        {"Double -inf", Variant(-inf)},
        {"Double NaN", Variant(nan)},
        {"Float 5", Variant(5.0f)},
        {"Float 5.5", Variant(5.5f)},
        {"Float 0.1", Variant(0.1f)},
        {"Float 2^63", Variant(static_cast<float>(twoPow63))},
        {"Int128 5", Variant(Data::Int128{5, 0})},
        {"Int128 -1", Variant(Data::Int128{all, -1})},
        {"Int128 2^64", Variant(Data::Int128{0, 1})},
        {"Int128 2^63", Variant(Data::Int128{top, 0})},
        {"Int128 min", Variant(Data::Int128{0, std::numeric_limits<std::int64_t>::min()})},
        {"Int128 -2^64", Variant(Data::Int128{0, -1})},
        {"UInt128 2^64", Variant(Data::UInt128{0, 1})},
        {"UInt128 max", Variant(Data::UInt128{all, all})},
        {"UInt128 2^127", Variant(Data::UInt128{0, top})},
        {"UInt128 5", Variant(Data::UInt128{5, 0})},
        {"Uuid 5", UuidOfHalves(5, 0)},
        {"Uuid 2^64", UuidOfHalves(0, 1)},
    };
}

Variant XmlOf(const char* text) {
    Core::Ptr<Data::Interfaces::IXmlDocument> document;
    Data_CreateXmlDocument(document.GetAddressOf());
    document->SetText(text, std::strlen(text));
    return Variant(document);
}

Variant JsonOf(const char* text) {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    Data_CreateJsonDocument(document.GetAddressOf());
    document->SetText(text, std::strlen(text));
    return Variant(document);
}

Variant DateOf(std::int64_t seconds) {
    Core::Ptr<Data::Interfaces::IDateTime> dateTime;
    Data_CreateDateTimeFromPosixTime(seconds, dateTime.GetAddressOf());
    return Variant(dateTime);
}

Variant StringListOf(std::initializer_list<const char*> texts) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Data_CreateObjectList(list.GetAddressOf());
    for (const char* text : texts)
        list->Add(MakeString(text).GetRaw());
    _VARIANT record = Record(ValueType::StringList, ValueKind::Reference, list.GetRaw());
    return Variant(&record);
}

std::vector<Named> Mixed() {
    static auto first = Core::MakeObject<PlainObject>();
    static auto second = Core::MakeObject<PlainObject>();
    std::vector<Named> values = Numbers();
    std::vector<Named> others = {
        {"Null", Variant()},
        {"empty reference", Variant::FromObject(nullptr)},
        {"inline abc", Variant::FromString("abc")},
        {"inline ABC", Variant::FromString("ABC")},
        {"long text", Variant::FromString("A long text of some words")},
        {"long text in capitals", Variant::FromObject(MakeString("A LONG TEXT OF SOME WORDS"))},
        {"text 5", Variant::FromString("5")},
        {"xml", XmlOf("<a><b x=\"1\"/></a>")},
        {"xml indented", XmlOf("<a>\n  <b x='1'/>\n</a>")},
        {"xml other", XmlOf("<a><c/></a>")},
        {"xml not valid", XmlOf("<a></b>")},
        {"xml not valid again", XmlOf("<a></b>")},
        {"json", JsonOf("{\"a\":1,\"b\":[true,null]}")},
        {"json spaced", JsonOf("{ \"a\" : 1, \"b\" : [ true, null ] }")},
        {"json other", JsonOf("{\"a\":2}")},
        {"json not valid", JsonOf("{\"a\":")},
        {"json not valid again", JsonOf("{\"a\":")},
        {"date 1000", DateOf(1000)},
        {"date 1000 again", DateOf(1000)},
        {"date 2000", DateOf(2000)},
        {"error x", Variant::FromErrorCode(Core::MakeError(1, "x"))},
        {"error x again", Variant::FromErrorCode(Core::MakeError(2, "x"))},
        {"error X", Variant::FromErrorCode(Core::MakeError(1, "X"))},
        {"object", Variant::FromObject(first)},
        {"object again", Variant::FromObject(first)},
        {"other object", Variant::FromObject(second)},
        {"list", Variant::FromObject(MakeList({first.GetRaw(), second.GetRaw()}))},
        {"list again", Variant::FromObject(MakeList({first.GetRaw(), second.GetRaw()}))},
        {"list reversed", Variant::FromObject(MakeList({second.GetRaw(), first.GetRaw()}))},
        {"string list", StringListOf({"Ab", "cd"})},
        {"string list in other case", StringListOf({"aB", "CD"})},
        {"string list other", StringListOf({"ab"})},
    };
    values.insert(values.end(), others.begin(), others.end());
    return values;
}

bool IsNaN(const Variant& v) {
    return (v.GetType() == ValueType::Double || v.GetType() == ValueType::Float) && std::isnan(v.ToDouble());
}

} // namespace

TEST(VariantComparison, Equality) {
    Objects o;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Variant dateTime = Objects::Date(5);
    Variant json = Objects::Json("{}");

    struct Case {
        const char* name;
        Variant a;
        Variant b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"Null, Null", Variant(), Variant(), true},
        {"Null, Int32 0", Variant(), Variant(0), false},
        {"Int32 0, Null", Variant(0), Variant(), false},
        {"empty reference, Null", Variant::FromObject(nullptr), Variant(), true},
        {"Null, empty string reference", Variant(), Referencing(ValueType::String, nullptr), true},
        {"Int32 5, Int64 5", Variant(5), Variant(std::int64_t{5}), true},
        {"Int32 5, Double 5", Variant(5), Variant(5.0), true},
        {"Int32 5, Int32 6", Variant(5), Variant(6), false},
        {"UInt16 65535, Int16 -1", Variant(std::uint16_t{65535}), Variant(std::int16_t{-1}), false},
        {"Double 5.5, Int32 5", Variant(5.5), Variant(5), false},
        {"Int32 5, Double 5.5", Variant(5), Variant(5.5), false},
        {"Double 0.1, Float 0.1", Variant(0.1), Variant(0.1f), false},
        {"NaN, NaN", Variant(nan), Variant(nan), false},
        {"Float 0.5, Float 0.5", Variant(0.5f), Variant(0.5f), true},
        {"Bool true, Bool true", Variant(true), Variant(true), true},
        {"Bool true, Bool false", Variant(true), Variant(false), false},
        {"Int128 same", Variant(Data::Int128{1, 2}), Variant(Data::Int128{1, 2}), true},
        {"Int128 high differs", Variant(Data::Int128{1, 2}), Variant(Data::Int128{1, 3}), false},
        {"Uuid same bytes", UuidOf(1), UuidOf(1), true},
        {"Uuid other bytes", UuidOf(1), UuidOf(2), false},
        {"Uuid, Int32", UuidOf(1), Variant(1), false},
        {"SmallString ABC, string reference abc", Variant::FromString("ABC"), Variant::FromObject(MakeString("abc")),
         true},
        {"SmallString abc, SmallString abd", Variant::FromString("abc"), Variant::FromString("abd"), false},
        {"long texts without regard to case", Variant::FromString("A Long Text Of Words"),
         Variant::FromString("a long text of words"), true},
        {"String, Int32", Variant::FromString("1"), Variant(1), false},
        {"same object", Variant::FromObject(o.first), Variant::FromObject(o.first), true},
        {"other object", Variant::FromObject(o.first), Variant::FromObject(o.second), false},
        {"same date-time object", dateTime, dateTime, true},
        {"date-times of equal ticks", Objects::Date(5), Objects::Date(5), true},
        {"date-times of other ticks", Objects::Date(5), Objects::Date(6), false},
        {"same document", json, json, true},
        {"equal documents", Objects::Json("[1]"), Objects::Json("[1]"), true},
        {"other documents", Objects::Json("[1]"), Objects::Json("[2]"), false},
        {"error messages equal", Objects::Error("x"), Objects::Error("x"), true},
        {"error messages differ in case", Objects::Error("x"), Objects::Error("X"), false},
        {"error, no error", Objects::Error("x"), Variant::FromErrorCode(nullptr), false},
        {"lists of the same objects", o.List({o.first.GetRaw(), o.second.GetRaw()}),
         o.List({o.first.GetRaw(), o.second.GetRaw()}), true},
        {"lists in another order", o.List({o.first.GetRaw(), o.second.GetRaw()}),
         o.List({o.second.GetRaw(), o.first.GetRaw()}), false},
        {"lists of other lengths", o.List({o.first.GetRaw()}), o.List({o.first.GetRaw(), o.first.GetRaw()}), false},
        {"string lists without regard to case", o.StringList({o.upperA.GetRaw(), o.lowerB.GetRaw()}),
         o.StringList({o.lowerA.GetRaw(), o.upperB.GetRaw()}), true},
        {"string lists with other texts", o.StringList({o.upperA.GetRaw()}), o.StringList({o.lowerB.GetRaw()}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
}

TEST(VariantComparison, BoolEqualityNeedsValues) {
    auto object = Core::MakeObject<PlainObject>();
    Variant reference = Referencing(ValueType::Bool, object.GetRaw());
    EXPECT_EQ(ErrorOf([&] { (void)(Variant(true) == reference); }), "Must be value type!");
}

TEST(VariantComparison, ComparabilityOfTextsObjectsAndPointers) {
    Variant small = Variant::FromString("a");
    Variant string = Variant::FromObject(MakeString("a string that is long"));
    Variant object = Variant::FromObject(Core::MakeObject<PlainObject>());
    Variant otherObject = Variant::FromObject(Core::MakeObject<PlainObject>());
    _VARIANT pointerRecord = Record(ValueType::Pointer, ValueKind::Pointer, &pointerRecord);
    Variant pointer(&pointerRecord);
    _VARIANT objectPointerRecord = Record(ValueType::IObject, ValueKind::Pointer, object.GetObject());
    Variant objectPointer(&objectPointerRecord);

    EXPECT_TRUE(Variant(1).IsComparable(Variant(2.5)));
    EXPECT_TRUE(Variant(true).IsComparable(Variant(std::uint8_t{1})));
    EXPECT_TRUE(small.IsComparable(string));
    EXPECT_TRUE(string.IsComparable(small));
    EXPECT_TRUE(UuidOf(1).IsComparable(UuidOf(2)));
    EXPECT_TRUE(object.IsComparable(otherObject));
    EXPECT_TRUE(pointer.IsComparable(objectPointer));
    EXPECT_FALSE(object.IsComparable(objectPointer));
    EXPECT_FALSE(Variant(1).IsComparable(small));
    EXPECT_TRUE(UuidOf(1).IsComparable(Variant(1)));
    EXPECT_FALSE(Variant().IsComparable(Variant()));
}

TEST(VariantComparison, Order) {
    Objects o;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Variant first = Variant::FromObject(o.first);
    Variant second = Variant::FromObject(o.second);
    const int objectOrder = o.first.GetRaw() < o.second.GetRaw() ? -1 : 1;

    struct Case {
        const char* name;
        Variant a;
        Variant b;
        bool caseSensitive;
        int sign;
    };
    const std::vector<Case> cases = {
        {"ABC before abc with case", Variant::FromString("ABC"), Variant::FromObject(MakeString("abc")), true, -1},
        {"ABC equals abc without case", Variant::FromString("ABC"), Variant::FromObject(MakeString("abc")), false, 0},
        {"abc before abcd", Variant::FromString("abc"), Variant::FromString("abcd"), true, -1},
        {"abd after abcd", Variant::FromString("abd"), Variant::FromString("abcd"), true, 1},
        {"B after a without case", Variant::FromString("B"), Variant::FromString("a"), false, 1},
        {"same string object", Variant::FromObject(o.lowerA), Variant::FromObject(o.lowerA), false, 0},
        {"Int32 1 before Int64 2", Variant(1), Variant(std::int64_t{2}), false, -1},
        {"Int32 2 before Double 2.5", Variant(2), Variant(2.5), false, -1},
        {"Double 2.5 after Int32 2", Variant(2.5), Variant(2), false, 1},
        {"Bool false before Bool true", Variant(false), Variant(true), false, -1},
        {"NaN orders after", Variant(nan), Variant(1.0), false, 1},
        {"Double equal", Variant(1.25), Variant(1.25f), false, 0},
        {"Int128 by signed high half", Variant(Data::Int128{0, -1}), Variant(Data::Int128{5, 0}), false, -1},
        {"Int128 then by low half", Variant(Data::Int128{7, 1}), Variant(Data::Int128{5, 1}), false, 1},
        {"Uuid by bytes", UuidOf(1), UuidOf(2), false, -1},
        {"date-times by ticks", Objects::Date(10), Objects::Date(20), false, -1},
        {"same object", first, first, false, 0},
        {"documents equal", Objects::Json("[1]"), Objects::Json("[1]"), false, 0},
        {"shorter document first", Objects::Json("[9]"), Objects::Json("[1,2]"), false, -1},
        {"documents of one length by text", Objects::Json("[2]"), Objects::Json("[1]"), false, 1},
        {"errors by message", Objects::Error("abc"), Objects::Error("abd"), false, -1},
        {"shorter error first", Objects::Error("ab"), Objects::Error("abc"), false, -1},
        {"objects by address", first, second, false, objectOrder},
        {"lists by address", Referencing(ValueType::ObjectList, o.first.GetRaw()),
         Referencing(ValueType::ObjectList, o.second.GetRaw()), false, objectOrder},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sign(c.a.Compare(c.b, c.caseSensitive)), c.sign) << c.name;
}

TEST(VariantComparison, OrderRefusals) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    Variant arrayValue = Variant::FromObject(array);
    auto object = Core::MakeObject<PlainObject>();
    Variant pointerReference = Referencing(ValueType::Pointer, object.GetRaw());

    struct Case {
        const char* name;
        Variant a;
        Variant b;
        std::string message;
    };
    const std::vector<Case> cases = {
        // Comparability is tested before nullness: a Null is comparable with nothing.
        {"Null, Int32", Variant(), Variant(0),
         "Values cannot be compared due type mismatch! Left type is Null, Right type is Int32"},
        {"Int32, empty string", Variant(0), Referencing(ValueType::String, nullptr),
         "Values cannot be compared due type mismatch! Left type is Int32, Right type is String"},
        {"String, empty string", Variant::FromString("a"), Referencing(ValueType::String, nullptr),
         "Null values cannot be compared! Left type is String, Right type is String"},
        {"Int32, String", Variant(1), Variant::FromString("1"),
         "Values cannot be compared due type mismatch! Left type is Int32, Right type is String"},
        {"Array, Array", arrayValue, arrayValue,
         "Compare is not implemented for specified value types: Left type is Array, Right type is Array"},
        {"Pointer references", pointerReference, pointerReference, "Must be pointer type!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { c.a.Compare(c.b, true); }), c.message) << c.name;
}

TEST(VariantComparison, HashValues) {
    // 64-bit FNV-1a of the value's bytes, combined into a zero seed.
    EXPECT_EQ(Variant(std::int64_t{1}).Hash(), 0x2804aae21d2aefa4ull);
    EXPECT_EQ(Variant(1.5).Hash(), 0x48cd62eb29a27c80ull);
    EXPECT_EQ(Variant(Data::Int128{5, -2}).Hash(), 0xfd481f92ffa2a9bbull);
    EXPECT_EQ(Variant::FromString("aBc").Hash(), 0x85571bd20541574bull);

    EXPECT_EQ(Variant().Hash(), 0u);
    EXPECT_EQ(Variant::FromObject(nullptr).Hash(), 0u);
    EXPECT_EQ(Referencing(ValueType::String, nullptr).Hash(), 0u);
    EXPECT_EQ(Variant(-0.0).Hash(), Variant(0.0).Hash());
    EXPECT_EQ(Variant(0.0f).Hash(), Variant(0.0).Hash());
    EXPECT_EQ(Variant(7).Hash(), Variant(std::int64_t{7}).Hash());
    EXPECT_EQ(Variant(true).Hash(), Variant(1).Hash());
    EXPECT_EQ(Variant::FromString("ABC").Hash(), Variant::FromObject(MakeString("abc")).Hash());
    // A date-time by its ticks, as the integer: another object of the same instant is the same key.
    EXPECT_EQ(Objects::Date(42).Hash(), 0x9d7257243789daefull);
    EXPECT_NE(Objects::Date(43).Hash(), Objects::Date(42).Hash());
    EXPECT_EQ(Objects::Error("Broken").Hash(), Objects::Error("broken").Hash());
    EXPECT_NE(Objects::Error("Mended").Hash(), Objects::Error("broken").Hash());
    EXPECT_NE(UuidOf(1).Hash(), UuidOf(2).Hash());

    // Other objects by their address: a copy of the variant is the same key, another object another.
    const Variant held = Variant::FromObject(Core::MakeObject<PlainObject>());
    const Variant copy = held;
    EXPECT_EQ(copy.Hash(), held.Hash());
    EXPECT_NE(held.Hash(), 0u);
    EXPECT_NE(Variant::FromObject(Core::MakeObject<PlainObject>()).Hash(), held.Hash());
}

TEST(VariantComparison, WorksAsAnUnorderedKey) {
    std::unordered_set<Variant> set;
    set.insert(Variant::FromString("ABC"));
    set.insert(Variant::FromObject(MakeString("abc")));
    set.insert(Variant::FromString("a text longer than fifteen"));
    set.insert(Variant::FromString("A TEXT LONGER THAN FIFTEEN"));
    set.insert(Variant(1));
    set.insert(Variant(std::int64_t{1}));
    set.insert(UuidOf(1));
    set.insert(UuidOf(1));
    set.insert(Variant());
    set.insert(Variant::FromObject(nullptr));
    EXPECT_EQ(set.size(), 5u);
    EXPECT_EQ(set.count(Variant::FromString("abc")), 1u);
    EXPECT_EQ(set.count(Variant(std::int16_t{1})), 1u);
    EXPECT_EQ(set.count(Variant(2)), 0u);

    std::unordered_map<Variant, int> map;
    map[Variant::FromString("key")] = 1;
    map[Variant::FromString("KEY")] += 1;
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second, 2);
}

TEST(VariantComparison, NumericValueTypes) {
    for (std::uint16_t code = 0; code <= 40; ++code) {
        const bool numeric = (code >= 3 && code <= 15) || code == 23;
        EXPECT_EQ(Data::IsNumericValueType(code), numeric) << code;
    }
    EXPECT_TRUE(Variant(true).IsNumeric());
    EXPECT_TRUE(UuidOfHalves(1, 2).IsNumeric());
    EXPECT_FALSE(Variant().IsNumeric());
    EXPECT_FALSE(Variant::FromString("1").IsNumeric());

    auto dateTime = Variant::FromObject(Core::MakeObject<TestDateTime>(0, ""));
    EXPECT_TRUE(dateTime.IsDateTime());
    EXPECT_FALSE(Variant(1).IsDateTime());
    EXPECT_FALSE(Variant::FromString("2024-01-01").IsDateTime());
}

TEST(VariantComparison, Comparability) {
    Pointers p;
    auto object = Core::MakeObject<PlainObject>();
    _VARIANT objectPointer = Record(ValueType::IObject, ValueKind::Pointer, object.GetRaw());

    struct Case {
        const char* name;
        Variant left;
        Variant right;
        bool comparable;
    };
    const std::vector<Case> cases = {
        {"Int32, Double", Variant(1), Variant(2.5), true},
        {"Bool, Byte", Variant(true), Variant(std::uint8_t{1}), true},
        {"Uuid, Int32: Uuid is numeric", UuidOfHalves(1, 0), Variant(1), true},
        {"Int64, Uuid", Variant(std::int64_t{1}), UuidOfHalves(1, 0), true},
        {"inline text, string object", Variant::FromString("a"), Variant::FromObject(MakeString("b")), true},
        {"Array, Array", EmptyArray(), EmptyArray(), true},
        {"Null, Null", Variant(), Variant(), false},
        {"Null, Int32", Variant(), Variant(0), false},
        {"String, Int32", Variant::FromString("1"), Variant(1), false},
        {"objects of one type", Variant::FromObject(object), Variant::FromObject(object), true},
        {"references of other types", Variant::FromObject(object), Referencing(ValueType::ObjectList, object.GetRaw()),
         false},
        {"reference, pointer of one type", Variant::FromObject(object), Variant(&objectPointer), false},
        {"pointers of other types", Variant(&p.lowObject), Variant(&p.highPointer), true},
        {"pointer, reference", Variant(&p.lowObject), Variant::FromObject(object), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.left.IsComparable(c.right), c.comparable) << c.name;
}

TEST(VariantComparison, OrderChosenByTheRightOperand) {
    Pointers p;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::uint64_t top = std::uint64_t{1} << 63;

    struct Case {
        const char* name;
        Variant left;
        Variant right;
        int sign;
    };
    const std::vector<Case> cases = {
        {"Int32 5, Double 5.5", Variant(5), Variant(5.5), -1},
        {"Double 5.5, Int32 5: by value from either side", Variant(5.5), Variant(5), 1},
        {"UInt64 max, Int32 1", Variant(std::numeric_limits<std::uint64_t>::max()), Variant(1), 1},
        {"Int32 1, UInt64 max", Variant(1), Variant(std::numeric_limits<std::uint64_t>::max()), -1},
        {"Double -0.5, Int32 0", Variant(-0.5), Variant(0), -1},
        {"Bool true, Int32 1", Variant(true), Variant(1), 0},
        {"Float 2.5, Double 2.5", Variant(2.5f), Variant(2.5), 0},
        {"NaN, 1.0", Variant(nan), Variant(1.0), 1},
        {"1.0, NaN", Variant(1.0), Variant(nan), 1},
        {"NaN, NaN", Variant(nan), Variant(nan), 1},
        {"inline abc, inline ABC", Variant::FromString("abc"), Variant::FromString("ABC"), 0},
        {"abc, abd", Variant::FromString("abc"), Variant::FromString("abd"), -1},
        {"string objects without case", Variant::FromObject(MakeString("a long text, upper CASE")),
         Variant::FromObject(MakeString("A LONG TEXT, UPPER case")), 0},
        {"Int32 -1, Int128 0", Variant(-1), Variant(Data::Int128{0, 0}), -1},
        {"Int128 negative, Int128 positive", Variant(Data::Int128{0, -1}), Variant(Data::Int128{5, 0}), -1},
        {"Int128 low halves unsigned", Variant(Data::Int128{top, 0}), Variant(Data::Int128{1, 0}), 1},
        {"UInt128 high halves unsigned", Variant(Data::UInt128{0, top}), Variant(Data::UInt128{0, 1}), 1},
        {"Uuid as an unsigned number", UuidOfHalves(0, top), UuidOfHalves(0, 1), 1},
        {"Uuid equal", UuidOfHalves(7, 9), UuidOfHalves(7, 9), 0},
        {"Int32 7, Uuid 7", Variant(7), UuidOfHalves(7, 0), 0},
        {"Uuid, Int64", UuidOfHalves(9, 1), Variant(std::int64_t{9}), 1},
        {"Uuid, Double", UuidOfHalves(3, 0), Variant(3.5), -1},
        {"pointers of other types by address", Variant(&p.lowObject), Variant(&p.highPointer), -1},
        {"pointers by address, reversed", Variant(&p.highPointer), Variant(&p.lowObject), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sign(c.left.Compare(c.right)), c.sign) << c.name;
}

TEST(VariantComparison, Refusals) {
    Pointers p;
    auto object = Core::MakeObject<PlainObject>();
    _VARIANT reserved = Record(ValueType::Reserved, ValueKind::Reference, object.GetRaw());

    struct Case {
        const char* name;
        Variant left;
        Variant right;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"two Nulls", Variant(), Variant(),
         "Values cannot be compared due type mismatch! Left type is Null, Right type is Null"},
        {"empty string reference, String", Referencing(ValueType::String, nullptr), Variant::FromString("a"),
         "Null values cannot be compared! Left type is String, Right type is String"},
        {"empty object reference, object", Variant::FromObject(nullptr), Variant::FromObject(object),
         "Null values cannot be compared! Left type is IObject, Right type is IObject"},
        {"Double, String", Variant(1.0), Variant::FromString("1"),
         "Values cannot be compared due type mismatch! Left type is Double, Right type is String"},
        {"Array, Array", EmptyArray(), EmptyArray(),
         "Compare is not implemented for specified value types: Left type is Array, Right type is Array"},
        {"pointer, Unknown pointer", Variant(&p.lowObject), Variant(&p.lowUnknown),
         "Compare is not implemented for specified value types: Left type is IObject, Right type is Unknown"},
        {"Reserved references", Variant(&reserved), Variant(&reserved),
         "Compare is not implemented for specified value types: Left type is Reserved, Right type is Reserved"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { c.left.Compare(c.right); }), c.message) << c.name;
}

TEST(VariantComparison, CaseSensitivityIsAsked) {
    Variant upper = Variant::FromString("ABC");
    Variant lower = Variant::FromObject(MakeString("abc"));
    EXPECT_EQ(upper.Compare(lower), 0);
    EXPECT_LT(upper.Compare(lower, true), 0);
    EXPECT_GT(lower.Compare(upper, true), 0);
}

TEST(VariantComparison, Bytes16) {
    const std::uint64_t all = ~std::uint64_t{0};
    struct Case {
        const char* name;
        Variant value;
        std::uint64_t low;
        std::uint64_t high;
    };
    const std::vector<Case> cases = {
        {"Int32 -1 sign-extended into the low half", Variant(-1), all, 0},
        {"SByte -1", Variant(std::int8_t{-1}), all, 0},
        {"Int16 -2", Variant(std::int16_t{-2}), all - 1, 0},
        {"UInt32 max zero-extended", Variant(std::numeric_limits<std::uint32_t>::max()), 0xFFFFFFFFull, 0},
        {"Byte 255", Variant(std::uint8_t{255}), 255, 0},
        {"UInt64 max", Variant(all), all, 0},
        {"Double -2.7 truncated", Variant(-2.7), static_cast<std::uint64_t>(std::int64_t{-2}), 0},
        {"Float 3.9 truncated", Variant(3.9f), 3, 0},
        {"Bool true", Variant(true), 1, 0},
        {"Int128 as stored", Variant(Data::Int128{5, -2}), 5, all - 1},
        {"UInt128 as stored", Variant(Data::UInt128{6, 7}), 6, 7},
        {"Uuid as stored", UuidOfHalves(0x1122, 0x3344), 0x1122, 0x3344},
    };
    for (const Case& c : cases) {
        Data::UInt128 bytes = c.value.GetBytes16();
        EXPECT_EQ(bytes.Low, c.low) << c.name;
        EXPECT_EQ(bytes.High, c.high) << c.name;
    }

    EXPECT_EQ(ErrorOf([] { Variant().GetBytes16(); }), "Invalid value!");
    EXPECT_EQ(ErrorOf([] { Variant::FromString("12").GetBytes16(); }), "Invalid value!");
    EXPECT_EQ(ErrorOf([] { Variant::FromString("a text of more than fifteen").GetBytes16(); }), "Must be value type!");
    EXPECT_EQ(ErrorOf([] { Variant::FromObject(Core::MakeObject<PlainObject>()).GetBytes16(); }),
              "Must be value type!");
}

TEST(VariantComparison, StringObjectOfAnUncountedPointerIsRefused) {
    auto string = MakeString("abc");
    _VARIANT borrowed = Record(ValueType::String, ValueKind::Pointer, string.GetRaw());
    Variant pointer(&borrowed);
    EXPECT_EQ(ErrorOf([&] { pointer.GetIString(); }), "Must be string, json or xml!");
    EXPECT_EQ(ErrorOf([&] { Variant(1).GetIString(); }),
              "Variant is neither null nor value type string nor reference type string!");
    EXPECT_TRUE(Variant().GetIString().IsEmpty());
    EXPECT_EQ(std::string(Variant::FromString("xy").GetIString()->GetUtf8()), "xy");
}

TEST(VariantComparison, ValuesThatAreEqualHashEqual) {
    const std::vector<Named> values = Mixed();
    int equalPairs = 0;
    for (const Named& a : values) {
        for (const Named& b : values) {
            SCOPED_TRACE(a.name + " | " + b.name);
            bool equal = false;
            try {
                equal = a.value == b.value;
            } catch (const std::runtime_error&) {
                continue;
            }
            // The order's equality is the one the dictionary and table indexes use.
            bool sameInOrder = false;
            if (a.value.IsComparable(b.value)) {
                try {
                    sameInOrder = a.value.Compare(b.value) == 0;
                } catch (const std::runtime_error&) {
                }
            }
            if (equal || sameInOrder) {
                ++equalPairs;
                EXPECT_EQ(a.value.Hash(), b.value.Hash());
            }
            EXPECT_EQ(equal, b.value == a.value);
        }
    }
    EXPECT_GT(equalPairs, static_cast<int>(values.size()));
}

TEST(VariantComparison, NumbersOrderByValueFromEitherSide) {
    std::vector<Named> numbers;
    for (Named& n : Numbers())
        if (!IsNaN(n.value))
            numbers.push_back(std::move(n));
    for (const Named& a : numbers) {
        for (const Named& b : numbers) {
            SCOPED_TRACE(a.name + " | " + b.name);
            const int ab = Sign(a.value.Compare(b.value));
            EXPECT_EQ(ab, -Sign(b.value.Compare(a.value)));
            EXPECT_EQ(ab == 0, a.value == b.value);
            for (const Named& c : numbers) {
                if (ab <= 0 && Sign(b.value.Compare(c.value)) <= 0) {
                    EXPECT_LE(Sign(a.value.Compare(c.value)), 0) << c.name;
                }
            }
        }
    }
}

TEST(VariantComparison, NumberCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Variant left;
        Variant right;
        int sign;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"Double 5.5, Int32 5", Variant(5.5), Variant(5), 1, false},
        {"Int32 5, Double 5.5", Variant(5), Variant(5.5), -1, false},
        {"Double 5, Int32 5", Variant(5.0), Variant(5), 0, true},
        {"UInt64 max, Int32 1", Variant(std::numeric_limits<std::uint64_t>::max()), Variant(1), 1, false},
        {"UInt64 max, Int64 -1", Variant(std::numeric_limits<std::uint64_t>::max()), Variant(std::int64_t{-1}), 1,
         false},
        {"Int64 max, Double 2^63", Variant(std::numeric_limits<std::int64_t>::max()), Variant(9223372036854775808.0),
         -1, false},
        {"UInt64 2^63, Double 2^63", Variant(std::uint64_t{1} << 63), Variant(9223372036854775808.0), 0, true},
        {"Int128 -1, UInt128 max", Variant(Data::Int128{~std::uint64_t{0}, -1}),
         Variant(Data::UInt128{~std::uint64_t{0}, ~std::uint64_t{0}}), -1, false},
        {"Int128 -2^64, Int64 min", Variant(Data::Int128{0, -1}), Variant(std::numeric_limits<std::int64_t>::min()), -1,
         false},
        {"Int128 2^64, Double 1e20", Variant(Data::Int128{0, 1}), Variant(1e20), -1, false},
        {"Bool true, Double 1", Variant(true), Variant(1.0), 0, true},
        {"Bool true, Int32 2", Variant(true), Variant(2), -1, false},
        {"Float 0.1, Double 0.1", Variant(0.1f), Variant(0.1), 1, false},
        {"Double -0, Int32 0", Variant(-0.0), Variant(0), 0, true},
        {"Uuid 7, Int32 7", UuidOfHalves(7, 0), Variant(7), 0, true},
        {"NaN, 1", Variant(nan), Variant(1), 1, false},
        {"1, NaN", Variant(1), Variant(nan), 1, false},
        {"NaN, NaN", Variant(nan), Variant(nan), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sign(c.left.Compare(c.right)), c.sign);
        EXPECT_EQ(c.left == c.right, c.equal);
        if (c.equal) {
            EXPECT_EQ(c.left.Hash(), c.right.Hash());
        }
    }
}

TEST(VariantComparison, DictionaryFindsEveryNumberByAnyEqualKey) {
    Core::Ptr<Data::Interfaces::IVariantDictionary> dictionary;
    Core::ErrorCode error;
    ASSERT_TRUE(Data_CreateVariantDictionary(dictionary.GetAddressOf(), error.GetAddressOf()));
    std::vector<Named> numbers;
    for (Named& n : Numbers())
        if (!IsNaN(n.value))
            numbers.push_back(std::move(n));

    // Keys equal by value are one entry, whichever type was stored first and
    // whichever bucket the map has grown to put them in.
    std::vector<std::size_t> firstEqual(numbers.size());
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        firstEqual[i] = i;
        for (std::size_t j = 0; j < i; ++j) {
            if (numbers[j].value == numbers[i].value) {
                firstEqual[i] = firstEqual[j];
                break;
            }
        }
        if (firstEqual[i] == i)
            ++distinct;
        const Variant value(static_cast<std::int64_t>(firstEqual[i]));
        ASSERT_TRUE(dictionary->SetValue(&numbers[i].value, &value, nullptr));
    }
    EXPECT_EQ(dictionary->GetCount(), distinct);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(numbers[i].name);
        const _VARIANT* found = dictionary->GetValuePointer(&numbers[i].value, nullptr);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(Variant(found).ToInt64(), static_cast<std::int64_t>(firstEqual[i]));
    }
}
