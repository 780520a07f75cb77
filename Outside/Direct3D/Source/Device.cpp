#include "Objects.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZrD3D {

GlFormat FormatOf(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case DXGI_FORMAT_B8G8R8A8_UNORM:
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

// --- the context of a device -----------------------------------------------------------

GlContext::GlContext(const Renderer& renderer, bool debug) : m_renderer(renderer), m_home(std::this_thread::get_id()) {
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_CONTEXT_OPENGL_DEBUG,
                                 debug ? EGL_TRUE : EGL_FALSE,
                                 EGL_NONE};
    m_context = eglCreateContext(renderer.Display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

GlContext::~GlContext() {
    if (m_context == EGL_NO_CONTEXT)
        return;
    if (eglGetCurrentContext() == m_context)
        eglMakeCurrent(m_renderer.Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_renderer.Display, m_context);
}

GlContext::Guard::Guard(GlContext& context) : m_context(context), m_lock(context.m_mutex) {
    if (eglGetCurrentContext() == context.m_context) {
        m_ok = true;
        return;
    }
    m_ok = eglMakeCurrent(context.m_renderer.Display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.m_context) == EGL_TRUE;
    m_release = m_ok && std::this_thread::get_id() != context.m_home;
}

GlContext::Guard::~Guard() {
    if (m_release)
        eglMakeCurrent(m_context.m_renderer.Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// --- device ----------------------------------------------------------------------------------

class Context;

class Device final : public Counted<ID3D11Device> {
public:
    Device(const Renderer& renderer, UINT flags, D3D_FEATURE_LEVEL level)
        : Gl(renderer, (flags & D3D11_CREATE_DEVICE_DEBUG) != 0), m_flags(flags), m_level(level) {}
    ~Device() override;
    HRESULT Initialize();

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                         ID3D11Buffer** buffer) override;
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                            ID3D11Texture2D** texture) override;
    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view) override;
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** view) override;
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode, SIZE_T length,
                              ID3D11InputLayout** layout) override;
    HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11VertexShader** shader) override;
    HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                 ID3D11GeometryShader** shader) override;
    HRESULT CreateHullShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                             ID3D11HullShader** shader) override;
    HRESULT CreateDomainShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11DomainShader** shader) override;
    HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                              ID3D11PixelShader** shader) override;
    HRESULT CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                ID3D11ComputeShader** shader) override;
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override;
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) override;
    HRESULT CreateDeferredContext(UINT flags, ID3D11DeviceContext** context) override;
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) override;
    HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size) override;
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return m_level; }
    UINT GetCreationFlags() override { return m_flags; }
    HRESULT GetDeviceRemovedReason() override;
    void GetImmediateContext(ID3D11DeviceContext** context) override;
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** view) override;
    HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                      ID3D11UnorderedAccessView** view) override;

    GlContext Gl;
    // A removal reason set for tests (ZRDirect3D_RemoveDevice).
    std::atomic<HRESULT> Removed{S_OK};

private:
    bool Answers(REFIID riid) const override { return AnyOf(riid, {ZR_UUIDOF(ID3D11Device), ZR_UUIDOF(IUnknown)}); }
    template <class Object, class Interface>
    HRESULT MakeShader(GLenum stage, const void* bytecode, SIZE_T length, Interface** shader);

    UINT m_flags;
    D3D_FEATURE_LEVEL m_level;
    Context* m_immediate = nullptr;
};

template <class Interface>
Child<Interface>::Child(Device& device, bool counts) : m_device(device), m_counts(counts) {
    if (m_counts)
        m_device.AddRef();
}
template <class Interface>
ULONG Child<Interface>::AddRef() {
    if (m_callers++ == 0 && m_counts)
        m_device.AddRef();
    return this->Increment();
}
template <class Interface>
ULONG Child<Interface>::Release() {
    const bool lastCaller = --m_callers == 0;
    Device& device = m_device;
    const bool counts = m_counts;
    const ULONG left = this->Decrement();
    if (left == 0)
        delete this;
    // The device goes after its object, whose end still needs the device's context.
    if (lastCaller && counts)
        device.Release();
    return left;
}
template <class Interface>
void Child<Interface>::GetDevice(ID3D11Device** device) {
    if (device == nullptr)
        return;
    m_device.AddRef();
    *device = &m_device;
}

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
        glGetTextureImage(texture.Name, 0, GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(size), pixels);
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

HRESULT WritePixels(Texture2D& texture, const void* pixels, const RECT& area) {
    if (texture.Name == 0 || texture.Target != GL_TEXTURE_2D || area.left < 0 || area.top < 0 ||
        area.right > static_cast<LONG>(texture.Desc.Width) || area.bottom > static_cast<LONG>(texture.Desc.Height))
        return E_INVALIDARG;
    if (area.left >= area.right || area.top >= area.bottom)
        return S_OK;
    Device& device = texture.Owner();
    GlContext::Guard guard(device.Gl);
    if (!guard.Ok())
        return DXGI_ERROR_DEVICE_REMOVED;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(texture.Desc.Width));
    const auto* first = static_cast<const uint8_t*>(pixels) +
                        (static_cast<size_t>(area.top) * texture.Desc.Width + static_cast<size_t>(area.left)) * 4;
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

// A GL object deleted with its wrapper.
template <class Interface, void (*Delete)(GLuint)>
class Named : public Child<Interface> {
public:
    Named(Device& device, GLuint name) : Child<Interface>(device), Name(name) {}
    ~Named() override {
        GlContext::Guard guard(this->Owner().Gl);
        Delete(Name);
    }
    GLuint Name;

private:
    bool Answers(REFIID riid) const override {
        return this->AnyOf(riid, {ZR_UUIDOF(ID3D11DeviceChild), ZR_UUIDOF(IUnknown)});
    }
};

void DeleteProgram(GLuint name) { glDeleteProgram(name); }
void DeleteSampler(GLuint name) { glDeleteSamplers(1, &name); }
void DeleteFramebuffer(GLuint name) { glDeleteFramebuffers(1, &name); }
void DeleteNothing(GLuint) {}
void DeleteTexture(GLuint name) { glDeleteTextures(1, &name); }

template <class Interface>
using Shader = Named<Interface, DeleteProgram>;

// A view pins its texture: the view's own callers keep the device.
class RenderTargetView final : public Named<ID3D11RenderTargetView, DeleteFramebuffer> {
public:
    RenderTargetView(Device& device, GLuint framebuffer, Texture2D& texture)
        : Named(device, framebuffer), Texture(texture) {
        Texture.Pin();
    }
    ~RenderTargetView() override { Texture.Unpin(); }
    void GetResource(ID3D11Resource** resource) override {
        Texture.AddRef();
        *resource = &Texture;
    }
    Texture2D& Texture;
};

// A depth-stencil view: a framebuffer with the texture as its depth and stencil attachment.
class DepthStencilView final : public Named<ID3D11DepthStencilView, DeleteFramebuffer> {
public:
    DepthStencilView(Device& device, GLuint framebuffer, Texture2D& texture, const D3D11_DEPTH_STENCIL_VIEW_DESC& desc)
        : Named(device, framebuffer), Texture(texture), Desc(desc) {
        Texture.Pin();
    }
    ~DepthStencilView() override { Texture.Unpin(); }
    void GetResource(ID3D11Resource** resource) override {
        Texture.AddRef();
        *resource = &Texture;
    }
    void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) override { *desc = Desc; }
    Texture2D& Texture;
    D3D11_DEPTH_STENCIL_VIEW_DESC Desc;
};

class ShaderResourceView final : public Named<ID3D11ShaderResourceView, DeleteNothing> {
public:
    ShaderResourceView(Device& device, Texture2D& texture) : Named(device, texture.Name), Texture(texture) {
        Texture.Pin();
    }
    ~ShaderResourceView() override { Texture.Unpin(); }
    void GetResource(ID3D11Resource** resource) override {
        Texture.AddRef();
        *resource = &Texture;
    }
    Texture2D& Texture;
};

// An unordered-access view: a texture view of one mip level (and a range of slices), bound
// as an image of the compute stage.
class UnorderedAccessView final : public Named<ID3D11UnorderedAccessView, DeleteTexture> {
public:
    UnorderedAccessView(Device& device, GLuint view, Texture2D& texture, const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc,
                        GLenum internal)
        : Named(device, view), Texture(texture), Desc(desc), Internal(internal),
          Layered(desc.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE2DARRAY) {
        Texture.Pin();
    }
    ~UnorderedAccessView() override { Texture.Unpin(); }
    void GetResource(ID3D11Resource** resource) override {
        Texture.AddRef();
        *resource = &Texture;
    }
    void GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* desc) override { *desc = Desc; }
    Texture2D& Texture;
    D3D11_UNORDERED_ACCESS_VIEW_DESC Desc;
    GLenum Internal;
    bool Layered;
};

// The internal formats an image unit takes.
bool Storable(GLenum internal) {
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
    for (uint32_t& texel : texels)
        texel = (texel >> 8) | (texel << 24);
}
void DepthStencilToOpenGl(std::vector<uint32_t>& texels) {
    for (uint32_t& texel : texels)
        texel = (texel << 8) | (texel >> 24);
}

class SamplerState final : public Named<ID3D11SamplerState, DeleteSampler> {
public:
    SamplerState(Device& device, GLuint name, const D3D11_SAMPLER_DESC& desc) : Named(device, name), Desc(desc) {}
    void GetDesc(D3D11_SAMPLER_DESC* desc) override { *desc = Desc; }
    D3D11_SAMPLER_DESC Desc;
};

struct Attribute {
    UINT Slot;
    UINT Offset;
    GLint Size;
    GLenum Type;
    bool Normalized;
    bool Integer;
    UINT StepRate;
};

class InputLayout final : public Named<ID3D11InputLayout, DeleteNothing> {
public:
    InputLayout(Device& device, std::vector<Attribute> attributes)
        : Named(device, 0), Attributes(std::move(attributes)) {}
    std::vector<Attribute> Attributes;
};

template <class Interface, class Desc>
class State final : public Named<Interface, DeleteNothing> {
public:
    State(Device& device, const Desc& desc) : Named<Interface, DeleteNothing>(device, 0), Value(desc) {}
    void GetDesc(Desc* desc) override { *desc = Value; }
    Desc Value;
};
using BlendState = State<ID3D11BlendState, D3D11_BLEND_DESC>;
using RasterizerState = State<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using DepthStencilState = State<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;

class Query final : public Named<ID3D11Query, DeleteNothing> {
public:
    Query(Device& device, const D3D11_QUERY_DESC& desc) : Named(device, 0), Desc(desc) {
        if (desc.Query == D3D11_QUERY_TIMESTAMP)
            glCreateQueries(GL_TIMESTAMP, 1, &Timer);
    }
    ~Query() override {
        GlContext::Guard guard(Owner().Gl);
        if (Fence != nullptr)
            glDeleteSync(Fence);
        glDeleteQueries(1, &Timer);
    }
    UINT GetDataSize() override {
        switch (Desc.Query) {
        case D3D11_QUERY_EVENT: return sizeof(BOOL);
        case D3D11_QUERY_TIMESTAMP: return sizeof(uint64_t);
        case D3D11_QUERY_TIMESTAMP_DISJOINT: return sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT);
        default: return 0;
        }
    }
    void GetDesc(D3D11_QUERY_DESC* desc) override { *desc = Desc; }
    D3D11_QUERY_DESC Desc;
    GLuint Timer = 0;
    GLsync Fence = nullptr;
};

bool AttributeOf(DXGI_FORMAT format, Attribute& attribute) {
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: attribute = {0, 0, 4, GL_FLOAT, false, false, 0}; return true;
    case DXGI_FORMAT_R32G32B32_FLOAT: attribute = {0, 0, 3, GL_FLOAT, false, false, 0}; return true;
    case DXGI_FORMAT_R32G32_FLOAT: attribute = {0, 0, 2, GL_FLOAT, false, false, 0}; return true;
    case DXGI_FORMAT_R32_FLOAT: attribute = {0, 0, 1, GL_FLOAT, false, false, 0}; return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM: attribute = {0, 0, 4, GL_UNSIGNED_BYTE, true, false, 0}; return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM: attribute = {0, 0, GL_BGRA, GL_UNSIGNED_BYTE, true, false, 0}; return true;
    case DXGI_FORMAT_R32G32B32A32_UINT: attribute = {0, 0, 4, GL_UNSIGNED_INT, false, true, 0}; return true;
    case DXGI_FORMAT_R32G32_UINT: attribute = {0, 0, 2, GL_UNSIGNED_INT, false, true, 0}; return true;
    case DXGI_FORMAT_R32_UINT: attribute = {0, 0, 1, GL_UNSIGNED_INT, false, true, 0}; return true;
    default: return false;
    }
}

UINT AttributeBytes(const Attribute& attribute) {
    const GLint count = attribute.Size == GL_BGRA ? 4 : attribute.Size;
    return static_cast<UINT>(count) * (attribute.Type == GL_UNSIGNED_BYTE ? 1 : 4);
}

} // namespace

namespace {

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

GLenum CompareOf(D3D11_COMPARISON_FUNC func) {
    return func >= D3D11_COMPARISON_NEVER && func <= D3D11_COMPARISON_ALWAYS ? GL_NEVER + (func - 1) : GL_LESS;
}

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

GLenum StencilFuncOf(D3D11_COMPARISON_FUNC func) {
    return func >= D3D11_COMPARISON_NEVER && func <= D3D11_COMPARISON_ALWAYS ? GL_NEVER + (func - 1) : GL_ALWAYS;
}

GLenum TopologyOf(D3D11_PRIMITIVE_TOPOLOGY topology) {
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
    }
}

Texture2D* AsTexture(ID3D11Resource* resource) { return dynamic_cast<Texture2D*>(resource); }
Buffer* AsBuffer(ID3D11Resource* resource) { return dynamic_cast<Buffer*>(resource); }

} // namespace

// The immediate context: D3D state kept here and applied to GL at each draw.
class Context final : public Child<ID3D11DeviceContext> {
public:
    explicit Context(Device& device) : Child(device, false) {}
    ~Context() override {
        GlContext::Guard guard(Owner().Gl);
        if (m_vao != 0)
            glDeleteVertexArrays(1, &m_vao);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteFramebuffers(2, m_resolveFramebuffers);
        glDeleteProgramPipelines(1, &m_pipeline);
    }
    // Context and device refer to each other: the device owns the context, which does not count it.
    ULONG AddRef() override { return Owner().AddRef(); }
    ULONG Release() override { return Owner().Release(); }
    void Destroy() { delete this; }

    void Setup() {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glCreateVertexArrays(1, &m_vao);
        glCreateFramebuffers(1, &m_framebuffer);
        glCreateProgramPipelines(1, &m_pipeline);
        glBindProgramPipeline(m_pipeline);
        glBindVertexArray(m_vao);
        glEnable(GL_FRAMEBUFFER_SRGB);
        ApplyRasterizer();
        // Direct3D starts with the depth test on (LESS), as ClearState leaves it.
        OMSetDepthStencilState(nullptr, 0);
    }

    void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(0, start, count, buffers);
    }
    void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(4, start, count, buffers);
    }
    void GSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(3, start, count, buffers);
    }
    void CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(5, start, count, buffers);
    }
    void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(4, start, count, views);
    }
    void VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(0, start, count, views);
    }
    void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(4, start, count, samplers);
    }
    void VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(0, start, count, samplers);
    }
    void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_VERTEX_SHADER_BIT, m_vertexShader, shader);
    }
    void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_FRAGMENT_SHADER_BIT, m_pixelShader, shader);
    }
    void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_GEOMETRY_SHADER_BIT, m_geometryShader, shader);
    }
    void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_COMPUTE_SHADER_BIT, m_computeShader, shader);
    }

    void IASetInputLayout(ID3D11InputLayout* layout) override {
        m_layout.Reset(dynamic_cast<InputLayout*>(layout));
        m_inputDirty = true;
    }
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override {
        for (UINT i = 0; i < count && start + i < 16; ++i) {
            m_vertexBuffers[start + i].Reset(buffers != nullptr ? dynamic_cast<Buffer*>(buffers[i]) : nullptr);
            m_strides[start + i] = strides != nullptr ? strides[i] : 0;
            m_offsets[start + i] = offsets != nullptr ? offsets[i] : 0;
        }
        m_inputDirty = true;
    }
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override {
        m_indexBuffer.Reset(dynamic_cast<Buffer*>(buffer));
        m_indexFormat = format;
        m_indexOffset = offset;
        m_inputDirty = true;
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override { m_topology = TopologyOf(topology); }

    void Draw(UINT vertexCount, UINT startVertex) override { DrawInstanced(vertexCount, 1, startVertex, 0); }
    void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance) override {
        GlContext::Guard guard(Owner().Gl);
        if (!guard.Ok() || !Prepare())
            return;
        glDrawArraysInstancedBaseInstance(m_topology, static_cast<GLint>(startVertex),
                                          static_cast<GLsizei>(vertexCount), static_cast<GLsizei>(instanceCount),
                                          startInstance);
    }
    void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override {
        GlContext::Guard guard(Owner().Gl);
        if (!guard.Ok() || !m_indexBuffer || !Prepare())
            return;
        const bool wide = m_indexFormat == DXGI_FORMAT_R32_UINT;
        const uintptr_t offset = m_indexOffset + static_cast<uintptr_t>(startIndex) * (wide ? 4 : 2);
        glDrawElementsBaseVertex(m_topology, static_cast<GLsizei>(indexCount),
                                 wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset),
                                 baseVertex);
    }
    void Dispatch(UINT x, UINT y, UINT z) override {
        GlContext::Guard guard(Owner().Gl);
        if (!guard.Ok())
            return;
        glDispatchCompute(x, y, z);
        // What the shader stored is seen by every later read, as Direct3D orders them.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }
    void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT*) override {
        GlContext::Guard guard(Owner().Gl);
        for (UINT i = 0; i < count && start + i < D3D11_PS_CS_UAV_REGISTER_COUNT; ++i) {
            auto* view = views != nullptr ? dynamic_cast<UnorderedAccessView*>(views[i]) : nullptr;
            m_unorderedViews[start + i].Reset(view);
            const GLuint unit = D3D11_UNORDERED_ACCESS_BINDING(start + i);
            if (view != nullptr)
                glBindImageTexture(unit, view->Name, 0, view->Layered ? GL_TRUE : GL_FALSE, 0, GL_READ_WRITE,
                                   view->Internal);
            else
                glBindImageTexture(unit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R8);
        }
    }

    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void Unmap(ID3D11Resource* resource, UINT subresource) override;

    void Begin(ID3D11Asynchronous*) override {}
    void End(ID3D11Asynchronous* async) override {
        auto* query = dynamic_cast<Query*>(async);
        if (query == nullptr)
            return;
        GlContext::Guard guard(Owner().Gl);
        if (query->Desc.Query == D3D11_QUERY_TIMESTAMP)
            glQueryCounter(query->Timer, GL_TIMESTAMP);
        if (query->Fence != nullptr)
            glDeleteSync(query->Fence);
        query->Fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    HRESULT GetData(ID3D11Asynchronous* async, void* data, UINT size, UINT flags) override {
        auto* query = dynamic_cast<Query*>(async);
        if (query == nullptr)
            return E_INVALIDARG;
        if (data != nullptr && size != query->GetDataSize())
            return E_INVALIDARG;
        GlContext::Guard guard(Owner().Gl);
        if (query->Fence == nullptr)
            return DXGI_ERROR_INVALID_CALL;
        const GLbitfield wait = (flags & D3D11_ASYNC_GETDATA_DONOTFLUSH) != 0 ? 0 : GL_SYNC_FLUSH_COMMANDS_BIT;
        const GLenum state = glClientWaitSync(query->Fence, wait, 0);
        if (state == GL_TIMEOUT_EXPIRED)
            return S_FALSE;
        if (data == nullptr)
            return S_OK;
        if (query->Desc.Query == D3D11_QUERY_EVENT) {
            *static_cast<BOOL*>(data) = TRUE;
        } else if (query->Desc.Query == D3D11_QUERY_TIMESTAMP) {
            GLuint64 value = 0;
            glGetQueryObjectui64v(query->Timer, GL_QUERY_RESULT, &value);
            *static_cast<uint64_t*>(data) = value;
        } else {
            *static_cast<D3D11_QUERY_DATA_TIMESTAMP_DISJOINT*>(data) = {1000000000ull, FALSE};
        }
        return S_OK;
    }

    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, void* depthStencilView) override {
        GlContext::Guard guard(Owner().Gl);
        GLenum buffers[8];
        for (UINT i = 0; i < 8; ++i) {
            auto* view = i < count && views != nullptr ? dynamic_cast<RenderTargetView*>(views[i]) : nullptr;
            m_targets[i].Reset(view);
            glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0 + i, view ? view->Texture.Name : 0, 0);
            buffers[i] = view != nullptr ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        }
        auto* depth = dynamic_cast<DepthStencilView*>(static_cast<ID3D11DepthStencilView*>(depthStencilView));
        m_depthTarget.Reset(depth);
        glNamedFramebufferTexture(m_framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, depth ? depth->Texture.Name : 0, 0);
        glNamedFramebufferDrawBuffers(m_framebuffer, 8, buffers);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
    }
    void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT) override {
        GlContext::Guard guard(Owner().Gl);
        auto* blend = dynamic_cast<BlendState*>(state);
        m_blend.Reset(blend);
        for (GLuint i = 0; i < 8; ++i) {
            const D3D11_RENDER_TARGET_BLEND_DESC target =
                blend == nullptr ? D3D11_RENDER_TARGET_BLEND_DESC{FALSE,
                                                                  D3D11_BLEND_ONE,
                                                                  D3D11_BLEND_ZERO,
                                                                  D3D11_BLEND_OP_ADD,
                                                                  D3D11_BLEND_ONE,
                                                                  D3D11_BLEND_ZERO,
                                                                  D3D11_BLEND_OP_ADD,
                                                                  0xF}
                                 : blend->Value.RenderTarget[blend->Value.IndependentBlendEnable ? i : 0];
            if (target.BlendEnable)
                glEnablei(GL_BLEND, i);
            else
                glDisablei(GL_BLEND, i);
            glBlendFuncSeparatei(i, BlendOf(target.SrcBlend), BlendOf(target.DestBlend), BlendOf(target.SrcBlendAlpha),
                                 BlendOf(target.DestBlendAlpha));
            glBlendEquationSeparatei(i, BlendOpOf(target.BlendOp), BlendOpOf(target.BlendOpAlpha));
            glColorMaski(i, (target.RenderTargetWriteMask & 1) != 0, (target.RenderTargetWriteMask & 2) != 0,
                         (target.RenderTargetWriteMask & 4) != 0, (target.RenderTargetWriteMask & 8) != 0);
            m_writeMasks[i] = target.RenderTargetWriteMask;
        }
        const float ones[4] = {1, 1, 1, 1};
        const float* f = factor != nullptr ? factor : ones;
        glBlendColor(f[0], f[1], f[2], f[3]);
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override {
        GlContext::Guard guard(Owner().Gl);
        auto* depth = dynamic_cast<DepthStencilState*>(state);
        m_depth.Reset(depth);
        D3D11_DEPTH_STENCIL_DESC desc{};
        if (depth != nullptr) {
            desc = depth->Value;
        } else {
            desc.DepthEnable = TRUE;
            desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
            desc.DepthFunc = D3D11_COMPARISON_LESS;
            desc.StencilReadMask = 0xFF;
            desc.StencilWriteMask = 0xFF;
        }
        if (desc.DepthEnable)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        m_depthWrite = desc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
        glDepthMask(m_depthWrite);
        glDepthFunc(CompareOf(desc.DepthFunc));
        if (desc.StencilEnable)
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
        m_stencilWriteMask = desc.StencilWriteMask;
        const std::pair<GLenum, const D3D11_DEPTH_STENCILOP_DESC*> faces[] = {{GL_FRONT, &desc.FrontFace},
                                                                              {GL_BACK, &desc.BackFace}};
        for (const auto& [face, op] : faces) {
            glStencilFuncSeparate(face, StencilFuncOf(op->StencilFunc), static_cast<GLint>(stencilRef),
                                  desc.StencilReadMask);
            glStencilOpSeparate(face, StencilOpOf(op->StencilFailOp), StencilOpOf(op->StencilDepthFailOp),
                                StencilOpOf(op->StencilPassOp));
            glStencilMaskSeparate(face, desc.StencilWriteMask);
        }
    }
    void RSSetState(ID3D11RasterizerState* state) override {
        auto* rasterizer = dynamic_cast<RasterizerState*>(state);
        m_rasterizerState.Reset(rasterizer);
        m_rasterizer = rasterizer != nullptr ? rasterizer->Value : DefaultRasterizer();
        GlContext::Guard guard(Owner().Gl);
        ApplyRasterizer();
    }
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
        GlContext::Guard guard(Owner().Gl);
        for (UINT i = 0; i < count && i < 16; ++i) {
            glViewportIndexedf(i, viewports[i].TopLeftX, viewports[i].TopLeftY, viewports[i].Width,
                               viewports[i].Height);
            glDepthRangeIndexed(i, viewports[i].MinDepth, viewports[i].MaxDepth);
        }
    }
    void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override {
        GlContext::Guard guard(Owner().Gl);
        for (UINT i = 0; i < count && i < 16; ++i)
            glScissorIndexed(i, rects[i].left, rects[i].top, rects[i].right - rects[i].left,
                             rects[i].bottom - rects[i].top);
    }

    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
    void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch) override;

    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override {
        auto* target = dynamic_cast<RenderTargetView*>(view);
        if (target == nullptr || color == nullptr)
            return;
        GlContext::Guard guard(Owner().Gl);
        // A clear ignores the scissor rectangle and the write mask, as Direct3D's does.
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearNamedFramebufferfv(target->Name, GL_COLOR, 0, color);
        glColorMaski(0, (m_writeMasks[0] & 1) != 0, (m_writeMasks[0] & 2) != 0, (m_writeMasks[0] & 4) != 0,
                     (m_writeMasks[0] & 8) != 0);
        if (m_rasterizer.ScissorEnable)
            glEnable(GL_SCISSOR_TEST);
    }
    void ClearState() override {
        m_layout.Reset(nullptr);
        for (auto& buffer : m_vertexBuffers)
            buffer.Reset(nullptr);
        m_indexBuffer.Reset(nullptr);
        m_inputDirty = true;
        for (UINT stage = 0; stage < Stages; ++stage) {
            SetConstantBuffers(stage, 0, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT, nullptr);
            SetResources(stage, 0, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT, nullptr);
            SetSamplers(stage, 0, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT, nullptr);
        }
        m_vertexShader.Reset(nullptr);
        m_pixelShader.Reset(nullptr);
        m_geometryShader.Reset(nullptr);
        m_computeShader.Reset(nullptr);
        m_hullShader.Reset(nullptr);
        m_domainShader.Reset(nullptr);
        CSSetUnorderedAccessViews(0, D3D11_PS_CS_UAV_REGISTER_COUNT, nullptr, nullptr);
        m_topology = GL_TRIANGLES;
        OMSetRenderTargets(0, nullptr, nullptr);
        OMSetBlendState(nullptr, nullptr, 0xffffffff);
        OMSetDepthStencilState(nullptr, 0);
        RSSetState(nullptr);
        GlContext::Guard guard(Owner().Gl);
        glUseProgramStages(m_pipeline, GL_ALL_SHADER_BITS, 0);
    }
    void Flush() override {
        GlContext::Guard guard(Owner().Gl);
        glFlush();
    }
    void GenerateMips(ID3D11ShaderResourceView* view) override {
        auto* native = dynamic_cast<ShaderResourceView*>(view);
        if (native == nullptr || (native->Texture.Desc.MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) == 0 ||
            native->Texture.Target == GL_TEXTURE_2D_MULTISAMPLE)
            return;
        GlContext::Guard guard(Owner().Gl);
        glGenerateTextureMipmap(native->Texture.Name);
    }

    void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_TESS_CONTROL_SHADER_BIT, m_hullShader, shader);
    }
    void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_TESS_EVALUATION_SHADER_BIT, m_domainShader, shader);
    }
    void HSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(1, start, count, buffers);
    }
    void DSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(2, start, count, buffers);
    }
    void GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(3, start, count, views);
    }
    void HSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(1, start, count, views);
    }
    void DSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(2, start, count, views);
    }
    void CSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(5, start, count, views);
    }
    void GSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(3, start, count, samplers);
    }
    void HSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(1, start, count, samplers);
    }
    void DSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(2, start, count, samplers);
    }
    void CSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(5, start, count, samplers);
    }
    void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                              UINT startInstance) override {
        GlContext::Guard guard(Owner().Gl);
        if (!guard.Ok() || !m_indexBuffer || !Prepare())
            return;
        const bool wide = m_indexFormat == DXGI_FORMAT_R32_UINT;
        const uintptr_t offset = m_indexOffset + static_cast<uintptr_t>(startIndex) * (wide ? 4 : 2);
        glDrawElementsInstancedBaseVertexBaseInstance(
            m_topology, static_cast<GLsizei>(indexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
            reinterpret_cast<const void*>(offset), static_cast<GLsizei>(instanceCount), baseVertex, startInstance);
    }
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) override {
        auto* target = dynamic_cast<DepthStencilView*>(view);
        if (target == nullptr)
            return;
        GlContext::Guard guard(Owner().Gl);
        // A clear ignores the scissor rectangle and the write masks, as Direct3D's does.
        glDisable(GL_SCISSOR_TEST);
        if ((flags & D3D11_CLEAR_DEPTH) != 0) {
            glDepthMask(GL_TRUE);
            glClearNamedFramebufferfv(target->Name, GL_DEPTH, 0, &depth);
            glDepthMask(m_depthWrite);
        }
        if ((flags & D3D11_CLEAR_STENCIL) != 0) {
            const GLint value = stencil;
            glStencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
            glClearNamedFramebufferiv(target->Name, GL_STENCIL, 0, &value);
            glStencilMaskSeparate(GL_FRONT_AND_BACK, m_stencilWriteMask);
        }
        if (m_rasterizer.ScissorEnable)
            glEnable(GL_SCISSOR_TEST);
    }
    void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                               ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) override;
    void ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                            UINT sourceSubresource, DXGI_FORMAT format) override;
    void RSGetState(ID3D11RasterizerState** state) override {
        if (state == nullptr)
            return;
        *state = m_rasterizerState.Get();
        if (*state != nullptr)
            (*state)->AddRef();
    }
    D3D11_DEVICE_CONTEXT_TYPE GetType() override { return D3D11_DEVICE_CONTEXT_IMMEDIATE; }
    UINT GetContextFlags() override { return 0; }
    void ExecuteCommandList(ID3D11CommandList* list, BOOL) override {
        // A list runs from the default state and leaves the default state behind.
        if (list == nullptr)
            return;
        ClearState();
        ReplayCommandList(list, *this);
        ClearState();
    }
    HRESULT FinishCommandList(BOOL, ID3D11CommandList** list) override {
        if (list != nullptr)
            *list = nullptr;
        return DXGI_ERROR_INVALID_CALL;
    }

private:
    bool Answers(REFIID riid) const override {
        return AnyOf(riid, {ZR_UUIDOF(ID3D11DeviceContext), ZR_UUIDOF(ID3D11DeviceChild), ZR_UUIDOF(IUnknown)});
    }
    static D3D11_RASTERIZER_DESC DefaultRasterizer() {
        return {D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
    }
    void ApplyRasterizer() {
        glPolygonMode(GL_FRONT_AND_BACK, m_rasterizer.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
        if (m_rasterizer.CullMode == D3D11_CULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(m_rasterizer.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
        }
        // Winding is judged in window coordinates, which the upper-left origin gives as Direct3D does.
        glFrontFace(m_rasterizer.FrontCounterClockwise ? GL_CCW : GL_CW);
        if (m_rasterizer.DepthClipEnable)
            glDisable(GL_DEPTH_CLAMP);
        else
            glEnable(GL_DEPTH_CLAMP);
        if (m_rasterizer.ScissorEnable)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
        glPolygonOffset(m_rasterizer.SlopeScaledDepthBias, static_cast<float>(m_rasterizer.DepthBias));
    }
    void SetConstantBuffers(UINT stage, UINT start, UINT count, ID3D11Buffer* const* buffers) {
        GlContext::Guard guard(Owner().Gl);
        for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++i) {
            auto* buffer = buffers != nullptr ? dynamic_cast<Buffer*>(buffers[i]) : nullptr;
            m_constantBuffers[stage][start + i].Reset(buffer);
            glBindBufferBase(GL_UNIFORM_BUFFER, D3D11_CBUFFER_BINDING(stage, start + i),
                             buffer != nullptr ? buffer->Name : 0);
        }
    }
    void SetResources(UINT stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
        GlContext::Guard guard(Owner().Gl);
        for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; ++i) {
            auto* view = views != nullptr ? dynamic_cast<ShaderResourceView*>(views[i]) : nullptr;
            m_resources[stage][start + i].Reset(view);
            glBindTextureUnit(D3D11_TEXTURE_BINDING(stage, start + i), view != nullptr ? view->Texture.Name : 0);
        }
    }
    void SetSamplers(UINT stage, UINT start, UINT count, ID3D11SamplerState* const* samplers) {
        GlContext::Guard guard(Owner().Gl);
        for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++i) {
            auto* sampler = samplers != nullptr ? dynamic_cast<SamplerState*>(samplers[i]) : nullptr;
            m_samplers[stage][start + i].Reset(sampler);
            glBindSampler(D3D11_TEXTURE_BINDING(stage, start + i), sampler != nullptr ? sampler->Name : 0);
        }
    }
    template <class Interface>
    void SetStage(GLbitfield bit, Pinned<Shader<Interface>>& held, Interface* shader) {
        auto* program = dynamic_cast<Shader<Interface>*>(shader);
        held.Reset(program);
        GlContext::Guard guard(Owner().Gl);
        glUseProgramStages(m_pipeline, bit, program != nullptr ? program->Name : 0);
    }
    // Binds the vertex buffers to the layout's attributes when either changed.
    bool Prepare() {
        if (!m_inputDirty)
            return true;
        for (GLuint i = 0; i < 16; ++i)
            glDisableVertexArrayAttrib(m_vao, i);
        if (m_layout) {
            for (GLuint i = 0; i < m_layout->Attributes.size(); ++i) {
                const Attribute& a = m_layout->Attributes[i];
                glEnableVertexArrayAttrib(m_vao, i);
                if (a.Integer)
                    glVertexArrayAttribIFormat(m_vao, i, a.Size, a.Type, a.Offset);
                else
                    glVertexArrayAttribFormat(m_vao, i, a.Size, a.Type, a.Normalized, a.Offset);
                glVertexArrayAttribBinding(m_vao, i, a.Slot);
                glVertexArrayBindingDivisor(m_vao, a.Slot, a.StepRate);
            }
        }
        for (GLuint slot = 0; slot < 16; ++slot) {
            Buffer* buffer = m_vertexBuffers[slot].Get();
            glVertexArrayVertexBuffer(m_vao, slot, buffer != nullptr ? buffer->Name : 0, m_offsets[slot],
                                      static_cast<GLsizei>(m_strides[slot]));
        }
        glVertexArrayElementBuffer(m_vao, m_indexBuffer ? m_indexBuffer->Name : 0);
        m_inputDirty = false;
        return true;
    }

    GLuint m_vao = 0;
    GLuint m_framebuffer = 0;
    GLuint m_pipeline = 0;
    GLenum m_topology = GL_TRIANGLES;
    // What is bound, pinned until it is replaced or the context ends (stages as in the bindings).
    static constexpr UINT Stages = 6;
    Pinned<InputLayout> m_layout;
    Pinned<Buffer> m_vertexBuffers[16];
    UINT m_strides[16] = {};
    UINT m_offsets[16] = {};
    Pinned<Buffer> m_indexBuffer;
    Pinned<Buffer> m_constantBuffers[Stages][D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
    Pinned<ShaderResourceView> m_resources[Stages][D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT];
    Pinned<SamplerState> m_samplers[Stages][D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
    Pinned<Shader<ID3D11VertexShader>> m_vertexShader;
    Pinned<Shader<ID3D11PixelShader>> m_pixelShader;
    Pinned<Shader<ID3D11GeometryShader>> m_geometryShader;
    Pinned<Shader<ID3D11ComputeShader>> m_computeShader;
    Pinned<Shader<ID3D11HullShader>> m_hullShader;
    Pinned<Shader<ID3D11DomainShader>> m_domainShader;
    Pinned<UnorderedAccessView> m_unorderedViews[D3D11_PS_CS_UAV_REGISTER_COUNT];
    Pinned<RenderTargetView> m_targets[8];
    Pinned<DepthStencilView> m_depthTarget;
    GLuint m_resolveFramebuffers[2] = {};
    bool m_depthWrite = true;
    GLuint m_stencilWriteMask = 0xFF;
    Pinned<BlendState> m_blend;
    Pinned<DepthStencilState> m_depth;
    Pinned<RasterizerState> m_rasterizerState;
    DXGI_FORMAT m_indexFormat = DXGI_FORMAT_R16_UINT;
    UINT m_indexOffset = 0;
    bool m_inputDirty = true;
    uint8_t m_writeMasks[8] = {0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};
    D3D11_RASTERIZER_DESC m_rasterizer = DefaultRasterizer();
};

HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
    if (resource == nullptr || mapped == nullptr || subresource != 0)
        return E_INVALIDARG;
    GlContext::Guard guard(Owner().Gl);
    if (!guard.Ok())
        return DXGI_ERROR_DEVICE_REMOVED;
    GLuint name = 0;
    GLsizeiptr size = 0;
    GLsync* fence = nullptr;
    UINT pitch = 0;
    if (Buffer* buffer = AsBuffer(resource)) {
        if (buffer->Desc.Usage != D3D11_USAGE_DYNAMIC && buffer->Desc.Usage != D3D11_USAGE_STAGING)
            return E_INVALIDARG;
        name = buffer->Name;
        size = buffer->Desc.ByteWidth;
        fence = &buffer->Fence;
        pitch = buffer->Desc.ByteWidth;
    } else if (Texture2D* texture = AsTexture(resource)) {
        if (texture->Storage == 0)
            return E_INVALIDARG;
        name = texture->Storage;
        size = static_cast<GLsizeiptr>(texture->RowPitch()) * texture->Desc.Height;
        fence = &texture->Fence;
        pitch = texture->RowPitch();
    } else {
        return E_INVALIDARG;
    }
    GLbitfield access = 0;
    switch (type) {
    case D3D11_MAP_READ: access = GL_MAP_READ_BIT; break;
    case D3D11_MAP_WRITE: access = GL_MAP_WRITE_BIT; break;
    case D3D11_MAP_READ_WRITE: access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT; break;
    case D3D11_MAP_WRITE_DISCARD:
        // Orphan the store: the GPU keeps the old one for the draws that still read it.
        glNamedBufferData(name, size, nullptr, GL_STREAM_DRAW);
        access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
        break;
    case D3D11_MAP_WRITE_NO_OVERWRITE: access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT; break;
    default: return E_INVALIDARG;
    }
    if (*fence != nullptr && (access & GL_MAP_UNSYNCHRONIZED_BIT) == 0 && type != D3D11_MAP_WRITE_DISCARD) {
        const GLuint64 wait = (flags & D3D11_MAP_FLAG_DO_NOT_WAIT) != 0 ? 0 : GL_TIMEOUT_IGNORED;
        const GLenum state = (flags & D3D11_MAP_FLAG_DO_NOT_WAIT) != 0
                                 ? glClientWaitSync(*fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0)
                                 : glClientWaitSync(*fence, GL_SYNC_FLUSH_COMMANDS_BIT, wait);
        if (state == GL_TIMEOUT_EXPIRED)
            return DXGI_ERROR_WAS_STILL_DRAWING;
        glDeleteSync(*fence);
        *fence = nullptr;
    }
    void* data = glMapNamedBufferRange(name, 0, size, access);
    if (data == nullptr)
        return E_OUTOFMEMORY;
    mapped->pData = data;
    mapped->RowPitch = pitch;
    mapped->DepthPitch = static_cast<UINT>(size);
    return S_OK;
}

void Context::Unmap(ID3D11Resource* resource, UINT) {
    GlContext::Guard guard(Owner().Gl);
    if (Buffer* buffer = AsBuffer(resource)) {
        glUnmapNamedBuffer(buffer->Name);
    } else if (Texture2D* texture = AsTexture(resource); texture != nullptr && texture->Storage != 0) {
        glUnmapNamedBuffer(texture->Storage);
        // A dynamic texture takes what was written at once.
        if (texture->Name != 0) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, texture->Storage);
            glTextureSubImage2D(texture->Name, 0, 0, 0, static_cast<GLsizei>(texture->Desc.Width),
                                static_cast<GLsizei>(texture->Desc.Height), texture->Format.Format,
                                texture->Format.Type, nullptr);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
    }
}

void Context::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
    GlContext::Guard guard(Owner().Gl);
    Texture2D* to = AsTexture(destination);
    Texture2D* from = AsTexture(source);
    if (to != nullptr && from != nullptr) {
        if (to->Desc.Width != from->Desc.Width || to->Desc.Height != from->Desc.Height ||
            to->Format.Internal != from->Format.Internal)
            return;
        const auto width = static_cast<GLsizei>(to->Desc.Width);
        const auto height = static_cast<GLsizei>(to->Desc.Height);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (to->Name != 0 && from->Name != 0) {
            if (to->Target != from->Target || to->Desc.ArraySize != from->Desc.ArraySize)
                return;
            glCopyImageSubData(from->Name, from->Target, 0, 0, 0, 0, to->Name, to->Target, 0, 0, 0, 0, width, height,
                               static_cast<GLsizei>(to->Desc.ArraySize));
        } else if (to->Storage != 0 && from->Name != 0 && from->Target == GL_TEXTURE_2D &&
                   from->Format.Internal == GL_DEPTH24_STENCIL8) {
            // Depth and stencil are repacked into Direct3D's layout on the way.
            std::vector<uint32_t> texels(static_cast<size_t>(to->Desc.Width) * to->Desc.Height);
            glGetTextureImage(from->Name, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                              static_cast<GLsizei>(texels.size() * 4), texels.data());
            DepthStencilToDirect3D(texels);
            glNamedBufferSubData(to->Storage, 0, static_cast<GLsizeiptr>(texels.size() * 4), texels.data());
            if (to->Fence != nullptr)
                glDeleteSync(to->Fence);
            to->Fence = nullptr;
        } else if (to->Storage != 0 && from->Name != 0 && from->Target == GL_TEXTURE_2D) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, to->Storage);
            glGetTextureImage(from->Name, 0, from->Format.Format, from->Format.Type,
                              static_cast<GLsizei>(to->RowPitch() * to->Desc.Height), nullptr);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            if (to->Fence != nullptr)
                glDeleteSync(to->Fence);
            to->Fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        } else if (to->Name != 0 && to->Target == GL_TEXTURE_2D && from->Storage != 0 &&
                   to->Format.Internal == GL_DEPTH24_STENCIL8) {
            std::vector<uint32_t> texels(static_cast<size_t>(to->Desc.Width) * to->Desc.Height);
            glGetNamedBufferSubData(from->Storage, 0, static_cast<GLsizeiptr>(texels.size() * 4), texels.data());
            DepthStencilToOpenGl(texels);
            glTextureSubImage2D(to->Name, 0, 0, 0, width, height, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                                texels.data());
        } else if (to->Name != 0 && to->Target == GL_TEXTURE_2D && from->Storage != 0) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, from->Storage);
            glTextureSubImage2D(to->Name, 0, 0, 0, width, height, to->Format.Format, to->Format.Type, nullptr);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        } else if (to->Storage != 0 && from->Storage != 0) {
            glCopyNamedBufferSubData(from->Storage, to->Storage, 0, 0, to->RowPitch() * to->Desc.Height);
        }
        return;
    }
    Buffer* toBuffer = AsBuffer(destination);
    Buffer* fromBuffer = AsBuffer(source);
    if (toBuffer != nullptr && fromBuffer != nullptr && toBuffer->Desc.ByteWidth == fromBuffer->Desc.ByteWidth) {
        glCopyNamedBufferSubData(fromBuffer->Name, toBuffer->Name, 0, 0, toBuffer->Desc.ByteWidth);
        if (toBuffer->Fence != nullptr)
            glDeleteSync(toBuffer->Fence);
        toBuffer->Fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
}

void Context::CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                                    ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) {
    Texture2D* to = AsTexture(destination);
    Texture2D* from = AsTexture(source);
    if (to == nullptr || from == nullptr || to->Name == 0 || from->Name == 0 || to->Target != from->Target ||
        to->Format.Internal != from->Format.Internal || z != 0)
        return;
    // A subresource is mip level + array slice * mip levels.
    const UINT fromLevels = std::max(1u, from->Desc.MipLevels);
    const UINT toLevels = std::max(1u, to->Desc.MipLevels);
    const UINT fromLevel = sourceSubresource % fromLevels;
    const UINT fromSlice = sourceSubresource / fromLevels;
    const UINT toLevel = destinationSubresource % toLevels;
    const UINT toSlice = destinationSubresource / toLevels;
    if (fromSlice >= from->Desc.ArraySize || toSlice >= to->Desc.ArraySize)
        return;
    const UINT fromWidth = std::max(1u, from->Desc.Width >> fromLevel);
    const UINT fromHeight = std::max(1u, from->Desc.Height >> fromLevel);
    const UINT toWidth = std::max(1u, to->Desc.Width >> toLevel);
    const UINT toHeight = std::max(1u, to->Desc.Height >> toLevel);
    const UINT left = box != nullptr ? box->left : 0;
    const UINT top = box != nullptr ? box->top : 0;
    const UINT right = box != nullptr ? box->right : fromWidth;
    const UINT bottom = box != nullptr ? box->bottom : fromHeight;
    if (left >= right || top >= bottom || right > fromWidth || bottom > fromHeight || x + (right - left) > toWidth ||
        y + (bottom - top) > toHeight)
        return;
    GlContext::Guard guard(Owner().Gl);
    glCopyImageSubData(from->Name, from->Target, static_cast<GLint>(fromLevel), static_cast<GLint>(left),
                       static_cast<GLint>(top), static_cast<GLint>(fromSlice), to->Name, to->Target,
                       static_cast<GLint>(toLevel), static_cast<GLint>(x), static_cast<GLint>(y),
                       static_cast<GLint>(toSlice), static_cast<GLsizei>(right - left),
                       static_cast<GLsizei>(bottom - top), 1);
}

void Context::ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                                 UINT sourceSubresource, DXGI_FORMAT format) {
    Texture2D* to = AsTexture(destination);
    Texture2D* from = AsTexture(source);
    if (to == nullptr || from == nullptr || to->Name == 0 || from->Name == 0 || destinationSubresource != 0 ||
        sourceSubresource != 0 || to->Target != GL_TEXTURE_2D || to->Desc.Width != from->Desc.Width ||
        to->Desc.Height != from->Desc.Height || FormatOf(format).Internal != to->Format.Internal)
        return;
    GlContext::Guard guard(Owner().Gl);
    if (m_resolveFramebuffers[0] == 0)
        glCreateFramebuffers(2, m_resolveFramebuffers);
    glNamedFramebufferTexture(m_resolveFramebuffers[0], GL_COLOR_ATTACHMENT0, from->Name, 0);
    glNamedFramebufferTexture(m_resolveFramebuffers[1], GL_COLOR_ATTACHMENT0, to->Name, 0);
    glDisable(GL_SCISSOR_TEST);
    const auto width = static_cast<GLint>(to->Desc.Width);
    const auto height = static_cast<GLint>(to->Desc.Height);
    glBlitNamedFramebuffer(m_resolveFramebuffers[0], m_resolveFramebuffers[1], 0, 0, width, height, 0, 0, width, height,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glNamedFramebufferTexture(m_resolveFramebuffers[0], GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(m_resolveFramebuffers[1], GL_COLOR_ATTACHMENT0, 0, 0);
    if (m_rasterizer.ScissorEnable)
        glEnable(GL_SCISSOR_TEST);
}

void Context::UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data,
                                UINT rowPitch, UINT) {
    if (data == nullptr || subresource != 0)
        return;
    GlContext::Guard guard(Owner().Gl);
    if (Buffer* buffer = AsBuffer(destination)) {
        const UINT left = box != nullptr ? box->left : 0;
        const UINT right = box != nullptr ? box->right : buffer->Desc.ByteWidth;
        if (left < right && right <= buffer->Desc.ByteWidth)
            glNamedBufferSubData(buffer->Name, left, right - left, data);
    } else if (Texture2D* texture = AsTexture(destination);
               texture != nullptr && texture->Name != 0 && texture->Target == GL_TEXTURE_2D) {
        const UINT left = box != nullptr ? box->left : 0;
        const UINT top = box != nullptr ? box->top : 0;
        const UINT right = box != nullptr ? box->right : texture->Desc.Width;
        const UINT bottom = box != nullptr ? box->bottom : texture->Desc.Height;
        if (left >= right || top >= bottom || right > texture->Desc.Width || bottom > texture->Desc.Height ||
            rowPitch % texture->Format.Bytes != 0)
            return;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch / texture->Format.Bytes));
        glTextureSubImage2D(texture->Name, 0, static_cast<GLint>(left), static_cast<GLint>(top),
                            static_cast<GLsizei>(right - left), static_cast<GLsizei>(bottom - top),
                            texture->Format.Format, texture->Format.Type, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
}

// --- device operations ------------------------------------------------------------------------

Device::~Device() {
    if (m_immediate != nullptr)
        m_immediate->Destroy();
}

HRESULT Device::Initialize() {
    if (!Gl.Valid())
        return E_FAIL;
    GlContext::Guard guard(Gl);
    if (!guard.Ok())
        return E_FAIL;
    m_immediate = new Context(*this);
    m_immediate->Setup();
    return S_OK;
}

void Device::GetImmediateContext(ID3D11DeviceContext** context) {
    if (context == nullptr)
        return;
    AddRef();
    *context = m_immediate;
}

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
    if (texture == nullptr)
        return S_FALSE;
    GlContext::Guard guard(Gl);
    auto* created = new Texture2D(*this, *desc);
    UINT levels = desc->MipLevels;
    if (levels == 0)
        for (UINT size = std::max(desc->Width, desc->Height); size > 0; size >>= 1)
            ++levels;
    created->Desc.MipLevels = levels;
    if (desc->Usage == D3D11_USAGE_STAGING || desc->Usage == D3D11_USAGE_DYNAMIC) {
        glCreateBuffers(1, &created->Storage);
        glNamedBufferData(created->Storage, static_cast<GLsizeiptr>(created->RowPitch()) * desc->Height, nullptr,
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
        const UINT pitch = initial->SysMemPitch != 0 ? initial->SysMemPitch : created->RowPitch();
        if (pitch < created->RowPitch() || pitch % format.Bytes != 0) {
            created->Release();
            return E_INVALIDARG;
        }
        if (created->Name != 0) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / format.Bytes));
            glTextureSubImage2D(created->Name, 0, 0, 0, static_cast<GLsizei>(desc->Width),
                                static_cast<GLsizei>(desc->Height), format.Format, format.Type, initial->pSysMem);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        } else {
            const auto* bytes = static_cast<const uint8_t*>(initial->pSysMem);
            for (UINT row = 0; row < desc->Height; ++row)
                glNamedBufferSubData(created->Storage, static_cast<GLintptr>(row) * created->RowPitch(),
                                     created->RowPitch(), bytes + static_cast<size_t>(row) * pitch);
        }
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
    return Hand<Interface>(new Object(*this, program), shader);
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
