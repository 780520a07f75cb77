#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace ZR::Database::impl {

// The statements of a connection's runs and the cancels asked for them. The worker
// brackets each item's statements with Enter and Leave. A cancel reaches the connection
// only while an item of the run it was asked for runs, once per item; while it is on its
// way, the worker neither moves past the item's end nor begins another. The server handles
// a cancel apart from the session: once it has taken the request (Send returns then), an
// item that ended meanwhile leaves nothing that could stop the next.
template <class Handle>
class StatementGate : public std::enable_shared_from_this<StatementGate<Handle>> {
public:
    using Action = std::function<void(const Handle&)>;

    // Send stops, from any thread, what runs on the connection; Settle, on the worker as
    // the cancelled item leaves, readies the connection for the next (either may be empty).
    explicit StatementGate(Action send, Action settle = {}) : m_send(std::move(send)), m_settle(std::move(settle)) {}

    // Starts a run through start (the connection's StartRun) as the next of the runs posted
    // to the worker, which takes posts in order: the run's number is set there just before
    // the run. While start runs, Canceller hands out the cancel of this run.
    template <class Worker, class Start>
    auto Post(const Worker& worker, bool connected, Start&& start) {
        std::lock_guard posting(m_posting);
        if (connected && !worker.IsEmpty()) {
            const std::uint64_t run = ++m_posted;
            worker->PostVoid([gate = this->shared_from_this(), run] { gate->BeginRun(run); });
        }
        return start();
    }

    // The cancel of the run being posted (called inside Post's start).
    std::function<void()> Canceller() {
        return [gate = this->shared_from_this(), run = m_posted] { gate->Cancel(run); };
    }

    // On the worker, before the items of the run: the run whose items follow.
    void BeginRun(std::uint64_t run) {
        std::lock_guard lock(m_mutex);
        m_run = run;
    }

    void Enter(Handle connection) {
        std::unique_lock lock(m_mutex);
        m_settled.wait(lock, [this] { return !m_sending; });
        m_running = std::move(connection);
        m_sent = false;
    }

    // After the item's results or errors have been read and its transaction ended.
    void Leave() noexcept {
        Handle ended{};
        bool sent = false;
        {
            std::unique_lock lock(m_mutex);
            m_settled.wait(lock, [this] { return !m_sending; });
            std::swap(ended, m_running);
            sent = m_sent;
            m_sent = false;
        }
        if (sent && m_settle && ended) {
            try {
                m_settle(ended);
            } catch (...) {
                // A connection that cannot be readied fails its next statement itself.
            }
        }
    }

    // Any thread: cancels the item running for the run, if one is.
    void Cancel(std::uint64_t run) {
        Handle connection{};
        {
            std::lock_guard lock(m_mutex);
            if (run != m_run || !m_running || m_sent)
                return;
            m_sending = true;
            m_sent = true;
            connection = m_running;
        }
        if (m_send)
            m_send(connection);
        {
            std::lock_guard lock(m_mutex);
            m_sending = false;
        }
        m_settled.notify_all();
    }

    // Whether a cancel was sent for the item running now.
    bool WasCancelled() {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

private:
    const Action m_send;
    const Action m_settle;
    // Runs are numbered as they are posted; the number of the run being posted.
    std::mutex m_posting;
    std::uint64_t m_posted = 0;
    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::uint64_t m_run = 0;
    // The connection an item of the run runs on, while it runs.
    Handle m_running{};
    // A cancel was sent for the running item.
    bool m_sent = false;
    // A cancel is on its way to the server.
    bool m_sending = false;
};

} // namespace ZR::Database::impl
