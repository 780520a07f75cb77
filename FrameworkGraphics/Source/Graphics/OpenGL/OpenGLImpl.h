/*
 * Declares the state behind a window rendered through OpenGL: an adapter that has little to
 * report, empty view types, a cache of pending state and the class that plays swap chain, device
 * and context at once. Because one object answers for all three roles, a resource made through the
 * device and a binding made through the context meet in the same m_state. Construction and
 * Initialize are separate steps, and m_attached, which starts false, tells whether the device
 * counts as intact. Operations with no counterpart here either return false, do nothing or end in
 * NotSupported, so callers must know which of the three they face.
 */
#pragma once

// The OpenGL back end: one object is the device, its immediate context and the swap chain
// of its window, over WGL with a 4.0 core-profile context.

#include "Resources.h"

#include "../Details/RenderTargets.h"

#include <Graphics/OpenGL/OpenGLSwapChain.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Outside/Wgl/Wgl.h>

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Graphics::OpenGL {

void OpenGLMessageCallback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                           const GLchar* message, const void* userData);

namespace impl {

// Only the description carries information. The identifiers and memory sizes are fixed zeros, so
// callers cannot tell adapters apart by id or work out a texture budget from them.
class OpenGLAdapter final : public Core::impl::ObjectImpl<IGraphicsAdapter> {
public:
    explicit OpenGLAdapter(std::wstring description) : m_description(std::move(description)) {}
    // The pointer leads into m_description, which the class does not change after construction, so
    // it stays valid as long as the adapter lives.
    const wchar_t* GetDescription() override { return m_description.c_str(); }
    std::uint32_t GetVendorId() override { return 0; }
    std::uint32_t GetDeviceId() override { return 0; }
    std::uint32_t GetSubSysId() override { return 0; }
    std::uint32_t GetRevision() override { return 0; }
    std::size_t GetDedicatedVideoMemory() override { return 0; }
    std::size_t GetDedicatedSystemMemory() override { return 0; }
    std::size_t GetSharedSystemMemory() override { return 0; }
    std::uint64_t GetAdapterLuid() override { return 0; }
    AdapterType GetAdapterType() override { return AdapterType::Hardware; }

private:
    std::wstring m_description;
};

// The window's default framebuffer stands behind these; they carry nothing.
class OpenGLDepthStencilBuffer final : public Core::impl::ObjectImpl<IDepthStencilBuffer> {};
class OpenGLRenderTargetView final : public Core::impl::ObjectImpl<IRenderTargetView> {};
class OpenGLDepthStencilView final : public Core::impl::ObjectImpl<IDepthStencilView> {};

// What the context has been told, applied to OpenGL at the next draw.
struct StateCache {
    StateCache();

    // The setters replace these pointers between draws. Each is null until something is bound.
    Core::Ptr<VertexBufferImpl> VertexBuffer;
    Core::Ptr<IndexBufferImpl> IndexBuffer;
    // Order matters only for clashes: ConstantBufferImpl::SendTo matches values to uniforms by
    // name, so when two buffers hold the same name, the one sent last decides the value.
    std::vector<Core::Ptr<ConstantBufferImpl>> ConstantBuffers;
    PrimitiveTopology Topology = PrimitiveTopology::Undefined;
    Core::Ptr<ProgramImpl> Program;
    Core::Ptr<InputLayoutImpl> InputLayout;
    // Slots 0 to 31. The array's operator[] does not check its index, so a range must satisfy
    // start + count <= 32: two textures starting at 30 fit, three do not.
    std::array<Core::Ptr<ITexture2D>, 32> Textures;
    Core::Ptr<IBlendState> Blend;
    Core::Ptr<IDepthStencilState> DepthStencil;
    Core::Ptr<IRasterizerState> Rasterizer;
    // Kept apart from the depth-stencil state with its own flag, because the reference can change
    // while the state object stays the same. OpenGL takes it together with the compare function
    // and mask in glStencilFunc, so sending one means knowing the others.
    std::uint32_t StencilReference = 0;
    // The flags start true so that the first draw does not take the context's initial state for
    // one that was already sent.
    bool BlendDirty = true;
    bool DepthStencilDirty = true;
    bool StencilReferenceDirty = true;
    bool RasterizerDirty = true;
};

class OpenGLImpl final : public Core::impl::ObjectImpl<IOpenGLSwapChain, IDeviceContext, IGraphicsDevice> {
public:
    // m_hwnd and m_debug have no default value in the class, so the constructor must set both.
    OpenGLImpl(HWND window, const SwapChainDescription& description, bool debug);
    ~OpenGLImpl() override;

    // IOpenGLSwapChain
    void SetOption(OpenGLOption key, bool value) override { m_options[static_cast<std::uint32_t>(key)] = value; }
    // An option that was never set reads as false, because operator[] inserts a false entry for a
    // missing key. This getter therefore writes to the map and needs the same exclusive access as
    // SetOption.
    bool GetOption(OpenGLOption key) override { return m_options[static_cast<std::uint32_t>(key)]; }
    bool Initialize() override;

    // ISwapChain
    bool Present() override;
    bool GetRenderTarget(IRenderTarget** target) override;
    void Resize(std::uint32_t width, std::uint32_t height) override;
    const SwapChainDescription* GetDescription() override { return m_surface.GetDescription(); }

    // IGraphicsDevice
    bool CreateDeferedDeviceContext(IDeviceContext** context) override;
    bool GetImmediateDeviceContext(IDeviceContext** context) override;
    std::uint32_t GetDeviceKind() override;
    bool CreateVertexBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data, std::size_t length,
                            IBuffer** buffer) override;
    bool CreateIndexBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data, std::size_t length,
                           IBuffer** buffer) override;
    bool CreateConstantBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data, std::size_t length,
                              IBuffer** buffer) override;
    bool CreateInputLayout(IInputLayout** layout) override;
    bool CreateTexture2D(const Texture2DDescription& description, ITexture2D** texture) override;
    bool CreateSampler(const SamplerDescription& description, ISamplerState** sampler) override;
    bool CreateVertexShaderFromSource(const char* source, IShader** shader) override;
    bool CreateGeometryShaderFromSource(const char* source, IShader** shader) override;
    bool CreateComputeShaderFromSource(const char* source, IShader** shader) override;
    // Both entry points share one implementation, so a change to pixel shader creation belongs in
    // the Alt method. The hull and domain pairs below follow the same pattern.
    bool CreatePixelShaderFromSource(const char* source, IShader** shader) override {
        return CreatePixelShaderFromSourceAlt(source, shader);
    }
    bool CreatePixelShaderFromSourceAlt(const char* source, IShader** shader) override;
    bool CreateHullShaderFromSource(const char* source, IShader** shader) override {
        return CreateHullShaderFromSourceAlt(source, shader);
    }
    bool CreateHullShaderFromSourceAlt(const char* source, IShader** shader) override;
    bool CreateDomainShaderFromSource(const char* source, IShader** shader) override {
        return CreateDomainShaderFromSourceAlt(source, shader);
    }
    bool CreateDomainShaderFromSourceAlt(const char* source, IShader** shader) override;
    bool CreateVertexShader(const std::vector<std::uint8_t>& code, IShader** shader) override;
    bool CreateComputeShader(const std::vector<std::uint8_t>& code, IShader** shader) override;
    bool CreatePixelShader(const std::vector<std::uint8_t>& code, IShader** shader) override;
    // Off-screen targets are refused. The output pointer is left untouched, so callers must test
    // the result before they use it.
    bool CreateRenderTarget(IRenderTarget**, std::uint32_t, std::uint32_t) override { return false; }
    bool CreateRenderTargetEx(IRenderTarget**, std::uint32_t, std::uint32_t, PixelFormat, std::uint32_t,
                              SampleQuality) override {
        return false;
    }
    bool CreateDepthStencilBuffer(IDepthStencilBuffer** buffer, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t) override;
    bool CreateRenderTargetView(IResource* resource, IRenderTargetView** view) override;
    bool CreateDepthStencilView(IDepthStencilBuffer* buffer, IDepthStencilView** view) override;
    bool CreateShaderResourceView(IResource* resource, const PixelFormat& format, IShaderResourceView** view) override;
    bool OpenSharedResource(void* handle, IResource** resource) override;
    bool IsDebugDevice() override { return m_debug; }
    // False until the object is attached to its window, so a freshly constructed device does not
    // count as intact.
    bool IsDeviceIntact() override { return m_attached; }
    bool IsDeviceRemoved() override { return false; }
    bool IsFeatureSupported(const DeviceFeature&) override { return true; }
    std::uint32_t GetSupportedMultisampleQuality(std::uint32_t, PixelFormat) override { return 0; }
    // Hands out the raw pointer held by m_adapter, which is null as long as no adapter has been
    // stored.
    IGraphicsAdapter* GetAdapter() override { return m_adapter.GetRaw(); }
    std::uint32_t GetFeatureLevel() override { return 0xB000; }
    bool CreateQuery(IQuery** query, QueryKind kind) override;

    // IDeviceContext
    bool IsDeferred() override { return false; }
    void Begin() override;
    void End() override;
    void Flush() override;
    // The context is an immediate one, so there is nothing to record or replay. StoreCommands does
    // not write its output pointer either.
    void StoreCommands(ICommandList**) override {}
    void DiscardCommands() override {}
    void ExecuteCommands(ICommandList*) override {}
    void ClearState() override;
    void ClearRenderTargetView(IRenderTargetView* view, float r, float g, float b, float a) override;
    void ClearDepthStencilView(IDepthStencilView* view, ClearFlags flags, float depth, std::uint8_t stencil) override;
    void SetBlendState(IBlendState* state) override;
    void SetDepthStencilState(IDepthStencilState* state, std::uint32_t stencilReference) override;
    void SetRasterizerState(IRasterizerState* state) override;
    void GetRasterizerState(IRasterizerState** state) override;
    void SetViewport(float x, float y, float width, float height, float minDepth, float maxDepth) override;
    // Target changes are ignored and GetRenderTargets returns an empty binding, so code that saves
    // the targets, draws and restores them goes through without effect.
    void SetRenderTargets(const std::vector<IRenderTargetView*>&, IDepthStencilView*) override {}
    RenderTargetBinding GetRenderTargets() override { return {}; }
    // OpenGL draws with a linked program, so shaders arrive together through SetShaderGroup. A
    // setter for a single stage does not return normally, not even when it is passed null to
    // unbind.
    void SetVertexShader(IShader*) override { NotSupported("SetVertexShader"); }
    // An empty list fails as well. Sampling state is part of the texture object in this back end,
    // and SetSamplers is the entry point that serves all stages.
    void SetVertexShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override {
        NotSupported("SetVertexShaderSamplers");
    }
    // Unlike the shader and sampler setters, the resource setters of every stage are silent
    // no-ops, so shared code may call them without failing.
    void SetVertexShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override {}
    void SetPixelShader(IShader*) override { NotSupported("SetPixelShader"); }
    void SetPixelShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override {
        NotSupported("SetPixelShaderSamplers");
    }
    void SetPixelShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override {}
    void SetGeometryShader(IShader*) override { NotSupported("SetGeometryShader"); }
    void SetGeometryShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override {
        NotSupported("SetGeometryShaderSamplers");
    }
    void SetGeometryShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override {}
    void SetDomainShader(IShader*) override { NotSupported("SetDomainShader"); }
    void SetDomainShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override {
        NotSupported("SetDomainShaderSamplers");
    }
    void SetDomainShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override {}
    void SetHullShader(IShader*) override { NotSupported("SetHullShader"); }
    void SetHullShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override {
        NotSupported("SetHullShaderSamplers");
    }
    void SetHullShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override {}
    void SetComputeShader(IShader*) override { NotSupported("SetComputeShader"); }
    void SetComputeShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override {
        NotSupported("SetComputeShaderSamplers");
    }
    void SetComputeShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override {}
    void SetSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) override;
    void ClearSamplers(std::uint32_t start, std::uint32_t count) override;
    void SetShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override {}
    void ClearShaderResources(std::uint32_t, std::uint32_t) override {}
    void SetShaderGroup(IShaderGroup* group) override;
    void SetInputLayout(IInputLayout* layout) override;
    void SetVertexBuffers(const std::vector<VertexBufferBinding>& buffers) override;
    void SetConstantsBuffers(const std::vector<IBuffer*>& buffers) override;
    void SetIndexBuffer(IBuffer* buffer) override;
    // Only the cache changes; no OpenGL call is made and the value is not checked here. An
    // unsupported topology shows up when it is converted with ToOpenGLPrimitive.
    void SetPrimitiveTopology(PrimitiveTopology topology) override { m_state.Topology = topology; }
    void Draw(std::uint32_t vertexCount, std::uint32_t startVertex) override;
    void DrawInstanced(std::uint32_t vertexCountPerInstance, std::uint32_t instanceCount, std::uint32_t startVertex,
                       std::uint32_t startInstance) override;
    void DrawIndexed(std::uint32_t indexCount, std::uint32_t startIndex, std::int32_t baseVertex) override;
    void DrawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                              std::uint32_t startIndex, std::int32_t baseVertex, std::uint32_t startInstance) override;
    bool CopyRenderTarget(IRenderTarget*, IRenderTarget*) override { return false; }
    void CopySubresourceRegion(IResource*, std::uint32_t, IResource*, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint32_t) override {}
    // Copies and resolves leave the destination as it was, and being void they give the caller no
    // sign of it.
    void CopyResource(IResource*, IResource*) override {}
    void ResolveResource(IResource*, IResource*) override {}
    void SaveRenderTargetToFile(IGraphicsDevice*, IRenderTarget*, const char*) override {}
    void BeginQuery(IQuery*) override;
    void EndQuery(IQuery*) override;
    QueryData GetQueryData(IQuery*) override;

    // The OpenGL mode of a topology; "Primitive type not supported by OpenGL" for the rest.
    static GLenum ToOpenGLPrimitive(PrimitiveTopology topology);
    // The pixel-format attribute list (pairs ending with 0) for an extension string and options.
    static std::vector<int> PixelFormatAttributes(const std::string& extensions, bool multisample,
                                                  std::uint32_t sampleCount);

    // Deletes a resource's name now when the context is current here, else when it next is.
    void DeleteName(GlName kind, GLuint name);
    // A live reference, not a snapshot: later setter calls show through it.
    const StateCache& GetStateCache() const noexcept { return m_state; }
    HGLRC GetNativeContext() const noexcept { return m_hglrc; }
    HDC GetNativeDC() const noexcept { return m_hdc; }

private:
    bool AttachToWin32Window();
    template <class Make>
    bool MakeShader(IShader** shader, Make&& make);
    void Apply();
    void ResetBindings();
    // Needs the context to be current on the calling thread, since the glDelete functions act on
    // the current context.
    void DeletePendingNames();
    // Being noreturn, it must leave by an exception or by ending the program; the setters that
    // call it rely on that and have nothing after the call.
    [[noreturn]] static void NotSupported(const char* operation);

    Details::impl::RenderSurface m_surface;
    HGLRC m_hglrc = nullptr;
    HDC m_hdc = nullptr;
    HWND m_hwnd;
    bool m_attached = false;
    bool m_debug;
    std::unordered_map<std::uint32_t, bool> m_options;
    // Zero is OpenGL's name for the default framebuffer, the one that belongs to the window.
    std::uint32_t m_framebufferHandle = 0;
    std::string m_deviceName;
    bool m_inUse = false;
    // Members are destroyed in reverse order, so m_pending and its lock are gone before m_state. A
    // resource whose last reference sits in the cache may still hand its name to DeleteName, so
    // the bindings have to be dropped while the destructor body runs, not left to the member's own
    // destruction.
    StateCache m_state;
    Core::Ptr<OpenGLAdapter> m_adapter;

    // Names released on a thread where the context was not current.
    std::mutex m_pendingLock;
    // Guarded by m_pendingLock. The kind travels with the number because each kind of object has
    // its own names: buffer 3 and texture 3 are different things and need different delete calls.
    std::vector<std::pair<GlName, GLuint>> m_pending;
};

} // namespace impl

} // namespace Graphics::OpenGL
