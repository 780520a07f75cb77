/*
 * Declares the wrappers that put the library's IDeviceContext and ICommandList interfaces over the
 * native Direct3D 11 objects. A context works in one of two modes, fixed when it is built:
 * immediate, or deferred, where commands are recorded for later. Recorded commands leave a context
 * through StoreCommands as an ICommandList and come back in through ExecuteCommands. The device
 * class builds a context from itself plus the mode flag, and a second constructor starts from
 * native pointers instead. State calls, draws, copies and queries share the one native context
 * held by the object, so the order in which they are issued matters.
 */
#pragma once

// The Direct3D 11 device context and its command list.

#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <vector>

namespace Graphics::D3D11::impl {

// Sole owner of one reference to a native command list. The constructor adds no reference, so a
// caller that still needs the list after passing it in has to take its own first.
class CommandListImpl final : public Core::impl::ObjectImpl<ICommandList> {
public:
    // Takes over the reference of the recorded list.
    explicit CommandListImpl(ID3D11CommandList* list) : m_list(list) {}
    // Clear is virtual, but the class is final, so the call from the destructor reaches exactly
    // the version below.
    ~CommandListImpl() override { Clear(); }
    void Clear() override {
        // The pointer may already be null, either from construction or from an earlier Clear.
        if (m_list != nullptr)
            m_list->Release();
        // Resetting the pointer makes a second Clear harmless. Without it, an explicit Clear
        // followed by the destructor would release the same reference twice.
        m_list = nullptr;
    }
    // Borrowed pointer: no reference is added, and it is null once Clear has run.
    ID3D11CommandList* GetNative() const noexcept { return m_list; }

private:
    ID3D11CommandList* m_list;
};

// Direct3D keeps bindings per context, so two wrappers over the same native context change each
// other's state, while a deferred context has state of its own.
class DeviceContextImpl final : public Core::impl::ObjectImpl<IDeviceContext> {
public:
    // The device must also be a Direct3D device; a deferred context records commands.
    DeviceContextImpl(IGraphicsDevice* device, bool deferred);
    // Over a native device and one of its contexts (references of its own).
    DeviceContextImpl(ID3D11Device* device, ID3D11DeviceContext* context, bool deferred);
    ~DeviceContextImpl() override;
    // The object holds raw COM pointers and releases nothing through smart pointers for them, so a
    // memberwise copy would leave two objects with the same pointers and no extra references.
    DeviceContextImpl(const DeviceContextImpl&) = delete;
    DeviceContextImpl& operator=(const DeviceContextImpl&) = delete;

    // Borrowed, with no reference added. Binding state directly on this pointer goes past the
    // members kept below.
    ID3D11DeviceContext* GetNativeContext() const noexcept { return m_context; }

    // Reports the flag given at construction; it is not asked of the native context.
    bool IsDeferred() override { return m_deferred; }
    // Begin and End do nothing here, so leaving out the pair or nesting it has no effect on a
    // Direct3D 11 context.
    void Begin() override {}
    void End() override {}
    void Flush() override;
    // Direct3D 11 can close a recording into a command list only on a deferred context.
    void StoreCommands(ICommandList** list) override;
    void DiscardCommands() override;
    void ExecuteCommands(ICommandList* list) override;
    void ClearState() override;
    void ClearRenderTargetView(IRenderTargetView* view, float r, float g, float b, float a) override;
    void ClearDepthStencilView(IDepthStencilView* view, ClearFlags flags, float depth, std::uint8_t stencil) override;
    void SetBlendState(IBlendState* state) override;
    void SetDepthStencilState(IDepthStencilState* state, std::uint32_t stencilReference) override;
    void SetRasterizerState(IRasterizerState* state) override;
    void GetRasterizerState(IRasterizerState** state) override;
    void SetViewport(float x, float y, float width, float height, float minimumDepth, float maximumDepth) override;
    void SetRenderTargets(const std::vector<IRenderTargetView*>& views, IDepthStencilView* depthStencil) override;
    RenderTargetBinding GetRenderTargets() override;
    void SetVertexShader(IShader* shader) override;
    void SetVertexShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) override;
    void SetVertexShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) override;
    void SetPixelShader(IShader* shader) override;
    void SetPixelShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) override;
    void SetPixelShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) override;
    void SetGeometryShader(IShader* shader) override;
    void SetGeometryShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) override;
    void SetGeometryShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) override;
    void SetDomainShader(IShader* shader) override;
    void SetDomainShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) override;
    void SetDomainShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) override;
    void SetHullShader(IShader* shader) override;
    void SetHullShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) override;
    void SetHullShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) override;
    void SetComputeShader(IShader* shader) override;
    void SetComputeShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) override;
    void SetComputeShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) override;
    void SetSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) override;
    // The range is given by a start and a count here, whereas the matching setter has no count
    // parameter and can learn the length only from its vector.
    void ClearSamplers(std::uint32_t start, std::uint32_t count) override;
    void SetShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) override;
    void ClearShaderResources(std::uint32_t start, std::uint32_t count) override;
    void SetShaderGroup(IShaderGroup* group) override;
    void SetInputLayout(IInputLayout* layout) override;
    void SetVertexBuffers(const std::vector<VertexBufferBinding>& bindings) override;
    void SetConstantsBuffers(const std::vector<IBuffer*>& buffers) override;
    void SetIndexBuffer(IBuffer* buffer) override;
    void SetPrimitiveTopology(PrimitiveTopology topology) override;
    void Draw(std::uint32_t vertexCount, std::uint32_t startVertex) override;
    void DrawInstanced(std::uint32_t vertexCountPerInstance, std::uint32_t instanceCount, std::uint32_t startVertex,
                       std::uint32_t startInstance) override;
    // The base vertex is signed because Direct3D adds it to each index read: index 5 with a base
    // of -3 fetches vertex 2.
    void DrawIndexed(std::uint32_t indexCount, std::uint32_t startIndex, std::int32_t baseVertex) override;
    void DrawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                              std::uint32_t startIndex, std::int32_t baseVertex, std::uint32_t startInstance) override;
    bool CopyRenderTarget(IRenderTarget* source, IRenderTarget* destination) override;
    void CopySubresourceRegion(IResource* source, std::uint32_t sourceSubresource, IResource* destination,
                               std::uint32_t destinationSubresource, std::uint32_t x, std::uint32_t y,
                               std::uint32_t z) override;
    void CopyResource(IResource* source, IResource* destination) override;
    void ResolveResource(IResource* source, IResource* destination) override;
    void SaveRenderTargetToFile(IGraphicsDevice* device, IRenderTarget* target, const char* path) override;
    // In Direct3D 11 a timestamp or event query has only an end; a disjoint timestamp query needs
    // both, around the timestamps it qualifies.
    void BeginQuery(IQuery* query) override;
    void EndQuery(IQuery* query) override;
    // Direct3D 11 reads query results through the immediate context only.
    QueryData GetQueryData(IQuery* query) override;

private:
    bool GdiBlit(IRenderTarget* source, IRenderTarget* destination);

    ID3D11Device* m_device = nullptr;
    ID3D11DeviceContext* m_context = nullptr;
    ID3D11BlendState* m_blendState = nullptr;
    ID3D11DepthStencilState* m_depthStencilState = nullptr;
    ID3D11RasterizerState* m_rasterizerState = nullptr;
    // Counted pointers, so a view listed here stays alive even if the caller drops its own
    // reference.
    std::vector<Core::Ptr<IRenderTargetView>> m_renderTargets;
    Core::Ptr<IDepthStencilView> m_depthStencil;
    // Has no default value, unlike the native pointers above, so each constructor must set it.
    bool m_deferred;
};

} // namespace Graphics::D3D11::impl
