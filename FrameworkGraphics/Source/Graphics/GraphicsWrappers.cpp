/*
 * Puts value-type wrappers over the reference-counted graphics interfaces. A wrapper method
 * fetches the raw interface with Get, lets it fill a local Ptr through its address and returns
 * that Ptr in the matching wrapper, so references are released without any work by the caller.
 */
#include "Dxgi/GraphicsInfrastructureImpl.h"

#include <Graphics/GraphicsWrappers.h>

#include <stdexcept>

namespace Graphics {

bool CreateGraphicsInfrastructure(IGraphicsInfrastructure** infrastructure) noexcept {
    return impl::CreateGraphicsInfrastructure(infrastructure);
}

// The factory function reports failure as false, and this turns it into an exception, so a
// constructed wrapper has an infrastructure behind it. Adopt takes over the reference already
// counted for the caller.
GraphicsInfrastructure::GraphicsInfrastructure() {
    IGraphicsInfrastructure* created = nullptr;
    if (!CreateGraphicsInfrastructure(&created))
        throw std::runtime_error("Graphics Infrastructure initialization failed!");
    m_object = Core::Ptr<IGraphicsInfrastructure>::Adopt(created);
}

SwapChain GraphicsInfrastructure::CreateDxgiSwapChain(const GraphicsDevice& device, void* window,
                                                      const SwapChainDescription& description,
                                                      bool gdiCompatible) const {
    IGraphicsInfrastructure* infrastructure = Get();
    // The local owns whatever the call stores, even if building the wrapper throws.
    Core::Ptr<ISwapChain> result;
    Core::CheckOutPointer(result.GetAddressOf());
    infrastructure->CreateDxgiSwapChain(device.GetPtr().GetRaw(), window, description, gdiCompatible,
                                        result.GetAddressOf());
    return SwapChain(result);
}

DeviceContext GraphicsDevice::GetImmediateDeviceContext() const {
    IGraphicsDevice* device = Get();
    Core::Ptr<IDeviceContext> result;
    Core::CheckOutPointer(result.GetAddressOf());
    device->GetImmediateDeviceContext(result.GetAddressOf());
    return DeviceContext(result);
}

RenderTarget SwapChain::GetRenderTarget() const {
    ISwapChain* swapChain = Get();
    Core::Ptr<IRenderTarget> result;
    Core::CheckOutPointer(result.GetAddressOf());
    swapChain->GetRenderTarget(result.GetAddressOf());
    return RenderTarget(result);
}

} // namespace Graphics
