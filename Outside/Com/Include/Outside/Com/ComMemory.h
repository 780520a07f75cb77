#pragma once

// Memory that one component allocates and another frees (texts handed out by the shell).

#include <cstddef>
#include <cstdlib>

inline void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes != 0 ? bytes : 1); }
inline void CoTaskMemFree(void* memory) { std::free(memory); }
