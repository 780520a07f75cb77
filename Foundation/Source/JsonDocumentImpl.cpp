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

// Builds the document from the reader's events and stops the parse when objects
// and arrays nest deeper than the documents accept.
class DepthLimitedHandler {
public:
    explicit DepthLimitedHandler(rapidjson::Document& document) : m_document(document) {}

    bool Null() { return m_document.Null(); }
    bool Bool(bool value) { return m_document.Bool(value); }
    bool Int(int value) { return m_document.Int(value); }
    bool Uint(unsigned value) { return m_document.Uint(value); }
    bool Int64(std::int64_t value) { return m_document.Int64(value); }
    bool Uint64(std::uint64_t value) { return m_document.Uint64(value); }
    bool Double(double value) { return m_document.Double(value); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
        return m_document.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return m_document.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) { return m_document.Key(text, length, copy); }

    bool StartObject() { return Enter() && m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType count) {
        --m_depth;
        return m_document.EndObject(count);
    }
    bool StartArray() { return Enter() && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType count) {
        --m_depth;
        return m_document.EndArray(count);
    }

private:
    bool Enter() { return ++m_depth <= DocumentMaximumDepth; }

    rapidjson::Document& m_document;
    std::size_t m_depth = 0;
};

// Parses UTF-8 bytes with the default rules: a leading byte-order mark is skipped,
// one root value with whitespace around it, nothing else. The parser works without
// recursion; on failure the document is left null.
bool ParseJson(std::string_view bytes, rapidjson::Document& document) {
    rapidjson::MemoryStream memory(bytes.data(), bytes.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    bool parsed = false;
    auto generator = [&](rapidjson::Document& target) {
        DepthLimitedHandler handler(target);
        rapidjson::Reader reader;
        parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(input, handler).IsError();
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
        rapidjson::Document parsed;
        valid = ParseJson(std::string_view(length == 0 ? "" : text, length), parsed);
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
        rapidjson::Document parsed;
        ParseJson(GetDocumentBytes(m_text.Get()), parsed);
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        parsed.Accept(writer);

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
