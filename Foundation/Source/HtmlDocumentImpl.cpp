/*
 * Stores HTML text and compares documents byte for byte, treating two as equal only if both passed
 * the opening check.
 */
#include "HtmlDocumentImpl.h"

#include <cstring>

namespace Data::impl {

namespace {

constexpr char HtmlOpening[] = "<!DOCTYPE html>";
constexpr std::size_t HtmlOpeningLength = sizeof HtmlOpening - 1;

} // namespace

void HtmlDocumentImpl::SetText(const char* text, std::size_t length) {
    // Stored first: if this throws, the text and the flag both keep their old state.
    StoreText(text, length);
    m_valid = length >= HtmlOpeningLength && std::memcmp(text, HtmlOpening, HtmlOpeningLength) == 0;
}

bool HtmlDocumentImpl::Equals(Data::Interfaces::IHtmlDocument* other) {
    if (other == nullptr || !m_valid || !other->IsValid())
        return false;
    try {
        return DocumentBytesEqual(m_text.Get(), other->GetText());
    } catch (...) {
        return false;
    }
}

} // namespace Data::impl
