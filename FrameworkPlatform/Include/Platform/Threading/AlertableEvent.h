#pragma once

#include <Outside/System/ThreadContext.h>

#include <atomic>
#include <cstdint>

namespace Platform::Threading {

// Manual-reset event, created not set. The system event behind it is made only
// when somebody waits, so an event that is only set costs no allocation.
//
// A waiter may destroy the event as soon as it sees it set, while the setter is
// still inside Set. So the set flag and the system event share one atomic word:
// Set reads the system event in the same step that sets the flag and touches
// nothing of this object afterwards; and once a system event exists, only that
// event tells a waiter that the object is set, so no waiter can return before
// the setter is done with it.
class AlertableEvent {
public:
    AlertableEvent() = default;
    ~AlertableEvent();
    AlertableEvent(const AlertableEvent&) = delete;
    AlertableEvent& operator=(const AlertableEvent&) = delete;

    void Set() noexcept {
        const std::uintptr_t before = m_state.fetch_or(SetBit);
        if ((before & SetBit) == 0 && (before & ~SetBit) != 0)
            ZRSystem_SetEvent(reinterpret_cast<ZRSystem_Event*>(before & ~SetBit));
    }
    bool IsSet() const noexcept {
        const std::uintptr_t state = m_state.load();
        if ((state & SetBit) == 0)
            return false;
        ZRSystem_Event* event = reinterpret_cast<ZRSystem_Event*>(state & ~SetBit);
        return event == nullptr || ZRSystem_IsEventSet(event) != 0;
    }
    // The system event for a wait; fails by exception when it cannot be created.
    ZRSystem_Event* GetHandle() const;

private:
    static constexpr std::uintptr_t SetBit = 1; // system events are at least 2-aligned

    // The system event (or 0) with SetBit.
    mutable std::atomic<std::uintptr_t> m_state{0};
};

} // namespace Platform::Threading
