#pragma once

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Data::Json {

// Objects and arrays nested deeper than this are refused: writing, comparing and
// destroying a tree recurse, and the texts come from outside.
inline constexpr std::size_t MaximumDepth = 512;

// Passes a reader's events on to a target (a document, a writer, or nothing when the
// target is null) and stops the parse when nesting goes deeper than MaximumDepth.
template <class Target>
class DepthLimitedForwarder {
public:
    explicit DepthLimitedForwarder(Target* target) : m_target(target) {}

    bool Null() { return !m_target || m_target->Null(); }
    bool Bool(bool value) { return !m_target || m_target->Bool(value); }
    bool Int(int value) { return !m_target || m_target->Int(value); }
    bool Uint(unsigned value) { return !m_target || m_target->Uint(value); }
    bool Int64(std::int64_t value) { return !m_target || m_target->Int64(value); }
    bool Uint64(std::uint64_t value) { return !m_target || m_target->Uint64(value); }
    bool Double(double value) { return !m_target || m_target->Double(value); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
        return !m_target || m_target->RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return !m_target || m_target->String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        return !m_target || m_target->Key(text, length, copy);
    }
    bool StartObject() { return Enter() && (!m_target || m_target->StartObject()); }
    bool EndObject(rapidjson::SizeType count) {
        --m_depth;
        return !m_target || m_target->EndObject(count);
    }
    bool StartArray() { return Enter() && (!m_target || m_target->StartArray()); }
    bool EndArray(rapidjson::SizeType count) {
        --m_depth;
        return !m_target || m_target->EndArray(count);
    }

private:
    bool Enter() { return ++m_depth <= MaximumDepth; }

    Target* m_target;
    std::size_t m_depth = 0;
};

// How texts are read everywhere: without recursion, numbers to the nearest double (not
// RapidJSON's faster approximation, which changes about a third of all doubles in
// the last digit), and strings refused unless they are valid UTF-8, as RFC 8259 asks.
inline constexpr unsigned ReadFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;

// Whether bytes are UTF-8: no stray or missing continuation bytes, no overlong forms,
// no encoded surrogates, nothing above U+10FFFF. Runs of ASCII are passed eight bytes
// at a time.
inline bool IsUtf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;  // bounds of the second byte
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0; // overlong below U+0800
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90; // overlong below U+10000
            else if (c == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high)
            return false;
        for (std::size_t i = 2; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

// Reads UTF-8 bytes (a leading byte-order mark skipped, one root value with whitespace
// around it, nothing else) without recursion, handing the events to the target.
// False when the text does not parse or nests too deep. Outside strings the grammar
// allows ASCII only, so checking the encoding of the whole text first is the same as
// the reader's check inside strings, and much faster.
template <class Target, unsigned Flags = ReadFlags>
bool Read(std::string_view bytes, Target* target) {
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.remove_prefix(3);
    constexpr bool checkEncoding = (Flags & rapidjson::kParseValidateEncodingFlag) != 0;
    if (checkEncoding && !IsUtf8(bytes))
        return false;
    rapidjson::MemoryStream input(bytes.data(), bytes.size());
    DepthLimitedForwarder<Target> handler(target);
    rapidjson::Reader reader;
    return !reader.Parse<Flags & ~unsigned{rapidjson::kParseValidateEncodingFlag}>(input, handler).IsError();
}

// Parses into a document; on failure the document is left null.
inline bool Parse(std::string_view bytes, rapidjson::Document& document) {
    bool parsed = false;
    auto generator = [&](rapidjson::Document& target) {
        parsed = Read(bytes, &target);
        return parsed;
    };
    document.Populate(generator);
    return parsed;
}

} // namespace Data::Json
