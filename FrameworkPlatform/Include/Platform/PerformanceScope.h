#pragma once

// A timed scope that writes one performance line to the application logger when it ends,
// also while an exception passes through it.

#include <Core/LogRecord.h>

#include <cstdint>
#include <string>

namespace Platform::Logger {

// The level word of performance lines; the logger writes them in its green (0x00ED00).
inline constexpr std::int32_t LevelPerformance = 0xED00;

class PerformanceScope {
public:
    // A labelled scope at a source position: "[Performance] %s (%f ms) [%s]::(%d)" with the
    // label, the elapsed milliseconds, the function name and the line.
    PerformanceScope(std::string label, const char* function, const char* file, std::int32_t line);
    // A measured operation of a group: wall time, the processor time of the calling thread
    // (of the whole process when perProcess is set), cycles and the process's input and
    // output, in the line of Core::PerformanceStopwatch.
    PerformanceScope(std::string group, std::string tag, bool perProcess);
    PerformanceScope(const PerformanceScope&) = delete;
    PerformanceScope& operator=(const PerformanceScope&) = delete;
    ~PerformanceScope();

private:
    struct Sample {
        std::int64_t WallNs = 0;
        std::int64_t CpuNs = 0;
        unsigned long long Cycles = 0;
        std::uint64_t Read = 0;
        std::uint64_t Written = 0;
    };
    static Sample Take(bool measured, bool perProcess) noexcept;

    bool m_measured;
    bool m_perProcess = false;
    std::string m_label; // the label, or the tag of a measured scope
    std::string m_group;
    std::string m_function;
    std::string m_file;
    std::int32_t m_line = 0;
    Sample m_start;
};

} // namespace Platform::Logger
