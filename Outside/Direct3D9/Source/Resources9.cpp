/*
 * Keeps the pixels of surfaces, textures and swap chains and moves them between memory, GL objects
 * and Cairo images. A surface holds either plain bytes or one GL renderbuffer or shared texture,
 * and a clear noted in it waits until SettleClear carries it out. A texture is written in memory
 * and uploaded whole on unlock. A swap chain copies its back buffer into m_front, which the window
 * layer and GetFrontBufferData then read. The device's read and copy framebuffers are scratch
 * objects shared by all of this, so each user attaches its own image, under a GlContext::Guard,
 * before reading or copying.
 */
#include "Device9.h"

#include <Outside/Direct3D/Renderers.h>
#include <Outside/Gdi/Gdi.h>
#include <Outside/User/User.h>

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace ZrD3D9 {

// A result of 0 marks a format without a pixel layout here, such as D3DFMT_D24S8; a memory surface
// sized with it gets no bytes.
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

// --- surfaces, buffers, textures ---------------------------------------------------------------

Surface::Surface(Device& device, Kind k, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, UINT samples,
                 bool shared)
    : Child(device), kind(k), Width(width), Height(height), Format(format), Pool(pool), Samples(samples) {
    // Memory surfaces take no guard and make no GL names, so the destructor skips its GL part for
    // them.
    if (kind == Kind::Memory) {
        // Widened before multiplying: 40000 x 40000 x 4 is 6.4 billion and would wrap in 32 bits.
        Bytes.assign(static_cast<size_t>(width) * height * BytesPerPixel(format), 0);
        return;
    }
    GlContext::Guard guard(device.Gl);
    const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    // Sharing works on a texture name, so a shared render target is a one-level texture. The flag
    // changes nothing for a depth-stencil surface, which goes on to the renderbuffer below.
    if (shared && kind == Kind::RenderTarget) {
        glCreateTextures(GL_TEXTURE_2D, 1, &TextureName);
        glTextureStorage2D(TextureName, 1, GL_RGBA8, w, h);
        SharedHandle =
            ZRDirect3D_ShareTexture(device.Gl.Display(), TextureName, width, height, DXGI_FORMAT_B8G8R8A8_UNORM);
        return;
    }
    glCreateRenderbuffers(1, &Renderbuffer);
    // With samples 0, GL makes ordinary single-sample storage, so one call serves both plain and
    // multisampled surfaces.
    glNamedRenderbufferStorageMultisample(Renderbuffer, static_cast<GLsizei>(samples),
                                          kind == Kind::DepthStencil ? GL_DEPTH24_STENCIL8 : GL_RGBA8, w, h);
}
// The device context goes before the Cairo image it draws on.
Surface::~Surface() {
    if (m_gdiDc != nullptr)
        ZRGdi_DeleteDC(m_gdiDc);
    if (m_gdiImage != nullptr)
        cairo_surface_destroy(static_cast<cairo_surface_t*>(m_gdiImage));
    if (m_gdiSpare != nullptr)
        cairo_surface_destroy(static_cast<cairo_surface_t*>(m_gdiSpare));
    if (Renderbuffer != 0 || TextureName != 0) {
        GlContext::Guard guard(Owner().Gl);
        // GL may hand a deleted name out again, so the device forgets this surface while its names
        // still exist.
        Owner().ForgetSurface(this);
        // For a shared surface Renderbuffer is 0, which GL ignores here.
        glDeleteRenderbuffers(1, &Renderbuffer);
        // A Direct3D 11 device may still hold the shared texture: the last holder deletes it.
        if (TextureName != 0 && (SharedHandle == nullptr || ZRDirect3D_ReleaseSharedTexture(SharedHandle)))
            glDeleteTextures(1, &TextureName);
    }
}
// Replaces one attachment point by name, without binding the framebuffer. Depth and stencil share
// one point because the storage is a combined format.
void Surface::Attach(GLuint framebuffer) const {
    const GLenum point = kind == Kind::DepthStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
    if (TextureName != 0)
        glNamedFramebufferTexture(framebuffer, point, TextureName, 0);
    else
        glNamedFramebufferRenderbuffer(framebuffer, point, GL_RENDERBUFFER, Renderbuffer);
}

// Clears add up until they are settled, and a later one replaces just the values in its mask: a
// red colour clear followed by a depth clear to 0.25 leaves both waiting, still red.
void Surface::DeferClear(GLbitfield mask, D3DCOLOR colour, float z, DWORD stencil) {
    m_clearMask |= mask;
    if (mask & GL_COLOR_BUFFER_BIT)
        m_clearColour = colour;
    if (mask & GL_DEPTH_BUFFER_BIT)
        m_clearZ = z;
    if (mask & GL_STENCIL_BUFFER_BIT)
        m_clearStencil = stencil;
}

// Needs the context current. When a clear was waiting, it leaves this surface attached, the
// scissor test off and the write masks open, so code that draws later has to set its own state.
void Surface::SettleClear(GLuint framebuffer) {
    if (m_clearMask == 0)
        return;
    // The mask is emptied at once, so a second call returns without clearing over newer pixels.
    const GLbitfield mask = std::exchange(m_clearMask, 0);
    Attach(framebuffer);
    // GL clears obey the scissor box and the write masks; values left from a draw would leave part
    // of the surface uncleared.
    glDisable(GL_SCISSOR_TEST);
    if (mask & GL_COLOR_BUFFER_BIT) {
        const std::array<GLfloat, 4> colour = ColourOf(m_clearColour);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, colour.data());
    }
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    const auto stencil = static_cast<GLint>(m_clearStencil);
    // Both halves of the combined format go in one call; a clear of one alone leaves the other
    // half as it was.
    if ((mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) == (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT))
        glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, m_clearZ, stencil);
    else if (mask & GL_DEPTH_BUFFER_BIT)
        glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &m_clearZ);
    else if (mask & GL_STENCIL_BUFFER_BIT)
        glClearNamedFramebufferiv(framebuffer, GL_STENCIL, 0, &stencil);
}

// The pixels go to a Cairo image (BGRA rows from the top, as A8R8G8B8 lies in memory) and
// come back on ReleaseDC.
HRESULT Surface::GetDC(HDC* dc) {
    if (dc == nullptr)
        return D3DERR_INVALIDCALL;
    *dc = nullptr;
    // One context at a time, and none while the surface is locked. Multisampled pixels cannot be
    // read directly, and the formats accepted are those whose byte order matches the Cairo image.
    if (m_gdiDc != nullptr || m_locked || Samples != 0 || kind == Kind::DepthStencil ||
        (Format != D3DFMT_A8R8G8B8 && Format != D3DFMT_X8R8G8B8))
        return D3DERR_INVALIDCALL;
    // The image of the last context is used again.
    auto* image = static_cast<cairo_surface_t*>(std::exchange(m_gdiSpare, nullptr));
    if (image == nullptr)
        image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(Width), static_cast<int>(Height));
    // Cairo reports failure through the status of the surface it returns, not through a null
    // pointer.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return E_OUTOFMEMORY;
    }
    cairo_surface_flush(image);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    // An ARGB32 row in Cairo is exactly Width x 4 bytes, so the image can be copied as one block.
    const size_t size = static_cast<size_t>(Width) * Height * 4;
    if (kind == Kind::Memory) {
        std::memcpy(pixels, Bytes.data(), size);
    } else {
        GlContext::Guard guard(Owner().Gl);
        if (!guard.Ok()) {
            cairo_surface_destroy(image);
            return D3DERR_DEVICELOST;
        }
        // The waiting clear must land before the read. Attach follows on its own because
        // SettleClear attaches nothing when no clear waits.
        SettleClear(Owner().ReadFramebuffer);
        Attach(Owner().ReadFramebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, Owner().ReadFramebuffer);
        // Band by band, so that the copy kept for ReleaseDC is taken while the band is in the cache.
        const size_t pitch = static_cast<size_t>(Width) * 4;
        // A band holds about 128 KiB: a 700-pixel row has 2800 bytes, giving 46 rows. Rows longer
        // than 128 KiB would give 0 and stall the loop, hence the minimum of 1.
        const UINT band = std::max<UINT>(1, static_cast<UINT>((128 * 1024) / pitch));
        m_gdiRead.resize(size);
        for (UINT row = 0; row < Height; row += band) {
            const UINT rows = std::min(band, Height - row);
            unsigned char* first = pixels + row * pitch;
            ReadBgraRows(0, static_cast<GLint>(row), static_cast<GLsizei>(Width), static_cast<GLsizei>(rows), first,
                         pitch);
            std::memcpy(m_gdiRead.data() + row * pitch, first, rows * pitch);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    cairo_surface_mark_dirty(image);
    HDC made = ZRGdi_CreateSurfaceDC(image, 0, 0, nullptr);
    if (made == nullptr) {
        cairo_surface_destroy(image);
        return E_OUTOFMEMORY;
    }
    // Stored once both image and context exist, so a failed GetDC leaves the surface free for
    // another try.
    m_gdiImage = image;
    m_gdiDc = made;
    *dc = made;
    return S_OK;
}

// Writes the image back in one of three ways: a copy into Bytes, nothing if it still equals
// m_gdiRead, or an upload to GL. The context is gone afterwards even when the upload reports a
// lost device.
HRESULT Surface::ReleaseDC(HDC dc) {
    if (dc == nullptr || dc != m_gdiDc)
        return D3DERR_INVALIDCALL;
    ZRGdi_DeleteDC(m_gdiDc);
    m_gdiDc = nullptr;
    auto* image = static_cast<cairo_surface_t*>(m_gdiImage);
    m_gdiImage = nullptr;
    cairo_surface_flush(image);
    const unsigned char* pixels = cairo_image_surface_get_data(image);
    HRESULT result = S_OK;
    if (kind == Kind::Memory) {
        std::memcpy(Bytes.data(), pixels, Bytes.size());
    } else if (m_gdiRead.size() == static_cast<size_t>(Width) * Height * 4 &&
               std::memcmp(pixels, m_gdiRead.data(), m_gdiRead.size()) == 0) {
        // Nothing was drawn through the context: the surface holds these pixels already.
    } else {
        // SwapChain::Present compares this count with the one it saw last, so a back buffer drawn
        // through a context is read again.
        ++Writes;
        DropClear(); // the context's pixels cover all of it
        GlContext::Guard guard(Owner().Gl);
        if (!guard.Ok()) {
            result = D3DERR_DEVICELOST;
        } else {
            const auto w = static_cast<GLsizei>(Width), h = static_cast<GLsizei>(Height);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            if (TextureName != 0) {
                UploadBgraRows(TextureName, 0, 0, 0, w, h, pixels, static_cast<size_t>(w) * 4);
            } else {
                // A renderbuffer takes pixels through a blit from a texture.
                GLuint texture = 0;
                glCreateTextures(GL_TEXTURE_2D, 1, &texture);
                glTextureStorage2D(texture, 1, GL_RGBA8, w, h);
                UploadBgraRows(texture, 0, 0, 0, w, h, pixels, static_cast<size_t>(w) * 4);
                glNamedFramebufferTexture(Owner().ReadFramebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
                Attach(Owner().CopyFramebuffer);
                // A blit is cut by the scissor box too.
                glDisable(GL_SCISSOR_TEST);
                glBlitNamedFramebuffer(Owner().ReadFramebuffer, Owner().CopyFramebuffer, 0, 0, w, h, 0, 0, w, h,
                                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
                // Deleting a texture detaches it from bound framebuffers alone, so it is taken off
                // the read framebuffer by hand.
                glNamedFramebufferTexture(Owner().ReadFramebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
                glDeleteTextures(1, &texture);
            }
            // Waits until GL has carried out the write, since another context may read the shared
            // texture next.
            if (SharedHandle != nullptr)
                glFinish();
        }
    }
    if (m_gdiSpare != nullptr)
        cairo_surface_destroy(static_cast<cairo_surface_t*>(m_gdiSpare));
    m_gdiSpare = image;
    return result;
}
HRESULT Surface::GetDevice(IDirect3DDevice9** device) {
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    // The caller owns this reference and must release it.
    Owner().AddRef();
    *device = &Owner();
    return S_OK;
}

Texture::Texture(Device& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Child(device), Format(format), m_usage(usage), m_pool(pool) {
    // A level's bytes and the GL storage are made when first used: a pool of textures made
    // ahead costs nothing until a texture is written or drawn with.
    UINT w = width, h = height;
    // Zero levels asks for the full chain, and any larger count stops at 1 x 1 as well: 8 x 2
    // gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    for (UINT i = 0; levels == 0 || i < levels; ++i) {
        m_levels.push_back({w, h, {}, false, false});
        if (w == 1 && h == 1)
            break;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
}
Texture::~Texture() {
    // Done before the test of m_name, because a texture never drawn with can hold level bytes and
    // no GL name.
    for (Level& level : m_levels)
        if (!level.bytes.empty())
            Owner().KeepLevelBytes(std::move(level.bytes));
    if (m_name == 0)
        return;
    GlContext::Guard guard(Owner().Gl);
    glDeleteTextures(1, &m_name);
}
// Makes the storage for all levels on the first call, so the caller must hold the context current.
GLuint Texture::Name() {
    if (m_name != 0)
        return m_name;
    glCreateTextures(GL_TEXTURE_2D, 1, &m_name);
    const GLenum internal = BytesPerPixel(Format) == 1 ? GL_R8 : GL_RGBA8;
    glTextureStorage2D(m_name, static_cast<GLsizei>(m_levels.size()), internal,
                       static_cast<GLsizei>(m_levels.front().width), static_cast<GLsizei>(m_levels.front().height));
    // One-byte formats live in the red channel, and the swizzle puts it where shaders expect it:
    // A8 samples as (0, 0, 0, r), L8 as (r, r, r, 1). X8 formats sample alpha as 1 whatever their
    // fourth byte holds.
    if (Format == D3DFMT_A8) {
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(m_name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (Format == D3DFMT_L8) {
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTextureParameteriv(m_name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (Format == D3DFMT_X8R8G8B8 || Format == D3DFMT_X8B8G8R8) {
        glTextureParameteri(m_name, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    return m_name;
}
void Texture::TakeBytes(UINT level) {
    Level& l = m_levels[level];
    if (!l.bytes.empty())
        return;
    l.bytes = Owner().TakeLevelBytes(static_cast<size_t>(l.width) * l.height * BytesPerPixel(Format), l.unzeroed);
}
// Fills l.bytes at the size it already has, so TakeBytes must come first. onlyInGl stays set when
// the guard fails, and the level can be read again later.
bool Texture::ReadLevel(UINT level) {
    Level& l = m_levels[level];
    GlContext::Guard guard(Owner().Gl);
    if (!guard.Ok())
        return false;
    // A8R8G8B8 lies in memory as B, G, R, A (GL's BGRA); A8B8G8R8 as R, G, B, A.
    const bool bgra = Format == D3DFMT_A8R8G8B8 || Format == D3DFMT_X8R8G8B8;
    const GLenum format = BytesPerPixel(Format) == 1 ? GL_RED : bgra ? GL_BGRA : GL_RGBA;
    // The default alignment of 4 would pad one-byte rows: a row 3 wide would take 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTextureImage(Name(), static_cast<GLint>(level), format, GL_UNSIGNED_BYTE, static_cast<GLsizei>(l.bytes.size()),
                      l.bytes.data());
    l.onlyInGl = false;
    return true;
}
HRESULT Texture::GetDevice(IDirect3DDevice9** device) {
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    Owner().AddRef();
    *device = &Owner();
    return S_OK;
}
// A level written whole (locked with D3DLOCK_DISCARD) gives its memory copy up once uploaded: the
// GL texture holds the pixels (map tiles would otherwise be held twice).
void Texture::ReleaseUploaded(Level& l) {
    if (!l.discarding)
        return;
    std::vector<unsigned char> given = std::move(l.bytes);
    // A moved-from vector has no promised content, and empty bytes are what TakeBytes tests for.
    l.bytes.clear();
    l.onlyInGl = true;
    Owner().KeepLevelBytes(std::move(given));
}
// Uploads the whole level whatever rectangle was locked, so l.bytes must hold valid pixels outside
// it too.
HRESULT Texture::UnlockRect(UINT level) {
    if (level >= m_levels.size() || !m_levels[level].locked)
        return D3DERR_INVALIDCALL;
    Level& l = m_levels[level];
    // Cleared before the guard, so a lost device still leaves the level unlocked.
    l.locked = false;
    GlContext::Guard guard(Owner().Gl);
    if (!guard.Ok())
        return D3DERR_DEVICELOST;
    // A8R8G8B8 lies in memory as B, G, R, A; A8B8G8R8 as R, G, B, A.
    const bool bgra = Format == D3DFMT_A8R8G8B8 || Format == D3DFMT_X8R8G8B8;
    if (bgra) {
        UploadBgraRows(Name(), static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(l.width),
                       static_cast<GLsizei>(l.height), l.bytes.data(), static_cast<size_t>(l.width) * 4);
        ReleaseUploaded(l);
        return S_OK;
    }
    const GLenum format = BytesPerPixel(Format) == 1 ? GL_RED : GL_RGBA;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(Name(), static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(l.width),
                        static_cast<GLsizei>(l.height), format, GL_UNSIGNED_BYTE, l.bytes.data());
    ReleaseUploaded(l);
    return S_OK;
}

// --- swap chains -----------------------------------------------------------------------------

SwapChain::SwapChain(Device& device, const D3DPRESENT_PARAMETERS& parameters, bool implicit)
    : m_device(device), m_parameters(parameters), m_implicit(implicit) {
    m_device.Hold();
    m_backBuffer = new Surface(device, Surface::Kind::RenderTarget, parameters.BackBufferWidth,
                               parameters.BackBufferHeight, parameters.BackBufferFormat, D3DPOOL_DEFAULT);
}
// The window layer lets go of m_front before it is freed, and the back buffer goes before the hold
// on the device, which its destructor uses.
SwapChain::~SwapChain() {
    ZRUser_PresentPicture(nullptr, this, nullptr, 0, 0);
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
    if ((TestFailures() & ZRD3D9_FAIL_PRESENT) != 0)
        return D3DERR_OUTOFVIDEOMEMORY;
    const UINT w = m_backBuffer->Width, h = m_backBuffer->Height;
    // The back buffer is read again only when something may have written it since: it is
    // bound as the render target, or its write count moved.
    const size_t size = static_cast<size_t>(w) * h * 4;
    if (m_front.size() != size || m_device.BoundTarget() == m_backBuffer || m_frontWrites != m_backBuffer->Writes) {
        ZRUser_PresentPicture(nullptr, this, nullptr, 0, 0); // a window may still wait to draw m_front
        GlContext::Guard guard(m_device.Gl);
        if (!guard.Ok())
            return D3DERR_DEVICELOST;
        m_front.resize(size);
        m_frontWrites = m_backBuffer->Writes;
        m_backBuffer->SettleClear(m_device.ReadFramebuffer);
        // The back buffer is created without sharing, so it has a renderbuffer to attach.
        glNamedFramebufferRenderbuffer(m_device.ReadFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                       m_backBuffer->Renderbuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_device.ReadFramebuffer);
        ReadBgraRows(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), m_front.data(),
                     static_cast<size_t>(w) * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    // Without any window the call still succeeds, and m_front has been brought up to date for
    // GetFrontBufferData.
    HWND target = window != nullptr ? window : m_parameters.hDeviceWindow;
    if (target == nullptr)
        return S_OK;
    if (!IsWindow(target))
        return D3DERR_INVALIDCALL;
    // Inside a batch of presents the window may draw it later, from m_front as it stays.
    if (!ZRUser_PresentPicture(target, this, m_front.data(), static_cast<int>(w), static_cast<int>(h)))
        return D3DERR_INVALIDCALL;
    return S_OK;
}

// Takes a memory surface of the back buffer's size with four bytes a pixel; the cast turns null
// into a refusal. Before the first present m_front is empty and the surface is filled with zeros.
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

} // namespace ZrD3D9
