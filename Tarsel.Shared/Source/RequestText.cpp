#include "RequestText.h"

#include <Core/StringFunctions.h>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Tarsel::impl {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

[[noreturn]] void NotValid() { throw std::runtime_error("Database connection string from the server is not valid"); }

struct Pair {
    std::string key;
    std::string value;
};

// ODBC's grammar: pairs separated by ";", a value in braces may hold ";" and "}}" for "}".
std::vector<Pair> ParsePairs(std::string_view text) {
    std::vector<Pair> pairs;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of(";=", at);
        if (end == std::string_view::npos || text[end] == ';') {
            // Blank pieces between separators are allowed; other text needs a "=".
            if (!Core::Trim(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at), " \t")
                     .empty())
                NotValid();
            if (end == std::string_view::npos)
                break;
            at = end + 1;
            continue;
        }
        Pair pair{Core::Trim(text.substr(at, end - at), " \t"), {}};
        if (pair.key.empty())
            NotValid();
        at = end + 1;
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at < text.size() && text[at] == '{') {
            ++at;
            for (;;) {
                if (at >= text.size())
                    NotValid();
                if (text[at] == '}') {
                    if (at + 1 < text.size() && text[at + 1] == '}') {
                        pair.value += '}';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                pair.value += text[at++];
            }
            while (at < text.size() && text[at] == ' ')
                ++at;
            if (at < text.size() && text[at] != ';')
                NotValid();
        } else {
            const std::size_t stop = text.find(';', at);
            pair.value =
                Core::Trim(text.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at), " \t");
            at = stop == std::string_view::npos ? text.size() : stop;
        }
        if (at < text.size())
            ++at;
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

std::string Braced(std::string_view value) {
    if (value.find_first_of(";{}") == std::string_view::npos)
        return std::string(value);
    std::string out = "{";
    for (const char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

std::int32_t LeadingNumber(std::string_view part) {
    std::size_t at = 0;
    while (at < part.size() && std::isspace(static_cast<unsigned char>(part[at])))
        ++at;
    bool negative = false;
    if (at < part.size() && (part[at] == '-' || part[at] == '+'))
        negative = part[at++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; at < part.size() && part[at] >= '0' && part[at] <= '9'; ++at)
        value = std::min<std::int64_t>(value * 10 + (part[at] - '0'), limit);
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, limit - 1));
}

} // namespace

std::string EncodeArgument(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            throw std::runtime_error("Request argument holds a control character");
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0x0F];
        }
    }
    return out;
}

std::string ComposeDatabaseConnectionString(std::string_view driver, std::string_view server) {
    std::string out = "Driver={";
    for (const char c : driver) {
        out += c;
        if (c == '}')
            out += '}';
    }
    out += "}";
    for (const Pair& pair : ParsePairs(server)) {
        // A NUL would cut the text where the driver reads it; the value is a secret, its key is named.
        if (pair.key.find('\0') != std::string::npos)
            throw std::runtime_error("Database connection string from the server holds a NUL character in a key");
        if (pair.value.find('\0') != std::string::npos)
            throw std::runtime_error(
                "Database connection string from the server holds a NUL character in the value of " + pair.key);
        const std::string key = Upper(pair.key);
        if (key == "DRIVER" || key == "DSN" || key == "FILEDSN" || key == "SAVEFILE")
            throw std::runtime_error("Database connection string from the server names a driver");
        out += ";" + pair.key + "=" + Braced(pair.value);
    }
    return out;
}

ApplicationVersion ParseApplicationVersion(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t dot = text.find('.', at);
        parts.push_back(text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos)
            break;
        at = dot + 1;
    }
    if (parts.size() < 4)
        throw std::out_of_range("invalid vector subscript");
    return {LeadingNumber(parts[0]), LeadingNumber(parts[1]), LeadingNumber(parts[2]), LeadingNumber(parts[3])};
}

std::string StripQuotes(std::string_view text) { return Core::Trim(text, "\""); }

std::string UploadFileName(const std::filesystem::path& path) { return path.filename().stem().string(); }

} // namespace Tarsel::impl
