/*
 * Accepts RTF text of any content and records whether it opens with the version 1 header; invalid
 * documents equal nothing.
 */
#include "RtfDocumentImpl.h"

#include <cstring>

namespace Data::impl {

namespace {

constexpr char RtfOpening[] = "{\\rtf1";
constexpr std::size_t RtfOpeningLength = sizeof RtfOpening - 1;

} // namespace

void RtfDocumentImpl::SetText(const char* text, std::size_t length) {
    StoreText(text, length);
    // The length is tested first, so memcmp never reads past a shorter text.
    m_valid = length >= RtfOpeningLength && std::memcmp(text, RtfOpening, RtfOpeningLength) == 0;
}

bool RtfDocumentImpl::Equals(Data::Interfaces::IRtfDocument* other) {
    if (other == nullptr || !m_valid || !other->IsValid())
        return false;
    try {
        return DocumentBytesEqual(m_text.Get(), other->GetText());
    } catch (...) {
        return false;
    }
}

} // namespace Data::impl
