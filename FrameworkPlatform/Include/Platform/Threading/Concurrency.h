#pragma once

// Tasks and cooperative cancellation in the names the framework's task machinery uses:
// a task runs a function on the process's default scheduler (a pool that grows while
// its threads are busy or blocked), a cancellation token tells a body that it should
// stop. Nothing is cancelled by force: a body polls its token.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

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

} // namespace Concurrency
