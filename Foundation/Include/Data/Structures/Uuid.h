#pragma once

#include <cstdint>

namespace Data::Structures {

// 16-byte identifier in GUID layout: the first three fields little-endian.
struct _UUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

static_assert(sizeof(_UUID) == 16, "_UUID must stay 16 bytes");

} // namespace Data::Structures
