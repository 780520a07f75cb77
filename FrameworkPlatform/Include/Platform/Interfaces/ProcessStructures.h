#pragma once

#include <cstdint>

namespace Platform::Interfaces::Structures {

// Input and output counters of a process.
struct _PROCESS_IO_COUNTERS {
    std::uint64_t ReadOperationCount;
    std::uint64_t WriteOperationCount;
    std::uint64_t OtherOperationCount;
    std::uint64_t ReadTransferCount;
    std::uint64_t WriteTransferCount;
    std::uint64_t OtherTransferCount;
};
static_assert(sizeof(_PROCESS_IO_COUNTERS) == 48);

} // namespace Platform::Interfaces::Structures
