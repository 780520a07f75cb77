/*
 * Checks how the JSON reader turns number texts into values: which numeric kind a text gets, which
 * double it yields, and when it is refused. A table drives the first test, with one row for each
 * text and a trace that names the failing row. The second test sends longer decimals through a
 * RapidJSON writer and back, so that reading and writing are held to the same double. Each parse
 * gets its own document, so no state passes between rows.
 */
#include <Data/JsonReader.h>

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

enum class Kind { Int, Uint, Int64, Uint64, Double, Refused };

struct NumberCase {
    const char* text;
    Kind kind;
    // Compared with GetDouble for the integer kinds as well. 18446744073709551615 has no exact
    // double: the literal and the converted integer both round to 18446744073709551616, so they
    // still match.
    double value;
};

// Numbers read as the nearest value of their kind, as the reader's integer and
// double events give them; out-of-range numbers are refused or become zero.
const NumberCase numberCases[] = {
    {"0", Kind::Uint, 0},
    {"-0", Kind::Int, 0},
    {"-2147483648", Kind::Int, -2147483648.0},
    {"-2147483649", Kind::Int64, -2147483649.0},
    {"4294967295", Kind::Uint, 4294967295.0},
    {"4294967296", Kind::Uint64, 4294967296.0},
    {"18446744073709551615", Kind::Uint64, 18446744073709551615.0},
    {"18446744073709551616", Kind::Double, 18446744073709551616.0},
    {"-9223372036854775808", Kind::Int64, -9223372036854775808.0},
    {"-9223372036854775809", Kind::Double, -9223372036854775809.0},
    {"1.5", Kind::Double, 1.5},
    {"-0.0", Kind::Double, -0.0},
    {"0e61", Kind::Double, 0},
    {"-0e45", Kind::Double, -0.0},
    {"0E101", Kind::Double, 0},
    {"0.000e-58", Kind::Double, 0},
    {"1e-400", Kind::Double, 0},
    {"-123.5e-330", Kind::Double, -0.0},
    {"5.552166666666666666666666666666666666666666666666666666666", Kind::Double, 5.5521666666666666},
    {"0.1", Kind::Double, 0.1},
    {"2.2250738585072011e-308", Kind::Double, 2.2250738585072011e-308},
    {"1.7976931348623157e308", Kind::Double, 1.7976931348623157e308},
    {"1e400", Kind::Refused, 0},
    {"-1.8e308", Kind::Refused, 0},
};

TEST(JsonNumbers, ReadAsTheNearestValueOfTheirKind) {
    for (const NumberCase& c : numberCases) {
        SCOPED_TRACE(c.text);
        rapidjson::Document document;
        bool parsed = Data::Json::Parse(c.text, document);
        if (c.kind == Kind::Refused) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed);
        ASSERT_TRUE(document.IsNumber());
        switch (c.kind) {
        case Kind::Int: EXPECT_TRUE(document.IsInt()); break;
        case Kind::Uint: EXPECT_TRUE(document.IsUint()); break;
        // IsInt64 also holds for values that fit 32 bits, so the second half proves that
        // -2147483649 really needed the wider kind.
        case Kind::Int64: EXPECT_TRUE(document.IsInt64() && !document.IsInt()); break;
        case Kind::Uint64: EXPECT_TRUE(document.IsUint64() && !document.IsUint()); break;
        default: EXPECT_TRUE(document.IsDouble()); break;
        }
        double value = document.GetDouble();
        EXPECT_EQ(value, c.value);
        // -0.0 == 0.0 holds, so it takes the sign bit to tell "-0.0" from "0e61". "-0" is read as
        // an integer and has no sign to keep.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value));
    }
}

TEST(JsonNumbers, WrittenNumbersReadBackTheSame) {
    for (const char* text : {"5.552166666666666666666666666666666666666666666666666666666", "0.30000000000000004",
                             "123456789.123456789e-5", "9.999999999999999e22"}) {
        SCOPED_TRACE(text);
        rapidjson::Document first, second;
        ASSERT_TRUE(Data::Json::Parse(text, first));
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        first.Accept(writer);
        ASSERT_TRUE(Data::Json::Parse(std::string_view(buffer.GetString(), buffer.GetSize()), second));
        // The comparison is exact, so a writer that drops the last significant digit of
        // 0.30000000000000004 fails here.
        EXPECT_EQ(first.GetDouble(), second.GetDouble());
    }
}

} // namespace
