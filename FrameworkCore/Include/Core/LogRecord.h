#pragma once

#include <Core/StringFormat.h>

#include <cstdint>
#include <string>

namespace Platform::Logger {

inline constexpr std::int32_t LevelTrace = 0;
inline constexpr std::int32_t LevelDebug = 1;
inline constexpr std::int32_t LevelInfo = 4;
inline constexpr std::int32_t LevelWarn = 5;
inline constexpr std::int32_t LevelError = 6;
inline constexpr std::int32_t LevelFatal = 7;

// Front end of the application logger; defined by the platform layer of each deliverable.
void Log(std::int32_t level, const char* function, const char* file, std::int32_t line, const char* message);

// One formatted log line, handed to the logger as soon as it is built.
struct LogRecord {
    std::string Message;
    std::string Function;
    std::string File;
    std::int32_t Line = 0;

    template <class... Args>
    LogRecord(std::int32_t level, const char* function, const char* file, std::int32_t line, const char* format,
              const Args&... args)
        : Message(Core::StringFormat(format, args...)),
          Function(function ? function : ""),
          File(file ? file : ""),
          Line(line) {
        Log(level, Function.c_str(), File.c_str(), Line, Message.c_str());
    }

    template <class... Args>
    LogRecord(const char* function, const char* file, std::int32_t line, const char* format, const Args&... args)
        : LogRecord(LevelDebug, function, file, line, format, args...) {}
};

} // namespace Platform::Logger
