/*
 * Evaluates one filter comparison between a record's value and an operand or a set of operands.
 * EvaluateComparison first rejects unusable input, then settles text operators through LikeMatch,
 * then empty values, then typed comparison, and last the set search. The order matters: each stage
 * returns what it can decide, and later stages rely on the earlier ones having let the rest
 * through. Patterns know '%' only at their ends.
 */
#include <Data/FilterComparison.h>

#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Structures/ValueType.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Data {

namespace {

using Structures::ValueKind;
using Structures::ValueType;

bool StartsWith(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether text contains part: Knuth-Morris-Pratt, linear in both lengths whatever
// the pattern (a naive search is quadratic on texts like "aaa...ab").
bool Contains(std::string_view text, std::string_view part) {
    if (part.empty())
        return true;
    if (part.size() > text.size())
        return false;
    // border[i] is the length of the longest proper prefix of part that also ends at i; for "aab"
    // it is 0, 1, 0.
    std::vector<std::size_t> border(part.size(), 0);
    for (std::size_t i = 1, k = 0; i < part.size(); ++i) {
        while (k > 0 && part[i] != part[k])
            k = border[k - 1];
        if (part[i] == part[k])
            ++k;
        border[i] = k;
    }
    // k is the number of characters of part matched so far. Looking for "aab" in "aaab", the third
    // 'a' mismatches 'b' at k = 2, falls back to border[1] = 1, matches again to k = 2, and the
    // final 'b' completes the match. The text index never moves back.
    for (std::size_t i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != part[k])
            k = border[k - 1];
        if (text[i] == part[k] && ++k == part.size())
            return true;
    }
    return false;
}

} // namespace

// A '%' inside the pattern is an ordinary character: "a%b" matches only the text "a%b", while "a%"
// matches every text starting with "a".
bool LikeMatch(std::string_view pattern, std::string_view text) {
    const bool leading = !pattern.empty() && pattern.front() == '%';
    // The size test keeps a lone "%" from being taken as a leading and a trailing sign at once.
    const bool trailing = pattern.size() > 1 && pattern.back() == '%';
    if (leading && trailing) // also "%%"; a lone "%" counts as both ends below
        return Contains(text, pattern.substr(1, pattern.size() - 2));
    if (leading && pattern.size() == 1)
        return true;
    if (leading)
        return EndsWith(text, pattern.substr(1));
    if (trailing)
        return StartsWith(text, pattern.substr(0, pattern.size() - 1));
    return text == pattern;
}

// The pattern comes first here and in LikeMatch; swapping the arguments would read '%' in the
// record as a wildcard.
bool LikeMatchCaseInsensitive(std::string_view pattern, std::string_view text) {
    return LikeMatch(Core::ToLowerInLocale(pattern), Core::ToLowerInLocale(text));
}

bool EvaluateComparison(const Structures::_VARIANT* value, ComparisonOperator op, const Variant& operand,
                        const std::unordered_set<Variant>& operandSet) {
    const auto code = static_cast<std::int32_t>(op);
    if (code >= 4096 && code <= 8191)
        throw std::runtime_error(
            "Spatial implementation was lost. This happens when filter is duplicated from interface which doesn't "
            "preserve evaluate function pointer. In other words somewhere FilterImpl(ZR::Api::Data::Filter filter) "
            "was called.");
    if (value == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    // Must come before the Variant is built from the value, since an undefined type tag says
    // nothing reliable about the contents.
    if (Structures::TypeOf(*value) > static_cast<std::uint16_t>(ValueType::Reserved))
        throw std::runtime_error("Variant type is undefined! Did you forget to zero out the VARIANT structure? It "
                                 "appears uninitialized!");
    const Variant record(value);

    // Text operators decide on the texts alone.
    const bool textual = record.GetType() == ValueType::String || operand.GetType() == ValueType::String;
    switch (code) {
    // Equality on text is a pattern match that ignores case: record "Hello" equals operand "he%".
    // Code 8 is its negation. Without text on either side, both fall through to the typed
    // comparison.
    case 1:
    case 8:
        if (textual) {
            bool match = LikeMatchCaseInsensitive(operand.ToString(), record.ToString());
            return code == 1 ? match : !match;
        }
        break;
    case 6:
        return LikeMatch(operand.ToString(), record.ToString());
    case 7:
        return !LikeMatch(operand.ToString(), record.ToString());
    case 9:
        return LikeMatchCaseInsensitive(operand.ToString(), record.ToString());
    case 10:
        return !LikeMatchCaseInsensitive(operand.ToString(), record.ToString());
    default:
        break;
    }

    const bool valueEmpty = Structures::IsNullOrEmpty(record);
    const bool operandEmpty = Structures::IsNullOrEmpty(operand);
    bool incomparable = false;
    // With no operand set, an empty side settles the comparison here: two empties are equal, one
    // is not, and the ordering codes 2 to 5 hold whichever side is empty.
    if ((valueEmpty || operandEmpty) && operandSet.empty()) {
        switch (code) {
        case 1:
            return valueEmpty && operandEmpty;
        case 2:
        case 3:
        case 4:
        case 5:
            return true;
        case 8:
            return !(valueEmpty && operandEmpty);
        default:
            break;
        }
    } else if (record.IsComparable(operand)) {
        switch (code) {
        case 1:
            return record == operand || (valueEmpty && operandEmpty);
        case 8:
            return !(record == operand || (valueEmpty && operandEmpty));
        case 2:
            return record.Compare(operand) > 0;
        case 3:
            return record.Compare(operand) < 0;
        case 4:
            return record.Compare(operand) >= 0;
        case 5:
            return record.Compare(operand) <= 0;
        default:
            break;
        }
    } else {
        incomparable = true;
    }

    // Runs before the mismatch is thrown, because with a set given the single operand's type does
    // not matter. The set must not be empty, as bucket() needs at least one bucket.
    if (code == 11 && !operandSet.empty()) {
        // Entries equal to the value share its hash, so only its bucket is searched.
        const std::size_t bucket = operandSet.bucket(record);
        // A bucket can also hold entries with other hashes and types, so each one is tested for
        // comparability before it is compared.
        for (auto entry = operandSet.begin(bucket); entry != operandSet.end(bucket); ++entry)
            if (record.IsComparable(*entry) && record.Compare(*entry, true) == 0)
                return true;
        return false;
    }
    if (incomparable)
        throw std::runtime_error(
            Core::StringFormat("Values cannot be compared due type mismatch! Left type is %s, Right type is %s",
                               Structures::ValueTypeName(Structures::TypeOf(record)),
                               Structures::ValueTypeName(Structures::TypeOf(operand))));
    // Reached by codes that no stage decided, such as 11 with an empty set.
    return false;
}

} // namespace Data
