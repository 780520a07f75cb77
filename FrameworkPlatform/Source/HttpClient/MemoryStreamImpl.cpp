/*
 * Keeps the body of a buffered response in one contiguous block, which starts on the heap and
 * moves to an anonymous mapping once it outgrows MostOnHeap. Reserve and Append both get their
 * room from Grow, the one place that changes m_data, m_capacity and m_mapped, and the destructor
 * picks its way of releasing by m_mapped. Capacity only rises, so a mapped body does not return to
 * the heap. Growing may move the block, so a pointer from GetData holds only until the next
 * growth.
 */
#include <HttpClient/MemoryStreamImpl.h>

#include <Core/Ptr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

namespace Platform::Windows::Network::Http::impl {

namespace {
constexpr const char* ReadOnlyText = "Stream is read only! Write operation is not supported";
// Bodies up to this size live on the heap: mapping pages for each small answer costs a
// system call, a page fault and an unmap. Larger ones are mapped and grow by moving pages.
constexpr std::uint64_t MostOnHeap = 64 * 1024;
} // namespace

std::uint64_t MemoryStreamImpl::Write(const void*, std::uint64_t, Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> std::uint64_t { throw std::runtime_error(ReadOnlyText); });
}

bool MemoryStreamImpl::SetLength(std::uint64_t, Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { throw std::runtime_error(ReadOnlyText); });
}

MemoryStreamImpl::~MemoryStreamImpl() {
    if (m_data == nullptr)
        return;
    if (m_mapped)
        ::munmap(m_data, static_cast<std::size_t>(m_capacity));
    else
        std::free(m_data);
}

void MemoryStreamImpl::Grow(std::uint64_t capacity) {
    if (capacity <= m_capacity)
        return;
    if (capacity <= MostOnHeap) {
        // With no block yet, realloc acts as malloc. On failure the old block is still valid and
        // still in m_data, so the destructor frees it. Mapped pages cannot get here: their
        // capacity is already above MostOnHeap.
        void* grown = std::realloc(m_data, static_cast<std::size_t>(capacity));
        if (grown == nullptr)
            throw std::bad_alloc();
        m_data = static_cast<unsigned char*>(grown);
        m_capacity = capacity;
        return;
    }
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
    // Rounds up to whole pages: with pages of 4096 bytes, 70000 becomes 18 pages, 73728 bytes. The
    // full figure is kept as the capacity, which munmap and mremap later need.
    capacity = (capacity + page - 1) / page * page;
    if (capacity > std::numeric_limits<std::size_t>::max())
        throw std::bad_alloc();
    void* grown = m_mapped ? ::mremap(m_data, static_cast<std::size_t>(m_capacity), static_cast<std::size_t>(capacity),
                                      MREMAP_MAYMOVE)
                           : ::mmap(nullptr, static_cast<std::size_t>(capacity), PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Both calls report failure as MAP_FAILED, not null. No member has changed yet, so the stream
    // keeps its old block when this throws.
    if (grown == MAP_FAILED)
        throw std::bad_alloc();
    if (!m_mapped && m_data != nullptr) {
        // The heap part (at most MostOnHeap bytes) moves into the mapping once.
        std::memcpy(grown, m_data, static_cast<std::size_t>(m_length));
        std::free(m_data);
    }
    m_data = static_cast<unsigned char*>(grown);
    m_capacity = capacity;
    m_mapped = true;
}

void MemoryStreamImpl::Reserve(std::uint64_t length) { Grow(length); }

void MemoryStreamImpl::Append(const void* bytes, std::uint64_t count, std::uint64_t most) {
    if (bytes == nullptr || count == 0)
        return;
    const std::uint64_t needed = m_length + count;
    if (needed > m_capacity) {
        // Doubling keeps the number of growths small for a body that comes in many pieces. From
        // 65536 bytes of room, a need of 70000 asks for 131072; with `most` at 100000 it asks for
        // 100000, which Grow rounds up to pages. A need above `most` still wins, since the copy
        // below must fit.
        std::uint64_t capacity = std::max<std::uint64_t>(needed, std::max<std::uint64_t>(m_capacity * 2, 65536));
        if (most != 0)
            capacity = std::max(needed, std::min(capacity, most));
        Grow(capacity);
    }
    std::memcpy(m_data + m_length, bytes, static_cast<std::size_t>(count));
    m_length = needed;
}

Core::Ptr<MemoryStreamImpl> CreateMemoryStream() { return Core::MakeObject<MemoryStreamImpl>(); }

} // namespace Platform::Windows::Network::Http::impl
