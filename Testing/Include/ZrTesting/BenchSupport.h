#pragma once

// What the benchmarks share: a kept data folder, peers run as programs, and the
// memory a step takes.

#include <ZrTesting/RunCommand.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>

namespace ZrTesting {

// $TMPDIR/<name> (or /tmp/<name>), made if missing; data made there is kept between runs.
inline std::filesystem::path BenchFolder(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path folder = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / name;
    std::filesystem::create_directories(folder);
    return folder;
}

// The standard output of a program (no shell) that must succeed; otherwise throws
// "<program> failed (<how it ended>): <the end of its standard error>".
inline std::string RunOutput(const std::vector<std::string>& arguments) {
    CommandResult result;
    try {
        result = RunCommand(arguments);
    } catch (const std::exception& error) {
        throw std::runtime_error(arguments.front() + " failed: " + error.what());
    }
    if (result.status != 0)
        throw std::runtime_error(FailureText(arguments.front(), result));
    return result.output;
}

// A figure of /proc/self/status in MiB ("VmRSS", "VmHWM").
inline double StatusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(key) + 1, nullptr) / 1024.0;
    return 0;
}

// Memory the process takes beyond what it held when this was made: at its peak, and
// now. Made right before the step measured; what was freed before is returned first.
class MemoryUse {
public:
    MemoryUse() {
        ::malloc_trim(0);
        m_before = StatusMiB("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5"; // restarts the peak count
    }
    double PeakMiB() const { return StatusMiB("VmHWM:") - m_before; }
    double KeptMiB() const { return StatusMiB("VmRSS:") - m_before; }

private:
    double m_before = 0;
};

} // namespace ZrTesting
