#pragma once

#include <Platform/Threading/Threading.h>

#include <cstddef>
#include <functional>

namespace Platform::Threading {

// The process's pool for parallel loops and pipelines: one thread fewer than the
// hardware has (at least one), made on first use and kept until the process ends.
impl::ThreadPoolImpl& SharedThreadPool();
// The shared pool's thread count.
unsigned SharedThreadPoolSize() noexcept;

// Calls body(i) for every i in [0, count) exactly once, on at most `threads` threads:
// the calling thread and helpers queued on the shared pool work off contiguous chunks.
// The caller waits only for chunks that another thread has started, never for a helper
// to start, so a loop nested in a pool thread's chunk cannot block the pool. With one
// thread or fewer than two elements the calling thread runs them in order. The first
// exception thrown by any body is rethrown after every started chunk has ended;
// elements not yet started are skipped.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& body);

} // namespace Platform::Threading
