#pragma once

#include <Core/StringFormat.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace Core {

inline constexpr std::string_view Whitespace = "\t\n\v\f\r ";

inline std::string Trim(std::string text, std::string_view set) {
    std::size_t first = text.find_first_not_of(set);
    if (first == std::string::npos)
        return std::string();
    std::size_t last = text.find_last_not_of(set);
    text.erase(last + 1);
    text.erase(0, first);
    return text;
}

inline std::string TrimEnd(std::string text, std::string_view set) {
    std::size_t last = text.find_last_not_of(set);
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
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
