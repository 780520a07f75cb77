/*
 * Parses the dashed text form of a UUID into its numeric fields, after checking length and dashes
 * so that the digit reads need no bounds checks of their own.
 */
#include "UuidParse.h"

#include <Core/StringFunctions.h>

#include <cstddef>
#include <cstdint>

namespace Data::impl {

namespace {

// Reads `digits` hexadecimal digits from `position`, most significant first.
inline bool ReadHex(std::string_view text, std::size_t position, std::size_t digits, std::uint32_t& value) noexcept {
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int digit = Core::HexDigitValue(text[position + i]);
        if (digit < 0)
            return false;
        // Each digit moves the earlier ones up by four bits: "1f" gives 1, then 0x1f. Eight digits
        // just fill the 32-bit result.
        result = (result << 4) | static_cast<std::uint32_t>(digit);
    }
    value = result;
    return true;
}

} // namespace

bool ParseUuid(std::string_view text, Data::Structures::_UUID& destination) noexcept {
    // The length is tested first, so the dash positions are valid to index.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;

    Data::Structures::_UUID uuid{};
    std::uint32_t value = 0;
    if (!ReadHex(text, 0, 8, value))
        return false;
    uuid.Data1 = value;
    if (!ReadHex(text, 9, 4, value))
        return false;
    uuid.Data2 = static_cast<std::uint16_t>(value);
    if (!ReadHex(text, 14, 4, value))
        return false;
    uuid.Data3 = static_cast<std::uint16_t>(value);
    // Starts of the two-digit pairs; the step from 21 to 24 passes over the dash at 23.
    constexpr std::size_t bytePositions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (std::size_t i = 0; i < 8; ++i) {
        if (!ReadHex(text, bytePositions[i], 2, value))
            return false;
        uuid.Data4[i] = static_cast<std::uint8_t>(value);
    }
    destination = uuid;
    return true;
}

} // namespace Data::impl
