#pragma once

// Limits of what the main window reads from the server.

#include <cstdint>

namespace Arb::Limits {

// The largest LiDAR point answer read back into a point set (about 22 million 24-byte records).
inline constexpr std::uint64_t MaxWirePointBytes = 512ull * 1024 * 1024;

} // namespace Arb::Limits
