#pragma once

#include "DocumentBase.h"

#include <Data/Interfaces/IJsonDocument.h>

#include <cstddef>

namespace Data::impl {

// JSON text as given plus a validity flag. No parsed form is kept: operations that
// need the structure parse the text again.
class JsonDocumentImpl final : public DocumentBase<Data::Interfaces::IJsonDocument> {
public:
    JsonDocumentImpl() = default;

    void SetText(const char* text, std::size_t length) override;
    bool GetCompactText(Data::Interfaces::IString** out, Core::IErrorCode** error) override;
    bool Equals(Data::Interfaces::IJsonDocument* other) override;

    // Stores a text that the library has just written itself: valid without parsing.
    void SetTrustedText(const char* text, std::size_t length);
};

} // namespace Data::impl
