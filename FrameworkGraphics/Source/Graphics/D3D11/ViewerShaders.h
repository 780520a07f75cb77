#pragma once

// The shader set of the 3-D view, written in GLSL 4.50 with the registers and block layouts
// of its compiled containers: "ubo" at b0 (240 bytes) for the vertex and geometry stages,
// "color_buffer" at b1 (one float4) for the pixel stage.

#include "Resources.h"

#include <Graphics/D3D11/ViewerBlock.h>

#include <vector>

namespace Graphics::D3D11::impl {

// The viewer's shared parameter block, byte for byte as the shaders read it.
using ViewerUniforms = Graphics::D3D11::ViewerUniforms;

// The vertex kinds beside the shaders: slot 0, index 0, each element after the previous one.
inline const std::vector<InputElement> TexturedVertexElements = {
    {InputElementSemantic::Position, 6}, {InputElementSemantic::Normal, 6}, {InputElementSemantic::TexCoord, 16}};
inline const std::vector<InputElement> IndexedPointVertexElements = {{InputElementSemantic::Position, 6},
                                                                     {InputElementSemantic::Index, 41}};
inline const std::vector<InputElement> PositionVertexElements = {{InputElementSemantic::Position, 6}};

extern const char* const ViewerVertexShader;
extern const char* const ViewerGeometryShader;
extern const char* const ViewerPixelShader;

} // namespace Graphics::D3D11::impl
