#pragma once

#include <Core/StringFormat.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace Core {

inline constexpr std::string_view Whitespace = "\t\n\v\f\r ";

// The text without the characters of the set at either end; empty when nothing else is left.
constexpr std::string_view TrimView(std::string_view text, std::string_view set = Whitespace) noexcept {
    const std::size_t first = text.find_first_not_of(set);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

inline std::string Trim(std::string_view text, std::string_view set = Whitespace) {
    return std::string(TrimView(text, set));
}

inline std::string TrimEnd(std::string_view text, std::string_view set = Whitespace) {
    const std::size_t last = text.find_last_not_of(set);
    return std::string(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

// Replaces every occurrence; the search resumes after the inserted text, so
// replacements are never scanned again.
inline std::string& ReplaceAll(std::string& text, std::string_view find, std::string_view replacement) {
    if (find.empty())
        return text;
    std::size_t position = 0;
    while ((position = text.find(find, position)) != std::string::npos) {
        text.replace(position, find.size(), replacement);
        position += replacement.size();
    }
    return text;
}

inline std::string FormatSize(std::uint64_t bytes) {
    constexpr std::uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
    if (bytes >= GB)
        return StringFormat("%.1f GB", static_cast<double>(bytes) / static_cast<double>(GB));
    if (bytes >= MB)
        return StringFormat("%.1f MB", static_cast<double>(bytes) / static_cast<double>(MB));
    if (bytes < KB)
        return StringFormat("%u B", static_cast<unsigned>(bytes));
    return StringFormat("%.1f KB", static_cast<double>(bytes) / static_cast<double>(KB));
}

// ASCII lower case, byte by byte (header names, schemes, extensions and other
// protocol keys): other bytes stay, whatever the process locale.
constexpr char ToLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ToLower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = ToLower(c);
    return result;
}

// Lower case by the C library's character classes in force (the process locale), for
// names that must match what that library lowers; protocol keys take ToLower.
inline std::string ToLowerInLocale(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Equal but for ASCII letter case.
constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ToLower(a[i]) != ToLower(b[i]))
            return false;
    return true;
}

} // namespace Core
