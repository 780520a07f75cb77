#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IString.h>

#include <cstddef>
#include <string_view>

namespace Data::impl {

// Deepest nesting of JSON objects and arrays, or of XML elements, that a document
// accepts. Writing, printing and comparing parsed trees recurse, so a deeper text
// counts as not valid instead of exhausting the stack.
inline constexpr std::size_t DocumentMaximumDepth = 512;

// A new string object holding the bytes as UTF-8, exactly as given. A null text
// with a non-zero length is refused; with length 0 it gives an empty text.
Core::Ptr<Interfaces::IString> MakeDocumentText(const char* text, std::size_t length);

// The UTF-8 bytes of a text object (converted in place if it holds another
// encoding); empty for a null object.
std::string_view GetDocumentBytes(Interfaces::IString* text);

// Equality of the HTML and RTF documents: same size in bytes and same bytes.
bool DocumentBytesEqual(Interfaces::IString* left, Interfaces::IString* right);

// What every document shares: its text as a counted string object (null until
// the first SetText) and the flag of the last validation.
template <class Interface>
class DocumentBase : public Core::impl::ObjectImpl<Interface> {
public:
    Interfaces::IString* GetText() override { return m_text.Get(); }
    bool IsValid() const override { return m_valid; }

protected:
    DocumentBase() = default;
    ~DocumentBase() override = default;

    // Replaces the text; the old string object is released. Leaves the document
    // unchanged when the new text cannot be made.
    void StoreText(const char* text, std::size_t length) { m_text = MakeDocumentText(text, length); }

    Core::Ptr<Interfaces::IString> m_text;
    bool m_valid = false;
};

} // namespace Data::impl
