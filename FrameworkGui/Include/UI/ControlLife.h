#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace UI::Internal {

// Shared by a control and the registry entries of its window: a control released on
// another thread marks itself gone before its members go and waits for the handlers
// running on the window's thread; a handler starts only while the control is alive.
// The lock is held only to change the marks, never while a handler runs, so handlers
// that send to other windows take no locks in between.
struct ControlLife {
    std::atomic<bool> Alive{true};

    // A handler starts (false: the control is gone); nested handlers of one thread count up.
    bool Enter() {
        std::unique_lock lock(m_mutex);
        const std::thread::id me = std::this_thread::get_id();
        m_idle.wait(lock, [&] { return m_busy == 0 || m_thread == me; });
        if (!Alive.load())
            return false;
        m_thread = me;
        ++m_busy;
        return true;
    }
    void Leave() {
        std::lock_guard lock(m_mutex);
        if (--m_busy == 0) {
            m_thread = {};
            m_idle.notify_all();
        }
    }
    // Marks the control gone, after the handlers of other threads have returned.
    void End() {
        std::unique_lock lock(m_mutex);
        const std::thread::id me = std::this_thread::get_id();
        m_idle.wait(lock, [&] { return m_busy == 0 || m_thread == me; });
        Alive.store(false);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_busy = 0;
    std::thread::id m_thread;
};

// Runs one handler inside a control's life.
class LifeScope {
public:
    explicit LifeScope(ControlLife* life) : m_life(life), m_entered(life == nullptr || life->Enter()) {}
    ~LifeScope() {
        if (m_life != nullptr && m_entered)
            m_life->Leave();
    }
    LifeScope(const LifeScope&) = delete;
    LifeScope& operator=(const LifeScope&) = delete;
    bool Entered() const { return m_entered; }

private:
    ControlLife* m_life;
    bool m_entered;
};

} // namespace UI::Internal
