/*
 * Sets the contract for a logger that takes coloured text and stack traces, with switches for what
 * accompanies the text and a console that can be replaced.
 */
#pragma once

#include <Core/IObject.h>
#include <Platform/Interfaces/IConsole.h>

#include <cstdint>

namespace Platform::Interfaces {

// The application logger: debugger channel, console and log file.
struct ZR_INTERFACE IAppLogger : Core::IObject {
    virtual bool Start(const char* path) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetTimestamp(bool timestamp) = 0;
    virtual void SetIncludeFile(bool include) = 0;
    virtual void SetIncludeFunction(bool include) = 0;
    virtual void SetIncludeLine(bool include) = 0;
    virtual void SetFailed() = 0;
    virtual const char* GetLogFilePath() = 0;
    virtual const char* GetFailedLogFilePath() = 0;
    // The logger's console takes colours as 0xBBGGRR, so 0x0000FF is red and 0xFF0000 is blue.
    virtual bool Write(const char* text, std::uint32_t color) = 0;
    virtual bool WriteStackTrace(std::int32_t skip, std::int32_t depth) = 0;
    virtual void SetConsole(IConsole* console) = 0;
    virtual IConsole* GetConsole() = 0;
    virtual void SetLevel(std::int32_t level) = 0;
    virtual std::int32_t GetLevel() = 0;
    virtual bool GetIncludeFile() = 0;
    virtual bool GetIncludeFunction() = 0;
    virtual bool GetIncludeLine() = 0;
    virtual bool IsEnabled() = 0;
    virtual bool SetLogFilePath(const char* path) = 0;
    virtual bool OpenLogFile() = 0;
};

// Extends by derivation, which leaves the virtual table order of IAppLogger unchanged for callers
// built against it; a method inserted there would shift the later slots.
struct ZR_INTERFACE IAppLogger1 : IAppLogger {
    virtual void SetCorrelation(bool correlation) = 0;
};

} // namespace Platform::Interfaces
