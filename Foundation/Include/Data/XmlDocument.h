#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IXmlDocument.h>

#include <string>
#include <utility>

namespace Data {

// Value wrapper of an XML document; it may hold no document. Copies share the object.
class XmlDocument {
public:
    XmlDocument() noexcept = default;
    explicit XmlDocument(Core::Ptr<Interfaces::IXmlDocument> document) noexcept : m_document(std::move(document)) {}

    // Forwarded to the document; an empty wrapper throws the null-pointer message.
    bool IsValid() const;
    // The document's own text object (borrowed, UTF-8); null when no text was ever set.
    Interfaces::IString* GetText() const;
    // The text as given; empty when no text was ever set.
    std::string ToString() const;

    const Core::Ptr<Interfaces::IXmlDocument>& GetInterface() const noexcept { return m_document; }
    bool IsEmpty() const noexcept { return m_document.IsEmpty(); }
    Interfaces::IXmlDocument* operator->() const { return m_document.operator->(); }

private:
    Core::Ptr<Interfaces::IXmlDocument> m_document;
};

} // namespace Data
