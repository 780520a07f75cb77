#pragma once

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Data::Json {

// Objects and arrays nested deeper than this are refused: writing, comparing and
// destroying a tree recurse, and the texts come from outside.
inline constexpr std::size_t MaximumDepth = 512;

// Whether a number out of range is too small rather than too large: its
// decimal exponent, counted from the first significant digit, is negative.
inline bool IsTiny(const char* first, const char* last) {
    std::int64_t position = 0; // of the first significant digit, relative to the point
    bool seenPoint = false, seenDigit = false;
    const char* p = first;
    for (; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            seenPoint = true;
        } else if (*p >= '0' && *p <= '9') {
            if (!seenDigit && *p != '0') {
                seenDigit = true;
            } else if (!seenDigit) {
                if (seenPoint)
                    --position;
                continue;
            }
            if (!seenPoint && seenDigit)
                ++position;
        }
    }
    if (!seenDigit)
        return true;
    std::int64_t exponent = 0;
    if (p != last) {
        ++p;
        const bool minus = p != last && *p == '-';
        if (p != last && (*p == '-' || *p == '+'))
            ++p;
        // Long exponents saturate; only the sign of the sum matters.
        for (; p != last; ++p)
            exponent = exponent < 100000000 ? exponent * 10 + (*p - '0') : exponent;
        if (minus)
            exponent = -exponent;
    }
    return position + exponent <= 0;
}

// Hands a number of JSON syntax to a target (none when null): integers within 64
// bits as the reader's integer events, everything else as the nearest double. A
// number too large for a double is refused, one too small becomes zero.
template <class Target>
bool ReadNumber(const char* first, const char* last, Target* target) {
    const bool negative = *first == '-';
    if (std::string_view(first, last - first).find_first_of(".eE") == std::string_view::npos) {
        if (negative) {
            std::int64_t value = 0;
            auto [end, error] = std::from_chars(first, last, value);
            if (error == std::errc() && end == last) {
                if (value >= std::numeric_limits<std::int32_t>::min())
                    return !target || target->Int(static_cast<int>(value));
                return !target || target->Int64(value);
            }
        } else {
            std::uint64_t value = 0;
            auto [end, error] = std::from_chars(first, last, value);
            if (error == std::errc() && end == last) {
                if (value <= std::numeric_limits<std::uint32_t>::max())
                    return !target || target->Uint(static_cast<unsigned>(value));
                return !target || target->Uint64(value);
            }
        }
    }
    double value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) {
        if (!IsTiny(first, last))
            return false;
        value = negative ? -0.0 : 0.0;
    } else if (error != std::errc() || end != last) {
        return false;
    }
    return !target || target->Double(value);
}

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
    // Numbers come as text (the reader's own conversion is off by an ulp for long
    // mantissas, or wrong for zero with a large exponent in its full-precision mode)
    // and go on as the reader would pass them, converted to the nearest value.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        return ReadNumber(text, text + length, m_target);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return Unescaped(text, length) && (!m_target || m_target->String(text, length, copy));
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        return Unescaped(text, length) && (!m_target || m_target->Key(text, length, copy));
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
    // After a parse that stopped: whether nesting went deeper than MaximumDepth.
    bool WentTooDeep() const noexcept { return m_depth > MaximumDepth; }

private:
    bool Enter() { return ++m_depth <= MaximumDepth; }

    // The text was checked before the parse, so only an escape can make a string that
    // is not UTF-8: the reader passes a lone "\uDC00".."\uDFFF" on as an encoded
    // surrogate (lead byte 0xED), which no UTF-8 reader accepts.
    static bool Unescaped(const char* text, rapidjson::SizeType length) noexcept;

    Target* m_target;
    std::size_t m_depth = 0;
};

// Reads UTF-8 bytes (a leading byte-order mark skipped, one root value with whitespace
// around it, nothing else) without recursion, handing the events to the target.
// How texts are read everywhere: without recursion, numbers as text converted to the
// nearest double by the forwarder (RapidJSON's own conversion is off in the last digit
// for about a third of all doubles, and its full-precision mode misreads some zeros),
// and strings refused unless they are valid UTF-8, as RFC 8259 asks.
inline constexpr unsigned ReadFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;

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
        unsigned char low = 0x80; // bounds of the second byte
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
// False when the text does not parse or nests too deep (then tooDeep, when given, is set).
// Outside strings the grammar allows ASCII only, so checking the encoding of the whole
// text first is the same as the reader's check inside strings, and much faster.
template <class Target, unsigned Flags = ReadFlags>
bool Read(std::string_view bytes, Target* target, bool* tooDeep = nullptr) {
    if (tooDeep != nullptr)
        *tooDeep = false;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.remove_prefix(3);
    constexpr bool checkEncoding = (Flags & rapidjson::kParseValidateEncodingFlag) != 0;
    if (checkEncoding && !IsUtf8(bytes))
        return false;
    rapidjson::MemoryStream input(bytes.data(), bytes.size());
    DepthLimitedForwarder<Target> handler(target);
    rapidjson::Reader reader;
    if (!reader.Parse<Flags & ~unsigned{rapidjson::kParseValidateEncodingFlag}>(input, handler).IsError())
        return true;
    if (tooDeep != nullptr)
        *tooDeep = handler.WentTooDeep();
    return false;
}

template <class Target>
bool DepthLimitedForwarder<Target>::Unescaped(const char* text, rapidjson::SizeType length) noexcept {
    return std::memchr(text, 0xED, length) == nullptr || IsUtf8(std::string_view(text, length));
}

// Collapses the repeated names of every object in a tree to one member each, in the place of
// the first and with the last value, as Python's json and GDAL read them. Without recursion.
template <class Allocator>
void KeepLastMembers(rapidjson::Value& root, Allocator& allocator) {
    std::vector<rapidjson::Value*> pending{&root};
    std::vector<std::pair<rapidjson::SizeType, rapidjson::SizeType>> slots; // first and last of a name
    std::unordered_map<std::string_view, std::size_t> at;
    const auto nameOf = [](const rapidjson::Value& name) {
        return std::string_view(name.GetString(), name.GetStringLength());
    };
    while (!pending.empty()) {
        rapidjson::Value& value = *pending.back();
        pending.pop_back();
        if (value.IsArray()) {
            for (rapidjson::Value& element : value.GetArray())
                if (element.IsObject() || element.IsArray())
                    pending.push_back(&element);
            continue;
        }
        if (!value.IsObject())
            continue;
        const rapidjson::SizeType count = value.MemberCount();
        const auto members = value.MemberBegin();
        bool repeated = false;
        if (count > 16) {
            repeated = true; // decided below, by the names' table
        } else {
            for (rapidjson::SizeType i = 0; i + 1 < count && !repeated; ++i)
                for (rapidjson::SizeType j = i + 1; j < count && !repeated; ++j)
                    repeated = nameOf(members[i].name) == nameOf(members[j].name);
        }
        if (repeated) {
            slots.clear();
            at.clear();
            for (rapidjson::SizeType i = 0; i < count; ++i) {
                const auto [found, added] = at.emplace(nameOf(members[i].name), slots.size());
                if (added)
                    slots.emplace_back(i, i);
                else
                    slots[found->second].second = i;
            }
            if (slots.size() < count) {
                rapidjson::Value kept(rapidjson::kObjectType);
                for (const auto& [first, last] : slots)
                    kept.AddMember(members[first].name, members[last].value, allocator);
                value = kept;
            }
        }
        for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member)
            if (member->value.IsObject() || member->value.IsArray())
                pending.push_back(&member->value);
    }
}

// Parses into a document; on failure the document is left null. How every text from
// outside (a server's answer, a file, an argument) is parsed into a tree: without
// recursion, nested no deeper than MaximumDepth.
template <unsigned Flags = ReadFlags>
bool Parse(std::string_view bytes, rapidjson::Document& document, bool* tooDeep = nullptr) {
    bool parsed = false;
    auto generator = [&](rapidjson::Document& target) {
        parsed = Read<rapidjson::Document, Flags>(bytes, &target, tooDeep);
        return parsed;
    };
    document.Populate(generator);
    if (parsed)
        KeepLastMembers(document, document.GetAllocator());
    return parsed;
}

} // namespace Data::Json
