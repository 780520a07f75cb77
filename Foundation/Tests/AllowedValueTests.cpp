/*
 * Tests allowed values through the exported factory and the interface it returns: the stored
 * fields, the display text, the lifetime of object values, and the refusal of null, occupied or
 * undefined arguments. Objects are built through Create, which also checks that result and error
 * agree; the out-parameter test calls the factory directly as well, because Create always passes
 * an empty pointer of its own.
 */
#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using Data::Variant;
using Data::Interfaces::IAllowedValue;
using Data::Structures::_VARIANT;
using Data::Structures::ValueType;

namespace {

// Create expects exactly one of the two members to be set.
struct Created {
    Core::Ptr<IAllowedValue> value;
    Core::ErrorCode error;
};

Created Create(const _VARIANT* value, int comparison, const char* displayName = "", const char* description = "",
               const char* category = "", const char* helpUri = "") {
    Created result;
    const bool ok = Data_CreateAllowedValue(value, comparison, displayName, description, category, helpUri,
                                            result.value.GetAddressOf(), result.error.GetAddressOf());
    // Success must come with an object and no error, failure with an error and no object; every
    // call through this helper checks that too.
    EXPECT_EQ(ok, result.error.IsEmpty());
    EXPECT_EQ(ok, !result.value.IsEmpty());
    return result;
}

// An empty string stands in for a missing text, so a failed ToString shows as a test failure, not
// as a null access.
std::string DisplayText(IAllowedValue* value) {
    Core::Ptr<Data::Interfaces::IString> text;
    Core::ErrorCode error;
    EXPECT_TRUE(value->ToString(text.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    return text ? std::string(text->GetUtf8()) : std::string();
}

} // namespace

TEST(AllowedValue, KeepsWhatItWasCreatedWith) {
    const Variant value(std::int64_t{42});
    Created created = Create(&value, 3, "Answer", "The answer", "Numbers", "https://example.org/42");
    ASSERT_TRUE(created.value);
    EXPECT_STREQ(created.value->GetDisplayName(), "Answer");
    EXPECT_STREQ(created.value->GetDescription(), "The answer");
    EXPECT_STREQ(created.value->GetCategory(), "Numbers");
    EXPECT_STREQ(created.value->GetHelpUri(), "https://example.org/42");
    EXPECT_EQ(created.value->GetComparison(), 3);
    Variant stored;
    created.value->GetValue(&stored);
    EXPECT_EQ(stored.GetType(), ValueType::Int64);
    EXPECT_EQ(stored.ToInt64(), 42);
}

// The comparison is a plain int to the factory: 42 is neither refused nor mapped to another code.
TEST(AllowedValue, ComparisonCodesOutsideTheListAreKept) {
    const Variant value(1);
    Created created = Create(&value, 42);
    ASSERT_TRUE(created.value);
    EXPECT_EQ(created.value->GetComparison(), 42);
}

TEST(AllowedValue, DisplayTextIsValueThenDisplayName) {
    struct Case {
        Variant value;
        const char* displayName;
        const char* expected;
    };
    // The text is the value, then " - " and the display name. An empty name drops the separator,
    // so 7 gives "7", while an empty value keeps it, giving " - Nothing". The double 1.5 prints
    // with six decimals.
    const Case cases[] = {
        {Variant(std::int32_t{7}), "Seven", "7 - Seven"},
        {Variant(std::int32_t{7}), "", "7"},
        {Variant(1.5), "One and a half", "1.500000 - One and a half"},
        {Variant(true), "", "true"},
        {Variant::FromString("residential"), "Residential area", "residential - Residential area"},
        {Variant(), "Nothing", " - Nothing"},
    };
    for (const Case& c : cases) {
        Created created = Create(&c.value, 1, c.displayName);
        ASSERT_TRUE(created.value);
        EXPECT_EQ(DisplayText(created.value.GetRaw()), c.expected);
    }
}

TEST(AllowedValue, ObjectValuesAreHeldByReference) {
    Core::Ptr<Data::Interfaces::IDateTime> date;
    // 86400 seconds are one day after 1 January 1970, so the day of the month checked below is 2.
    ASSERT_TRUE(Data_CreateDateTimeFromPosixTime(86400, date.GetAddressOf()));
    Created created;
    {
        const Variant value(date);
        created = Create(&value, 1, "Second day");
    }
    // With the Variant out of scope and this pointer cleared, the test holds no reference of its
    // own, so the date lives on only if the allowed value took one.
    date = nullptr;
    ASSERT_TRUE(created.value);
    Variant stored;
    created.value->GetValue(&stored);
    ASSERT_EQ(stored.GetType(), ValueType::DateTime);
    EXPECT_EQ(stored.GetDateTime()->GetDay(), 2);
    EXPECT_EQ(DisplayText(created.value.GetRaw()), stored.ToString() + " - Second day");
}

TEST(AllowedValue, GetValueWithNullDoesNothing) {
    const Variant value(5);
    Created created = Create(&value, 1);
    ASSERT_TRUE(created.value);
    // Passes when the call returns without crashing; there is no result to compare.
    created.value->GetValue(nullptr);
}

TEST(AllowedValue, CreationRefusesNullArguments) {
    const Variant value(5);
    const std::string nullText = "Pointer of " + Core::TypeName<char>() + " must not be null!";
    struct Case {
        const _VARIANT* value;
        const char* texts[4];
        std::string expected;
    };
    // Each case nulls exactly one argument. The first expects the message to name the record type,
    // the others char; TypeName builds the expected text, so no type spelling is fixed here.
    const Case cases[] = {
        {nullptr, {"", "", "", ""}, "Pointer of " + Core::TypeName<_VARIANT>() + " must not be null!"},
        {&value, {nullptr, "", "", ""}, nullText},
        {&value, {"", nullptr, "", ""}, nullText},
        {&value, {"", "", nullptr, ""}, nullText},
        {&value, {"", "", "", nullptr}, nullText},
    };
    for (const Case& c : cases) {
        Created created = Create(c.value, 1, c.texts[0], c.texts[1], c.texts[2], c.texts[3]);
        EXPECT_FALSE(created.value);
        EXPECT_EQ(created.error.GetCode(), 2);
        EXPECT_EQ(created.error.GetMessage(), c.expected);
    }
}

TEST(AllowedValue, CreationChecksTheOutParameter) {
    const Variant value(5);
    Core::ErrorCode error;
    EXPECT_FALSE(Data_CreateAllowedValue(&value, 1, "", "", "", "", nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(), "Pointer to a pointer of " + Core::TypeName<IAllowedValue>() +
                                      " must not be null! Address of return must be specified!");

    Created first = Create(&value, 1);
    ASSERT_TRUE(first.value);
    // A non-null out-parameter must be refused and left pointing at the same object; this raw copy
    // owns no reference.
    IAllowedValue* occupied = first.value.GetRaw();
    Core::ErrorCode second;
    EXPECT_FALSE(Data_CreateAllowedValue(&value, 1, "", "", "", "", &occupied, second.GetAddressOf()));
    EXPECT_EQ(occupied, first.value.GetRaw());
    EXPECT_EQ(second.GetMessage(),
              "Pointer of " + Core::TypeName<IAllowedValue>() + " must be null in order to avoid memory leaks!");
}

TEST(AllowedValue, CreationRefusesAnUndefinedType) {
    _VARIANT undefined{};
    // The rest of the record is zeroed, so the refusal can only come from the code 28.
    undefined.TypeAndKind = 28;
    Created created = Create(&undefined, 1);
    EXPECT_FALSE(created.value);
    EXPECT_EQ(created.error.GetMessage(),
              "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!");
}

// ToString must refuse a null out-parameter by returning false with code 2, as creation does.
TEST(AllowedValue, ToStringChecksTheOutParameter) {
    const Variant value(5);
    Created created = Create(&value, 1);
    ASSERT_TRUE(created.value);
    Core::ErrorCode error;
    EXPECT_FALSE(created.value->ToString(nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
}
