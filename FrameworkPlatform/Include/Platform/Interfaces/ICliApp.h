#pragma once

#include <Core/IObject.h>

#include <cstdint>

namespace Platform::Interfaces {

// The outcome of one command line.
struct ZR_INTERFACE IInputResult : Core::IObject {
    virtual std::int32_t _abi_GetExitCode() = 0;
    virtual bool _abi_Succeeded() = 0;
    virtual const char* _abi_GetErrorMessage() = 0;
};

// A console application: a table of root commands run one line at a time.
struct ZR_INTERFACE ICliApp : Core::IObject {
    virtual bool _abi_Execute(const char* commandLine, IInputResult** result) = 0;
    // The command name that completes the last word, or an empty text; owned by the application.
    virtual const char* _abi_Complete(const char* text) = 0;
};

} // namespace Platform::Interfaces
