#pragma once

#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Platform/Interfaces/IAppLogger.h>
#include <Platform/Interfaces/IFile.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Platform::Logger::impl {

// The application logger. It counts its own references and locks with a recursive
// mutex, because Start, OpenLogFile and the destructor write while holding it.
class AppLogger final : public Interfaces::IAppLogger1 {
public:
    AppLogger();
    AppLogger(const AppLogger&) = delete;
    AppLogger& operator=(const AppLogger&) = delete;

    // The deliverable's own logger, without a new reference; null once the process
    // has started tearing it down.
    static AppLogger* GetLocalInstance() noexcept;

    void AddReference() noexcept override;
    void Release() noexcept override;
    void Lock() override;
    bool TryLock() noexcept override;
    void Unlock() noexcept override;

    bool Start(const char* path) override;
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    void SetTimestamp(bool timestamp) override { m_timestamp = timestamp; }
    void SetIncludeFile(bool include) override { m_includeFile = include; }
    void SetIncludeFunction(bool include) override { m_includeFunction = include; }
    void SetIncludeLine(bool include) override { m_includeLine = include; }
    void SetFailed() override { m_failed = true; }
    const char* GetLogFilePath() override { return m_logFilePath.c_str(); }
    const char* GetFailedLogFilePath() override { return m_failedLogFilePath.c_str(); }
    bool Write(const char* text, std::uint32_t color) override;
    bool WriteStackTrace(std::int32_t skip, std::int32_t depth) override;
    void SetConsole(Interfaces::IConsole* console) override;
    Interfaces::IConsole* GetConsole() override { return m_console.GetRaw(); }
    void SetLevel(std::int32_t level) override { m_level = level; }
    std::int32_t GetLevel() override { return m_level; }
    bool GetIncludeFile() override { return m_includeFile; }
    bool GetIncludeFunction() override { return m_includeFunction; }
    bool GetIncludeLine() override { return m_includeLine; }
    bool IsEnabled() override { return m_enabled; }
    bool SetLogFilePath(const char* path) override;
    bool OpenLogFile() override;
    void SetCorrelation(bool correlation) override { m_correlation = correlation; }

    // Runtime of a log as its last line reports it: value and unit.
    static std::pair<double, const char*> FormatRuntime(std::int64_t ticks) noexcept;
    // Correlation value of a thread id: FNV-1a over its four bytes, low byte first.
    static std::uint64_t CorrelationOf(std::uint32_t threadId) noexcept;

    // Ends the log: its last line, the rename of a failed run's log, the file closed.
    // Later lines go only to the other sinks; the object itself stays usable.
    void Finish() noexcept;

private:
    ~AppLogger() override;
    bool CreateLogFile(const std::string& path);

    Core::Ptr<Interfaces::ISynchrounousFile> m_logFile;
    std::string m_logFilePath;
    std::string m_failedLogFilePath;
    // Single-value stores without a lock: configure before other threads log.
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_timestamp{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_includeFunction{true};
    std::atomic<bool> m_includeFile{false};
    std::atomic<bool> m_includeLine{false};
    std::atomic<bool> m_correlation{false};
    std::atomic<std::int32_t> m_level{4};
    std::recursive_mutex m_mutex;
    std::atomic<std::int32_t> m_count{1};
    bool m_finished = false; // under m_mutex
    Core::Ptr<Interfaces::IConsole> m_console;
    Data::DateTime m_startTime;
};

} // namespace Platform::Logger::impl
