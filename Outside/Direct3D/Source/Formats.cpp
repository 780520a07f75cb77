/*
 * Translates Direct3D enumerations into OpenGL values with stateless lookups. Texture formats go
 * through FormatOf and vertex formats through AttributeOf, and each signals an unsupported format
 * in its own way. The state and topology lookups cannot fail: a value they do not know gets a
 * usable default.
 */
#include "Formats.h"

namespace ZrD3D {

// The last field is the size of a texel in bytes, from which Texture2D derives its pitches and
// offsets. An unsupported format gives all zeros, so test Internal before use.
GlFormat FormatOf(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    // Storage is the same as for RGBA; only the transfer format tells OpenGL that blue comes first
    // in memory.
    case DXGI_FORMAT_B8G8R8X8_UNORM: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4};
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 4};
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16};
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8};
    case DXGI_FORMAT_R32G32_FLOAT: return {GL_RG32F, GL_RG, GL_FLOAT, 8};
    case DXGI_FORMAT_R32_FLOAT: return {GL_R32F, GL_RED, GL_FLOAT, 4};
    case DXGI_FORMAT_R32_UINT: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4};
    case DXGI_FORMAT_R8_UNORM: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
    case DXGI_FORMAT_R8G8_UNORM: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2};
    case DXGI_FORMAT_R16_FLOAT: return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2};
    case DXGI_FORMAT_D32_FLOAT: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4};
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS:
    case DXGI_FORMAT_R24G8_TYPELESS: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4};
    default: return {};
    }
}

// The internal formats an image unit takes.
bool Storable(GLenum internal) {
    // The sRGB and depth formats that FormatOf can return end in the default, as does the 0 of an
    // unsupported format.
    switch (internal) {
    case GL_RGBA8:
    case GL_RGBA32F:
    case GL_RGBA16F:
    case GL_RG32F:
    case GL_R32F:
    case GL_R32UI:
    case GL_R8:
    case GL_RG8:
    case GL_R16F: return true;
    default: return false;
    }
}

// Direct3D packs depth into the low 24 bits and stencil into the high 8; OpenGL's
// GL_UNSIGNED_INT_24_8 the other way round.
void DepthStencilToDirect3D(std::vector<uint32_t>& texels) {
    // Rotates right by 8 bits: 0xABCDEF12, with stencil 0x12 at the bottom, becomes 0x12ABCDEF.
    for (uint32_t& texel : texels)
        texel = (texel >> 8) | (texel << 24);
}
void DepthStencilToOpenGl(std::vector<uint32_t>& texels) {
    // The inverse rotation, so a round trip restores each texel.
    for (uint32_t& texel : texels)
        texel = (texel << 8) | (texel >> 24);
}

// Fills in only what the format decides; slot, offset and step rate are set to 0 for the caller to
// complete. On false the attribute is left untouched.
bool AttributeOf(DXGI_FORMAT format, Attribute& attribute) {
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: attribute = {0, 0, 4, GL_FLOAT, false, false, 0}; return true;
    case DXGI_FORMAT_R32G32B32_FLOAT: attribute = {0, 0, 3, GL_FLOAT, false, false, 0}; return true;
    case DXGI_FORMAT_R32G32_FLOAT: attribute = {0, 0, 2, GL_FLOAT, false, false, 0}; return true;
    case DXGI_FORMAT_R32_FLOAT: attribute = {0, 0, 1, GL_FLOAT, false, false, 0}; return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM: attribute = {0, 0, 4, GL_UNSIGNED_BYTE, true, false, 0}; return true;
    // OpenGL takes GL_BGRA in place of a component count, and for bytes only when they are
    // normalized.
    case DXGI_FORMAT_B8G8R8A8_UNORM: attribute = {0, 0, GL_BGRA, GL_UNSIGNED_BYTE, true, false, 0}; return true;
    case DXGI_FORMAT_R32G32B32A32_UINT: attribute = {0, 0, 4, GL_UNSIGNED_INT, false, true, 0}; return true;
    case DXGI_FORMAT_R32G32_UINT: attribute = {0, 0, 2, GL_UNSIGNED_INT, false, true, 0}; return true;
    case DXGI_FORMAT_R32_UINT: attribute = {0, 0, 1, GL_UNSIGNED_INT, false, true, 0}; return true;
    default: return false;
    }
}

// GL_BGRA is an enum value and not a count, so it is replaced by 4 first. Three floats give 3 * 4
// = 12 bytes, a BGRA colour 4 * 1 = 4.
UINT AttributeBytes(const Attribute& attribute) {
    const GLint count = attribute.Size == GL_BGRA ? 4 : attribute.Size;
    return static_cast<UINT>(count) * (attribute.Type == GL_UNSIGNED_BYTE ? 1 : 4);
}

GLenum BlendOf(D3D11_BLEND blend) {
    switch (blend) {
    case D3D11_BLEND_ZERO: return GL_ZERO;
    case D3D11_BLEND_ONE: return GL_ONE;
    case D3D11_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR: return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
    case D3D11_BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum BlendOpOf(D3D11_BLEND_OP op) {
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN: return GL_MIN;
    case D3D11_BLEND_OP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Both APIs list the eight functions in the same order, Direct3D from 1 and OpenGL from GL_NEVER:
// LESS_EQUAL is 4, and GL_NEVER + 3 is GL_LEQUAL. Values out of range give GL_LESS.
GLenum CompareOf(D3D11_COMPARISON_FUNC func) {
    return func >= D3D11_COMPARISON_NEVER && func <= D3D11_COMPARISON_ALWAYS ? GL_NEVER + (func - 1) : GL_LESS;
}

// The names cross over: Direct3D's plain INCR wraps, while OpenGL's GL_INCR clamps. At 255 in an
// 8-bit stencil, INCR_SAT stays at 255 and INCR goes to 0.
GLenum StencilOpOf(D3D11_STENCIL_OP op) {
    switch (op) {
    case D3D11_STENCIL_OP_ZERO: return GL_ZERO;
    case D3D11_STENCIL_OP_REPLACE: return GL_REPLACE;
    case D3D11_STENCIL_OP_INCR_SAT: return GL_INCR;
    case D3D11_STENCIL_OP_DECR_SAT: return GL_DECR;
    case D3D11_STENCIL_OP_INVERT: return GL_INVERT;
    case D3D11_STENCIL_OP_INCR: return GL_INCR_WRAP;
    case D3D11_STENCIL_OP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// Same arithmetic as CompareOf, but a value out of range lets every fragment pass.
GLenum StencilFuncOf(D3D11_COMPARISON_FUNC func) {
    return func >= D3D11_COMPARISON_NEVER && func <= D3D11_COMPARISON_ALWAYS ? GL_NEVER + (func - 1) : GL_ALWAYS;
}

GLenum TopologyOf(D3D11_PRIMITIVE_TOPOLOGY topology) {
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default:
        // The 32 patch lists are consecutive values and share one mode, so the number of control
        // points is lost here and must reach OpenGL separately.
        if (topology >= D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST &&
            topology <= D3D11_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST)
            return GL_PATCHES;
        // Triangle lists have no case of their own and arrive here with every unknown value.
        return GL_TRIANGLES;
    }
}

} // namespace ZrD3D
