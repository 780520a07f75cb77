#include "GeoJsonReading.h"

#include <Data/JsonDocument.h>
#include <ZR/Spatial/Shape/AttributeDates.h>

#include <array>
#include <charconv>
#include <string>

namespace ZR::Spatial::Shape::Backends::GeoJsonReading {

namespace {

// Integers beyond this magnitude do not all fit a double exactly.
constexpr std::int64_t ExactIntegerLimit = std::int64_t{1} << 53;

bool IsDateText(const ::Data::Variant& value) {
    return value.GetType() == ValueType::String && FormOfDateText(value.GetString()) == DateTextForm::Date &&
           DateTimeFromText(value.GetString()).GetType() == ValueType::DateTime;
}

std::string DoubleText(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Text form of a value for a text column: numbers in their shortest exact form.
std::string TextOf(const ::Data::Variant& value) {
    switch (value.GetType()) {
    case ValueType::Int64: return std::to_string(value.ToInt64());
    case ValueType::UInt64: return std::to_string(value.ToUInt64());
    case ValueType::Double: return DoubleText(value.ToDouble());
    case ValueType::Bool: return value.ToBool() ? "true" : "false";
    case ValueType::JsonDocument: return value.ToJsonDocument().GetCompactText();
    default: return value.ToString();
    }
}

} // namespace

::Data::Variant JsonDocumentValue(const std::string& text) {
    return ::Data::Variant(::Data::JsonDocument::Parse(text).GetInterface());
}

// A date and time is a date-time (one without a zone keeps none); a date alone stays
// its text until its column is known to hold only dates.
::Data::Variant TextValue(std::string_view text) {
    const DateTextForm form = FormOfDateText(text);
    if (form == DateTextForm::DateTime || form == DateTextForm::LocalDateTime)
        if (::Data::Variant time = DateTimeFromText(text); time.GetType() == ValueType::DateTime)
            return time;
    return ::Data::Variant::FromString(text);
}

ColumnKind KindOf(const ::Data::Variant& value) {
    switch (value.GetType()) {
    case ValueType::Bool: return ColumnKind::Bool;
    case ValueType::Int64: return ColumnKind::Integer;
    // Above the signed range: only text keeps every digit.
    case ValueType::UInt64: return ColumnKind::String;
    case ValueType::Double: return ColumnKind::Double;
    case ValueType::DateTime: return ColumnKind::DateTime;
    case ValueType::String: return IsDateText(value) ? ColumnKind::Date : ColumnKind::String;
    case ValueType::JsonDocument: return ColumnKind::Json;
    default: return ColumnKind::Null;
    }
}

ValueType ValueTypeOf(ColumnKind kind) {
    switch (kind) {
    case ColumnKind::Bool: return ValueType::Bool;
    case ColumnKind::Integer: return ValueType::Int64;
    case ColumnKind::Double: return ValueType::Double;
    case ColumnKind::Date:
    case ColumnKind::DateTime: return ValueType::DateTime;
    case ColumnKind::String: return ValueType::String;
    case ColumnKind::Json: return ValueType::JsonDocument;
    default: return ValueType::Null;
    }
}

bool IsLargeInteger(const ::Data::Variant& value) {
    if (value.GetType() != ValueType::Int64)
        return false;
    const std::int64_t number = value.ToInt64();
    return number > ExactIntegerLimit || number < -ExactIntegerLimit;
}

// The value as a column of the kind stores it; fromDates when it was read into a
// column of dates, whose texts it gives back.
::Data::Variant Coerce(const ::Data::Variant& value, ColumnKind kind, bool fromDates) {
    if (value.GetType() == ValueType::Null)
        return value;
    switch (kind) {
    case ColumnKind::String:
        if (fromDates && value.IsDateTime() && value.GetDateTime() != nullptr)
            return ::Data::Variant::FromString(DateTimeText(*value.GetDateTime(), true, 0));
        return value.GetType() == ValueType::String ? value : ::Data::Variant::FromString(TextOf(value));
    case ColumnKind::Date:
    case ColumnKind::DateTime:
        return value.GetType() == ValueType::String ? DateTimeFromText(value.GetString()) : value;
    case ColumnKind::Double:
        return value.GetType() == ValueType::Int64 ? ::Data::Variant(static_cast<double>(value.ToInt64())) : value;
    default: return value;
    }
}

} // namespace ZR::Spatial::Shape::Backends::GeoJsonReading
