#pragma once

// Included first in every file of the fuzz build. clang 14 lacks the builtin
// that libstdc++ 12 needs for std::source_location, so the header defines
// nothing there; this gives the same class from the builtins clang 14 has
// (C++20 only: CMake probes the compiler in an older mode). constexpr, not consteval:
// clang 14 refuses consteval calls in default arguments.
#if defined(__cplusplus) && __cplusplus >= 202002L && defined(__clang__) && __clang_major__ < 15
#include <version>
#if !defined(__cpp_lib_source_location)
#include <cstdint>
namespace std {
struct source_location {
    static constexpr source_location current(const char* file = __builtin_FILE(),
                                             const char* function = __builtin_FUNCTION(),
                                             unsigned line = __builtin_LINE(),
                                             unsigned column = __builtin_COLUMN()) noexcept {
        source_location location;
        location.m_file = file;
        location.m_function = function;
        location.m_line = line;
        location.m_column = column;
        return location;
    }
    constexpr source_location() noexcept = default;
    constexpr const char* file_name() const noexcept { return m_file; }
    constexpr const char* function_name() const noexcept { return m_function; }
    constexpr std::uint_least32_t line() const noexcept { return m_line; }
    constexpr std::uint_least32_t column() const noexcept { return m_column; }

private:
    const char* m_file = "";
    const char* m_function = "";
    std::uint_least32_t m_line = 0;
    std::uint_least32_t m_column = 0;
};
} // namespace std
#endif
#endif
