#pragma once

#include <cstddef>

namespace ZR::Network::Limits {

// The part of an error answer's body that a message carries.
inline constexpr std::size_t MaxErrorTextBytes = 65536;

} // namespace ZR::Network::Limits
