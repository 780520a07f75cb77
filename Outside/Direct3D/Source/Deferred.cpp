/*
 * Records the calls made on a deferred context as closures and plays them back later on an
 * immediate context. The recording methods keep counted references to interfaces and copies of
 * arrays and bytes, because the caller may release or reuse them before the replay. Calls that set
 * state go through State, which also remembers them for the next recording, while draws, copies
 * and clears go through Work, which only appends. FinishCommandList moves the recorded calls into
 * a CommandList, and ReplayCommandList runs them in order.
 */
#include "Objects.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace ZrD3D {

namespace {

// One counted reference to an interface, for a recorded call.
template <class T>
class Ref {
public:
    // Takes a reference of its own beside the caller's. Null is allowed and is replayed as an
    // empty slot.
    Ref(T* object = nullptr) noexcept : m_object(object) {
        if (m_object != nullptr)
            m_object->AddRef();
    }
    // std::function needs closures it can copy, and State keeps a second copy of a call. Each copy
    // therefore counts its own reference, which its destructor gives back.
    Ref(const Ref& other) noexcept : Ref(other.m_object) {}
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (m_object != nullptr)
            m_object->Release();
    }
    // No reference is added for the caller, so the pointer must not be used after this Ref is
    // gone.
    T* Get() const noexcept { return m_object; }

private:
    T* m_object;
};

// A null array gives count null entries, so the replay still clears the slots: start 2 with count
// 3 and no array empties slots 2, 3 and 4.
template <class T>
std::vector<Ref<T>> Refs(UINT count, T* const* items) {
    std::vector<Ref<T>> held;
    held.reserve(count);
    for (UINT i = 0; i < count; ++i)
        held.emplace_back(items != nullptr ? items[i] : nullptr);
    return held;
}

// Direct3D wants a plain array of pointers. The result owns nothing, so held has to live until the
// call that uses it is over.
template <class T>
std::vector<T*> Raw(const std::vector<Ref<T>>& held) {
    std::vector<T*> raw;
    raw.reserve(held.size());
    for (const Ref<T>& ref : held)
        raw.push_back(ref.Get());
    return raw;
}

using Call = std::function<void(ID3D11DeviceContext&)>;

// A finished recording. A replay reads Calls without using them up, so a list can be run more than
// once, and the recorded interfaces stay alive until the list is destroyed.
class CommandList final : public Child<ID3D11CommandList> {
public:
    CommandList(Device& device, std::vector<Call> calls) : Child(device), Calls(std::move(calls)) {}
    UINT GetContextFlags() override { return 0; }
    std::vector<Call> Calls;

private:
    bool Answers(REFIID riid) const override {
        return AnyOf(riid, {ZR_UUIDOF(ID3D11CommandList), ZR_UUIDOF(ID3D11DeviceChild), ZR_UUIDOF(IUnknown)});
    }
};

// A deferred context records its calls; an immediate context replays them from its default
// state. The state a list leaves is carried into the next recording when FinishCommandList
// asks to keep it: the latest call of each kind of state is kept for that.
class DeferredContext final : public Child<ID3D11DeviceContext> {
public:
    explicit DeferredContext(Device& device) : Child(device) {}

// The range is part of the key: a call with the same start and count replaces the remembered one,
// while calls for other ranges are kept beside it. The slots are held as counted references and
// turned into plain pointers only at replay.
#define ZR_DEFERRED_ARRAY(name, type)                                                                                  \
    void name(UINT start, UINT count, type* const* items) override {                                                   \
        State(#name + std::to_string(start) + ":" + std::to_string(count),                                             \
              [start, held = Refs(count, items)](ID3D11DeviceContext& c) {                                             \
                  std::vector<type*> raw = Raw(held);                                                                  \
                  c.name(start, static_cast<UINT>(raw.size()), raw.data());                                            \
              });                                                                                                      \
    }
    ZR_DEFERRED_ARRAY(VSSetConstantBuffers, ID3D11Buffer)
    ZR_DEFERRED_ARRAY(PSSetConstantBuffers, ID3D11Buffer)
    ZR_DEFERRED_ARRAY(GSSetConstantBuffers, ID3D11Buffer)
    ZR_DEFERRED_ARRAY(HSSetConstantBuffers, ID3D11Buffer)
    ZR_DEFERRED_ARRAY(DSSetConstantBuffers, ID3D11Buffer)
    ZR_DEFERRED_ARRAY(CSSetConstantBuffers, ID3D11Buffer)
    ZR_DEFERRED_ARRAY(VSSetShaderResources, ID3D11ShaderResourceView)
    ZR_DEFERRED_ARRAY(PSSetShaderResources, ID3D11ShaderResourceView)
    ZR_DEFERRED_ARRAY(GSSetShaderResources, ID3D11ShaderResourceView)
    ZR_DEFERRED_ARRAY(HSSetShaderResources, ID3D11ShaderResourceView)
    ZR_DEFERRED_ARRAY(DSSetShaderResources, ID3D11ShaderResourceView)
    ZR_DEFERRED_ARRAY(CSSetShaderResources, ID3D11ShaderResourceView)
    ZR_DEFERRED_ARRAY(VSSetSamplers, ID3D11SamplerState)
    ZR_DEFERRED_ARRAY(PSSetSamplers, ID3D11SamplerState)
    ZR_DEFERRED_ARRAY(GSSetSamplers, ID3D11SamplerState)
    ZR_DEFERRED_ARRAY(HSSetSamplers, ID3D11SamplerState)
    ZR_DEFERRED_ARRAY(DSSetSamplers, ID3D11SamplerState)
    ZR_DEFERRED_ARRAY(CSSetSamplers, ID3D11SamplerState)
#undef ZR_DEFERRED_ARRAY

#define ZR_DEFERRED_SHADER(name, type)                                                                                 \
    void name(type* shader, ID3D11ClassInstance* const*, UINT) override {                                              \
        State(#name, [held = Ref<type>(shader)](ID3D11DeviceContext& c) { c.name(held.Get(), nullptr, 0); });          \
    }
    ZR_DEFERRED_SHADER(VSSetShader, ID3D11VertexShader)
    ZR_DEFERRED_SHADER(PSSetShader, ID3D11PixelShader)
    ZR_DEFERRED_SHADER(GSSetShader, ID3D11GeometryShader)
    ZR_DEFERRED_SHADER(HSSetShader, ID3D11HullShader)
    ZR_DEFERRED_SHADER(DSSetShader, ID3D11DomainShader)
    ZR_DEFERRED_SHADER(CSSetShader, ID3D11ComputeShader)
#undef ZR_DEFERRED_SHADER

    void IASetInputLayout(ID3D11InputLayout* layout) override {
        State("IASetInputLayout",
              [held = Ref<ID3D11InputLayout>(layout)](ID3D11DeviceContext& c) { c.IASetInputLayout(held.Get()); });
    }
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override {
        // The caller's arrays may be gone at replay, so their values are copied. A missing array
        // counts as zeros, which gives both vectors one entry per buffer in any case.
        std::vector<UINT> s(count, 0);
        std::vector<UINT> o(count, 0);
        for (UINT i = 0; i < count; ++i) {
            s[i] = strides != nullptr ? strides[i] : 0;
            o[i] = offsets != nullptr ? offsets[i] : 0;
        }
        State("IASetVertexBuffers" + std::to_string(start) + ":" + std::to_string(count),
              [start, held = Refs(count, buffers), s, o](ID3D11DeviceContext& c) {
                  std::vector<ID3D11Buffer*> raw = Raw(held);
                  c.IASetVertexBuffers(start, static_cast<UINT>(raw.size()), raw.data(), s.data(), o.data());
              });
    }
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override {
        State("IASetIndexBuffer", [held = Ref<ID3D11Buffer>(buffer), format, offset](ID3D11DeviceContext& c) {
            c.IASetIndexBuffer(held.Get(), format, offset);
        });
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
        State("IASetPrimitiveTopology", [topology](ID3D11DeviceContext& c) { c.IASetPrimitiveTopology(topology); });
    }

    // The draw calls capture plain numbers. At replay they use the state that the calls recorded
    // before them have set by then.
    void Draw(UINT vertexCount, UINT startVertex) override {
        Work([=](ID3D11DeviceContext& c) { c.Draw(vertexCount, startVertex); });
    }
    void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance) override {
        Work([=](ID3D11DeviceContext& c) { c.DrawInstanced(vertexCount, instanceCount, startVertex, startInstance); });
    }
    void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override {
        Work([=](ID3D11DeviceContext& c) { c.DrawIndexed(indexCount, startIndex, baseVertex); });
    }
    void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                              UINT startInstance) override {
        Work([=](ID3D11DeviceContext& c) {
            c.DrawIndexedInstanced(indexCount, instanceCount, startIndex, baseVertex, startInstance);
        });
    }
    void Dispatch(UINT x, UINT y, UINT z) override {
        Work([=](ID3D11DeviceContext& c) { c.Dispatch(x, y, z); });
    }
    void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT*) override {
        State("CSSetUnorderedAccessViews" + std::to_string(start) + ":" + std::to_string(count),
              [start, held = Refs(count, views)](ID3D11DeviceContext& c) {
                  std::vector<ID3D11UnorderedAccessView*> raw = Raw(held);
                  c.CSSetUnorderedAccessViews(start, static_cast<UINT>(raw.size()), raw.data(), nullptr);
              });
    }

    // Only whole rewrites (WRITE_DISCARD) can be recorded: the bytes are kept until Unmap.
    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT,
                D3D11_MAPPED_SUBRESOURCE* mapped) override {
        if (resource == nullptr || mapped == nullptr || subresource != 0 || type != D3D11_MAP_WRITE_DISCARD)
            return E_INVALIDARG;
        UINT pitch = 0;
        UINT size = 0;
        // The resource itself is not mapped until the replay, so the size of the memory to hand
        // out is worked out from its description.
        if (auto* buffer = dynamic_cast<ID3D11Buffer*>(resource)) {
            D3D11_BUFFER_DESC desc{};
            buffer->GetDesc(&desc);
            if (desc.Usage != D3D11_USAGE_DYNAMIC)
                return E_INVALIDARG;
            pitch = size = desc.ByteWidth;
        } else if (auto* texture = dynamic_cast<ID3D11Texture2D*>(resource)) {
            D3D11_TEXTURE2D_DESC desc{};
            texture->GetDesc(&desc);
            if (desc.Usage != D3D11_USAGE_DYNAMIC)
                return E_INVALIDARG;
            // Rows are packed: 100 pixels of 4 bytes give a pitch of 400, and 50 such rows take
            // 20000 bytes.
            pitch = desc.Width * FormatOf(desc.Format).Bytes;
            size = pitch * desc.Height;
        } else {
            return E_INVALIDARG;
        }
        // Entries of a std::map stay where they are when others are added, so the pointer given
        // out remains valid while further resources are mapped. Mapping the same resource again
        // before Unmap reuses its entry and starts from zeros.
        std::vector<uint8_t>& bytes = m_mapped[resource];
        bytes.assign(size, 0);
        *mapped = {bytes.data(), pitch, size};
        return S_OK;
    }
    void Unmap(ID3D11Resource* resource, UINT) override {
        // An Unmap without a matching Map finds no entry and records nothing.
        auto found = m_mapped.find(resource);
        if (found == m_mapped.end())
            return;
        // The bytes move into the closure, which leaves the entry free to be erased. Because the
        // replay maps with WRITE_DISCARD, two rounds of map, unmap and draw on one buffer each
        // draw with their own data.
        Work([held = Ref<ID3D11Resource>(resource), bytes = std::move(found->second)](ID3D11DeviceContext& c) {
            D3D11_MAPPED_SUBRESOURCE target{};
            if (FAILED(c.Map(held.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &target)))
                return;
            // The bytes go over as one block, so the immediate Map has to use the same packed
            // pitch as the recording. The smaller of the two sizes keeps the write inside the
            // mapped range.
            std::memcpy(target.pData, bytes.data(), std::min<size_t>(bytes.size(), target.DepthPitch));
            c.Unmap(held.Get(), 0);
        });
        m_mapped.erase(found);
    }

    void Begin(ID3D11Asynchronous* async) override {
        Work([held = Ref<ID3D11Asynchronous>(async)](ID3D11DeviceContext& c) { c.Begin(held.Get()); });
    }
    void End(ID3D11Asynchronous* async) override {
        Work([held = Ref<ID3D11Asynchronous>(async)](ID3D11DeviceContext& c) { c.End(held.Get()); });
    }
    // A recorded query does not run before the replay, so there is no result to give here.
    HRESULT GetData(ID3D11Asynchronous*, void*, UINT, UINT) override { return DXGI_ERROR_INVALID_CALL; }

    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, void* depthStencilView) override {
        // The key has no count, since a call replaces the whole set of targets and only the latest
        // one matters. The depth view arrives as a void pointer, so the cast holds only if the
        // caller passed an ID3D11DepthStencilView.
        State("OMSetRenderTargets",
              [held = Refs(count, views), depth = Ref<ID3D11DepthStencilView>(static_cast<ID3D11DepthStencilView*>(
                                              depthStencilView))](ID3D11DeviceContext& c) {
                  std::vector<ID3D11RenderTargetView*> raw = Raw(held);
                  c.OMSetRenderTargets(static_cast<UINT>(raw.size()), raw.data(), depth.Get());
              });
    }
    void OMSetBlendState(ID3D11BlendState* state, const float blendFactor[4], UINT sampleMask) override {
        // A null blend factor stands for 1 in all four channels. The array is stored by value, as
        // the caller's may be gone at replay.
        std::array<float, 4> factor{1, 1, 1, 1};
        if (blendFactor != nullptr)
            std::copy(blendFactor, blendFactor + 4, factor.begin());
        State("OMSetBlendState", [held = Ref<ID3D11BlendState>(state), factor, sampleMask](ID3D11DeviceContext& c) {
            c.OMSetBlendState(held.Get(), factor.data(), sampleMask);
        });
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override {
        State("OMSetDepthStencilState",
              [held = Ref<ID3D11DepthStencilState>(state), stencilRef](ID3D11DeviceContext& c) {
                  c.OMSetDepthStencilState(held.Get(), stencilRef);
              });
    }
    void RSSetState(ID3D11RasterizerState* state) override {
        // The state is also held outside the recorded call, with a reference of its own, so that
        // RSGetState can answer while recording.
        if (m_rasterizer != nullptr)
            m_rasterizer->Release();
        m_rasterizer = state;
        if (m_rasterizer != nullptr)
            m_rasterizer->AddRef();
        State("RSSetState",
              [held = Ref<ID3D11RasterizerState>(state)](ID3D11DeviceContext& c) { c.RSSetState(held.Get()); });
    }
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
        // A null pointer gives an empty copy whatever count says, and the replay then sets zero
        // viewports.
        std::vector<D3D11_VIEWPORT> copy(viewports, viewports + (viewports != nullptr ? count : 0));
        State("RSSetViewports",
              [copy](ID3D11DeviceContext& c) { c.RSSetViewports(static_cast<UINT>(copy.size()), copy.data()); });
    }
    void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override {
        std::vector<D3D11_RECT> copy(rects, rects + (rects != nullptr ? count : 0));
        State("RSSetScissorRects",
              [copy](ID3D11DeviceContext& c) { c.RSSetScissorRects(static_cast<UINT>(copy.size()), copy.data()); });
    }
    void RSGetState(ID3D11RasterizerState** state) override {
        if (state == nullptr)
            return;
        *state = m_rasterizer;
        // The caller gets a reference of its own and has to release it. With no state set the
        // result is null.
        if (m_rasterizer != nullptr)
            m_rasterizer->AddRef();
    }

    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override {
        Work([to = Ref<ID3D11Resource>(destination), from = Ref<ID3D11Resource>(source)](ID3D11DeviceContext& c) {
            c.CopyResource(to.Get(), from.Get());
        });
    }
    void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                               ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) override {
        // The flag tells a missing box from an empty one: without a box the whole subresource is
        // copied, while an empty box copies nothing.
        const bool hasBox = box != nullptr;
        const D3D11_BOX copy = hasBox ? *box : D3D11_BOX{};
        Work([to = Ref<ID3D11Resource>(destination), from = Ref<ID3D11Resource>(source), destinationSubresource, x, y,
              z, sourceSubresource, hasBox, copy](ID3D11DeviceContext& c) {
            c.CopySubresourceRegion(to.Get(), destinationSubresource, x, y, z, from.Get(), sourceSubresource,
                                    hasBox ? &copy : nullptr);
        });
    }
    void ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                            UINT sourceSubresource, DXGI_FORMAT format) override {
        Work([to = Ref<ID3D11Resource>(destination), from = Ref<ID3D11Resource>(source), destinationSubresource,
              sourceSubresource, format](ID3D11DeviceContext& c) {
            c.ResolveSubresource(to.Get(), destinationSubresource, from.Get(), sourceSubresource, format);
        });
    }
    void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch) override {
        if (destination == nullptr || data == nullptr)
            return;
        // The data is copied now, so its exact length is needed: too short would lose pixels, too
        // long would read past the end of the caller's memory.
        size_t size = 0;
        if (auto* buffer = dynamic_cast<ID3D11Buffer*>(destination)) {
            D3D11_BUFFER_DESC desc{};
            buffer->GetDesc(&desc);
            // For a buffer the box is measured in bytes. A reversed box counts as empty here,
            // where a plain unsigned subtraction would wrap to a huge size.
            size = box != nullptr ? (box->right > box->left ? box->right - box->left : 0) : desc.ByteWidth;
        } else if (auto* texture = dynamic_cast<ID3D11Texture2D*>(destination)) {
            D3D11_TEXTURE2D_DESC desc{};
            texture->GetDesc(&desc);
            // Only the mip level affects the size, not the slice. With 4 levels, subresource 7 is
            // level 3, so a 256 x 4 texture gives a width of 256 >> 3 = 32, and a height of 4 >> 3
            // = 0 that is raised to 1.
            const UINT level = subresource % std::max(1u, desc.MipLevels);
            // Shifting a 32-bit value by 32 or more is undefined in C++, hence the test on the
            // level.
            const UINT levelWidth = level < 32 ? std::max(1u, desc.Width >> level) : 1;
            const UINT levelHeight = level < 32 ? std::max(1u, desc.Height >> level) : 1;
            const UINT width = box != nullptr ? (box->right > box->left ? box->right - box->left : 0) : levelWidth;
            const UINT rows = box != nullptr ? (box->bottom > box->top ? box->bottom - box->top : 0) : levelHeight;
            // The last row counts only its own bytes, since a caller need not supply padding after
            // it. For 3 rows of 10 pixels at 4 bytes each, a pitch of 64 gives 2 * 64 + 40 = 168
            // bytes, and a pitch of 0 gives 2 * 40 + 40 = 120.
            const size_t rowBytes = static_cast<size_t>(width) * FormatOf(desc.Format).Bytes;
            // A pitch of 0 is rows packed one after the other.
            size = rows == 0 ? 0 : static_cast<size_t>(rows - 1) * (rowPitch != 0 ? rowPitch : rowBytes) + rowBytes;
        }
        if (size == 0)
            return;
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        const bool hasBox = box != nullptr;
        const D3D11_BOX copy = hasBox ? *box : D3D11_BOX{};
        // The pitch is recorded as it came, because the copied bytes keep the caller's row
        // spacing, padding included.
        Work([to = Ref<ID3D11Resource>(destination), subresource, hasBox, copy, bytes = std::move(bytes), rowPitch,
              depthPitch](ID3D11DeviceContext& c) {
            c.UpdateSubresource(to.Get(), subresource, hasBox ? &copy : nullptr, bytes.data(), rowPitch, depthPitch);
        });
    }
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override {
        if (color == nullptr)
            return;
        std::array<float, 4> copy{color[0], color[1], color[2], color[3]};
        Work([held = Ref<ID3D11RenderTargetView>(view), copy](ID3D11DeviceContext& c) {
            c.ClearRenderTargetView(held.Get(), copy.data());
        });
    }
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) override {
        Work([held = Ref<ID3D11DepthStencilView>(view), flags, depth, stencil](ID3D11DeviceContext& c) {
            c.ClearDepthStencilView(held.Get(), flags, depth, stencil);
        });
    }
    void GenerateMips(ID3D11ShaderResourceView* view) override {
        Work([held = Ref<ID3D11ShaderResourceView>(view)](ID3D11DeviceContext& c) { c.GenerateMips(held.Get()); });
    }
    void ClearState() override {
        // No state from before this call may reach the next recording, so the remembered calls and
        // the rasterizer state go. The call is still recorded, as the earlier calls of this list
        // will have run by then. It is not remembered itself: an empty m_state already stands for
        // the default state.
        m_state.clear();
        DropRasterizer();
        m_calls.push_back([](ID3D11DeviceContext& c) { c.ClearState(); });
    }
    void Flush() override {}

    D3D11_DEVICE_CONTEXT_TYPE GetType() override { return D3D11_DEVICE_CONTEXT_DEFERRED; }
    UINT GetContextFlags() override { return 0; }
    void ExecuteCommandList(ID3D11CommandList* list, BOOL restoreState) override {
        if (list == nullptr)
            return;
        // The inner list is not unrolled here. It is kept alive by a counted reference and handed
        // to the immediate context when the outer list is replayed.
        Work([held = Ref<ID3D11CommandList>(list), restoreState](ID3D11DeviceContext& c) {
            c.ExecuteCommandList(held.Get(), restoreState);
        });
    }
    HRESULT FinishCommandList(BOOL restoreState, ID3D11CommandList** list) override {
        if (list == nullptr)
            return E_INVALIDARG;
        *list = new CommandList(Owner(), std::move(m_calls));
        // A vector that was moved from has no specified content, so it is cleared before it is
        // used again. Memory that was mapped but not unmapped before the list was finished is
        // dropped with the line below.
        m_calls.clear();
        m_mapped.clear();
        // To keep the state, the next list opens with the remembered calls, which rebuild it from
        // the default state at replay. They also stay in m_state, so they carry on through further
        // lists. Otherwise the next recording begins with nothing set and RSGetState gives null.
        if (restoreState) {
            for (const auto& [key, call] : m_state)
                m_calls.push_back(call);
        } else {
            m_state.clear();
            DropRasterizer();
        }
        return S_OK;
    }

    ~DeferredContext() override { DropRasterizer(); }

private:
    // Setting the pointer to null lets this run again without releasing twice, as when ClearState
    // is followed by the destructor.
    void DropRasterizer() {
        if (m_rasterizer != nullptr)
            m_rasterizer->Release();
        m_rasterizer = nullptr;
    }
    bool Answers(REFIID riid) const override {
        return AnyOf(riid, {ZR_UUIDOF(ID3D11DeviceContext), ZR_UUIDOF(ID3D11DeviceChild), ZR_UUIDOF(IUnknown)});
    }
    // A call that sets state: recorded, and kept as the latest of its kind.
    void State(std::string key, Call call) {
        // A copy goes into the recording, since the same call is moved into m_state below.
        m_calls.push_back(call);
        // An older entry is erased and the new one added at the end, so m_state stays in the order
        // of the latest calls. Set slots 0:2 to A and B, 0:1 to C, then 0:2 to D and E: the kept
        // order is 0:1, 0:2, and the replay ends with D and E. If 0:2 had kept its old place, slot
        // 0 would end up as C.
        for (auto it = m_state.begin(); it != m_state.end(); ++it)
            if (it->first == key) {
                m_state.erase(it);
                break;
            }
        m_state.emplace_back(std::move(key), std::move(call));
    }
    // Draws, copies and clears are not remembered, or the state carried into the next list would
    // repeat them.
    void Work(Call call) { m_calls.push_back(std::move(call)); }

    std::vector<Call> m_calls;
    // Holds one entry per key, oldest call first. A map sorted by key would lose that order, which
    // decides the result where slot ranges overlap.
    std::vector<std::pair<std::string, Call>> m_state;
    // Bytes handed out by Map and not yet taken by Unmap.
    std::map<ID3D11Resource*, std::vector<uint8_t>> m_mapped;
    // The state last set in this recording or carried into it, with one counted reference, or
    // null.
    ID3D11RasterizerState* m_rasterizer = nullptr;
};

} // namespace

ID3D11DeviceContext* NewDeferredContext(Device& device) { return new DeferredContext(device); }

// A null list, or one of another class, fails the cast and is ignored. The calls run in the order
// they were recorded, directly on the given context. State is neither reset before nor restored
// after them, so that is up to the caller.
void ReplayCommandList(ID3D11CommandList* list, ID3D11DeviceContext& immediate) {
    auto* recorded = dynamic_cast<CommandList*>(list);
    if (recorded == nullptr)
        return;
    for (const Call& call : recorded->Calls)
        call(immediate);
}

} // namespace ZrD3D
