#pragma once

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>

#include <gtest/gtest.h>

#include <cstdint>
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

// The message of the error a call stores through its error out-parameter, "" when it
// stores none; its code goes to `code` when given.
template <class F>
std::string ErrorCodeOf(F&& call, std::int32_t* code = nullptr) {
    Core::Ptr<Core::IErrorCode> error;
    call(error.GetAddressOf());
    if (error.IsEmpty())
        return std::string();
    if (code != nullptr)
        *code = error->GetCode();
    return std::string(error->GetMessage(), error->GetLength());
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
