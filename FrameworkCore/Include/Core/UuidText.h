#pragma once

// The one reading of the text forms around a UUID: "urn:uuid:" before it, or blanks and
// braces around it.

#include <Core/StringFunctions.h>

#include <string_view>

namespace Core {

// What follows "urn:uuid:" when the text starts with it (nothing else is dropped then), else
// the text with the characters of `around` trimmed at both ends. The part is not checked.
constexpr std::string_view UuidTextCore(std::string_view text, std::string_view around = " {}") noexcept {
    constexpr std::string_view Urn = "urn:uuid:";
    if (text.substr(0, Urn.size()) == Urn)
        return text.substr(Urn.size());
    return TrimView(text, around);
}

} // namespace Core
