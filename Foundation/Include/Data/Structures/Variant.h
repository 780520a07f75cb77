#pragma once

#include <Data/Structures/ValueType.h>

#include <cstdint>
#include <cstring>

namespace Data::Structures {

// The 24-byte tagged value that crosses every library boundary.
// Word 0: type in the low 16 bits, kind in the high 16 bits; 4 unused bytes;
// then a 16-byte value area (numbers at its start, 128-bit values low half first,
// inline UTF-8 text of up to 15 bytes plus NUL, or an object pointer).
struct _VARIANT {
    std::uint32_t TypeAndKind;
    std::uint32_t Reserved;
    alignas(8) unsigned char Value[16];
};

static_assert(sizeof(_VARIANT) == 24, "_VARIANT must stay 24 bytes");
static_assert(alignof(_VARIANT) == 8, "_VARIANT is pointer-aligned");

inline constexpr std::uint32_t MakeTypeAndKind(ValueType type, ValueKind kind) noexcept {
    return static_cast<std::uint32_t>(type) | (static_cast<std::uint32_t>(kind) << 16);
}

inline constexpr std::uint16_t TypeOf(const _VARIANT& v) noexcept { return static_cast<std::uint16_t>(v.TypeAndKind); }
inline constexpr std::uint16_t KindOf(const _VARIANT& v) noexcept {
    return static_cast<std::uint16_t>(v.TypeAndKind >> 16);
}

// The address a reference or pointer record holds (meaningless for value records).
inline void* HeldAddress(const _VARIANT& v) noexcept {
    void* address = nullptr;
    std::memcpy(&address, v.Value, sizeof address);
    return address;
}

// Null, or a reference or pointer record that holds no object.
inline bool IsNullOrEmpty(const _VARIANT& v) noexcept {
    if (TypeOf(v) == static_cast<std::uint16_t>(ValueType::Null))
        return true;
    if (KindOf(v) == static_cast<std::uint16_t>(ValueKind::Value))
        return false;
    return HeldAddress(v) == nullptr;
}

} // namespace Data::Structures
