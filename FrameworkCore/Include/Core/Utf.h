#pragma once

// UTF-8 <-> UTF-16, the one converter of every layer. Decoding is strict: overlongs,
// encoded surrogates, code points past U+10FFFF and broken or cut-off sequences give one
// U+FFFD per maximal subpart (the Unicode recommendation, as Python's 'replace' does).
// Encoding writes a lone surrogate, or any value that is no code point, as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Core::Utf {

inline constexpr char16_t Replacement = 0xFFFD;

constexpr bool IsHighSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Output room Utf8ToUtf16 needs: a UTF-8 byte gives at most one UTF-16 unit.
constexpr std::size_t MaxUtf16Units(std::size_t utf8Bytes) noexcept { return utf8Bytes; }

// UTF-8 to UTF-16; `out` has room for MaxUtf16Units(length) units. Returns the units written.
inline std::size_t Utf8ToUtf16(const char* text, std::size_t length, char16_t* out) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = s + length;
    char16_t* o = out;
    const auto continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    while (s < end) {
        const unsigned b0 = s[0];
        if (b0 < 0x80) {
            *o++ = static_cast<char16_t>(b0);
            ++s;
            // The rest of an ASCII run, eight bytes at a time.
            while (end - s >= 8) {
                std::uint64_t word;
                std::memcpy(&word, s, 8);
                if (word & 0x8080808080808080ull)
                    break;
                for (int k = 0; k < 8; ++k)
                    o[k] = s[k];
                s += 8;
                o += 8;
            }
            continue;
        }
        const std::size_t left = static_cast<std::size_t>(end - s);
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (left >= 2 && continuation(s[1])) {
                *o++ = static_cast<char16_t>(((b0 & 0x1F) << 6) | (s[1] & 0x3F));
                s += 2;
            } else {
                *o++ = Replacement;
                s += 1;
            }
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            // E0 excludes overlongs, ED excludes encoded surrogates.
            const unsigned low = b0 == 0xE0 ? 0xA0 : 0x80;
            const unsigned high = b0 == 0xED ? 0x9F : 0xBF;
            if (left >= 2 && s[1] >= low && s[1] <= high) {
                if (left >= 3 && continuation(s[2])) {
                    *o++ = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
                    s += 3;
                } else {
                    *o++ = Replacement;
                    s += 2;
                }
            } else {
                *o++ = Replacement;
                s += 1;
            }
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            // F0 excludes overlongs, F4 stops at U+10FFFF.
            const unsigned low = b0 == 0xF0 ? 0x90 : 0x80;
            const unsigned high = b0 == 0xF4 ? 0x8F : 0xBF;
            if (left >= 2 && s[1] >= low && s[1] <= high) {
                if (left >= 3 && continuation(s[2])) {
                    if (left >= 4 && continuation(s[3])) {
                        const std::uint32_t cp =
                            ((b0 & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
                        const std::uint32_t v = cp - 0x10000;
                        *o++ = static_cast<char16_t>(0xD800 + (v >> 10));
                        *o++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
                        s += 4;
                    } else {
                        *o++ = Replacement;
                        s += 3;
                    }
                } else {
                    *o++ = Replacement;
                    s += 2;
                }
            } else {
                *o++ = Replacement;
                s += 1;
            }
        } else {
            // Stray continuation bytes, C0, C1 and F5-FF never start a sequence.
            *o++ = Replacement;
            s += 1;
        }
    }
    return static_cast<std::size_t>(o - out);
}

// Exact UTF-8 size of a UTF-16 text (lone surrogates count as U+FFFD).
inline std::size_t Utf8Size(const char16_t* text, std::size_t length) noexcept {
    std::size_t size = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t u = text[i];
        if (u < 0x80)
            size += 1;
        else if (u < 0x800)
            size += 2;
        else if (IsHighSurrogate(u) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            size += 4;
            ++i;
        } else
            size += 3;
    }
    return size;
}

// UTF-16 to UTF-8; `out` has room for Utf8Size(text, length) bytes. Returns the bytes written.
inline std::size_t Utf16ToUtf8(const char16_t* text, std::size_t length, char* out) noexcept {
    const char16_t* s = text;
    const char16_t* const end = text + length;
    auto* o = reinterpret_cast<unsigned char*>(out);
    while (s < end) {
        // Runs of ASCII, four units at a time.
        while (end - s >= 4) {
            std::uint64_t word;
            std::memcpy(&word, s, 8);
            if (word & 0xFF80FF80FF80FF80ull)
                break;
            for (int k = 0; k < 4; ++k)
                o[k] = static_cast<unsigned char>(s[k]);
            s += 4;
            o += 4;
        }
        if (s == end)
            break;
        const char16_t u = *s++;
        if (u < 0x80) {
            *o++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | (u >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (IsHighSurrogate(u) && s < end && IsLowSurrogate(*s)) {
            const std::uint32_t cp = 0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (*s++ - 0xDC00u);
            *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else {
            const char16_t c = (IsHighSurrogate(u) || IsLowSurrogate(u)) ? Replacement : u;
            *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    return static_cast<std::size_t>(reinterpret_cast<char*>(o) - out);
}

// Appends one code point in UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = Replacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline std::u16string ToUtf16(std::string_view text) {
    std::u16string out(MaxUtf16Units(text.size()), u'\0');
    out.resize(Utf8ToUtf16(text.data(), text.size(), out.data()));
    return out;
}

inline std::string ToUtf8(std::u16string_view text) {
    std::string out(Utf8Size(text.data(), text.size()), '\0');
    Utf16ToUtf8(text.data(), text.size(), out.data());
    return out;
}

// Text of one code point a unit (UTF-32, or a 32-bit wchar_t) in UTF-8.
inline std::string ToUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        AppendUtf8(out, c);
    return out;
}

} // namespace Core::Utf
