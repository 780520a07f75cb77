#include <Platform/AppResult.h>
#include <Platform/Threading/AlertableEvent.h>

#include <stdexcept>

namespace Platform::Threading {

AlertableEvent::~AlertableEvent() { ZRSystem_DestroyEvent(m_event.load()); }

ZRSystem_Event* AlertableEvent::GetHandle() const {
    if (ZRSystem_Event* existing = m_event.load())
        return existing;
    ZRSystem_Event* created = ZRSystem_CreateEvent();
    if (created == nullptr) {
        Platform::Logger::AppResult failed(Platform::Logger::LevelFatal,
                                           "Platform::Threading::AlertableEvent::AlertableEvent", __FILE__, __LINE__,
                                           "Failed to create event!");
        Platform::Logger::LogStackTrace();
        throw std::runtime_error("Failed to create event!");
    }
    ZRSystem_Event* expected = nullptr;
    if (!m_event.compare_exchange_strong(expected, created)) {
        ZRSystem_DestroyEvent(created);
        created = expected;
    }
    // Set before the system event was published: the setter did not see it.
    if (m_set.load())
        ZRSystem_SetEvent(created);
    return created;
}

} // namespace Platform::Threading
