#pragma once

// The swap chain face of the OpenGL device: options, then the creation of its context.

#include <Graphics/Interfaces.h>

#include <cstdint>

namespace Graphics {

enum class OpenGLOption : std::uint32_t {
    // A multisampled pixel format with the description's sample count.
    Multisample = 0,
};

struct IOpenGLSwapChain : ISwapChain {
    virtual void SetOption(OpenGLOption key, bool value) = 0;
    // An option never set reads false.
    virtual bool GetOption(OpenGLOption key) = 0;
    // Creates the rendering context on the window; failures are thrown.
    virtual bool Initialize() = 0;
};

} // namespace Graphics
