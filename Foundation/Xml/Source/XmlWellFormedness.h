#pragma once

#include <cstddef>
#include <string_view>

namespace Data::Xml {

// Whether a text is well-formed XML 1.0 with namespaces, read without recursion and
// with elements nested at most maximumDepth deep. Two liberties are kept on purpose:
// a text may hold several root elements, and no element at all (an empty text).
// A leading UTF-8 byte-order mark is allowed.
bool IsWellFormedXml(std::string_view text, std::size_t maximumDepth);

} // namespace Data::Xml
