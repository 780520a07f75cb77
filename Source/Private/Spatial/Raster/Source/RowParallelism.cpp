/*
 * Keeps one process-wide thread limit for row loops, read afresh at each ForEachRow call; 0, the
 * initial value, means the hardware's thread count.
 */
#include <ZR/Spatial/Raster/RowParallelism.h>

#include <Platform/Threading/ParallelFor.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace ZR::Spatial::Raster {

namespace {

std::atomic<unsigned> g_rowParallelism{0};

} // namespace

unsigned GetRowParallelism() noexcept {
    const unsigned limit = g_rowParallelism.load(std::memory_order_relaxed);
    if (limit != 0)
        return limit;
    // hardware_concurrency may return 0 when the count is unknown, so at least 1 is returned.
    return std::max(1u, std::thread::hardware_concurrency());
}

void SetRowParallelism(unsigned threads) noexcept { g_rowParallelism.store(threads, std::memory_order_relaxed); }

void ForEachRow(std::size_t rows, const std::function<void(std::size_t)>& body) {
    Platform::Threading::ParallelFor(rows, GetRowParallelism(), body);
}

} // namespace ZR::Spatial::Raster
