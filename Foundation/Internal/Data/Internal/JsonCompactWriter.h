#pragma once

#include <Data/JsonReader.h>

#include <rapidjson/internal/dtoa.h>
#include <rapidjson/internal/itoa.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace Data::Json {

// Compact text written by the fast path: bytes without a terminating zero, in a block
// of its own (malloc'd, so that growing and trimming a large one need not copy).
struct CompactText {
    struct Free {
        void operator()(char* block) const noexcept { std::free(block); }
    };
    std::unique_ptr<char, Free> data;
    std::size_t size = 0;

    std::string_view View() const noexcept { return {data.get(), size}; }
};

namespace detail {

// Appends to a buffer that grows when a write needs more room than is left.
class CompactOutput {
public:
    explicit CompactOutput(std::size_t capacity) { Grow(capacity < 64 ? 64 : capacity); }

    void Reserve(std::size_t count) {
        if (static_cast<std::size_t>(m_end - m_next) < count)
            Grow(Size() + count + Size() / 2);
    }
    void Put(char c) {
        Reserve(1);
        *m_next++ = c;
    }
    void PutUnsafe(char c) noexcept { *m_next++ = c; }
    void Write(const char* text, std::size_t length) {
        Reserve(length);
        std::memcpy(m_next, text, length);
        m_next += length;
    }
    char* Cursor() noexcept { return m_next; }
    void Advance(char* to) noexcept { m_next = to; }
    std::size_t Size() const noexcept { return static_cast<std::size_t>(m_next - m_data.get()); }

    // The text written, trimmed to its size.
    CompactText Release() noexcept {
        CompactText text;
        text.size = Size();
        if (char* trimmed = static_cast<char*>(std::realloc(m_data.get(), text.size == 0 ? 1 : text.size))) {
            static_cast<void>(m_data.release());
            m_data.reset(trimmed);
        }
        text.data = std::move(m_data);
        m_next = m_end = nullptr;
        return text;
    }

private:
    void Grow(std::size_t capacity) {
        const std::size_t size = m_data ? Size() : 0;
        char* block = static_cast<char*>(std::realloc(m_data.get(), capacity));
        if (block == nullptr)
            throw std::bad_alloc();
        static_cast<void>(m_data.release());
        m_data.reset(block);
        m_next = block + size;
        m_end = block + capacity;
    }

    std::unique_ptr<char, CompactText::Free> m_data;
    char* m_next = nullptr;
    char* m_end = nullptr;
};

// Receives a number's events and writes it as RapidJSON's Writer writes them.
struct NumberWriter {
    CompactOutput* out;

    bool Int(int value) {
        out->Reserve(11);
        out->Advance(rapidjson::internal::i32toa(value, out->Cursor()));
        return true;
    }
    bool Uint(unsigned value) {
        out->Reserve(10);
        out->Advance(rapidjson::internal::u32toa(value, out->Cursor()));
        return true;
    }
    bool Int64(std::int64_t value) {
        out->Reserve(21);
        out->Advance(rapidjson::internal::i64toa(value, out->Cursor()));
        return true;
    }
    bool Uint64(std::uint64_t value) {
        out->Reserve(20);
        out->Advance(rapidjson::internal::u64toa(value, out->Cursor()));
        return true;
    }
    bool Double(double value) {
        if (!(value - value == 0)) // NaN or infinite: the writer refuses them
            return false;
        out->Reserve(25);
        out->Advance(rapidjson::internal::dtoa(value, out->Cursor(), 324));
        return true;
    }
};

inline bool IsSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether a word holds a quote, a backslash or a control character.
inline bool HasStringSpecial(std::uint64_t word) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    const std::uint64_t special =
        ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word);
    return (special & highs) != 0;
}

} // namespace detail

// Writes the compact text of UTF-8 bytes exactly as reading them with Read into
// RapidJSON's Writer does, for the texts common in practice: false, leaving the output
// empty, for a text that does not parse and for any it does not handle itself (\u
// escapes, numbers out of range, nesting deeper than MaximumDepth), so that the
// caller falls back to Read for the verdict. Strings are copied in runs, numbers are
// converted as Read converts them.
bool WriteCompact(std::string_view bytes, CompactText& result);

} // namespace Data::Json
