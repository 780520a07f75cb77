#pragma once

#include <cstdint>

namespace ZR::Data::H5 {

// Bytes of one dataset read into memory.
inline constexpr std::uint64_t MaxDatasetBytes = std::uint64_t{2} << 30;
// Bytes of one attribute value.
inline constexpr std::uint64_t MaxAttributeBytes = std::uint64_t{16} << 20;
// Dimensions of one dataset or attribute.
inline constexpr int MaxRank = 32;
// Components of one path.
inline constexpr std::size_t MaxPathComponents = 256;

} // namespace ZR::Data::H5
