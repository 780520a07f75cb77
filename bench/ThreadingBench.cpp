// Posting to threads against a bare mutex + condition variable + deque.
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

namespace Helpers = Platform::Windows::Threading::ThreadHelpers;
// Times handing work to another thread in two ways: through the platform's worker and dispatcher,
// and through BareQueue, whose one thread takes functions off a locked deque. The posting
// benchmarks send a million tiny functions per iteration and wait for the last one, while the
// ping-pong ones wait for an answer after each post. The posted work captures locals by reference,
// so an iteration has to wait for it before those locals go out of scope. The final benchmark
// creates and completes a task on the calling thread alone.
constexpr int PostCount = 1000000;

// The baseline: one consumer thread over a locked deque of functions.
class BareQueue {
public:
    BareQueue() : m_thread([this] { Run(); }) {}
    ~BareQueue() {
        // An empty function is the stop signal. It queues behind work already posted, so that work
        // still runs before the join returns.
        Post({});
        m_thread.join();
    }
    void Post(std::function<void()> work) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(work));
        }
        m_condition.notify_one();
    }

private:
    void Run() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                // The predicate covers both a spurious wake-up and a post made before this thread
                // began to wait.
                m_condition.wait(lock, [this] { return !m_queue.empty(); });
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (!work)
                return;
            // Run with the mutex released, so posters are not held up and the work may itself call
            // Post.
            work();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::function<void()>> m_queue;
    // Declared last because members are initialised in this order: Run uses the mutex, condition
    // and deque as soon as the thread starts.
    std::thread m_thread;
};

// The counter that the posted work bumps, on a cache line of its own: on the posting
// thread's stack it would share a line with the poster's temporaries, depending on
// where the stack happens to start, and the run would measure that instead.
struct alignas(64) DoneCounter {
    std::atomic<int> Value{0};
};

void BM_PostToWorker(benchmark::State& state) {
    auto worker = Platform::Threading::CreateThreadWorker("Bench worker", true, Helpers::Infinite);
    for (auto _ : state) {
        DoneCounter counter;
        std::atomic<int>& done = counter.Value;
        Platform::Threading::AsyncTask last;
        for (int i = 0; i < PostCount; ++i)
            last = worker->Post([&done] { done.fetch_add(1, std::memory_order_relaxed); });
        last.Wait(-1);
        benchmark::DoNotOptimize(done.load());
    }
    state.SetItemsProcessed(state.iterations() * PostCount);
}
// Real time, since the posted work runs on another thread, whose CPU time the default timer leaves
// out.
BENCHMARK(BM_PostToWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PostToBareQueue(benchmark::State& state) {
    BareQueue queue;
    for (auto _ : state) {
        DoneCounter counter;
        std::atomic<int>& done = counter.Value;
        std::mutex mutex;
        std::condition_variable finished;
        bool last = false;
        // One short of PostCount, as the function posted after the loop makes up the number. With
        // a single consumer in FIFO order, that one runs after the other 999,999 have finished.
        for (int i = 0; i < PostCount - 1; ++i)
            queue.Post([&done] { done.fetch_add(1, std::memory_order_relaxed); });
        queue.Post([&] {
            std::lock_guard lock(mutex);
            last = true;
            // Notified under the mutex, so the waiter cannot leave the scope and destroy the
            // condition during this call.
            finished.notify_one();
        });
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return last; });
        benchmark::DoNotOptimize(done.load());
    }
    state.SetItemsProcessed(state.iterations() * PostCount);
}
BENCHMARK(BM_PostToBareQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

// One round trip: post to the worker, which posts back to this thread's dispatcher.
void BM_PingPong(benchmark::State& state) {
    auto worker = Platform::Threading::CreateThreadWorker("Bench pong", true, Helpers::Infinite);
    auto home = Platform::Threading::CreateThreadDispatcher();
    for (auto _ : state) {
        Platform::Threading::AlertableEvent returned;
        worker->Post([&] { home->Post([&] { returned.Set(); }); });
        // The wait must let the dispatcher's function run on this thread, as that function is what
        // sets the event.
        Helpers::WaitForSingleObject(returned, Helpers::Infinite, true, false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingPong)->UseRealTime();

void BM_PingPongBare(benchmark::State& state) {
    BareQueue other;
    std::mutex mutex;
    std::condition_variable condition;
    bool returned = false;
    for (auto _ : state) {
        {
            // Reset before the post: a later reset could wipe out the answer, and a leftover true
            // would end the wait at once.
            std::lock_guard lock(mutex);
            returned = false;
        }
        other.Post([&] {
            std::lock_guard lock(mutex);
            returned = true;
            condition.notify_one();
        });
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return returned; });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingPongBare)->UseRealTime();

void BM_TaskCreateAndComplete(benchmark::State& state) {
    Data::Variant value(1);
    for (auto _ : state) {
        auto task = Core::Ptr<Platform::Interfaces::IAsyncTask>::Adopt(new Platform::Threading::impl::AsyncTaskImpl());
        Platform::Threading::Complete(task, value);
        benchmark::DoNotOptimize(task->IsCompleted());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaskCreateAndComplete);

} // namespace
