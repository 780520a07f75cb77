#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Data::Xml {

// The limits a text is read under, checked before the parser (which recurses once per open
// element) sees it, with the names its errors give them. Each reader states its own.
// Memory a parsed document may take, estimated from its text, elements and attributes: the
// largest documents read are of tens of megabytes, while tiny elements cost many times their
// text (`<a/>` about 100 bytes).
inline constexpr std::size_t MaxXmlMemoryBytes = std::size_t{4} << 30;

struct XmlLimits {
    std::size_t MaxBytes;
    std::size_t MaxDepth;
    std::string_view BytesName;
    std::string_view DepthName;
    std::size_t MaxMemory = MaxXmlMemoryBytes;
    std::string_view MemoryName = "MaxXmlMemoryBytes";
};

// A document refused before parsing: it exceeds the byte limit or nests deeper than the
// depth limit (Which), whose value is Limit.
class XmlLimitError : public std::length_error {
public:
    enum class Kind { Bytes, Depth, Memory };
    XmlLimitError(Kind which, std::size_t limit, const std::string& message)
        : std::length_error(message), Which(which), Limit(limit) {}
    Kind Which;
    std::size_t Limit;
};

// Throws XmlLimitError when the text exceeds the byte limit, nests elements deeper than the
// depth limit or would take more memory than the memory limit once parsed.
void CheckXmlLimits(std::string_view text, const XmlLimits& limits);

} // namespace Data::Xml
