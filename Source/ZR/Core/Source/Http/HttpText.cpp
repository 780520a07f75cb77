/*
 * Stateless helpers that cut quoted text, bring paths to one form, read "${...}" path segments and
 * ignore case in string keys. The path helpers work on one segment or one path at a time and keep
 * nothing between calls. The hash and the equality functor are a pair: an unordered container
 * needs both to agree on which keys are the same.
 */
#include "HttpText.h"

#include <Core/StringFunctions.h>

#include <functional>

namespace ZR::Api::Http::impl {

std::vector<std::string> SplitOutsideQuotes(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    std::string current;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == delimiter && !quoted) {
            // With ',' the text a,"b,c",,d gives a, "b,c" and d; the quotes stay in the piece.
            if (!current.empty())
                pieces.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it is cleared before reuse.
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty())
        pieces.push_back(std::move(current));
    if (pieces.empty())
        pieces.emplace_back(text);
    return pieces;
}

std::string NormalisePath(std::string_view path) { return "/" + Core::Trim(path, "/"); }

bool IsParameterSegment(std::string_view segment) {
    return segment.size() >= 2 && segment.substr(0, 2) == "${" && segment.back() == '}';
}

bool IsCatchAllSegment(std::string_view segment) {
    return IsParameterSegment(segment) && segment.substr(0, 4) == "${**";
}

std::string ParameterName(std::string_view segment) {
    std::string_view name = segment.size() >= 3 ? segment.substr(2, segment.size() - 3) : std::string_view();
    if (name.substr(0, 2) == "**")
        name.remove_prefix(2);
    return std::string(name);
}

bool HasDotSegment(std::string_view path) {
    std::size_t start = 0;
    // The bound includes path.size(), so an empty last segment ends the loop normally.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string segment = Core::ToLower(path.substr(start, end - start));
        std::string decoded;
        for (std::size_t i = 0; i < segment.size(); ++i) {
            // The segment is already lower case, so %2E matches too; ".%2e" decodes to "..".
            if (segment.compare(i, 3, "%2e") == 0) {
                decoded += '.';
                i += 2;
            } else {
                decoded += segment[i];
            }
        }
        if (decoded == "." || decoded == "..")
            return true;
        start = end + 1;
    }
    return false;
}

std::size_t CaseInsensitiveHash::operator()(std::string_view text) const noexcept {
    return std::hash<std::string>()(Core::ToLower(text));
}

bool CaseInsensitiveEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    return Core::EqualsIgnoreCase(a, b);
}

} // namespace ZR::Api::Http::impl
