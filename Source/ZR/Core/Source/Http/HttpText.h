#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Api::Http::impl {

// Cuts the text at each delimiter outside double quotes; empty pieces are dropped, and
// when none remains the whole text is the one piece.
std::vector<std::string> SplitOutsideQuotes(std::string_view text, char delimiter);

// "/" followed by the path without leading and trailing "/".
std::string NormalisePath(std::string_view path);

// "${name}" (at least 2 characters); a name starting with "**" is a catch-all.
bool IsParameterSegment(std::string_view segment);
bool IsCatchAllSegment(std::string_view segment);
// The name between "${" and "}", without a leading "**".
std::string ParameterName(std::string_view segment);

// True when a segment of the path is "." or "..", also spelled with %2e.
bool HasDotSegment(std::string_view path);

struct CaseInsensitiveHash {
    std::size_t operator()(std::string_view text) const noexcept;
};
struct CaseInsensitiveEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

} // namespace ZR::Api::Http::impl
