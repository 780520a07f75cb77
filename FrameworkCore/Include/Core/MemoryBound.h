#pragma once

#include <algorithm>
#include <cstdint>

#include <unistd.h>

namespace Core {

// The share of the machine's physical memory that one read of outside input may hold, so
// that a large input is refused before the machine swaps.
inline constexpr std::uint64_t MemoryBoundDivisor = 2;

// The machine's physical memory in bytes, or 0 when the system does not tell.
inline std::uint64_t PhysicalMemoryBytes() noexcept {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// A memory limit held to half the physical memory.
inline std::uint64_t MemoryBound(std::uint64_t limit) noexcept {
    const std::uint64_t physical = PhysicalMemoryBytes();
    return physical == 0 ? limit : std::min(limit, physical / MemoryBoundDivisor);
}

} // namespace Core
