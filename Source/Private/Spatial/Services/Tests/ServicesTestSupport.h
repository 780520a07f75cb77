#pragma once

#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHelpers.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ShapeServicesTests {

// Lines logged while an instance lives, as "level|function|message".
class LogCapture {
public:
    LogCapture() { m_previous = Platform::Logger::SetLogHook(&Hook); }
    ~LogCapture() { Platform::Logger::SetLogHook(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Storage();
    }
    static void Clear() {
        std::lock_guard<std::mutex> lock(Mutex());
        Storage().clear();
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Storage() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Hook(std::int32_t level, const char* function, const char*, std::int32_t, const char* message) {
        std::lock_guard<std::mutex> lock(Mutex());
        Storage().push_back(std::to_string(level) + "|" + (function ? function : "") + "|" + (message ? message : ""));
    }
    Platform::Logger::LogHook m_previous = nullptr;
};

} // namespace ShapeServicesTests
