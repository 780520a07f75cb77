#include <Platform/AppResult.h>
#include <Platform/Threading/Threading.h>

#include <Outside/System/ThreadContext.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace Platform::Threading::impl {

namespace {

// How long a thread that finished a function looks for the next before it sleeps: a
// wake-up costs the poster a system call and the woken thread its scheduling.
constexpr std::chrono::microseconds SpinTime{20};
constexpr std::chrono::microseconds YieldTime{30};

// What a queued or idle function throws is logged; the pool thread goes on.
void RunLogged(const std::function<void()>& function) noexcept {
    using namespace Platform::Logger;
    try {
        function();
    } catch (const std::exception& e) {
        AppResult(LevelError, "Platform::Threading::impl::ThreadPoolImpl::Loop", __FILE__, __LINE__,
                  "Exception: %s [Tid: %d]", e.what(), static_cast<int>(ZRSystem_GetCurrentThreadId()));
    } catch (...) {
        AppResult(LevelError, "Platform::Threading::impl::ThreadPoolImpl::Loop", __FILE__, __LINE__,
                  "Unknown Exception! [Tid: %d]", static_cast<int>(ZRSystem_GetCurrentThreadId()));
    }
}

} // namespace

ThreadPoolImpl::ThreadPoolImpl(int threadCount) {
    if (threadCount < 0)
        throw std::length_error("vector too long");
    m_threadIds.assign(static_cast<std::size_t>(threadCount), 0);
    m_threads.reserve(static_cast<std::size_t>(threadCount));
    for (std::size_t i = 0; i < static_cast<std::size_t>(threadCount); ++i)
        m_threads.emplace_back(&ThreadPoolImpl::Loop, this, i);
}

ThreadPoolImpl::~ThreadPoolImpl() {
    {
        std::lock_guard lock(m_queueMutex);
        m_running = false;
    }
    m_queueCondition.notify_all();
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void ThreadPoolImpl::Enqueue(std::function<void()> function) {
    bool sleeping = false;
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(function));
        m_queued.fetch_add(1, std::memory_order_release);
        m_pending.fetch_add(1);
        sleeping = m_sleepers != 0;
    }
    // A thread still looking takes it without a wake-up.
    if (sleeping)
        m_queueCondition.notify_one();
}

bool ThreadPoolImpl::AwaitQueued() const noexcept {
    // A few tens of microseconds, pausing, then yielding to whatever else wants the processor.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (int round = 1;; ++round) {
        if (m_queued.load(std::memory_order_acquire) != 0)
            return true;
        if (round % 32 == 0) {
            const Clock::duration spent = Clock::now() - start;
            if (spent > SpinTime + YieldTime)
                return false;
            if (spent > SpinTime)
                std::this_thread::yield();
        }
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
}

void ThreadPoolImpl::RunWhenIdle(std::function<void()> function) {
    std::lock_guard lock(m_idleListMutex);
    if (m_pending.load() != 0)
        m_idleFunctions.push_back(std::move(function));
    else
        RunLogged(function);
}

std::vector<std::int32_t> ThreadPoolImpl::GetThreadIds() const {
    std::unique_lock lock(m_startMutex);
    m_startCondition.wait(lock, [this] { return m_startedThreads == m_threadIds.size(); });
    return m_threadIds;
}

void ThreadPoolImpl::Loop(std::size_t index) {
    {
        std::lock_guard lock(m_startMutex);
        m_threadIds[index] = static_cast<std::int32_t>(ZRSystem_GetCurrentThreadId());
        ++m_startedThreads;
    }
    m_startCondition.notify_all();
    for (;;) {
        std::function<void()> function;
        {
            std::unique_lock lock(m_queueMutex);
            if (!m_running)
                return;
            if (m_queue.empty()) {
                lock.unlock();
                AwaitQueued();
                lock.lock();
            }
            ++m_sleepers;
            m_queueCondition.wait(lock, [this] { return !m_queue.empty() || !m_running; });
            --m_sleepers;
            if (!m_running && m_queue.empty())
                return;
            function = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued.fetch_sub(1, std::memory_order_relaxed);
        }
        RunLogged(function);
        function = nullptr;
        if (m_pending.fetch_sub(1) - 1 == 0) {
            std::lock_guard idleLock(m_idleMutex);
            m_idleCondition.notify_all();
            std::vector<std::function<void()>> idle;
            {
                // Work queued since this thread found the pool idle (while another thread
                // held the idle mutex) runs first: the thread that finishes it takes the
                // idle functions, which may have been added for that work.
                std::lock_guard listLock(m_idleListMutex);
                if (m_pending.load() == 0)
                    idle.swap(m_idleFunctions);
            }
            for (const auto& each : idle)
                RunLogged(each);
        }
    }
}

} // namespace Platform::Threading::impl
