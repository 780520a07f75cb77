/*
 * Runs an indexed body on several threads, under a program-wide limit where 0 leaves the number to
 * the hardware.
 */
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>

#include <Platform/Threading/ParallelFor.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace ZR::Spatial::Shape::Intersection {

namespace {

std::atomic<unsigned> g_parallelism{0};

} // namespace

unsigned GetParallelism() noexcept {
    // Relaxed order is enough, as the number guards no other data.
    const unsigned limit = g_parallelism.load(std::memory_order_relaxed);
    if (limit != 0)
        return limit;
    // hardware_concurrency may return 0, hence the minimum of one.
    return std::max(1u, std::thread::hardware_concurrency());
}

void SetParallelism(unsigned threads) noexcept { g_parallelism.store(threads, std::memory_order_relaxed); }

void ParallelForEach(std::size_t count, const std::function<void(std::size_t)>& body) {
    Platform::Threading::ParallelFor(count, GetParallelism(), body);
}

} // namespace ZR::Spatial::Shape::Intersection
