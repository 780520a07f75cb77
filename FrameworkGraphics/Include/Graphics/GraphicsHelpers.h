#pragma once

// How the graphics code reports failures: a FATAL log line with the function, file and line,
// the call stack, then a runtime error with the same text.

#include <cstdint>
#include <source_location>
#include <string>

namespace Graphics::GraphicsHelpers {

// "D3D Error (HR: %x): %s" with the system's message for the code.
std::string FormatResult(std::int32_t result);

// Nothing for a success code (S_FALSE too); a failure code is logged and thrown.
bool ThrowIfFailed(std::int32_t result, std::source_location location = std::source_location::current());

// False for a success code; a failure code is logged at ERROR and gives true.
bool MessageIfFailed(std::int32_t result, std::source_location location = std::source_location::current());

// Logs the message at FATAL under the function's name, writes the stack and throws it.
[[noreturn]] void Fail(const char* function, const std::string& message,
                       std::source_location location = std::source_location::current());

} // namespace Graphics::GraphicsHelpers
