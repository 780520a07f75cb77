#pragma once

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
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

// Reads UTF-8 bytes (a leading byte-order mark skipped, one root value with whitespace
// around it, nothing else) without recursion, handing the events to the target.
// False when the text does not parse or nests too deep.
template <class Target>
bool Read(std::string_view bytes, Target* target) {
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.remove_prefix(3);
    rapidjson::MemoryStream input(bytes.data(), bytes.size());
    DepthLimitedForwarder<Target> handler(target);
    rapidjson::Reader reader;
    // Full precision: every number reads as the nearest double, so written numbers read back the same.
    return !reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag>(input, handler).IsError();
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
