#pragma once

#include <Data/Structures/Uuid.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string_view>

namespace Data::impl {

// Whether a value of the source type may be stored into a property of the target
// type: any two numeric types, or the same text, document, array, date-time,
// error or list type. Unknown, Invalid, Null, Pointer, IObject and Reserved match nothing.
bool IsCompatibleValueType(std::uint16_t source, std::uint16_t target) noexcept;

// Converts the source into the target type and stores the result in the target,
// releasing what it held. False, with the target untouched, when the pair of
// types or the source's value does not convert. Throws for numeric records held
// as references (128-bit and Bool targets), for empty date-time and document
// references, and for date-time texts of a JSON document that do not read.
bool ConvertValue(Variant& target, const Variant& source, Structures::ValueType targetType);

// Reads a UUID from a text with an optional "urn:uuid:" prefix, or else with
// blanks and braces around it. Writes the identifier only when the text holds
// one and tells whether it did.
bool ParseUuidText(std::string_view text, Structures::_UUID& uuid) noexcept;

} // namespace Data::impl
