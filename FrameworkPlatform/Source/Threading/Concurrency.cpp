#include <Platform/Threading/Concurrency.h>

#include <chrono>
#include <deque>
#include <stdexcept>
#include <thread>

namespace Concurrency {

namespace details {

struct TaskState {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::exception_ptr Error;
};

} // namespace details

namespace {

// The default scheduler: queued functions run in arrival order on pooled threads. A
// thread is added whenever every thread is busy, since task bodies block on the user
// interface thread; threads idle for a while end.
class Scheduler {
public:
    void Schedule(std::function<void()> function) {
        std::unique_lock lock(m_mutex);
        m_queue.push_back(std::move(function));
        if (m_idle >= m_queue.size()) {
            m_wake.notify_one();
            return;
        }
        lock.unlock();
        std::thread([this] { Loop(); }).detach();
    }

private:
    void Loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            const bool woken = m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return !m_queue.empty(); });
            --m_idle;
            if (!woken)
                return;
            std::function<void()> function = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            function();
            function = nullptr;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_idle = 0;
};

Scheduler& DefaultScheduler() {
    // Never destroyed: its detached threads may still wait on it while the process ends.
    static Scheduler* scheduler = new Scheduler();
    return *scheduler;
}

} // namespace

task create_task(std::function<void()> function) {
    if (!function)
        throw std::bad_function_call();
    auto state = std::make_shared<details::TaskState>();
    DefaultScheduler().Schedule([state, function = std::move(function)] {
        std::exception_ptr error;
        try {
            function();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(state->Mutex);
        state->Error = error;
        state->Finished = true;
        state->Done.notify_all();
    });
    return task(std::move(state));
}

bool task::is_done() const {
    if (m_state == nullptr)
        return false;
    std::lock_guard lock(m_state->Mutex);
    return m_state->Finished;
}

task_status task::wait() const {
    if (m_state == nullptr)
        throw std::invalid_argument("wait() cannot be called on a default constructed task.");
    std::unique_lock lock(m_state->Mutex);
    m_state->Done.wait(lock, [this] { return m_state->Finished; });
    return completed;
}

void task::get() const {
    wait();
    std::lock_guard lock(m_state->Mutex);
    if (m_state->Error)
        std::rethrow_exception(m_state->Error);
}

} // namespace Concurrency
