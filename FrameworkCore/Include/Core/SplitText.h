#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Core {

// The pieces of the text between the delimiters, empty pieces dropped; a text without any
// piece (no delimiter in it, only delimiters, or an empty delimiter) comes back whole.
inline std::vector<std::string> SplitNonEmpty(std::string_view text, std::string_view delimiter) {
    std::vector<std::string> pieces;
    if (!delimiter.empty()) {
        std::size_t position = 0;
        for (;;) {
            const std::size_t found = text.find(delimiter, position);
            if (found == std::string_view::npos) {
                if (position > 0 && position < text.size())
                    pieces.emplace_back(text.substr(position));
                break;
            }
            if (found > position)
                pieces.emplace_back(text.substr(position, found - position));
            position = found + delimiter.size();
        }
    }
    if (pieces.empty())
        pieces.emplace_back(text);
    return pieces;
}

} // namespace Core
