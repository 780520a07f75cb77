#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IXmlDocument.h>

#include <utility>

namespace Data {

// Value wrapper of an XML document; it may hold no document.
class XmlDocument {
public:
    explicit XmlDocument(Core::Ptr<Interfaces::IXmlDocument> document) noexcept : m_document(std::move(document)) {}

    const Core::Ptr<Interfaces::IXmlDocument>& GetInterface() const noexcept { return m_document; }
    bool IsEmpty() const noexcept { return m_document.IsEmpty(); }

private:
    Core::Ptr<Interfaces::IXmlDocument> m_document;
};

} // namespace Data
