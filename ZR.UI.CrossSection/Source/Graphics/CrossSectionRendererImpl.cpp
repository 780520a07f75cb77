// The chart controls first: their code names ::Graphics as Graphics, which the renderer's
// namespace would hide.
#include <ZR/UI/Components/CanvasControls.h>

#include <ZR/UI/Components/Graphics/CrossSectionRendererImpl.h>

#include <stdexcept>

namespace ZR::UI::Components::Graphics::impl {

namespace {
constexpr auto DepthFormat = static_cast<::Graphics::PixelFormat>(45); // D24_UNORM_S8_UINT
}

// Keeps the device and its immediate context and wraps them in one plot and one canvas renderer.
// No target exists yet, so Render draws nothing until Resize has run once with a positive size.
CrossSectionRendererImpl::CrossSectionRendererImpl(const ::Graphics::GraphicsDevice& graphicsDevice)
    : device(graphicsDevice.GetPtr()) {
    context = graphicsDevice.GetImmediateDeviceContext().GetPtr();
    ::Graphics::CanvasRenderer renderer(::Graphics::CanvasRendererDirect2D, false);
    canvasRenderer = renderer.GetPtr();
    plot = Core::MakeObject<::Graphics::Canvas::Plotting::impl::PlotImpl>(device.GetRaw(), context.GetRaw(),
                                                                          canvasRenderer.GetRaw());
    // The largest count up to eight that the device offers, as the chart controls take.
    sampleCount =
        static_cast<std::int32_t>(Components::impl::CanvasControlBaseImpl::ChooseSampleCount(device.GetRaw()));
}

CrossSectionRendererImpl::~CrossSectionRendererImpl() {
    // The canvas renderer still points at colourTarget here, as members are destroyed after this
    // body; it lets go of the target first.
    if (canvasRenderer)
        canvasRenderer->SetRenderTarget(nullptr);
}

void CrossSectionRendererImpl::Resize(std::int32_t newWidth, std::int32_t newHeight) {
    // An empty size, as a collapsed pane gives, leaves the old targets, width and height as they
    // are.
    if (newWidth <= 0 || newHeight <= 0)
        return;
    // The canvas and the context both refer to the old targets. They let go before the pointers
    // are reset, otherwise the old textures would live on beside the new ones.
    canvasRenderer->SetRenderTarget(nullptr);
    context->ClearState();
    renderTargetView.Reset();
    depthStencilView.Reset();
    colourTarget.Reset();
    depthBuffer.Reset();
    width = newWidth;
    height = newHeight;
    plot->Resize(width, height);
    CreateTargets();
    canvasRenderer->SetRenderTarget(colourTarget.GetRaw());
}

void CrossSectionRendererImpl::CreateTargets() {
    const auto colourFormat = static_cast<::Graphics::PixelFormat>(format);
    const auto samples = static_cast<std::uint32_t>(sampleCount);
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    // Each format has its own quality levels for a sample count, so colour and depth are asked
    // separately.
    const std::uint32_t quality = device->GetSupportedMultisampleQuality(samples, colourFormat);
    const std::uint32_t depthQuality = device->GetSupportedMultisampleQuality(samples, DepthFormat);
    // The chain stops at the first failure, so a view is made only from a resource that exists.
    // After a throw some targets may be set and others null, which is why Render tests them.
    if (!device->CreateRenderTargetEx(colourTarget.GetAddressOf(), w, h, colourFormat, samples,
                                      static_cast<::Graphics::SampleQuality>(quality)) ||
        !device->CreateRenderTargetView(colourTarget.GetRaw(), renderTargetView.GetAddressOf()) ||
        !device->CreateDepthStencilBuffer(depthBuffer.GetAddressOf(), w, h, samples, depthQuality) ||
        !device->CreateDepthStencilView(depthBuffer.GetRaw(), depthStencilView.GetAddressOf()))
        throw std::runtime_error("The cross-section's render targets could not be made!");
}

void CrossSectionRendererImpl::Render(::UI::IControl* host, ::Graphics::ISwapChain* swapChain) {
    if (host == nullptr || swapChain == nullptr || !host->IsVisible())
        return;
    const auto dpi = static_cast<float>(host->GetDpi() > 0 ? host->GetDpi() : 96);
    canvasRenderer->SetDpi({dpi, dpi});
    // Without targets there is nothing to copy either.
    if (!renderTargetView || !depthStencilView || !colourTarget)
        return;
    context->ClearRenderTargetView(renderTargetView.GetRaw(), clearColour[0], clearColour[1], clearColour[2],
                                   clearColour[3]);
    // Depth is cleared to the far value 1.0; the stencil part is not in the flags and keeps its
    // content.
    context->ClearDepthStencilView(depthStencilView.GetRaw(), ::Graphics::ClearFlags::Depth, 1.0f, 0);
    context->SetRenderTargets({renderTargetView.GetRaw()}, depthStencilView.GetRaw());
    context->SetViewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f);
    plot->Draw();
    Core::Ptr<::Graphics::IRenderTarget> back;
    swapChain->GetRenderTarget(back.GetAddressOf());
    // The plot was drawn into colourTarget, so this copy into the chain's buffer has to come
    // before Present.
    context->CopyRenderTarget(colourTarget.GetRaw(), back.GetRaw());
    swapChain->Present();
}

} // namespace ZR::UI::Components::Graphics::impl
