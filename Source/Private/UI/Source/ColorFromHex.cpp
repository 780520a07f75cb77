/*
 * Parses "#RGB", "#RRGGBB" or "#RRGGBBAA" into a colour with channels from 0 to 1, and throws on
 * anything else.
 */
#include <ZR/UI/Components/ColorFromHex.h>

#include <Core/StringFunctions.h>

#include <stdexcept>

namespace ZR::UI::Components {

namespace {

// Accepts what Core::HexDigitValue maps to zero or more; a negative value means no hex digit.
int Digit(char c) {
    const int value = Core::HexDigitValue(c);
    if (value >= 0)
        return value;
    throw std::runtime_error("String contains a character that is not a hexadecimal digit");
}

} // namespace

Geometry::Color4<float> ColorFromHex(std::string_view text) {
    if (text.empty() || text.front() != '#')
        throw std::runtime_error("String must start with #");
    const std::string_view digits = text.substr(1);
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8)
        throw std::runtime_error("String length is invalid. Only RGB, RRGGBB or RRGGBBAA is supported");
    // Alpha keeps this 1 (opaque) unless eight digits are given.
    float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const bool shortForm = digits.size() == 3;
    const std::size_t count = shortForm ? 3 : digits.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        // "#abc" is "#aabbcc".
        const int value = shortForm ? Digit(digits[i]) * 17 : Digit(digits[2 * i]) * 16 + Digit(digits[2 * i + 1]);
        // For "#f80" the values 255, 136 and 0 become 1, about 0.533 and 0. An alpha of "80" is
        // 128, about 0.502.
        channels[i] = static_cast<float>(value) / 255.0f;
    }
    Geometry::Color4<float> color;
    color.r = channels[0];
    color.g = channels[1];
    color.b = channels[2];
    color.a = channels[3];
    return color;
}

} // namespace ZR::UI::Components
