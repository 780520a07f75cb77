#pragma once

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string_view>
#include <variant>

namespace Data {

// Codes of the errors the number readers report.
inline constexpr std::int32_t ParseErrorPartialMatch = 1;
inline constexpr std::int32_t ParseErrorInvalidArgument = 22;
inline constexpr std::int32_t ParseErrorOutOfRange = 34;

// The kind of value a text holds: Unknown for blank text, Int64 for any integer,
// Double, DateTime or String. Locale-free; the text need not end with a NUL.
Structures::ValueType DetectValueType(std::string_view text);

// A number read from a whole text, or the error object saying why it could not be.
template <class T>
using NumberOrError = std::variant<T, Core::Ptr<Core::IErrorCode>>;

// Decimal only, from the first byte to the last: an optional minus sign for the
// signed and floating types, no blanks, no plus sign, no base prefix. Defined for
// the 8- to 64-bit integers, float and double.
template <class T>
NumberOrError<T> ParseNumber(std::string_view text);

// A value of the given type made from a text. Numbers that do not convert give an
// ErrorCode variant holding the reason; Null, String (quotes stripped, JSON texts
// as documents) and DateTime are made too, other types are refused with an error.
Variant ParseValue(std::string_view text, Structures::ValueType type);

} // namespace Data
