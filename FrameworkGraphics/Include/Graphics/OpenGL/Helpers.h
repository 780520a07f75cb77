#pragma once

// The OpenGL values of the pixel formats (DXGI numbers). Each failure is logged at FATAL
// with the call stack and thrown.

#include <Graphics/Interfaces.h>

#include <cstdint>

namespace Graphics::OpenGL::Helpers {

// The sized internal format; "Unsupported format" for a value of 1 to 115 without one,
// "Unsupported format specified!" outside that range.
std::uint32_t GetSizedInternalFormat(PixelFormat format);
// GL_RED, GL_RG, GL_RGB or GL_RGBA; "Cannot determine base format from enum!" otherwise.
std::uint32_t GetBaseInternalFormat(std::uint32_t sizedFormat);
// The pixel-data type of the channels; "Cannot determine type from enum!" otherwise.
std::uint32_t GetBaseInternalFormatType(std::uint32_t sizedFormat);

} // namespace Graphics::OpenGL::Helpers
