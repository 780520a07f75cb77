#pragma once

#include <cstdint>

namespace Platform::Windows::Network::Http {

// The most a buffered response body reserves up front from its Content-Length; a
// larger body still grows as it arrives, so an announced length cannot claim more.
inline constexpr std::uint64_t MaximumReservedBody = 1ull << 30;

} // namespace Platform::Windows::Network::Http
