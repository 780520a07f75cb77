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

#include <stdexcept>
#include <string_view>

namespace Data::impl {

void JsonDocumentImpl::SetText(const char* text, std::size_t length) {
    StoreText(text, length);
    m_compactState = Compact::Unknown;
    m_compact = std::string();
    bool valid = false;
    try {
        // The reader's events go straight to the writer, without a tree.
        const std::string_view bytes(length == 0 ? "" : text, length);
        // The compact text is seldom longer than the text.
        rapidjson::StringBuffer buffer(nullptr, length + 1);
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        valid = Json::Read(bytes, &writer);
        if (valid) {
            const std::string_view compact(buffer.GetString(), buffer.GetSize());
            if (compact == bytes) {
                m_compactState = Compact::SameAsText;
            } else {
                m_compact.assign(compact);
                m_compactState = Compact::Kept;
            }
        }
    } catch (...) {
        valid = false;
        m_compactState = Compact::Unknown;
        m_compact = std::string();
    }
    m_valid = valid;
}

void JsonDocumentImpl::SetTrustedText(const char* text, std::size_t length) {
    StoreText(text, length);
    m_compactState = Compact::Unknown;
    m_compact = std::string();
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
            result->SetUtf8(m_compact.data(), m_compact.size());
        } else if (m_compactState == Compact::SameAsText) {
            const std::string_view bytes = GetDocumentBytes(m_text.Get());
            result->SetUtf8(bytes.data(), bytes.size());
        } else {
            // A trusted text, or one that does not parse (written as null): the flag
            // is not consulted.
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            if (!Json::Read(GetDocumentBytes(m_text.Get()), &writer)) {
                buffer.Clear();
                rapidjson::Writer<rapidjson::StringBuffer> fallback(buffer);
                fallback.Null();
            }
            result->SetUtf8(buffer.GetString(), buffer.GetSize());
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
