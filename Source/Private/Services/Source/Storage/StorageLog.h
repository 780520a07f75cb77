#pragma once

#include <Core/LogRecord.h>

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

// Log lines of the storage transfers: "{}" placeholders filled in order, and the
// caller's function and source line.
namespace ZR::Network::impl {

namespace detail {
inline std::string ToText(const std::string& value) { return value; }
inline std::string ToText(const char* value) { return value != nullptr ? value : ""; }
template <class T>
requires std::is_integral_v<T> std::string ToText(T value) { return std::to_string(value); }
} // namespace detail

template <class... Args>
std::string FillPlaceholders(std::string_view pattern, const Args&... args) {
    const std::string texts[] = {std::string(), detail::ToText(args)...};
    std::string result;
    std::size_t next = 1;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next <= sizeof...(Args)) {
            result += texts[next++];
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

inline void LogAt(std::int32_t level, const std::string& message,
                  const std::source_location& location = std::source_location::current()) {
    Platform::Logger::Log(level, location.function_name(), location.file_name(),
                          static_cast<std::int32_t>(location.line()), message.c_str());
}

} // namespace ZR::Network::impl
