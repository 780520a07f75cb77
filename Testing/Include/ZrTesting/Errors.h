#pragma once

#include <ZrTesting/Exceptions.h>

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>

#include <cstdint>
#include <string>

namespace ZrTesting {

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

} // namespace ZrTesting
