#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ZrTesting {

// Documents whose elements nest `levels` deep where a reader that skips a declaration
// with its brackets counted would see none: `<!x[>` and `<!DOCTYPE[>` end at their first
// '>' for the parser, so the elements after them are real.
inline std::string Nested(std::size_t levels) {
    std::string text;
    text.reserve(levels * 7);
    for (std::size_t i = 0; i < levels; ++i)
        text += "<a>";
    for (std::size_t i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

inline std::vector<std::string> HiddenDepthDocuments(std::string_view root, std::size_t levels) {
    const std::string open = "<" + std::string(root) + ">";
    const std::string close = "</" + std::string(root) + ">";
    const std::string nested = Nested(levels);
    return {
        open + "<!x[>" + nested + "]>" + close,
        "<!DOCTYPE[>" + open + nested + close + "]>",
        open + "<!-x[>" + nested + "]>" + close,
        open + "<![x[>" + nested + "]>" + close,
    };
}

} // namespace ZrTesting
