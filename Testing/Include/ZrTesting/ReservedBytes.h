#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace ZrTesting {

// An address range of any size that holds no memory: reading it faults. It stands for
// an input just above a size limit, which a reader must refuse before touching it.
class ReservedBytes {
public:
    explicit ReservedBytes(std::uint64_t size) : m_size(static_cast<std::size_t>(size)) {
        m_data = ::mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m_data == MAP_FAILED)
            throw std::runtime_error("Cannot reserve the address range");
    }
    ~ReservedBytes() { ::munmap(m_data, m_size); }
    ReservedBytes(const ReservedBytes&) = delete;
    ReservedBytes& operator=(const ReservedBytes&) = delete;

    const char* Data() const noexcept { return static_cast<const char*>(m_data); }
    std::size_t Size() const noexcept { return m_size; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace ZrTesting
