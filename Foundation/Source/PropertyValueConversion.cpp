/*
 * Converts a variant from one value type to another and decides which types may be stored into one
 * another. ConvertValue copies a value of the same type directly, except for JSON and XML
 * documents; otherwise it picks a reader by the source type, and that reader picks the result by
 * the target type. Readers return an empty optional when a pair of types or a value does not
 * convert, and throw when a reference they need is null or of the wrong kind. Numbers are cut to
 * the target's width, while number texts that do not fit are refused. Text passes between the
 * helpers as views into the source, so the source has to stay alive and unchanged until the result
 * is built.
 */
#include "PropertyValueConversion.h"

#include "UuidParse.h"

#include <Core/Ptr.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Core/UuidText.h>
#include <Data/DetectDateTime.h>
#include <Data/Exports.h>
#include <Data/Internal/NumberConversion.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Data::impl {

namespace {

using Structures::_VARIANT;
using Structures::ValueType;

constexpr std::uint16_t Code(ValueType type) noexcept { return static_cast<std::uint16_t>(type); }

// Copies the bytes out instead of casting the pointer, so neither the alignment of the value array
// nor the aliasing rules matter. The offset counts bytes; 8 reaches the high half of a 128-bit
// value.
template <class T>
T Read(const _VARIANT& v, std::size_t offset = 0) noexcept {
    static_assert(sizeof(T) <= sizeof(_VARIANT::Value));
    T value;
    std::memcpy(&value, v.Value + offset, sizeof value);
    return value;
}

bool IsValueKind(const _VARIANT& v) noexcept {
    return Structures::KindOf(v) == static_cast<std::uint16_t>(Structures::ValueKind::Value);
}

// The types that fill 16 bytes. NumberFromInteger takes a high half from these sources alone.
bool IsWide(std::uint16_t type) noexcept {
    return type == Code(ValueType::Int128) || type == Code(ValueType::UInt128) || type == Code(ValueType::Uuid);
}

// --- numeric sources ---

using Internal::NarrowToFloat;

// Numbers from doubles follow the platform's truncating conversion (the
// "indefinite" rule of NumberConversion.h), then narrow.
using Internal::TruncateIndefiniteToInt32;
using Internal::TruncateIndefiniteToInt64;
using Internal::TruncateIndefiniteToUInt64;

// The integer value of a numeric source that is no floating value: narrower
// signed types and Bool sign-extended, unsigned ones zero-extended, the 128-bit
// types and Uuid with their high half.
struct IntegerValue {
    std::uint64_t Low = 0;
    std::uint64_t High = 0;
    // Tells IntegerToFloating how to read Low. The integer targets do not need it, because sign
    // extension has already put the right bits there.
    bool Signed = false;
};

// Brings the integer types to one 64-bit pattern, so the targets need no case per source type. An
// Int16 of -1 gives a Low with all 64 bits set and Signed true; a UInt16 of 65535 gives Low 65535
// and Signed false. A type not listed leaves the number at zero.
IntegerValue ReadInteger(const _VARIANT& v) noexcept {
    IntegerValue n;
    auto widen = [&n](std::int64_t value) {
        n.Low = static_cast<std::uint64_t>(value);
        n.Signed = true;
    };
    switch (static_cast<ValueType>(Structures::TypeOf(v))) {
    case ValueType::Int16: widen(Read<std::int16_t>(v)); break;
    case ValueType::Int32: widen(Read<std::int32_t>(v)); break;
    case ValueType::Int64: widen(Read<std::int64_t>(v)); break;
    case ValueType::SByte: widen(Read<std::int8_t>(v)); break;
    // A Bool is read as a full 32-bit integer, not as a single byte.
    case ValueType::Bool: widen(Read<std::int32_t>(v)); break;
    case ValueType::UInt16: n.Low = Read<std::uint16_t>(v); break;
    case ValueType::UInt32: n.Low = Read<std::uint32_t>(v); break;
    case ValueType::UInt64: n.Low = Read<std::uint64_t>(v); break;
    case ValueType::Byte: n.Low = Read<std::uint8_t>(v); break;
    case ValueType::Int128:
        n.Signed = true;
        [[fallthrough]];
    case ValueType::UInt128:
    case ValueType::Uuid:
        n.Low = Read<std::uint64_t>(v);
        n.High = Read<std::uint64_t>(v, 8);
        break;
    default: break;
    }
    return n;
}

// Uses the low 64 bits only. An Int32 of -5 is held as 0xFFFFFFFFFFFFFFFB and has to go back
// through the signed type to give -5.0; read as unsigned it would come out near 1.8e19.
template <class F>
F IntegerToFloating(const IntegerValue& n) noexcept {
    return n.Signed ? static_cast<F>(static_cast<std::int64_t>(n.Low)) : static_cast<F>(n.Low);
}

// Narrower integer targets keep the low bits and report success, with no range check: an Int32 of
// 300 becomes the Byte 44, and an Int32 of -1 becomes the UInt16 65535. A target that is not
// listed gives no value.
std::optional<Variant> NumberFromInteger(const _VARIANT& source, std::uint16_t target) {
    const IntegerValue n = ReadInteger(source);
    const bool wide = IsWide(Structures::TypeOf(source));
    switch (static_cast<ValueType>(target)) {
    case ValueType::Byte: return Variant(static_cast<std::uint8_t>(n.Low));
    case ValueType::SByte: return Variant(static_cast<std::int8_t>(n.Low));
    case ValueType::Int16: return Variant(static_cast<std::int16_t>(n.Low));
    case ValueType::UInt16: return Variant(static_cast<std::uint16_t>(n.Low));
    case ValueType::Int32: return Variant(static_cast<std::int32_t>(n.Low));
    case ValueType::UInt32: return Variant(static_cast<std::uint32_t>(n.Low));
    case ValueType::Int64: return Variant(static_cast<std::int64_t>(n.Low));
    case ValueType::UInt64: return Variant(n.Low);
    case ValueType::Int128: return Variant(Int128{n.Low, wide ? static_cast<std::int64_t>(n.High) : 0});
    case ValueType::UInt128: return Variant(UInt128{n.Low, wide ? n.High : 0});
    case ValueType::Double: return Variant(IntegerToFloating<double>(n));
    case ValueType::Float: return Variant(IntegerToFloating<float>(n));
    case ValueType::Bool: return Variant(static_cast<std::uint32_t>(n.Low) != 0);
    default: return std::nullopt;
    }
}

// Widening a float to double is exact, so both floating types can share the conversions that
// follow.
double ReadFloating(const _VARIANT& v) noexcept {
    if (Structures::TypeOf(v) == Code(ValueType::Float))
        return Read<float>(v);
    return Read<double>(v);
}

// The fraction is dropped first and the integer is narrowed afterwards: 300.7 becomes 300 and then
// the Byte 44.
std::optional<Variant> NumberFromFloating(const _VARIANT& source, std::uint16_t target) {
    const double d = ReadFloating(source);
    switch (static_cast<ValueType>(target)) {
    case ValueType::Byte: return Variant(static_cast<std::uint8_t>(TruncateIndefiniteToInt32(d)));
    case ValueType::SByte: return Variant(static_cast<std::int8_t>(TruncateIndefiniteToInt32(d)));
    case ValueType::Int16: return Variant(static_cast<std::int16_t>(TruncateIndefiniteToInt32(d)));
    case ValueType::UInt16: return Variant(static_cast<std::uint16_t>(TruncateIndefiniteToInt32(d)));
    case ValueType::Int32: return Variant(TruncateIndefiniteToInt32(d));
    // Goes through 64 bits because the upper half of the UInt32 range does not fit an Int32:
    // 3000000000.0 arrives unchanged this way.
    case ValueType::UInt32: return Variant(static_cast<std::uint32_t>(TruncateIndefiniteToInt64(d)));
    case ValueType::Int64: return Variant(TruncateIndefiniteToInt64(d));
    case ValueType::UInt64: return Variant(TruncateIndefiniteToUInt64(d));
    case ValueType::Int128: return Variant(Int128{static_cast<std::uint64_t>(TruncateIndefiniteToInt64(d)), 0});
    case ValueType::UInt128: return Variant(UInt128{TruncateIndefiniteToUInt64(d), 0});
    case ValueType::Double: return Variant(d);
    case ValueType::Float: return Variant(NarrowToFloat(d));
    // The test comes after truncation, so 0.5 gives false and 1.5 gives true.
    case ValueType::Bool: return Variant(TruncateIndefiniteToInt32(d) != 0);
    default: return std::nullopt;
    }
}

// --- objects made by the conversions ---

Core::Ptr<Interfaces::IJsonDocument> NewJsonDocument(std::string_view text) {
    Core::Ptr<Interfaces::IJsonDocument> document;
    if (!Data_CreateJsonDocument(document.GetAddressOf()))
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IJsonDocument>());
    document->SetText(text.data(), text.size());
    return document;
}

Core::Ptr<Interfaces::IXmlDocument> NewXmlDocument(std::string_view text) {
    Core::Ptr<Interfaces::IXmlDocument> document;
    if (!Data_CreateXmlDocument(document.GetAddressOf()))
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IXmlDocument>());
    document->SetText(text.data(), text.size());
    return document;
}

// A JSON document of the text when it parses.
std::optional<Variant> JsonFromText(std::string_view text) {
    Core::Ptr<Interfaces::IJsonDocument> document = NewJsonDocument(text);
    if (!document->IsValid())
        return std::nullopt;
    return Variant(document);
}

// A time for which no object can be made counts as a value that does not convert, so this returns
// nothing where the document makers throw.
std::optional<Variant> DateTimeFromSeconds(std::int64_t seconds) {
    Core::Ptr<Interfaces::IDateTime> dateTime;
    if (!Data_CreateDateTimeFromPosixTime(seconds, dateTime.GetAddressOf()))
        return std::nullopt;
    return Variant(dateTime);
}

std::optional<Variant> FromNumeric(const Variant& source, std::uint16_t target) {
    const std::uint16_t type = Structures::TypeOf(source);
    const bool floating = type == Code(ValueType::Double) || type == Code(ValueType::Float);
    // Has to run before the number is read, since ReadInteger and ReadFloating take the value
    // bytes as the number itself and do not look at the kind. A source that already has the target
    // type does not get here, as ConvertValue copies it first.
    if ((target == Code(ValueType::Int128) || target == Code(ValueType::UInt128) || target == Code(ValueType::Bool)) &&
        !IsValueKind(source))
        throw std::runtime_error("Must be value type!");

    switch (static_cast<ValueType>(target)) {
    case ValueType::String:
        return Variant::FromString(source.ToString());
    case ValueType::DateTime: {
        // The number is taken as seconds of POSIX time. Floating values lose their fraction, so
        // 1.9 means second 1.
        const std::int64_t seconds = floating ? TruncateIndefiniteToInt64(ReadFloating(source))
                                              : static_cast<std::int64_t>(ReadInteger(source).Low);
        return DateTimeFromSeconds(seconds);
    }
    case ValueType::JsonDocument:
        // The printed number has to parse as a JSON text of its own; otherwise there is no result.
        return JsonFromText(source.ToString());
    default:
        return floating ? NumberFromFloating(source, target) : NumberFromInteger(source, target);
    }
}

// --- text sources ---

// The bytes of a string object: a narrow buffer as it is, anything else as UTF-8.
std::string_view TextOf(Interfaces::IString* string) {
    if (string == nullptr)
        return std::string_view();
    const std::uint64_t length = string->GetLength();
    // A size of one byte per character plus the terminator marks a narrow buffer, which can be
    // viewed without converting: 5 characters in 6 bytes. With two-byte characters the same text
    // would take more and go through GetUtf8.
    if (string->GetSize() == length + 1) {
        const char* data = static_cast<const char*>(string->GetData());
        return data != nullptr ? std::string_view(data, length) : std::string_view();
    }
    const char* text = string->GetUtf8();
    return text != nullptr ? std::string_view(text, string->GetLength()) : std::string_view();
}

// An inline text up to its terminator, or the text of the held string object.
std::string_view StringSourceText(const Variant& source) {
    if (IsValueKind(source)) {
        const char* text = reinterpret_cast<const char*>(source.Value);
        // The bound matters when the text fills the whole array and leaves no room for a
        // terminator.
        return std::string_view(text, strnlen(text, sizeof source.Value));
    }
    void* address;
    std::memcpy(&address, source.Value, sizeof address);
    if (address == nullptr)
        return std::string_view();
    // The stored address is that of the IObject base, so it has to be cast to that type before the
    // dynamic cast can look for the string interface.
    auto* string = dynamic_cast<Interfaces::IString*>(static_cast<Core::IObject*>(address));
    if (string == nullptr)
        throw std::runtime_error("Object does not implement Interfaces::IString interface!");
    return TextOf(string);
}

// The longest leading number; anything after it is ignored.
template <class T>
bool ReadLeadingNumber(std::string_view text, T& value) noexcept {
    const char* first = text.data();
    const char* last = first + text.size();
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<T>)
        result = std::from_chars(first, last, value, std::chars_format::general);
    else
        result = std::from_chars(first, last, value, 10);
    return result.ec == std::errc();
}

// Unlike a numeric source, a text is not cut to size: "300" does not convert to a Byte, while an
// Int32 of 300 becomes 44.
template <class T>
std::optional<Variant> NumberFromText(std::string_view text) {
    T value{};
    if (!ReadLeadingNumber(text, value))
        return std::nullopt;
    return Variant(value);
}

// Gives an answer for any text, so a String to Bool conversion does not fail on the value. Besides
// the listed words, a leading number above zero is true: "0.5" and "2 items" are true, while "0",
// "-1" and "on" are false.
bool TextToBool(std::string_view text) {
    const std::string folded = Core::ToLower(text);
    if (folded == "true" || folded == "yes" || folded == "1" || folded == "t")
        return true;
    float number = 0.0f;
    return ReadLeadingNumber(text, number) && number > 0.0f;
}

// The number readers shared by texts and JSON texts.
std::optional<Variant> NumberFromTextOf(std::string_view text, std::uint16_t target, bool& handled) {
    handled = true;
    switch (static_cast<ValueType>(target)) {
    case ValueType::Int16: return NumberFromText<std::int16_t>(text);
    case ValueType::Int32: return NumberFromText<std::int32_t>(text);
    case ValueType::Int64: return NumberFromText<std::int64_t>(text);
    case ValueType::UInt16: return NumberFromText<std::uint16_t>(text);
    case ValueType::UInt32: return NumberFromText<std::uint32_t>(text);
    case ValueType::UInt64: return NumberFromText<std::uint64_t>(text);
    case ValueType::Byte: return NumberFromText<std::uint8_t>(text);
    case ValueType::SByte: return NumberFromText<std::int8_t>(text);
    case ValueType::Double: return NumberFromText<double>(text);
    case ValueType::Float: return NumberFromText<float>(text);
    default: handled = false; return std::nullopt;
    }
}

std::optional<Variant> FromString(const Variant& source, std::uint16_t target) {
    const std::string_view text = StringSourceText(source);
    bool handled = false;
    std::optional<Variant> number = NumberFromTextOf(text, target, handled);
    // Returns even when the number is empty, so a text that fails to read as a number is not tried
    // as anything else.
    if (handled)
        return number;

    switch (static_cast<ValueType>(target)) {
    case ValueType::Bool:
        return Variant(TextToBool(text));
    case ValueType::DateTime: {
        Core::Ptr<Interfaces::IDateTime> dateTime = DetectDateTime(text, true, true);
        if (dateTime.IsEmpty())
            return std::nullopt;
        return Variant(dateTime);
    }
    case ValueType::JsonDocument:
        return JsonFromText(text);
    case ValueType::XmlDocument: {
        Core::Ptr<Interfaces::IXmlDocument> document = NewXmlDocument(text);
        if (!document->IsValid())
            return std::nullopt;
        return Variant(document);
    }
    case ValueType::Uuid: {
        // A text without an identifier does not convert (rather than giving an
        // unspecified identifier and reporting success).
        Structures::_UUID uuid{};
        if (!ParseUuidText(text, uuid))
            return std::nullopt;
        return Variant(uuid);
    }
    default:
        return std::nullopt;
    }
}

// --- date-time and document sources ---

std::optional<Variant> FromDateTime(const Variant& source, std::uint16_t target) {
    // Turns unsupported targets away before the object is touched, so those fail quietly even for
    // an empty reference, while the listed ones throw on it. A new target has to be added here as
    // well as in the second switch.
    switch (static_cast<ValueType>(target)) {
    case ValueType::Int32:
    case ValueType::UInt32:
    case ValueType::Int64:
    case ValueType::UInt64:
    case ValueType::Double:
    case ValueType::Float:
    case ValueType::String:
        break;
    default:
        return std::nullopt;
    }
    Interfaces::IDateTime* dateTime = source.GetDateTime();
    if (dateTime == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IDateTime>());
    if (target == Code(ValueType::String))
        return Variant::FromString(source.ToString());

    // Int32 and UInt32 keep the low 32 bits of the seconds, so for Int32 the time 2147483648 wraps
    // to -2147483648.
    const std::int64_t seconds = dateTime->ToPosixTime();
    const auto bits = static_cast<std::uint64_t>(seconds);
    switch (static_cast<ValueType>(target)) {
    case ValueType::Int32: return Variant(static_cast<std::int32_t>(bits));
    case ValueType::UInt32: return Variant(static_cast<std::uint32_t>(bits));
    case ValueType::Int64: return Variant(seconds);
    case ValueType::UInt64: return Variant(bits);
    case ValueType::Double: return Variant(static_cast<double>(bits));
    // Only Float is left at this point, because the first switch let no other type through.
    default: return Variant(static_cast<float>(bits));
    }
}

// Unlike FromDateTime, the null and validity checks come before the target is looked at, so an
// empty reference throws whatever the target is.
std::optional<Variant> FromJson(const Variant& source, std::uint16_t target) {
    Interfaces::IJsonDocument* document = source.GetJsonDocument();
    if (document == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IJsonDocument>());
    if (!document->IsValid())
        return std::nullopt;
    const std::string_view text = TextOf(document->GetText());

    // The whole document text is read as one number: a document holding 12.5 gives the Int32 12,
    // and one that starts with a brace or bracket does not convert.
    bool handled = false;
    std::optional<Variant> number = NumberFromTextOf(text, target, handled);
    if (handled)
        return number;

    switch (static_cast<ValueType>(target)) {
    // Stricter than TextToBool: only the word true in any letter case counts, so a document
    // holding 1 gives false.
    case ValueType::Bool: return Variant(Core::ToLower(text) == "true");
    case ValueType::String:
        return Variant::FromString(text);
    case ValueType::DateTime: {
        // Passes false for both flags where FromString passes true. This is the call behind the
        // exception that ConvertValue announces for JSON date-time texts.
        Core::Ptr<Interfaces::IDateTime> dateTime = DetectDateTime(text, false, false);
        if (dateTime.IsEmpty())
            return std::nullopt;
        return Variant(dateTime);
    }
    case ValueType::JsonDocument:
        // Reached only for a valid document, which is why ConvertValue sends this pair here
        // instead of copying it at once.
        return source;
    default:
        return std::nullopt;
    }
}

// Offers text or the same document only; numbers, Bool and date-times are not read from XML.
std::optional<Variant> FromXml(const Variant& source, std::uint16_t target) {
    Interfaces::IXmlDocument* document = source.GetXmlDocument();
    if (document == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IXmlDocument>());
    if (!document->IsValid())
        return std::nullopt;
    switch (static_cast<ValueType>(target)) {
    case ValueType::String:
        return Variant::FromString(TextOf(document->GetText()));
    case ValueType::XmlDocument:
        return source;
    default:
        return std::nullopt;
    }
}

} // namespace

// Narrower than what ConvertValue can do: Int32 and Double are compatible, but String and Int32
// are not, although the text "12" converts. The answer rests on the types alone, so a compatible
// pair says nothing about the value.
bool IsCompatibleValueType(std::uint16_t source, std::uint16_t target) noexcept {
    if (IsNumericValueType(source) && IsNumericValueType(target))
        return true;
    switch (static_cast<ValueType>(source)) {
    case ValueType::Array:
    case ValueType::String:
    case ValueType::DateTime:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
    case ValueType::ErrorCode:
    case ValueType::ObjectList:
    case ValueType::StringList:
        return source == target;
    default:
        return false;
    }
}

bool ConvertValue(Variant& target, const Variant& source, Structures::ValueType targetType) {
    const std::uint16_t from = Structures::TypeOf(source);
    const std::uint16_t to = Code(targetType);
    // Lets types without a reader, such as arrays and lists, be copied to their own type. JSON and
    // XML documents are left out so that an invalid one is refused even when the type already
    // matches.
    if (from == to && to != Code(ValueType::JsonDocument) && to != Code(ValueType::XmlDocument)) {
        target = source;
        return true;
    }

    // The result is built apart from the target, so a failure or an exception in a reader leaves
    // the target as it was. It also lets source and target be the same variant, since the views
    // into the source are no longer needed when the target is overwritten.
    std::optional<Variant> result;
    if (IsNumericValueType(from)) {
        result = FromNumeric(source, to);
    } else {
        switch (static_cast<ValueType>(from)) {
        case ValueType::String: result = FromString(source, to); break;
        case ValueType::DateTime: result = FromDateTime(source, to); break;
        case ValueType::JsonDocument: result = FromJson(source, to); break;
        case ValueType::XmlDocument: result = FromXml(source, to); break;
        // Source types with no reader leave the result empty and so report false.
        default: break;
        }
    }
    if (!result)
        return false;
    target = std::move(*result);
    return true;
}

bool ParseUuidText(std::string_view text, Structures::_UUID& uuid) noexcept {
    text = Core::UuidTextCore(text);
    // Nothing left after trimming means there is no identifier, so the parser is not called and
    // uuid keeps its value.
    if (text.empty())
        return false;
    return ParseUuid(text, uuid);
}

} // namespace Data::impl
