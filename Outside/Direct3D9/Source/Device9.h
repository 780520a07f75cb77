#pragma once

// The device and the objects it makes: surfaces, vertex and index buffers, textures and
// swap chains, each holding a reference to its device.

#include "Layer9.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace ZrD3D9 {

class Device;

// Bytes of one pixel of a colour or alpha format, 0 for another.
UINT BytesPerPixel(D3DFORMAT format);

// The red, green, blue and alpha of an A8R8G8B8 colour, 0 to 1.
inline std::array<GLfloat, 4> ColourOf(D3DCOLOR argb) noexcept {
    return {static_cast<GLfloat>((argb >> 16) & 0xFF) / 255.0f, static_cast<GLfloat>((argb >> 8) & 0xFF) / 255.0f,
            static_cast<GLfloat>(argb & 0xFF) / 255.0f, static_cast<GLfloat>((argb >> 24) & 0xFF) / 255.0f};
}

// B, G, R, A rows in and out of GL. The software rasteriser keeps 8-bit colours as R, G, B, A
// and converts GL_BGRA pixel by pixel; these move R, G, B, A bands and exchange red and blue
// themselves. Rows of width pixels lie pitch bytes apart (rows of the read framebuffer from
// the bottom, as glReadPixels gives them).
void ReadBgraRows(GLint x, GLint y, GLsizei width, GLsizei height, void* pixels, size_t pitch);
void UploadBgraRows(GLuint texture, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, const void* pixels,
                    size_t pitch);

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

    // Samples 0 is one sample; a shared surface keeps its pixels in a GL texture of the share
    // group and is registered under a handle.
    Surface(Device& device, Kind kind, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, UINT samples = 0,
            bool shared = false);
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
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;

    // Attaches the colour or depth storage to a framebuffer.
    void Attach(GLuint framebuffer) const;

    // A clear of all of the surface waits until the surface is drawn into, read, or copied:
    // a frame that draws nothing into it clears it once, where it lands. Clears given later
    // cover the earlier ones.
    void DeferClear(GLbitfield mask, D3DCOLOR colour, float z, DWORD stencil);
    // Carries out a waiting clear through the framebuffer, which then holds the surface.
    void SettleClear(GLuint framebuffer);
    // Forgets a waiting clear that a write of all of the surface covers.
    void DropClear() noexcept { m_clearMask = 0; }
    // The colour of the whole surface, when only a clear of its colour waits.
    bool UniformColour(D3DCOLOR& colour) const noexcept {
        colour = m_clearColour;
        return (m_clearMask & GL_COLOR_BUFFER_BIT) != 0;
    }

    const Kind kind;
    const UINT Width;
    const UINT Height;
    const D3DFORMAT Format;
    const D3DPOOL Pool;
    const UINT Samples;
    GLuint Renderbuffer = 0;
    GLuint TextureName = 0; // instead of the renderbuffer, for a shared surface
    HANDLE SharedHandle = nullptr;
    std::vector<unsigned char> Bytes;
    // Bumped by every write into the pixels that does not need the surface bound as the
    // render target, and on binding and unbinding it (draws and clears need it bound).
    std::uint64_t Writes = 0;

private:
    bool Answers(REFIID riid) const override {
        return this->AnyOf(riid, {ZR_UUIDOF(IDirect3DSurface9), ZR_UUIDOF(IDirect3DResource9), IID_IUnknown});
    }
    bool m_locked = false;
    GLbitfield m_clearMask = 0; // the waiting clear's buffers
    D3DCOLOR m_clearColour = 0;
    float m_clearZ = 1.0f;
    DWORD m_clearStencil = 0;
    void* m_gdiImage = nullptr; // the Cairo image behind an outstanding device context
    HDC m_gdiDc = nullptr;
    void* m_gdiSpare = nullptr;           // the image of the last context, for the next one
    std::vector<unsigned char> m_gdiRead; // a render target's pixels as its context was given them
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
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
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
        TakeBytes(level);
        const bool discard = (flags & D3DLOCK_DISCARD) != 0;
        if (l.onlyInGl && !discard) {
            // The level's pixels live in the GL texture only: they are read back.
            if (!ReadLevel(level))
                return D3DERR_DEVICELOST;
        } else if (l.unzeroed && !discard) {
            // A kept copy reads as zeros unless the lock discards what it holds.
            std::fill(l.bytes.begin(), l.bytes.end(), 0);
        }
        l.unzeroed = false;
        l.discarding = discard;
        locked->pBits = l.bytes.data() + static_cast<size_t>(y) * l.width * bpp + static_cast<size_t>(x) * bpp;
        l.locked = true;
        return S_OK;
    }
    HRESULT UnlockRect(UINT level) override;

    const D3DFORMAT Format;
    // The GL texture, its storage made on first use (with a current context).
    GLuint Name();

private:
    // The level's bytes, made (zeroed, or a released level's not yet zeroed) on first use.
    void TakeBytes(UINT level);
    // The level's bytes read back from the GL texture; false without a current context.
    bool ReadLevel(UINT level);
    struct Level {
        UINT width;
        UINT height;
        std::vector<unsigned char> bytes;
        bool locked = false;
        // Bytes of a released level, not yet zeroed.
        bool unzeroed = false;
        // Locked with D3DLOCK_DISCARD: its writer fills it whole, and it keeps no memory copy
        // once uploaded.
        bool discarding = false;
        // Uploaded and without a memory copy: a lock that keeps the pixels reads them back.
        bool onlyInGl = false;
    };
    void ReleaseUploaded(Level& level);
    bool Answers(REFIID riid) const override {
        return this->AnyOf(riid, {ZR_UUIDOF(IDirect3DTexture9), ZR_UUIDOF(IDirect3DBaseTexture9),
                                  ZR_UUIDOF(IDirect3DResource9), IID_IUnknown});
    }
    std::vector<Level> m_levels;
    DWORD m_usage;
    D3DPOOL m_pool;
    GLuint m_name = 0;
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
    std::uint64_t m_frontWrites = 0;    // the back buffer's write count m_front was read at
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
    bool points; // the primitives are rasterised as points, of the size the program gives
    auto Tie() const {
        return std::tie(fvf, colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, textured, alphaTest,
                        alphaFunc, pointSprite, points);
    }
    bool operator<(const ProgramKey& other) const { return Tie() < other.Tie(); }
};

// A program's uniform values as a draw gives them.
struct ProgramUniforms {
    D3DMATRIX world, view, projection;
    float viewport[4], pointSize, alphaRef, factor[4], constant[4], pointScale[4], pointRange[2];
};

struct Program {
    GLuint name = 0;
    GLint world = -1, view = -1, projection = -1, viewport = -1, pointSize = -1, alphaRef = -1, factor = -1;
    GLint constant = -1, pointScale = -1, pointRange = -1;
    // The values last sent: a draw sends only those that changed.
    ProgramUniforms sent{};
    bool sentOnce = false;
};

// Two counts: the outside references, and the device's own objects (chains, surfaces,
// buffers, textures), which keep it alive without counting as outside references. When the
// last outside reference goes the device lets go of what it has bound; it is deleted once
// its objects are gone too.
class Device final : public IDirect3DDevice9Ex {
public:
    Device(IDirect3D9* parent, UINT adapter, EGLDisplay display, bool ex)
        : Gl(display), Ex(ex), m_parent(parent), m_adapter(adapter) {
        m_parent->AddRef();
    }
    HRESULT Initialize(HWND focus, const D3DPRESENT_PARAMETERS& parameters);
    // A surface going away is no longer known to be attached (its GL name may come again).
    void ForgetSurface(const Surface* surface) {
        if (surface == m_boundTarget || surface == m_boundDepth) {
            m_boundTarget = m_boundDepth = nullptr;
            m_boundComplete = false;
        }
    }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // A device made by CreateDevice is a plain Direct3D 9 device.
        if ((riid != ZR_UUIDOF(IDirect3DDevice9Ex) || !Ex) && riid != ZR_UUIDOF(IDirect3DDevice9) &&
            riid != IID_IUnknown)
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
    Surface* BoundTarget() const noexcept { return m_target; }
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
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                        const RECT* destinationRect, DWORD filter) override;

    GlContext Gl;
    const bool Ex;
    GLuint ReadFramebuffer = 0;
    GLuint CopyFramebuffer = 0;

    // The memory copies of released texture levels, handed to new levels of the same size
    // (unzeroed is then true: the taker zeroes them before they are read): large textures made
    // again and again (raster layers) keep their pages mapped.
    std::vector<unsigned char> TakeLevelBytes(size_t size, bool& unzeroed);
    void KeepLevelBytes(std::vector<unsigned char>&& bytes);

private:
    // Kept copies: only those of at least SpareLevelMinimum bytes, at most SpareLevelTotal in all.
    static constexpr size_t SpareLevelMinimum = size_t{1} << 20;
    static constexpr size_t SpareLevelTotal = size_t{128} << 20;
    std::mutex m_spareMutex;
    std::vector<std::vector<unsigned char>> m_spareLevels;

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
    bool BindDrawTargets();
    void SendUniforms(Program& program, const ProgramUniforms& values);
    Program* ProgramFor(const ProgramKey& key);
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
    // The surfaces attached to the framebuffer and whether it was complete with them.
    const Surface* m_boundTarget = nullptr;
    const Surface* m_boundDepth = nullptr;
    bool m_boundComplete = false;
    GLuint m_usedProgram = 0;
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

// Binds the render target and depth surface to the device's framebuffer.
bool BindTargets(GLuint framebuffer, Surface* target, Surface* depth);

} // namespace ZrD3D9
