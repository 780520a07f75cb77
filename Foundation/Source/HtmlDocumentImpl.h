#pragma once

#include "DocumentBase.h"

#include <Data/Interfaces/IXmlDocument.h>

#include <cstddef>

namespace Data::impl {

// HTML text as given; valid when it opens with the HTML5 document type declaration.
class HtmlDocumentImpl final : public DocumentBase<Data::Interfaces::IHtmlDocument> {
public:
    HtmlDocumentImpl() = default;

    void SetText(const char* text, std::size_t length) override;
    bool Equals(Data::Interfaces::IHtmlDocument* other) override;
};

} // namespace Data::impl
