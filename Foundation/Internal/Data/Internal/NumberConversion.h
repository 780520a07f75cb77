#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// Conversions of doubles to integers and floats shared by the variant wrappers and
// the property conversion. Two rules for out-of-range values, both kept because
// callers see them: the variant's getters saturate; the property conversion gives
// the x86 "integer indefinite" value (the most negative one) that the platform's
// truncating conversion produces, and its callers narrow from there.
namespace Data::Internal {

inline constexpr double TwoPow63 = 9223372036854775808.0;
inline constexpr double TwoPow64 = 18446744073709551616.0;

// Toward zero; beyond the range the nearest end; NaN gives 0.
inline std::int64_t TruncateSaturatingToInt64(double value) noexcept {
    if (std::isnan(value))
        return 0;
    if (value >= TwoPow63)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -TwoPow63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Toward zero; 2^64 and above give the largest value, NaN 0, and negative values
// wrap as their saturated signed truncation does.
inline std::uint64_t TruncateSaturatingToUInt64(double value) noexcept {
    if (std::isnan(value))
        return 0;
    if (value >= TwoPow63) {
        if (value >= TwoPow64)
            return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value - TwoPow63)) + (std::uint64_t{1} << 63);
    }
    return static_cast<std::uint64_t>(TruncateSaturatingToInt64(value));
}

// Toward zero; NaN and values beyond the range give the most negative value.
inline std::int32_t TruncateIndefiniteToInt32(double value) noexcept {
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

inline std::int64_t TruncateIndefiniteToInt64(double value) noexcept {
    if (!(value >= -TwoPow63 && value < TwoPow63))
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// 2^63 up to below 2^64 exactly; everything else through the signed rule, so
// negative values within the signed range wrap.
inline std::uint64_t TruncateIndefiniteToUInt64(double value) noexcept {
    if (value >= TwoPow63 && value < TwoPow64)
        return static_cast<std::uint64_t>(value);
    return static_cast<std::uint64_t>(TruncateIndefiniteToInt64(value));
}

// Beyond float's range the infinity of that sign; otherwise the nearest float.
inline float NarrowToFloat(double value) noexcept {
    constexpr double max = std::numeric_limits<float>::max();
    if (value > max)
        return std::numeric_limits<float>::infinity();
    if (value < -max)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The decimal digits of a 128-bit magnitude, with a minus sign when negative.
inline std::string Decimal128(bool negative, unsigned __int128 magnitude) {
    char digits[40];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    std::string text;
    text.reserve(count + 1);
    if (negative)
        text += '-';
    while (count > 0)
        text += digits[--count];
    return text;
}

} // namespace Data::Internal
