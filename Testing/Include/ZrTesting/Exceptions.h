#pragma once

// Helpers for tests of code that throws; they name nothing of the framework, so that
// every test target, Dalvo's too, may use them. Errors.h adds error out-parameters.

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace ZrTesting {

// What ErrorOf gives for a call that throws nothing.
inline constexpr const char* NoException = "<no exception>";

// The message of the standard exception a call throws, or NoException.
template <class F>
std::string ErrorOf(F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return NoException;
}

// -1, 0 or 1: the sign of a three-way comparison result.
template <class T>
constexpr int Sign(T value) noexcept {
    return (value > T{}) - (value < T{});
}

} // namespace ZrTesting

// Expects the statement to throw a standard exception with exactly this message.
#define ZR_EXPECT_THROW_MESSAGE(statement, message)                                                                    \
    EXPECT_EQ(::ZrTesting::ErrorOf([&] { statement; }), std::string(message))
