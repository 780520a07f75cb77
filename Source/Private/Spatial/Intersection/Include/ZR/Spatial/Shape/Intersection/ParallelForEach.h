#pragma once

#include <cstddef>
#include <functional>

namespace ZR::Spatial::Shape::Intersection {

// Threads a parallel loop may use (the calling thread included): the hardware
// concurrency unless limited by SetParallelism. Benchmarks and tests limit it.
unsigned GetParallelism() noexcept;
// 0 restores the hardware concurrency.
void SetParallelism(unsigned threads) noexcept;

// Calls body(i) for every i in [0, count) exactly once. The range is cut into
// contiguous chunks that worker threads and the calling thread work off; with one
// thread or fewer than two elements the calling thread runs them in order. Returns
// when every element is done. The first exception thrown by any body is rethrown
// here after all threads have stopped; elements not yet started are skipped.
void ParallelForEach(std::size_t count, const std::function<void(std::size_t)>& body);

} // namespace ZR::Spatial::Shape::Intersection
