#pragma once

#include <Platform/Threading/AlertableEvent.h>

#include <cstdint>

namespace Platform::Windows::Threading::ThreadHelpers {

inline constexpr std::uint32_t Infinite = ZRSYSTEM_INFINITE;

// True when the event was set within the timeout. An alertable wait runs the work
// posted to the calling thread and its timers while it waits; one deadline holds
// across all passes. processMessages also ends passes for the thread's input source.
bool WaitForSingleObject(const Platform::Threading::AlertableEvent& event, std::uint32_t timeoutMs, bool alertable,
                         bool processMessages);

// Full name in the caller's keeping; the system gets the first 15 bytes.
void SetThreadName(void* threadHandle, const char* name);

} // namespace Platform::Windows::Threading::ThreadHelpers
