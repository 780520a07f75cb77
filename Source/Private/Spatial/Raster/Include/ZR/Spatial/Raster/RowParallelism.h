#pragma once

#include <cstddef>
#include <functional>

namespace ZR::Spatial::Raster {

// Threads that the row loops of plane extraction and visualisation, and the parallel
// work of gap filling and reprojection, may use (the calling thread included): the hardware concurrency unless limited
// by SetRowParallelism. Tests and benchmarks limit it; 0 restores the hardware concurrency.
unsigned GetRowParallelism() noexcept;
void SetRowParallelism(unsigned threads) noexcept;

// Calls body(row) for every row in [0, rows) exactly once, in contiguous chunks on the
// process's shared pool and the calling thread. Rows must not depend on each other.
void ForEachRow(std::size_t rows, const std::function<void(std::size_t)>& body);

} // namespace ZR::Spatial::Raster
