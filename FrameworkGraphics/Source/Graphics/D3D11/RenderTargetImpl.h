/*
 * Declares the owners of the native Direct3D 11 objects used for drawing and depth testing. A
 * target or buffer is built first, and a view is then built from it and the same device.
 * Destructors release the native objects, while the native getters lend raw pointers without
 * adding a reference, so a caller that keeps one must add its own.
 */
#pragma once

// Texture render targets, depth-stencil buffers and the two views that bind them.

#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <atomic>

namespace Graphics::D3D11::impl {

// Copying is deleted because two copies would release the same raw COM pointers.
class TextureRenderTargetImpl final : public Core::impl::ObjectImpl<IRenderTarget> {
public:
    TextureRenderTargetImpl(ID3D11Device* device, std::uint32_t width, std::uint32_t height, PixelFormat format,
                            std::uint32_t sampleCount, SampleQuality quality, bool gdiCompatible);
    ~TextureRenderTargetImpl() override;
    TextureRenderTargetImpl(const TextureRenderTargetImpl&) = delete;
    TextureRenderTargetImpl& operator=(const TextureRenderTargetImpl&) = delete;

    // Waits while the DC is lent out, so pair each true result with one ReleaseDC.
    bool GetDC(bool discard, HDC* dc) override;
    void ReleaseDC(RECT* dirty) override;
    // Replaces the texture, so a pointer taken from GetTexture before the call may no longer be
    // valid.
    void ResizeBuffers(std::uint32_t width, std::uint32_t height) override;
    RenderTargetType GetType() override { return RenderTargetType::Texture; }
    std::uint32_t GetWidth() override { return m_desc.Width; }
    std::uint32_t GetHeight() override { return m_desc.Height; }
    PixelFormat GetFormat() override { return m_desc.Format; }
    bool IsGdiCompatible() override { return m_gdiCompatible; }
    bool IsMultisampled() override { return m_desc.SampleDesc.Count > 1; }

    ID3D11Texture2D* GetTexture() const noexcept { return m_texture; }
    const D3D11_TEXTURE2D_DESC& GetNativeDescription() const noexcept { return m_desc; }

private:
    void CheckGdiCompatible(const char* function) const;

    // Kept for the object's whole life: a resize builds the new texture from it, and the size,
    // format and sample getters answer from it.
    D3D11_TEXTURE2D_DESC m_desc{};
    ID3D11Texture2D* m_texture = nullptr;
    // Holds a counted reference, because a resize creates a texture long after construction.
    ID3D11Device* m_device;
    // Non-null while the DC is lent out. Access is ordered by m_taken, so it is no atomic itself.
    HDC m_dc = nullptr;
    bool m_gdiCompatible;
    // Set by GetDC and, on success, cleared only by ReleaseDC.
    std::atomic<bool> m_taken{false};
};

// Uses the device during construction only and keeps no pointer to it.
class DepthStencilBufferImpl final : public Core::impl::ObjectImpl<IDepthStencilBuffer> {
public:
    DepthStencilBufferImpl(ID3D11Device* device, std::uint32_t width, std::uint32_t height, std::uint32_t sampleCount,
                           SampleQuality quality);
    ~DepthStencilBufferImpl() override;
    ID3D11Texture2D* GetTexture() const noexcept { return m_texture; }

private:
    ID3D11Texture2D* m_texture = nullptr;
};

// Over a DXGI or texture target; over a Software or GdiPlus target it holds no device view.
class RenderTargetViewImpl final : public Core::impl::ObjectImpl<IRenderTargetView> {
public:
    RenderTargetViewImpl(ID3D11Device* device, IRenderTarget* target);
    ~RenderTargetViewImpl() override;
    ID3D11RenderTargetView* GetNative() const noexcept { return m_view; }

private:
    // Also null over a DXGI target that had no surface at construction.
    ID3D11RenderTargetView* m_view = nullptr;
};

// Keeps no pointer to the buffer object; the native view itself holds the texture.
class DepthStencilViewImpl final : public Core::impl::ObjectImpl<IDepthStencilView> {
public:
    // The buffer must be the Direct3D 11 depth-stencil buffer.
    DepthStencilViewImpl(ID3D11Device* device, IDepthStencilBuffer* buffer);
    ~DepthStencilViewImpl() override;
    ID3D11DepthStencilView* GetNative() const noexcept { return m_view; }
    const D3D11_DEPTH_STENCIL_VIEW_DESC& GetNativeDescription() const noexcept { return m_desc; }

private:
    ID3D11DepthStencilView* m_view = nullptr;
    // Filled in the constructor, with the dimension chosen from the texture's sample count.
    D3D11_DEPTH_STENCIL_VIEW_DESC m_desc{};
};

} // namespace Graphics::D3D11::impl
