#pragma once

#include <Core/LogRecord.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LasFiles.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace LidarTesting {

struct LogLine {
    std::int32_t level;
    std::string message;
};

// The log lines of the current test.
class CapturedLog {
public:
    static CapturedLog& Instance() {
        static CapturedLog log;
        return log;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }
    std::vector<LogLine> Lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool Has(std::int32_t level, const std::string& message) {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const LogLine& line) { return line.level == level && line.message == message; });
    }
    bool HasStart(std::int32_t level, const std::string& start) {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const LogLine& line) {
            return line.level == level && line.message.rfind(start, 0) == 0;
        });
    }
    void Add(std::int32_t level, const char* message) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back({level, message});
    }

private:
    std::mutex m_mutex;
    std::vector<LogLine> m_lines;
};

class LogCapture : public ::testing::Environment {
public:
    void SetUp() override {
        Platform::Logger::SetLogHook([](std::int32_t level, const char*, const char*, std::int32_t,
                                        const char* message) { CapturedLog::Instance().Add(level, message); });
    }
};
inline ::testing::Environment* const LogEnvironment = ::testing::AddGlobalTestEnvironment(new LogCapture);

// Writes a LAS file from Python: `points` and `options` are Python expressions for the point list and the
// keyword arguments of las_writer.write_las (w is the module).
inline void WriteLasFromPython(const std::string& path, const std::string& points, const std::string& options) {
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
                               "w.write_las(sys.argv[2], " +
                               points + ", " + options + ")\n";
    if (ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, ZrTesting::CaseFolder("Las").string(), path}).status !=
        0)
        throw std::runtime_error("writing " + path + " failed");
}

inline std::string ReadText(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace LidarTesting
