// Test-only library: makes dispatchers with its own copy of the platform module.
#include <Core/Export.h>
#include <Platform/Threading/Threading.h>

#include <atomic>

ZR_EXPORT Platform::Interfaces::IThread* ThreadingModuleA_CreateDispatcher() {
    return Platform::Threading::CreateThreadDispatcher().Detach();
}

// Posts one increment of the counter through the thread object.
ZR_EXPORT bool ThreadingModuleA_PostIncrement(Platform::Interfaces::IThread* thread, std::atomic<int>* counter) {
    auto* dispatcher = dynamic_cast<Platform::Threading::impl::ThreadDispatcher*>(thread);
    if (dispatcher == nullptr)
        return false;
    return !dispatcher->Post([counter] { counter->fetch_add(1); }).IsEmpty();
}
