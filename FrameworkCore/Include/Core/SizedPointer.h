#pragma once

#include <cstddef>

namespace Core {

// A block of memory handed across an interface: its address and its size in bytes.
struct SizedPointer {
    const void* Data;
    std::size_t Size;
};

} // namespace Core
