#pragma once

#include <cstdint>

namespace ZR::Spatial::Lidar {

// The longest ".prj" file read.
inline constexpr std::uint64_t MaxProjectionFileBytes = std::uint64_t{1} << 20;

} // namespace ZR::Spatial::Lidar
