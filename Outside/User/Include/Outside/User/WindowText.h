#pragma once

#include <Outside/User/User.h>

#include <algorithm>
#include <string>

namespace Outside {

// The whole window text of a window or control; empty for none.
inline std::u16string WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return {};
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::clamp(copied, 0, length)));
    return text;
}

} // namespace Outside
