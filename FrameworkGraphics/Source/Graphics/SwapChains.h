/*
 * Declares swap chains that differ in how pixels reach the window but share their structure. Each
 * owns a RenderSurface that holds the description and the render target, and forwards
 * GetRenderTarget, Resize and GetDescription to it. Only Present, construction and destruction are
 * particular to each class.
 */
#pragma once

// The GDI swap chains: a memory bitmap or a GDI+ graphics copied to the window with GDI; and
// the DXGI flip-model swap chain of a Direct3D 11 device.

#include "Details/RenderTargets.h"

#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

namespace Graphics::impl {

class GdiSwapChainImpl final : public Core::impl::ObjectImpl<ISwapChain> {
public:
    // The description takes the window's client size.
    GdiSwapChainImpl(HWND window, const SwapChainDescription& description);
    ~GdiSwapChainImpl() override;
    // A copy would release the same window DC a second time.
    GdiSwapChainImpl(const GdiSwapChainImpl&) = delete;
    GdiSwapChainImpl& operator=(const GdiSwapChainImpl&) = delete;

    bool Present() override;
    bool GetRenderTarget(IRenderTarget** target) override { return m_surface.GetRenderTarget(target); }
    void Resize(std::uint32_t width, std::uint32_t height) override { m_surface.Resize(width, height); }
    const SwapChainDescription* GetDescription() override { return m_surface.GetDescription(); }

private:
    HWND m_window;
    // Held from construction to destruction and given back with ReleaseDC, which needs m_window
    // too.
    HDC m_dc;
    Details::impl::RenderSurface m_surface;
};

class GdiPlusSwapChainImpl final : public Core::impl::ObjectImpl<ISwapChain> {
public:
    GdiPlusSwapChainImpl(HWND window, const SwapChainDescription& description);
    ~GdiPlusSwapChainImpl() override;
    GdiPlusSwapChainImpl(const GdiPlusSwapChainImpl&) = delete;
    GdiPlusSwapChainImpl& operator=(const GdiPlusSwapChainImpl&) = delete;

    // Copies the target to the window; the answer is always false.
    bool Present() override;
    bool GetRenderTarget(IRenderTarget** target) override { return m_surface.GetRenderTarget(target); }
    void Resize(std::uint32_t width, std::uint32_t height) override { m_surface.Resize(width, height); }
    const SwapChainDescription* GetDescription() override { return m_surface.GetDescription(); }

    // Still owned by the swap chain: callers must not release it or use it after the swap chain
    // has ended.
    HDC GetWindowDC() const noexcept { return m_dc; }
    // Replaces the target that Present copies from.
    void SetRenderTarget(IRenderTarget* target) { m_surface.SetRenderTarget(target); }

private:
    HWND m_window;
    HDC m_dc;
    Details::impl::RenderSurface m_surface;
};

} // namespace Graphics::impl

namespace Graphics::Dxgi::impl {

// Presents through DXGI. In GDI-compatible mode the destructor also makes a short-lived ordinary
// swap chain, so that the window can be drawn to in the usual way afterwards.
class DxgiSwapChainImpl final : public Core::impl::ObjectImpl<ISwapChain> {
public:
    DxgiSwapChainImpl(IGraphicsInfrastructure* infrastructure, IGraphicsDevice* device, HWND window,
                      const SwapChainDescription& description, bool gdiCompatible);
    ~DxgiSwapChainImpl() override;
    // The COM pointers are raw, so a copy would release them once too often.
    DxgiSwapChainImpl(const DxgiSwapChainImpl&) = delete;
    DxgiSwapChainImpl& operator=(const DxgiSwapChainImpl&) = delete;

    bool Present() override;
    bool GetRenderTarget(IRenderTarget** target) override { return m_surface.GetRenderTarget(target); }
    void Resize(std::uint32_t width, std::uint32_t height) override { m_surface.Resize(width, height); }
    const SwapChainDescription* GetDescription() override { return m_surface.GetDescription(); }

    // Handed out without AddRef; a caller that keeps it longer than this object needs a reference
    // of its own.
    IDXGISwapChain1* GetNativeSwapChain() const noexcept { return m_swapChain; }

private:
    // Called once, from the constructor; it expects the surface to hold the description already.
    void CreateSwapChain(HWND window);

    Core::Ptr<IGraphicsDevice> m_device;
    Core::Ptr<IGraphicsInfrastructure> m_infrastructure;
    // Raw pointers, released by hand in the destructor. Null means that the step which sets them
    // was not reached.
    ID3D11Device* m_nativeDevice = nullptr;
    IDXGIFactory4* m_factory = nullptr;
    IDXGISwapChain1* m_swapChain = nullptr;
    HWND m_window;
    // Fixed at construction; decides the buffer format rules there and whether the destructor
    // restores the window.
    bool m_gdiCompatible;
    Details::impl::RenderSurface m_surface;
};

} // namespace Graphics::Dxgi::impl
