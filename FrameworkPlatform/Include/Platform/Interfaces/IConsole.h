#pragma once

#include <Core/IObject.h>

#include <cstddef>
#include <cstdint>

namespace Platform::Interfaces {

// Console output as the logger uses it: a colour, the text, then the reset.
// Colours are 0xBBGGRR: red in the lowest byte.
struct ZR_INTERFACE IConsole : Core::IObject {
    virtual void SetTextColor(std::uint32_t color) = 0;
    virtual void WriteUtf8(const char* text, std::size_t length) = 0;
    virtual void ResetTextColor() = 0;
};

} // namespace Platform::Interfaces
