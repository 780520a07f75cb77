#include "Layer9.h"

#include <Outside/Gdi/Gdi.h>
#include <Outside/User/User.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace ZrD3D9 {

// --- context ---------------------------------------------------------------------------------

GlContext::GlContext(EGLDisplay display) : m_display(display), m_home(std::this_thread::get_id()) {
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    m_context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

GlContext::~GlContext() {
    if (m_context == EGL_NO_CONTEXT)
        return;
    if (eglGetCurrentContext() == m_context)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_display, m_context);
}

GlContext::Guard::Guard(GlContext& context) : m_context(context), m_lock(context.m_mutex) {
    if (eglGetCurrentContext() == context.m_context) {
        m_ok = true;
        return;
    }
    eglBindAPI(EGL_OPENGL_API);
    m_ok = eglMakeCurrent(context.m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.m_context) == EGL_TRUE;
    m_release = m_ok && std::this_thread::get_id() != context.m_home;
}

GlContext::Guard::~Guard() {
    if (m_release)
        eglMakeCurrent(m_context.m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

namespace {

class Device;

float FloatOf(DWORD bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

DWORD BitsOf(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

UINT BytesPerPixel(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: return 4;
    case D3DFMT_A8:
    case D3DFMT_L8: return 1;
    default: return 0;
    }
}

bool IsColourFormat(D3DFORMAT format) { return BytesPerPixel(format) == 4; }
bool IsDepthFormat(D3DFORMAT format) {
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D16;
}

// Children hold a reference to their device, as Direct3D's do.
template <class Interface>
class Child : public Counted<Interface> {
public:
    explicit Child(Device& device);
    ~Child() override;
    Device& Owner() const noexcept { return m_device; }

protected:
    Device& m_device;
};

// --- surfaces --------------------------------------------------------------------------------

class Surface final : public Child<IDirect3DSurface9> {
public:
    enum class Kind { RenderTarget, DepthStencil, Memory };

    Surface(Device& device, Kind kind, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool);
    ~Surface() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
        if (desc == nullptr)
            return D3DERR_INVALIDCALL;
        *desc = {};
        desc->Format = Format;
        desc->Type = D3DRTYPE_SURFACE;
        desc->Usage = kind == Kind::RenderTarget   ? D3DUSAGE_RENDERTARGET
                      : kind == Kind::DepthStencil ? D3DUSAGE_DEPTHSTENCIL
                                                   : 0;
        desc->Pool = Pool;
        desc->Width = Width;
        desc->Height = Height;
        return S_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override {
        // Only system-memory surfaces are lockable; render targets are read with GetRenderTargetData.
        if (locked == nullptr || kind != Kind::Memory || m_locked)
            return D3DERR_INVALIDCALL;
        const UINT bpp = BytesPerPixel(Format);
        LONG x = 0, y = 0;
        if (rect != nullptr) {
            if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(Width) ||
                rect->bottom > static_cast<LONG>(Height) || rect->left >= rect->right || rect->top >= rect->bottom)
                return D3DERR_INVALIDCALL;
            x = rect->left;
            y = rect->top;
        }
        locked->Pitch = static_cast<INT>(Width * bpp);
        locked->pBits = Bytes.data() + static_cast<size_t>(y) * Width * bpp + static_cast<size_t>(x) * bpp;
        m_locked = true;
        return S_OK;
    }
    HRESULT UnlockRect() override {
        if (!m_locked)
            return D3DERR_INVALIDCALL;
        m_locked = false;
        return S_OK;
    }

    const Kind kind;
    const UINT Width;
    const UINT Height;
    const D3DFORMAT Format;
    const D3DPOOL Pool;
    GLuint Renderbuffer = 0;
    std::vector<unsigned char> Bytes;

private:
    bool Answers(REFIID riid) const override {
        return this->AnyOf(riid, {ZR_UUIDOF(IDirect3DSurface9), ZR_UUIDOF(IDirect3DResource9), IID_IUnknown});
    }
    bool m_locked = false;
};

// --- buffers ---------------------------------------------------------------------------------

// Vertex and index buffers: a GL buffer with a copy in memory that locks hand out; an
// unlock sends the locked range.
template <class Interface, class Desc>
class Buffer final : public Child<Interface> {
public:
    Buffer(Device& device, UINT size, DWORD usage, D3DPOOL pool, D3DRESOURCETYPE type, D3DFORMAT format, DWORD fvf);
    ~Buffer() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return m_type; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD) override {
        if (data == nullptr)
            return D3DERR_INVALIDCALL;
        *data = nullptr;
        if (m_locked || offset > m_bytes.size())
            return D3DERR_INVALIDCALL;
        if (size == 0)
            size = static_cast<UINT>(m_bytes.size()) - offset;
        if (size > m_bytes.size() - offset)
            return D3DERR_INVALIDCALL;
        m_lockOffset = offset;
        m_lockSize = size;
        m_locked = true;
        *data = m_bytes.data() + offset;
        return S_OK;
    }
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* desc) override {
        if (desc == nullptr)
            return D3DERR_INVALIDCALL;
        *desc = {};
        desc->Format = m_format;
        desc->Type = m_type;
        desc->Usage = m_usage;
        desc->Pool = m_pool;
        desc->Size = static_cast<UINT>(m_bytes.size());
        if constexpr (requires { desc->FVF; })
            desc->FVF = m_fvf;
        return S_OK;
    }

    GLuint Name = 0;
    D3DFORMAT IndexFormat() const noexcept { return m_format; }

private:
    bool Answers(REFIID riid) const override {
        return this->AnyOf(riid, {ZRInterfaceId<Interface>::Value, ZR_UUIDOF(IDirect3DResource9), IID_IUnknown});
    }
    std::vector<unsigned char> m_bytes;
    DWORD m_usage;
    D3DPOOL m_pool;
    D3DRESOURCETYPE m_type;
    D3DFORMAT m_format;
    DWORD m_fvf;
    bool m_locked = false;
    UINT m_lockOffset = 0;
    UINT m_lockSize = 0;
};

using VertexBuffer = Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// --- textures --------------------------------------------------------------------------------

class Texture final : public Child<IDirect3DTexture9> {
public:
    Texture(Device& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~Texture() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(m_levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        if (desc == nullptr || level >= m_levels.size())
            return D3DERR_INVALIDCALL;
        *desc = {};
        desc->Format = Format;
        desc->Type = D3DRTYPE_SURFACE;
        desc->Usage = m_usage;
        desc->Pool = m_pool;
        desc->Width = m_levels[level].width;
        desc->Height = m_levels[level].height;
        return S_OK;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override {
        if (locked == nullptr || level >= m_levels.size() || m_levels[level].locked)
            return D3DERR_INVALIDCALL;
        Level& l = m_levels[level];
        const UINT bpp = BytesPerPixel(Format);
        LONG x = 0, y = 0;
        if (rect != nullptr) {
            if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(l.width) ||
                rect->bottom > static_cast<LONG>(l.height) || rect->left >= rect->right || rect->top >= rect->bottom)
                return D3DERR_INVALIDCALL;
            x = rect->left;
            y = rect->top;
        }
        locked->Pitch = static_cast<INT>(l.width * bpp);
        locked->pBits = l.bytes.data() + static_cast<size_t>(y) * l.width * bpp + static_cast<size_t>(x) * bpp;
        l.locked = true;
        return S_OK;
    }
    HRESULT UnlockRect(UINT level) override;

    const D3DFORMAT Format;
    GLuint Name = 0;

private:
    struct Level {
        UINT width;
        UINT height;
        std::vector<unsigned char> bytes;
        bool locked = false;
    };
    bool Answers(REFIID riid) const override {
        return this->AnyOf(riid, {ZR_UUIDOF(IDirect3DTexture9), ZR_UUIDOF(IDirect3DBaseTexture9),
                                  ZR_UUIDOF(IDirect3DResource9), IID_IUnknown});
    }
    std::vector<Level> m_levels;
    DWORD m_usage;
    D3DPOOL m_pool;
};

// --- swap chains -----------------------------------------------------------------------------

class SwapChain final : public Counted<IDirect3DSwapChain9> {
public:
    SwapChain(Device& device, const D3DPRESENT_PARAMETERS& parameters, bool implicit);
    ~SwapChain() override;

    HRESULT Present(const RECT*, const RECT*, HWND, const void*, DWORD) override;
    HRESULT GetFrontBufferData(IDirect3DSurface9* destination) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override {
        if (surface == nullptr || index != 0)
            return D3DERR_INVALIDCALL;
        m_backBuffer->AddRef();
        *surface = m_backBuffer;
        return S_OK;
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override {
        if (parameters == nullptr)
            return D3DERR_INVALIDCALL;
        *parameters = m_parameters;
        return S_OK;
    }

    Surface* BackBuffer() const noexcept { return m_backBuffer; }

private:
    bool Answers(REFIID riid) const override { return AnyOf(riid, {ZR_UUIDOF(IDirect3DSwapChain9), IID_IUnknown}); }
    Device& m_device;
    D3DPRESENT_PARAMETERS m_parameters;
    bool m_implicit;
    Surface* m_backBuffer = nullptr;
    std::vector<unsigned char> m_front; // the last presented picture, BGRA rows from the top
};

// --- device ----------------------------------------------------------------------------------

constexpr int StageCount = 8;

struct ProgramKey {
    DWORD fvf;
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    bool textured;
    bool alphaTest;
    DWORD alphaFunc;
    bool pointSprite;
    auto Tie() const {
        return std::tie(fvf, colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, textured, alphaTest,
                        alphaFunc, pointSprite);
    }
    bool operator<(const ProgramKey& other) const { return Tie() < other.Tie(); }
};

struct Program {
    GLuint name = 0;
    GLint world = -1, view = -1, projection = -1, viewport = -1, pointSize = -1, alphaRef = -1, factor = -1;
};

// Two counts: the outside references, and the device's own objects (chains, surfaces,
// buffers, textures), which keep it alive without counting as outside references. When the
// last outside reference goes the device lets go of what it has bound; it is deleted once
// its objects are gone too.
class Device final : public IDirect3DDevice9Ex {
public:
    Device(IDirect3D9* parent, UINT adapter, EGLDisplay display) : Gl(display), m_parent(parent), m_adapter(adapter) {
        m_parent->AddRef();
    }
    HRESULT Initialize(HWND focus, const D3DPRESENT_PARAMETERS& parameters);

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (riid != ZR_UUIDOF(IDirect3DDevice9Ex) && riid != ZR_UUIDOF(IDirect3DDevice9) && riid != IID_IUnknown)
            return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDirect3DDevice9Ex*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_public; }
    ULONG Release() override {
        const ULONG left = --m_public;
        if (left == 0) {
            Hold();
            Unbind();
            Drop();
        }
        return left;
    }
    void Hold() { ++m_internal; }
    void Drop() {
        if (--m_internal == 0 && m_public == 0)
            delete this;
    }

    HRESULT GetDirect3D(IDirect3D9** direct3d) override {
        if (direct3d == nullptr)
            return D3DERR_INVALIDCALL;
        m_parent->AddRef();
        *direct3d = m_parent;
        return S_OK;
    }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        if (caps == nullptr)
            return D3DERR_INVALIDCALL;
        FillCaps(m_adapter, caps);
        return S_OK;
    }
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** chain) override;
    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** chain) override {
        if (chain == nullptr)
            return D3DERR_INVALIDCALL;
        *chain = nullptr;
        if (index != 0 || m_implicit == nullptr)
            return D3DERR_INVALIDCALL;
        m_implicit->AddRef();
        *chain = m_implicit;
        return S_OK;
    }
    UINT GetNumberOfSwapChains() override { return m_implicit != nullptr ? 1 : 0; }
    HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirty) override {
        return m_implicit->Present(source, destination, window, dirty, 0);
    }
    HRESULT PresentEx(const RECT* source, const RECT* destination, HWND window, const void* dirty,
                      DWORD flags) override {
        return m_implicit->Present(source, destination, window, dirty, flags);
    }
    HRESULT GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override {
        if (chain != 0)
            return D3DERR_INVALIDCALL;
        return m_implicit->GetBackBuffer(index, type, surface);
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              HANDLE* shared) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                               IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                      IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
        if (surface == nullptr || index != 0 || m_target == nullptr)
            return D3DERR_INVALIDCALL;
        m_target->AddRef();
        *surface = m_target;
        return S_OK;
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
        if (surface == nullptr)
            return D3DERR_INVALIDCALL;
        *surface = m_depth;
        if (m_depth == nullptr)
            return D3DERR_NOTFOUND;
        m_depth->AddRef();
        return S_OK;
    }
    HRESULT BeginScene() override {
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = true;
        return S_OK;
    }
    HRESULT EndScene() override {
        if (!m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = false;
        return S_OK;
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        D3DMATRIX* slot = TransformSlot(state);
        if (slot == nullptr || matrix == nullptr)
            return D3DERR_INVALIDCALL;
        *slot = *matrix;
        return S_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
        D3DMATRIX* slot = TransformSlot(state);
        if (slot == nullptr || matrix == nullptr)
            return D3DERR_INVALIDCALL;
        *matrix = *slot;
        return S_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        if (viewport == nullptr || viewport->Width == 0 || viewport->Height == 0)
            return D3DERR_INVALIDCALL;
        m_viewport = *viewport;
        return S_OK;
    }
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override {
        if (viewport == nullptr)
            return D3DERR_INVALIDCALL;
        *viewport = m_viewport;
        return S_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        if (static_cast<unsigned>(state) >= 256)
            return D3DERR_INVALIDCALL;
        m_renderStates[state] = value;
        return S_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
        if (static_cast<unsigned>(state) >= 256 || value == nullptr)
            return D3DERR_INVALIDCALL;
        *value = m_renderStates[state];
        return S_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        if (stage >= StageCount || static_cast<unsigned>(type) >= 33)
            return D3DERR_INVALIDCALL;
        m_stageStates[stage][type] = value;
        return S_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
        if (stage >= StageCount || static_cast<unsigned>(type) >= 33 || value == nullptr)
            return D3DERR_INVALIDCALL;
        *value = m_stageStates[stage][type];
        return S_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        if (sampler >= StageCount || static_cast<unsigned>(type) >= 14)
            return D3DERR_INVALIDCALL;
        m_samplerStates[sampler][type] = value;
        return S_OK;
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
        if (sampler >= StageCount || static_cast<unsigned>(type) >= 14 || value == nullptr)
            return D3DERR_INVALIDCALL;
        *value = m_samplerStates[sampler][type];
        return S_OK;
    }
    HRESULT SetScissorRect(const RECT* rect) override {
        if (rect == nullptr)
            return D3DERR_INVALIDCALL;
        m_scissor = *rect;
        return S_OK;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT SetFVF(DWORD fvf) override {
        m_fvf = fvf;
        return S_OK;
    }
    HRESULT GetFVF(DWORD* fvf) override {
        if (fvf == nullptr)
            return D3DERR_INVALIDCALL;
        *fvf = m_fvf;
        return S_OK;
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;

    GlContext Gl;
    GLuint ReadFramebuffer = 0;

private:
    ~Device();
    void Unbind();
    D3DMATRIX* TransformSlot(D3DTRANSFORMSTATETYPE state) {
        switch (state) {
        case D3DTS_WORLD: return &m_world;
        case D3DTS_VIEW: return &m_view;
        case D3DTS_PROJECTION: return &m_projection;
        default: return nullptr;
        }
    }
    void SetDefaults(bool depth);
    bool PrepareDraw(D3DPRIMITIVETYPE type);
    const Program* ProgramFor(const ProgramKey& key);
    template <class T>
    static void Replace(T*& slot, T* value) {
        if (value != nullptr)
            value->AddRef();
        if (slot != nullptr)
            slot->Release();
        slot = value;
    }

    std::atomic<ULONG> m_public{1};
    std::atomic<ULONG> m_internal{0};
    IDirect3D9* m_parent;
    UINT m_adapter;
    SwapChain* m_implicit = nullptr;
    Surface* m_target = nullptr;
    Surface* m_depth = nullptr;
    Surface* m_autoDepth = nullptr;
    Texture* m_textures[StageCount] = {};
    VertexBuffer* m_stream = nullptr;
    UINT m_streamOffset = 0;
    UINT m_streamStride = 0;
    IndexBuffer* m_indices = nullptr;
    DWORD m_fvf = 0;
    DWORD m_renderStates[256] = {};
    DWORD m_stageStates[StageCount][33] = {};
    DWORD m_samplerStates[StageCount][14] = {};
    D3DMATRIX m_world{}, m_view{}, m_projection{};
    D3DVIEWPORT9 m_viewport{};
    RECT m_scissor{};
    bool m_inScene = false;
    GLuint m_framebuffer = 0;
    GLuint m_vertexArray = 0;
    GLuint m_samplers[StageCount] = {};
    std::map<ProgramKey, Program> m_programs;
};

template <class Interface>
Child<Interface>::Child(Device& device) : m_device(device) {
    m_device.Hold();
}
template <class Interface>
Child<Interface>::~Child() {
    m_device.Drop();
}

// --- surfaces, buffers, textures ---------------------------------------------------------------

Surface::Surface(Device& device, Kind k, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool)
    : Child(device), kind(k), Width(width), Height(height), Format(format), Pool(pool) {
    if (kind == Kind::Memory) {
        Bytes.assign(static_cast<size_t>(width) * height * BytesPerPixel(format), 0);
        return;
    }
    GlContext::Guard guard(device.Gl);
    glCreateRenderbuffers(1, &Renderbuffer);
    glNamedRenderbufferStorage(Renderbuffer, kind == Kind::DepthStencil ? GL_DEPTH24_STENCIL8 : GL_RGBA8,
                               static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}
Surface::~Surface() {
    if (Renderbuffer != 0) {
        GlContext::Guard guard(Owner().Gl);
        glDeleteRenderbuffers(1, &Renderbuffer);
    }
}
HRESULT Surface::GetDevice(IDirect3DDevice9** device) {
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    Owner().AddRef();
    *device = &Owner();
    return S_OK;
}

template <class Interface, class Desc>
Buffer<Interface, Desc>::Buffer(Device& device, UINT size, DWORD usage, D3DPOOL pool, D3DRESOURCETYPE type,
                                D3DFORMAT format, DWORD fvf)
    : Child<Interface>(device), m_bytes(size, 0), m_usage(usage), m_pool(pool), m_type(type), m_format(format),
      m_fvf(fvf) {
    GlContext::Guard guard(device.Gl);
    glCreateBuffers(1, &Name);
    glNamedBufferData(Name, size, nullptr, (usage & D3DUSAGE_DYNAMIC) != 0 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}
template <class Interface, class Desc>
Buffer<Interface, Desc>::~Buffer() {
    GlContext::Guard guard(this->Owner().Gl);
    glDeleteBuffers(1, &Name);
}
template <class Interface, class Desc>
HRESULT Buffer<Interface, Desc>::GetDevice(IDirect3DDevice9** device) {
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    this->Owner().AddRef();
    *device = &this->Owner();
    return S_OK;
}
template <class Interface, class Desc>
HRESULT Buffer<Interface, Desc>::Unlock() {
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    GlContext::Guard guard(this->Owner().Gl);
    if (!guard.Ok())
        return D3DERR_DEVICELOST;
    if (m_lockSize > 0)
        glNamedBufferSubData(Name, m_lockOffset, m_lockSize, m_bytes.data() + m_lockOffset);
    return S_OK;
}

Texture::Texture(Device& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Child(device), Format(format), m_usage(usage), m_pool(pool) {
    UINT w = width, h = height;
    for (UINT i = 0; levels == 0 || i < levels; ++i) {
        m_levels.push_back({w, h, std::vector<unsigned char>(static_cast<size_t>(w) * h * BytesPerPixel(format), 0)});
        if (w == 1 && h == 1)
            break;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    GlContext::Guard guard(device.Gl);
    glCreateTextures(GL_TEXTURE_2D, 1, &Name);
    const GLenum internal = BytesPerPixel(format) == 1 ? GL_R8 : GL_RGBA8;
    glTextureStorage2D(Name, static_cast<GLsizei>(m_levels.size()), internal, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height));
    if (format == D3DFMT_A8) {
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(Name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (format == D3DFMT_L8) {
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTextureParameteriv(Name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_X8B8G8R8) {
        glTextureParameteri(Name, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
}
Texture::~Texture() {
    GlContext::Guard guard(Owner().Gl);
    glDeleteTextures(1, &Name);
}
HRESULT Texture::GetDevice(IDirect3DDevice9** device) {
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    Owner().AddRef();
    *device = &Owner();
    return S_OK;
}
HRESULT Texture::UnlockRect(UINT level) {
    if (level >= m_levels.size() || !m_levels[level].locked)
        return D3DERR_INVALIDCALL;
    Level& l = m_levels[level];
    l.locked = false;
    GlContext::Guard guard(Owner().Gl);
    if (!guard.Ok())
        return D3DERR_DEVICELOST;
    // A8R8G8B8 lies in memory as B, G, R, A; A8B8G8R8 as R, G, B, A.
    const bool bgra = Format == D3DFMT_A8R8G8B8 || Format == D3DFMT_X8R8G8B8;
    const GLenum format = BytesPerPixel(Format) == 1 ? GL_RED : bgra ? GL_BGRA : GL_RGBA;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(Name, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(l.width),
                        static_cast<GLsizei>(l.height), format, GL_UNSIGNED_BYTE, l.bytes.data());
    return S_OK;
}

// --- swap chains -----------------------------------------------------------------------------

SwapChain::SwapChain(Device& device, const D3DPRESENT_PARAMETERS& parameters, bool implicit)
    : m_device(device), m_parameters(parameters), m_implicit(implicit) {
    m_device.Hold();
    m_backBuffer = new Surface(device, Surface::Kind::RenderTarget, parameters.BackBufferWidth,
                               parameters.BackBufferHeight, parameters.BackBufferFormat, D3DPOOL_DEFAULT);
}
SwapChain::~SwapChain() {
    m_backBuffer->Release();
    m_device.Drop();
}
HRESULT SwapChain::GetDevice(IDirect3DDevice9** device) {
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    m_device.AddRef();
    *device = &m_device;
    return S_OK;
}

// Presenting keeps the picture as the chain's front buffer and shows it in the window
// (the one given, else the chain's device window) through the window layer, which copies
// the window's drawing to the screen. Presentation is immediate.
HRESULT SwapChain::Present(const RECT*, const RECT*, HWND window, const void*, DWORD) {
    const UINT w = m_backBuffer->Width, h = m_backBuffer->Height;
    {
        GlContext::Guard guard(m_device.Gl);
        if (!guard.Ok())
            return D3DERR_DEVICELOST;
        m_front.resize(static_cast<size_t>(w) * h * 4);
        glNamedFramebufferRenderbuffer(m_device.ReadFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                       m_backBuffer->Renderbuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_device.ReadFramebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE, m_front.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    HWND target = window != nullptr ? window : m_parameters.hDeviceWindow;
    if (target == nullptr)
        return S_OK;
    if (!IsWindow(target))
        return D3DERR_INVALIDCALL;
    HDC dc = GetDC(target);
    if (dc == nullptr)
        return D3DERR_INVALIDCALL;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(w);
    info.bmiHeader.biHeight = -static_cast<LONG>(h); // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, h, m_front.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(target, dc);
    return S_OK;
}

HRESULT SwapChain::GetFrontBufferData(IDirect3DSurface9* destination) {
    auto* target = dynamic_cast<Surface*>(destination);
    if (target == nullptr || target->kind != Surface::Kind::Memory || target->Width != m_backBuffer->Width ||
        target->Height != m_backBuffer->Height || BytesPerPixel(target->Format) != 4)
        return D3DERR_INVALIDCALL;
    if (m_front.size() == target->Bytes.size())
        std::memcpy(target->Bytes.data(), m_front.data(), m_front.size());
    else
        std::fill(target->Bytes.begin(), target->Bytes.end(), 0);
    return S_OK;
}

// --- device ----------------------------------------------------------------------------------

// Width and height 0 take the window's client size.
HRESULT ResolveSize(D3DPRESENT_PARAMETERS& parameters, HWND focus) {
    if (parameters.hDeviceWindow == nullptr)
        parameters.hDeviceWindow = focus;
    if (parameters.BackBufferFormat == D3DFMT_UNKNOWN)
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (!IsColourFormat(parameters.BackBufferFormat) || !parameters.Windowed)
        return D3DERR_INVALIDCALL;
    if (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0) {
        RECT client{};
        if (parameters.hDeviceWindow == nullptr || !GetClientRect(parameters.hDeviceWindow, &client))
            return D3DERR_INVALIDCALL;
        if (parameters.BackBufferWidth == 0)
            parameters.BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.right - client.left));
        if (parameters.BackBufferHeight == 0)
            parameters.BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.bottom - client.top));
    }
    if (parameters.BackBufferWidth > 16384 || parameters.BackBufferHeight > 16384)
        return D3DERR_INVALIDCALL;
    if (parameters.BackBufferCount == 0)
        parameters.BackBufferCount = 1;
    return S_OK;
}

void Device::Unbind() {
    for (Texture*& texture : m_textures)
        Replace<Texture>(texture, nullptr);
    Replace<VertexBuffer>(m_stream, nullptr);
    Replace<IndexBuffer>(m_indices, nullptr);
    Replace<Surface>(m_target, nullptr);
    Replace<Surface>(m_depth, nullptr);
    Replace<Surface>(m_autoDepth, nullptr);
    Replace<SwapChain>(m_implicit, nullptr);
}

Device::~Device() {
    {
        GlContext::Guard guard(Gl);
        for (auto& [key, program] : m_programs)
            glDeleteProgram(program.name);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteFramebuffers(1, &ReadFramebuffer);
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteSamplers(StageCount, m_samplers);
    }
    m_parent->Release();
}

HRESULT Device::Initialize(HWND focus, const D3DPRESENT_PARAMETERS& given) {
    if (!Gl.Valid())
        return D3DERR_NOTAVAILABLE;
    D3DPRESENT_PARAMETERS parameters = given;
    if (const HRESULT hr = ResolveSize(parameters, focus); FAILED(hr))
        return hr;
    if (parameters.EnableAutoDepthStencil && !IsDepthFormat(parameters.AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    {
        GlContext::Guard guard(Gl);
        if (!guard.Ok())
            return D3DERR_NOTAVAILABLE;
        // Direct3D's conventions: depth from 0 to 1, the first row at the top.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glCreateFramebuffers(1, &m_framebuffer);
        glCreateFramebuffers(1, &ReadFramebuffer);
        glCreateVertexArrays(1, &m_vertexArray);
        glCreateSamplers(StageCount, m_samplers);
        glEnable(GL_PROGRAM_POINT_SIZE);
    }
    m_implicit = new SwapChain(*this, parameters, true);
    m_target = m_implicit->BackBuffer();
    m_target->AddRef();
    if (parameters.EnableAutoDepthStencil) {
        m_autoDepth = new Surface(*this, Surface::Kind::DepthStencil, parameters.BackBufferWidth,
                                  parameters.BackBufferHeight, parameters.AutoDepthStencilFormat, D3DPOOL_DEFAULT);
        Replace(m_depth, m_autoDepth);
    }
    m_viewport = {0, 0, parameters.BackBufferWidth, parameters.BackBufferHeight, 0.0f, 1.0f};
    m_scissor = {0, 0, static_cast<LONG>(parameters.BackBufferWidth), static_cast<LONG>(parameters.BackBufferHeight)};
    SetDefaults(parameters.EnableAutoDepthStencil != 0);
    return S_OK;
}

void Device::SetDefaults(bool depth) {
    DWORD* rs = m_renderStates;
    rs[D3DRS_ZENABLE] = depth ? 1 : 0;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = 2;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_ALPHATESTENABLE] = 0;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAREF] = 0;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_ALPHABLENDENABLE] = 0;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_AMBIENT] = 0;
    rs[D3DRS_POINTSIZE] = BitsOf(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = BitsOf(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = BitsOf(64.0f);
    rs[D3DRS_POINTSPRITEENABLE] = 0;
    rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[D3DRS_SCISSORTESTENABLE] = 0;
    for (int s = 0; s < StageCount; ++s) {
        m_stageStates[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        m_stageStates[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        m_stageStates[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        m_stageStates[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        m_stageStates[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        m_stageStates[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        m_stageStates[s][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
        m_samplerStates[s][D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        m_samplerStates[s][D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        m_samplerStates[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        m_samplerStates[s][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        m_samplerStates[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        m_samplerStates[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        m_samplerStates[s][D3DSAMP_MAXANISOTROPY] = 1;
    }
    const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    m_world = m_view = m_projection = identity;
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* given, IDirect3DSwapChain9** chain) {
    if (chain == nullptr || given == nullptr)
        return D3DERR_INVALIDCALL;
    *chain = nullptr;
    D3DPRESENT_PARAMETERS parameters = *given;
    if (const HRESULT hr = ResolveSize(parameters, nullptr); FAILED(hr))
        return hr;
    *chain = new SwapChain(*this, parameters, false);
    return S_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* shared) {
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (shared != nullptr || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        BytesPerPixel(format) == 0 || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0)
        return D3DERR_INVALIDCALL;
    *texture = new Texture(*this, width, height, levels, usage, format, pool);
    return S_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   HANDLE* shared) {
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (shared != nullptr || length == 0)
        return D3DERR_INVALIDCALL;
    *buffer = new VertexBuffer(*this, length, usage, pool, D3DRTYPE_VERTEXBUFFER, D3DFMT_UNKNOWN, fvf);
    return S_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* shared) {
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (shared != nullptr || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *buffer = new IndexBuffer(*this, length, usage, pool, D3DRTYPE_INDEXBUFFER, format, 0);
    return S_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                   IDirect3DSurface9** surface, HANDLE* shared) {
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared != nullptr || width == 0 || height == 0 || width > 16384 || height > 16384 || !IsColourFormat(format))
        return D3DERR_INVALIDCALL;
    *surface = new Surface(*this, Surface::Kind::RenderTarget, width, height, format, D3DPOOL_DEFAULT);
    return S_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                          IDirect3DSurface9** surface, HANDLE* shared) {
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared != nullptr || width == 0 || height == 0 || width > 16384 || height > 16384 || !IsDepthFormat(format))
        return D3DERR_INVALIDCALL;
    *surface = new Surface(*this, Surface::Kind::DepthStencil, width, height, format, D3DPOOL_DEFAULT);
    return S_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* shared) {
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared != nullptr || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        BytesPerPixel(format) == 0 || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    *surface = new Surface(*this, Surface::Kind::Memory, width, height, format, pool);
    return S_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) {
    auto* source = dynamic_cast<Surface*>(renderTarget);
    auto* target = dynamic_cast<Surface*>(destination);
    if (source == nullptr || target == nullptr || source->kind != Surface::Kind::RenderTarget ||
        target->kind != Surface::Kind::Memory || source->Width != target->Width || source->Height != target->Height ||
        BytesPerPixel(target->Format) != 4)
        return D3DERR_INVALIDCALL;
    GlContext::Guard guard(Gl);
    if (!guard.Ok())
        return D3DERR_DEVICELOST;
    glNamedFramebufferRenderbuffer(ReadFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, source->Renderbuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ReadFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const bool bgra = target->Format == D3DFMT_A8R8G8B8 || target->Format == D3DFMT_X8R8G8B8;
    glReadPixels(0, 0, static_cast<GLsizei>(source->Width), static_cast<GLsizei>(source->Height),
                 bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, target->Bytes.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return S_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    auto* target = dynamic_cast<Surface*>(surface);
    if (index != 0 || target == nullptr || target->kind != Surface::Kind::RenderTarget)
        return D3DERR_INVALIDCALL;
    Replace(m_target, target);
    // A new render target resets the viewport and the scissor rectangle to all of it.
    m_viewport = {0, 0, target->Width, target->Height, 0.0f, 1.0f};
    m_scissor = {0, 0, static_cast<LONG>(target->Width), static_cast<LONG>(target->Height)};
    return S_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    auto* depth = dynamic_cast<Surface*>(surface);
    if (surface != nullptr && (depth == nullptr || depth->kind != Surface::Kind::DepthStencil))
        return D3DERR_INVALIDCALL;
    Replace(m_depth, depth);
    return S_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    auto* t = dynamic_cast<Texture*>(texture);
    if (stage >= StageCount || (texture != nullptr && t == nullptr))
        return D3DERR_INVALIDCALL;
    Replace(m_textures[stage], t);
    return S_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    auto* b = dynamic_cast<VertexBuffer*>(buffer);
    if (stream != 0 || (buffer != nullptr && b == nullptr))
        return D3DERR_INVALIDCALL;
    Replace(m_stream, b);
    m_streamOffset = offset;
    m_streamStride = stride;
    return S_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer) {
    auto* b = dynamic_cast<IndexBuffer*>(buffer);
    if (buffer != nullptr && b == nullptr)
        return D3DERR_INVALIDCALL;
    Replace(m_indices, b);
    return S_OK;
}

// Binds the render target and depth surface to the device's framebuffer.
bool BindTargets(GLuint framebuffer, Surface* target, Surface* depth) {
    glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   target != nullptr ? target->Renderbuffer : 0);
    glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                   depth != nullptr ? depth->Renderbuffer : 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    return glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    if ((count > 0 && rects == nullptr) || ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && m_depth == nullptr))
        return D3DERR_INVALIDCALL;
    GlContext::Guard guard(Gl);
    if (!guard.Ok() || !BindTargets(m_framebuffer, m_target, m_depth))
        return D3DERR_INVALIDCALL;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 24) & 0xFF) / 255.0f);
    glClearDepth(z);
    glClearStencil(static_cast<GLint>(stencil));
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET)
        mask |= GL_COLOR_BUFFER_BIT;
    if (flags & D3DCLEAR_ZBUFFER)
        mask |= GL_DEPTH_BUFFER_BIT;
    if (flags & D3DCLEAR_STENCIL)
        mask |= GL_STENCIL_BUFFER_BIT;
    // Clears stay inside the viewport and, when given, the rectangles.
    glEnable(GL_SCISSOR_TEST);
    const LONG vx0 = static_cast<LONG>(m_viewport.X), vy0 = static_cast<LONG>(m_viewport.Y);
    const LONG vx1 = vx0 + static_cast<LONG>(m_viewport.Width), vy1 = vy0 + static_cast<LONG>(m_viewport.Height);
    auto clearRect = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
        x0 = std::max(x0, vx0), y0 = std::max(y0, vy0), x1 = std::min(x1, vx1), y1 = std::min(y1, vy1);
        if (x0 >= x1 || y0 >= y1)
            return;
        glScissor(x0, y0, x1 - x0, y1 - y0);
        glClear(mask);
    };
    if (count == 0)
        clearRect(vx0, vy0, vx1, vy1);
    for (DWORD i = 0; i < count; ++i)
        clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    glDisable(GL_SCISSOR_TEST);
    return S_OK;
}

std::string StageArgument(DWORD argument) {
    switch (argument & 0x0F) {
    case D3DTA_TEXTURE: return "tex";
    case D3DTA_TFACTOR: return "uFactor";
    default: return "vColor"; // diffuse, and the current colour of stage 0
    }
}

std::string StageOperation(DWORD op, const std::string& a1, const std::string& a2) {
    switch (op) {
    case D3DTOP_DISABLE: return "vColor";
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE2X: return "clamp(" + a1 + " * " + a2 + " * 2.0, 0.0, 1.0)";
    case D3DTOP_ADD: return "clamp(" + a1 + " + " + a2 + ", 0.0, 1.0)";
    default: return "(" + a1 + " * " + a2 + ")";
    }
}

const char* Comparison(DWORD func) {
    switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return "a < uAlphaRef";
    case D3DCMP_EQUAL: return "a == uAlphaRef";
    case D3DCMP_LESSEQUAL: return "a <= uAlphaRef";
    case D3DCMP_GREATER: return "a > uAlphaRef";
    case D3DCMP_NOTEQUAL: return "a != uAlphaRef";
    case D3DCMP_GREATEREQUAL: return "a >= uAlphaRef";
    default: return "true";
    }
}

GLuint CompileProgram(const std::string& vertex, const std::string& fragment) {
    auto compile = [](GLenum stage, const std::string& text) {
        const GLuint shader = glCreateShader(stage);
        const char* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            glDeleteShader(shader);
            return 0u;
        }
        return shader;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    GLuint program = 0;
    if (vs != 0 && fs != 0) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

// The fixed-function pipeline of one vertex format and state, as GLSL.
const Program* Device::ProgramFor(const ProgramKey& key) {
    auto found = m_programs.find(key);
    if (found != m_programs.end())
        return found->second.name != 0 ? &found->second : nullptr;
    const bool rhw = (key.fvf & D3DFVF_XYZRHW) != 0;
    const bool diffuse = (key.fvf & D3DFVF_DIFFUSE) != 0;
    const bool texcoord = (key.fvf & D3DFVF_TEX1) != 0;
    std::string vs = "#version 450 core\n"
                     "layout(location = 0) in vec4 inPosition;\n"
                     "layout(location = 1) in vec4 inColor;\n"
                     "layout(location = 2) in vec2 inTex;\n"
                     "uniform mat4 uWorld;\nuniform mat4 uView;\nuniform mat4 uProjection;\n"
                     "uniform vec4 uViewport;\nuniform float uPointSize;\n"
                     "out vec4 vColor;\nout vec2 vTex;\n"
                     "void main() {\n";
    // Direct3D 9 puts pixel centres on whole coordinates, GL half a pixel further; a little
    // less than half, so that a centre on a top or left edge is inside as Direct3D's rule has it.
    if (rhw)
        vs += "    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;\n"
              "    vec2 ndc = vec2((inPosition.x + 0.4921875 - uViewport.x) / uViewport.z * 2.0 - 1.0,\n"
              "                    1.0 - (inPosition.y + 0.4921875 - uViewport.y) / uViewport.w * 2.0);\n"
              "    gl_Position = vec4(ndc * w, inPosition.z * w, w);\n";
    else
        vs += "    gl_Position = uProjection * (uView * (uWorld * vec4(inPosition.xyz, 1.0)));\n"
              "    gl_Position.xy += vec2(0.984375 / uViewport.z, -0.984375 / uViewport.w) * gl_Position.w;\n";
    // Colours lie in memory as B, G, R, A.
    vs += diffuse ? "    vColor = inColor.zyxw;\n" : "    vColor = vec4(1.0);\n";
    vs += texcoord ? "    vTex = inTex;\n" : "    vTex = vec2(0.0);\n";
    vs += "    gl_PointSize = uPointSize;\n}\n";

    std::string fs = "#version 450 core\n"
                     "in vec4 vColor;\nin vec2 vTex;\n"
                     "layout(binding = 0) uniform sampler2D uTexture;\n"
                     "uniform float uAlphaRef;\nuniform vec4 uFactor;\n"
                     "out vec4 outColor;\n"
                     "void main() {\n";
    // Without a texture the stage reads the diffuse colour where it names the texture.
    fs += key.textured ? (key.pointSprite ? "    vec4 tex = texture(uTexture, gl_PointCoord);\n"
                                          : "    vec4 tex = texture(uTexture, vTex);\n")
                       : "    vec4 tex = vColor;\n";
    const std::string c1 = StageArgument(key.colorArg1), c2 = StageArgument(key.colorArg2);
    const std::string a1 = StageArgument(key.alphaArg1), a2 = StageArgument(key.alphaArg2);
    fs += "    vec3 rgb = " + StageOperation(key.colorOp, c1 + ".rgb", c2 + ".rgb") + ";\n";
    fs += "    float alpha = " + StageOperation(key.alphaOp, a1 + ".a", a2 + ".a") + ";\n";
    if (key.colorOp == D3DTOP_DISABLE)
        fs += "    rgb = vColor.rgb;\n    alpha = vColor.a;\n";
    if (key.alphaTest)
        fs += std::string("    float a = floor(alpha * 255.0 + 0.5);\n    if (!(") + Comparison(key.alphaFunc) +
              ")) discard;\n";
    fs += "    outColor = vec4(rgb, alpha);\n}\n";

    Program program;
    program.name = CompileProgram(vs, fs);
    if (program.name != 0) {
        program.world = glGetUniformLocation(program.name, "uWorld");
        program.view = glGetUniformLocation(program.name, "uView");
        program.projection = glGetUniformLocation(program.name, "uProjection");
        program.viewport = glGetUniformLocation(program.name, "uViewport");
        program.pointSize = glGetUniformLocation(program.name, "uPointSize");
        program.alphaRef = glGetUniformLocation(program.name, "uAlphaRef");
        program.factor = glGetUniformLocation(program.name, "uFactor");
    }
    auto& stored = m_programs[key] = program;
    return stored.name != 0 ? &stored : nullptr;
}

GLenum BlendFactor(DWORD blend) {
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}

GLenum DepthFunction(DWORD func) {
    switch (func) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLint AddressMode(DWORD mode) {
    switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

void LoadMatrix(GLint location, const D3DMATRIX& m) {
    // Row vectors times row-major matrices equal GL's column vectors times the same memory.
    if (location >= 0)
        glUniformMatrix4fv(location, 1, GL_FALSE, &m.m[0][0]);
}

bool Device::PrepareDraw(D3DPRIMITIVETYPE) {
    if (m_stream == nullptr || m_streamStride == 0 || m_target == nullptr ||
        (m_fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW)) == 0)
        return false;
    if (!BindTargets(m_framebuffer, m_target, m_depth))
        return false;
    const DWORD* rs = m_renderStates;
    Texture* texture = m_textures[0];
    ProgramKey key{m_fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1),
                   m_stageStates[0][D3DTSS_COLOROP],
                   m_stageStates[0][D3DTSS_COLORARG1],
                   m_stageStates[0][D3DTSS_COLORARG2],
                   m_stageStates[0][D3DTSS_ALPHAOP],
                   m_stageStates[0][D3DTSS_ALPHAARG1],
                   m_stageStates[0][D3DTSS_ALPHAARG2],
                   texture != nullptr,
                   rs[D3DRS_ALPHATESTENABLE] != 0,
                   rs[D3DRS_ALPHATESTENABLE] != 0 ? rs[D3DRS_ALPHAFUNC] : 0,
                   rs[D3DRS_POINTSPRITEENABLE] != 0};
    const Program* program = ProgramFor(key);
    if (program == nullptr)
        return false;
    glUseProgram(program->name);
    LoadMatrix(program->world, m_world);
    LoadMatrix(program->view, m_view);
    LoadMatrix(program->projection, m_projection);
    glUniform4f(program->viewport, static_cast<float>(m_viewport.X), static_cast<float>(m_viewport.Y),
                static_cast<float>(m_viewport.Width), static_cast<float>(m_viewport.Height));
    glUniform1f(program->pointSize, FloatOf(rs[D3DRS_POINTSIZE]));
    glUniform1f(program->alphaRef, static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
    const DWORD factor = rs[D3DRS_TEXTUREFACTOR];
    glUniform4f(program->factor, static_cast<float>((factor >> 16) & 0xFF) / 255.0f,
                static_cast<float>((factor >> 8) & 0xFF) / 255.0f, static_cast<float>(factor & 0xFF) / 255.0f,
                static_cast<float>((factor >> 24) & 0xFF) / 255.0f);

    glViewport(static_cast<GLint>(m_viewport.X), static_cast<GLint>(m_viewport.Y),
               static_cast<GLsizei>(m_viewport.Width), static_cast<GLsizei>(m_viewport.Height));
    glDepthRangef(m_viewport.MinZ, m_viewport.MaxZ);
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]));
    } else {
        glDisable(GL_BLEND);
    }
    if (rs[D3DRS_ZENABLE] && m_depth != nullptr) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(DepthFunction(rs[D3DRS_ZFUNC]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    // Direct3D culls by screen winding, with y down: clockwise faces are its front.
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
    }
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                     : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                             : GL_FILL);
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(m_scissor.left, m_scissor.top, std::max<LONG>(0, m_scissor.right - m_scissor.left),
                  std::max<LONG>(0, m_scissor.bottom - m_scissor.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }

    if (texture != nullptr) {
        glBindTextureUnit(0, texture->Name);
        const DWORD* ss = m_samplerStates[0];
        const GLuint sampler = m_samplers[0];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(ss[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(ss[D3DSAMP_ADDRESSV]));
        const bool linearMag = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        const bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        const DWORD mip = ss[D3DSAMP_MIPFILTER];
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
        GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (mip == D3DTEXF_POINT)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mip >= D3DTEXF_LINEAR)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        const bool anisotropic = ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC;
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY,
                            anisotropic ? static_cast<float>(std::clamp<DWORD>(ss[D3DSAMP_MAXANISOTROPY], 1, 16))
                                        : 1.0f);
        glBindSampler(0, sampler);
    }

    // The vertex layout of the format.
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_stream->Name);
    const auto stride = static_cast<GLsizei>(m_streamStride);
    size_t offset = m_streamOffset;
    auto pointer = [](size_t at) { return reinterpret_cast<const void*>(at); };
    const bool rhw = (m_fvf & D3DFVF_XYZRHW) != 0;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, stride, pointer(offset));
    offset += rhw ? 16 : 12;
    if (m_fvf & D3DFVF_NORMAL)
        offset += 12;
    if (m_fvf & D3DFVF_PSIZE)
        offset += 4;
    if (m_fvf & D3DFVF_DIFFUSE) {
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, pointer(offset));
        offset += 4;
    } else {
        glDisableVertexAttribArray(1);
    }
    if (m_fvf & D3DFVF_SPECULAR)
        offset += 4;
    if (m_fvf & D3DFVF_TEX1) {
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, pointer(offset));
    } else {
        glDisableVertexAttribArray(2);
    }
    return true;
}

bool Primitive(D3DPRIMITIVETYPE type, UINT count, GLenum& mode, GLsizei& vertices) {
    switch (type) {
    case D3DPT_POINTLIST: mode = GL_POINTS, vertices = static_cast<GLsizei>(count); return true;
    case D3DPT_LINELIST: mode = GL_LINES, vertices = static_cast<GLsizei>(count * 2); return true;
    case D3DPT_LINESTRIP: mode = GL_LINE_STRIP, vertices = static_cast<GLsizei>(count + 1); return true;
    case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES, vertices = static_cast<GLsizei>(count * 3); return true;
    case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP, vertices = static_cast<GLsizei>(count + 2); return true;
    case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN, vertices = static_cast<GLsizei>(count + 2); return true;
    default: return false;
    }
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    GLenum mode;
    GLsizei vertices;
    if (!Primitive(type, primitiveCount, mode, vertices) || primitiveCount > 0x7FFFFFu)
        return D3DERR_INVALIDCALL;
    if (primitiveCount == 0)
        return S_OK;
    GlContext::Guard guard(Gl);
    if (!guard.Ok() || !PrepareDraw(type))
        return D3DERR_INVALIDCALL;
    glDrawArrays(mode, static_cast<GLint>(startVertex), vertices);
    glBindVertexArray(0);
    return S_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
    GLenum mode;
    GLsizei count;
    if (!Primitive(type, primitiveCount, mode, count) || primitiveCount > 0x7FFFFFu || m_indices == nullptr)
        return D3DERR_INVALIDCALL;
    if (primitiveCount == 0)
        return S_OK;
    GlContext::Guard guard(Gl);
    if (!guard.Ok() || !PrepareDraw(type))
        return D3DERR_INVALIDCALL;
    const bool wide = m_indices->IndexFormat() == D3DFMT_INDEX32;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices->Name);
    glDrawElementsBaseVertex(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<size_t>(startIndex) * (wide ? 4 : 2)),
                             baseVertexIndex);
    glBindVertexArray(0);
    return S_OK;
}

} // namespace

void FillCaps(UINT adapter, D3DCAPS9* caps) {
    *caps = {};
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = adapter;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps->MaxTextureWidth = 16384;
    caps->MaxTextureHeight = 16384;
    caps->MaxAnisotropy = 16;
    caps->MaxPointSize = 64.0f;
    caps->MaxPrimitiveCount = 0x7FFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 1;
    caps->MaxSimultaneousTextures = 1;
}

HRESULT CreateDevice(IDirect3D9* parent, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD,
                     D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9Ex** device) {
    *device = nullptr;
    if (parameters == nullptr || adapter >= AdapterCount())
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    auto* created = new Device(parent, adapter, AdapterDisplay(adapter));
    const HRESULT hr = created->Initialize(focus, *parameters);
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    *device = created;
    return S_OK;
}

} // namespace ZrD3D9
