#include <Platform/PerformanceScope.h>

#include <Core/PerformanceStopwatch.h>
#include <Core/StringFormat.h>

#include <chrono>
#include <utility>

namespace Platform::Logger {

PerformanceScope::PerformanceScope(std::string label, const char* function, const char* file, std::int32_t line)
    : m_measured(false), m_label(std::move(label)), m_function(function != nullptr ? function : ""),
      m_file(file != nullptr ? file : ""), m_line(line), m_start(Take(false, false)) {}

PerformanceScope::PerformanceScope(std::string group, std::string tag, bool perProcess)
    : m_measured(true), m_perProcess(perProcess), m_label(std::move(tag)), m_group(std::move(group)),
      m_function("Platform::Logger::PerformanceScope"), m_start(Take(true, perProcess)) {}

PerformanceScope::~PerformanceScope() {
    // Logging never fails the scope's owner, also not while it unwinds.
    try {
        const Sample end = Take(m_measured, m_perProcess);
        const double wallMs = static_cast<double>(end.WallNs - m_start.WallNs) / 1e6;
        std::string text;
        if (!m_measured) {
            text = Core::StringFormat("[Performance] %s (%f ms) [%s]::(%d)", m_label.c_str(), wallMs,
                                      m_function.c_str(), m_line);
        } else {
            const double cpuMs = static_cast<double>(end.CpuNs - m_start.CpuNs) / 1e6;
            text = Core::StringFormat(
                "[Performance] %s (Time: %f ms, CpuTime: %f ms, CpuCycles: %llu, IO Read: %s, IO Write: %s) [%s]::(%d)",
                m_label.c_str(), wallMs, cpuMs, end.Cycles - m_start.Cycles,
                Core::PerformanceStopwatch::SizeText(end.Read - m_start.Read).c_str(),
                Core::PerformanceStopwatch::SizeText(end.Written - m_start.Written).c_str(), m_group.c_str(), 0);
        }
        Log(LevelPerformance, m_function.c_str(), m_file.c_str(), m_line, text.c_str());
    } catch (...) {
    }
}

PerformanceScope::Sample PerformanceScope::Take(bool measured, bool perProcess) noexcept {
    Sample sample;
    if (!measured) {
        sample.WallNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        return sample;
    }
    const Core::PerformanceStopwatch::Sample taken = Core::PerformanceStopwatch::Take(perProcess);
    sample.WallNs = taken.wallNs;
    sample.CpuNs = taken.cpuNs;
    sample.Cycles = taken.cycles;
    sample.Read = taken.read;
    sample.Written = taken.written;
    return sample;
}

} // namespace Platform::Logger
