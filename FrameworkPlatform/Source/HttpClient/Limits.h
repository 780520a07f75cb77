#pragma once

#include <cstdint>

namespace Platform::Windows::Network::Http {

// The most a buffered response body reserves up front from its Content-Length; a
// larger body grows as it arrives, so an announced length claims no more than this
// before its bytes come.
inline constexpr std::uint64_t MaximumReservedBody = 8ull << 20;

} // namespace Platform::Windows::Network::Http
