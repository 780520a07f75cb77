#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IJsonDocument.h>

#include <string>
#include <string_view>
#include <utility>

namespace Data {

// Value wrapper of a JSON document; it may hold no document. Copies share the object.
class JsonDocument {
public:
    JsonDocument() noexcept = default;
    explicit JsonDocument(Core::Ptr<Interfaces::IJsonDocument> document) noexcept : m_document(std::move(document)) {}

    // A new document over the text; the foundation's message is thrown when it fails.
    static JsonDocument Parse(std::string_view text);

    // Forwarded to the document; an empty wrapper throws the null-pointer message.
    bool IsValid() const;
    // The document's own text object (borrowed, UTF-8); null when no text was ever set.
    Interfaces::IString* GetText() const;
    // The text as given; empty when no text was ever set.
    std::string ToString() const;
    // The document re-written without whitespace between tokens.
    std::string GetCompactText() const;

    const Core::Ptr<Interfaces::IJsonDocument>& GetInterface() const noexcept { return m_document; }
    bool IsEmpty() const noexcept { return m_document.IsEmpty(); }
    Interfaces::IJsonDocument* operator->() const { return m_document.operator->(); }

private:
    Core::Ptr<Interfaces::IJsonDocument> m_document;
};

} // namespace Data
