#pragma once

#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IAppLogger.h>

#include <cstdint>
#include <source_location>

namespace Platform::Logger {

// Line prefix and console colour of a level; null prefix for levels that are never written.
struct LevelStyle {
    const char* Prefix;
    std::uint32_t Color;
};
LevelStyle GetLevelStyle(std::int32_t level) noexcept;

// The front end of this deliverable's logger, the module's log hook once installed
// (Log of Core/LogRecord.h), so that code below the platform layer logs through it.
void WriteLog(std::int32_t level, const char* function, const char* file, std::int32_t line,
              const char* message) noexcept;

// Installs WriteLog as the module's log hook. Each deliverable calls it in its one-time setup
// (a program at the start of main, a library when it is loaded or at its first export), and
// each test program that reads log lines in its fixture; until then lines go nowhere.
void InstallLogFrontEnd() noexcept;

// The logger of this deliverable: the shared module's when it was present at the
// first call, else the local one. May be empty.
Core::Ptr<Interfaces::IAppLogger> GetAppLogger();

void LogWithLocation(std::int32_t level, const std::source_location& location, const char* message);

// Writes the current call stack to the log.
void LogStackTrace();
// The same, skipping the innermost frames and writing at most depth frames.
void LogStackTrace(std::int32_t skip, std::int32_t depth);

// Builds the line that Log hands to the logger's Write.
std::string BuildLogLine(Interfaces::IAppLogger* logger, std::int32_t level, const char* function, const char* file,
                         std::int32_t line, const char* message);

} // namespace Platform::Logger
