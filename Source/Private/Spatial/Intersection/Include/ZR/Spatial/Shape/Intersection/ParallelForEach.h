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
// contiguous chunks that threads of the process's shared pool and the calling thread
// work off; with one thread or fewer than two elements the calling thread runs them in
// order. Returns when every element is done; a loop nested in a body runs the same way
// and never waits for a pool thread to become free. The first exception thrown by any
// body is rethrown here after all started chunks have ended; elements not yet started
// are skipped.
void ParallelForEach(std::size_t count, const std::function<void(std::size_t)>& body);

} // namespace ZR::Spatial::Shape::Intersection
