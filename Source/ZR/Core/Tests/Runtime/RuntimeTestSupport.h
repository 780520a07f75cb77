#pragma once

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Platform/Module.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace ZrCoreTests {

// The test extensions the test kit built: <build>/Tests/ext/<name>/<name>.so.
inline std::filesystem::path ExtensionFolder() {
    return std::filesystem::path(Platform::Windows::Module::GetProgramFolder()).parent_path().parent_path() / "Tests" /
           "ext";
}

// Collects this program's log lines (level, text) while it lives.
class LogCapture {
public:
    LogCapture() {
        m_previous = Platform::Logger::SetLogHook(&Hook);
        Lines().clear();
    }
    ~LogCapture() { Platform::Logger::SetLogHook(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::vector<std::pair<int, std::string>>& Lines() {
        static std::vector<std::pair<int, std::string>> lines;
        return lines;
    }
    static int Count(int level, const std::string& text) {
        int count = 0;
        for (const auto& [l, t] : Lines())
            count += (l == level && t == text) ? 1 : 0;
        return count;
    }
    static bool Contains(int level, const std::string& part) {
        for (const auto& [l, t] : Lines())
            if (l == level && t.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    static void Hook(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
        Lines().emplace_back(level, message);
    }
    Platform::Logger::LogHook m_previous = nullptr;
};

} // namespace ZrCoreTests
