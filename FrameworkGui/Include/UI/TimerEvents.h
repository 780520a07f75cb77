#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace Platform::Windows::Threading::ThreadHelpers {

// The loop of a timer thread: runs the callback on this thread once at once and then
// every period, while the flag stays set (tested after every wake).
void DoTimerEvents(std::uint32_t periodMs, std::function<void()> callback, const std::atomic<bool>& running);

} // namespace Platform::Windows::Threading::ThreadHelpers
