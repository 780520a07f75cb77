#pragma once

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Core {

// Measures one operation: wall time, process CPU time, cycles and IO, logged in one
// performance line when the stopwatch ends (also while a failure unwinds).
class PerformanceStopwatch {
public:
    // The logger's level word of performance lines.
    static constexpr std::int32_t LevelWord = 0xED00;

    PerformanceStopwatch(std::string tag, std::string group)
        : m_tag(std::move(tag)), m_group(std::move(group)), m_start(Take()) {}
    PerformanceStopwatch(const PerformanceStopwatch&) = delete;
    PerformanceStopwatch& operator=(const PerformanceStopwatch&) = delete;

    ~PerformanceStopwatch() {
        try {
            const Sample end = Take();
            const double wallMs = static_cast<double>(end.wallNs - m_start.wallNs) / 1e6;
            const double cpuMs = static_cast<double>(end.cpuNs - m_start.cpuNs) / 1e6;
            const unsigned long long cycles = end.cycles - m_start.cycles;
            const std::string line = StringFormat(
                "[Performance] %s (Time: %f ms, CpuTime: %f ms, CpuCycles: %llu, IO Read: %s, IO Write: %s) [%s]::(%d)",
                m_tag.c_str(), wallMs, cpuMs, cycles, SizeText(end.read - m_start.read).c_str(),
                SizeText(end.written - m_start.written).c_str(), m_group.c_str(), 0);
            Platform::Logger::Log(LevelWord, "Core::PerformanceStopwatch", "Core/PerformanceStopwatch.h", __LINE__,
                                  line.c_str());
        } catch (...) {
        }
    }

    // "%u B" below 1 KB, then KB, MB and GB with one decimal (units of 1024).
    static std::string SizeText(std::uint64_t bytes) {
        const double value = static_cast<double>(bytes);
        if (bytes < 1024)
            return StringFormat("%u B", static_cast<unsigned>(bytes));
        if (bytes < 1048576)
            return StringFormat("%.1f KB", value / 1024.0);
        if (bytes < 1073741824)
            return StringFormat("%.1f MB", value / 1048576.0);
        return StringFormat("%.1f GB", value / 1073741824.0);
    }

    // One reading of the clocks and counters: wall and CPU time (of the process, or of the
    // calling thread), the time-stamp counter and the bytes the process read and wrote.
    struct Sample {
        std::int64_t wallNs = 0;
        std::int64_t cpuNs = 0;
        unsigned long long cycles = 0;
        std::uint64_t read = 0;
        std::uint64_t written = 0;
    };

    static Sample Take(bool perProcess = true) noexcept {
        Sample sample;
        sample.wallNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        timespec cpu{};
        if (clock_gettime(perProcess ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
            sample.cpuNs = static_cast<std::int64_t>(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
#if defined(__x86_64__) || defined(__i386__)
        // The time-stamp counter: the closest cycle count without performance counters.
        sample.cycles = __rdtsc();
#endif
        // Bytes read and written by the process; absent where /proc hides them.
        if (std::FILE* io = std::fopen("/proc/self/io", "r")) {
            char key[32];
            unsigned long long value = 0;
            while (std::fscanf(io, "%31s %llu", key, &value) == 2) {
                const std::string name(key);
                if (name == "rchar:")
                    sample.read = value;
                else if (name == "wchar:")
                    sample.written = value;
            }
            std::fclose(io);
        }
        return sample;
    }

private:
    std::string m_tag;
    std::string m_group;
    Sample m_start;
};

} // namespace Core
