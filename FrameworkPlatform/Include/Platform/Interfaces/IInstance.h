#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>

#include <cstdint>

namespace Platform::Interfaces {

// The program's UI thread and its main loop.
struct ZR_INTERFACE IInstance : Core::IObject {
    // Runs the main loop on the calling thread until a quit message; its exit code (0 when it
    // carries none), or -1 with the error when the loop cannot start.
    virtual std::int32_t Run(std::int32_t showCommand, const char* commandLine, Core::IErrorCode** error) = 0;
    // Posts a quit message with the code to the calling thread.
    virtual void Exit(std::int32_t exitCode) = 0;
};

} // namespace Platform::Interfaces
