#pragma once

#include <Data/Interfaces/IAllowedValue.h> // Data::ComparisonOperator
#include <Data/Structures/Variant.h>
#include <Data/Variant.h>

#include <string_view>
#include <unordered_set>

namespace Data {

// Short names of the operators that only attribute filters use.
inline constexpr ComparisonOperator ComparisonLikeCaseInsensitive = ComparisonOperator::LikeCaseInsensitive;
inline constexpr ComparisonOperator ComparisonNotLikeCaseInsensitive = ComparisonOperator::NotLikeCaseInsensitive;
inline constexpr ComparisonOperator ComparisonContains = ComparisonOperator::Contains;

// "%" is a wildcard only as the first or last character of the pattern: "%x" matches
// texts ending in x, "x%" texts starting with x, "%x%" texts containing x; any other
// pattern must equal the text byte for byte. Linear in the lengths of both texts.
bool LikeMatch(std::string_view pattern, std::string_view text);
// The same on copies of both texts lowered with C tolower.
bool LikeMatchCaseInsensitive(std::string_view pattern, std::string_view text);

// Compares a record's value with a filter's operand (and, for Contains, its operand
// set) by the operator. Texts are compared by the like rules (= and <> on a text
// value or operand are case-insensitive likes); empty values pass the ordering
// operators; numbers compare across types. Throws for spatial operator codes, a null
// or undefined value, and values that cannot be compared.
bool EvaluateComparison(const Structures::_VARIANT* value, ComparisonOperator op, const Variant& operand,
                        const std::unordered_set<Variant>& operandSet);

} // namespace Data
