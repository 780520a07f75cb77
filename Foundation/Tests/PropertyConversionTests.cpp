// Conversion of values to a property's value type, the compatibility rule in front
// of it, and the reading of UUID texts.

// The conversion is internal to the library; the test compiles it in.

#include "PropertyValueConversion.h"
#include "UuidParse.h"
#include <Data/Exports.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using Data::Variant;
using Data::impl::ConvertValue;
using Data::impl::IsCompatibleValueType;
using Data::impl::ParseUuidText;
using Data::Structures::ValueKind;
using Data::Structures::ValueType;

namespace {

constexpr const char* UuidText = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

Data::Structures::_UUID SampleUuid() {
    Data::Structures::_UUID uuid{};
    EXPECT_TRUE(Data::impl::ParseUuid(UuidText, uuid));
    return uuid;
}

Variant Text(const std::string& text) { return Variant::FromString(text); }

Variant PosixTime(std::int64_t seconds) {
    Core::Ptr<Data::Interfaces::IDateTime> dateTime;
    EXPECT_TRUE(Data_CreateDateTimeFromPosixTime(seconds, dateTime.GetAddressOf()));
    return Variant(dateTime);
}

Variant Json(const std::string& text) {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    EXPECT_TRUE(Data_CreateJsonDocument(document.GetAddressOf()));
    document->SetText(text.data(), text.size());
    return Variant(document);
}

Variant Xml(const std::string& text) {
    Core::Ptr<Data::Interfaces::IXmlDocument> document;
    EXPECT_TRUE(Data_CreateXmlDocument(document.GetAddressOf()));
    document->SetText(text.data(), text.size());
    return Variant(document);
}

// A record of the given type and kind with a null pointer in its value area.
Variant EmptyOfKind(ValueType type, ValueKind kind) {
    Data::Structures::_VARIANT record{};
    record.TypeAndKind = Data::Structures::MakeTypeAndKind(type, kind);
    return Variant(&record);
}

Variant Inline(ValueType type) { return EmptyOfKind(type, ValueKind::Value); }

// What a conversion must give: a value, false, or a raised error.
struct Expected {
    enum Outcome { Value, Fails, Raises } outcome = Fails;
    Variant value;
    std::string text; // the error text, or the expected text of a String, document or date-time
};

Expected Gives(Variant value) { return {Expected::Value, std::move(value), {}}; }
Expected GivesText(ValueType type, std::string text) {
    Expected e{Expected::Value, Inline(type), std::move(text)};
    return e;
}
Expected Fails() { return {}; }
Expected Raises(std::string text) { return {Expected::Raises, Variant(), std::move(text)}; }

struct Case {
    const char* name;
    std::function<Variant()> source;
    ValueType target;
    Expected expected;
};

std::string TextOfResult(const Variant& v) {
    if (v.GetType() == ValueType::String || v.GetType() == ValueType::JsonDocument ||
        v.GetType() == ValueType::XmlDocument)
        return std::string(v.as_string_view());
    return v.ToString();
}

std::vector<Case> ConversionCases() {
    using V = ValueType;
    constexpr std::uint64_t AllOnes = std::numeric_limits<std::uint64_t>::max();
    return {
        // numbers among each other
        {"Int16 -1 to UInt16", [] { return Variant(std::int16_t{-1}); }, V::UInt16,
         Gives(Variant(std::uint16_t{65535}))},
        {"Int16 -1 to Int64", [] { return Variant(std::int16_t{-1}); }, V::Int64, Gives(Variant(std::int64_t{-1}))},
        {"Int16 -1 to UInt64", [] { return Variant(std::int16_t{-1}); }, V::UInt64, Gives(Variant(AllOnes))},
        {"Int16 -1 to Int128", [] { return Variant(std::int16_t{-1}); }, V::Int128,
         Gives(Variant(Data::Int128{AllOnes, 0}))},
        {"Int32 -2 to UInt128", [] { return Variant(std::int32_t{-2}); }, V::UInt128,
         Gives(Variant(Data::UInt128{AllOnes - 1, 0}))},
        {"Int32 70000 to Int16", [] { return Variant(std::int32_t{70000}); }, V::Int16,
         Gives(Variant(std::int16_t{4464}))},
        {"Int32 300 to SByte", [] { return Variant(std::int32_t{300}); }, V::SByte, Gives(Variant(std::int8_t{44}))},
        {"UInt64 2^32 to Bool", [] { return Variant(std::uint64_t{1} << 32); }, V::Bool, Gives(Variant(false))},
        {"Int32 2 to Bool", [] { return Variant(std::int32_t{2}); }, V::Bool, Gives(Variant(true))},
        {"Bool true to Int64", [] { return Variant(true); }, V::Int64, Gives(Variant(std::int64_t{1}))},
        {"Int32 -5 to Double", [] { return Variant(std::int32_t{-5}); }, V::Double, Gives(Variant(-5.0))},
        {"UInt64 max to Double", [] { return Variant(AllOnes); }, V::Double,
         Gives(Variant(static_cast<double>(AllOnes)))},
        {"Int128 keeps 16 bytes as UInt128",
         [] {
             return Variant(Data::Int128{5, 7});
         },
         V::UInt128, Gives(Variant(Data::UInt128{5, 7}))},
        {"Int128 to Double by its signed low half",
         [] {
             return Variant(Data::Int128{AllOnes, 0});
         },
         V::Double, Gives(Variant(-1.0))},
        {"Double 3.9 to Int32", [] { return Variant(3.9); }, V::Int32, Gives(Variant(std::int32_t{3}))},
        {"Double -3.9 to Int32", [] { return Variant(-3.9); }, V::Int32, Gives(Variant(std::int32_t{-3}))},
        {"Double 300.7 to Byte", [] { return Variant(300.7); }, V::Byte, Gives(Variant(std::uint8_t{44}))},
        {"Double -1 to UInt64", [] { return Variant(-1.0); }, V::UInt64, Gives(Variant(AllOnes))},
        {"Double 2^63 to UInt64", [] { return Variant(9223372036854775808.0); }, V::UInt64,
         Gives(Variant(std::uint64_t{1} << 63))},
        {"Double 0.5 to Bool", [] { return Variant(0.5); }, V::Bool, Gives(Variant(false))},
        {"Double -2.5 to Int128", [] { return Variant(-2.5); }, V::Int128,
         Gives(Variant(Data::Int128{AllOnes - 1, 0}))},
        {"Float 1.5 to Double", [] { return Variant(1.5f); }, V::Double, Gives(Variant(1.5))},
        {"Double 0.1 to Float", [] { return Variant(0.1); }, V::Float, Gives(Variant(0.1f))},
        {"Uuid to Int64 by its first 8 bytes", [] { return Variant(SampleUuid()); }, V::Int64,
         Gives(Variant(static_cast<std::int64_t>(0x60714e5f0a1b2c3dull)))},
        {"Uuid to Uuid", [] { return Variant(SampleUuid()); }, V::Uuid, Gives(Variant(SampleUuid()))},
        {"Int64 to Uuid", [] { return Variant(std::int64_t{1}); }, V::Uuid, Fails()},
        {"Int64 to XmlDocument", [] { return Variant(std::int64_t{1}); }, V::XmlDocument, Fails()},
        {"Int64 to Array", [] { return Variant(std::int64_t{1}); }, V::Array, Fails()},
        // numbers to text, date-times and JSON
        {"Int32 to String", [] { return Variant(std::int32_t{-42}); }, V::String, GivesText(V::String, "-42")},
        {"Double to String", [] { return Variant(1.5); }, V::String, GivesText(V::String, "1.500000")},
        {"Bool to String", [] { return Variant(true); }, V::String, GivesText(V::String, "true")},
        {"Uuid to String", [] { return Variant(SampleUuid()); }, V::String, GivesText(V::String, UuidText)},
        {"Int64 0 to DateTime", [] { return Variant(std::int64_t{0}); }, V::DateTime,
         GivesText(V::DateTime, "1970-01-01T00:00:00.000000000Z")},
        {"Int64 -1 to DateTime", [] { return Variant(std::int64_t{-1}); }, V::DateTime,
         GivesText(V::DateTime, "1969-12-31T23:59:59.000000000Z")},
        {"Int64 beyond the tick range to DateTime", [] { return Variant(std::numeric_limits<std::int64_t>::max()); },
         V::DateTime, Fails()},
        {"Int32 to JsonDocument", [] { return Variant(std::int32_t{42}); }, V::JsonDocument,
         GivesText(V::JsonDocument, "42")},
        {"Double to JsonDocument", [] { return Variant(1.5); }, V::JsonDocument,
         GivesText(V::JsonDocument, "1.500000")},
        {"Bool to JsonDocument", [] { return Variant(true); }, V::JsonDocument, GivesText(V::JsonDocument, "true")},
        {"Int128 to JsonDocument",
         [] {
             return Variant(Data::Int128{1, 0});
         },
         V::JsonDocument, GivesText(V::JsonDocument, "1")},
        {"Uuid to JsonDocument", [] { return Variant(SampleUuid()); }, V::JsonDocument, Fails()},
        // texts
        {"'12abc' to Int32", [] { return Text("12abc"); }, V::Int32, Gives(Variant(std::int32_t{12}))},
        {"'abc' to Int32", [] { return Text("abc"); }, V::Int32, Fails()},
        {"empty text to Int32", [] { return Text(""); }, V::Int32, Fails()},
        {"'+5' to Int32", [] { return Text("+5"); }, V::Int32, Fails()},
        {"' 5' to Int32", [] { return Text(" 5"); }, V::Int32, Fails()},
        {"'2147483648' to Int32", [] { return Text("2147483648"); }, V::Int32, Fails()},
        {"'-5' to UInt16", [] { return Text("-5"); }, V::UInt16, Fails()},
        {"'65536' to UInt16", [] { return Text("65536"); }, V::UInt16, Fails()},
        {"'-32768' to Int16", [] { return Text("-32768"); }, V::Int16, Gives(Variant(std::int16_t{-32768}))},
        {"'-129' to SByte", [] { return Text("-129"); }, V::SByte, Fails()},
        {"'255' to Byte", [] { return Text("255"); }, V::Byte, Gives(Variant(std::uint8_t{255}))},
        {"'18446744073709551615' to UInt64", [] { return Text("18446744073709551615"); }, V::UInt64,
         Gives(Variant(AllOnes))},
        {"long text to Int64", [] { return Text("-9223372036854775808 and more"); }, V::Int64,
         Gives(Variant(std::numeric_limits<std::int64_t>::min()))},
        {"'1.5e3x' to Double", [] { return Text("1.5e3x"); }, V::Double, Gives(Variant(1500.0))},
        {"'-0.25' to Float", [] { return Text("-0.25"); }, V::Float, Gives(Variant(-0.25f))},
        {"'1e999' to Double", [] { return Text("1e999"); }, V::Double, Fails()},
        {"'inf' to Double", [] { return Text("inf"); }, V::Double,
         Gives(Variant(std::numeric_limits<double>::infinity()))},
        {"'Yes' to Bool", [] { return Text("Yes"); }, V::Bool, Gives(Variant(true))},
        {"'T' to Bool", [] { return Text("T"); }, V::Bool, Gives(Variant(true))},
        {"'1' to Bool", [] { return Text("1"); }, V::Bool, Gives(Variant(true))},
        {"'0.5' to Bool", [] { return Text("0.5"); }, V::Bool, Gives(Variant(true))},
        {"'2' to Bool", [] { return Text("2"); }, V::Bool, Gives(Variant(true))},
        {"'no' to Bool", [] { return Text("no"); }, V::Bool, Gives(Variant(false))},
        {"'0' to Bool", [] { return Text("0"); }, V::Bool, Gives(Variant(false))},
        {"'-1' to Bool", [] { return Text("-1"); }, V::Bool, Gives(Variant(false))},
        {"'abc' to Bool", [] { return Text("abc"); }, V::Bool, Gives(Variant(false))},
        {"empty text to Bool", [] { return Text(""); }, V::Bool, Gives(Variant(false))},
        {"text to Int128", [] { return Text("1"); }, V::Int128, Fails()},
        {"text to UInt128", [] { return Text("1"); }, V::UInt128, Fails()},
        {"'2024' to DateTime", [] { return Text("2024"); }, V::DateTime,
         GivesText(V::DateTime, "2024-01-01T12:00:00.000000000Z")},
        {"'2024-03' to DateTime", [] { return Text("2024-03"); }, V::DateTime,
         GivesText(V::DateTime, "2024-03-01T12:00:00.000000000Z")},
        {"date-time text to DateTime", [] { return Text("2024-03-15T10:20:30"); }, V::DateTime,
         GivesText(V::DateTime, "2024-03-15T10:20:30.000000000Z")},
        {"'abc' to DateTime", [] { return Text("abc"); }, V::DateTime, Fails()},
        {"JSON text to JsonDocument", [] { return Text("{\"a\":1}"); }, V::JsonDocument,
         GivesText(V::JsonDocument, "{\"a\":1}")},
        {"'{not json}' to JsonDocument", [] { return Text("{not json}"); }, V::JsonDocument, Fails()},
        {"XML text to XmlDocument", [] { return Text("<a><b/></a>"); }, V::XmlDocument,
         GivesText(V::XmlDocument, "<a><b/></a>")},
        {"'a<b/>' to XmlDocument", [] { return Text("a<b/>"); }, V::XmlDocument, Fails()},
        {"urn text to Uuid", [] { return Text(std::string("urn:uuid:") + UuidText); }, V::Uuid,
         Gives(Variant(SampleUuid()))},
        {"braced text to Uuid", [] { return Text(std::string(" {") + UuidText + "} "); }, V::Uuid,
         Gives(Variant(SampleUuid()))},
        {"upper-case urn text to Uuid", [] { return Text(std::string("URN:UUID:") + UuidText); }, V::Uuid, Fails()},
        {"text without identifier to Uuid", [] { return Text("not an identifier"); }, V::Uuid, Fails()},
        {"text to Array", [] { return Text("1"); }, V::Array, Fails()},
        // date-times
        {"DateTime before 1970 to Int64", [] { return PosixTime(-1); }, V::Int64, Gives(Variant(std::int64_t{-1}))},
        {"DateTime before 1970 to Double", [] { return PosixTime(-1); }, V::Double,
         Gives(Variant(static_cast<double>(AllOnes)))},
        {"DateTime before 1970 to UInt32", [] { return PosixTime(-1); }, V::UInt32,
         Gives(Variant(std::uint32_t{4294967295u}))},
        {"DateTime to Int32", [] { return PosixTime(86400); }, V::Int32, Gives(Variant(std::int32_t{86400}))},
        {"DateTime to String", [] { return PosixTime(86400); }, V::String,
         GivesText(V::String, "1970-01-02T00:00:00.000000000Z")},
        {"DateTime to Bool", [] { return PosixTime(1); }, V::Bool, Fails()},
        {"DateTime to Int16", [] { return PosixTime(1); }, V::Int16, Fails()},
        // JSON documents
        {"JSON true to Bool", [] { return Json("true"); }, V::Bool, Gives(Variant(true))},
        {"JSON 1 to Bool", [] { return Json("1"); }, V::Bool, Gives(Variant(false))},
        {"JSON 42 to Int32", [] { return Json("42"); }, V::Int32, Gives(Variant(std::int32_t{42}))},
        {"JSON 2.5 to Double", [] { return Json("2.5"); }, V::Double, Gives(Variant(2.5))},
        {"JSON object to Int32", [] { return Json("{\"a\":1}"); }, V::Int32, Fails()},
        {"JSON to String", [] { return Json("[1,2]"); }, V::String, GivesText(V::String, "[1,2]")},
        {"JSON string to DateTime", [] { return Json("\"2024-03-15\""); }, V::DateTime, Fails()},
        {"invalid JSON to JsonDocument", [] { return Json("{"); }, V::JsonDocument, Fails()},
        {"invalid JSON to String", [] { return Json("{"); }, V::String, Fails()},
        {"JSON to XmlDocument", [] { return Json("1"); }, V::XmlDocument, Fails()},
        // XML documents
        {"XML to String", [] { return Xml("<a/>"); }, V::String, GivesText(V::String, "<a/>")},
        {"XML to Int32", [] { return Xml("<a/>"); }, V::Int32, Fails()},
        {"invalid XML to String", [] { return Xml("<a>"); }, V::String, Fails()},
        {"invalid XML to XmlDocument", [] { return Xml("<a>"); }, V::XmlDocument, Fails()},
        // other types: only the same-type copy
        {"Null to Null", [] { return Variant(); }, V::Null, Gives(Variant())},
        {"Null to Int32", [] { return Variant(); }, V::Int32, Fails()},
        {"ErrorCode to String", [] { return Variant::FromErrorCode(Core::MakeError(0, "x")); }, V::String, Fails()},
        {"Pointer to Int64", [] { return Inline(V::Pointer); }, V::Int64, Fails()},
        // raised errors
        {"numeric reference to Bool", [] { return EmptyOfKind(V::Int32, ValueKind::Pointer); }, V::Bool,
         Raises("Must be value type!")},
        {"numeric reference to Int128", [] { return EmptyOfKind(V::Int32, ValueKind::Reference); }, V::Int128,
         Raises("Must be value type!")},
        {"empty DateTime reference to Int64", [] { return EmptyOfKind(V::DateTime, ValueKind::Reference); }, V::Int64,
         Raises("Null pointer exception! Interface is not accessible: struct Data::Interfaces::IDateTime")},
        {"empty JSON reference to String", [] { return EmptyOfKind(V::JsonDocument, ValueKind::Reference); }, V::String,
         Raises("Null pointer exception! Interface is not accessible: struct Data::Interfaces::IJsonDocument")},
        {"empty XML reference to XmlDocument", [] { return EmptyOfKind(V::XmlDocument, ValueKind::Reference); },
         V::XmlDocument,
         Raises("Null pointer exception! Interface is not accessible: struct Data::Interfaces::IXmlDocument")},
    };
}

} // namespace

TEST(PropertyConversion, Table) {
    for (const Case& c : ConversionCases()) {
        SCOPED_TRACE(c.name);
        const Variant source = c.source();
        // The target holds a counted object, so that a careless overwrite would leak or double-release.
        Variant target = Text("the value held before the conversion");
        Core::IObject* before = target.GetObject();

        if (c.expected.outcome == Expected::Raises) {
            try {
                ConvertValue(target, source, c.target);
                ADD_FAILURE() << "no error raised";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(c.expected.text, e.what());
            }
            EXPECT_EQ(before, target.GetObject());
            continue;
        }

        const bool converted = ConvertValue(target, source, c.target);
        if (c.expected.outcome == Expected::Fails) {
            EXPECT_FALSE(converted);
            EXPECT_EQ(before, target.GetObject());
            continue;
        }
        EXPECT_TRUE(converted);
        if (!converted || c.expected.value.GetType() != target.GetType()) {
            ADD_FAILURE() << "result type " << Data::Structures::ValueTypeName(static_cast<std::uint32_t>(target.GetType()));
            continue;
        }
        if (!c.expected.text.empty() || c.expected.value.GetType() == ValueType::String) {
            EXPECT_EQ(c.expected.text, TextOfResult(target));
        } else {
            EXPECT_EQ(ValueKind::Value, target.GetKind());
            EXPECT_EQ(0, std::memcmp(c.expected.value.Value, target.Value, sizeof target.Value));
        }
    }
}

TEST(PropertyConversion, SameTypeSharesTheObject) {
    // Same-type values are copies of the record: a held object gains one reference.
    for (const Variant& source : {PosixTime(5), Json("[1]"), Xml("<a/>"), Text("a text longer than fifteen bytes")}) {
        SCOPED_TRACE(Data::Structures::ValueTypeName(static_cast<std::uint32_t>(source.GetType())));
        Variant target;
        ASSERT_TRUE(ConvertValue(target, source, source.GetType()));
        EXPECT_EQ(source.GetObject(), target.GetObject());
    }

    // A document that did not parse is not copied either.
    Variant invalid = Json("[");
    Variant target;
    EXPECT_FALSE(ConvertValue(target, invalid, ValueType::JsonDocument));
    EXPECT_EQ(ValueType::Null, target.GetType());
}

TEST(PropertyConversion, Compatibility) {
    struct Pair {
        ValueType source;
        ValueType target;
        bool compatible;
    };
    const std::vector<Pair> pairs = {
        {ValueType::Bool, ValueType::Double, true},       {ValueType::Uuid, ValueType::Int16, true},
        {ValueType::Int128, ValueType::Float, true},      {ValueType::String, ValueType::Int32, false},
        {ValueType::Int32, ValueType::String, false},     {ValueType::String, ValueType::String, true},
        {ValueType::StringList, ValueType::StringList, true}, {ValueType::ObjectList, ValueType::StringList, false},
        {ValueType::Array, ValueType::Array, true},       {ValueType::ErrorCode, ValueType::ErrorCode, true},
        {ValueType::DateTime, ValueType::Int64, false},   {ValueType::IObject, ValueType::IObject, false},
        {ValueType::Null, ValueType::Null, false},        {ValueType::Pointer, ValueType::Pointer, false},
        {ValueType::Unknown, ValueType::Unknown, false},  {ValueType::Reserved, ValueType::Reserved, false},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(p.compatible, IsCompatibleValueType(static_cast<std::uint16_t>(p.source),
                                                      static_cast<std::uint16_t>(p.target)))
            << Data::Structures::ValueTypeName(static_cast<std::uint32_t>(p.source)) << " to "
            << Data::Structures::ValueTypeName(static_cast<std::uint32_t>(p.target));
}

TEST(PropertyConversion, UuidTexts) {
    struct UuidCase {
        std::string text;
        bool read;
    };
    const std::string id = UuidText;
    std::string upper = id;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<UuidCase> cases = {
        {id, true},
        {upper, true},
        {"urn:uuid:" + id, true},
        {"{" + id + "}", true},
        {"  {{" + id + "}} ", true},
        {"urn:uuid:", false},
        {"urn:uuid: " + id, false}, // nothing is trimmed after the prefix
        {"URN:UUID:" + id, false},
        {"{}", false},
        {"", false},
        {id.substr(1), false},
        {"[" + id + "]", false},
    };
    for (const UuidCase& c : cases) {
        SCOPED_TRACE(c.text);
        Data::Structures::_UUID uuid{};
        std::memset(&uuid, 0x5A, sizeof uuid);
        const Data::Structures::_UUID untouched = uuid;
        EXPECT_EQ(c.read, ParseUuidText(c.text, uuid));
        const Data::Structures::_UUID expected = c.read ? SampleUuid() : untouched;
        EXPECT_EQ(0, std::memcmp(&expected, &uuid, sizeof uuid));
    }
}
