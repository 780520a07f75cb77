/*
 * Connects render targets to a window in three ways: a memory bitmap, a GDI+ target and a DXGI
 * swap chain. Each class keeps its target and description in a RenderSurface, which also serves
 * GetRenderTarget and Resize. Present fetches the current target from that surface each time, so a
 * target replaced in between is picked up. The GDI classes copy with BitBlt, while the DXGI class
 * leaves presenting to its target. The destructors hand back the window DC or the COM references
 * taken at construction.
 */
#include "SwapChains.h"

#include <Graphics/D3D11/Helpers.h>
#include <Graphics/GraphicsHelpers.h>

#include <Outside/User/User.h>

namespace Graphics::impl {

GdiSwapChainImpl::GdiSwapChainImpl(HWND window, const SwapChainDescription& description)
    : m_window(window), m_dc(::GetDC(window)), m_surface(description, this) {
    // A client rectangle starts at 0, 0, so right and bottom are its width and height: an 800 by
    // 600 client area gives 800 and 600. The zeros remain if the call fails.
    RECT client{0, 0, 0, 0};
    GetClientRect(window, &client);
    // The surface has already taken the caller's description; its size is overwritten here, so the
    // size the caller passed has no effect.
    m_surface.Description().Width = static_cast<std::uint32_t>(client.right);
    m_surface.Description().Height = static_cast<std::uint32_t>(client.bottom);
    m_surface.SetRenderTarget(
        Core::MakeObject<Details::impl::SoftwareRenderTargetImpl>(m_dc, static_cast<std::uint32_t>(client.right),
                                                                  static_cast<std::uint32_t>(client.bottom))
            .GetRaw());
}

GdiSwapChainImpl::~GdiSwapChainImpl() {
    // The target was made with m_dc, so the surface lets go of it before the DC goes back to the
    // window.
    m_surface.Reset();
    if (m_dc != nullptr)
        ::ReleaseDC(m_window, m_dc);
}

bool GdiSwapChainImpl::Present() {
    Core::Ptr<IRenderTarget> target;
    m_surface.GetRenderTarget(target.GetAddressOf());
    HDC source = nullptr;
    target->GetDC(false, &source);
    // Copies at the target's own size without scaling. The result of this copy is what Present
    // returns.
    const BOOL copied = BitBlt(m_dc, 0, 0, static_cast<int>(target->GetWidth()), static_cast<int>(target->GetHeight()),
                               source, 0, 0, SRCCOPY);
    // What went into the window's DC reaches the screen now.
    GdiFlush();
    return copied != FALSE;
}

// The target starts at 0 by 0, and unlike in GdiSwapChainImpl the description keeps the size the
// caller gave.
GdiPlusSwapChainImpl::GdiPlusSwapChainImpl(HWND window, const SwapChainDescription& description)
    : m_window(window), m_dc(::GetDC(window)), m_surface(description, this) {
    m_surface.SetRenderTarget(Core::MakeObject<Details::impl::GdiPlusRenderTargetImpl>(m_dc, 0, 0).GetRaw());
}

GdiPlusSwapChainImpl::~GdiPlusSwapChainImpl() {
    m_surface.Reset();
    if (m_dc != nullptr)
        ::ReleaseDC(m_window, m_dc);
}

bool GdiPlusSwapChainImpl::Present() {
    // Draws through a DC fetched for this call and released at its end, not through m_dc, which
    // stays with the target.
    HDC window = ::GetDC(m_window);
    Core::Ptr<IRenderTarget> target;
    m_surface.GetRenderTarget(target.GetAddressOf());
    HDC source = nullptr;
    target->GetDC(false, &source);
    // The copied area comes from the surface's description, not from the target's width and
    // height.
    const SwapChainDescription* description = m_surface.GetDescription();
    BitBlt(window, 0, 0, static_cast<int>(description->Width), static_cast<int>(description->Height), source, 0, 0,
           SRCCOPY);
    target->ReleaseDC(nullptr);
    ::ReleaseDC(m_window, window);
    return false;
}

} // namespace Graphics::impl

namespace Graphics::Dxgi::impl {

DxgiSwapChainImpl::DxgiSwapChainImpl(IGraphicsInfrastructure* infrastructure, IGraphicsDevice* device, HWND window,
                                     const SwapChainDescription& description, bool gdiCompatible)
    : m_device(device), m_infrastructure(infrastructure), m_window(window), m_gdiCompatible(gdiCompatible),
      m_surface(description, this) {
    // The destructor does not run for an object whose constructor throws, so the raw COM pointers
    // are dealt with here before the exception goes on.
    try {
        CreateSwapChain(window);
    } catch (...) {
        m_surface.Reset();
        if (m_swapChain != nullptr)
            m_swapChain->Release();
        if (m_factory != nullptr)
            m_factory->Release();
        if (m_nativeDevice != nullptr)
            m_nativeDevice->Release();
        throw;
    }
}

// Builds the native swap chain from the surface's description and wraps it in a render target. The
// checks for GDI come before any native call, so an unsuitable description fails early.
void DxgiSwapChainImpl::CreateSwapChain(HWND window) {
    const SwapChainDescription& description = *m_surface.GetDescription();
    auto* d3d = Core::PtrCast<ID3DGraphicsDevice>(m_device.GetRaw());
    DXGI_SWAP_CHAIN_DESC1 desc{};
    // The buffers are as large as the description asks (a hidden canvas asks 10 x 10 until its
    // window's first size); 0 by 0 takes the window's client size.
    desc.Width = description.Width;
    desc.Height = description.Height;
    desc.Format = static_cast<DXGI_FORMAT>(description.Format);
    desc.Stereo = FALSE;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // The flip model needs at least two buffers.
    desc.BufferCount = 2;
    // Buffers are shown without stretching; where their size differs from the window's, the
    // picture is not fitted to it.
    desc.Scaling = DXGI_SCALING_NONE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    // GDI can draw only into a surface of a B8G8R8A8 format with a single sample, hence both
    // checks. The flag is what lets a DC be taken from the buffer.
    if (m_gdiCompatible) {
        if (description.Format != FormatB8G8R8A8)
            GraphicsHelpers::Fail("Graphics::Dxgi::impl::DxgiSwapChainImpl::CreateSwapChain",
                                  "Gdi compatible swapchain requires format to be B8G8R8A8_UNORM!");
        if (description.SampleCount != 1)
            GraphicsHelpers::Fail("Graphics::Dxgi::impl::DxgiSwapChainImpl::CreateSwapChain",
                                  "Multisampling is not supported for Gdi compatible swapchain!");
        desc.SampleDesc = {1, 0};
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE;
    } else {
        desc.SampleDesc = {description.SampleCount, D3D11::impl::GetSampleQuality(description.Quality)};
        desc.Flags = 0;
    }
    m_nativeDevice = d3d->GetNativeDevice();
    m_factory = d3d->GetNativeFactory();
    Core::CheckNotNull(m_nativeDevice);
    Core::CheckNotNull(m_factory);
    // The object keeps references of its own, since the destructor still uses the device and the
    // factory to make another swap chain for the window.
    m_nativeDevice->AddRef();
    m_factory->AddRef();
    m_infrastructure->Lock();
    HRESULT result;
    // The infrastructure lock covers just the creation. An exception unlocks it on the way out, as
    // otherwise it would stay locked for everybody else who uses it.
    try {
        result = m_factory->CreateSwapChainForHwnd(m_nativeDevice, window, &desc, nullptr, nullptr, &m_swapChain);
        GraphicsHelpers::ThrowIfFailed(result);
    } catch (...) {
        m_infrastructure->Unlock();
        throw;
    }
    m_infrastructure->Unlock();
    // The target gets the swap chain itself, so this step has to follow its creation.
    m_surface.SetRenderTarget(Core::MakeObject<Details::impl::DxgiRenderTargetImpl>(
                                  m_infrastructure.GetRaw(), m_device.GetRaw(), m_swapChain, m_gdiCompatible)
                                  .GetRaw());
}

DxgiSwapChainImpl::~DxgiSwapChainImpl() {
    // Give the window back to ordinary drawing; a window already destroyed has nothing to take back.
    if (m_gdiCompatible && m_swapChain != nullptr) {
        m_swapChain->Release();
        // Set to null so that the common release at the end does not release it a second time.
        m_swapChain = nullptr;
    }
    if (m_gdiCompatible && m_factory != nullptr && IsWindow(m_window)) {
        // An exception leaving a destructor would end the process, so a failure to restore the
        // window is dropped.
        try {
            Core::Ptr<IDeviceContext> context;
            if (m_device->GetImmediateDeviceContext(context.GetAddressOf())) {
                // Direct3D 11 can put off destroying released objects. Clearing the state and
                // flushing gets that done before another swap chain is asked for on the same
                // window.
                context->ClearState();
                context->Flush();
            }
            m_infrastructure->Lock();
            // A plain swap chain of the older copying model: one buffer, the window's client size
            // through 0 by 0, and no GDI flag. It is never presented; it is created and released
            // at once.
            DXGI_SWAP_CHAIN_DESC1 desc{0,
                                       0,
                                       DXGI_FORMAT_B8G8R8A8_UNORM,
                                       FALSE,
                                       {1, 0},
                                       DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                       1,
                                       DXGI_SCALING_STRETCH,
                                       DXGI_SWAP_EFFECT_DISCARD,
                                       DXGI_ALPHA_MODE_UNSPECIFIED,
                                       0};
            IDXGISwapChain1* plain = nullptr;
            GraphicsHelpers::MessageIfFailed(
                m_factory->CreateSwapChainForHwnd(m_nativeDevice, m_window, &desc, nullptr, nullptr, &plain));
            m_infrastructure->Unlock();
            if (plain != nullptr)
                plain->Release();
            if (context) {
                // The same clearing and flushing again, so the plain swap chain does not linger
                // either.
                context->ClearState();
                context->Flush();
            }
        } catch (...) {
            // Destruction does not throw.
        }
    }
    if (m_swapChain != nullptr)
        m_swapChain->Release();
    if (m_factory != nullptr)
        m_factory->Release();
    if (m_nativeDevice != nullptr)
        m_nativeDevice->Release();
    m_surface.Reset();
}

// Works only with a target of type DxgiRenderTargetImpl, as CreateSwapChain installs. That target
// was given the swap chain and does the presenting.
bool DxgiSwapChainImpl::Present() {
    Core::Ptr<IRenderTarget> target;
    m_surface.GetRenderTarget(target.GetAddressOf());
    return target.Cast<Details::impl::DxgiRenderTargetImpl>()->Present();
}

} // namespace Graphics::Dxgi::impl
