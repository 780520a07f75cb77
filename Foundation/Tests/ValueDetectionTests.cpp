// Value-type detection of texts, the date-time shape test, the number readers and
// the conversion of texts into values of a given type.

// The readers are internal to the library; the test compiles them in.

#include "ValueDetection.h"
#include <Data/DetectDateTime.h>
#include <Data/Exports.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

using Data::Variant;
using Data::Structures::ValueKind;
using Data::Structures::ValueType;

namespace {

// The text in a heap block of exactly its size, so that a read past the end is caught.
ValueType Detect(std::string_view text) {
    // An empty text still gets a block of one byte, while the size passed on stays 0. The block
    // has no terminator, so detection has to rely on the length alone.
    std::unique_ptr<char[]> copy(new char[text.size() > 0 ? text.size() : 1]);
    std::memcpy(copy.get(), text.data(), text.size());
    return Data_DetectValueType(copy.get(), text.size());
}

// The wording of these messages belongs to the standard library in use, so the tests ask for it
// instead of spelling it out.
std::string InvalidArgument() { return std::generic_category().message(static_cast<int>(std::errc::invalid_argument)); }
std::string OutOfRange() { return std::generic_category().message(static_cast<int>(std::errc::result_out_of_range)); }

// "value" for a number read, "code: message" for an error.
template <class T>
std::string Read(std::string_view text) {
    // The result holds either the number or a counted error object, never both.
    Data::NumberOrError<T> result = Data::ParseNumber<T>(text);
    if (const T* number = std::get_if<T>(&result)) {
        // Floating-point numbers are printed through Variant, which gives six decimals, so 1.5
        // becomes "1.500000". Integers go through to_string.
        if constexpr (std::is_floating_point_v<T>)
            return Variant(*number).ToString();
        else
            return std::to_string(+*number);
    }
    const auto& error = std::get<Core::Ptr<Core::IErrorCode>>(result);
    // Gives for example "1: Partial match", so that one string comparison covers both code and
    // message.
    return std::to_string(error->GetCode()) + ": " + std::string(error->GetMessage(), error->GetLength());
}

using ZrTesting::ErrorOf;

} // namespace

TEST(ValueDetection, DetectsTheKindOfText) {
    struct Case {
        // A std::string and not a char pointer, because one case has a NUL inside that would
        // otherwise cut the text short.
        std::string text;
        ValueType expected;
    };
    // Blanks around the text are ignored, but not those inside it. The kind follows from the
    // shape, not from the value: twenty nines are Int64 although they do not fit, so a detected
    // type does not promise that ParseNumber succeeds. The reverse holds as well: "1e+5" counts as
    // String here, while the reader for double accepts an exponent with a plus sign. A time alone
    // needs the T in front, as "12:30" is only a String.
    const std::vector<Case> cases = {
        {"", ValueType::Unknown},
        {" \t\n\v\f\r", ValueType::Unknown},
        {"  42\t", ValueType::Int64},
        {"-7", ValueType::Int64},
        {"007", ValueType::Int64},
        {"99999999999999999999", ValueType::Int64},
        {"2024", ValueType::Int64},
        {"1.5", ValueType::Double},
        {".5", ValueType::Double},
        {"5.", ValueType::Double},
        {"-.5", ValueType::Double},
        {"1e5", ValueType::Double},
        {"1E-5", ValueType::Double},
        {"2.5e3", ValueType::Double},
        {"1e5-", ValueType::Double},
        {"1e+5", ValueType::String},
        {"1e", ValueType::String},
        {"1e-5e", ValueType::String},
        {"1e--5", ValueType::String},
        {"1.2.3", ValueType::String},
        {"1,5", ValueType::String},
        {"+5", ValueType::String},
        {"--5", ValueType::String},
        {"0x1F", ValueType::String},
        {"true", ValueType::String},
        {"abc", ValueType::String},
        {"-", ValueType::String},
        {".", ValueType::String},
        {"-.", ValueType::String},
        {"12abc", ValueType::String},
        {"1 2", ValueType::String},
        {std::string("1\0", 2), ValueType::String},
        {"2024-03-15", ValueType::DateTime},
        {" 2024-03-15T10:20:30 ", ValueType::DateTime},
        {"2024-03-15 10:20:30.5Z", ValueType::DateTime},
        {"T10:20", ValueType::DateTime}, // a time alone: one colon after the T
        {"T10:20:30", ValueType::String},  // two colons need a full date
        {"12:30", ValueType::String},
        {"2024-03", ValueType::String},
        {"2024/03/15", ValueType::String},
        {"15.03.2024 10:00 +01:00", ValueType::String},
        {"-2024-03-15", ValueType::String},
        {"2024-03-15T10:20:30.123456789012Z", ValueType::String}, // more digits than the separators allow
    };
    for (const Case& c : cases)
        EXPECT_EQ(Detect(c.text), c.expected) << "'" << c.text << "'";
}

TEST(ValueDetection, ExportReadsNothingWithoutText) {
    EXPECT_EQ(Data_DetectValueType(nullptr, 0), ValueType::Unknown);
    EXPECT_EQ(Data_DetectValueType(nullptr, 12), ValueType::Unknown);
    EXPECT_EQ(Data_DetectValueType("12", 0), ValueType::Unknown);
    // Only the first two bytes count, so the letters after "12" do not turn it into a String.
    EXPECT_EQ(Data_DetectValueType("12abc", 2), ValueType::Int64);
}

TEST(ValueDetection, DateTimeShapes) {
    struct Case {
        const char* text;
        // Lets a bare year through: "2024" is read as a date only with this flag, since it could
        // just as well be a number.
        bool allowAllDigits;
        // Lets a year and month through: "2024-03" becomes the first day of that month.
        bool allowSingleDash;
        const char* expected; // ISO 8601 text of the date-time, or nullptr for none
    };
    // A date without a time is set to 12:00, and a time without a date falls on 0001-01-01.
    // Fractions are kept to the millisecond, so .123456789 comes back as .123000000. Offsets such
    // as +01:00 and a leading blank are refused, although Data_DetectValueType ignores blanks in
    // front. Eight digits in a row are refused even with both flags set, and a signed year is
    // accepted only together with a time.
    const std::vector<Case> cases = {
        {"2024-03-15", false, false, "2024-03-15T12:00:00.000000000Z"},
        {"2024-03-15T10:20:30", false, false, "2024-03-15T10:20:30.000000000Z"},
        {"2024-03-15 10:20", false, false, "2024-03-15T10:20:00.000000000Z"},
        {"2024-03-15T10:20:30.250Z", false, false, "2024-03-15T10:20:30.250000000Z"},
        {"T10:20", false, false, "0001-01-01T10:20:00.000000000Z"},
        {"2024", false, false, nullptr},
        {"2024", true, false, "2024-01-01T12:00:00.000000000Z"},
        {"2024-03", false, false, nullptr},
        {"2024-03", false, true, "2024-03-01T12:00:00.000000000Z"},
        {"20240315", true, true, nullptr},
        {"12:30", false, false, nullptr},
        {"10:20:30:40", false, false, nullptr},
        {"2024-03-15-01", false, false, nullptr},
        {"2024-03-15t10:20", false, false, nullptr},
        {"2024-03-15T10:20:30+01:00", false, false, nullptr},
        {"Z2024-03-15", false, false, nullptr},
        {" 2024-03-15", false, false, nullptr},
        {"2024-03-15T10:20:30.123456789Z", false, false, "2024-03-15T10:20:30.123000000Z"},
        // Years outside 0 to 9999 as the writer gives them: a signed year with a time.
        {"-0001-12-31T23:00:00.000000000Z", false, false, "-0001-12-31T23:00:00.000000000Z"},
        {"+10000-01-01T12:00:00.000000000Z", false, false, "+10000-01-01T12:00:00.000000000Z"},
        {"-0001-12-31", false, false, nullptr},
        {"-001-12-31T23:00:00Z", false, false, nullptr},
        {"-0001-12-31-01T23:00Z", false, false, nullptr},
        {"", true, true, nullptr},
    };
    for (const Case& c : cases) {
        // No date-time is reported as an empty pointer, not as an exception, so the result has to
        // be tested before use.
        Core::Ptr<Data::Interfaces::IDateTime> dateTime = Data::DetectDateTime(c.text, c.allowAllDigits, c.allowSingleDash);
        if (c.expected == nullptr) {
            EXPECT_TRUE(dateTime.IsEmpty()) << c.text;
            continue;
        }
        // Fatal on purpose: the lines below call through the pointer.
        ASSERT_FALSE(dateTime.IsEmpty()) << c.text;
        Core::Ptr<Data::Interfaces::IString> iso;
        dateTime->ToIso8601(iso.GetAddressOf());
        EXPECT_EQ(std::string(iso->GetUtf8()), c.expected) << c.text;
    }

    // Year 0000 at +01:00 lies in year -1 in UTC: what is written is detected and read as the same instant.
    Core::Ptr<Data::Interfaces::IDateTime> early;
    ASSERT_TRUE(Data_CreateDateTimeFromIso8601("0000-01-01T00:30:00+01:00", early.GetAddressOf(), nullptr));
    Core::Ptr<Data::Interfaces::IString> written;
    early->ToIso8601(written.GetAddressOf());
    const std::string text = written->GetUtf8();
    EXPECT_EQ(text, "-0001-12-31T23:30:00.000000000Z");
    EXPECT_EQ(Data_DetectValueType(text.data(), text.size()), ValueType::DateTime);
    Core::Ptr<Data::Interfaces::IDateTime> again = Data::DetectDateTime(text, false, false);
    ASSERT_FALSE(again.IsEmpty());
    // Ticks are compared because the offset is gone from the written text; only the instant has to
    // survive.
    EXPECT_EQ(again->GetTicks(), early->GetTicks());

    // Up to 36 bytes are looked at, never more.
    const std::string longest = "2024-03-15T10:20:30.123456789Z      ";
    // The date-time takes 30 characters and the six blanks fill it up to 36. The assertion guards
    // that count, as the next two checks depend on sitting exactly at the limit. One more blank
    // makes the whole text refused, not cut.
    ASSERT_EQ(longest.size(), 36u);
    EXPECT_FALSE(Data::DetectDateTime(longest, false, false).IsEmpty());
    EXPECT_TRUE(Data::DetectDateTime(longest + " ", false, false).IsEmpty());
}

TEST(ValueDetection, NumberReaders) {
    // The three outcomes of a failed read: nothing numeric at the start, a number that does not
    // fit the type, and a number followed by other text. The first two carry the generic error
    // numbers, 22 and 34 on Linux.
    const std::string invalid = "22: " + InvalidArgument();
    const std::string range = "34: " + OutOfRange();
    const std::string partial = "1: Partial match";
    // The readers return a different type for each number type, so Read turns every result into
    // text and one table can hold them all.
    struct Case {
        const char* name;
        std::string result;
        std::string expected;
    };
    // The readers skip no blanks: one in front is invalid, one behind is a partial match. A plus
    // sign in front is invalid, and so is a minus for unsigned types, even in "-0". Leading zeros
    // do no harm and do not mean octal. When a number is too large and also followed by other
    // text, the range error wins, as "99999999999x" shows.
    const std::vector<Case> cases = {
        {"Byte 255", Read<std::uint8_t>("255"), "255"},
        {"Byte 256", Read<std::uint8_t>("256"), range},
        {"Byte -1", Read<std::uint8_t>("-1"), invalid},
        {"Byte 007", Read<std::uint8_t>("007"), "7"},
        {"SByte -128", Read<std::int8_t>("-128"), "-128"},
        {"SByte -129", Read<std::int8_t>("-129"), range},
        {"Int16 -32768", Read<std::int16_t>("-32768"), "-32768"},
        {"Int16 32768", Read<std::int16_t>("32768"), range},
        {"UInt16 0x10", Read<std::uint16_t>("0x10"), partial},
        {"Int32 with a trailing blank", Read<std::int32_t>("12 "), partial},
        {"Int32 with a leading blank", Read<std::int32_t>(" 12"), invalid},
        {"Int32 empty", Read<std::int32_t>(""), invalid},
        {"Int32 plus sign", Read<std::int32_t>("+5"), invalid},
        {"Int32 minimum", Read<std::int32_t>("-2147483648"), "-2147483648"},
        {"Int32 beyond the maximum", Read<std::int32_t>("2147483648"), range},
        {"Int32 overflow before other text", Read<std::int32_t>("99999999999x"), range},
        {"UInt32 maximum", Read<std::uint32_t>("4294967295"), "4294967295"},
        {"Int64 minimum", Read<std::int64_t>("-9223372036854775808"), "-9223372036854775808"},
        {"Int64 beyond", Read<std::int64_t>("9223372036854775808"), range},
        {"UInt64 maximum", Read<std::uint64_t>("18446744073709551615"), "18446744073709551615"},
        {"UInt64 beyond", Read<std::uint64_t>("18446744073709551616"), range},
        {"UInt64 negative", Read<std::uint64_t>("-0"), invalid},
        {"Double 1.5", Read<double>("1.5"), "1.500000"},
        {"Double .5", Read<double>(".5"), "0.500000"},
        {"Double 5.", Read<double>("5."), "5.000000"},
        {"Double -2.5e3", Read<double>("-2.5e3"), "-2500.000000"},
        {"Double 1E+2", Read<double>("1E+2"), "100.000000"},
        {"Double 1e400", Read<double>("1e400"), range},
        {"Double 1e", Read<double>("1e"), partial},
        {"Double 1,5", Read<double>("1,5"), partial},
        {"Double abc", Read<double>("abc"), invalid},
        {"Double lone point", Read<double>("."), invalid},
        {"Float 0.25", Read<float>("0.25"), "0.250000"},
        {"Float 3.5e38", Read<float>("3.5e38"), range},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(ValueDetection, TextToValue) {
    struct Case {
        const char* name;
        std::string text;
        ValueType type;
        // Can differ from the type asked for: a number that does not read gives an ErrorCode, and
        // a String that holds valid JSON gives a JsonDocument.
        ValueType resultType;
        // Tells whether the result lies inside the Variant (Value) or in a counted object it
        // refers to (Reference).
        ValueKind resultKind;
        std::string resultText; // ToString of the result
    };
    // For String, the quotes around the text go first and then each inner pair becomes one quote:
    // "a""b" loses its outer quotes to give a""b, then a"b. Pairs do not overlap, so three quotes
    // in a row become two. Up to 15 bytes are stored inline; 16 bytes, or a NUL inside a shorter
    // text, need a string object. JSON is tried after the outer quotes are gone, and a text that
    // fails to parse simply stays a String. For Null the text is ignored.
    const std::vector<Case> cases = {
        {"Null", "anything", ValueType::Null, ValueType::Null, ValueKind::Value, ""},
        {"Int32", "-42", ValueType::Int32, ValueType::Int32, ValueKind::Value, "-42"},
        {"Int16", "300", ValueType::Int16, ValueType::Int16, ValueKind::Value, "300"},
        {"Int64", "9000000000", ValueType::Int64, ValueType::Int64, ValueKind::Value, "9000000000"},
        {"UInt16", "65535", ValueType::UInt16, ValueType::UInt16, ValueKind::Value, "65535"},
        {"UInt32", "4000000000", ValueType::UInt32, ValueType::UInt32, ValueKind::Value, "4000000000"},
        {"UInt64", "18446744073709551615", ValueType::UInt64, ValueType::UInt64, ValueKind::Value,
         "18446744073709551615"},
        {"Byte", "255", ValueType::Byte, ValueType::Byte, ValueKind::Value, "255"},
        {"SByte", "-128", ValueType::SByte, ValueType::SByte, ValueKind::Value, "-128"},
        {"Float", "0.5", ValueType::Float, ValueType::Float, ValueKind::Value, "0.500000"},
        {"Double", "2.5e3", ValueType::Double, ValueType::Double, ValueKind::Value, "2500.000000"},
        {"number that does not convert", "12x", ValueType::Int32, ValueType::ErrorCode, ValueKind::Reference,
         "Partial match"},
        {"number out of range", "256", ValueType::Byte, ValueType::ErrorCode, ValueKind::Reference, OutOfRange()},
        {"doubled quotes inside", "\"a\"\"b\"", ValueType::String, ValueType::String, ValueKind::Value, "a\"b"},
        {"all quotes around", "\"\"abc\"\"", ValueType::String, ValueType::String, ValueKind::Value, "abc"},
        {"only quotes", "\"\"\"", ValueType::String, ValueType::String, ValueKind::Value, ""},
        {"quote pairs without overlap", "a\"\"\"b", ValueType::String, ValueType::String, ValueKind::Value,
         "a\"\"b"},
        {"15 bytes inline", "fifteen bytes!!", ValueType::String, ValueType::String, ValueKind::Value,
         "fifteen bytes!!"},
        {"16 bytes as a string object", "sixteen bytes!!!", ValueType::String, ValueType::String,
         ValueKind::Reference, "sixteen bytes!!!"},
        {"NUL inside as a string object", std::string("a\0b", 3), ValueType::String, ValueType::String,
         ValueKind::Reference, std::string("a\0b", 3)},
        {"JSON object", "{\"a\":1}", ValueType::String, ValueType::JsonDocument, ValueKind::Reference, "{\"a\":1}"},
        {"quoted JSON array", "\"[1,2]\"", ValueType::String, ValueType::JsonDocument, ValueKind::Reference,
         "[1,2]"},
        {"not JSON", "{not json}", ValueType::String, ValueType::String, ValueKind::Value, "{not json}"},
        {"unclosed array", "[1,2", ValueType::String, ValueType::String, ValueKind::Value, "[1,2"},
        {"brackets that do not match", "[1}", ValueType::String, ValueType::String, ValueKind::Value, "[1}"},
        {"DateTime", "2024-03-15T10:20:30", ValueType::DateTime, ValueType::DateTime, ValueKind::Reference,
         "2024-03-15T10:20:30.000000000Z"},
    };
    for (const Case& c : cases) {
        // A number that does not read comes back as a value, so these failing cases fit in the
        // same table as the good ones.
        Variant value = Data::ParseValue(c.text, c.type);
        EXPECT_EQ(value.GetType(), c.resultType) << c.name;
        EXPECT_EQ(value.GetKind(), c.resultKind) << c.name;
        EXPECT_EQ(value.ToString(), c.resultText) << c.name;
    }

    // A minus sign for an unsigned type counts as an invalid argument, not as out of range.
    Variant error = Data::ParseValue("-1", ValueType::UInt32);
    ASSERT_NE(error.GetErrorCode(), nullptr);
    EXPECT_EQ(error.GetErrorCode()->GetCode(), Data::ParseErrorInvalidArgument);
}

TEST(ValueDetection, TextToValueRefusals) {
    // A type without a text conversion throws, and the message quotes the text that was passed.
    EXPECT_EQ(ErrorOf([] { Data::ParseValue("true", ValueType::Bool); }), "Type not supported: Value (true)");
    // The text "1" would read as a number, so each refusal here comes from the type alone.
    for (ValueType type : {ValueType::Unknown, ValueType::Invalid, ValueType::Int128, ValueType::UInt128,
                           ValueType::Pointer, ValueType::IObject, ValueType::Array, ValueType::XmlDocument,
                           ValueType::Uuid, ValueType::ErrorCode, ValueType::ObjectList, ValueType::StringList,
                           ValueType::Reserved})
        EXPECT_EQ(ErrorOf([&] { Data::ParseValue("1", type); }), "Type not supported: Value (1)")
            << static_cast<int>(type);

    // A date-time that does not read is the reader's error, not an error value.
    EXPECT_EQ(ErrorOf([] { Data::ParseValue("2024-03-00", ValueType::DateTime); }), "Day cannot be 0");
    // Checks only that something is thrown, without fixing the message. Callers of ParseValue have
    // to expect both ways of failing: an error value for numbers and an exception for date-times
    // and unsupported types.
    EXPECT_NE(ErrorOf([] { Data::ParseValue("yesterday", ValueType::DateTime); }), "<no exception>");
}
