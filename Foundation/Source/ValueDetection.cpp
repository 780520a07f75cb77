/*
 * Guesses the value type of a text and turns text into a Variant of a requested type. Detection
 * scans the trimmed text once as a number and asks the date detector when a character does not
 * fit. Parsing is a separate step that uses the text untrimmed. A number that cannot be read
 * becomes a Variant holding an error code, whereas an unsupported type throws.
 */
#include "ValueDetection.h"

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/DetectDateTime.h>
#include <Data/Exports.h>

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>

namespace Data {

namespace {

using Structures::ValueType;

constexpr std::string_view Whitespace = " \t\n\v\f\r";

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

ValueType DateOrString(std::string_view text) {
    return DetectDateTime(text, false, false) ? ValueType::DateTime : ValueType::String;
}

// The message is the system's text for the condition, while the code is the caller's own constant,
// so the code can be tested without relying on the wording.
Core::Ptr<Core::IErrorCode> StandardError(std::errc condition, std::int32_t code) {
    return Core::MakeError(code, std::generic_category().message(static_cast<int>(condition)));
}

// Quotes around a text are dropped, however many; doubled quotes inside become one.
std::string Unquote(std::string_view text) {
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    if (text.size() < 2 || text.find("\"\"") == std::string_view::npos)
        return std::string(text);
    // Of two adjacent quotes the first is copied and the second skipped, so say ""hi"" now becomes
    // say "hi" now.
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
            ++i;
    }
    return result;
}

// A cheap test of the outer brackets only. The size check also keeps front() and back() from being
// called on an empty text.
bool LooksLikeJson(std::string_view text) noexcept {
    return text.size() >= 2 && ((text.front() == '{' && text.back() == '}') || (text.front() == '[' && text.back() == ']'));
}

Variant ParseString(std::string_view text) {
    // Quotes go first, so a quoted cell such as "{""a"":1}" is tested as {"a":1}.
    std::string unquoted = Unquote(text);
    if (LooksLikeJson(unquoted)) {
        Core::Ptr<Interfaces::IJsonDocument> document;
        if (!Data_CreateJsonDocument(document.GetAddressOf()) || document.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Interfaces::IJsonDocument>());
        document->SetText(unquoted.data(), unquoted.size());
        // Matching brackets are not enough: a text the document does not accept as valid stays a
        // string.
        if (document->IsValid())
            return Variant(document);
    }
    return Variant::FromString(unquoted);
}

Variant ParseDateTime(std::string_view text) {
    // A string_view need not end in a zero, which the C-style call below relies on.
    const std::string terminated(text);
    Core::Ptr<Interfaces::IDateTime> dateTime;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateDateTimeFromIso8601(terminated.c_str(), dateTime.GetAddressOf(), error);
    });
    if (dateTime.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IDateTime>());
    return Variant(dateTime);
}

// A failed parse is returned as a value, not thrown, so the caller has to inspect the Variant to
// notice it.
template <class T>
Variant NumberVariant(std::string_view text) {
    NumberOrError<T> result = ParseNumber<T>(text);
    if (auto* number = std::get_if<T>(&result))
        return Variant(*number);
    return Variant::FromErrorCode(std::get<Core::Ptr<Core::IErrorCode>>(result));
}

} // namespace

// Blank text gives Unknown. "-12" gives Int64 and "1.5e-3" gives Double, while "2024-01-02" leaves
// the number scan at its first dash and goes to the date check.
ValueType DetectValueType(std::string_view text) {
    const std::string_view trimmed = Core::TrimView(text);
    if (trimmed.empty())
        return ValueType::Unknown;

    bool digit = false;
    bool point = false;
    bool exponent = false;
    bool exponentMinus = false;
    // Only a minus is skipped as a sign; a leading plus sends the text to the date check.
    for (std::size_t i = trimmed.front() == '-' ? 1 : 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (IsDigit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            // A second point does not match here, so "12.05.2024" falls through to the date check.
            point = true;
        } else if (digit && !exponent) {
            if (c != 'E' && c != 'e')
                return DateOrString(trimmed);
            exponent = true;
        } else if (exponent) {
            if (c != '-' || exponentMinus)
                return DateOrString(trimmed);
            exponentMinus = true;
        } else {
            return DateOrString(trimmed);
        }
    }

    // An exponent without digits, as in "12e", is a plain string and is not tried as a date.
    if (exponent && (trimmed.back() == 'E' || trimmed.back() == 'e'))
        return ValueType::String;
    if (!digit)
        return ValueType::String; // a lone sign or point
    // The range is not checked: a run of digits too long for 64 bits is still Int64 here, and
    // ParseNumber then reports it as out of range.
    return point || exponent ? ValueType::Double : ValueType::Int64;
}

template <class T>
NumberOrError<T> ParseNumber(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    T value{};
    std::from_chars_result read;
    // from_chars ignores the locale and accepts neither leading spaces nor a plus sign. The
    // general format takes both fixed and exponent notation.
    if constexpr (std::is_floating_point_v<T>)
        read = std::from_chars(first, last, value, std::chars_format::general);
    else
        read = std::from_chars(first, last, value, 10);

    // Also the result for an empty text, and for "-1" with an unsigned type.
    if (read.ec == std::errc::invalid_argument)
        return StandardError(std::errc::invalid_argument, ParseErrorInvalidArgument);
    // "300" read as std::uint8_t ends here.
    if (read.ec == std::errc::result_out_of_range)
        return StandardError(std::errc::result_out_of_range, ParseErrorOutOfRange);
    // Leftover characters make the whole text fail: "12abc" stops at 'a', and "1.5" read as an
    // integer stops at the point.
    if (read.ptr != last)
        return Core::MakeError(ParseErrorPartialMatch, "Partial match");
    return value;
}

// The template body is visible only in this source file, so other code links to these
// instantiations; a further number type needs its own line.
template NumberOrError<std::int8_t> ParseNumber<std::int8_t>(std::string_view);
template NumberOrError<std::int16_t> ParseNumber<std::int16_t>(std::string_view);
template NumberOrError<std::int32_t> ParseNumber<std::int32_t>(std::string_view);
template NumberOrError<std::int64_t> ParseNumber<std::int64_t>(std::string_view);
template NumberOrError<std::uint8_t> ParseNumber<std::uint8_t>(std::string_view);
template NumberOrError<std::uint16_t> ParseNumber<std::uint16_t>(std::string_view);
template NumberOrError<std::uint32_t> ParseNumber<std::uint32_t>(std::string_view);
template NumberOrError<std::uint64_t> ParseNumber<std::uint64_t>(std::string_view);
template NumberOrError<float> ParseNumber<float>(std::string_view);
template NumberOrError<double> ParseNumber<double>(std::string_view);

Variant ParseValue(std::string_view text, ValueType type) {
    switch (type) {
    // The text is ignored for Null, whatever it contains.
    case ValueType::Null: return Variant();
    case ValueType::Int16: return NumberVariant<std::int16_t>(text);
    case ValueType::Int32: return NumberVariant<std::int32_t>(text);
    case ValueType::Int64: return NumberVariant<std::int64_t>(text);
    case ValueType::UInt16: return NumberVariant<std::uint16_t>(text);
    case ValueType::UInt32: return NumberVariant<std::uint32_t>(text);
    case ValueType::UInt64: return NumberVariant<std::uint64_t>(text);
    case ValueType::Byte: return NumberVariant<std::uint8_t>(text);
    case ValueType::SByte: return NumberVariant<std::int8_t>(text);
    case ValueType::Float: return NumberVariant<float>(text);
    case ValueType::Double: return NumberVariant<double>(text);
    case ValueType::String: return ParseString(text);
    case ValueType::DateTime: return ParseDateTime(text);
    // Unknown also ends here, so a caller passing on the result of DetectValueType has to handle
    // blank text first.
    default: throw std::runtime_error("Type not supported: Value (" + std::string(text) + ")");
    }
}

} // namespace Data
