#include "JsonDocumentImpl.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>
#include <string_view>

namespace Data::impl {

namespace {

// Passes the reader's events on to a target (a document, a writer, or nothing) and
// stops the parse when objects and arrays nest deeper than documents accept.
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
    bool Enter() { return ++m_depth <= DocumentMaximumDepth; }

    Target* m_target;
    std::size_t m_depth = 0;
};

// Reads UTF-8 bytes with the default rules (a leading byte-order mark is skipped, one
// root value with whitespace around it, nothing else), without recursion, handing the
// events to the target. False when the text does not parse.
template <class Target>
bool ReadJson(std::string_view bytes, Target* target) {
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.remove_prefix(3);
    rapidjson::MemoryStream input(bytes.data(), bytes.size());
    DepthLimitedForwarder<Target> handler(target);
    rapidjson::Reader reader;
    return !reader.Parse<rapidjson::kParseIterativeFlag>(input, handler).IsError();
}

// Parses into a document; on failure the document is left null.
bool ParseJson(std::string_view bytes, rapidjson::Document& document) {
    bool parsed = false;
    auto generator = [&](rapidjson::Document& target) {
        parsed = ReadJson(bytes, &target);
        return parsed;
    };
    document.Populate(generator);
    return parsed;
}

} // namespace

void JsonDocumentImpl::SetText(const char* text, std::size_t length) {
    StoreText(text, length);
    bool valid = false;
    try {
        // Validation needs no tree: the reader's events are only counted for depth.
        valid = ReadJson<rapidjson::Document>(std::string_view(length == 0 ? "" : text, length), nullptr);
    } catch (...) {
        valid = false;
    }
    m_valid = valid;
}

void JsonDocumentImpl::SetTrustedText(const char* text, std::size_t length) {
    StoreText(text, length);
    m_valid = true;
}

bool JsonDocumentImpl::GetCompactText(Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        if (m_text.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Data::Interfaces::IString>());

        // The flag is not consulted: a text that does not parse is written as null.
        // The reader's events go straight to the writer, without a tree.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        if (!ReadJson(GetDocumentBytes(m_text.Get()), &writer)) {
            buffer.Clear();
            rapidjson::Writer<rapidjson::StringBuffer> fallback(buffer);
            fallback.Null();
        }

        Data::Interfaces::IString* created = nullptr;
        Data_CreateString(&created);
        Core::Ptr<Data::Interfaces::IString> result = Core::Ptr<Data::Interfaces::IString>::Adopt(created);
        result->SetUtf8(buffer.GetString(), buffer.GetSize());
        result.MoveTo(out);
        return true;
    });
}

bool JsonDocumentImpl::Equals(Data::Interfaces::IJsonDocument* other) {
    if (other == nullptr || !m_valid || !other->IsValid())
        return false;
    try {
        // Both texts are read as SetText reads them, a byte-order mark included, so
        // documents compare by their content. A text that does not parse (possible
        // only for trusted texts) equals nothing.
        rapidjson::Document mine;
        if (!ParseJson(GetDocumentBytes(m_text.Get()), mine))
            return false;
        Data::Interfaces::IString* otherText = other->GetText();
        if (otherText == nullptr)
            return false;
        rapidjson::Document theirs;
        if (!ParseJson(GetDocumentBytes(otherText), theirs))
            return false;
        return mine == theirs;
    } catch (...) {
        return false;
    }
}

} // namespace Data::impl
