#pragma once

// The translation of Direct3D formats, states and topologies to their OpenGL forms.

#include "Objects.h"

#include <vector>

namespace ZrD3D {

struct Attribute {
    UINT Slot;
    UINT Offset;
    GLint Size;
    GLenum Type;
    bool Normalized;
    bool Integer;
    UINT StepRate;
};

// The internal formats an image unit takes.
bool Storable(GLenum internal);
// Direct3D packs depth into the low 24 bits and stencil into the high 8; OpenGL's
// GL_UNSIGNED_INT_24_8 the other way round.
void DepthStencilToDirect3D(std::vector<uint32_t>& texels);
void DepthStencilToOpenGl(std::vector<uint32_t>& texels);

bool AttributeOf(DXGI_FORMAT format, Attribute& attribute);
UINT AttributeBytes(const Attribute& attribute);

GLenum BlendOf(D3D11_BLEND blend);
GLenum BlendOpOf(D3D11_BLEND_OP op);
GLenum CompareOf(D3D11_COMPARISON_FUNC func);
GLenum StencilOpOf(D3D11_STENCIL_OP op);
GLenum StencilFuncOf(D3D11_COMPARISON_FUNC func);
GLenum TopologyOf(D3D11_PRIMITIVE_TOPOLOGY topology);

} // namespace ZrD3D
