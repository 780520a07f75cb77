#include "Objects.h"

#include <Outside/Gdi/Gdi.h>

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace ZrD3D {

namespace {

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
        return Counted::QueryInterface(riid, object);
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
            std::memset(pixels, 0, size); // a discarded context starts clear, as a new image does
        }
        cairo_surface_mark_dirty(image);
        HDC made = ZRGdi_CreateSurfaceDC(image, 0, 0, nullptr);
        if (made == nullptr) {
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
        const HRESULT written = WritePixels(m_texture, cairo_image_surface_get_data(image), area);
        // The image equals the texture where it was written back, and elsewhere where it was
        // read back and drawn only inside the dirty rectangle.
        const bool covered =
            area.left <= 0 && area.top <= 0 && area.right >= whole.right && area.bottom >= whole.bottom;
        if (FAILED(written) || m_texture.SharedOut() ||
            (!covered && (m_texture.GdiDiscarded || !m_texture.GdiTracked))) {
            DropGdiImage(m_texture);
            return written;
        }
        m_texture.GdiWrites = m_texture.Writes.load(std::memory_order_relaxed);
        m_texture.GdiCurrent = true;
        return written;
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

void DropGdiImage(Texture2D& texture) {
    if (texture.GdiDc != nullptr)
        ZRGdi_DeleteDC(texture.GdiDc);
    if (texture.GdiImage != nullptr)
        cairo_surface_destroy(static_cast<cairo_surface_t*>(texture.GdiImage));
    texture.GdiDc = nullptr;
    texture.GdiImage = nullptr;
    texture.GdiCurrent = false;
}

} // namespace ZrD3D
