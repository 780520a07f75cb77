/*
 * Builds strings from printf-style formats and throws exceptions that carry them. StringFormat
 * passes each argument through FormatArgument to get a value fit for a C variadic call, then
 * FormatC measures and writes the text while a CLocaleScope is alive.
 */
#pragma once

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Core {

namespace detail {

// Formatting always runs in the "C" locale, whatever the process has set.
class CLocaleScope {
public:
    // uselocale affects the calling thread alone and returns its previous locale, which the
    // destructor puts back even when FormatC throws.
    CLocaleScope() : m_previous(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t CLocale() {
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return locale;
    }
    locale_t m_previous;
};

// The pointer borrows the caller's string, which StringFormat holds by reference until FormatC has
// returned.
inline const char* FormatArgument(const std::string& value) { return value.c_str(); }

template <class T>
T FormatArgument(T value) {
    // Taking T by value turns a string literal into a pointer; other class types stop here at
    // compile time.
    static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T> || std::is_null_pointer_v<T>,
                  "printf-style formatting takes numbers, pointers and C strings");
    return value;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <class... Args>
std::string FormatC(const char* format, Args... args) {
    CLocaleScope scope;
    // The first pass only measures: "%d" with 42 gives 2, so the string gets 2 characters and the
    // second pass is told 3, its terminator landing on the string's own.
    int result = std::snprintf(nullptr, 0, format, args...);
    if (-1 == result)
        throw std::runtime_error("-1 != result");
    std::string text(static_cast<std::size_t>(result), '\0');
    result = std::snprintf(text.data(), text.size() + 1, format, args...);
    if (-1 == result)
        throw std::runtime_error("-1 != result");
    return text;
}
#pragma GCC diagnostic pop

} // namespace detail

// printf-style formatting into a new string; std::string values are passed as C strings.
template <class... Args>
std::string StringFormat(const char* format, const Args&... args) {
    if (format == nullptr)
        return std::string();
    return detail::FormatC(format, detail::FormatArgument(args)...);
}

template <class... Args>
std::string StringFormat(const std::string& format, const Args&... args) {
    return StringFormat(format.c_str(), args...);
}

template <class Format>
[[noreturn]] void ThrowFormatted(const Format& format, const std::string& value) {
    throw std::runtime_error(StringFormat(format, value));
}

[[noreturn]] inline void ThrowNotImplemented() { throw std::runtime_error("Function not implemented"); }

} // namespace Core
