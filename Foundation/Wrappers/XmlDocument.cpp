/*
 * Forwards validity and text queries to m_document and copies its text into a std::string, which
 * is empty when either pointer is null.
 */
#include <Data/XmlDocument.h>

namespace Data {

bool XmlDocument::IsValid() const { return m_document->IsValid(); }

Interfaces::IString* XmlDocument::GetText() const { return m_document->GetText(); }

std::string XmlDocument::ToString() const {
    Interfaces::IString* text = m_document->GetText();
    if (text == nullptr)
        return std::string();
    const char* utf8 = text->GetUtf8();
    if (utf8 == nullptr)
        return std::string();
    // The explicit length keeps embedded NULs in the copy.
    return std::string(utf8, static_cast<std::size_t>(text->GetLength()));
}

} // namespace Data
