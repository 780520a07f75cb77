#pragma once

#include <Core/StringFormat.h>
#include <Platform/Logger.h>

#include <cstdint>
#include <string>

namespace Platform::Logger {

// Result of a platform operation. A failing result is logged as it is made, so a
// failure leaves its line even when the caller drops the result.
struct AppResult {
    bool Success = false;
    std::string Message;
    std::string Function;
    std::string File;
    std::int32_t Line = 0;

    explicit AppResult(bool success) noexcept : Success(success) {}

    template <class... Args>
    AppResult(std::int32_t level, const char* function, const char* file, std::int32_t line, const char* format,
              const Args&... args)
        : Success(false),
          Message(Core::StringFormat(format, args...)),
          Function(function ? function : ""),
          File(file ? file : ""),
          Line(line) {
        Log(level, Function.c_str(), File.c_str(), Line, Message.c_str());
    }
};

} // namespace Platform::Logger
