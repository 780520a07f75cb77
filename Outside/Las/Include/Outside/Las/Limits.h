#pragma once

#include <cstdint>

namespace LAS {

// The most bytes of one extended variable-length record read into memory (waveform data packets are never
// read; their place in the file is kept).
inline constexpr std::uint64_t MaxEvlrDataBytes = std::uint64_t{1} << 28;

// The most bytes of point records ReadAllPoints holds in memory.
inline constexpr std::uint64_t MaxPointDataBytes = std::uint64_t{1} << 36;

} // namespace LAS
