#include "DocumentBase.h"

#include <Data/Exports.h>

#include <cstring>

namespace Data::impl {

Core::Ptr<Interfaces::IString> MakeDocumentText(const char* text, std::size_t length) {
    if (length != 0)
        Core::CheckNotNull(text);
    Interfaces::IString* created = nullptr;
    Data_CreateString(&created);
    Core::Ptr<Interfaces::IString> result = Core::Ptr<Interfaces::IString>::Adopt(created);
    result->SetUtf8(length == 0 ? "" : text, length);
    return result;
}

std::string_view GetDocumentBytes(Interfaces::IString* text) {
    if (text == nullptr)
        return {};
    // The length is read after the conversion, in UTF-8 bytes.
    const char* bytes = text->GetUtf8();
    return std::string_view(bytes, static_cast<std::size_t>(text->GetLength()));
}

bool DocumentBytesEqual(Interfaces::IString* left, Interfaces::IString* right) {
    if (left == nullptr || right == nullptr)
        return false;
    // Reading the second text cannot move the first one's bytes: a string already
    // in UTF-8 is returned as it is, also when both are the same object.
    std::string_view leftBytes = GetDocumentBytes(left);
    std::string_view rightBytes = GetDocumentBytes(right);
    return leftBytes.size() == rightBytes.size() &&
           (leftBytes.empty() || std::memcmp(leftBytes.data(), rightBytes.data(), leftBytes.size()) == 0);
}

} // namespace Data::impl
