// Data::Variant: equality, order and hash agree with one another over a mixed table of
// values, and numbers order by their mathematical value from either side.

#include "VariantTestObjects.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using Data::Variant;
using Data::Structures::_VARIANT;
using Data::Structures::ValueKind;
using Data::Structures::ValueType;
using namespace VariantTest;

namespace {

// The name serves only as a label in failure traces and takes no part in the checks.
struct Named {
    std::string name;
    Variant value;
};

// Writes low into the first eight bytes of the record's value and high into the next eight, in the
// machine's own byte order. UuidOfHalves(7, 0) is expected to equal Int32 7, so the first half
// counts as the low one. memcpy avoids any demand on the alignment of Value.
Variant UuidOfHalves(std::uint64_t low, std::uint64_t high) {
    _VARIANT record = Record(ValueType::Uuid, ValueKind::Value);
    std::memcpy(record.Value, &low, 8);
    std::memcpy(record.Value + 8, &high, 8);
    return Variant(&record);
}

// The entries gather where the ranges of the types meet and where a conversion loses digits. The
// same number appears under several types, such as 5 as Int16, Double and UInt128, so the tests
// below get equal pairs across types.
std::vector<Named> Numbers() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Powers of two are exact in a double, so these two literals carry no rounding. The cast of
    // twoPow63 to float further down is exact for the same reason.
    const double twoPow63 = 9223372036854775808.0;
    const double twoPow64 = 18446744073709551616.0;
    // One more than the largest Int64, so this value fits UInt64 but not Int64.
    constexpr std::uint64_t top = std::uint64_t{1} << 63;
    constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    // The 128-bit types take the low half first, then the high half, which is signed for Int128.
    // {all, -1} is -1 * 2^64 + (2^64 - 1) = -1, and {0, -1} is -2^64.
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

// Nothing is checked after SetText, so text that does not parse, such as <a></b>, still gives a
// Variant to put in the table.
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
    // The string is a temporary that lives until Add returns, so the list cannot rely on this loop
    // to keep it alive.
    for (const char* text : texts)
        list->Add(MakeString(text).GetRaw());
    // The record carries the StringList tag and a raw pointer. The local list still holds its
    // reference while the Variant is built from the record, and gives it up when the function
    // returns.
    _VARIANT record = Record(ValueType::StringList, ValueKind::Reference, list.GetRaw());
    return Variant(&record);
}

// Puts the numbers first and adds values of other kinds. Many come in near pairs: the same content
// in a second object, in other letter case, spacing or order, or with another error number.
// Equality that looked only at pointers, or only at raw text, would treat such pairs differently
// from equality by content.
std::vector<Named> Mixed() {
    // Static, so repeated calls put the same two objects in the table. "object" and "object again"
    // share one pointer, while "other object" has a different one.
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

// Compare is read only by its sign, so results of any size can be set against -1, 0 and 1.
// Reducing first also keeps the negation of a result from overflowing.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

bool IsNaN(const Variant& v) {
    return (v.GetType() == ValueType::Double || v.GetType() == ValueType::Float) && std::isnan(v.ToDouble());
}

} // namespace

// Runs over ordered pairs, a value with itself included, so both operand orders are covered.
TEST(VariantConsistency, ValuesThatAreEqualHashEqual) {
    const std::vector<Named> values = Mixed();
    // Counts the pairs that reached the hash check, to show at the end that the check was not
    // empty.
    int equalPairs = 0;
    for (const Named& a : values) {
        for (const Named& b : values) {
            SCOPED_TRACE(a.name + " | " + b.name);
            bool equal = false;
            // Equality may throw for some pairs. Such a pair is skipped whole, with no check of
            // order, hash or symmetry. An exception of another kind is not caught here and fails
            // the test.
            try {
                equal = a.value == b.value;
            } catch (const std::runtime_error&) {
                continue;
            }
            // The order's equality is the one the dictionary and table indexes use.
            bool sameInOrder = false;
            if (a.value.IsComparable(b.value)) {
                // Compare can still throw after IsComparable has agreed. The pair then counts as
                // not equal in order, but equality by == can still demand equal hashes.
                try {
                    sameInOrder = a.value.Compare(b.value) == 0;
                } catch (const std::runtime_error&) {
                }
            }
            // Either kind of equality is enough to require the same hash. A hashed lookup picks
            // the bucket before it compares keys, so equal keys with different hashes would miss
            // each other.
            if (equal || sameInOrder) {
                ++equalPairs;
                EXPECT_EQ(a.value.Hash(), b.value.Hash());
            }
            // This stands outside the try block, so equality that throws only with the operands
            // swapped fails the test.
            EXPECT_EQ(equal, b.value == a.value);
        }
    }
    // Pairs of a value with itself give at most values.size(), so passing this needs at least one
    // equal pair of two different entries.
    EXPECT_GT(equalPairs, static_cast<int>(values.size()));
}

// Checks that swapping the operands flips the sign, that a result of 0 matches ==, and that the
// order is transitive. NaN is left out because it compares as 1 from both sides, which breaks the
// first rule.
TEST(VariantConsistency, NumbersOrderByValueFromEitherSide) {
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
            // Transitivity finds what pairs alone can miss. If integers were turned into doubles
            // to meet a double, Int64 max would round to 2^63 and equal Double 2^63, which equals
            // UInt64 2^63. Then UInt64 2^63 <= Double 2^63 <= Int64 max would hold, though the two
            // integers compare the other way.
            for (const Named& c : numbers) {
                if (ab <= 0 && Sign(b.value.Compare(c.value)) <= 0) {
                    EXPECT_LE(Sign(a.value.Compare(c.value)), 0) << c.name;
                }
            }
        }
    }
}

TEST(VariantConsistency, NumberCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Variant left;
        Variant right;
        // Expected sign of left.Compare(right). It is 0 in exactly the rows where equal is true,
        // yet both are listed because Compare and == are called separately.
        int sign;
        bool equal;
    };
    // Several rows hold the same bits with a different meaning: Int128 -1 and UInt128 max are both
    // 128 set bits, but the first is smaller. The float nearest 0.1 is about 0.1000000015, hence 1
    // against Double 0.1. NaN gives 1 on either side and against itself.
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
        {"Int128 -2^64, Int64 min", Variant(Data::Int128{0, -1}), Variant(std::numeric_limits<std::int64_t>::min()),
         -1, false},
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
        // Unequal values may share a hash, so hashes are compared only in the equal rows.
        if (c.equal) {
            EXPECT_EQ(c.left.Hash(), c.right.Hash());
        }
    }
}

TEST(VariantConsistency, DictionaryFindsEveryNumberByAnyEqualKey) {
    Core::Ptr<Data::Interfaces::IVariantDictionary> dictionary;
    Core::ErrorCode error;
    ASSERT_TRUE(Data_CreateVariantDictionary(dictionary.GetAddressOf(), error.GetAddressOf()));
    // NaN equals no key, not even itself, so it could be neither counted by the loop below nor
    // found again.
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
        // The scan goes upwards and stops at the first match, so equal numbers share the lowest
        // index. Int64 5 at index 6 first meets Int16 5 at index 2 and takes 2, as Int32 5 at
        // index 3 did before it.
        for (std::size_t j = 0; j < i; ++j) {
            if (numbers[j].value == numbers[i].value) {
                firstEqual[i] = firstEqual[j];
                break;
            }
        }
        if (firstEqual[i] == i)
            ++distinct;
        // Equal keys store the same index, so a later write to an existing entry leaves its value
        // unchanged.
        const Variant value(static_cast<std::int64_t>(firstEqual[i]));
        ASSERT_TRUE(dictionary->SetValue(&numbers[i].value, &value, nullptr));
    }
    // Too high a count means equal keys were split into several entries, too low a count that
    // different numbers were merged.
    EXPECT_EQ(dictionary->GetCount(), distinct);
    // The lookups start only after the last insertion, so keys stored early are sought in the map
    // at its final size.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(numbers[i].name);
        const _VARIANT* found = dictionary->GetValuePointer(&numbers[i].value, nullptr);
        // Stops the test on a missing key, before found is read below.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(Variant(found).ToInt64(), static_cast<std::int64_t>(firstEqual[i]));
    }
}
