/*
 * Runs a Direct3D 9 device on desktop OpenGL 4.5 through EGL. CreateDevice makes a Device, and
 * Initialize gives it GL objects, an implicit swap chain, a render target and default states,
 * which the setters then replace. The device's methods do their GL work under a GlContext::Guard,
 * which locks the context and makes it current on the calling thread. A clear of a whole surface
 * can be left waiting on that surface, so code that reads or partly overwrites the surface settles
 * the clear first. Pixel copies exchange red and blue between BGRA rows in memory and RGBA in GL.
 */
#include "Device9.h"
#include "RedBlue.h"

#include <Outside/Direct3D/Renderers.h>
#include <Outside/Gdi/Gdi.h>
#include <Outside/User/User.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace ZrD3D9 {

// --- pixel transfers -------------------------------------------------------------------------

namespace {

// Chosen once, for the processor this runs on.
void SwapRedBlue(const unsigned char* in, unsigned char* out, size_t count) {
    // The static is set on the first call, and C++ makes that safe when several threads arrive
    // together. Later calls go straight through the stored pointer.
    static const SwapRedBlueFunction swap = ChooseSwapRedBlue();
    swap(in, out, count);
}

// Rows per band: about 256 KB, so that a band is exchanged while it is in the cache.
GLsizei BandRows(GLsizei width) { return std::max<GLsizei>(1, static_cast<GLsizei>(65536 / std::max(width, 1))); }

} // namespace

// Reads from whatever read framebuffer is bound, so the caller must have bound one and made the
// context current. Row y lands first in memory. A pitch wider than the row must be a multiple of
// 4, because GL takes the row length in pixels.
void ReadBgraRows(GLint x, GLint y, GLsizei width, GLsizei height, void* pixels, size_t pitch) {
    if (width <= 0 || height <= 0)
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const bool packed = pitch == static_cast<size_t>(width) * 4;
    // Zero tells GL to use the width itself. A width of 100 with a pitch of 512 gives a row length
    // of 128 pixels, so GL skips the 28 pixels of padding after each row.
    glPixelStorei(GL_PACK_ROW_LENGTH, packed ? 0 : static_cast<GLint>(pitch / 4));
    auto* bytes = static_cast<unsigned char*>(pixels);
    // A width of 1024 gives 65536 / 1024 = 64 rows per band. Widths above 65536 still get one row,
    // so the loop below advances.
    const GLsizei band = BandRows(width);
    for (GLsizei row = 0; row < height; row += band) {
        const GLsizei rows = std::min(band, height - row);
        unsigned char* first = bytes + static_cast<size_t>(row) * pitch;
        glReadPixels(x, y + row, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, first);
        for (GLsizei r = 0; r < rows; ++r) {
            unsigned char* line = first + static_cast<size_t>(r) * pitch;
            // The exchange is done in place and line by line, so padding between rows is not
            // touched.
            SwapRedBlue(line, line, static_cast<size_t>(width));
        }
    }
    // Pixel store settings belong to the context and outlive this call. A row length left here
    // would spread out the rows of a later glReadPixels that expects them tight.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// The caller's pixels are const, so the exchange writes to a scratch band and GL uploads from
// there. The texture is named directly and no binding changes, but the context must be current.
void UploadBgraRows(GLuint texture, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, const void* pixels,
                    size_t pitch) {
    if (width <= 0 || height <= 0)
        return;
    const auto* bytes = static_cast<const unsigned char*>(pixels);
    const GLsizei band = BandRows(width);
    // One buffer per thread needs no lock and keeps its memory between uploads, so repeated
    // uploads of similar size seldom allocate.
    thread_local std::vector<std::uint32_t> scratch;
    scratch.resize(static_cast<size_t>(band) * static_cast<size_t>(width));
    // The scratch rows are tight four-byte pixels whatever the source pitch is, so neither padding
    // nor a row length applies.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (GLsizei row = 0; row < height; row += band) {
        const GLsizei rows = std::min(band, height - row);
        for (GLsizei r = 0; r < rows; ++r) {
            SwapRedBlue(
                bytes + static_cast<size_t>(row + r) * pitch,
                reinterpret_cast<unsigned char*>(scratch.data() + static_cast<size_t>(r) * static_cast<size_t>(width)),
                static_cast<size_t>(width));
        }
        glTextureSubImage2D(texture, level, x, y + row, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, scratch.data());
    }
    // The alignment is left at 1, not at GL's initial 4, so later uploads in this context start
    // from tightly packed rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// Hands out a buffer of exactly the given size, reusing a kept one where it can. When unzeroed
// comes back true the buffer still holds old pixels, and the caller must overwrite or clear what
// it relies on being zero.
std::vector<unsigned char> Device::TakeLevelBytes(size_t size, bool& unzeroed) {
    unzeroed = false;
    if (size >= SpareLevelMinimum) {
        std::lock_guard lock(m_spareMutex);
        for (auto it = m_spareLevels.begin(); it != m_spareLevels.end(); ++it)
            if (it->size() == size) {
                // The bytes are moved out before the erase, which destroys the element and shifts
                // those behind it.
                std::vector<unsigned char> bytes = std::move(*it);
                m_spareLevels.erase(it);
                unzeroed = true;
                return bytes;
            }
    }
    // The lock has ended by now, so zeroing a large buffer does not hold up other threads.
    return std::vector<unsigned char>(size, 0);
}

// Takes back a buffer for TakeLevelBytes to reuse. Sizes below the minimum or above the whole
// budget are refused; the caller's vector then keeps its contents, since nothing has been moved.
void Device::KeepLevelBytes(std::vector<unsigned char>&& bytes) {
    if (bytes.size() < SpareLevelMinimum || bytes.size() > SpareLevelTotal)
        return;
    std::lock_guard lock(m_spareMutex);
    // The oldest copies go first.
    size_t total = bytes.size();
    for (const auto& kept : m_spareLevels)
        total += kept.size();
    // New buffers go to the back, so the front is the oldest. With a budget of 100, kept sizes 60
    // and 30 and a new one of 50, the total of 140 drops to 80 after one removal. The loop must
    // end within budget, because the new buffer alone fits.
    while (total > SpareLevelTotal && !m_spareLevels.empty()) {
        total -= m_spareLevels.front().size();
        m_spareLevels.erase(m_spareLevels.begin());
    }
    m_spareLevels.push_back(std::move(bytes));
}

// --- context ---------------------------------------------------------------------------------

GlContext::GlContext(EGLDisplay display) : m_display(display), m_home(std::this_thread::get_id()) {
    // EGL keeps the bound API per thread and starts with OpenGL ES, so without this call the
    // attributes below would be applied to an ES context.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // In the share group of the display, so that shared surfaces reach Direct3D 11 devices.
    auto* share = static_cast<EGLContext>(ZRDirect3D_GetShareContext(display));
    // The context is made without a config and is later made current without surfaces; drawing
    // goes to framebuffer objects. Version 4.5 brings the glCreate and glNamed calls and
    // glClipControl used here. On failure m_context is EGL_NO_CONTEXT.
    m_context = eglCreateContext(display, EGL_NO_CONFIG_KHR, share != nullptr ? share : EGL_NO_CONTEXT, attributes);
}

GlContext::~GlContext() {
    if (m_context == EGL_NO_CONTEXT)
        return;
    // EGL puts off destroying a context that is still current, so it is unbound first. This
    // reaches the calling thread alone; a Guard on another thread has already let go of it.
    if (eglGetCurrentContext() == m_context)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_display, m_context);
}

// The lock is taken before the context is looked at, so two threads cannot both try to make it
// current. Callers must test Ok() before GL calls where a failure matters.
GlContext::Guard::Guard(GlContext& context) : m_context(context), m_lock(context.m_mutex) {
    // On the home thread the context usually stays current between guards, which makes this the
    // cheap path. Nothing was bound here, so there is nothing to release.
    if (eglGetCurrentContext() == context.m_context) {
        m_ok = true;
        return;
    }
    // The API binding is per thread, and this may be a thread that has never used desktop GL.
    eglBindAPI(EGL_OPENGL_API);
    m_ok = eglMakeCurrent(context.m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.m_context) == EGL_TRUE;
    // A context can be current on one thread at a time. Other threads must give it up when the
    // guard ends, or the home thread could not bind it again.
    m_release = m_ok && std::this_thread::get_id() != context.m_home;
}

// The context is unbound in the body, before the member lock is released, so the next thread to
// get the lock finds it free.
GlContext::Guard::~Guard() {
    if (m_release)
        eglMakeCurrent(m_context.m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

namespace {

DWORD BitsOf(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool IsColourFormat(D3DFORMAT format) { return BytesPerPixel(format) == 4; }
bool IsDepthFormat(D3DFORMAT format) {
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D16;
}

// Width and height 0 take the window's client size.
HRESULT ResolveSize(D3DPRESENT_PARAMETERS& parameters, HWND focus) {
    // Fills in the caller's copy of the parameters. The window may stay null as long as both sizes
    // are given, since it is needed here only to measure the client area.
    if (parameters.hDeviceWindow == nullptr)
        parameters.hDeviceWindow = focus;
    if (parameters.BackBufferFormat == D3DFMT_UNKNOWN)
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    // Full-screen presentation is refused, as is any back buffer format that does not take four
    // bytes a pixel.
    if (!IsColourFormat(parameters.BackBufferFormat) || !parameters.Windowed)
        return D3DERR_INVALIDCALL;
    if (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0) {
        RECT client{};
        if (parameters.hDeviceWindow == nullptr || !GetClientRect(parameters.hDeviceWindow, &client))
            return D3DERR_INVALIDCALL;
        // Each size is filled in on its own: 0 by 480 in a client area of 800 by 600 becomes 800
        // by 480. An empty client area gives 1, so no surface has a zero side.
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

} // namespace

// --- device ----------------------------------------------------------------------------------

void Device::Unbind() {
    // Passing nullptr lets go of what each slot holds. The template argument is spelled out
    // because nullptr alone does not give the object type.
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
        // The inner block ends the guard, and with it the lock, before the parent is released. The
        // GL names have to be deleted while the context is current.
        GlContext::Guard guard(Gl);
        // Programs belong to the whole share group, so destroying this context would not free them
        // while another context in the group lives.
        for (auto& [key, program] : m_programs)
            glDeleteProgram(program.name);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteFramebuffers(1, &ReadFramebuffer);
        glDeleteFramebuffers(1, &CopyFramebuffer);
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteSamplers(StageCount, m_samplers);
    }
    m_parent->Release();
}

// Checks everything about the parameters before it makes any object. On failure the device is left
// unfinished, and CreateDevice releases it.
HRESULT Device::Initialize(HWND focus, const D3DPRESENT_PARAMETERS& given) {
    if (!Gl.Valid())
        return D3DERR_NOTAVAILABLE;
    // Sizes and formats are resolved in a copy, so the caller's structure keeps its zeros.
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
        // The glCreate calls make complete objects at once, where glGen would only reserve names.
        // That lets later code use the glNamed calls without binding first.
        glCreateFramebuffers(1, &m_framebuffer);
        glCreateFramebuffers(1, &ReadFramebuffer);
        glCreateFramebuffers(1, &CopyFramebuffer);
        glCreateVertexArrays(1, &m_vertexArray);
        glCreateSamplers(StageCount, m_samplers);
        // Point size comes from the vertex shader's gl_PointSize rather than from glPointSize.
        glEnable(GL_PROGRAM_POINT_SIZE);
    }
    m_implicit = new SwapChain(*this, parameters, true);
    m_target = m_implicit->BackBuffer();
    // The target slot holds a reference of its own, which is given up when another target replaces
    // this one or Unbind clears the slot.
    m_target->AddRef();
    if (parameters.EnableAutoDepthStencil) {
        m_autoDepth = new Surface(*this, Surface::Kind::DepthStencil, parameters.BackBufferWidth,
                                  parameters.BackBufferHeight, parameters.AutoDepthStencilFormat, D3DPOOL_DEFAULT);
        // The same surface now sits in two slots. The application can bind another depth surface
        // while m_autoDepth still keeps this one.
        Replace(m_depth, m_autoDepth);
    }
    m_viewport = {0, 0, parameters.BackBufferWidth, parameters.BackBufferHeight, 0.0f, 1.0f};
    m_scissor = {0, 0, static_cast<LONG>(parameters.BackBufferWidth), static_cast<LONG>(parameters.BackBufferHeight)};
    SetDefaults(parameters.EnableAutoDepthStencil != 0);
    return S_OK;
}

void Device::SetDefaults(bool depth) {
    DWORD* rs = m_renderStates;
    // Depth testing starts on only when the device made its own depth surface.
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
    rs[D3DRS_POINTSCALEENABLE] = 0;
    rs[D3DRS_POINTSCALE_A] = BitsOf(1.0f);
    rs[D3DRS_POINTSCALE_B] = BitsOf(0.0f);
    rs[D3DRS_POINTSCALE_C] = BitsOf(0.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[D3DRS_SCISSORTESTENABLE] = 0;
    for (int s = 0; s < StageCount; ++s) {
        // Only stage 0 is active at first. Stages are combined in order and D3DTOP_DISABLE ends
        // the chain, so an application must enable stage 1 before it has any effect.
        m_stageStates[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        m_stageStates[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        m_stageStates[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        m_stageStates[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        m_stageStates[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        m_stageStates[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts by reading the texture coordinate set with its own number.
        m_stageStates[s][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
        m_stageStates[s][D3DTSS_CONSTANT] = 0;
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
    // There is no focus window to fall back on here, so a zero width or height needs hDeviceWindow
    // in the parameters.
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
    // Textures cannot serve as render targets or depth surfaces, and sharing is refused. Formats
    // for which BytesPerPixel gives 0 are turned away before any storage is made.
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
    // The forced failure comes after the argument checks, so bad arguments still report
    // D3DERR_INVALIDCALL, and the caller's pointer is already null.
    if ((TestFailures() & ZRD3D9_FAIL_CREATE_VERTEX_BUFFER) != 0)
        return D3DERR_OUTOFVIDEOMEMORY;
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

namespace {

// The GL sample count of a multisample type and quality: 0 for one sample, ~0u for a type
// the adapter does not offer.
UINT SampleCount(UINT adapter, D3DMULTISAMPLE_TYPE type, DWORD quality) {
    // The first request for an adapter may create a temporary context, so this is called before
    // any Guard is taken. With 2, 4 and 8 offered, type 4 gives 4 and type 3 gives ~0u.
    const std::vector<UINT>& offered = SupportedSamples(adapter);
    if (type == D3DMULTISAMPLE_NONE)
        return quality == 0 ? 0 : ~0u;
    if (quality != 0)
        return ~0u;
    // The list is sorted, so the non-maskable type takes the smallest offered count.
    if (type == D3DMULTISAMPLE_NONMASKABLE)
        return offered.empty() ? ~0u : offered.front();
    return std::find(offered.begin(), offered.end(), static_cast<UINT>(type)) != offered.end() ? static_cast<UINT>(type)
                                                                                               : ~0u;
}

} // namespace

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE type, DWORD quality,
                                   BOOL, IDirect3DSurface9** surface, HANDLE* shared) {
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !IsColourFormat(format))
        return D3DERR_INVALIDCALL;
    const UINT samples = SampleCount(m_adapter, type, quality);
    if (samples == ~0u)
        return D3DERR_INVALIDCALL;
    // Only a 9Ex device shares, and a new handle is asked for with an empty one; shared
    // surfaces have one sample.
    if (shared != nullptr && (!Ex || *shared != nullptr || samples != 0))
        return D3DERR_INVALIDCALL;
    auto* made = new Surface(*this, Surface::Kind::RenderTarget, width, height, format, D3DPOOL_DEFAULT, samples,
                             shared != nullptr);
    if (shared != nullptr) {
        // A surface that ends up without a handle cannot be shared. It is released, and the caller
        // keeps a null surface pointer and a null handle.
        if (made->SharedHandle == nullptr) {
            made->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *shared = made->SharedHandle;
    }
    *surface = made;
    return S_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE type,
                                          DWORD quality, BOOL, IDirect3DSurface9** surface, HANDLE* shared) {
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared != nullptr || width == 0 || height == 0 || width > 16384 || height > 16384 || !IsDepthFormat(format))
        return D3DERR_INVALIDCALL;
    const UINT samples = SampleCount(m_adapter, type, quality);
    if (samples == ~0u)
        return D3DERR_INVALIDCALL;
    *surface = new Surface(*this, Surface::Kind::DepthStencil, width, height, format, D3DPOOL_DEFAULT, samples);
    return S_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                            IDirect3DSurface9* destinationSurface, const RECT* destinationRect, DWORD filter) {
    // The cast gives null both for a null pointer and for an object of another class, so one test
    // below covers both.
    auto* source = dynamic_cast<Surface*>(sourceSurface);
    auto* destination = dynamic_cast<Surface*>(destinationSurface);
    if (source == nullptr || destination == nullptr || source == destination ||
        source->kind != Surface::Kind::RenderTarget || destination->kind != Surface::Kind::RenderTarget ||
        destination->Samples != 0 || filter > D3DTEXF_LINEAR || m_inScene)
        return D3DERR_INVALIDCALL;
    // A null rectangle means the whole surface. Others must lie inside it and have a positive
    // size: on a surface 64 wide, 0 to 65 is refused, and so is 10 to 10. Mirrored rectangles are
    // refused too.
    auto area = [](const RECT* rect, const Surface& surface, RECT& out) {
        out = {0, 0, static_cast<LONG>(surface.Width), static_cast<LONG>(surface.Height)};
        if (rect == nullptr)
            return true;
        if (rect->left < 0 || rect->top < 0 || rect->right > out.right || rect->bottom > out.bottom ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return false;
        out = *rect;
        return true;
    };
    RECT from{}, to{};
    if (!area(sourceRect, *source, from) || !area(destinationRect, *destination, to))
        return D3DERR_INVALIDCALL;
    // A resolve keeps the size.
    if (source->Samples != 0 &&
        (from.right - from.left != to.right - to.left || from.bottom - from.top != to.bottom - to.top))
        return D3DERR_INVALIDCALL;
    GlContext::Guard guard(Gl);
    if (!guard.Ok())
        return D3DERR_DEVICELOST;
    const bool whole = to.left == 0 && to.top == 0 && to.right == static_cast<LONG>(destination->Width) &&
                       to.bottom == static_cast<LONG>(destination->Height);
    // A copy over the whole surface replaces all it held, so a waiting clear can be forgotten. A
    // partial copy must run that clear first, or the pixels outside the rectangle would lose it.
    if (whole)
        destination->DropClear();
    else
        destination->SettleClear(CopyFramebuffer);
    destination->Attach(CopyFramebuffer);
    // Blits obey the scissor test, and one left on by a draw would cut the copy.
    glDisable(GL_SCISSOR_TEST);
    D3DCOLOR uniform = 0;
    if (source->UniformColour(uniform)) {
        // A source that only waits for a clear is one colour: the copy is that clear.
        if (whole && destination->SharedHandle == nullptr) {
            // Waiting is possible because the whole surface becomes one colour. A shared surface
            // is excluded, since another device could not see a clear that has not run.
            destination->DeferClear(GL_COLOR_BUFFER_BIT, uniform, 1.0f, 0);
        } else {
            const std::array<GLfloat, 4> colour = ColourOf(uniform);
            // The scissor limits the clear to the destination rectangle: 10, 20 to 30, 50 becomes
            // origin 10, 20 with size 20 by 30.
            glEnable(GL_SCISSOR_TEST);
            glScissor(to.left, to.top, to.right - to.left, to.bottom - to.top);
            // Clears obey the colour mask, so channels switched off for drawing would otherwise
            // keep their old values.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearNamedFramebufferfv(CopyFramebuffer, GL_COLOR, 0, colour.data());
            glDisable(GL_SCISSOR_TEST);
        }
    } else {
        // The source's own waiting clear has to run before the blit, or the copy would pick up
        // older pixels.
        source->SettleClear(ReadFramebuffer);
        source->Attach(ReadFramebuffer);
        // Rows of both lie top first, so rectangles map without a flip.
        glBlitNamedFramebuffer(ReadFramebuffer, CopyFramebuffer, from.left, from.top, from.right, from.bottom, to.left,
                               to.top, to.right, to.bottom, GL_COLOR_BUFFER_BIT,
                               filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    }
    ++destination->Writes;
    // Another device's context reads a shared surface: the copy must be done first.
    if (destination->SharedHandle != nullptr)
        glFinish();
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
    // Sizes must match, as this copy neither scales nor resolves samples. The destination needs
    // four bytes a pixel so that its rows fit what GL writes.
    if (source == nullptr || target == nullptr || source->kind != Surface::Kind::RenderTarget || source->Samples != 0 ||
        target->kind != Surface::Kind::Memory || source->Width != target->Width || source->Height != target->Height ||
        BytesPerPixel(target->Format) != 4)
        return D3DERR_INVALIDCALL;
    GlContext::Guard guard(Gl);
    if (!guard.Ok())
        return D3DERR_DEVICELOST;
    source->SettleClear(ReadFramebuffer);
    source->Attach(ReadFramebuffer);
    // glReadPixels has no form that names a framebuffer, so this one must be bound for the read;
    // it is unbound again afterwards.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ReadFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // These two formats store blue first and need the exchange. Other four-byte formats take GL's
    // RGBA order as it is.
    const bool bgra = target->Format == D3DFMT_A8R8G8B8 || target->Format == D3DFMT_X8R8G8B8;
    if (bgra)
        ReadBgraRows(0, 0, static_cast<GLsizei>(source->Width), static_cast<GLsizei>(source->Height),
                     target->Bytes.data(), static_cast<size_t>(source->Width) * 4);
    else
        glReadPixels(0, 0, static_cast<GLsizei>(source->Width), static_cast<GLsizei>(source->Height), GL_RGBA,
                     GL_UNSIGNED_BYTE, target->Bytes.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return S_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    auto* target = dynamic_cast<Surface*>(surface);
    // A null target is refused, so slot 0 keeps the target it had.
    if (index != 0 || target == nullptr || target->kind != Surface::Kind::RenderTarget)
        return D3DERR_INVALIDCALL;
    // The count rises for the surface going out and for the one coming in. Binding the current
    // target again therefore raises it by two.
    if (m_target != nullptr)
        ++m_target->Writes;
    ++target->Writes;
    Replace(m_target, target);
    // A new render target resets the viewport and the scissor rectangle to all of it.
    m_viewport = {0, 0, target->Width, target->Height, 0.0f, 1.0f};
    m_scissor = {0, 0, static_cast<LONG>(target->Width), static_cast<LONG>(target->Height)};
    return S_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    auto* depth = dynamic_cast<Surface*>(surface);
    // Null is allowed and unbinds the depth surface; Clear then refuses the depth and stencil
    // flags. A non-null pointer of another class or kind is an error.
    if (surface != nullptr && (depth == nullptr || depth->kind != Surface::Kind::DepthStencil))
        return D3DERR_INVALIDCALL;
    Replace(m_depth, depth);
    return S_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    auto* t = dynamic_cast<Texture*>(texture);
    // The cast alone cannot tell null, which empties the stage, from a texture of another class,
    // which is refused.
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
    // Offset and stride are stored even when the buffer is null.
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

// Attaches both surfaces and binds the framebuffer for drawing; false means nothing can be drawn
// with this pair. A null surface is detached explicitly, because the framebuffer is reused and
// would keep its earlier attachment.
bool BindTargets(GLuint framebuffer, Surface* target, Surface* depth) {
    if (target != nullptr)
        target->Attach(framebuffer);
    else
        glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                   depth != nullptr ? depth->Renderbuffer : 0);
    // A target and a depth surface of different sample counts do not draw together.
    if (target != nullptr && depth != nullptr && target->Samples != depth->Samples)
        return false;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    // This also turns away a framebuffer with no attachment at all.
    return glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    // Depth and stencil flags need a depth surface. The code below relies on this when it uses
    // m_depth without another test.
    if ((count > 0 && rects == nullptr) || ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && m_depth == nullptr))
        return D3DERR_INVALIDCALL;
    GlContext::Guard guard(Gl);
    if (!guard.Ok() || !BindDrawTargets())
        return D3DERR_INVALIDCALL;
    const std::array<GLfloat, 4> colour = ColourOf(color);
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClearDepth(z);
    glClearStencil(static_cast<GLint>(stencil));
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET)
        mask |= GL_COLOR_BUFFER_BIT;
    if (flags & D3DCLEAR_ZBUFFER)
        mask |= GL_DEPTH_BUFFER_BIT;
    if (flags & D3DCLEAR_STENCIL)
        mask |= GL_STENCIL_BUFFER_BIT;
    const LONG vx0 = static_cast<LONG>(m_viewport.X), vy0 = static_cast<LONG>(m_viewport.Y);
    const LONG vx1 = vx0 + static_cast<LONG>(m_viewport.Width), vy1 = vy0 + static_cast<LONG>(m_viewport.Height);
    // A clear of a whole surface waits for its first use; another device reads a shared one.
    // GL clears where both the target and the depth surface lie.
    auto covers = [&](const Surface* surface, const Surface* other) {
        // With a target of 800 by 600, a depth surface of 1024 by 768 and a viewport of 800 by
        // 600, the target is covered but the depth surface is not. The colour clear then waits
        // while the depth clear runs now.
        const auto w = static_cast<LONG>(surface->Width), h = static_cast<LONG>(surface->Height);
        return count == 0 && vx0 <= 0 && vy0 <= 0 && vx1 >= w && vy1 >= h &&
               (other == nullptr || (static_cast<LONG>(other->Width) >= w && static_cast<LONG>(other->Height) >= h));
    };
    const GLbitfield depthBits = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    if ((mask & GL_COLOR_BUFFER_BIT) != 0 && m_target != nullptr && m_target->SharedHandle == nullptr &&
        covers(m_target, m_depth)) {
        m_target->DeferClear(GL_COLOR_BUFFER_BIT, color, z, stencil);
        // A bit that has been deferred leaves the mask, so the glClear below does not do it again.
        mask &= ~GLbitfield{GL_COLOR_BUFFER_BIT};
    }
    if ((mask & depthBits) != 0 && covers(m_depth, m_target)) {
        m_depth->DeferClear(mask & depthBits, color, z, stencil);
        mask &= ~depthBits;
    }
    if (mask == 0)
        return S_OK;
    // What this clear leaves of a waiting one stays under it.
    if ((mask & GL_COLOR_BUFFER_BIT) != 0 && m_target != nullptr)
        m_target->SettleClear(m_framebuffer);
    if ((mask & depthBits) != 0)
        m_depth->SettleClear(m_framebuffer);
    // glClear obeys the write masks, so masks left by an earlier draw would hold part of the clear
    // back.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    // Clears stay inside the viewport and, when given, the rectangles.
    glEnable(GL_SCISSOR_TEST);
    auto clearRect = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
        // Each rectangle is cut to the viewport: 80 to 150 in a viewport ending at 100 becomes 80
        // to 100, a width of 20. Rectangles wholly outside end up empty and are skipped, which
        // also keeps negative sizes from glScissor.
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

void FillCaps(UINT adapter, D3DCAPS9* caps) {
    *caps = {};
    // The structure was zeroed just before, so a capability not set here reads as absent.
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = adapter;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    // The same limit of 16384 is checked when textures, surfaces and back buffers are made; the
    // two must change together.
    caps->MaxTextureWidth = 16384;
    caps->MaxTextureHeight = 16384;
    caps->MaxAnisotropy = 16;
    caps->MaxPointSize = 64.0f;
    caps->MaxPrimitiveCount = 0x7FFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    // SetStreamSource accepts stream 0 alone, which matches this count.
    caps->MaxStreams = 1;
    caps->MaxSimultaneousTextures = 1;
}

namespace {

// A set of flag bits, atomic so that one thread can set it while others create objects.
std::atomic<DWORD> g_testFailures{0};

// Uses a context of its own, so it works before any device exists. It must not run inside another
// context's Guard: it takes the thread's current context away and leaves none bound. Any failure
// gives an empty list.
std::vector<UINT> QuerySamples(UINT adapter) {
    std::vector<UINT> counts;
    GlContext context(AdapterDisplay(adapter));
    if (!context.Valid())
        return counts;
    GlContext::Guard guard(context);
    if (!guard.Ok())
        return counts;
    GLint number = 0;
    // The number of counts is asked for first, to size the array for the second query.
    glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 1, &number);
    std::vector<GLint> offered(static_cast<size_t>(std::max(number, 0)));
    if (!offered.empty())
        glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, static_cast<GLsizei>(offered.size()),
                              offered.data());
    GLint depthMax = 0;
    glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &depthMax);
    // Colour and depth surfaces must have equal sample counts to draw together, so the depth limit
    // applies as well. With 16, 8, 4, 2 offered and a depth maximum of 8, the result is 2, 4, 8. A
    // depth maximum of 0 sets no limit.
    for (const GLint count : offered)
        if (count > 1 && count <= 16 && (depthMax == 0 || count <= depthMax))
            counts.push_back(static_cast<UINT>(count));
    // SampleCount takes the front as the smallest count, so the order matters.
    std::sort(counts.begin(), counts.end());
    return counts;
}

} // namespace

// The reference stays valid after the lock is gone, because a std::map does not move its elements
// and entries here are never changed or erased. The lock is held through the query, so an adapter
// is queried once; an empty result is kept too.
const std::vector<UINT>& SupportedSamples(UINT adapter) {
    static std::mutex mutex;
    static std::map<UINT, std::vector<UINT>> known;
    std::lock_guard lock(mutex);
    auto found = known.find(adapter);
    if (found == known.end())
        found = known.emplace(adapter, adapter < AdapterCount() ? QuerySamples(adapter) : std::vector<UINT>{}).first;
    return found->second;
}

DWORD TestFailures() { return g_testFailures.load(); }
void SetTestFailures(DWORD failures) { g_testFailures.store(failures); }

HRESULT CreateDevice(IDirect3D9* parent, bool ex, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD,
                     D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9Ex** device) {
    *device = nullptr;
    // The device pointer itself must not be null, since it is written before any check. It stays
    // null on each failure below.
    if (parameters == nullptr || adapter >= AdapterCount())
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || (TestFailures() & ZRD3D9_FAIL_CREATE_DEVICE) != 0)
        return D3DERR_NOTAVAILABLE;
    auto* created = new Device(parent, adapter, AdapterDisplay(adapter), ex);
    const HRESULT hr = created->Initialize(focus, *parameters);
    // Release, not delete, disposes of a device that failed to initialize, since its lifetime is
    // governed by its reference count.
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    *device = created;
    return S_OK;
}

} // namespace ZrD3D9
