/*
 * Implements the window render targets, which lend out a GDI device context between GetDC and
 * ReleaseDC, and the holder that keeps one target for a swap chain. The software target lends its
 * one memory DC, while the GDI+ and DXGI targets obtain a DC for each loan and remember it in
 * m_dc. A loan has to end before a DXGI target is resized or presented. RenderSurface passes a new
 * size on to its target under the lock of the owning swap chain.
 */
#include "RenderTargets.h"

#include <Graphics/GraphicsHelpers.h>

#include <Core/LogRecord.h>
#include <Outside/GdiPlus/GdiPlusFlat.h>
#include <Platform/Logger.h>

#include <cstdio>
#include <string>
#include <thread>

namespace Graphics::Details::impl {

namespace {

constexpr const char* GetDCTwice =
    "GetDC was already called on a different thread! Release must be called before obtaining another DC!";
constexpr const char* ReleaseWithoutDC = "ReleaseDC Error. DC is null. Probably due cross thread access!";

// The line is a parameter because __LINE__ written here would point at this helper instead of the
// method that failed.
void LogWithStack(std::int32_t level, const char* function, int line, const std::string& message) {
    Platform::Logger::Log(level, function, __FILE__, line, message.c_str());
    Platform::Logger::LogStackTrace();
}

} // namespace

// --- Software -------------------------------------------------------------------------------

SoftwareRenderTargetImpl::SoftwareRenderTargetImpl(HDC windowDC, std::uint32_t width, std::uint32_t height)
    : m_windowDC(windowDC), m_width(width), m_height(height) {
    m_memoryDC = CreateCompatibleDC(windowDC);
    // Made from the window DC, not the memory DC: a new memory DC holds a monochrome bitmap, and a
    // bitmap compatible with it would be monochrome too.
    m_bitmap = CreateCompatibleBitmap(windowDC, static_cast<int>(width), static_cast<int>(height));
    // If either handle is null nothing is selected and m_initial stays null, which tells the
    // destructor that there is nothing to put back.
    if (m_memoryDC != nullptr && m_bitmap != nullptr)
        m_initial = SelectObject(m_memoryDC, m_bitmap);
}

SoftwareRenderTargetImpl::~SoftwareRenderTargetImpl() {
    // GDI does not delete a bitmap that is selected into a DC, so the first one is put back before
    // m_bitmap is deleted.
    if (m_initial != nullptr)
        SelectObject(m_memoryDC, m_initial);
    if (m_bitmap != nullptr)
        DeleteObject(m_bitmap);
    if (m_memoryDC != nullptr)
        DeleteDC(m_memoryDC);
}

// Each call hands out the same DC and ignores the discard flag. The target keeps ownership, so the
// caller must not delete it.
bool SoftwareRenderTargetImpl::GetDC(bool, HDC* dc) {
    *dc = m_memoryDC;
    return true;
}

void SoftwareRenderTargetImpl::ResizeBuffers(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t oldWidth = m_width;
    const std::uint32_t oldHeight = m_height;
    m_width = width;
    m_height = height;
    HBITMAP old = m_bitmap;
    HDC temporary = CreateCompatibleDC(m_windowDC);
    if (old != nullptr)
        SelectObject(temporary, old);
    m_bitmap = CreateCompatibleBitmap(m_windowDC, static_cast<int>(width), static_cast<int>(height));
    if (m_bitmap != nullptr) {
        HGDIOBJ previous = SelectObject(m_memoryDC, m_bitmap);
        // Only when the constructor selected nothing is this the DC's own first bitmap. Otherwise
        // it is the bitmap being replaced, which must not be kept because it is deleted below.
        if (m_initial == nullptr)
            m_initial = previous;
    }
    if (old != nullptr)
        StretchBlt(m_memoryDC, 0, 0, static_cast<int>(width), static_cast<int>(height), temporary, 0, 0,
                   static_cast<int>(oldWidth), static_cast<int>(oldHeight), SRCCOPY);
    DeleteDC(temporary);
    if (old != nullptr)
        DeleteObject(old);
}

// --- GDI+ -------------------------------------------------------------------------------------

GdiPlusRenderTargetImpl::GdiPlusRenderTargetImpl(HDC windowDC, std::uint32_t width, std::uint32_t height)
    : m_windowDC(windowDC), m_width(width), m_height(height) {
    // GDI+ must have been started in the process before this call, or it returns an error status.
    if (GdipCreateFromHDC(windowDC, &m_graphics) != Ok || m_graphics == nullptr)
        GraphicsHelpers::Fail("Graphics::Details::impl::GdiPlusRenderTargetImpl::GdiPlusRenderTargetImpl",
                              "GdiPlus was not initialized!");
}

GdiPlusRenderTargetImpl::~GdiPlusRenderTargetImpl() {
    // A DC still lent out goes back first, while the graphics it came from exists.
    if (m_dc != nullptr)
        GdipReleaseDC(m_graphics, m_dc);
    GdipDeleteGraphics(m_graphics);
}

bool GdiPlusRenderTargetImpl::GetDC(bool, HDC* dc) {
    if (m_dc != nullptr) {
        LogWithStack(Platform::Logger::LevelError, "Graphics::Details::impl::GdiPlusRenderTargetImpl::GetDC", __LINE__,
                     GetDCTwice);
        return false;
    }
    // While the DC is out, GDI+ answers other calls on this graphics with a busy status, so
    // ReleaseDC must come before further GDI+ drawing.
    HDC handed = nullptr;
    if (GdipGetDC(m_graphics, &handed) != Ok || handed == nullptr)
        return false;
    // Stored only after success, so a failed attempt leaves the target ready for another GetDC.
    m_dc = handed;
    *dc = handed;
    return true;
}

void GdiPlusRenderTargetImpl::ReleaseDC(RECT*) {
    if (m_dc == nullptr) {
        LogWithStack(Platform::Logger::LevelError, "Graphics::Details::impl::GdiPlusRenderTargetImpl::ReleaseDC",
                     __LINE__, ReleaseWithoutDC);
        return;
    }
    GdipReleaseDC(m_graphics, m_dc);
    m_dc = nullptr;
}

void GdiPlusRenderTargetImpl::ResizeBuffers(std::uint32_t, std::uint32_t) {
    // A new graphics over the same window DC; the size reported stays the one of creation.
    GpGraphics* graphics = nullptr;
    // The new graphics is made before the old one is touched, so a failure leaves the old graphics
    // and any lent DC usable.
    if (GdipCreateFromHDC(m_windowDC, &graphics) != Ok || graphics == nullptr)
        return;
    // A successful resize ends a running loan: the DC handed out earlier is no longer valid, and
    // the caller must call GetDC again.
    if (m_dc != nullptr)
        GdipReleaseDC(m_graphics, m_dc);
    m_dc = nullptr;
    GdipDeleteGraphics(m_graphics);
    m_graphics = graphics;
}

// --- DXGI -------------------------------------------------------------------------------------

DxgiRenderTargetImpl::DxgiRenderTargetImpl(IGraphicsInfrastructure* infrastructure, IGraphicsDevice* device,
                                           IDXGISwapChain1* swapChain, bool gdiCompatible)
    : m_swapChain(swapChain), m_gdiCompatible(gdiCompatible), m_device(device), m_infrastructure(infrastructure) {
    // The check precedes AddRef, because the member already holds the raw pointer but not yet a
    // reference.
    Core::CheckNotNull(swapChain);
    m_swapChain->AddRef();
    DXGI_SWAP_CHAIN_DESC1 desc{};
    m_swapChain->GetDesc1(&desc);
    IDXGISurface1* surface = nullptr;
    // The description's 0 by 0 means the window's size: the back buffer has it.
    if (SUCCEEDED(m_swapChain->GetBuffer(0, ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&surface)))) {
        DXGI_SURFACE_DESC size{};
        surface->GetDesc(&size);
        // Each side is replaced on its own: 0 by 600 with a back buffer of 800 by 600 becomes 800
        // by 600. If the buffer cannot be obtained, a zero stays.
        desc.Width = desc.Width != 0 ? desc.Width : size.Width;
        desc.Height = desc.Height != 0 ? desc.Height : size.Height;
        surface->Release();
    }
    m_width = desc.Width;
    m_height = desc.Height;
    m_format = desc.Format;
}

DxgiRenderTargetImpl::~DxgiRenderTargetImpl() {
    if (m_infrastructure) {
        // The smart pointer member lets go only after this body has run, so the infrastructure is
        // still there for Unlock.
        m_infrastructure->Lock();
        m_swapChain->Release();
        m_infrastructure->Unlock();
    } else {
        m_swapChain->Release();
    }
    if (m_surface != nullptr)
        m_surface->Release();
}

// A surface already held causes only a warning. The caller owns the returned reference and must
// expect null when the buffer cannot be obtained; m_surface is left for GetDC to set.
IDXGISurface1* DxgiRenderTargetImpl::GetSurface() {
    if (m_surface != nullptr)
        Platform::Logger::Log(Platform::Logger::LevelWarn, "Graphics::Details::impl::DxgiRenderTargetImpl::GetSurface",
                              __FILE__, __LINE__, "IDXGISurface1 was already obtained by other");
    IDXGISurface1* surface = nullptr;
    m_swapChain->GetBuffer(0, ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&surface));
    return surface;
}

bool DxgiRenderTargetImpl::GetDC(bool discard, HDC* dc) {
    // The exchange returns the former value, so only the caller that finds false gets through.
    // After a successful GetDC the flag stays set until ReleaseDC, and other callers spin here
    // until then.
    while (m_taken.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
    if (m_dc != nullptr) {
        LogWithStack(Platform::Logger::LevelError, "Graphics::Details::impl::DxgiRenderTargetImpl::GetDC", __LINE__,
                     GetDCTwice);
        m_taken.store(false, std::memory_order_release);
        return false;
    }
    m_surface = GetSurface();
    HDC handed = nullptr;
    // A missing surface is turned into an error code, so that it takes the same failure path as a
    // refused DC.
    const HRESULT result = m_surface != nullptr ? m_surface->GetDC(discard, &handed) : DXGI_ERROR_INVALID_CALL;
    if (result == S_OK) {
        m_dc = handed;
        *dc = handed;
        return true;
    }
    LogWithStack(Platform::Logger::LevelError, "Graphics::Details::impl::DxgiRenderTargetImpl::GetDC", __LINE__,
                 "HRESULT Error: " + GraphicsHelpers::FormatResult(result));
    // A success code other than S_OK is logged above, yet the DC is still handed out and the loan
    // stays open.
    if (SUCCEEDED(result)) {
        m_dc = handed;
        *dc = handed;
        return true;
    }
    // The surface goes with the failure, so that a resize is not refused for it.
    if (m_surface != nullptr)
        m_surface->Release();
    // Cleared before the flag is given up, because the next caller to take the flag sets m_surface
    // itself.
    m_surface = nullptr;
    m_taken.store(false, std::memory_order_release);
    return false;
}

void DxgiRenderTargetImpl::ReleaseDC(RECT* dirty) {
    // The flag alone does not prove a loan, since Present sets it too while no DC is out.
    if (!m_taken.load(std::memory_order_acquire) || m_dc == nullptr) {
        LogWithStack(Platform::Logger::LevelError, "Graphics::Details::impl::DxgiRenderTargetImpl::ReleaseDC", __LINE__,
                     ReleaseWithoutDC);
        return;
    }
    // The DC goes back before its surface is released, and both fields are cleared before the flag
    // lets a waiting GetDC or Present in.
    m_surface->ReleaseDC(dirty);
    m_surface->Release();
    m_surface = nullptr;
    m_dc = nullptr;
    m_taken.store(false, std::memory_order_release);
}

void DxgiRenderTargetImpl::ResizeBuffers(std::uint32_t width, std::uint32_t height) {
    // DXGI refuses to resize while a back buffer is still referenced, so an open loan ends the
    // call here with the recorded size unchanged.
    if (m_dc != nullptr || m_surface != nullptr) {
        LogWithStack(Platform::Logger::LevelError, "Graphics::Details::impl::DxgiRenderTargetImpl::ResizeBuffers",
                     __LINE__, "Call ReleaseDC first!");
        return;
    }
    m_device->Lock();
    // A count of 0 and the unknown format keep the present ones, and 0 by 0 takes the window's
    // client size; the parameters serve ResizeTarget and the recorded size. The GDI flag must be
    // passed again, or the new buffers could no longer give a DC.
    const HRESULT result = m_swapChain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN,
                                                      m_gdiCompatible ? DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE : 0u);
    if (FAILED(result)) {
        char text[32];
        std::snprintf(text, sizeof text, "HRESULT: %d", static_cast<int>(result));
        Platform::Logger::Log(Platform::Logger::LevelError,
                              "Graphics::Details::impl::DxgiRenderTargetImpl::ResizeBuffers", __FILE__, __LINE__, text);
    }
    const DXGI_MODE_DESC mode{width, height, {0, 0}, DXGI_FORMAT_UNKNOWN, 0, 0};
    m_swapChain->ResizeTarget(&mode);
    m_width = width;
    m_height = height;
    char text[64];
    std::snprintf(text, sizeof text, "Resizing Surface Buffers to %d %d", static_cast<int>(width),
                  static_cast<int>(height));
    Platform::Logger::Log(Platform::Logger::LevelDebug, "Graphics::Details::impl::DxgiRenderTargetImpl::ResizeBuffers",
                          __FILE__, __LINE__, text);
    m_device->Unlock();
}

bool DxgiRenderTargetImpl::Present() {
    // Shares the flag with GetDC, so a frame is not presented while a DC is out. A thread that
    // holds the DC must call ReleaseDC before it presents.
    while (m_taken.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
    try {
        m_device->Lock();
    } catch (...) {
        // Without this, a throwing Lock would leave the flag set and later GetDC and Present calls
        // would spin forever.
        m_taken.store(false, std::memory_order_release);
        throw;
    }
    const DXGI_PRESENT_PARAMETERS parameters{};
    // With this flag DXGI returns an error instead of blocking when the presentation would have to
    // wait, so false can simply mean that the frame was not shown this time. The zeroed parameters
    // name no dirty rectangles, which presents the whole frame.
    const HRESULT result = m_swapChain->Present1(0, DXGI_PRESENT_DO_NOT_WAIT, &parameters);
    m_device->Unlock();
    m_taken.store(false, std::memory_order_release);
    return SUCCEEDED(result);
}

// --- RenderSurface ----------------------------------------------------------------------------

void RenderSurface::SetRenderTarget(IRenderTarget* target) {
    m_target = target;
    // The kind is worked out once here, so IsGdiPlusTarget needs no call on the target; null
    // counts as not GDI+.
    m_gdiPlus = target != nullptr && target->GetType() == RenderTargetType::GdiPlus;
}

bool RenderSurface::GetRenderTarget(IRenderTarget** target) {
    Core::CheckOutPointer(target);
    if (!m_target)
        return false;
    m_target->AddReference();
    *target = m_target.GetRaw();
    return true;
}

void RenderSurface::Resize(std::uint32_t width, std::uint32_t height) {
    // The size is recorded even when there is no owner or target to resize.
    m_description.Width = width;
    m_description.Height = height;
    if (m_owner != nullptr && m_target) {
        m_owner->Lock();
        try {
            m_target->ResizeBuffers(width, height);
        } catch (...) {
            // The lock is given back before the exception travels on, or the owner would stay
            // locked.
            m_owner->Unlock();
            throw;
        }
        m_owner->Unlock();
    }
}

} // namespace Graphics::Details::impl
