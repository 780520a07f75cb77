// Runs the SQL literal cases of Testing/Data/SqlLiteral/*.cases.
#include <ZR/Data/Sql/SqlLiteral.h>

#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>

#include <gtest/gtest.h>

#include <ZrTesting/CaseFile.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

using Data::Variant;
using ZrTesting::CaseLine;

namespace {

// The whole text must be a number that fits T: "12x" throws, and so does "300" for a Byte, so a
// mistyped case cannot quietly test another value. std::from_chars reads the 8-bit types as
// numbers, not as characters.
template <class T>
T Number(const std::string& text) {
    T value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throw std::runtime_error("bad number in case: " + text);
    return value;
}

double Real(const std::string& text) {
    if (text == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "inf")
        return std::numeric_limits<double>::infinity();
    if (text == "-inf")
        return -std::numeric_limits<double>::infinity();
    return Number<double>(text);
}

// Reads two digits per byte, so "0AFF" gives 10 and 255. Empty text gives no bytes, which is how a
// case describes an empty array.
std::vector<unsigned char> HexBytes(const std::string& text) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        unsigned value = 0;
        std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return bytes;
}

// "high:low", each half in hexadecimal.
std::pair<std::uint64_t, std::uint64_t> Halves(const std::string& text) {
    // The colon is required. "1:0" stands for 2^64, since the first half is the high one.
    const std::size_t colon = text.find(':');
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::from_chars(text.data(), text.data() + colon, high, 16);
    std::from_chars(text.data() + colon + 1, text.data() + text.size(), low, 16);
    return {high, low};
}

// Builds the Variant a case describes from its type name and text. It runs outside the try block
// of Render, so a malformed case fails the test and is not mistaken for an expected "throws: "
// result.
Variant MakeValue(const std::string& type, const std::string& text) {
    if (type == "Null")
        return Variant();
    // A Variant made from a null string pointer, as opposed to the default Variant above; both are
    // kinds of null that the literal functions have to handle.
    if (type == "NullString")
        return Variant(Core::Ptr<Data::Interfaces::IString>());
    if (type == "String")
        return Variant::FromString(text);
    if (type == "Bool")
        return Variant(text == "true");
    if (type == "SByte")
        return Variant(Number<std::int8_t>(text));
    if (type == "Byte")
        return Variant(Number<std::uint8_t>(text));
    if (type == "Int16")
        return Variant(Number<std::int16_t>(text));
    if (type == "UInt16")
        return Variant(Number<std::uint16_t>(text));
    if (type == "Int32")
        return Variant(Number<std::int32_t>(text));
    if (type == "UInt32")
        return Variant(Number<std::uint32_t>(text));
    if (type == "Int64")
        return Variant(Number<std::int64_t>(text));
    if (type == "UInt64")
        return Variant(Number<std::uint64_t>(text));
    if (type == "Double")
        return Variant(Real(text));
    // Parsed as a double and then narrowed, so "0.1" becomes 0.1f, whose literal is
    // 0.10000000149011612.
    if (type == "Float")
        return Variant(static_cast<float>(Real(text)));
    if (type == "Int128") {
        const auto [high, low] = Halves(text);
        // The low half comes first in the structure although the case text starts with the high
        // one. The high half carries the sign: all f digits in both halves give -1.
        return Variant(Data::Int128{low, static_cast<std::int64_t>(high)});
    }
    if (type == "UInt128") {
        const auto [high, low] = Halves(text);
        return Variant(Data::UInt128{low, high});
    }
    if (type == "Uuid")
        return Variant(Data::Uuid::FromString(text).GetValue());
    if (type == "DateTime")
        return Variant(Data::DateTime::FromIso8601(text.c_str()).GetInterface());
    if (type == "Json") {
        Core::Ptr<Data::Interfaces::IJsonDocument> document;
        Data_CreateJsonDocument(document.GetAddressOf());
        document->SetText(text.data(), text.size());
        return Variant(document);
    }
    if (type == "Array") {
        const auto bytes = HexBytes(text);
        Core::Ptr<Data::Interfaces::IArray> array;
        Data_CreateArray(array.GetAddressOf());
        array->Assign(bytes.data(), 1, bytes.size());
        return Variant(array);
    }
    if (type == "ErrorCode")
        return Variant::FromErrorCode(Core::MakeError(1, text));
    throw std::runtime_error("unknown value type in case: " + type);
}

// What the function gives: its text, "error: " and the result's error, or
// "throws: " and the exception's message.
std::string Render(const std::string& function, const Variant& value) {
    try {
        if (function == "literal") {
            const ZR::Data::Sql::SqlLiteral literal = ZR::Data::Sql::ToSqlLiteral(value);
            if (literal.Error)
                return "error: " + std::string(literal.Error->GetMessage(), literal.Error->GetLength());
            return literal.Text;
        }
        // The expected text of a stream case includes the trailing comma, so the integer 5 is
        // written as "5,".
        if (function == "stream") {
            std::ostringstream stream;
            ZR::Data::Sql::AppendValueLiteral(stream, value);
            return stream.str();
        }
        if (function == "blob")
            return ZR::Data::Sql::ToHexBlobLiteral(value);
    } catch (const std::exception& e) {
        return std::string("throws: ") + e.what();
    }
    // Placed after the try block so that a misspelled function name escapes as an exception and is
    // not rendered as a result.
    throw std::runtime_error("unknown function in case: " + function);
}

} // namespace

TEST(SqlLiteralCases, EveryCaseGivesItsLiteral) {
    for (const CaseLine& c : ZrTesting::ReadCaseFiles("SqlLiteral", ".cases")) {
        // The fields are function, value type, value text and expected result. A line with another
        // count ends the test here, before the fields are indexed, while a wrong literal is only
        // recorded and the remaining cases still run.
        ASSERT_EQ(c.Fields.size(), 4u) << c.Where();
        EXPECT_EQ(Render(c.Fields[0], MakeValue(c.Fields[1], c.Fields[2])), c.Fields[3]) << c.Where();
    }
}
