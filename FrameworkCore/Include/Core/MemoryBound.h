#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace Core {

// The share of the machine's physical memory, in percent, that one read of outside input
// may hold, so that a large input is refused before the machine swaps: the setting
// "MemoryBoundPercent" of the program's settings file, half of the memory when it is not set.
inline constexpr const char* MemoryBoundSetting = "MemoryBoundPercent";
inline constexpr double DefaultMemoryBoundPercent = 50;

// The program hands the share it read to every library it loads, each of which holds
// process-wide state of its own, through this variable of its environment.
inline constexpr const char* MemoryBoundVariable = "ZR_MEMORY_BOUND_PERCENT";

inline bool IsMemoryBoundPercent(double percent) noexcept {
    return std::isfinite(percent) && percent > 0 && percent <= 100;
}

// Whether text is a share written as a number, the whole of it.
inline bool ParseMemoryBoundPercent(const char* text, double& percent) noexcept {
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, percent);
    return error == std::errc() && at == end && IsMemoryBoundPercent(percent);
}

// The share set, or the default when none (or none that is a share) is set.
inline double MemoryBoundPercent() noexcept {
    const char* text = std::getenv(MemoryBoundVariable);
    double percent = 0;
    return text != nullptr && ParseMemoryBoundPercent(text, percent) ? percent : DefaultMemoryBoundPercent;
}

// What is wrong with the share the environment sets, for a program that reads only the
// variable to refuse at its start; empty when the variable is unset or holds a share.
inline std::string MemoryBoundVariableProblem() {
    const char* text = std::getenv(MemoryBoundVariable);
    double percent = 0;
    if (text == nullptr || ParseMemoryBoundPercent(text, percent))
        return {};
    return std::string("The environment variable ") + MemoryBoundVariable +
           " must be a number above 0 and at most 100, not \"" + text + "\"";
}

// Sets the share for the process and the libraries it loads; call it before threads that
// read outside input start. One that is not a number above 0 and at most 100 is refused
// with std::invalid_argument naming the setting, and the share stays.
inline void SetMemoryBoundPercent(double percent) {
    if (!IsMemoryBoundPercent(percent))
        throw std::invalid_argument(std::string("The setting ") + MemoryBoundSetting +
                                    " must be a number above 0 and at most 100");
    if (percent == DefaultMemoryBoundPercent) {
        ::unsetenv(MemoryBoundVariable);
        return;
    }
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text - 1, percent);
    *end = '\0';
    ::setenv(MemoryBoundVariable, text, 1);
}

// The machine's physical memory in bytes, or 0 when the system does not tell.
inline std::uint64_t PhysicalMemoryBytes() noexcept {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// The bytes the share allows on this machine, or 0 when the system does not tell.
inline std::uint64_t MachineMemoryBound() noexcept {
    const double percent = MemoryBoundPercent();
    const std::uint64_t physical = PhysicalMemoryBytes();
    // Half exactly as before the share could be set.
    if (percent == DefaultMemoryBoundPercent)
        return physical / 2;
    return static_cast<std::uint64_t>(static_cast<long double>(physical) * percent / 100);
}

// A memory limit held to the share of the physical memory.
inline std::uint64_t MemoryBound(std::uint64_t limit) noexcept {
    const std::uint64_t machine = MachineMemoryBound();
    return machine == 0 ? limit : std::min(limit, machine);
}

// The share as a refusal names it: "half of this machine's memory", or the setting with
// its value.
inline std::string MemoryBoundName() {
    const double percent = MemoryBoundPercent();
    if (percent == DefaultMemoryBoundPercent)
        return "half of this machine's memory";
    char text[32];
    const std::string value(text, std::to_chars(text, text + sizeof text, percent).ptr);
    return std::string(MemoryBoundSetting) + " (" + value + " % of this machine's memory)";
}

} // namespace Core
