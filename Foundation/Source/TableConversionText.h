#pragma once

#include <Data/Structures/Uuid.h>
#include <Data/Variant.h>

#include <optional>
#include <string>
#include <string_view>

namespace Data::impl {

// Shortest text that reads back to the same double, always with a point or an
// exponent (so it is never taken for an integer) and without a plus sign in the
// exponent (which value detection would not read as a number): 5.0, 0.1, 1e300,
// 1e-07. Non-finite values give nan, inf and -inf.
std::string ShortestDoubleText(double value);

// Decimal texts of 128-bit integers.
std::string Int128Text(const Int128& value);
std::string UInt128Text(const UInt128& value);

// An integer text (optional minus sign, digits) that fits 128 bits: Int128 where it
// fits the signed range, else UInt128; nothing beyond.
std::optional<Variant> Parse128(std::string_view text);

// The 36-character identifier form with dashes at 8, 13, 18 and 23, either case.
std::optional<Structures::_UUID> ParseCanonicalUuid(std::string_view text);

} // namespace Data::impl
