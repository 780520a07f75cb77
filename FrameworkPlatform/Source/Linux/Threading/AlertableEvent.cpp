#include <Platform/AppResult.h>
#include <Platform/Threading/AlertableEvent.h>

#include <stdexcept>

namespace Platform::Threading {

AlertableEvent::~AlertableEvent() { ZRSystem_DestroyEvent(reinterpret_cast<ZRSystem_Event*>(m_state.load() & ~SetBit)); }

ZRSystem_Event* AlertableEvent::GetHandle() const {
    std::uintptr_t state = m_state.load();
    if ((state & ~SetBit) != 0)
        return reinterpret_cast<ZRSystem_Event*>(state & ~SetBit);
    ZRSystem_Event* created = ZRSystem_CreateEvent();
    if (created == nullptr) {
        Platform::Logger::AppResult failed(Platform::Logger::LevelFatal,
                                           "Platform::Threading::AlertableEvent::AlertableEvent", __FILE__, __LINE__,
                                           "Failed to create event!");
        Platform::Logger::LogStackTrace();
        throw std::runtime_error("Failed to create event!");
    }
    const auto address = reinterpret_cast<std::uintptr_t>(created);
    for (;;) {
        if ((state & ~SetBit) != 0) {
            // Another waiter published its event first.
            ZRSystem_DestroyEvent(created);
            return reinterpret_cast<ZRSystem_Event*>(state & ~SetBit);
        }
        // Set before publication: that setter saw no system event, so this one is set here.
        if ((state & SetBit) != 0)
            ZRSystem_SetEvent(created);
        if (m_state.compare_exchange_weak(state, state | address))
            return created;
    }
}

} // namespace Platform::Threading
