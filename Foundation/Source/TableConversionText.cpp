#include "TableConversionText.h"

#include <Data/Internal/NumberConversion.h>

#include "UuidParse.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace Data::impl {

namespace {

using U128 = unsigned __int128;


} // namespace

std::string ShortestDoubleText(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    const std::size_t exponent = text.find('e');
    if (exponent == std::string::npos) {
        if (text.find('.') == std::string::npos)
            text += ".0";
    } else if (exponent + 1 < text.size() && text[exponent + 1] == '+') {
        text.erase(exponent + 1, 1);
    }
    return text;
}

std::string Int128Text(const Int128& value) {
    const U128 bits = (static_cast<U128>(static_cast<std::uint64_t>(value.High)) << 64) | value.Low;
    const bool negative = value.High < 0;
    return Data::Internal::Decimal128(negative, negative ? ~bits + 1 : bits);
}

std::string UInt128Text(const UInt128& value) {
    return Data::Internal::Decimal128(false, (static_cast<U128>(value.High) << 64) | value.Low);
}

std::optional<Variant> Parse128(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty() || text.size() > 39)
        return std::nullopt;
    U128 magnitude = 0;
    const U128 limit = ~static_cast<U128>(0);
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<unsigned>(c - '0');
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    const U128 signedMax = limit >> 1;
    if (negative) {
        if (magnitude > signedMax + 1)
            return std::nullopt;
        const U128 bits = ~magnitude + 1;
        return Variant(Int128{static_cast<std::uint64_t>(bits), static_cast<std::int64_t>(bits >> 64)});
    }
    if (magnitude <= signedMax)
        return Variant(Int128{static_cast<std::uint64_t>(magnitude), static_cast<std::int64_t>(magnitude >> 64)});
    return Variant(UInt128{static_cast<std::uint64_t>(magnitude), static_cast<std::uint64_t>(magnitude >> 64)});
}

std::optional<Structures::_UUID> ParseCanonicalUuid(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    Structures::_UUID id{};
    if (!ParseUuid(text, id))
        return std::nullopt;
    return id;
}

} // namespace Data::impl
