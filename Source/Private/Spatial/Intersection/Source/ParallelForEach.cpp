#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ZR::Spatial::Shape::Intersection {

namespace {

std::atomic<unsigned> g_parallelism{0};

} // namespace

unsigned GetParallelism() noexcept {
    const unsigned limit = g_parallelism.load(std::memory_order_relaxed);
    if (limit != 0)
        return limit;
    return std::max(1u, std::thread::hardware_concurrency());
}

void SetParallelism(unsigned threads) noexcept { g_parallelism.store(threads, std::memory_order_relaxed); }

void ParallelForEach(std::size_t count, const std::function<void(std::size_t)>& body) {
    const std::size_t threads = std::min<std::size_t>(GetParallelism(), count);
    if (threads < 2) {
        for (std::size_t i = 0; i < count; ++i)
            body(i);
        return;
    }

    // Several chunks per thread so uneven elements still balance.
    const std::size_t chunkCount = std::min(count, threads * 8);
    const std::size_t chunkSize = (count + chunkCount - 1) / chunkCount;
    std::atomic<std::size_t> nextChunk{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureMutex;

    auto work = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed))
                return;
            const std::size_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
            const std::size_t begin = chunk * chunkSize;
            if (begin >= count)
                return;
            const std::size_t end = std::min(count, begin + chunkSize);
            try {
                for (std::size_t i = begin; i < end; ++i)
                    body(i);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    };

    std::vector<std::jthread> workers;
    workers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    workers.clear(); // joins
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace ZR::Spatial::Shape::Intersection
