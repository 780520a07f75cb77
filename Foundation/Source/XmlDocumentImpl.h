#pragma once

#include "DocumentBase.h"

#include <Data/Interfaces/IXmlDocument.h>

#include <cstddef>

namespace Data::impl {

// XML text as given plus a validity flag from parsing it. No tree is kept.
class XmlDocumentImpl final : public DocumentBase<Data::Interfaces::IXmlDocument> {
public:
    XmlDocumentImpl() = default;

    // A text larger than Limits::MaxXmlInputBytes is refused with std::runtime_error
    // naming the limit, and the document is left as it was.
    void SetText(const char* text, std::size_t length) override;
    bool Equals(Data::Interfaces::IXmlDocument* other) override;
};

} // namespace Data::impl
