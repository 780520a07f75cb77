#include "JsonDocumentImpl.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/JsonReader.h>

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

namespace Data::impl {

namespace {

// The compact text of bytes as the reader's events written by RapidJSON's Writer:
// the fast writer's when it handles the text, else read again for the verdict.
bool WriteCompactText(std::string_view bytes, Json::CompactText& compact) {
    if (Json::WriteCompact(bytes, compact))
        return true;
    // The compact text is seldom longer than the text.
    rapidjson::StringBuffer buffer(nullptr, bytes.size() + 1);
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!Json::Read(bytes, &writer))
        return false;
    compact.size = buffer.GetSize();
    compact.data.reset(static_cast<char*>(std::malloc(compact.size == 0 ? 1 : compact.size)));
    if (!compact.data)
        throw std::bad_alloc();
    std::memcpy(compact.data.get(), buffer.GetString(), compact.size);
    return true;
}

} // namespace

void JsonDocumentImpl::SetText(const char* text, std::size_t length) {
    StoreText(text, length);
    m_compactState = Compact::Unknown;
    m_compact = Json::CompactText();
    bool valid = false;
    try {
        const std::string_view bytes(length == 0 ? "" : text, length);
        Json::CompactText compact;
        valid = WriteCompactText(bytes, compact);
        if (valid) {
            if (compact.View() == bytes) {
                m_compactState = Compact::SameAsText;
            } else {
                m_compact = std::move(compact);
                m_compactState = Compact::Kept;
            }
        }
    } catch (...) {
        valid = false;
        m_compactState = Compact::Unknown;
        m_compact = Json::CompactText();
    }
    m_valid = valid;
}

void JsonDocumentImpl::SetTrustedText(const char* text, std::size_t length) {
    StoreText(text, length);
    m_compactState = Compact::Unknown;
    m_compact = Json::CompactText();
    m_valid = true;
}

bool JsonDocumentImpl::GetCompactText(Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        if (m_text.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Data::Interfaces::IString>());

        Data::Interfaces::IString* created = nullptr;
        Data_CreateString(&created);
        Core::Ptr<Data::Interfaces::IString> result = Core::Ptr<Data::Interfaces::IString>::Adopt(created);
        if (m_compactState == Compact::Kept) {
            result->SetUtf8(m_compact.data.get(), m_compact.size);
        } else if (m_compactState == Compact::SameAsText) {
            const std::string_view bytes = GetDocumentBytes(m_text.Get());
            result->SetUtf8(bytes.data(), bytes.size());
        } else {
            // A trusted text, or one that does not parse (written as null): the flag
            // is not consulted.
            Json::CompactText compact;
            if (WriteCompactText(GetDocumentBytes(m_text.Get()), compact))
                result->SetUtf8(compact.data.get(), compact.size);
            else
                result->SetUtf8("null", 4);
        }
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
        if (!Json::Parse(GetDocumentBytes(m_text.Get()), mine))
            return false;
        Data::Interfaces::IString* otherText = other->GetText();
        if (otherText == nullptr)
            return false;
        rapidjson::Document theirs;
        if (!Json::Parse(GetDocumentBytes(otherText), theirs))
            return false;
        return mine == theirs;
    } catch (...) {
        return false;
    }
}

} // namespace Data::impl
