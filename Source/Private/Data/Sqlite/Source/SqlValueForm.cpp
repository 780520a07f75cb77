/*
 * Decides in which form SQLite holds a Variant and extracts the number or bytes for that form.
 * Callers ask SqlFormOf first and then use the matching extractor, because the extractors check
 * only that the Variant is of value kind, not that its form fits.
 */
#include <ZR/Data/Sql/SqlValueForm.h>

#include <Data/Structures/ValueType.h>

#include <cstring>
#include <stdexcept>

namespace ZR::Data::Sql {

namespace {

using ::Data::Variant;
using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;

void RequireValueKind(const Variant& value) {
    if (value.GetKind() != ValueKind::Value)
        throw std::runtime_error("Must be value type!");
}

} // namespace

SqlForm SqlFormOf(const Variant& value) {
    // Tested before the type, so a typed value that is null, such as a null string, becomes NULL
    // and not text.
    if (::Data::Structures::IsNullOrEmpty(value))
        return SqlForm::Null;
    const ValueType type = value.GetType();
    if (::Data::Structures::IsIntegerType(type) || type == ValueType::Bool)
        return SqlForm::Integer;
    // 128-bit integers do not fit SQLite's 64-bit INTEGER, so they are kept as blobs.
    if (::Data::Structures::IsWideIntegerType(type))
        return SqlForm::Blob;
    switch (type) {
    case ValueType::Double:
    case ValueType::Float: return SqlForm::Real;
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
    case ValueType::DateTime: return SqlForm::Text;
    case ValueType::Array:
    case ValueType::Uuid: return SqlForm::Blob;
    default: return SqlForm::None;
    }
}

std::string SqlIntegerRangeMessage(const Variant& value) {
    return "Parameter '" + value.ToString() +
           "' value does not fit a 64-bit SQLite integer! Unsigned values of 2^63 and above are not stored.";
}

std::int64_t SqlIntegerOf(const Variant& value) {
    RequireValueKind(value);
    const ValueType type = value.GetType();
    if (type == ValueType::Bool)
        return value.ToBool() ? 1 : 0;
    // 9223372036854775807 passes; 9223372036854775808 throws instead of wrapping to a negative
    // number.
    if (type == ValueType::UInt64 && value.ToUInt64() > static_cast<std::uint64_t>(INT64_MAX))
        throw std::out_of_range(SqlIntegerRangeMessage(value));
    return value.ToInt64();
}

double SqlRealOf(const Variant& value) {
    RequireValueKind(value);
    return value.ToDouble();
}

std::array<unsigned char, 16> SqlWideBytesOf(const Variant& value) {
    RequireValueKind(value);
    std::array<unsigned char, 16> bytes;
    // Copies the bytes as they lie in memory, so the value must be one of the 16-byte types:
    // Int128, UInt128 or Uuid.
    std::memcpy(bytes.data(), value.Value, bytes.size());
    return bytes;
}

} // namespace ZR::Data::Sql
