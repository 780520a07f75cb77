/*
 * Sets up a renderer on an OpenGL or Direct3D 11 device and manages the color and depth targets it
 * draws to. The constructor finds out which engine the device and context belong to and, on
 * Direct3D with compute support, compiles the shader that reduces a multisampled depth buffer to
 * one value per pixel. CreateTargets builds the target, the depth buffer and their views, then the
 * textures through which depth can be read back on the CPU. ReleaseTargets drops the targets so
 * that CreateTargets can run again with another size. The hooks OnCreateTargets and
 * OnReleaseTargets both run while the targets exist.
 */
#include <Graphics/RendererImpl.h>

#include "D3D11/DeviceContextImpl.h"
#include "D3D11/Resources.h"
#include "D3D11/Shaders.h"
#include "OpenGL/OpenGLImpl.h"

#include <Graphics/GraphicsHelpers.h>

#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <Platform/Logger.h>

#include <stdexcept>
#include <string>

namespace Graphics::impl {

namespace {

// Reads the multisampled depth at t0 and writes the nearest sample of each pixel at u0.
const char* const TextureResolverShader = "Texture2DMS<float> input : register(t0);\n"
                                          "RWTexture2D<float> output : register(u0);\n"
                                          "[numthreads(16, 16, 1)]\n"
                                          "void main(uint3 id : SV_DispatchThreadID) {\n"
                                          "    uint width, height, samples;\n"
                                          "    input.GetDimensions(width, height, samples);\n"
                                          "    if (id.x >= width || id.y >= height)\n"
                                          "        return;\n"
                                          "    float depth = input.Load(int2(id.xy), 0);\n"
                                          "    for (uint i = 1; i < samples; ++i)\n"
                                          "        depth = min(depth, input.Load(int2(id.xy), i));\n"
                                          "    output[id.xy] = depth;\n"
                                          "}\n";

// The file name is filled in here, while function and line come from the caller, so callers have
// to pass their own __LINE__.
void LogLine(std::int32_t level, const char* function, int line, const char* message) {
    Platform::Logger::Log(level, function, __FILE__, line, message);
}

// T serves only to name the type in the message; nothing is cast or looked up.
template <class T>
[[noreturn]] void ThrowNull() {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " + Core::TypeName<T>());
}

} // namespace

// The device and the context must belong to the same engine, or the constructor throws. The
// texture resolver is optional: without it the renderer works, but CreateDepthStencilMirror does
// nothing.
RendererImpl::RendererImpl(Core::Ptr<IGraphicsInfrastructure> infrastructure, Core::Ptr<IGraphicsDevice> device,
                           Core::Ptr<IDeviceContext> context)
    : m_infrastructure(std::move(infrastructure)), m_device(std::move(device)), m_context(std::move(context)) {
    // Members taken so far are released by their own ends when a step throws.
    constexpr const char* function = "Graphics::impl::RendererImpl::RendererImpl";
    if (m_device->IsDeviceRemoved())
        GraphicsHelpers::Fail(function, "Graphics device is suspended!");
    const std::uint32_t engine = GetEngineType();
    if (engine == 0)
        GraphicsHelpers::Fail(function, "Invalid engine type. Parameters are invalid!");
    // OpenGL gets no resolver, as the shader is HLSL; m_textureResolver stays empty.
    if (engine == 1)
        return;
    LogLine(Platform::Logger::LevelDebug, function, __LINE__, "Creating TextureResolver shader");
    // Missing compute support is logged and accepted, whereas a shader that cannot be created
    // although support was reported ends in an exception below.
    if (!m_device->IsFeatureSupported(DeviceFeature::ComputeShadersOnD3D10)) {
        LogLine(Platform::Logger::LevelError, function, __LINE__,
                "Compute shaders are not supported. Picking from depth buffer is not available.");
        return;
    }
    Core::Ptr<IShader> shader;
    m_device->CreateComputeShaderFromSource(TextureResolverShader, shader.GetAddressOf());
    if (!shader)
        ThrowNull<D3D11::impl::ComputeShaderImpl>();
    // The member is set only once the shader is known to exist, so a non-empty m_textureResolver
    // means that creation succeeded.
    m_textureResolver = std::move(shader);
    LogLine(Platform::Logger::LevelDebug, function, __LINE__, "TextureResolver shader created");
}

// The order is spelled out because members would otherwise end in reverse order of declaration.
// Views go before the buffers they look at, and context, device and infrastructure go last, after
// what was made with them.
RendererImpl::~RendererImpl() {
    m_depthStencilView.Reset();
    m_renderTargetView.Reset();
    m_depthStencilBuffer.Reset();
    m_textureResolver.Reset();
    m_depthResolveView.Reset();
    m_depthStagingTexture.Reset();
    m_depthResolveTexture.Reset();
    m_externalRenderTarget.Reset();
    m_renderTarget.Reset();
    m_context.Reset();
    m_device.Reset();
    m_infrastructure.Reset();
}

// Answers 1 for OpenGL, 2 for Direct3D 11 and 0 for anything else. Both halves have to match: an
// OpenGL device with a Direct3D context gives 0, which the constructor refuses. With OpenGL one
// class, OpenGLImpl, plays both parts. A null pointer fails every cast and also gives 0.
std::uint32_t RendererImpl::GetEngineType() {
    IGraphicsDevice* device = m_device.GetRaw();
    IDeviceContext* context = m_context.GetRaw();
    if (dynamic_cast<OpenGL::impl::OpenGLImpl*>(device) != nullptr &&
        dynamic_cast<OpenGL::impl::OpenGLImpl*>(context) != nullptr)
        return 1;
    if (dynamic_cast<ID3DGraphicsDevice*>(device) != nullptr &&
        dynamic_cast<D3D11::impl::DeviceContextImpl*>(context) != nullptr)
        return 2;
    return 0;
}

void RendererImpl::CreateTargets(std::uint32_t width, std::uint32_t height) {
    m_width = width;
    m_height = height;
    // The quality depends on the sample count and format, so it is asked for before anything is
    // created. Color target and depth buffer get the same count and quality, because Direct3D 11
    // needs them to agree when they are bound together.
    m_sampleQuality = m_device->GetSupportedMultisampleQuality(m_sampleCount, m_format);
    const auto quality = static_cast<SampleQuality>(m_sampleQuality);
    // An external target takes the place of a created one. The depth buffer still follows width,
    // height and the sample settings, so the external target is expected to agree with them.
    if (m_externalRenderTarget) {
        m_renderTarget = m_externalRenderTarget;
    } else {
        Core::Ptr<IRenderTarget> target;
        m_device->CreateRenderTargetEx(target.GetAddressOf(), width, height, m_format, m_sampleCount, quality);
        m_renderTarget = std::move(target);
    }
    Core::Ptr<IDepthStencilBuffer> buffer;
    m_device->CreateDepthStencilBuffer(buffer.GetAddressOf(), width, height, m_sampleCount, m_sampleQuality);
    m_depthStencilBuffer = std::move(buffer);
    Core::Ptr<IRenderTargetView> targetView;
    m_device->CreateRenderTargetView(m_renderTarget.GetRaw(), targetView.GetAddressOf());
    m_renderTargetView = std::move(targetView);
    Core::Ptr<IDepthStencilView> depthView;
    m_device->CreateDepthStencilView(m_depthStencilBuffer.GetRaw(), depthView.GetAddressOf());
    m_depthStencilView = std::move(depthView);
    CreateDepthStencilMirror();
    // The hook comes last, so it finds the targets, the views and m_width and m_height already
    // set.
    OnCreateTargets();
}

// The hook comes first, while the targets can still be used. The external target is kept, so the
// next CreateTargets picks it up again.
void RendererImpl::ReleaseTargets() {
    OnReleaseTargets();
    // The context holds references to bound views. Without unbinding, the resets below would leave
    // the old targets alive until something else was bound.
    m_context->SetRenderTargets({}, nullptr);
    m_renderTarget.Reset();
    m_depthStencilView.Reset();
    m_renderTargetView.Reset();
    m_depthStencilBuffer.Reset();
}

Core::Ptr<IRenderTarget> RendererImpl::GetRenderTarget() { return m_renderTarget; }
Core::Ptr<IRenderTargetView> RendererImpl::GetRenderTargetView() { return m_renderTargetView; }
Core::Ptr<IDepthStencilView> RendererImpl::GetDepthStencilView() { return m_depthStencilView; }

// Makes the textures for reading depth on the CPU: a staging texture that can be mapped and a
// texture with an unordered access view that the resolver shader can write. Returns quietly on
// OpenGL, on a device that is not intact or without a resolver. Each run replaces the textures of
// the run before.
void RendererImpl::CreateDepthStencilMirror() {
    constexpr const char* function = "Graphics::impl::RendererImpl::CreateDepthStencilMirror";
    if (GetEngineType() != 2 || !m_device->IsDeviceIntact() || !m_textureResolver)
        return;
    auto* resolver = dynamic_cast<D3D11::impl::ComputeShaderImpl*>(m_textureResolver.GetRaw());
    if (resolver == nullptr || resolver->GetNative() == nullptr)
        return;
    LogLine(Platform::Logger::LevelDebug, function, __LINE__, "Creating DepthStencil mirror targets");
    ID3D11Device* native = D3D11::impl::NativeDeviceOf(m_device.GetRaw());
    using D3D11::impl::Texture2DImpl;
    // Without multisampling the depth-stencil texels are copied as they are (format 46 is of
    // the buffer's family); with it the shader's floats are.
    const D3D11_TEXTURE2D_DESC staging{m_width,
                                       m_height,
                                       1,
                                       1,
                                       m_sampleCount < 2 ? DXGI_FORMAT_R24_UNORM_X8_TYPELESS : DXGI_FORMAT_R32_FLOAT,
                                       {1, 0},
                                       D3D11_USAGE_STAGING,
                                       0,
                                       D3D11_CPU_ACCESS_READ,
                                       0};
    m_depthStagingTexture = Core::Ptr<ITexture2D>(Core::MakeObject<Texture2DImpl>(native, staging));
    if (!m_depthStagingTexture)
        ThrowNull<Texture2DImpl>();
    // A staging texture cannot be bound to the pipeline, so the shader needs this default-usage
    // texture as its output. Its format equals the staging format for two or more samples, as a
    // copy between the two requires. It is made without multisampling too.
    const D3D11_TEXTURE2D_DESC resolve{
        m_width, m_height, 1, 1, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, 0};
    m_depthResolveTexture = Core::Ptr<ITexture2D>(Core::MakeObject<Texture2DImpl>(native, resolve));
    if (!m_depthResolveTexture)
        ThrowNull<Texture2DImpl>();
    m_depthResolveView = Core::Ptr<IUnorderedAccessView>(Core::MakeObject<D3D11::impl::UnorderedAccessViewImpl>(
        m_device, m_depthResolveTexture.GetRaw(), static_cast<PixelFormat>(DXGI_FORMAT_R32_FLOAT)));
    if (!m_depthResolveView)
        ThrowNull<D3D11::impl::UnorderedAccessViewImpl>();
    LogLine(Platform::Logger::LevelDebug, function, __LINE__, "DepthStencil mirror targets created");
}

} // namespace Graphics::impl
