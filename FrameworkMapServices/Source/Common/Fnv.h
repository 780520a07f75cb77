#pragma once

#include <cstdint>
#include <string_view>

namespace MapServices {

// 64-bit FNV-1a over the bytes of a text: the cache keys of the map services.
constexpr std::uint64_t Fnv1a64(std::string_view text) noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace MapServices
