#pragma once

#include <cstddef>

namespace Arb {

// At most this many malloc arenas for the program's threads (glibc makes up to eight a core,
// and each keeps what its thread freed): set once at the start, unless MALLOC_ARENA_MAX is set.
inline constexpr int MallocArenas = 4;
void LimitMallocArenas() noexcept;

// What the heap holds freed beyond this after heavy work (a LAS import, a cross-section, the 3-D
// viewer, a growth run, a mode hidden) goes back to the system.
inline constexpr std::size_t FreedHeapKept = 32u << 20;
// Returns the freed memory to the system when the heap holds more than FreedHeapKept of it;
// whether it did.
bool ReleaseFreedHeap() noexcept;

} // namespace Arb
