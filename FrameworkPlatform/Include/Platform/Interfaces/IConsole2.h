#pragma once

#include <Core/IErrorCode.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Interfaces/IConsole.h>

#include <cstddef>
#include <cstdint>

namespace Platform::Interfaces {

// The console of a terminal: wide text, the cursor, the window and one edited input line.
struct ZR_INTERFACE IConsole2 : IConsole {
    virtual void WriteWide(const char16_t* text, std::size_t count) = 0;
    virtual bool SetVirtualTerminalProcessing(bool enable) = 0;
    virtual bool SetCursorPosition(std::int32_t column, std::int32_t row, Core::IErrorCode** error) = 0;
    virtual bool GetCursorPosition(std::int32_t* column, std::int32_t* row, Core::IErrorCode** error) = 0;
    virtual bool GetBufferSize(std::int32_t* width, std::int32_t* height, Core::IErrorCode** error) = 0;
    // One line without its line end; fails at the end of input.
    virtual bool ReadLine(Data::Interfaces::IString** line, Core::IErrorCode** error) = 0;
};

} // namespace Platform::Interfaces
