#include <Arb/HeapRelease.h>

#include <cstdlib>
#include <malloc.h>

namespace Arb {

void LimitMallocArenas() noexcept {
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr)
        mallopt(M_ARENA_MAX, MallocArenas);
}

bool ReleaseFreedHeap() noexcept {
    // Counting the free chunks is cheap beside the trim, which walks and advises every arena.
    if (mallinfo2().fordblks <= FreedHeapKept)
        return false;
    malloc_trim(0);
    return true;
}

} // namespace Arb
