#pragma once

#include <charconv>
#include <string>
#include <string_view>

// Locale-free text forms of numbers and XML text shared by the writers.
namespace Data {

// The shortest decimal text that reads back as the same number.
template <class T>
std::string ShortestText(T number) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
}

// Fixed notation with the given number of decimals (0 to 17), as printf "%.*f" gives
// it in the C locale.
inline std::string FixedText(double value, int decimals) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

// The text with the five predefined XML entities escaped; fit for attribute values
// and element text.
inline std::string EscapeXml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

} // namespace Data
