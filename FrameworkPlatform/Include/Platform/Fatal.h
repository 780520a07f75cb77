#pragma once

#include <cstdint>
#include <string>

namespace Platform::Logger {

// Whether Fatal writes the call stack after its line.
enum class StackTrace : bool { Omitted, Logged };

// Logs a message at the fatal level, with the call stack unless omitted, and throws it as
// std::runtime_error: the end of an operation that cannot go on.
[[noreturn]] void Fatal(const char* function, const char* file, std::int32_t line, const std::string& message,
                        StackTrace stack = StackTrace::Logged);

} // namespace Platform::Logger
