/*
 * Turns a Variant into a requested ValueType and reports by its bool result whether that worked.
 * ConvertValue is the entry point; it has ConvertInto pick a path by the source's type, and small
 * helpers build one kind of result each from text or from a number. Text is read by range, so a
 * number too large for an integer target fails, while a conversion between numbers is a cast that
 * wraps. Documents are converted through their text.
 */
#include <ZR/Data/FilterToSql.h>

#include <Core/Ptr.h>
#include <Core/StringFunctions.h>
#include <Core/UuidText.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IXmlDocument.h>
#include <Data/Structures/ValueType.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace ZR::Data::Sql {

namespace {

using ::Data::Variant;
using ::Data::Structures::ValueType;
using ::Data::Structures::IsIntegerType;
using ::Data::Structures::IsSignedIntegerType;

// The range test relies on the enum's numbering: a type inserted between Int16 and SByte would
// count as numeric. Bool counts too, so it takes the NumberToNumber path in ConvertInto.
bool IsNumeric(ValueType type) {
    const auto code = static_cast<std::uint16_t>(type);
    return (code >= static_cast<std::uint16_t>(ValueType::Int16) &&
            code <= static_cast<std::uint16_t>(ValueType::SByte)) ||
           type == ValueType::Double || type == ValueType::Float || type == ValueType::Bool;
}

// An integer of the target type; false when the value does not fit.
bool MakeInteger(Variant& target, ValueType type, std::int64_t value, bool negative, std::uint64_t magnitude) {
    // Signed targets use value, unsigned ones use magnitude, since a UInt64 can exceed what value
    // holds. IntegerFromText leaves value at 0 for unsigned targets, so a case must not mix the
    // two. "300" for Byte arrives as magnitude 300, exceeds 0xFF and fails.
    switch (type) {
    case ValueType::Int16:
        if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
            return false;
        target = Variant(static_cast<std::int16_t>(value));
        return true;
    case ValueType::Int32:
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            return false;
        target = Variant(static_cast<std::int32_t>(value));
        return true;
    // No range test is needed, as IntegerFromText has already held the magnitude to the Int64
    // limits.
    case ValueType::Int64: target = Variant(value); return true;
    case ValueType::SByte:
        if (value < -128 || value > 127)
            return false;
        target = Variant(static_cast<std::int8_t>(value));
        return true;
    case ValueType::UInt16:
        if (negative || magnitude > 0xFFFF)
            return false;
        target = Variant(static_cast<std::uint16_t>(magnitude));
        return true;
    case ValueType::UInt32:
        if (negative || magnitude > 0xFFFFFFFFull)
            return false;
        target = Variant(static_cast<std::uint32_t>(magnitude));
        return true;
    case ValueType::UInt64:
        if (negative)
            return false;
        target = Variant(magnitude);
        return true;
    case ValueType::Byte:
        if (negative || magnitude > 0xFF)
            return false;
        target = Variant(static_cast<std::uint8_t>(magnitude));
        return true;
    default: return false;
    }
}

// Decimal digits with an optional "-" (signed targets), read up to the first other character.
bool IntegerFromText(Variant& target, std::string_view text, ValueType type) {
    std::size_t position = 0;
    bool negative = false;
    // For an unsigned target the minus is not consumed, so "-5" ends with no digit read and fails
    // instead of wrapping.
    if (IsSignedIntegerType(type) && position < text.size() && text[position] == '-') {
        negative = true;
        ++position;
    }
    std::uint64_t magnitude = 0;
    const std::size_t first = position;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[position] - '0');
        // Tested before multiplying, so the product cannot overflow. After 1844674407370955161 a
        // digit 5 gives exactly the UInt64 maximum and passes; a 6 lowers the bound to
        // 1844674407370955160 and fails.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
        ++position;
    }
    // At least one digit is required: "", "-" and "abc" fail, while "12abc" has yielded 12 by now.
    if (position == first)
        return false;
    std::int64_t value = 0;
    if (IsSignedIntegerType(type)) {
        // The negative side reaches one further: 2^63 is accepted in "-9223372036854775808" but
        // not without the minus.
        const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
        if (magnitude > limit)
            return false;
        // Negating as unsigned avoids the signed overflow that negating 2^63 would be; the wrapped
        // bits become the Int64 minimum.
        value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }
    return MakeInteger(target, type, value, negative, magnitude);
}

// The standard floating-point reading: leading blanks and "+" allowed, "inf",
// "infinity" and "nan" in any case, characters after the number ignored.
bool DoubleFromText(std::string_view text, double& number) {
    std::size_t position = 0;
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])))
        ++position;
    // std::from_chars accepts neither leading blanks nor a plus, so both are skipped here. A plus
    // before a minus stays in place, which makes "+-5" fail rather than read as -5.
    if (position < text.size() && text[position] == '+' && !(position + 1 < text.size() && text[position + 1] == '-'))
        ++position;
    const char* begin = text.data() + position;
    const auto result = std::from_chars(begin, text.data() + text.size(), number);
    return result.ec == std::errc() && result.ptr != begin;
}

bool FloatingFromText(Variant& target, std::string_view text, ValueType type) {
    double number = 0;
    if (!DoubleFromText(text, number))
        return false;
    target = type == ValueType::Float ? Variant(static_cast<float>(number)) : Variant(number);
    return true;
}

bool BoolFromText(Variant& target, std::string_view text) {
    // This never fails: text that is neither a known word nor a positive number becomes false.
    // "YES" and "2.5" give true; "no", "-1" and "" give false. A word must be the whole text, but
    // the number reading ignores what follows, so "3 items" is true.
    const std::string lowered = Core::ToLower(text);
    double number = 0;
    target = Variant(lowered == "true" || lowered == "yes" || lowered == "1" || lowered == "t" ||
                     (DoubleFromText(text, number) && number > 0));
    return true;
}

// The shape test before an ISO 8601 reading; both allowances are on for texts and
// off for JSON documents.
bool PassesDateTimeTextRule(std::string_view text, bool allowances) {
    // Only counts and kinds of characters are tested, not their order; the ISO 8601 parser judges
    // the layout afterwards.
    if (text.empty() || text.size() > 36)
        return false;
    std::size_t digits = 0, dashes = 0, colons = 0, points = 0;
    bool separator = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '-')
            ++dashes;
        else if (c == ':')
            ++colons;
        else if (c == '.')
            ++points;
        else if (c == ' ' || c == 'T')
            separator = true;
        else if (c != 'Z')
            return false;
    }
    const bool allDigits = digits == text.size();
    if (!((text.front() >= '0' && text.front() <= '9') || text.front() == 'T'))
        return false;
    // The most digits the separators can account for: two dashes give 8, two colons 6, a point 10
    // more. "2024-01-15T10:30:00.1234567" has 21 digits against 24 and stays within the bound.
    std::size_t expected = 0;
    if (dashes != 0)
        expected += 2 * dashes + 4;
    if (colons != 0)
        expected += 2 * colons + 2;
    expected += 10 * points;
    // Digits alone are measured against themselves and stay within the bound; "2024T" gets 0 and
    // fails on it.
    if (dashes == 0 && colons == 0 && points == 0)
        expected = allDigits ? digits : 0;
    if ((allDigits && !allowances) || expected < digits || dashes > 2 || colons > 2)
        return false;
    // A full date is enough, with or without a time. Otherwise one colon with a T or blank passes
    // ("T10:30"), "2024-01" needs the allowances, and bare digits pass up to four, as in "2024".
    if (dashes == 2)
        return true;
    if (colons == 1 && separator)
        return true;
    if (dashes == 1 && digits + 1 == text.size())
        return allowances;
    return allDigits && digits <= 4;
}

bool DateTimeFromText(Variant& target, const std::string& text, bool allowances) {
    // Passing the shape test is no guarantee: the parser can still refuse the text, which also
    // gives false.
    if (!PassesDateTimeTextRule(text, allowances))
        return false;
    Core::Ptr<::Data::Interfaces::IDateTime> dateTime;
    Core::Ptr<Core::IErrorCode> error;
    if (!Data_CreateDateTimeFromIso8601(text.c_str(), dateTime.GetAddressOf(), error.GetAddressOf()) ||
        dateTime.IsEmpty())
        return false;
    target = Variant(dateTime);
    return true;
}

bool JsonFromText(Variant& target, const std::string& text) {
    Core::Ptr<::Data::Interfaces::IJsonDocument> document;
    if (!Data_CreateJsonDocument(document.GetAddressOf()) || document.IsEmpty())
        return false;
    document->SetText(text.data(), text.size());
    // Text that the document finds invalid counts as a failed conversion, so target is assigned
    // only after this test.
    if (!document->IsValid())
        return false;
    target = Variant(document);
    return true;
}

bool XmlFromText(Variant& target, const std::string& text) {
    Core::Ptr<::Data::Interfaces::IXmlDocument> document;
    if (!Data_CreateXmlDocument(document.GetAddressOf()) || document.IsEmpty())
        return false;
    document->SetText(text.data(), text.size());
    if (!document->IsValid())
        return false;
    target = Variant(document);
    return true;
}

bool UuidFromText(Variant& target, std::string_view text) {
    // An empty remainder fails without a call to the parser. The length is passed along because a
    // view need not end in a zero.
    text = Core::UuidTextCore(text);
    ::Data::Structures::_UUID uuid{};
    if (text.empty() || !Data_UuidFromString1(text.data(), text.size(), &uuid))
        return false;
    target = Variant(uuid);
    return true;
}

// A number as text; a floating one as the shortest text that reads back as the same value,
// never cut to a fixed count of decimals.
std::string NumberText(const Variant& source) {
    // The longest shortest form of a double takes 24 characters, as in -2.2250738585072014e-308,
    // so to_chars cannot run out of room here.
    char buffer[64];
    if (source.GetType() == ValueType::Double) {
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, source.ToDouble());
        return std::string(buffer, written.ptr);
    }
    // Float has its own branch because widening changes the text: 0.1f prints as 0.1, but as a
    // double it would print as 0.10000000149011612.
    if (source.GetType() == ValueType::Float) {
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, source.ToFloat());
        return std::string(buffer, written.ptr);
    }
    return source.ToString();
}

bool NumberToNumber(Variant& target, const Variant& source, ValueType type) {
    if (type == ValueType::Bool) {
        target = Variant(source.ToInt64() != 0);
        return true;
    }
    if (type == ValueType::Double) {
        target = Variant(source.ToDouble());
        return true;
    }
    if (type == ValueType::Float) {
        target = Variant(source.ToFloat());
        return true;
    }
    if (!IsIntegerType(type))
        return false;
    // A cast: the value's integer part, wrapped to the target's width.
    const std::int64_t value = source.ToInt64();
    // There is no range test, unlike in MakeInteger: 300 becomes 44 as a Byte (300 - 256), and -1
    // becomes 65535 as a UInt16.
    switch (type) {
    case ValueType::Int16: target = Variant(static_cast<std::int16_t>(value)); return true;
    case ValueType::Int32: target = Variant(static_cast<std::int32_t>(value)); return true;
    case ValueType::Int64: target = Variant(value); return true;
    case ValueType::SByte: target = Variant(static_cast<std::int8_t>(value)); return true;
    case ValueType::UInt16: target = Variant(static_cast<std::uint16_t>(value)); return true;
    case ValueType::UInt32: target = Variant(static_cast<std::uint32_t>(value)); return true;
    // Values above the Int64 maximum have no Int64 reading, hence the separate accessor.
    case ValueType::UInt64: target = Variant(source.ToUInt64()); return true;
    case ValueType::Byte: target = Variant(static_cast<std::uint8_t>(value)); return true;
    default: return false;
    }
}

bool FromText(Variant& target, const std::string& text, ValueType type, bool allowances) {
    if (IsIntegerType(type))
        return IntegerFromText(target, text, type);
    switch (type) {
    case ValueType::Double:
    case ValueType::Float: return FloatingFromText(target, text, type);
    case ValueType::Bool: return BoolFromText(target, text);
    case ValueType::DateTime: return DateTimeFromText(target, text, allowances);
    default: return false;
    }
}

std::string DocumentText(::Data::Interfaces::IString* text) {
    // Missing text and empty text both become an empty string, which ConvertInto treats as a
    // failure.
    return text != nullptr && text->GetUtf8() != nullptr ? std::string(text->GetUtf8(), text->GetLength())
                                                         : std::string();
}

} // namespace

namespace {

bool ConvertInto(Variant& target, const Variant& source, ValueType targetType) {
    const ValueType type = source.GetType();
    // Documents are left out of the plain copy: they go through their text below, so target gets a
    // newly parsed document, and an empty or invalid one fails.
    if (type == targetType && type != ValueType::JsonDocument && type != ValueType::XmlDocument) {
        target = source;
        return true;
    }
    if (IsNumeric(type)) {
        if (IsNumeric(targetType))
            return NumberToNumber(target, source, targetType);
        switch (targetType) {
        case ValueType::String: target = Variant::FromString(NumberText(source)); return true;
        case ValueType::DateTime: {
            Core::Ptr<::Data::Interfaces::IDateTime> dateTime;
            // The number is taken as seconds since 1970, the unit the DateTime branch gives back.
            if (!Data_CreateDateTimeFromPosixTime(source.ToInt64(), dateTime.GetAddressOf()) || dateTime.IsEmpty())
                return false;
            target = Variant(dateTime);
            return true;
        }
        case ValueType::JsonDocument: return JsonFromText(target, source.ToString());
        default: return false;
        }
    }
    switch (type) {
    case ValueType::String: {
        const std::string text = source.GetString();
        switch (targetType) {
        case ValueType::JsonDocument: return JsonFromText(target, text);
        case ValueType::XmlDocument: return XmlFromText(target, text);
        case ValueType::Uuid: return UuidFromText(target, text);
        default: return FromText(target, text, targetType, true);
        }
    }
    case ValueType::DateTime: {
        ::Data::Interfaces::IDateTime* dateTime = source.GetDateTime();
        if (dateTime == nullptr)
            return false;
        const std::int64_t seconds = dateTime->ToPosixTime();
        // Bool and integers narrower than 32 bits are refused for a time in seconds; the accepted
        // types follow the cast rules of NumberToNumber.
        switch (targetType) {
        case ValueType::Int32:
        case ValueType::Int64:
        case ValueType::UInt32:
        case ValueType::UInt64:
        case ValueType::Double:
        case ValueType::Float: return NumberToNumber(target, Variant(seconds), targetType);
        case ValueType::String: target = Variant::FromString(source.ToString()); return true;
        default: return false;
        }
    }
    case ValueType::JsonDocument: {
        ::Data::Interfaces::IJsonDocument* document = source.GetJsonDocument();
        const std::string text = document != nullptr ? DocumentText(document->GetText()) : std::string();
        if (text.empty())
            return false;
        if (targetType == ValueType::String) {
            target = Variant::FromString(text);
            return true;
        }
        if (targetType == ValueType::JsonDocument)
            return JsonFromText(target, text);
        // Allowances are off, so the JSON text 2024 is not taken for a year, while a String source
        // "2024" passes the shape test.
        if (targetType == ValueType::DateTime)
            return DateTimeFromText(target, text, false);
        return FromText(target, text, targetType, false);
    }
    case ValueType::XmlDocument: {
        ::Data::Interfaces::IXmlDocument* document = source.GetXmlDocument();
        const std::string text = document != nullptr ? DocumentText(document->GetText()) : std::string();
        if (text.empty())
            return false;
        if (targetType == ValueType::String) {
            target = Variant::FromString(text);
            return true;
        }
        if (targetType == ValueType::XmlDocument)
            return XmlFromText(target, text);
        return false;
    }
    default: return false;
    }
}

} // namespace

bool ConvertValue(Variant& target, const Variant& source, ValueType targetType) {
    // The result is built in a local, so target keeps its old value on failure. Target may also be
    // the same object as source, because source is fully read before target is overwritten.
    Variant converted;
    if (!ConvertInto(converted, source, targetType))
        return false;
    target = std::move(converted);
    return true;
}

} // namespace ZR::Data::Sql
