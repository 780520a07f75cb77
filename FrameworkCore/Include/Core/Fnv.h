#pragma once

#include <cstdint>
#include <string_view>

namespace Core {

// 64-bit FNV-1a: stable across runs and builds, for hash tables and cache keys.
inline constexpr std::uint64_t Fnv1a64Basis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t Fnv1a64Prime = 0x100000001b3ull;

// The hash with one more byte.
constexpr std::uint64_t Fnv1a64Add(std::uint64_t hash, unsigned char byte) noexcept {
    return (hash ^ byte) * Fnv1a64Prime;
}

// Over the bytes of a text.
constexpr std::uint64_t Fnv1a64(std::string_view bytes) noexcept {
    std::uint64_t hash = Fnv1a64Basis;
    for (const char c : bytes)
        hash = Fnv1a64Add(hash, static_cast<unsigned char>(c));
    return hash;
}

// Over the eight bytes of a value, least significant first.
constexpr std::uint64_t Fnv1a64(std::uint64_t value) noexcept {
    std::uint64_t hash = Fnv1a64Basis;
    for (int i = 0; i < 8; ++i)
        hash = Fnv1a64Add(hash, static_cast<unsigned char>(value >> (8 * i)));
    return hash;
}

} // namespace Core
