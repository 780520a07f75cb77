#pragma once

#include <Core/StringFormat.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace Platform::Logger {

inline constexpr std::int32_t LevelTrace = 0;
inline constexpr std::int32_t LevelDebug = 1;
inline constexpr std::int32_t LevelInfo = 4;
inline constexpr std::int32_t LevelWarn = 5;
inline constexpr std::int32_t LevelError = 6;
inline constexpr std::int32_t LevelFatal = 7;

// Receiver of this module's log lines. The platform layer installs its logger front end
// when it is part of the module; until then, and in modules without it, lines go nowhere.
using LogHook = void (*)(std::int32_t level, const char* function, const char* file, std::int32_t line,
                         const char* message);

namespace detail {
// One per module: the code is compiled with hidden visibility, as the platform layer is.
inline std::atomic<LogHook> g_logHook{nullptr};
} // namespace detail

// Installs the receiver of log lines (null: quiet again); returns the one it replaces.
inline LogHook SetLogHook(LogHook hook) noexcept { return detail::g_logHook.exchange(hook, std::memory_order_acq_rel); }

// Hands one line to the installed receiver, if any.
inline void Log(std::int32_t level, const char* function, const char* file, std::int32_t line, const char* message) {
    if (const LogHook hook = detail::g_logHook.load(std::memory_order_acquire))
        hook(level, function, file, line, message);
}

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
