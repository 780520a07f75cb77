/*
 * Wraps an IJsonDocument: Parse creates one from outside text and refuses it unless it is valid,
 * and the other calls read its text back, as written or compacted. Strings from the interface are
 * copied out through TextOf, which gives an empty string for a missing one.
 */
#include <Data/JsonDocument.h>

#include <Data/Errors.h>
#include <Data/Exports.h>

#include <stdexcept>

namespace Data {

namespace {

std::string TextOf(Interfaces::IString* text) {
    if (text == nullptr)
        return std::string();
    const char* utf8 = text->GetUtf8();
    if (utf8 == nullptr)
        return std::string();
    // The length comes from the interface, so a NUL inside the text does not cut the copy short.
    return std::string(utf8, static_cast<std::size_t>(text->GetLength()));
}

} // namespace

// Text from outside is validated: the trusted form would mark any text valid unread.
JsonDocument JsonDocument::Parse(std::string_view text) {
    Core::Ptr<Interfaces::IJsonDocument> document;
    ThrowIfError([&](Core::IErrorCode** error) {
        // A default string_view has a null data pointer; an empty literal is passed in its place.
        return Data_CreateJsonDocument1(text.data() != nullptr ? text.data() : "", text.size(), false,
                                        document.GetAddressOf(), error);
    });
    if (document.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IJsonDocument>());
    // Creation can succeed for malformed text, so validity is asked for separately.
    if (!document->IsValid())
        throw std::runtime_error("Json content is not valid!");
    return JsonDocument(std::move(document));
}

bool JsonDocument::IsValid() const { return m_document->IsValid(); }

Interfaces::IString* JsonDocument::GetText() const { return m_document->GetText(); }

std::string JsonDocument::ToString() const { return TextOf(m_document->GetText()); }

std::string JsonDocument::GetCompactText() const {
    Core::Ptr<Interfaces::IString> compact;
    ThrowIfError([&](Core::IErrorCode** error) { return m_document->GetCompactText(compact.GetAddressOf(), error); });
    return TextOf(compact.GetRaw());
}

} // namespace Data
