#pragma once

#include <Data/Variant.h>

#include <array>
#include <cstdint>
#include <string>

namespace ZR::Data::Sql {

// The one form in which SQLite stores each value type. Binding, the literal
// functions and statement batches all follow it, so a value written one way is
// found by a query written the other way.
enum class SqlForm {
    Null,    // Null, or a reference that holds no object
    Integer, // integers of at most 64 bits and Bool (0 or 1)
    Real,    // Double, and Float widened exactly to double
    Text,    // String, JSON and XML documents, DateTime as ISO 8601 text
    Blob,    // Array; Int128, UInt128 and Uuid as their 16 bytes in memory (GUID) order
    None,    // no SQL form: pointers, objects, error codes, lists
};

SqlForm SqlFormOf(const ::Data::Variant& value);

// The Integer form. An unsigned value of 2^63 or more has no 64-bit SQLite integer
// and throws (never a different number); a number held as a reference throws
// "Must be value type!".
std::int64_t SqlIntegerOf(const ::Data::Variant& value);

// The Real form: the exact double of a Double or Float.
double SqlRealOf(const ::Data::Variant& value);

// The Blob form of Int128, UInt128 and Uuid.
std::array<unsigned char, 16> SqlWideBytesOf(const ::Data::Variant& value);

// The message of an unsigned value outside the 64-bit signed range.
std::string SqlIntegerRangeMessage(const ::Data::Variant& value);

} // namespace ZR::Data::Sql
