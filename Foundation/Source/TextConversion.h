#pragma once

// Conversions between UTF-8, UTF-16 and Windows code pages, with the results the
// string object relies on: invalid input becomes U+FFFD (decoding) or '?'
// (encoding to a code page), and no input is read past its given length.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Data::impl::TextConversion {

// Code pages that mean UTF-8 here: 65001, and 0 (the ANSI page, UTF-8 on this platform).
constexpr bool IsUtf8CodePage(std::uint32_t codePage) noexcept { return codePage == 0 || codePage == 65001; }

// Output room the raw converters need: a UTF-8 byte gives at most one UTF-16 unit.
constexpr std::size_t MaxUtf16Units(std::size_t utf8Bytes) noexcept { return utf8Bytes; }

// UTF-8 to UTF-16; `out` has room for MaxUtf16Units(length) units. Returns the units written.
std::size_t Utf8ToUtf16(const char* text, std::size_t length, char16_t* out) noexcept;

// Exact UTF-8 size of a UTF-16 text (lone surrogates count as U+FFFD).
std::size_t Utf8Size(const char16_t* text, std::size_t length) noexcept;

// UTF-16 to UTF-8; `out` has room for Utf8Size(text, length) bytes. Returns the bytes written.
std::size_t Utf16ToUtf8(const char16_t* text, std::size_t length, char* out) noexcept;

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Text in a code page to UTF-16 and back. Throws std::runtime_error for a code page
// that cannot be converted.
std::u16string MultiByteToUtf16(std::string_view text, std::uint32_t codePage);
std::string Utf16ToMultiByte(std::u16string_view text, std::uint32_t codePage);

// The iconv name of a Windows code page.
std::string CodePageName(std::uint32_t codePage);

} // namespace Data::impl::TextConversion
