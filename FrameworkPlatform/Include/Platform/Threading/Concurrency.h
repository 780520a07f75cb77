#pragma once

// Tasks and cooperative cancellation in the names the framework's task machinery uses:
// a task runs a function on the process's default scheduler (a pool that grows while
// its threads are busy or blocked), a cancellation token tells a body that it should
// stop. Nothing is cancelled by force: a body polls its token.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace Concurrency {

namespace details {
struct CancellationState {
    std::atomic<bool> Cancelled{false};
};
struct TaskState;
} // namespace details

class cancellation_token {
public:
    // A token that is never cancelled.
    static cancellation_token none() { return cancellation_token(); }

    bool is_canceled() const noexcept {
        return m_state != nullptr && m_state->Cancelled.load(std::memory_order_acquire);
    }
    bool is_cancelable() const noexcept { return m_state != nullptr; }

private:
    friend class cancellation_token_source;
    cancellation_token() = default;
    explicit cancellation_token(std::shared_ptr<details::CancellationState> state) : m_state(std::move(state)) {}

    std::shared_ptr<details::CancellationState> m_state;
};

class cancellation_token_source {
public:
    cancellation_token_source() : m_state(std::make_shared<details::CancellationState>()) {}

    cancellation_token get_token() const { return cancellation_token(m_state); }
    // Safe from any thread; a token cancelled stays cancelled.
    void cancel() const noexcept { m_state->Cancelled.store(true, std::memory_order_release); }

private:
    std::shared_ptr<details::CancellationState> m_state;
};

enum task_status { not_complete = 0, completed = 1, canceled = 2 };

// The handle of a function running on the default scheduler. A default-made task holds none.
class task {
public:
    task() = default;

    // True once the function has returned or thrown.
    bool is_done() const;
    // Waits for the function; `completed` also when it threw (get rethrows that).
    task_status wait() const;
    // Waits, then rethrows what the function threw.
    void get() const;
    explicit operator bool() const noexcept { return m_state != nullptr; }

private:
    friend task create_task(std::function<void()> function);
    explicit task(std::shared_ptr<details::TaskState> state) : m_state(std::move(state)) {}

    std::shared_ptr<details::TaskState> m_state;
};

// Starts the function on the default scheduler.
task create_task(std::function<void()> function);

// A first-in first-out queue that any number of threads push to and pop from.
template <class T>
class concurrent_queue {
public:
    concurrent_queue() = default;
    concurrent_queue(const concurrent_queue&) = delete;
    concurrent_queue& operator=(const concurrent_queue&) = delete;

    void push(const T& value) {
        std::lock_guard lock(m_lock);
        m_items.push_back(value);
    }
    void push(T&& value) {
        std::lock_guard lock(m_lock);
        m_items.push_back(std::move(value));
    }
    // Moves the oldest item into the argument; false when the queue was empty.
    bool try_pop(T& destination) {
        std::lock_guard lock(m_lock);
        if (m_items.empty())
            return false;
        destination = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }
    bool empty() const {
        std::lock_guard lock(m_lock);
        return m_items.empty();
    }
    // A snapshot: other threads may change the queue right after.
    std::size_t unsafe_size() const {
        std::lock_guard lock(m_lock);
        return m_items.size();
    }
    void clear() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_lock);
            dropped.swap(m_items);
        }
    }

private:
    mutable std::mutex m_lock;
    std::deque<T> m_items;
};

} // namespace Concurrency
