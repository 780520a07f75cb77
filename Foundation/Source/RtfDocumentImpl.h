#pragma once

#include "DocumentBase.h"

#include <Data/Interfaces/IXmlDocument.h>

#include <cstddef>

namespace Data::impl {

// RTF text as given; valid when it opens with the RTF version 1 header.
class RtfDocumentImpl final : public DocumentBase<Data::Interfaces::IRtfDocument> {
public:
    RtfDocumentImpl() = default;

    void SetText(const char* text, std::size_t length) override;
    bool Equals(Data::Interfaces::IRtfDocument* other) override;
};

} // namespace Data::impl
