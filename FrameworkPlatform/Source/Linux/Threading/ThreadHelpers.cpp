/*
 * Waits for an event with a time limit, optionally letting work posted to the waiting thread run
 * meanwhile, and sets thread names. An alertable wait may wake many times before the event is set,
 * so it loops against one fixed deadline. Failures and exceptions are logged and come back as
 * false, just like a timeout.
 */
#include <Platform/AppResult.h>
#include <Platform/RichError.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <chrono>
#include <cstring>

namespace Platform::Windows::Threading::ThreadHelpers {

namespace {
constexpr const char* WaitFunction = "Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject";
}

bool WaitForSingleObject(const Platform::Threading::AlertableEvent& event, std::uint32_t timeoutMs, bool alertable,
                         bool processMessages) {
    using namespace Platform::Logger;
    try {
        // A plain wait cannot be interrupted by posted work, so one call is enough; whatever is
        // not a signalled event gives false.
        if (!alertable)
            return ZRSystem_Wait(event.GetHandle(), timeoutMs, 0) == ZRSYSTEM_WAIT_OBJECT;

        // One deadline for every pass: posted work does not extend the wait.
        using Clock = std::chrono::steady_clock;
        const bool infinite = timeoutMs == Infinite;
        // For an infinite wait the deadline is just the current time and is never consulted.
        const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
        const std::uint32_t flags = ZRSYSTEM_WAIT_ALERTABLE | (processMessages ? ZRSYSTEM_WAIT_INPUTAVAILABLE : 0u);
        for (;;) {
            std::uint32_t remaining = Infinite;
            if (!infinite) {
                // Rounded up, so that 0.4 ms left waits 1 ms instead of becoming a zero wait
                // before the deadline. With a limit of 100 ms and a wake-up after 30 ms, the next
                // pass waits about 70 ms.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                remaining = left > 0 ? static_cast<std::uint32_t>(left) : 0u;
            }
            const std::uint32_t result = ZRSystem_Wait(event.GetHandle(), remaining, flags);
            switch (result) {
            case ZRSYSTEM_WAIT_OBJECT:
                return true;
            case ZRSYSTEM_WAIT_TIMEOUT:
                return false;
            case ZRSYSTEM_WAIT_FAILED: {
                const std::int32_t code = Platform::Windows::GetLastError();
                AppResult failed(LevelError, WaitFunction, __FILE__, __LINE__, "Wait failed! [%d]: %s", code,
                                 std::strerror(code));
                return false;
            }
            default:
                // Posted work ran, or input is waiting (the input source handles itself).
                if (!infinite && Clock::now() >= deadline)
                    return event.IsSet();
                break;
            }
        }
    } catch (...) {
        AppResult failed(LevelError, WaitFunction, __FILE__, __LINE__, "Unknown SEH Exception! [Tid: %d]",
                         static_cast<int>(ZRSystem_GetCurrentThreadId()));
        return false;
    }
}

void SetThreadName(void* threadHandle, const char* name) {
    if (threadHandle == nullptr || name == nullptr)
        return;
    ZRSystem_SetThreadName(static_cast<ZRSystem_Thread*>(threadHandle), name);
}

} // namespace Platform::Windows::Threading::ThreadHelpers
