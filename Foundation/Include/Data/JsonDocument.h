#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IJsonDocument.h>

#include <utility>

namespace Data {

// Value wrapper of a JSON document; it may hold no document.
class JsonDocument {
public:
    explicit JsonDocument(Core::Ptr<Interfaces::IJsonDocument> document) noexcept : m_document(std::move(document)) {}

    const Core::Ptr<Interfaces::IJsonDocument>& GetInterface() const noexcept { return m_document; }
    bool IsEmpty() const noexcept { return m_document.IsEmpty(); }

private:
    Core::Ptr<Interfaces::IJsonDocument> m_document;
};

} // namespace Data
