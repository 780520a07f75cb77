// Data::Variant: comparability, equality, ordering and hashing.

#include "VariantTestObjects.h"

#include <Core/ErrorCode.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using Data::Variant;
using Data::Structures::_VARIANT;
using Data::Structures::ValueKind;
using Data::Structures::ValueType;
using namespace VariantTest;

namespace {

Variant UuidOf(std::uint8_t last) {
    Data::Structures::_UUID uuid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, last}};
    return Variant(uuid);
}

int Sign(int value) { return (value > 0) - (value < 0); }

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
    static Variant Json(const char* text) { return Variant::FromObject(Core::MakeObject<TestJsonDocument>(text, true)); }
    static Variant Error(const char* text) { return Variant::FromErrorCode(Core::MakeError(1, text)); }
};

} // namespace

TEST(VariantCompare, Equality) {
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
        {"SmallString ABC, string reference abc", Variant::FromString("ABC"),
         Variant::FromObject(MakeString("abc")), true},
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
        {"string lists with other texts", o.StringList({o.upperA.GetRaw()}), o.StringList({o.lowerB.GetRaw()}),
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
}

TEST(VariantCompare, BoolEqualityNeedsValues) {
    auto object = Core::MakeObject<PlainObject>();
    Variant reference = Referencing(ValueType::Bool, object.GetRaw());
    EXPECT_EQ(ErrorOf([&] { (void)(Variant(true) == reference); }), "Must be value type!");
}

TEST(VariantCompare, Comparability) {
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

TEST(VariantCompare, Order) {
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

TEST(VariantCompare, OrderRefusals) {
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

TEST(VariantCompare, HashValues) {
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
    EXPECT_EQ(Objects::Date(42).Hash(), Objects::Date(42).Hash());
    EXPECT_EQ(Objects::Error("Broken").Hash(), Objects::Error("broken").Hash());
    EXPECT_NE(UuidOf(1).Hash(), UuidOf(2).Hash());

    auto object = Core::MakeObject<PlainObject>();
    EXPECT_EQ(Variant::FromObject(object).Hash(), Variant::FromObject(object).Hash());
}

TEST(VariantCompare, WorksAsAnUnorderedKey) {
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
