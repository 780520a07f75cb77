// Test-only library: waits alertably with its own copy of the platform module.
#include <Core/Export.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <atomic>
#include <chrono>

// Waits alertably on an event of its own until the counter reaches the target or the time is up.
ZR_EXPORT bool ThreadingModuleB_WaitForCount(std::atomic<int>* counter, int target, std::uint32_t timeoutMs) {
    namespace Helpers = Platform::Windows::Threading::ThreadHelpers;
    Platform::Threading::AlertableEvent never;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (counter->load() < target) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        Helpers::WaitForSingleObject(never, 50, true, false);
    }
    return true;
}
