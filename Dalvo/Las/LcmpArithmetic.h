// Integer arithmetic of the LCMP codec: sums and differences that wrap as the format's
// 32- and 64-bit integers do, and truncation of doubles.
#pragma once

#include <cmath>
#include <cstdint>

namespace LcmpArithmetic {

// Wrapping 32-bit arithmetic.
inline std::int32_t Add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t Sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int64_t Sub64(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t Add64(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// trunc toward zero, wrapped to 32 bits; values no integer can hold give 0.
inline std::int64_t Trunc64(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return 0;
    return static_cast<std::int64_t>(value);
}
inline std::int32_t Trunc32(double value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Trunc64(value)));
}

} // namespace LcmpArithmetic
