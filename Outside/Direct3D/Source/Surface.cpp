#include "Device.h"
#include "Objects.h"

#include <Outside/Gdi/Gdi.h>

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace ZrD3D {

namespace {

std::atomic<int> g_pendingTextures{0};

RECT Union(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top)
        return b;
    if (b.right <= b.left || b.bottom <= b.top)
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// The held image becomes the spare, with its pending area written first unless the caller
// overwrites it (the GDI lock held).
HRESULT ReleaseHeld(Texture2D& texture, bool write) {
    auto* held = static_cast<cairo_surface_t*>(texture.GdiHeld);
    if (held == nullptr)
        return S_OK;
    const RECT area = texture.GdiHeldPending;
    texture.GdiHeld = nullptr;
    texture.GdiHeldPending = {0, 0, 0, 0};
    const HRESULT written = write ? WritePixels(texture, cairo_image_surface_get_data(held), area) : S_OK;
    if (texture.GdiSpare != nullptr)
        cairo_surface_destroy(static_cast<cairo_surface_t*>(texture.GdiSpare));
    texture.GdiSpare = held;
    return written;
}

// Writes the pending area of the GDI image into the texture (the GDI lock held); the image
// stays current.
HRESULT WritePending(Texture2D& texture) {
    if (!texture.GdiPendingAny.load(std::memory_order_relaxed))
        return S_OK;
    const HRESULT heldWritten = ReleaseHeld(texture, true);
    if (FAILED(heldWritten))
        return heldWritten;
    const RECT area = texture.GdiPending;
    texture.GdiPending = {0, 0, 0, 0};
    texture.GdiPendingAny.store(false, std::memory_order_relaxed);
    g_pendingTextures.fetch_sub(1, std::memory_order_relaxed);
    auto* image = static_cast<cairo_surface_t*>(texture.GdiImage);
    if (image == nullptr)
        return S_OK;
    const HRESULT written = WritePixels(texture, cairo_image_surface_get_data(image), area);
    if (texture.GdiCurrent)
        texture.GdiWrites = texture.Writes.load(std::memory_order_relaxed);
    return written;
}

// A surface seen through IDXGISurface1: it keeps its texture, whose GDI state it uses.
class Surface final : public Counted<IDXGISurface1> {
public:
    explicit Surface(Texture2D& texture) : m_texture(texture) { m_texture.AddRef(); }
    ~Surface() override { m_texture.Release(); }

    // The texture behind the surface answers for itself.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object != nullptr && (riid == ZR_UUIDOF(ID3D11Texture2D) || riid == ZR_UUIDOF(ID3D11Resource) ||
                                  riid == ZR_UUIDOF(ID3D11DeviceChild)))
            return m_texture.QueryInterface(riid, object);
        return Answering::QueryInterface(riid, object);
    }
    HRESULT GetDesc(DXGI_SURFACE_DESC* desc) override {
        if (desc == nullptr)
            return E_INVALIDARG;
        *desc = {m_texture.Desc.Width, m_texture.Desc.Height, m_texture.Desc.Format, m_texture.Desc.SampleDesc};
        return S_OK;
    }

    HRESULT GetDC(BOOL discard, HDC* dc) override {
        if (dc == nullptr)
            return E_INVALIDARG;
        *dc = nullptr;
        if ((m_texture.Desc.MiscFlags & D3D11_RESOURCE_MISC_GDI_COMPATIBLE) == 0)
            return DXGI_ERROR_INVALID_CALL;
        return TakeDC(discard, dc, false);
    }

    // The texture's pixels in a Cairo image behind a new device context. The image of the last
    // context is used again; it is read back only when the texture was written since. Tracked:
    // the caller's dirty rectangle at ReleaseDC covers everything it draws.
    HRESULT TakeDC(BOOL discard, HDC* dc, bool tracked) {
        if (dc == nullptr)
            return E_INVALIDARG;
        *dc = nullptr;
        std::lock_guard lock(m_texture.GdiMutex);
        if (m_texture.GdiDc != nullptr)
            return DXGI_ERROR_INVALID_CALL;
        const auto width = static_cast<int>(m_texture.Desc.Width);
        const auto height = static_cast<int>(m_texture.Desc.Height);
        auto* image = static_cast<cairo_surface_t*>(m_texture.GdiImage);
        const bool fresh = image == nullptr;
        if (fresh) {
            image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(image);
                return E_OUTOFMEMORY;
            }
            m_texture.GdiImage = image;
            m_texture.GdiCurrent = false;
        }
        // Cairo's ARGB32 rows are BGRA bytes without gaps at this width.
        cairo_surface_flush(image);
        unsigned char* pixels = cairo_image_surface_get_data(image);
        const auto size = static_cast<UINT>(width) * static_cast<UINT>(height) * 4;
        const bool current = m_texture.GdiCurrent && !m_texture.SharedOut() &&
                             m_texture.GdiWrites == m_texture.Writes.load(std::memory_order_relaxed);
        if (!discard && !current) {
            const HRESULT read = ReadPixels(m_texture, pixels, size);
            if (FAILED(read)) {
                DropGdiImage(m_texture);
                return read;
            }
        } else if (discard && !fresh) {
            const RECT pending = m_texture.GdiPending;
            if (pending.right > pending.left && pending.bottom > pending.top && m_texture.GdiHeld == nullptr) {
                // The pending drawing stays in its image until this context is released.
                auto* other = static_cast<cairo_surface_t*>(m_texture.GdiSpare);
                m_texture.GdiSpare = nullptr;
                if (other == nullptr) {
                    other = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
                    if (cairo_surface_status(other) != CAIRO_STATUS_SUCCESS) {
                        cairo_surface_destroy(other);
                        return E_OUTOFMEMORY;
                    }
                }
                m_texture.GdiHeld = image;
                m_texture.GdiHeldPending = pending;
                m_texture.GdiPending = {0, 0, 0, 0};
                image = other;
                m_texture.GdiImage = image;
                cairo_surface_flush(image);
                pixels = cairo_image_surface_get_data(image);
            } else {
                const HRESULT written = WritePending(m_texture); // the image holds it alone
                if (FAILED(written)) {
                    DropGdiImage(m_texture);
                    return written;
                }
            }
            // Nothing is cleared: a discarded context's pixels are undefined (the caller paints
            // what it needs), here those the image held.
        }
        cairo_surface_mark_dirty(image);
        HDC made = ZRGdi_CreateSurfaceDC(image, 0, 0, nullptr);
        if (made == nullptr) {
            WritePending(m_texture);
            DropGdiImage(m_texture);
            return E_OUTOFMEMORY;
        }
        // Current again only when ReleaseDC has written it back.
        m_texture.GdiCurrent = false;
        m_texture.GdiTracked = tracked;
        m_texture.GdiDiscarded = discard != FALSE;
        m_texture.GdiDc = made;
        *dc = made;
        return S_OK;
    }

    HRESULT ReleaseDC(RECT* dirty) override {
        std::lock_guard lock(m_texture.GdiMutex);
        if (m_texture.GdiDc == nullptr)
            return DXGI_ERROR_INVALID_CALL;
        ZRGdi_DeleteDC(m_texture.GdiDc);
        m_texture.GdiDc = nullptr;
        auto* image = static_cast<cairo_surface_t*>(m_texture.GdiImage);
        cairo_surface_flush(image);
        const RECT whole{0, 0, static_cast<LONG>(m_texture.Desc.Width), static_cast<LONG>(m_texture.Desc.Height)};
        RECT area = whole;
        if (dirty != nullptr)
            area = {std::max<LONG>(dirty->left, 0), std::max<LONG>(dirty->top, 0),
                    std::min<LONG>(dirty->right, area.right), std::min<LONG>(dirty->bottom, area.bottom)};
        // The image equals the texture where it was written back, and elsewhere where it was
        // read back and drawn only inside the dirty rectangle.
        const bool covered =
            area.left <= 0 && area.top <= 0 && area.right >= whole.right && area.bottom >= whole.bottom;
        const bool keeps = !m_texture.SharedOut() && (covered || (!m_texture.GdiDiscarded && m_texture.GdiTracked));
        const bool drawn = area.left < area.right && area.top < area.bottom;
        // What the held image has pending goes up first, unless this context's area covers it.
        const RECT& held = m_texture.GdiHeldPending;
        const bool supersedes =
            area.left <= held.left && area.top <= held.top && area.right >= held.right && area.bottom >= held.bottom;
        const HRESULT heldWritten = ReleaseHeld(m_texture, !supersedes);
        if (FAILED(heldWritten)) {
            DropGdiImage(m_texture);
            return heldWritten;
        }
        if (!keeps) {
            // Written at once, with whatever earlier contexts left pending.
            if (drawn) {
                m_texture.GdiPending = Union(m_texture.GdiPending, area);
                if (!m_texture.GdiPendingAny.exchange(true, std::memory_order_relaxed))
                    g_pendingTextures.fetch_add(1, std::memory_order_relaxed);
            }
            const HRESULT written = WritePending(m_texture);
            DropGdiImage(m_texture);
            return written;
        }
        // Kept: the texture takes the drawing when the device next uses it.
        {
            GlContext::Guard guard(m_texture.Owner().Gl);
            if (!guard.Ok())
                return DXGI_ERROR_DEVICE_REMOVED;
        }
        if (drawn) {
            m_texture.GdiPending = Union(m_texture.GdiPending, area);
            if (!m_texture.GdiPendingAny.exchange(true, std::memory_order_relaxed))
                g_pendingTextures.fetch_add(1, std::memory_order_relaxed);
            m_texture.Wrote();
        }
        m_texture.GdiWrites = m_texture.Writes.load(std::memory_order_relaxed);
        m_texture.GdiCurrent = true;
        return S_OK;
    }

private:
    bool Answers(REFIID riid) const override {
        return AnyOf(riid,
                     {ZR_UUIDOF(IDXGISurface1), ZR_UUIDOF(IDXGISurface), ZR_UUIDOF(IDXGIObject), ZR_UUIDOF(IUnknown)});
    }
    Texture2D& m_texture;
};

} // namespace

IDXGISurface1* NewSurface(Texture2D& texture) { return new Surface(texture); }

} // namespace ZrD3D

HRESULT ZRDirect3D_GetSurfaceDrawingDC(IDXGISurface1* surface, BOOL discard, HDC* dc) {
    if (dc != nullptr)
        *dc = nullptr;
    auto* own = dynamic_cast<ZrD3D::Surface*>(surface);
    if (own == nullptr)
        return surface == nullptr ? E_INVALIDARG : DXGI_ERROR_INVALID_CALL;
    return own->TakeDC(discard, dc, true);
}

namespace ZrD3D {

void SettleGdi(Texture2D& texture) {
    if (!texture.GdiPendingAny.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(texture.GdiMutex);
    WritePending(texture);
}

void DropGdiPending(Texture2D& texture) {
    if (!texture.GdiPendingAny.load(std::memory_order_relaxed))
        return;
    if (texture.Levels() != 1 || texture.Desc.ArraySize != 1) {
        SettleGdi(texture);
        return;
    }
    std::lock_guard lock(texture.GdiMutex);
    ReleaseHeld(texture, false);
    if (texture.GdiPendingAny.exchange(false, std::memory_order_relaxed))
        g_pendingTextures.fetch_sub(1, std::memory_order_relaxed);
    texture.GdiPending = {0, 0, 0, 0};
}

bool AnyGdiPending() noexcept { return g_pendingTextures.load(std::memory_order_relaxed) > 0; }

void DropGdiImage(Texture2D& texture) {
    if (texture.GdiPendingAny.exchange(false, std::memory_order_relaxed))
        g_pendingTextures.fetch_sub(1, std::memory_order_relaxed);
    texture.GdiPending = {0, 0, 0, 0};
    texture.GdiHeldPending = {0, 0, 0, 0};
    for (void** image : {&texture.GdiHeld, &texture.GdiSpare})
        if (*image != nullptr) {
            cairo_surface_destroy(static_cast<cairo_surface_t*>(*image));
            *image = nullptr;
        }
    if (texture.GdiDc != nullptr)
        ZRGdi_DeleteDC(texture.GdiDc);
    if (texture.GdiImage != nullptr)
        cairo_surface_destroy(static_cast<cairo_surface_t*>(texture.GdiImage));
    texture.GdiDc = nullptr;
    texture.GdiImage = nullptr;
    texture.GdiCurrent = false;
}

} // namespace ZrD3D
