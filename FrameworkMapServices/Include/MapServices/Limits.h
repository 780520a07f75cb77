#pragma once

#include <Data/Xml/XmlLimits.h>

#include <cstdint>

namespace MapServices::Limits {

// Largest response body accepted per kind of answer; a larger one is refused, never stored.
inline constexpr std::uint64_t MaxTileBytes = 16ull << 20;
inline constexpr std::uint64_t MaxMapBytes = 256ull << 20;
inline constexpr std::uint64_t MaxCoverageBytes = 1ull << 30;
inline constexpr std::uint64_t MaxCapabilitiesBytes = 32ull << 20;
// Deepest element nesting of a capabilities document (the XML parser recurses per level).
inline constexpr std::uint64_t MaxXmlDepth = 256;
// What a capabilities document is read under.
inline constexpr Data::Xml::XmlLimits CapabilitiesXml{MaxCapabilitiesBytes, MaxXmlDepth, "MaxCapabilitiesBytes",
                                                      "MaxXmlDepth"};

// What a response carries, and the largest body of each kind.
enum class ResponseKind { Tile, Map, Coverage, Capabilities };
constexpr std::uint64_t MaxResponseBytes(ResponseKind kind) noexcept {
    switch (kind) {
    case ResponseKind::Tile: return MaxTileBytes;
    case ResponseKind::Map: return MaxMapBytes;
    case ResponseKind::Coverage: return MaxCoverageBytes;
    case ResponseKind::Capabilities: return MaxCapabilitiesBytes;
    }
    return MaxTileBytes;
}

// Most tiles one map download may ask for, and most requests it keeps in flight.
inline constexpr std::uint64_t MaxDownloadTiles = 1ull << 20;
inline constexpr std::uint32_t MaxDownloadRequestsInFlight = 8;

// Most tile requests a fetcher keeps in flight for the views it serves; the rest wait their turn
// in order (a cold pan over a screen of tiles gets them sooner than all at once).
inline constexpr std::uint32_t MaxTileRequestsInFlight = 16;

// Most bytes of a service's cache key file.
inline constexpr std::uint64_t MaxCacheKeyFileBytes = 64u << 10;

} // namespace MapServices::Limits
