#include "Device.h"

#include <Outside/Direct3D/Renderers.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

namespace ZrD3D {

Buffer::Buffer(Device& device, const D3D11_BUFFER_DESC& desc) : Child(device), Desc(desc) {}
Buffer::~Buffer() {
    GlContext::Guard guard(Owner().Gl);
    if (Fence != nullptr)
        glDeleteSync(Fence);
    glDeleteBuffers(1, &Name);
}
bool Buffer::Answers(REFIID riid) const {
    return AnyOf(
        riid, {ZR_UUIDOF(ID3D11Buffer), ZR_UUIDOF(ID3D11Resource), ZR_UUIDOF(ID3D11DeviceChild), ZR_UUIDOF(IUnknown)});
}

Texture2D::Texture2D(Device& device, const D3D11_TEXTURE2D_DESC& desc)
    : Child(device), Desc(desc), Format(FormatOf(desc.Format)) {}
Texture2D::~Texture2D() {
    DropGdiImage(*this);
    GlContext::Guard guard(Owner().Gl);
    if (Fence != nullptr)
        glDeleteSync(Fence);
    if (Shared == nullptr || ZRDirect3D_ReleaseSharedTexture(Shared))
        glDeleteTextures(1, &Name);
    glDeleteBuffers(1, &Storage);
}
bool Texture2D::Answers(REFIID riid) const {
    return AnyOf(riid, {ZR_UUIDOF(ID3D11Texture2D), ZR_UUIDOF(ID3D11Resource), ZR_UUIDOF(ID3D11DeviceChild),
                        ZR_UUIDOF(IUnknown)});
}
HRESULT Texture2D::QueryInterface(REFIID riid, void** object) {
    if (object != nullptr && (riid == ZR_UUIDOF(IDXGISurface1) || riid == ZR_UUIDOF(IDXGISurface))) {
        *object = static_cast<IDXGISurface1*>(NewSurface(*this));
        return S_OK;
    }
    return Child::QueryInterface(riid, object);
}

namespace {

// B, G, R, A bytes to R, G, B, A and back (the same exchange).
void SwapRedBlue(std::uint32_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        pixels[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
}

// The software rasteriser keeps GL_RGBA8 as R, G, B, A: reading and writing in that order is a
// plain copy, while GL_BGRA goes through its slow per-pixel conversion; the exchange is ours.
bool CopiesInRgbaOrder(const Texture2D& texture) {
    return texture.Format.Internal == GL_RGBA8 && texture.Format.Format == GL_BGRA;
}

// Rows per band of about 256 KB: a band is exchanged while it is in the cache.
GLsizei BandRows(UINT width) { return std::max<GLsizei>(1, static_cast<GLsizei>(65536 / std::max<UINT>(width, 1))); }

} // namespace

HRESULT ReadPixels(Texture2D& texture, void* pixels, UINT size) {
    if (texture.Name == 0 || size != texture.Desc.Width * texture.Desc.Height * 4)
        return E_INVALIDARG;
    Device& device = texture.Owner();
    GlContext::Guard guard(device.Gl);
    if (!guard.Ok())
        return DXGI_ERROR_DEVICE_REMOVED;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (texture.Target == GL_TEXTURE_2D) {
        if (CopiesInRgbaOrder(texture)) {
            const auto width = static_cast<GLsizei>(texture.Desc.Width);
            const auto height = static_cast<GLsizei>(texture.Desc.Height);
            const GLsizei band = BandRows(texture.Desc.Width);
            auto* first = static_cast<std::uint32_t*>(pixels);
            for (GLsizei row = 0; row < height; row += band) {
                const GLsizei rows = std::min(band, height - row);
                std::uint32_t* at = first + static_cast<size_t>(row) * static_cast<size_t>(width);
                const auto count = static_cast<size_t>(rows) * static_cast<size_t>(width);
                glGetTextureSubImage(texture.Name, 0, 0, row, 0, width, rows, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                     static_cast<GLsizei>(count * 4), at);
                SwapRedBlue(at, count);
            }
        } else {
            glGetTextureImage(texture.Name, 0, GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(size), pixels);
        }
        return S_OK;
    }
    if (texture.Target != GL_TEXTURE_2D_MULTISAMPLE)
        return E_INVALIDARG;
    // A multisampled surface is read through its resolve.
    GLuint framebuffers[2] = {};
    GLuint resolved = 0;
    glCreateFramebuffers(2, framebuffers);
    glCreateRenderbuffers(1, &resolved);
    const auto width = static_cast<GLint>(texture.Desc.Width);
    const auto height = static_cast<GLint>(texture.Desc.Height);
    glNamedRenderbufferStorage(resolved, GL_RGBA8, width, height);
    glNamedFramebufferTexture(framebuffers[0], GL_COLOR_ATTACHMENT0, texture.Name, 0);
    glNamedFramebufferRenderbuffer(framebuffers[1], GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolved);
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBlitNamedFramebuffer(framebuffers[0], framebuffers[1], 0, 0, width, height, 0, 0, width, height,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(2, framebuffers);
    glDeleteRenderbuffers(1, &resolved);
    return S_OK;
}

namespace {

// A full-screen triangle whose fragments fetch the uploaded pixels; every sample of a
// pixel takes its colour.
constexpr const char* WriteVertexSource = R"(#version 450 core
void main() {
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
})";
constexpr const char* WriteFragmentSource = R"(#version 450 core
layout(binding = 0) uniform sampler2D pixels;
layout(location = 0) uniform ivec2 origin;
layout(location = 0) out vec4 colour;
void main() {
    // The scissor alone lets a multisampled edge take samples of the pixels beside the area.
    const ivec2 at = ivec2(gl_FragCoord.xy) - origin;
    if (any(lessThan(at, ivec2(0))) || any(greaterThanEqual(at, textureSize(pixels, 0))))
        discard;
    colour = texelFetch(pixels, at, 0);
})";

GLuint CompileStage(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

bool EnsureWriteProgram(Device& device) {
    if (device.WriteProgram != 0)
        return true;
    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, WriteVertexSource);
    const GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, WriteFragmentSource);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        glDeleteProgram(program);
        return false;
    }
    device.WriteProgram = program;
    glCreateVertexArrays(1, &device.WriteVertexArray);
    return true;
}

// GL cannot blit into a multisampled target: the pixels go up as a texture and are drawn
// into the area, with every piece of GL state the draw touches put back afterwards.
HRESULT WriteMultisampledPixels(Texture2D& texture, const void* pixels, const RECT& area) {
    Device& device = texture.Owner();
    if (!EnsureWriteProgram(device))
        return E_FAIL;
    const GLsizei width = area.right - area.left, height = area.bottom - area.top;
    GLuint upload = 0, framebuffer = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &upload);
    glTextureStorage2D(upload, 1, GL_RGBA8, width, height);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(texture.Desc.Width));
    const auto* first = static_cast<const uint8_t*>(pixels) +
                        (static_cast<size_t>(area.top) * texture.Desc.Width + static_cast<size_t>(area.left)) * 4;
    glTextureSubImage2D(upload, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, first);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture.Name, 0);

    GLint program = 0, vertexArray = 0, drawFramebuffer = 0, bound = 0, activeUnit = 0;
    GLint viewport[4] = {}, scissorBox[4] = {};
    GLboolean mask[4] = {};
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLint sampler = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    const GLenum switches[] = {GL_SCISSOR_TEST, GL_DEPTH_TEST,        GL_STENCIL_TEST,
                               GL_BLEND,        GL_CULL_FACE,         GL_SAMPLE_ALPHA_TO_COVERAGE,
                               GL_SAMPLE_MASK,  GL_RASTERIZER_DISCARD};
    GLboolean enabled[std::size(switches)] = {};
    for (size_t k = 0; k < std::size(switches); ++k)
        enabled[k] = glIsEnabled(switches[k]);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    for (GLenum k : switches)
        glDisable(k);
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.left, area.top, width, height);
    glViewport(0, 0, static_cast<GLsizei>(texture.Desc.Width), static_cast<GLsizei>(texture.Desc.Height));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(device.WriteProgram);
    glProgramUniform2i(device.WriteProgram, 0, area.left, area.top);
    glBindVertexArray(device.WriteVertexArray);
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, upload);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glBindSampler(0, static_cast<GLuint>(sampler));
    glActiveTexture(static_cast<GLenum>(activeUnit));
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    glUseProgram(static_cast<GLuint>(program));
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    for (size_t k = 0; k < std::size(switches); ++k)
        if (enabled[k] == GL_TRUE)
            glEnable(switches[k]);
        else
            glDisable(switches[k]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &upload);
    return S_OK;
}

} // namespace

HRESULT WritePixels(Texture2D& texture, const void* pixels, const RECT& area) {
    const bool multisampled = texture.Target == GL_TEXTURE_2D_MULTISAMPLE;
    if (texture.Name == 0 || (texture.Target != GL_TEXTURE_2D && !multisampled) || area.left < 0 || area.top < 0 ||
        area.right > static_cast<LONG>(texture.Desc.Width) || area.bottom > static_cast<LONG>(texture.Desc.Height))
        return E_INVALIDARG;
    if (area.left >= area.right || area.top >= area.bottom)
        return S_OK;
    Device& device = texture.Owner();
    GlContext::Guard guard(device.Gl);
    if (!guard.Ok())
        return DXGI_ERROR_DEVICE_REMOVED;
    texture.Wrote();
    if (multisampled)
        return WriteMultisampledPixels(texture, pixels, area);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto* first = static_cast<const uint8_t*>(pixels) +
                        (static_cast<size_t>(area.top) * texture.Desc.Width + static_cast<size_t>(area.left)) * 4;
    if (CopiesInRgbaOrder(texture)) {
        // The area's rows go up exchanged from a copy, band by band: the caller's pixels stay
        // as they are.
        const auto width = static_cast<size_t>(area.right - area.left);
        const auto height = static_cast<LONG>(area.bottom - area.top);
        const LONG band = BandRows(static_cast<UINT>(width));
        thread_local std::vector<std::uint32_t> exchanged;
        exchanged.resize(width * static_cast<size_t>(std::min(band, height)));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        for (LONG row = 0; row < height; row += band) {
            const LONG rows = std::min(band, height - row);
            for (LONG y = 0; y < rows; ++y) {
                const auto* in =
                    reinterpret_cast<const std::uint32_t*>(first) + static_cast<size_t>(row + y) * texture.Desc.Width;
                std::uint32_t* out = exchanged.data() + static_cast<size_t>(y) * width;
                for (size_t x = 0; x < width; ++x) {
                    const std::uint32_t p = in[x];
                    out[x] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
                }
            }
            glTextureSubImage2D(texture.Name, 0, area.left, area.top + row, area.right - area.left, rows, GL_RGBA,
                                GL_UNSIGNED_BYTE, exchanged.data());
        }
        return S_OK;
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(texture.Desc.Width));
    glTextureSubImage2D(texture.Name, 0, area.left, area.top, area.right - area.left, area.bottom - area.top, GL_BGRA,
                        GL_UNSIGNED_BYTE, first);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return S_OK;
}

namespace {

template <class T>
HRESULT Hand(T* object, T** out) {
    *out = object;
    return S_OK;
}

} // namespace

Texture2D* AsTexture(ID3D11Resource* resource) { return dynamic_cast<Texture2D*>(resource); }
Buffer* AsBuffer(ID3D11Resource* resource) { return dynamic_cast<Buffer*>(resource); }

// --- device operations ------------------------------------------------------------------------

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                             ID3D11Buffer** buffer) {
    if (desc == nullptr || desc->ByteWidth == 0 || desc->Usage > D3D11_USAGE_STAGING)
        return E_INVALIDARG;
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && (initial == nullptr || initial->pSysMem == nullptr))
        return E_INVALIDARG;
    if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 && desc->ByteWidth % 16 != 0)
        return E_INVALIDARG;
    if (buffer == nullptr)
        return S_FALSE;
    GlContext::Guard guard(Gl);
    ClearGlErrors();
    auto* created = new Buffer(*this, *desc);
    glCreateBuffers(1, &created->Name);
    const GLenum usage = desc->Usage == D3D11_USAGE_DYNAMIC   ? GL_STREAM_DRAW
                         : desc->Usage == D3D11_USAGE_STAGING ? GL_STREAM_READ
                                                              : GL_STATIC_DRAW;
    glNamedBufferData(created->Name, desc->ByteWidth, initial != nullptr ? initial->pSysMem : nullptr, usage);
    if (glGetError() != GL_NO_ERROR) {
        created->Release();
        return E_OUTOFMEMORY;
    }
    return Hand<ID3D11Buffer>(created, buffer);
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                ID3D11Texture2D** texture) {
    if (desc == nullptr || desc->Width == 0 || desc->Height == 0 || desc->Width > 16384 || desc->Height > 16384 ||
        desc->ArraySize == 0 || desc->ArraySize > 2048 || desc->Usage > D3D11_USAGE_STAGING)
        return E_INVALIDARG;
    const UINT samples = desc->SampleDesc.Count;
    if (samples != 1 && samples != 2 && samples != 4 && samples != 8)
        return E_INVALIDARG;
    // Arrays and multisampled textures live on the GPU only and start without data.
    const bool plain = desc->ArraySize == 1 && samples == 1;
    if (!plain && (desc->Usage != D3D11_USAGE_DEFAULT || (initial != nullptr && initial->pSysMem != nullptr) ||
                   (samples > 1 && (desc->ArraySize != 1 || desc->MipLevels != 1))))
        return E_INVALIDARG;
    const GlFormat format = FormatOf(desc->Format);
    if (format.Internal == 0)
        return E_INVALIDARG;
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && (initial == nullptr || initial->pSysMem == nullptr))
        return E_INVALIDARG;
    // GDI draws into 32-bit BGRA pixels of one sample.
    if ((desc->MiscFlags & D3D11_RESOURCE_MISC_GDI_COMPATIBLE) != 0 &&
        (desc->Format != DXGI_FORMAT_B8G8R8A8_UNORM || samples != 1 || desc->ArraySize != 1 ||
         desc->Usage != D3D11_USAGE_DEFAULT || (desc->BindFlags & D3D11_BIND_RENDER_TARGET) == 0))
        return E_INVALIDARG;
    UINT chain = 0;
    for (UINT size = std::max(desc->Width, desc->Height); size > 0; size >>= 1)
        ++chain;
    const UINT levels = desc->MipLevels == 0 ? chain : desc->MipLevels;
    if (levels > chain)
        return E_INVALIDARG;
    if (texture == nullptr)
        return S_FALSE;
    GlContext::Guard guard(Gl);
    ClearGlErrors();
    auto* created = new Texture2D(*this, *desc);
    created->Desc.MipLevels = levels;
    if (desc->Usage == D3D11_USAGE_STAGING || desc->Usage == D3D11_USAGE_DYNAMIC) {
        glCreateBuffers(1, &created->Storage);
        glNamedBufferData(created->Storage, created->StorageSize(), nullptr,
                          desc->Usage == D3D11_USAGE_STAGING ? GL_STREAM_READ : GL_STREAM_DRAW);
    }
    if (desc->Usage != D3D11_USAGE_STAGING) {
        created->Target = samples > 1           ? GL_TEXTURE_2D_MULTISAMPLE
                          : desc->ArraySize > 1 ? GL_TEXTURE_2D_ARRAY
                                                : GL_TEXTURE_2D;
        glCreateTextures(created->Target, 1, &created->Name);
        const auto width = static_cast<GLsizei>(desc->Width);
        const auto height = static_cast<GLsizei>(desc->Height);
        if (created->Target == GL_TEXTURE_2D_MULTISAMPLE)
            glTextureStorage2DMultisample(created->Name, static_cast<GLsizei>(samples), format.Internal, width, height,
                                          GL_TRUE);
        else if (created->Target == GL_TEXTURE_2D_ARRAY)
            glTextureStorage3D(created->Name, static_cast<GLsizei>(levels), format.Internal, width, height,
                               static_cast<GLsizei>(desc->ArraySize));
        else
            glTextureStorage2D(created->Name, static_cast<GLsizei>(levels), format.Internal, width, height);
    }
    if (glGetError() != GL_NO_ERROR) {
        created->Release();
        return E_OUTOFMEMORY;
    }
    if (initial != nullptr && initial->pSysMem != nullptr) {
        // One entry per mip level, level 0 first.
        for (UINT level = 0; level < levels; ++level) {
            const D3D11_SUBRESOURCE_DATA& data = initial[level];
            const UINT rowBytes = created->LevelPitch(level);
            const UINT pitch = data.SysMemPitch != 0 ? data.SysMemPitch : rowBytes;
            if (data.pSysMem == nullptr || pitch < rowBytes || pitch % format.Bytes != 0) {
                created->Release();
                return E_INVALIDARG;
            }
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (UINT level = 0; level < levels; ++level) {
            const D3D11_SUBRESOURCE_DATA& data = initial[level];
            const UINT rowBytes = created->LevelPitch(level);
            const UINT pitch = data.SysMemPitch != 0 ? data.SysMemPitch : rowBytes;
            const UINT rows = created->LevelHeight(level);
            if (created->Name != 0) {
                glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / format.Bytes));
                glTextureSubImage2D(created->Name, static_cast<GLint>(level), 0, 0,
                                    static_cast<GLsizei>(created->LevelWidth(level)), static_cast<GLsizei>(rows),
                                    format.Format, format.Type, data.pSysMem);
            } else {
                const auto* bytes = static_cast<const uint8_t*>(data.pSysMem);
                const GLsizeiptr offset = created->LevelOffset(level);
                for (UINT row = 0; row < rows; ++row)
                    glNamedBufferSubData(created->Storage, offset + static_cast<GLintptr>(row) * rowBytes, rowBytes,
                                         bytes + static_cast<size_t>(row) * pitch);
            }
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    return Hand<ID3D11Texture2D>(created, texture);
}

HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D11ShaderResourceView** view) {
    Texture2D* texture = AsTexture(resource);
    if (texture == nullptr || texture->Name == 0 || (texture->Desc.BindFlags & D3D11_BIND_SHADER_RESOURCE) == 0)
        return E_INVALIDARG;
    if (desc != nullptr) {
        // A view sees the whole texture in the texture's own pixel layout.
        const D3D11_SRV_DIMENSION dimension =
            texture->Target == GL_TEXTURE_2D_MULTISAMPLE ? D3D11_SRV_DIMENSION_TEXTURE2DMS
            : texture->Target == GL_TEXTURE_2D_ARRAY     ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY
                                                         : D3D11_SRV_DIMENSION_TEXTURE2D;
        const bool allSlices = dimension != D3D11_SRV_DIMENSION_TEXTURE2DARRAY ||
                               (desc->FirstArraySlice == 0 && desc->ArraySize == texture->Desc.ArraySize);
        const GlFormat format = FormatOf(desc->Format);
        if (desc->ViewDimension != dimension || !allSlices || desc->MostDetailedMip != 0 ||
            (desc->Format != DXGI_FORMAT_UNKNOWN && format.Internal != texture->Format.Internal))
            return E_INVALIDARG;
    }
    if (view == nullptr)
        return S_FALSE;
    return Hand<ID3D11ShaderResourceView>(new ShaderResourceView(*this, *texture), view);
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                       ID3D11RenderTargetView** view) {
    Texture2D* texture = AsTexture(resource);
    if (texture == nullptr || texture->Name == 0 || (texture->Desc.BindFlags & D3D11_BIND_RENDER_TARGET) == 0)
        return E_INVALIDARG;
    if (view == nullptr)
        return S_FALSE;
    GlContext::Guard guard(Gl);
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture->Name, 0);
    return Hand<ID3D11RenderTargetView>(new RenderTargetView(*this, framebuffer, *texture), view);
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void*, SIZE_T,
                                  ID3D11InputLayout** layout) {
    if ((elements == nullptr && count != 0) || count > 16)
        return E_INVALIDARG;
    std::vector<Attribute> attributes;
    UINT next[16] = {};
    for (UINT i = 0; i < count; ++i) {
        Attribute attribute{};
        if (elements[i].InputSlot >= 16 || !AttributeOf(elements[i].Format, attribute))
            return E_INVALIDARG;
        attribute.Slot = elements[i].InputSlot;
        attribute.Offset = elements[i].AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT
                               ? next[attribute.Slot]
                               : elements[i].AlignedByteOffset;
        attribute.StepRate =
            elements[i].InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA ? elements[i].InstanceDataStepRate : 0;
        next[attribute.Slot] = attribute.Offset + AttributeBytes(attribute);
        attributes.push_back(attribute);
    }
    if (layout == nullptr)
        return S_FALSE;
    return Hand<ID3D11InputLayout>(new InputLayout(*this, std::move(attributes)), layout);
}

template <class Object, class Interface>
HRESULT Device::MakeShader(GLenum stage, const void* bytecode, SIZE_T length, Interface** shader) {
    if (bytecode == nullptr || length == 0)
        return E_INVALIDARG;
    const std::string source(static_cast<const char*>(bytecode), length);
    GlContext::Guard guard(Gl);
    const char* text = source.c_str();
    const GLuint program = glCreateShaderProgramv(stage, 1, &text);
    GLint linked = GL_FALSE;
    if (program != 0)
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        glDeleteProgram(program);
        return E_INVALIDARG;
    }
    if (shader == nullptr) {
        glDeleteProgram(program);
        return S_FALSE;
    }
    return Hand<Interface>(new Object(*this, program, source), shader);
}

std::vector<ConstantLayout> ConstantLayoutsOf(const std::string& code) {
    std::vector<ConstantLayout> layouts;
    static constexpr std::string_view Mark = "// cbuffer b";
    for (size_t at = code.find(Mark); at != std::string::npos; at = code.find(Mark, at + 1)) {
        const size_t end = std::min(code.find('\n', at), code.size());
        const std::string line = code.substr(at + Mark.size(), end - at - Mark.size());
        ConstantLayout layout;
        int used = 0;
        if (std::sscanf(line.c_str(), "%u %u%n", &layout.Slot, &layout.Size, &used) != 2 ||
            layout.Slot >= D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT || layout.Size == 0)
            continue;
        const char* rest = line.c_str() + used;
        ConstantLayout::Piece piece{};
        while (std::sscanf(rest, " %u:%u:%u%n", &piece.Hlsl, &piece.Glsl, &piece.Bytes, &used) == 3) {
            if (piece.Glsl + piece.Bytes <= layout.Size && piece.Hlsl < (1u << 20))
                layout.Pieces.push_back(piece);
            rest += used;
        }
        layouts.push_back(std::move(layout));
    }
    return layouts;
}

std::vector<SamplerPair> SamplerPairsOf(const std::string& code) {
    std::vector<SamplerPair> pairs;
    static constexpr std::string_view Mark = "// sampler t";
    for (size_t at = code.find(Mark); at != std::string::npos; at = code.find(Mark, at + 1)) {
        unsigned texture = 0;
        unsigned sampler = 0;
        if (std::sscanf(code.c_str() + at + Mark.size(), "%u s%u", &texture, &sampler) == 2 &&
            texture < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT && sampler < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT)
            pairs.push_back({texture, sampler});
    }
    return pairs;
}

HRESULT Device::CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                   ID3D11VertexShader** shader) {
    return MakeShader<Shader<ID3D11VertexShader>>(GL_VERTEX_SHADER, bytecode, length, shader);
}
HRESULT Device::CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                     ID3D11GeometryShader** shader) {
    return MakeShader<Shader<ID3D11GeometryShader>>(GL_GEOMETRY_SHADER, bytecode, length, shader);
}
HRESULT Device::CreateHullShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*, ID3D11HullShader** shader) {
    return MakeShader<Shader<ID3D11HullShader>>(GL_TESS_CONTROL_SHADER, bytecode, length, shader);
}
HRESULT Device::CreateDomainShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                   ID3D11DomainShader** shader) {
    return MakeShader<Shader<ID3D11DomainShader>>(GL_TESS_EVALUATION_SHADER, bytecode, length, shader);
}
HRESULT Device::CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                  ID3D11PixelShader** shader) {
    return MakeShader<Shader<ID3D11PixelShader>>(GL_FRAGMENT_SHADER, bytecode, length, shader);
}
HRESULT Device::CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                    ID3D11ComputeShader** shader) {
    return MakeShader<Shader<ID3D11ComputeShader>>(GL_COMPUTE_SHADER, bytecode, length, shader);
}

HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
    if (desc == nullptr)
        return E_INVALIDARG;
    if (state == nullptr)
        return S_FALSE;
    return Hand<ID3D11BlendState>(new BlendState(*this, *desc), state);
}
HRESULT Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) {
    if (desc == nullptr)
        return E_INVALIDARG;
    if (state == nullptr)
        return S_FALSE;
    return Hand<ID3D11DepthStencilState>(new DepthStencilState(*this, *desc), state);
}
HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
    if (desc == nullptr || desc->FillMode < D3D11_FILL_WIREFRAME || desc->FillMode > D3D11_FILL_SOLID ||
        desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK)
        return E_INVALIDARG;
    if (state == nullptr)
        return S_FALSE;
    return Hand<ID3D11RasterizerState>(new RasterizerState(*this, *desc), state);
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
    if (desc == nullptr)
        return E_INVALIDARG;
    auto wrap = [](D3D11_TEXTURE_ADDRESS_MODE mode) -> GLint {
        switch (mode) {
        case D3D11_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
        case D3D11_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3D11_TEXTURE_ADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case D3D11_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE: return GL_MIRROR_CLAMP_TO_EDGE;
        default: return -1;
        }
    };
    const GLint u = wrap(desc->AddressU);
    const GLint v = wrap(desc->AddressV);
    const GLint w = wrap(desc->AddressW);
    if (u < 0 || v < 0 || w < 0)
        return E_INVALIDARG;
    if (state == nullptr)
        return S_FALSE;
    GlContext::Guard guard(Gl);
    GLuint name = 0;
    glCreateSamplers(1, &name);
    const UINT filter = desc->Filter;
    const bool minLinear = (filter & 0x10) != 0;
    const bool magLinear = (filter & 0x04) != 0;
    const bool mipLinear = (filter & 0x01) != 0;
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                        minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                  : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, u);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, v);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, w);
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, desc->BorderColor);
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc->MipLODBias);
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc->MinLOD);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc->MaxLOD);
    if ((filter & 0x40) != 0)
        glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(std::max(1u, desc->MaxAnisotropy)));
    if ((filter & 0x80) != 0) {
        glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(CompareOf(desc->ComparisonFunc)));
    }
    return Hand<ID3D11SamplerState>(new SamplerState(*this, name, *desc), state);
}

HRESULT Device::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) {
    if (desc == nullptr || (desc->Query != D3D11_QUERY_EVENT && desc->Query != D3D11_QUERY_TIMESTAMP &&
                            desc->Query != D3D11_QUERY_TIMESTAMP_DISJOINT))
        return E_INVALIDARG;
    if (query == nullptr)
        return S_FALSE;
    GlContext::Guard guard(Gl);
    return Hand<ID3D11Query>(new Query(*this, *desc), query);
}

HRESULT Device::CreateDeferredContext(UINT flags, ID3D11DeviceContext** context) {
    if (context == nullptr || flags != 0)
        return E_INVALIDARG;
    *context = NewDeferredContext(*this);
    return S_OK;
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                       ID3D11DepthStencilView** view) {
    Texture2D* texture = AsTexture(resource);
    if (texture == nullptr || texture->Name == 0 || (texture->Desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) == 0 ||
        texture->Desc.ArraySize != 1)
        return E_INVALIDARG;
    const bool multisampled = texture->Target == GL_TEXTURE_2D_MULTISAMPLE;
    D3D11_DEPTH_STENCIL_VIEW_DESC chosen{
        texture->Desc.Format == DXGI_FORMAT_R24G8_TYPELESS ? DXGI_FORMAT_D24_UNORM_S8_UINT : texture->Desc.Format,
        multisampled ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D, 0, 0};
    if (desc != nullptr) {
        if (desc->ViewDimension != chosen.ViewDimension || desc->MipSlice != 0 ||
            (desc->Format != DXGI_FORMAT_UNKNOWN && FormatOf(desc->Format).Internal != texture->Format.Internal))
            return E_INVALIDARG;
        chosen = *desc;
    }
    if (view == nullptr)
        return S_FALSE;
    GlContext::Guard guard(Gl);
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, texture->Name, 0);
    return Hand<ID3D11DepthStencilView>(new DepthStencilView(*this, framebuffer, *texture, chosen), view);
}

HRESULT Device::CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                          ID3D11UnorderedAccessView** view) {
    Texture2D* texture = AsTexture(resource);
    if (texture == nullptr || texture->Name == 0 || (texture->Desc.BindFlags & D3D11_BIND_UNORDERED_ACCESS) == 0 ||
        texture->Target == GL_TEXTURE_2D_MULTISAMPLE)
        return E_INVALIDARG;
    const bool array = texture->Target == GL_TEXTURE_2D_ARRAY;
    D3D11_UNORDERED_ACCESS_VIEW_DESC chosen{};
    chosen.Format = texture->Desc.Format;
    if (array) {
        chosen.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
        chosen.Texture2DArray = {0, 0, texture->Desc.ArraySize};
    } else {
        chosen.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
        chosen.Texture2D = {0};
    }
    if (desc != nullptr) {
        if (desc->ViewDimension != chosen.ViewDimension)
            return E_INVALIDARG;
        if (desc->Format != DXGI_FORMAT_UNKNOWN)
            chosen.Format = desc->Format;
        if (array)
            chosen.Texture2DArray = desc->Texture2DArray;
        else
            chosen.Texture2D = desc->Texture2D;
    }
    const GlFormat format = FormatOf(chosen.Format);
    const UINT mip = array ? chosen.Texture2DArray.MipSlice : chosen.Texture2D.MipSlice;
    const UINT first = array ? chosen.Texture2DArray.FirstArraySlice : 0;
    const UINT slices = array ? chosen.Texture2DArray.ArraySize : 1;
    if (format.Internal != texture->Format.Internal || !Storable(format.Internal) || mip >= texture->Desc.MipLevels ||
        slices == 0 || first >= texture->Desc.ArraySize || slices > texture->Desc.ArraySize - first)
        return E_INVALIDARG;
    if (view == nullptr)
        return S_FALSE;
    GlContext::Guard guard(Gl);
    if (!guard.Ok())
        return DXGI_ERROR_DEVICE_REMOVED;
    ClearGlErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    glTextureView(name, array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, texture->Name, format.Internal, mip, 1, first,
                  slices);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return E_INVALIDARG;
    }
    return Hand<ID3D11UnorderedAccessView>(new UnorderedAccessView(*this, name, *texture, chosen, format.Internal),
                                           view);
}

HRESULT Device::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) {
    if (levels == nullptr || sampleCount == 0 || sampleCount > 32)
        return E_INVALIDARG;
    *levels = 0;
    const GlFormat gl = FormatOf(format);
    if (gl.Internal == 0)
        return S_OK;
    if (sampleCount == 1) {
        *levels = 1;
        return S_OK;
    }
    GlContext::Guard guard(Gl);
    GLint count = 0;
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, gl.Internal, GL_NUM_SAMPLE_COUNTS, 1, &count);
    std::vector<GLint> counts(static_cast<size_t>(std::max(count, 0)));
    if (!counts.empty())
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, gl.Internal, GL_SAMPLES, count, counts.data());
    if (std::find(counts.begin(), counts.end(), static_cast<GLint>(sampleCount)) != counts.end())
        *levels = 1;
    return S_OK;
}

HRESULT Device::CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size) {
    if (data == nullptr)
        return E_INVALIDARG;
    switch (feature) {
    case D3D11_FEATURE_THREADING:
        if (size != sizeof(D3D11_FEATURE_DATA_THREADING))
            return E_INVALIDARG;
        *static_cast<D3D11_FEATURE_DATA_THREADING*>(data) = {FALSE, FALSE};
        return S_OK;
    case D3D11_FEATURE_DOUBLES:
        if (size != sizeof(D3D11_FEATURE_DATA_DOUBLES))
            return E_INVALIDARG;
        *static_cast<D3D11_FEATURE_DATA_DOUBLES*>(data) = {TRUE}; // GL 4.0 has fp64 in shaders
        return S_OK;
    case D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS:
        if (size != sizeof(D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS))
            return E_INVALIDARG;
        *static_cast<D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS*>(data) = {TRUE};
        return S_OK;
    default: return E_INVALIDARG;
    }
}

HRESULT Device::GetDeviceRemovedReason() {
    if (const HRESULT removed = Removed.load(); removed != S_OK)
        return removed;
    GlContext::Guard guard(Gl);
    if (!guard.Ok())
        return DXGI_ERROR_DEVICE_REMOVED;
    switch (glGetGraphicsResetStatus()) {
    case GL_NO_ERROR: return S_OK;
    case GL_GUILTY_CONTEXT_RESET: return DXGI_ERROR_DEVICE_HUNG;
    default: return DXGI_ERROR_DEVICE_RESET;
    }
}

HRESULT CreateDevice(const Renderer& renderer, UINT flags, D3D_FEATURE_LEVEL level, ID3D11Device** device,
                     ID3D11DeviceContext** immediate) {
    auto* created = new (std::nothrow) Device(renderer, flags, level);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT result = created->Initialize();
    if (FAILED(result)) {
        created->Release();
        return result;
    }
    if (immediate != nullptr)
        created->GetImmediateContext(immediate);
    if (device != nullptr)
        *device = created;
    else
        created->Release();
    return S_OK;
}

// The deferred context and the command list live in Deferred.cpp.
template class Child<ID3D11DeviceContext>;
template class Child<ID3D11CommandList>;

} // namespace ZrD3D

BOOL ZRDirect3D_RemoveDevice(ID3D11Device* device, HRESULT reason) {
    auto* native = dynamic_cast<ZrD3D::Device*>(device);
    if (native == nullptr || reason >= 0)
        return FALSE;
    native->Removed.store(reason);
    return TRUE;
}
