#pragma once

// Limits on outside input read by the application controls.

#include <cstdint>

namespace ZR::UI::Components::Limits {

// The longest ".prj" beside a LAS file that the cross-section view reads.
inline constexpr std::uint64_t MaxSectionProjectionFileBytes = 64 * 1024;

} // namespace ZR::UI::Components::Limits
