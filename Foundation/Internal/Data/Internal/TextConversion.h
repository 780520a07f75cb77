#pragma once

// Conversions between UTF-8, UTF-16 and Windows code pages, with the results the
// string object relies on: invalid input becomes U+FFFD (decoding) or '?'
// (encoding to a code page), and no input is read past its given length.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

// Overwrites memory that held text, before it is released.
using WipeFunction = void (*)(void* data, std::size_t size);

// Storage a conversion writes into. With a wipe function, every storage it gives up
// (when it grows, and its own unless handed over) is wiped first, so that a secret
// leaves no copy behind; ordinary text has none and pays nothing for it.
class TextBuffer {
public:
    explicit TextBuffer(WipeFunction wipe = nullptr) noexcept : m_wipe(wipe) {}
    ~TextBuffer() { Free(); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    char* GetData() noexcept { return m_data.get(); }
    const char* GetData() const noexcept { return m_data.get(); }
    // Bytes of text, without the terminator the conversions write after them.
    std::size_t GetSize() const noexcept { return m_size; }
    std::size_t GetCapacity() const noexcept { return m_capacity; }

    // Room for at least `capacity` bytes; the bytes in use are kept.
    void Reserve(std::size_t capacity);
    void SetSize(std::size_t size) noexcept { m_size = size; }

    // Hands the storage over (with its capacity); the buffer is empty afterwards.
    std::unique_ptr<char[]> Release() noexcept;

private:
    void Free() noexcept;

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    WipeFunction m_wipe;
};

// Text in a code page to UTF-16, and UTF-16 to a code page, into `out` (its previous
// content is replaced). The result is followed by a zero unit (two bytes) or a zero
// byte inside the capacity, not counted in the size. Throws std::runtime_error for a
// code page that cannot be converted, before `out` is changed.
void MultiByteToUtf16(const char* text, std::size_t length, std::uint32_t codePage, TextBuffer& out);
void Utf16ToMultiByte(const char16_t* text, std::size_t length, std::uint32_t codePage, TextBuffer& out);

// The iconv name of a Windows code page.
std::string CodePageName(std::uint32_t codePage);

} // namespace Data::impl::TextConversion
