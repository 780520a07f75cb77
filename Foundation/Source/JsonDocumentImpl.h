#pragma once

#include "DocumentBase.h"

#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Internal/JsonCompactWriter.h>

#include <cstddef>

namespace Data::impl {

// JSON text as given plus a validity flag. The one parse that validates a text also
// writes its compact form, kept when it differs from the text, so that asking for it
// does not parse again; comparisons parse the texts again.
class JsonDocumentImpl final : public DocumentBase<Data::Interfaces::IJsonDocument> {
public:
    JsonDocumentImpl() = default;

    void SetText(const char* text, std::size_t length) override;
    bool GetCompactText(Data::Interfaces::IString** out, Core::IErrorCode** error) override;
    bool Equals(Data::Interfaces::IJsonDocument* other) override;

    // Stores a text that the library has just written itself: valid without parsing.
    void SetTrustedText(const char* text, std::size_t length);

private:
    enum class Compact { Unknown, SameAsText, Kept };
    Compact m_compactState = Compact::Unknown;
    Json::CompactText m_compact;
};

} // namespace Data::impl
