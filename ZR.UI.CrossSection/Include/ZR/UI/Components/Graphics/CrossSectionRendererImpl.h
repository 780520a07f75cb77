#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Graphics/Canvas.h>
#include <Graphics/Canvas/Plotting/PlotImpl.h>
#include <Graphics/GraphicsWrappers.h>
#include <Graphics/Interfaces.h>
#include <UI/IControl.h>

#include <array>
#include <cstdint>

namespace ZR::UI::Components::Graphics {

namespace impl {

// What the cross-section view draws with: a multisampled colour target with its depth
// buffer, a Direct2D canvas over it and the section plot. The controller fills the plot;
// Render draws it and copies it into the drawing host's swap chain.
class CrossSectionRendererImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    explicit CrossSectionRendererImpl(const ::Graphics::GraphicsDevice& device);
    ~CrossSectionRendererImpl() override;

    // Any non-empty size is taken, so a small pane paints too; an empty one keeps the targets.
    void Resize(std::int32_t width, std::int32_t height);
    void CreateTargets();
    // Draws the plot for a visible host and presents it through the host's swap chain;
    // nothing before the first accepted Resize.
    void Render(::UI::IControl* host, ::Graphics::ISwapChain* swapChain);

    Core::Ptr<::Graphics::IGraphicsDevice> device;
    Core::Ptr<::Graphics::IDeviceContext> context;
    Core::Ptr<::Graphics::IRenderTargetView> renderTargetView;
    Core::Ptr<::Graphics::IRenderTarget> colourTarget;
    Core::Ptr<::Graphics::IDepthStencilView> depthStencilView;
    Core::Ptr<::Graphics::IDepthStencilBuffer> depthBuffer;
    Core::Ptr<::Graphics::ICanvasRenderer> canvasRenderer;
    Core::Ptr<::Graphics::Canvas::Plotting::impl::PlotImpl> plot;
    std::array<float, 4> clearColour{0.1f, 0.1f, 0.1f, 1.0f};
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t sampleCount = 8;
    std::int32_t format = 87;
};

} // namespace impl

using CrossSectionRenderer = Core::Ptr<impl::CrossSectionRendererImpl>;

} // namespace ZR::UI::Components::Graphics
