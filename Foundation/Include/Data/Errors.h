#pragma once

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>

#include <stdexcept>
#include <string>

namespace Data {

// The wrappers' error rule: the operation gets a fresh error out-parameter as its
// last argument; a reported error is thrown as a runtime error with its message.
// The operation's own result is returned, never consulted.
template <class F>
decltype(auto) ThrowIfError(F&& call) {
    return Core::CallChecked(std::forward<F>(call));
}

template <class Format>
[[noreturn]] void ThrowFormatted(const Format& format, const std::string& value) {
    Core::ThrowFormatted(format, value);
}

} // namespace Data
