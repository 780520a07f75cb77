/*
 * Stands in for a Direct3D 11 device context with no device behind it. State, draw, clear and copy
 * calls append one line of text to a shared public vector, in the order they arrive, so a test can
 * compare a whole sequence or pick out part of it by prefix. Calls that must hand something back
 * answer with fixed results instead: null objects, failure codes or an immediate success. Native
 * pointers are at most tested for null and are not kept, so tests may pass placeholder objects.
 */
#pragma once

// A native device context that only records the calls a device context makes, with the
// arguments that tell them apart.

#include <Outside/Direct3D/D3D11.h>

#include <atomic>
#include <string>
#include <vector>

namespace GraphicsTests {

class RecordingContext final : public ID3D11DeviceContext {
public:
    // Each entry is the method's name followed by its recorded arguments, separated by spaces.
    // Nothing here empties the list, so a test that wants just the calls of one step clears it
    // before that step.
    std::vector<std::string> Calls;

    // Refuses even the interface this class implements, so code that probes for a newer context
    // interface has to take its fallback path. The out pointer is written unconditionally and must
    // not be null.
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_count; }
    // Reaching zero deletes nothing: the lifetime belongs to whoever made the object, which may
    // therefore sit on the stack. A caller that balances its AddRef and Release calls leaves the
    // count where it found it.
    ULONG Release() override { return --m_count; }
    // Callers get null and no error code, because the signature has no way to report one.
    void GetDevice(ID3D11Device** device) override { *device = nullptr; }

// The preprocessor turns the method name into text, so VSSetSamplers(2, 3, samplers) records
// "VSSetSamplers 2 3". The array is left unread, so a null or short one does no harm here.
#define ZR_RECORD_SLOTS(name, type)                                                                                    \
    void name(UINT start, UINT count, type* const*) override {                                                         \
        Calls.push_back(std::string(#name) + " " + std::to_string(start) + " " + std::to_string(count));               \
    }
    ZR_RECORD_SLOTS(VSSetConstantBuffers, ID3D11Buffer)
    ZR_RECORD_SLOTS(PSSetConstantBuffers, ID3D11Buffer)
    ZR_RECORD_SLOTS(GSSetConstantBuffers, ID3D11Buffer)
    ZR_RECORD_SLOTS(HSSetConstantBuffers, ID3D11Buffer)
    ZR_RECORD_SLOTS(DSSetConstantBuffers, ID3D11Buffer)
    ZR_RECORD_SLOTS(CSSetConstantBuffers, ID3D11Buffer)
    ZR_RECORD_SLOTS(VSSetShaderResources, ID3D11ShaderResourceView)
    ZR_RECORD_SLOTS(PSSetShaderResources, ID3D11ShaderResourceView)
    ZR_RECORD_SLOTS(GSSetShaderResources, ID3D11ShaderResourceView)
    ZR_RECORD_SLOTS(HSSetShaderResources, ID3D11ShaderResourceView)
    ZR_RECORD_SLOTS(DSSetShaderResources, ID3D11ShaderResourceView)
    ZR_RECORD_SLOTS(CSSetShaderResources, ID3D11ShaderResourceView)
    ZR_RECORD_SLOTS(VSSetSamplers, ID3D11SamplerState)
    ZR_RECORD_SLOTS(PSSetSamplers, ID3D11SamplerState)
    ZR_RECORD_SLOTS(GSSetSamplers, ID3D11SamplerState)
    ZR_RECORD_SLOTS(HSSetSamplers, ID3D11SamplerState)
    ZR_RECORD_SLOTS(DSSetSamplers, ID3D11SamplerState)
    ZR_RECORD_SLOTS(CSSetSamplers, ID3D11SamplerState)
#undef ZR_RECORD_SLOTS

#define ZR_RECORD_SHADER(name, type)                                                                                   \
    void name(type* shader, ID3D11ClassInstance* const*, UINT) override {                                              \
        Calls.push_back(std::string(#name) + (shader != nullptr ? " shader" : " none"));                               \
    }
    ZR_RECORD_SHADER(VSSetShader, ID3D11VertexShader)
    ZR_RECORD_SHADER(PSSetShader, ID3D11PixelShader)
    ZR_RECORD_SHADER(GSSetShader, ID3D11GeometryShader)
    ZR_RECORD_SHADER(HSSetShader, ID3D11HullShader)
    ZR_RECORD_SHADER(DSSetShader, ID3D11DomainShader)
    ZR_RECORD_SHADER(CSSetShader, ID3D11ComputeShader)
#undef ZR_RECORD_SHADER

    void DrawIndexed(UINT count, UINT, INT) override { Calls.push_back("DrawIndexed " + std::to_string(count)); }
    // The start offset is dropped, so Draw(12, 0) and Draw(12, 6) both record "Draw 12".
    void Draw(UINT count, UINT) override { Calls.push_back("Draw " + std::to_string(count)); }
    void DrawInstanced(UINT count, UINT instances, UINT, UINT) override {
        Calls.push_back("DrawInstanced " + std::to_string(count) + " " + std::to_string(instances));
    }
    void DrawIndexedInstanced(UINT count, UINT instances, UINT, INT, UINT) override {
        Calls.push_back("DrawIndexedInstanced " + std::to_string(count) + " " + std::to_string(instances));
    }
    // Failing leaves the mapped structure untouched, so the caller must check the result before
    // using its pointer. Neither Map nor Unmap leaves an entry in the list.
    HRESULT Map(ID3D11Resource*, UINT, D3D11_MAP, UINT, D3D11_MAPPED_SUBRESOURCE*) override { return E_FAIL; }
    void Unmap(ID3D11Resource*, UINT) override {}
    void IASetInputLayout(ID3D11InputLayout*) override { Calls.push_back("IASetInputLayout"); }
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const*, const UINT*, const UINT*) override {
        Calls.push_back("IASetVertexBuffers " + std::to_string(start) + " " + std::to_string(count));
    }
    // The format is written as its enum number: a null buffer with DXGI_FORMAT_R16_UINT and offset
    // 0 gives "IASetIndexBuffer none 57 0".
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override {
        Calls.push_back(std::string("IASetIndexBuffer ") + (buffer != nullptr ? "buffer " : "none ") +
                        std::to_string(format) + " " + std::to_string(offset));
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
        Calls.push_back("IASetPrimitiveTopology " + std::to_string(topology));
    }
    void Begin(ID3D11Asynchronous*) override { Calls.push_back("Begin"); }
    void End(ID3D11Asynchronous*) override { Calls.push_back("End"); }
    // Reports the result as ready at once, so a polling loop ends on its first pass, but the
    // caller's buffer is not written and keeps what it held.
    HRESULT GetData(ID3D11Asynchronous*, void*, UINT, UINT) override { return S_OK; }
    // The views array must hold count entries; with a count of 0 it is not read and may be null. A
    // view, a null and a depth view give "OMSetRenderTargets 2 view null depth".
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, void* depth) override {
        std::string call = "OMSetRenderTargets " + std::to_string(count);
        for (UINT i = 0; i < count; ++i)
            call += views[i] != nullptr ? " view" : " null";
        Calls.push_back(call + (depth != nullptr ? " depth" : " nodepth"));
    }
    void OMSetBlendState(ID3D11BlendState*, const float[4], UINT) override { Calls.push_back("OMSetBlendState"); }
    void OMSetDepthStencilState(ID3D11DepthStencilState*, UINT reference) override {
        Calls.push_back("OMSetDepthStencilState " + std::to_string(reference));
    }
    void RSSetState(ID3D11RasterizerState*) override { Calls.push_back("RSSetState"); }
    void RSSetViewports(UINT count, const D3D11_VIEWPORT*) override {
        Calls.push_back("RSSetViewports " + std::to_string(count));
    }
    void RSSetScissorRects(UINT, const D3D11_RECT*) override { Calls.push_back("RSSetScissorRects"); }
    void CopyResource(ID3D11Resource*, ID3D11Resource*) override { Calls.push_back("CopyResource"); }
    void UpdateSubresource(ID3D11Resource*, UINT, const D3D11_BOX*, const void*, UINT, UINT) override {
        Calls.push_back("UpdateSubresource");
    }
    // Alpha alone tells clears apart here. std::to_string prints a float with six decimals, so an
    // alpha of 1 ends the entry with "1.000000".
    void ClearRenderTargetView(ID3D11RenderTargetView*, const float color[4]) override {
        Calls.push_back("ClearRenderTargetView " + std::to_string(color[3]));
    }
    void Dispatch(UINT, UINT, UINT) override { Calls.push_back("Dispatch"); }
    void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const*, const UINT*) override {
        Calls.push_back("CSSetUnorderedAccessViews " + std::to_string(start) + " " + std::to_string(count));
    }
    void ClearState() override { Calls.push_back("ClearState"); }
    void Flush() override { Calls.push_back("Flush"); }
    void GenerateMips(ID3D11ShaderResourceView*) override { Calls.push_back("GenerateMips"); }
    // The flags are combined bits, so clearing depth (1) and stencil (2) together records
    // "ClearDepthStencilView 3"; the clear values themselves are dropped.
    void ClearDepthStencilView(ID3D11DepthStencilView*, UINT flags, float, uint8_t) override {
        Calls.push_back("ClearDepthStencilView " + std::to_string(flags));
    }
    void CopySubresourceRegion(ID3D11Resource*, UINT, UINT, UINT, UINT, ID3D11Resource*, UINT,
                               const D3D11_BOX*) override {
        Calls.push_back("CopySubresourceRegion");
    }
    void ResolveSubresource(ID3D11Resource*, UINT, ID3D11Resource*, UINT, DXGI_FORMAT format) override {
        Calls.push_back("ResolveSubresource " + std::to_string(format));
    }
    // Answers null whatever RSSetState received before, which in Direct3D stands for the default
    // state. Code that saves and restores the state will therefore restore null.
    void RSGetState(ID3D11RasterizerState** state) override { *state = nullptr; }
    D3D11_DEVICE_CONTEXT_TYPE GetType() override { return D3D11_DEVICE_CONTEXT_IMMEDIATE; }
    UINT GetContextFlags() override { return 0; }
    void ExecuteCommandList(ID3D11CommandList*, BOOL restore) override {
        Calls.push_back("ExecuteCommandList " + std::to_string(restore));
    }
    // Nulls the list and fails, in keeping with GetType: an immediate context cannot finish a
    // command list.
    HRESULT FinishCommandList(BOOL, ID3D11CommandList** list) override {
        *list = nullptr;
        return E_FAIL;
    }

    // The calls whose text starts with a prefix.
    std::vector<std::string> Starting(const std::string& prefix) const {
        // Searching backwards from position 0 can match nowhere but at the start, so a prefix
        // found later in the text does not count. "Draw" also collects "DrawIndexed 6", while
        // "Draw " with its space keeps to plain draws. An empty prefix returns the whole list;
        // call order is kept.
        std::vector<std::string> found;
        for (const std::string& call : Calls)
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }

private:
    // Starts at one for the reference its creator holds, as COM objects do.
    std::atomic<ULONG> m_count{1};
};

} // namespace GraphicsTests
