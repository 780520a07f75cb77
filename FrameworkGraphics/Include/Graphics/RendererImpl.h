#pragma once

// The base of a window that renders a 3-D scene with a graphics device and its immediate
// context: it owns the size-dependent targets of the scene and, on Direct3D 11 with compute
// shaders, the depth-stencil mirror through which a derived class reads the scene's depth.
// Everything specific to a scene is a pure virtual operation of the derived class; callers
// reach them by their order, so keep it.

#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <cstdint>

namespace Graphics::impl {

class RendererImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // Throws "Graphics device is suspended!" for a removed device and "Invalid engine type.
    // Parameters are invalid!" for a device and context of different back ends.
    RendererImpl(Core::Ptr<IGraphicsInfrastructure> infrastructure, Core::Ptr<IGraphicsDevice> device,
                 Core::Ptr<IDeviceContext> context);
    ~RendererImpl() override;

    virtual void InitializeGraphics() = 0;
    virtual void Reserved7(Core::IObject* object) = 0;
    virtual void Reserved8() = 0;
    virtual void Resize(std::int32_t width, std::int32_t height) = 0;
    // Called first thing in ReleaseTargets and last thing in CreateTargets.
    virtual bool OnReleaseTargets() = 0;
    virtual bool OnCreateTargets() = 0;
    virtual void Update(double seconds) = 0;
    virtual std::int32_t Render() = 0;
    virtual void Reserved14(Core::IObject* object) = 0;
    virtual bool OnMouseDown(std::uint32_t buttons, std::uint32_t reserved, std::int32_t x, std::int32_t y) = 0;
    virtual bool OnMouseUp(std::uint32_t buttons, std::uint32_t reserved, std::int32_t x, std::int32_t y) = 0;
    virtual bool OnMouseMove(std::uint32_t reserved1, std::uint32_t reserved2, std::int32_t x, std::int32_t y) = 0;
    virtual bool OnFocusLost() = 0;
    virtual bool Reserved19(std::uint32_t reserved1, std::uint32_t reserved2, std::int32_t value) = 0;
    virtual bool OnKeyDown(std::uint32_t key, std::uint32_t reserved) = 0;
    virtual bool OnKeyUp(std::uint32_t key, std::uint32_t reserved) = 0;

    // 0 invalid, 1 OpenGL (device and context are the OpenGL back end's object), 2 Direct3D 11.
    std::uint32_t GetEngineType();
    // (Re)creates the render target (or takes the external one), the depth-stencil buffer,
    // their views and the mirror, then calls OnCreateTargets.
    void CreateTargets(std::uint32_t width, std::uint32_t height);
    // Calls OnReleaseTargets, unbinds the context's targets and releases them; the mirror stays.
    void ReleaseTargets();
    Core::Ptr<IRenderTarget> GetRenderTarget();
    Core::Ptr<IRenderTargetView> GetRenderTargetView();
    Core::Ptr<IDepthStencilView> GetDepthStencilView();
    // Only on Direct3D 11 with an intact device and the "TextureResolver" shader: the staging
    // texture (format 46 for one sample, 41 otherwise), the resolve texture (41) and its view.
    void CreateDepthStencilMirror();

protected:
    Core::Ptr<IGraphicsInfrastructure> m_infrastructure;
    Core::Ptr<IGraphicsDevice> m_device;
    Core::Ptr<IDeviceContext> m_context;
    Core::Ptr<IRenderTarget> m_renderTarget;
    // Set by the derived class: used instead of a created target.
    Core::Ptr<IRenderTarget> m_externalRenderTarget;
    // The mirror: the "TextureResolver" shader reads the multisampled depth at t0 and writes
    // the nearest sample of each pixel into m_depthResolveTexture at u0, 16 x 16 pixels per
    // thread group; without multisampling the depth buffer is copied into the staging texture
    // as it is.
    Core::Ptr<ITexture2D> m_depthResolveTexture;
    Core::Ptr<ITexture2D> m_depthStagingTexture;
    Core::Ptr<IUnorderedAccessView> m_depthResolveView;
    Core::Ptr<IShader> m_textureResolver;
    Core::Ptr<IDepthStencilBuffer> m_depthStencilBuffer;
    Core::Ptr<IRenderTargetView> m_renderTargetView;
    Core::Ptr<IDepthStencilView> m_depthStencilView;
    float m_clearColour[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_sampleCount = 1;
    std::uint32_t m_sampleQuality = 0;
    PixelFormat m_format = FormatB8G8R8A8;
};

} // namespace Graphics::impl
