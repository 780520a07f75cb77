#pragma once

#include "DocumentBase.h"

#include <Data/Interfaces/IXmlDocument.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace Data::impl {

// A text document kept as given and valid when it opens with a fixed marker
// (the HTML5 document type declaration, the RTF header).
template <class Interface, const char* Opening>
class MarkedDocumentImpl final : public DocumentBase<Interface> {
public:
    void SetText(const char* text, std::size_t length) override {
        this->StoreText(text, length);
        const std::string_view opening(Opening);
        this->m_valid = length >= opening.size() && std::memcmp(text, opening.data(), opening.size()) == 0;
    }

    bool Equals(Interface* other) override {
        if (other == nullptr || !this->m_valid || !other->IsValid())
            return false;
        try {
            return DocumentBytesEqual(this->m_text.Get(), other->GetText());
        } catch (...) {
            return false;
        }
    }
};

inline constexpr char HtmlOpening[] = "<!DOCTYPE html>";
inline constexpr char RtfOpening[] = "{\\rtf1";

using HtmlDocumentImpl = MarkedDocumentImpl<Data::Interfaces::IHtmlDocument, HtmlOpening>;
using RtfDocumentImpl = MarkedDocumentImpl<Data::Interfaces::IRtfDocument, RtfOpening>;

} // namespace Data::impl
