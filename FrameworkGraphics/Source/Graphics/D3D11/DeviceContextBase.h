/*
 * Supplies fallback bodies for IDeviceContext operations, so that a derived class overrides just
 * the ones it carries out. Apart from End, the void calls go to one private function, which writes
 * a debug log entry and returns, so the caller carries on as if the call had been accepted. Calls
 * that return a value give a fixed answer without a log entry. The class keeps no state of its
 * own, so no call here affects a later one.
 */
#pragma once

// The operations of a Direct3D 11 device context that resources do not need: until the
// context's own drawing lands they answer as an operation a back end does not offer.

#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Platform/Logger.h>

namespace Graphics::D3D11::impl {

// Calls through IDeviceContext are virtual and reach the derived version where there is one. Mark
// overrides in a derived class with "override": a parameter list that differs would otherwise hide
// the fallback, and interface calls would still end here.
class DeviceContextBase : public Core::impl::ObjectImpl<IDeviceContext> {
public:
    bool IsDeferred() override { return false; }
    // Begin and End stay silent, so a pair of them wrapped around other calls adds nothing to the
    // log.
    std::int32_t Begin() override { return 1; }
    void End() override {}
    void Flush() override { NotOffered(); }
    // The out pointer is not written, here or in GetRasterizerState: a caller that starts with
    // null still has null afterwards and has to test for it.
    void StoreCommands(ICommandList**) override { NotOffered(); }
    void DiscardCommands() override { NotOffered(); }
    void ExecuteCommands(ICommandList*) override { NotOffered(); }
    void ClearState() override { NotOffered(); }
    void ClearRenderTargetView(IRenderTargetView*, const float[4]) override { NotOffered(); }
    void ClearDepthStencilView(IDepthStencilView*, ClearFlags, float, std::uint8_t) override { NotOffered(); }
    void SetBlendState(IBlendState*) override { NotOffered(); }
    void SetDepthStencilState(IDepthStencilState*, std::uint32_t) override { NotOffered(); }
    void SetRasterizerState(IRasterizerState*) override { NotOffered(); }
    void GetRasterizerState(IRasterizerState**) override { NotOffered(); }
    void SetViewport(float, float, float, float, float, float) override { NotOffered(); }
    void SetRenderTargets(const std::vector<IRenderTargetView*>&, IDepthStencilView*) override { NotOffered(); }
    // The binding comes back value-initialised, with an empty RenderTargets list, so a loop over
    // it does nothing.
    RenderTargetBinding GetRenderTargets() override { return {}; }
    void SetVertexShader(IShader*) override { NotOffered(); }
    void SetVertexShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override { NotOffered(); }
    void SetVertexShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override { NotOffered(); }
    void SetPixelShader(IShader*) override { NotOffered(); }
    void SetPixelShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override { NotOffered(); }
    void SetPixelShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override { NotOffered(); }
    void SetGeometryShader(IShader*) override { NotOffered(); }
    void SetGeometryShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override { NotOffered(); }
    void SetGeometryShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override { NotOffered(); }
    void SetDomainShader(IShader*) override { NotOffered(); }
    void SetDomainShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override { NotOffered(); }
    void SetDomainShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override { NotOffered(); }
    void SetHullShader(IShader*) override { NotOffered(); }
    void SetHullShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override { NotOffered(); }
    void SetHullShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override { NotOffered(); }
    void SetComputeShader(IShader*) override { NotOffered(); }
    void SetComputeShaderSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override { NotOffered(); }
    void SetComputeShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override { NotOffered(); }
    void SetSamplers(std::uint32_t, const std::vector<ISamplerState*>&) override { NotOffered(); }
    void ClearSamplers(std::uint32_t, std::uint32_t) override { NotOffered(); }
    void SetShaderResources(std::uint32_t, const std::vector<IShaderResourceView*>&) override { NotOffered(); }
    void ClearShaderResources(std::uint32_t, std::uint32_t) override { NotOffered(); }
    void SetShaderGroup(IShaderGroup*) override { NotOffered(); }
    void SetInputLayout(IInputLayout*) override { NotOffered(); }
    void SetVertexBuffers(const std::vector<VertexBufferBinding>&) override { NotOffered(); }
    void SetConstantsBuffers(const std::vector<IBuffer*>&) override { NotOffered(); }
    void SetIndexBuffer(IBuffer*) override { NotOffered(); }
    void SetPrimitiveTopology(PrimitiveTopology) override { NotOffered(); }
    void Draw(std::uint32_t, std::uint32_t) override { NotOffered(); }
    void DrawInstanced(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { NotOffered(); }
    void DrawIndexed(std::uint32_t, std::uint32_t, std::int32_t) override { NotOffered(); }
    void DrawIndexedInstanced(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::uint32_t) override {
        NotOffered();
    }
    // The false result is the caller's sign that no pixels were copied, as this call does not log.
    bool CopyRenderTarget(IRenderTarget*, IRenderTarget*) override { return false; }
    void CopySubresourceRegion(IResource*, std::uint32_t, IResource*, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint32_t) override {
        NotOffered();
    }
    void CopyResource(IResource*, IResource*) override { NotOffered(); }
    void ResolveResource(IResource*, IResource*) override { NotOffered(); }
    void SaveRenderTargetToFile(IGraphicsDevice*, IRenderTarget*, const char*) override { NotOffered(); }
    void BeginQuery(IQuery*) override { NotOffered(); }
    void EndQuery(IQuery*) override { NotOffered(); }
    // Returns at once with a value-initialised result; the query is neither read nor waited for.
    QueryData GetQueryData(IQuery*) override { return {}; }

private:
    // Static, as it needs nothing from the object. __FILE__ and __LINE__ expand here, so the entry
    // carries this position whichever operation was called; a breakpoint here shows the caller on
    // the stack.
    static void NotOffered() {
        Platform::Logger::Log(Platform::Logger::LevelDebug, "Graphics::D3D11::impl::DeviceContextBase", __FILE__,
                              __LINE__, "Method Not Implemented!");
    }
};

} // namespace Graphics::D3D11::impl
