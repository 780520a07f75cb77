/*
 * Tests a value that is kept between a minimum and a maximum, all three held as variants of one
 * type. Creating it, setting the value and setting new bounds each check the types, order the
 * values and clamp; on failure they return false, fill an error object and change nothing. The
 * getters instead throw on a null target. The helpers build variants for numbers, texts and
 * moments and read the state back as owned copies, which the tests compare after each step.
 */
#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsValues.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

using Data::Variant;
using Data::Interfaces::IConstrainedValue;
using Data::Structures::_VARIANT;
using Data::Structures::ValueType;

namespace {

// Keeps the object and the error of one creation together, since a test needs to look at both.
struct Created {
    Core::Ptr<IConstrainedValue> object;
    Core::ErrorCode error;
};

// Takes raw pointers so that a test can pass null or an undefined variant. It also checks, for
// each creation made through it, that success comes with an object and no error, and failure with
// an error and no object.
Created Create(const _VARIANT* value, const _VARIANT* minimum, const _VARIANT* maximum) {
    Created result;
    bool ok = Data_CreateConstrainedValue(value, minimum, maximum, result.object.GetAddressOf(),
                                          result.error.GetAddressOf());
    EXPECT_EQ(ok, result.error.IsEmpty());
    EXPECT_EQ(ok, !result.object.IsEmpty());
    return result;
}

// For cases where creation has to work. A failure is recorded with its message and an empty Ptr is
// returned, so callers check IsEmpty before using it.
Core::Ptr<IConstrainedValue> CreateOk(const Variant& value, const Variant& minimum, const Variant& maximum) {
    Created created = Create(&value, &minimum, &maximum);
    EXPECT_TRUE(created.error.IsEmpty()) << created.error.GetMessage();
    return created.object;
}

Variant ValueOf(IConstrainedValue* object) {
    Variant value;
    object->GetValue(&value);
    return value;
}

// GetConstraints refuses a null target, so both bounds are fetched even though one is wanted.
Variant MinimumOf(IConstrainedValue* object) {
    Variant minimum;
    Variant maximum;
    object->GetConstraints(&minimum, &maximum);
    return minimum;
}

Variant MaximumOf(IConstrainedValue* object) {
    Variant minimum;
    Variant maximum;
    object->GetConstraints(&minimum, &maximum);
    return maximum;
}

// The text goes in with its length, so it needs no terminator; an empty view sets an empty text,
// which is not the same as a string object never set.
Core::Ptr<Data::Interfaces::IString> NewText(std::string_view text) {
    Core::Ptr<Data::Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    string->SetUtf8(text.data(), text.size());
    return string;
}

// Makes a variant that refers to a string object, unlike Variant::FromString, which starts from
// plain text. The tests mix both forms.
Variant TextReference(std::string_view text) { return Variant(NewText(text)); }

// A date variant from seconds of POSIX time, so a larger argument is a later moment.
Variant Moment(std::int64_t seconds) {
    Core::Ptr<Data::Interfaces::IDateTime> dateTime;
    EXPECT_TRUE(Data_CreateDateTimeFromPosixTime(seconds, dateTime.GetAddressOf()));
    return Variant(dateTime);
}

using ZrTesting::ErrorOf;

} // namespace

TEST(ConstrainedValue, ClampsNumbersIntoTheRange) {
    // The rows cover values above, below, inside and on the edge of the range, and a range of a
    // single value: 99 between 4 and 4 gives 4.
    const struct {
        Variant value, minimum, maximum;
        double expected;
    } cases[] = {
        {std::int32_t{15}, std::int32_t{0}, std::int32_t{10}, 10},
        {std::int32_t{-3}, std::int32_t{0}, std::int32_t{10}, 0},
        {std::int32_t{7}, std::int32_t{0}, std::int32_t{10}, 7},
        {std::int32_t{0}, std::int32_t{0}, std::int32_t{10}, 0},
        {std::int32_t{99}, std::int32_t{4}, std::int32_t{4}, 4},
        {std::int64_t{-1}, std::int64_t{-5}, std::int64_t{5}, -1},
        {std::uint8_t{200}, std::uint8_t{10}, std::uint8_t{100}, 100},
        {2.5, 0.0, 1.0, 1.0},
        {-0.25, 0.0, 1.0, 0.0},
        {0.5, 0.0, 1.0, 0.5},
        // A NaN orders after everything: it becomes the maximum.
        {std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        auto object = CreateOk(c.value, c.minimum, c.maximum);
        ASSERT_FALSE(object.IsEmpty());
        Variant value = ValueOf(object.GetRaw());
        // The clamped value keeps the type it came with: 200 held as std::uint8_t between 10 and
        // 100 becomes a std::uint8_t 100.
        EXPECT_EQ(value.GetType(), c.value.GetType());
        EXPECT_EQ(value.ToDouble(), c.expected) << c.value.ToString();
        EXPECT_TRUE(MinimumOf(object.GetRaw()) == c.minimum);
        EXPECT_TRUE(MaximumOf(object.GetRaw()) == c.maximum);
    }
}

TEST(ConstrainedValue, SetValueClampsAndChecksTheType) {
    auto object = CreateOk(std::int32_t{15}, std::int32_t{0}, std::int32_t{10});
    ASSERT_EQ(ValueOf(object.GetRaw()).ToInt32(), 10);

    // Shared by the two calls below: clamping counts as success and must leave the error empty.
    Core::ErrorCode error;
    Variant low = std::int32_t{-3};
    EXPECT_TRUE(object->SetValue(&low, error.GetAddressOf()));
    EXPECT_EQ(ValueOf(object.GetRaw()).ToInt32(), 0);
    Variant inside = std::int32_t{6};
    EXPECT_TRUE(object->SetValue(&inside, error.GetAddressOf()));
    EXPECT_EQ(ValueOf(object.GetRaw()).ToInt32(), 6);
    EXPECT_TRUE(error.IsEmpty());

    _VARIANT undefined{};
    undefined.TypeAndKind = 28;
    // The number 5 lies inside the range, but its type differs from the Int32 bounds. It is
    // refused, not converted, and so is the text "5".
    Variant otherType = std::int64_t{5};
    Variant text = Variant::FromString("5");
    const struct {
        const _VARIANT* value;
        const char* message;
    } bad[] = {
        {&otherType, "Types of Value and Constraints don't match!"},
        {&text, "Types of Value and Constraints don't match!"},
        {nullptr, "Types of Value and Constraints don't match!"},
        {&undefined, "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears "
                     "uninitialized!"},
    };
    for (const auto& c : bad) {
        Core::ErrorCode failure;
        EXPECT_FALSE(object->SetValue(c.value, failure.GetAddressOf()));
        EXPECT_EQ(failure.GetCode(), 2);
        EXPECT_EQ(failure.GetMessage(), c.message);
        // The value 6 set above must survive each refused call.
        EXPECT_EQ(ValueOf(object.GetRaw()).ToInt32(), 6);
    }
}

TEST(ConstrainedValue, CreationFailures) {
    Variant int0 = std::int32_t{0};
    Variant int5 = std::int32_t{5};
    Variant int10 = std::int32_t{10};
    Variant double0 = 0.0;
    Variant double10 = 10.0;
    // A default variant has the type Null, while a missing pointer is read as Unknown; the
    // messages below tell them apart.
    Variant nullValue;
    Core::Ptr<Data::Interfaces::IArray> array;
    ASSERT_TRUE(Data_CreateArray(array.GetAddressOf()));
    Variant arrayValue(array);
    // Zeroed first, so that the type number is the one field that makes it invalid.
    _VARIANT undefined{};
    undefined.TypeAndKind = 0xFFFF;

    // The rows follow the checks. A type mismatch is reported before any ordering: 5 with bounds 0
    // and 10.0 fails on the bounds, although the value differs from one of them too. Where all
    // three share a type, as with arrays, Null or Unknown, the type checks pass and the comparison
    // itself fails.
    const struct {
        const _VARIANT *value, *minimum, *maximum;
        const char* message;
    } cases[] = {
        {&int5, &double0, &double10, "Types of Value and Constraints don't match!"},
        {&int5, &int0, &double10, "Types of Min/Max don't match!"},
        {&int5, &int10, &int0, "Min is bigger than Max!"},
        // Missing bounds read as two Unknown values.
        {&int5, nullptr, nullptr, "Types of Value and Constraints don't match!"},
        {nullptr, nullptr, nullptr,
         "Values cannot be compared due type mismatch! Left type is Unknown, Right type is Unknown"},
        {&arrayValue, &arrayValue, &arrayValue,
         "Compare is not implemented for specified value types: Left type is Array, Right type is Array"},
        {&nullValue, &nullValue, &nullValue,
         "Values cannot be compared due type mismatch! Left type is Null, Right type is Null"},
        {&int5, &undefined, &int10,
         "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!"},
    };
    for (const auto& c : cases) {
        Created created = Create(c.value, c.minimum, c.maximum);
        EXPECT_TRUE(created.object.IsEmpty());
        EXPECT_EQ(created.error.GetCode(), 2);
        EXPECT_EQ(created.error.GetMessage(), c.message);
    }
}

TEST(ConstrainedValue, CreationChecksTheOutParameter) {
    // One variant serves as value, minimum and maximum: 1 between 1 and 1 is valid, so the out
    // parameter is the sole reason for failure.
    Variant value = std::int32_t{1};
    Core::ErrorCode missing;
    EXPECT_FALSE(Data_CreateConstrainedValue(&value, &value, &value, nullptr, missing.GetAddressOf()));
    EXPECT_EQ(missing.GetCode(), 2);
    EXPECT_EQ(missing.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IConstrainedValue must not be "
                                    "null! Address of return must be specified!");

    auto held = CreateOk(std::int32_t{3}, std::int32_t{0}, std::int32_t{5});
    // Borrowed from held, which still owns the object. After the refusal both the pointer and the
    // value behind it must be as before.
    IConstrainedValue* out = held.GetRaw();
    Core::ErrorCode occupied;
    EXPECT_FALSE(Data_CreateConstrainedValue(&value, &value, &value, &out, occupied.GetAddressOf()));
    EXPECT_EQ(out, held.GetRaw());
    EXPECT_EQ(ValueOf(held.GetRaw()).ToInt32(), 3);
    EXPECT_EQ(occupied.GetCode(), 2);
    EXPECT_EQ(occupied.GetMessage(),
              "Pointer of struct Data::Interfaces::IConstrainedValue must be null in order to avoid memory leaks!");
}

TEST(ConstrainedValue, SetConstraintsReclampsOrLeavesEverythingOnFailure) {
    // 15 lies inside 0 to 100 and is stored unchanged; the new bounds 20 to 30 then lift it to 20.
    auto object = CreateOk(std::int32_t{15}, std::int32_t{0}, std::int32_t{100});
    Core::ErrorCode error;
    Variant twenty = std::int32_t{20};
    Variant thirty = std::int32_t{30};
    ASSERT_TRUE(object->SetConstraints(&twenty, &thirty, error.GetAddressOf())) << error.GetMessage();
    EXPECT_EQ(ValueOf(object.GetRaw()).ToInt32(), 20);
    EXPECT_EQ(MinimumOf(object.GetRaw()).ToInt32(), 20);
    EXPECT_EQ(MaximumOf(object.GetRaw()).ToInt32(), 30);

    Variant five = std::int32_t{5};
    Variant wide = std::int64_t{50};
    // All four pairs fail against a stored Int32 of 20. Two missing bounds agree with each other
    // as Unknown, so it is the comparison with the value's type that refuses them.
    const struct {
        const _VARIANT *minimum, *maximum;
        const char* message;
    } bad[] = {
        {&thirty, &five, "Min is bigger than Max!"},
        {&five, &wide, "Types of Min/Max don't match!"},
        {&wide, &wide, "Types of Value and Constraints don't match!"},
        {nullptr, nullptr, "Types of Value and Constraints don't match!"},
    };
    for (const auto& c : bad) {
        Core::ErrorCode failure;
        EXPECT_FALSE(object->SetConstraints(c.minimum, c.maximum, failure.GetAddressOf()));
        EXPECT_EQ(failure.GetCode(), 2);
        EXPECT_EQ(failure.GetMessage(), c.message);
        // Value and bounds are all read back, because a failure after storing just one bound would
        // leave the range and the value out of step.
        EXPECT_EQ(ValueOf(object.GetRaw()).ToInt32(), 20);
        EXPECT_EQ(MinimumOf(object.GetRaw()).ToInt32(), 20);
        EXPECT_EQ(MaximumOf(object.GetRaw()).ToInt32(), 30);
    }
}

TEST(ConstrainedValue, TextsClampWithoutRegardToLetterCase) {
    // One bound refers to a string object and the other is made from plain text. They still count
    // as the same type, so creation succeeds.
    Variant b = TextReference("bb");
    Variant d = Variant::FromString("dd");
    // "B" is a prefix of "bb" and orders before it, so it is lifted to "bb", while "Bc" comes
    // after it and stays. "DD" equals the maximum apart from letter case, so it is inside the
    // range and keeps its own spelling.
    const struct {
        Variant value;
        const char* expected;
    } cases[] = {
        {Variant::FromString("A"), "bb"},
        {Variant::FromString("B"), "bb"},
        {Variant::FromString("Bc"), "Bc"},
        {Variant::FromString("c"), "c"},
        {TextReference("DD"), "DD"},
        {TextReference("Z"), "dd"},
        {TextReference(""), "bb"},
    };
    for (const auto& c : cases) {
        auto object = CreateOk(c.value, b, d);
        ASSERT_FALSE(object.IsEmpty());
        EXPECT_EQ(ValueOf(object.GetRaw()).ToString(), c.expected);
    }

    // A string object never set orders before "bb" by its length (-2, not -1): still clamped.
    Core::Ptr<Data::Interfaces::IString> unset;
    // Created without a SetUtf8 call, unlike TextReference(""), which sets an empty text.
    Data_CreateString(unset.GetAddressOf());
    // Starts with "c", inside the range, so that "bb" at the end can come from the clamp alone.
    auto object = CreateOk(Variant::FromString("c"), b, d);
    Variant empty(unset);
    Core::ErrorCode error;
    ASSERT_TRUE(object->SetValue(&empty, error.GetAddressOf())) << error.GetMessage();
    EXPECT_EQ(ValueOf(object.GetRaw()).ToString(), "bb");
}

TEST(ConstrainedValue, AFailedClampLeavesTheOldValue) {
    auto object = CreateOk(TextReference("m"), TextReference("a"), TextReference("z"));
    // A String reference without an object cannot be ordered.
    Variant emptyReference(Core::Ptr<Data::Interfaces::IString>{});
    Core::ErrorCode error;
    // The types match, so the call gets as far as the comparison and fails there. The new value
    // must not be stored before the clamp has succeeded, or "m" would be lost.
    EXPECT_FALSE(object->SetValue(&emptyReference, error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(), "Null values cannot be compared! Left type is String, Right type is String");
    EXPECT_EQ(ValueOf(object.GetRaw()).ToString(), "m");
}

TEST(ConstrainedValue, HoldsObjectsByReferenceAndHandsOutOwnedCopies) {
    Variant early = Moment(1000);
    Variant late = Moment(2000);
    // 3000 is later than the maximum of 2000, so the object starts out holding the maximum.
    auto object = CreateOk(Moment(3000), early, late);
    ASSERT_FALSE(object.IsEmpty());

    // Clamped to the very object of the maximum; the copies own a reference each.
    Variant value = ValueOf(object.GetRaw());
    // Compares object pointers, not times: clamping takes over a reference to the bound's object
    // and makes no new date.
    EXPECT_EQ(value.GetObject(), late.GetObject());
    EXPECT_EQ(MinimumOf(object.GetRaw()).GetObject(), early.GetObject());

    Variant middle = Moment(1500);
    Core::ErrorCode error;
    ASSERT_TRUE(object->SetValue(&middle, error.GetAddressOf()));
    // A value inside the range is kept as the object passed in, here 1500 between 1000 and 2000.
    EXPECT_EQ(ValueOf(object.GetRaw()).GetObject(), middle.GetObject());
    EXPECT_EQ(ValueOf(object.GetRaw()).GetDateTime()->GetTicks(), middle.GetDateTime()->GetTicks());

    // The object outlives the caller's variants it was made from.
    early = Variant();
    // With these variants emptied, the bounds live on through the references the constrained value
    // holds; without them the clamp below would read destroyed objects.
    late = Variant();
    middle = Variant();
    value = Variant();
    // 10 is earlier than the minimum of 1000, so this clamp has to use the stored minimum again.
    Variant before = Moment(10);
    ASSERT_TRUE(object->SetValue(&before, error.GetAddressOf()));
    EXPECT_EQ(ValueOf(object.GetRaw()).GetDateTime()->GetTicks(),
              MinimumOf(object.GetRaw()).GetDateTime()->GetTicks());
}

TEST(ConstrainedValue, NullTargetsThrowAndHandOutNothing) {
    auto object = CreateOk(TextReference("m"), TextReference("a"), TextReference("z"));
    // A default variant has the type Null, so any write to it would show in the last check.
    Variant target;
    EXPECT_EQ(ErrorOf([&] { object->GetValue(nullptr); }), "Cannot be nullptr!");
    EXPECT_EQ(ErrorOf([&] { object->GetConstraints(&target, nullptr); }), "Cannot be nullptr!");
    EXPECT_EQ(ErrorOf([&] { object->GetConstraints(nullptr, &target); }), "Cannot be nullptr!");
    // Both targets must be checked before either is written. Otherwise the valid one would receive
    // a bound in a call that throws.
    EXPECT_EQ(target.GetType(), ValueType::Null);
}
