#pragma once

// Colours written as hexadecimal texts ("#05c128").

#include <Geometry/Color4.h>

#include <string_view>

namespace ZR::UI::Components {

// "#RGB", "#RRGGBB" or "#RRGGBBAA" (letter case ignored); alpha 1 when not given. Other texts
// throw std::runtime_error: "String must start with #", "String length is invalid. Only RGB,
// RRGGBB or RRGGBBAA is supported", or "String contains a character that is not a hexadecimal
// digit".
Geometry::Color4<float> ColorFromHex(std::string_view text);

} // namespace ZR::UI::Components
