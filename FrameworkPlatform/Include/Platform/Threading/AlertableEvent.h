#pragma once

#include <Outside/System/ThreadContext.h>

#include <atomic>

namespace Platform::Threading {

// Manual-reset event, created not set. The system event behind it is made only
// when somebody waits, so an event that is only set costs no allocation.
class AlertableEvent {
public:
    AlertableEvent() = default;
    ~AlertableEvent();
    AlertableEvent(const AlertableEvent&) = delete;
    AlertableEvent& operator=(const AlertableEvent&) = delete;

    void Set() noexcept {
        m_set.store(true);
        if (ZRSystem_Event* event = m_event.load())
            ZRSystem_SetEvent(event);
    }
    bool IsSet() const noexcept { return m_set.load(); }
    // The system event for a wait; fails by exception when it cannot be created.
    ZRSystem_Event* GetHandle() const;

private:
    mutable std::atomic<ZRSystem_Event*> m_event{nullptr};
    std::atomic<bool> m_set{false};
};

} // namespace Platform::Threading
