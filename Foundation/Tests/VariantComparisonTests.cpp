// Data::Variant as the foundation's containers and sorts use it: which values are
// comparable, how mixed types order (the right operand decides), 128-bit pairs.

#include "VariantTestObjects.h"

#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using Data::Variant;
using Data::Structures::_VARIANT;
using Data::Structures::ValueKind;
using Data::Structures::ValueType;
using namespace VariantTest;

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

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

} // namespace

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
