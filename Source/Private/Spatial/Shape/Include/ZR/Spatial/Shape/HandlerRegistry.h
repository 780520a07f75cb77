#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace ZR::Spatial::Shape {

// Handlers registered under keys of the caller's choice, invoked in key order.
// Registration and invocation may run on different threads: an invocation runs the
// handlers registered when it started, each exactly once, outside the registry's lock
// (so a handler may register or remove handlers). Invoking an empty handler raises
// std::bad_function_call.
template <class Signature>
class HandlerRegistry;

template <class R, class... Args>
class HandlerRegistry<R(Args...)> {
public:
    using Handler = std::function<R(Args...)>;

    void Add(std::uint64_t key, Handler handler) {
        std::lock_guard guard(m_mutex);
        m_handlers[key] = std::move(handler);
        m_count.store(m_handlers.size(), std::memory_order_release);
    }

    bool Remove(std::uint64_t key) {
        std::lock_guard guard(m_mutex);
        const bool removed = m_handlers.erase(key) != 0;
        m_count.store(m_handlers.size(), std::memory_order_release);
        return removed;
    }

    void Clear() {
        std::lock_guard guard(m_mutex);
        m_handlers.clear();
        m_count.store(0, std::memory_order_release);
    }

    bool Empty() const noexcept { return m_count.load(std::memory_order_acquire) == 0; }

    // Calls every handler; for handlers with a bool result, the AND of all answers
    // (every handler is called even after one refused).
    R Invoke(Args... args) const {
        if constexpr (std::is_void_v<R>) {
            if (Empty())
                return;
            for (const Handler& handler : Snapshot())
                handler(args...);
        } else {
            bool all = true;
            if (Empty())
                return all;
            for (const Handler& handler : Snapshot())
                all = static_cast<bool>(handler(args...)) && all;
            return all;
        }
    }

private:
    std::vector<Handler> Snapshot() const {
        std::lock_guard guard(m_mutex);
        std::vector<Handler> handlers;
        handlers.reserve(m_handlers.size());
        for (const auto& entry : m_handlers)
            handlers.push_back(entry.second);
        return handlers;
    }

    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Handler> m_handlers;
    std::atomic<std::size_t> m_count{0};
};

} // namespace ZR::Spatial::Shape
