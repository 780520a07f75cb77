#pragma once

// The 240-byte constant block "ubo" that every stage of the viewer's programs reads (the
// framework's one declaration of it, in C++ and in GLSL).

#include <Graphics/D3D11/ViewerBlock.h>

namespace Arb::Components::impl {

using FrameConstants = Graphics::D3D11::ViewerUniforms;

} // namespace Arb::Components::impl
