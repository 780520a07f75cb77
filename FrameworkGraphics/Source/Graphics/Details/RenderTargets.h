#pragma once

// The window render targets: a GDI memory bitmap, a GDI+ graphics over the window's device
// context and the back buffer of a DXGI swap chain; and the holder a swap chain keeps its
// target in.

#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <atomic>
#include <mutex>

struct GpGraphics;

namespace Graphics::Details::impl {

class SoftwareRenderTargetImpl final : public Core::impl::ObjectImpl<IRenderTarget> {
public:
    // A memory DC compatible with the window's DC with a compatible bitmap of the size selected.
    SoftwareRenderTargetImpl(HDC windowDC, std::uint32_t width, std::uint32_t height);
    ~SoftwareRenderTargetImpl() override;
    SoftwareRenderTargetImpl(const SoftwareRenderTargetImpl&) = delete;
    SoftwareRenderTargetImpl& operator=(const SoftwareRenderTargetImpl&) = delete;

    bool GetDC(bool discard, HDC* dc) override;
    void ReleaseDC(RECT*) override {}
    void ResizeBuffers(std::uint32_t width, std::uint32_t height) override;
    RenderTargetType GetType() override { return RenderTargetType::Software; }
    std::uint32_t GetWidth() override { return m_width; }
    std::uint32_t GetHeight() override { return m_height; }
    PixelFormat GetFormat() override { return 88; }
    bool IsGdiCompatible() override { return true; }
    bool IsMultisampled() override { return false; }

private:
    HDC m_windowDC;
    HDC m_memoryDC = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_initial = nullptr; // the bitmap the memory DC was made with
    std::uint32_t m_width;
    std::uint32_t m_height;
};

class GdiPlusRenderTargetImpl final : public Core::impl::ObjectImpl<IRenderTarget> {
public:
    // Fails with "GdiPlus was not initialized!" when GDI+ cannot make the graphics.
    GdiPlusRenderTargetImpl(HDC windowDC, std::uint32_t width, std::uint32_t height);
    ~GdiPlusRenderTargetImpl() override;
    GdiPlusRenderTargetImpl(const GdiPlusRenderTargetImpl&) = delete;
    GdiPlusRenderTargetImpl& operator=(const GdiPlusRenderTargetImpl&) = delete;

    bool GetDC(bool discard, HDC* dc) override;
    void ReleaseDC(RECT* dirty) override;
    void ResizeBuffers(std::uint32_t width, std::uint32_t height) override;
    RenderTargetType GetType() override { return RenderTargetType::GdiPlus; }
    std::uint32_t GetWidth() override { return m_width; }
    std::uint32_t GetHeight() override { return m_height; }
    PixelFormat GetFormat() override { return 88; }
    bool IsGdiCompatible() override { return true; }
    bool IsMultisampled() override { return false; }

    GpGraphics* GetGraphics() const noexcept { return m_graphics; }

private:
    HDC m_windowDC;
    GpGraphics* m_graphics = nullptr;
    HDC m_dc = nullptr;
    std::uint32_t m_width;
    std::uint32_t m_height;
};

class DxgiRenderTargetImpl final : public Core::impl::ObjectImpl<IRenderTarget> {
public:
    DxgiRenderTargetImpl(IGraphicsInfrastructure* infrastructure, IGraphicsDevice* device, IDXGISwapChain1* swapChain,
                         bool gdiCompatible);
    ~DxgiRenderTargetImpl() override;
    DxgiRenderTargetImpl(const DxgiRenderTargetImpl&) = delete;
    DxgiRenderTargetImpl& operator=(const DxgiRenderTargetImpl&) = delete;

    bool GetDC(bool discard, HDC* dc) override;
    void ReleaseDC(RECT* dirty) override;
    void ResizeBuffers(std::uint32_t width, std::uint32_t height) override;
    RenderTargetType GetType() override { return RenderTargetType::Dxgi; }
    std::uint32_t GetWidth() override { return m_width; }
    std::uint32_t GetHeight() override { return m_height; }
    PixelFormat GetFormat() override { return m_format; }
    bool IsGdiCompatible() override { return m_gdiCompatible; }
    bool IsMultisampled() override { return false; }

    // Back buffer 0 with a new reference.
    IDXGISurface1* GetSurface();
    bool Present();
    IDXGISwapChain1* GetSwapChain() const noexcept { return m_swapChain; }

private:
    IDXGISwapChain1* m_swapChain;
    IDXGISurface1* m_surface = nullptr; // held while a DC is out
    HDC m_dc = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    PixelFormat m_format = 0;
    bool m_gdiCompatible;
    std::atomic<bool> m_taken{false};
    Core::Ptr<IGraphicsDevice> m_device;
    Core::Ptr<IGraphicsInfrastructure> m_infrastructure;
};

// A swap chain's holder of its render target.
class RenderSurface {
public:
    RenderSurface(const SwapChainDescription& description, ISwapChain* owner)
        : m_description(description), m_owner(owner) {}
    void SetRenderTarget(IRenderTarget* target);
    // The target with a new reference; false when there is none.
    bool GetRenderTarget(IRenderTarget** target);
    const SwapChainDescription* GetDescription() const noexcept { return &m_description; }
    SwapChainDescription& Description() noexcept { return m_description; }
    IRenderTarget* Target() const noexcept { return m_target.GetRaw(); }
    bool IsGdiPlusTarget() const noexcept { return m_gdiPlus; }
    void Resize(std::uint32_t width, std::uint32_t height);
    void Reset() { m_target = nullptr; }

private:
    SwapChainDescription m_description;
    ISwapChain* m_owner;
    Core::Ptr<IRenderTarget> m_target;
    bool m_gdiPlus = false;
    std::mutex m_mutex;
};

} // namespace Graphics::Details::impl
