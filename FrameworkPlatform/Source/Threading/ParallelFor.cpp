#include <Platform/Threading/ParallelFor.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace Platform::Threading {

namespace {

// One loop's state, shared with its helpers: a helper that starts after the loop has
// returned finds no chunk left and touches nothing else.
struct Loop {
    std::size_t count = 0;
    std::size_t chunkSize = 1;
    std::size_t chunks = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0; // chunks ended, under the mutex
    std::exception_ptr failure;

    // Claims and runs chunks until none is left.
    void Work() {
        for (;;) {
            const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks)
                return;
            std::exception_ptr thrown;
            if (!failed.load(std::memory_order_relaxed)) {
                const std::size_t begin = chunk * chunkSize;
                const std::size_t end = std::min(count, begin + chunkSize);
                try {
                    for (std::size_t i = begin; i < end; ++i)
                        (*body)(i);
                } catch (...) {
                    thrown = std::current_exception();
                    failed.store(true, std::memory_order_relaxed);
                }
            }
            std::lock_guard lock(mutex);
            if (thrown && !failure)
                failure = thrown;
            if (++done == chunks)
                finished.notify_all();
        }
    }
};

} // namespace

unsigned SharedThreadPoolSize() noexcept {
    static const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 1 ? hardware - 1 : 1u;
}

impl::ThreadPoolImpl& SharedThreadPool() {
    // Never released: pool threads may still be parked in their wait at exit.
    static impl::ThreadPoolImpl* pool = new impl::ThreadPoolImpl(static_cast<int>(SharedThreadPoolSize()));
    return *pool;
}

void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& body) {
    const std::size_t used = std::min<std::size_t>({threads, count, std::size_t{SharedThreadPoolSize()} + 1});
    if (used < 2) {
        for (std::size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    auto loop = std::make_shared<Loop>();
    loop->count = count;
    // Several chunks per thread so uneven elements still balance.
    loop->chunks = std::min(count, used * 8);
    loop->chunkSize = (count + loop->chunks - 1) / loop->chunks;
    loop->chunks = (count + loop->chunkSize - 1) / loop->chunkSize;
    loop->body = &body;

    impl::ThreadPoolImpl& pool = SharedThreadPool();
    for (std::size_t t = 1; t < used; ++t)
        pool.Enqueue([loop] { loop->Work(); });
    loop->Work();
    std::unique_lock lock(loop->mutex);
    // Every chunk is claimed now; the ones still running are on threads that run.
    loop->finished.wait(lock, [&] { return loop->done == loop->chunks; });
    if (loop->failure)
        std::rethrow_exception(loop->failure);
}

} // namespace Platform::Threading
