#pragma once

#include <Data/Xml/XmlLimits.h>

#include <cstddef>

// Limits on the markup the framework reads from resources, checked before the parser sees it.
namespace Outside::Mfc::Limits {

// Bytes of one ribbon's markup; a program's whole ribbon is tens of kilobytes.
inline constexpr std::size_t MaxRibbonBytes = std::size_t{64} << 20;
// Nesting of the ribbon's markup: a menu button's sub-items nest eight deep (about 26
// elements from the root), deeper markup is refused before parsing.
inline constexpr std::size_t MaxRibbonDepth = 64;
inline constexpr Data::Xml::XmlLimits RibbonXml{MaxRibbonBytes, MaxRibbonDepth, "MaxRibbonBytes", "MaxRibbonDepth"};

} // namespace Outside::Mfc::Limits
