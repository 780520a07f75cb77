#pragma once

// UTF-16 <-> UTF-8 for the window system layer (invalid sequences become U+FFFD).

#include <Core/Utf.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace Outside {

inline std::size_t Utf16Length(const char16_t* text) {
    std::size_t length = 0;
    if (text != nullptr)
        while (text[length] != 0)
            ++length;
    return length;
}

inline std::string ToUtf8(std::u16string_view text) { return Core::Utf::ToUtf8(text); }

inline std::u16string ToUtf16(std::string_view text) { return Core::Utf::ToUtf16(text); }

} // namespace Outside
