/*
 * Polling helpers with which the threading tests wait for a condition up to a time limit. The
 * choice between the two waits matters: PumpUntil lets work posted to the calling thread run,
 * while SpinUntil holds it back.
 */
#pragma once

#include "TestSupport.h"

#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace PlatformTests {

namespace Helpers = Platform::Windows::Threading::ThreadHelpers;

// Waits alertably (running posted work) until the condition holds; false after a generous limit.
inline bool PumpUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    // Nobody sets this event, so a wait ends after 20 ms or when posted work has run, and the
    // condition is tried again. A condition that stays false thus pumps for the whole limit.
    Platform::Threading::AlertableEvent never;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        Helpers::WaitForSingleObject(never, 20, true, false);
    }
    return true;
}

// Waits without running posted work until the condition holds.
inline bool SpinUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline bool ContainsLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace PlatformTests
