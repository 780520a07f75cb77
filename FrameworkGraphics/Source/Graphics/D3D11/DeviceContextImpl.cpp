/*
 * Carries out the drawing, state and copy calls of the graphics interface on a native Direct3D 11
 * context, immediate or deferred. Interface pointers passed in are cast to the D3D11
 * implementation classes, and the native pointers inside them go to m_context, while m_device
 * creates the state objects. The class also remembers the bound views and the blend, depth and
 * rasterizer states it created last, and holds references to them. A deferred context records
 * until StoreCommands turns the recording into a list, which an immediate context then runs
 * through ExecuteCommands.
 */
#include "DeviceContextImpl.h"

#include "../Details/RenderTargets.h"
#include "GraphicsDeviceImpl.h"
#include "RenderTargetImpl.h"
#include "Resources.h"
#include "Shaders.h"

#include <Graphics/D3D11/Helpers.h>
#include <Graphics/GraphicsHelpers.h>
#include <Graphics/States.h>

#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <Platform/Logger.h>
#include <dx/Prismo.h>

#include <Outside/User/User.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace Graphics::D3D11::impl {

namespace {

// Lets a null check sit inside an expression, as in Required(state)->GetDescription(): a valid
// pointer passes through unchanged, and null is reported under the name of T.
template <class T>
T* Required(T* pointer) {
    if (pointer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<T>());
    return pointer;
}

// The result has one entry per input, in the same order, because the position decides the slot. A
// null entry stays null and empties its slot: with start 2 and the samplers a, null, b, slot 2
// gets a, slot 3 is emptied and slot 4 gets b. The native pointers are borrowed; the context takes
// its own references on binding.
std::vector<ID3D11SamplerState*> NativeSamplers(const std::vector<ISamplerState*>& samplers) {
    std::vector<ID3D11SamplerState*> natives(samplers.size(), nullptr);
    for (std::size_t i = 0; i < samplers.size(); ++i)
        if (samplers[i] != nullptr)
            natives[i] = Core::PtrCast<SamplerStateImpl>(samplers[i])->GetNative();
    return natives;
}

// Works as NativeSamplers does, so null views serve to unbind. That matters when a texture is
// about to become a render target, since D3D11 does not keep one subresource bound for reading and
// writing at once.
std::vector<ID3D11ShaderResourceView*> NativeViews(const std::vector<IShaderResourceView*>& views) {
    std::vector<ID3D11ShaderResourceView*> natives(views.size(), nullptr);
    for (std::size_t i = 0; i < views.size(); ++i)
        if (views[i] != nullptr)
            natives[i] = Core::PtrCast<ShaderResourceViewImpl>(views[i])->GetNative();
    return natives;
}

// The return type follows GetNative of Impl, so each stage setter receives the native shader type
// it takes. A null shader gives a null pointer, which switches the stage off.
template <class Impl>
auto NativeShader(IShader* shader) -> decltype(std::declval<Impl>().GetNative()) {
    return shader != nullptr ? Core::PtrCast<Impl>(shader)->GetNative() : nullptr;
}

// The back buffer of a DXGI target as a texture (one reference).
ID3D11Texture2D* SurfaceTexture(IRenderTarget* target) {
    IDXGISurface1* surface = Core::PtrCast<Details::impl::DxgiRenderTargetImpl>(target)->GetSurface();
    Core::CheckNotNull(surface);
    ID3D11Texture2D* texture = nullptr;
    const HRESULT result = surface->QueryInterface(ZR_UUIDOF(ID3D11Texture2D), reinterpret_cast<void**>(&texture));
    // Released before the result is checked, so that a failed query cannot leak the surface. The
    // texture has a reference of its own by then.
    surface->Release();
    Prismo::Check(result);
    return texture;
}

// Releases a COM reference at the end of a scope.
template <class T>
struct Held {
    // Takes over one existing reference without adding another. A copied Held would release the
    // same pointer twice, so keep it in the scope that made it.
    T* Pointer;
    ~Held() {
        if (Pointer != nullptr)
            Pointer->Release();
    }
};

} // namespace

// Holds one reference to each native object: the device through the AddRef below, the context
// through the reference that CreateDeferredContext or GetImmediateContext hands out.
DeviceContextImpl::DeviceContextImpl(IGraphicsDevice* device, bool deferred) : m_deferred(deferred) {
    m_device = Core::PtrCast<ID3DGraphicsDevice>(device)->GetNativeDevice();
    Core::CheckNotNull(m_device);
    m_device->AddRef();
    if (deferred)
        m_device->CreateDeferredContext(0, &m_context);
    else
        m_device->GetImmediateContext(&m_context);
    // The destructor does not run when a constructor throws, so the device reference taken above
    // has to be given back by hand before Fail.
    if (m_context == nullptr) {
        // A context that cannot be made is reported here, not at its first use.
        m_device->Release();
        GraphicsHelpers::Fail("Graphics::D3D11::impl::DeviceContextImpl::DeviceContextImpl",
                              deferred ? "Deferred context could not be created!"
                                       : "Immediate context could not be obtained!");
    }
}

// Wraps existing native objects and adds a reference to both, so the caller keeps its own. The
// checks come before the first AddRef, so a null argument leaves no reference behind.
DeviceContextImpl::DeviceContextImpl(ID3D11Device* device, ID3D11DeviceContext* context, bool deferred)
    : m_device(device), m_context(context), m_deferred(deferred) {
    Core::CheckNotNull(device);
    Core::CheckNotNull(context);
    m_device->AddRef();
    m_context->AddRef();
}

// Lets go of views and states first and of the device last. Context and device need no null test,
// because both constructors refuse to finish without them.
DeviceContextImpl::~DeviceContextImpl() {
    m_renderTargets.clear();
    m_depthStencil = nullptr;
    // The casts bring three pointer types into one list. A state that was never set is null and is
    // passed over.
    for (IUnknown* state : {static_cast<IUnknown*>(m_blendState), static_cast<IUnknown*>(m_depthStencilState),
                            static_cast<IUnknown*>(m_rasterizerState)})
        if (state != nullptr)
            state->Release();
    m_context->Release();
    m_device->Release();
}

void DeviceContextImpl::Flush() { m_context->Flush(); }

// Closes the recording and hands it to the caller as a new list. The context can go on recording
// straight afterwards.
void DeviceContextImpl::StoreCommands(ICommandList** list) {
    if (!m_deferred)
        GraphicsHelpers::Fail("Graphics::D3D11::impl::DeviceContextImpl::StoreCommands",
                              "Command recording is not possible on immediate context!");
    Core::CheckOutPointer(list);
    ID3D11CommandList* native = nullptr;
    // TRUE makes the context keep its pipeline state once the list is closed, so the bindings
    // still agree with m_renderTargets and m_depthStencil. With FALSE it would drop to the D3D11
    // defaults.
    GraphicsHelpers::ThrowIfFailed(m_context->FinishCommandList(TRUE, &native));
    *list = new CommandListImpl(native);
}

// Empties a recording by closing it into a list and clearing that list. An immediate context has
// no recording to drop, so the call does nothing there.
void DeviceContextImpl::DiscardCommands() {
    if (!m_deferred)
        return;
    // The lock spans both steps, so they act as one. The catch block unlocks before passing the
    // exception on; without it a failed StoreCommands would leave the context locked.
    Lock();
    try {
        Core::Ptr<ICommandList> list;
        StoreCommands(list.GetAddressOf());
        list->Clear();
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

void DeviceContextImpl::ExecuteCommands(ICommandList* list) {
    if (m_deferred)
        GraphicsHelpers::Fail("Graphics::D3D11::impl::DeviceContextImpl::ExecuteCommands",
                              "Command execution is not possible on deferred context!");
    if (list == nullptr)
        return;
    // FALSE means that the state of the immediate context is not saved and put back. It is at the
    // D3D11 defaults after the list has run, so whatever later draws need must be set again.
    m_context->ExecuteCommandList(Core::PtrCast<CommandListImpl>(list)->GetNative(), FALSE);
}

// The remembered views go together with the native bindings, so that GetRenderTargets reports
// nothing bound and the views are not kept alive from here.
void DeviceContextImpl::ClearState() {
    m_context->ClearState();
    m_renderTargets.clear();
    m_depthStencil = nullptr;
}

void DeviceContextImpl::ClearRenderTargetView(IRenderTargetView* view, float r, float g, float b, float a) {
    float color[4] = {0, 0, 0, 1};
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
    // A view over a GDI target has no device view: there is nothing to clear then.
    ID3D11RenderTargetView* native = Core::PtrCast<RenderTargetViewImpl>(view)->GetNative();
    if (native != nullptr)
        m_context->ClearRenderTargetView(native, color);
}

void DeviceContextImpl::ClearDepthStencilView(IDepthStencilView* view, ClearFlags flags, float depth,
                                              std::uint8_t stencil) {
    // The mask keeps the two low bits, which are D3D11's clear flags for depth (1) and stencil
    // (2). A flags value of 7 is passed on as 3; a value of 2 clears the stencil and leaves the
    // depth as it was.
    m_context->ClearDepthStencilView(Core::PtrCast<DepthStencilViewImpl>(view)->GetNative(),
                                     static_cast<std::uint32_t>(flags) & 3u, depth, stencil);
}

// Translates the description into a native state object, binds it and holds it until the next
// call. Null is refused, so going back to default blending takes a description that says so.
void DeviceContextImpl::SetBlendState(IBlendState* state) {
    const BlendDescription& d = *Required(state)->GetDescription();
    D3D11_BLEND_DESC desc{};
    desc.AlphaToCoverageEnable = d.AlphaToCoverageEnable;
    // With independent blending off, D3D11 reads entry 0 and applies it to all bound targets, so
    // the other entries can stay zero.
    desc.IndependentBlendEnable = FALSE;
    // Filled by position, in the field order of D3D11_RENDER_TARGET_BLEND_DESC. Source and
    // destination factors share a type, so two swapped entries would still compile and blend
    // wrongly.
    desc.RenderTarget[0] = {d.BlendEnable,
                            GetBlend(d.SrcBlend),
                            GetBlend(d.DestBlend),
                            GetBlendOp(d.BlendOp),
                            GetBlend(d.SrcBlendAlpha),
                            GetBlend(d.DestBlendAlpha),
                            GetBlendOp(d.BlendOpAlpha),
                            d.RenderTargetWriteMask};
    // The old state may still be bound here. The context has its own reference, so releasing this
    // one does not pull the state away. The member is then nulled so that it cannot point at a
    // released object if creation yields nothing.
    if (m_blendState != nullptr)
        m_blendState->Release();
    m_blendState = nullptr;
    m_device->CreateBlendState(&desc, &m_blendState);
    // Blend factor and sample mask are bound beside the state object and are fixed here: factor 1
    // in each channel, and all samples enabled.
    const float factor[4] = {1, 1, 1, 1};
    m_context->OMSetBlendState(m_blendState, factor, 0xFFFFFFFFu);
}

// The stencil reference is bound beside the state object and is not part of it, so one description
// can be used with different reference values.
void DeviceContextImpl::SetDepthStencilState(IDepthStencilState* state, std::uint32_t stencilReference) {
    const DepthStencilDescription& d = *Required(state)->GetDescription();
    D3D11_DEPTH_STENCIL_DESC desc{};
    desc.DepthEnable = d.DepthEnable;
    // Cast directly, so the description has to use D3D11's own values, 0 for no depth writes and 1
    // for all. The comparison functions and stencil operations go through mapping helpers instead.
    desc.DepthWriteMask = static_cast<D3D11_DEPTH_WRITE_MASK>(d.DepthWriteMask);
    desc.DepthFunc = GetComparisonFunc(d.DepthFunc);
    desc.StencilEnable = d.StencilEnable;
    desc.StencilReadMask = d.StencilReadMask;
    desc.StencilWriteMask = d.StencilWriteMask;
    // By position: stencil fails, stencil passes but depth fails, both pass, then the comparison.
    // The three operations share a type, so the compiler would not notice a changed order.
    desc.FrontFace = {GetStencilOp(d.FrontFace.StencilFailOp), GetStencilOp(d.FrontFace.StencilDepthFailOp),
                      GetStencilOp(d.FrontFace.StencilPassOp), GetComparisonFunc(d.FrontFace.StencilFunc)};
    desc.BackFace = {GetStencilOp(d.BackFace.StencilFailOp), GetStencilOp(d.BackFace.StencilDepthFailOp),
                     GetStencilOp(d.BackFace.StencilPassOp), GetComparisonFunc(d.BackFace.StencilFunc)};
    if (m_depthStencilState != nullptr)
        m_depthStencilState->Release();
    m_depthStencilState = nullptr;
    m_device->CreateDepthStencilState(&desc, &m_depthStencilState);
    m_context->OMSetDepthStencilState(m_depthStencilState, stencilReference);
}

void DeviceContextImpl::SetRasterizerState(IRasterizerState* state) {
    const RasterizerDescription& d = *Required(state)->GetDescription();
    // Filled by position. Fill and cull modes are cast, not mapped, so the interface enums must
    // keep D3D11's numbering; GetRasterizerState relies on the same match on the way back.
    const D3D11_RASTERIZER_DESC desc{static_cast<D3D11_FILL_MODE>(d.FillMode),
                                     static_cast<D3D11_CULL_MODE>(d.CullMode),
                                     d.FrontCounterClockwise,
                                     d.DepthBias,
                                     d.DepthBiasClamp,
                                     d.SlopeScaledDepthBias,
                                     d.DepthClipEnable,
                                     d.ScissorEnable,
                                     d.MultisampleEnable,
                                     d.AntialiasedLineEnable};
    if (m_rasterizerState != nullptr)
        m_rasterizerState->Release();
    m_rasterizerState = nullptr;
    m_device->CreateRasterizerState(&desc, &m_rasterizerState);
    m_context->RSSetState(m_rasterizerState);
}

// Rebuilds an interface object from a native description. The caller gets a newly created state,
// not the pointer once given to SetRasterizerState, and owns the reference that Detach hands over.
void DeviceContextImpl::GetRasterizerState(IRasterizerState** state) {
    Core::CheckOutPointer(state);
    // Both branches leave one reference to release below: the held state gets an AddRef, and
    // RSGetState adds one itself. RSGetState gives null while the default state is bound.
    ID3D11RasterizerState* native = m_rasterizerState;
    if (native != nullptr)
        native->AddRef();
    else
        m_context->RSGetState(&native);
    // With no state anywhere the device rasterises with the default description.
    RasterizerDescription description;
    if (native != nullptr) {
        D3D11_RASTERIZER_DESC desc{};
        native->GetDesc(&desc);
        native->Release();
        description.FillMode = static_cast<FillMode>(desc.FillMode);
        description.CullMode = static_cast<CullMode>(desc.CullMode);
        description.FrontCounterClockwise = desc.FrontCounterClockwise != FALSE;
        description.DepthBias = desc.DepthBias;
        description.DepthBiasClamp = desc.DepthBiasClamp;
        description.SlopeScaledDepthBias = desc.SlopeScaledDepthBias;
        description.DepthClipEnable = desc.DepthClipEnable != FALSE;
        description.ScissorEnable = desc.ScissorEnable != FALSE;
        description.MultisampleEnable = desc.MultisampleEnable != FALSE;
        description.AntialiasedLineEnable = desc.AntialiasedLineEnable != FALSE;
    }
    *state = CreateRasterizerState(description).Detach();
}

void DeviceContextImpl::SetViewport(float x, float y, float width, float height, float minimumDepth,
                                    float maximumDepth) {
    // RSSetViewports replaces the whole set, so this viewport becomes number 0 and others set
    // before are disabled.
    const D3D11_VIEWPORT viewport{x, y, width, height, minimumDepth, maximumDepth};
    m_context->RSSetViewports(1, &viewport);
}

// Binds the views and remembers them for GetRenderTargets. An empty list with a depth view is a
// valid case, a depth-only pass: the native call then gets count 0 together with the depth view.
void DeviceContextImpl::SetRenderTargets(const std::vector<IRenderTargetView*>& views,
                                         IDepthStencilView* depthStencil) {
    if (views.empty() && depthStencil == nullptr) {
        m_context->OMSetRenderTargets(0, nullptr, nullptr);
        m_renderTargets.clear();
        m_depthStencil = nullptr;
        return;
    }
    std::vector<ID3D11RenderTargetView*> natives;
    natives.reserve(views.size());
    std::vector<Core::Ptr<IRenderTargetView>> kept;
    // The casts work on local lists first. If one throws, the members and the native binding are
    // still as they were.
    for (IRenderTargetView* view : views) {
        natives.push_back(Core::PtrCast<RenderTargetViewImpl>(view)->GetNative());
        kept.emplace_back(view);
    }
    ID3D11DepthStencilView* depth =
        depthStencil != nullptr ? Core::PtrCast<DepthStencilViewImpl>(depthStencil)->GetNative() : nullptr;
    m_renderTargets = std::move(kept);
    m_depthStencil = depthStencil;
    m_context->OMSetRenderTargets(static_cast<UINT>(natives.size()), natives.data(), depth);
}

// Answers from the remembered wrappers, because the native context knows just the native views.
// The order is that of the last SetRenderTargets, so passing the result back there fills the same
// slots.
RenderTargetBinding DeviceContextImpl::GetRenderTargets() {
    RenderTargetBinding binding;
    for (const auto& view : m_renderTargets)
        binding.RenderTargets.push_back(view.GetRaw());
    binding.DepthStencil = m_depthStencil.GetRaw();
    return binding;
}

// Defines the three setters of one shader stage by pasting names together. ZR_STAGE(Pixel, PS,
// PixelShaderImpl) gives SetPixelShader, SetPixelShaderSamplers and SetPixelShaderResources, which
// call PSSetShader, PSSetSamplers and PSSetShaderResources. The names are built here, so a text
// search for SetPixelShaderSamplers finds calls but no definition.
#define ZR_STAGE(Stage, Prefix, Impl)                                                                                  \
    void DeviceContextImpl::Set##Stage##Shader(IShader* shader) {                                                      \
        m_context->Prefix##SetShader(NativeShader<Impl>(shader), nullptr, 0);                                          \
    }                                                                                                                  \
    void DeviceContextImpl::Set##Stage##ShaderSamplers(std::uint32_t start,                                            \
                                                       const std::vector<ISamplerState*>& samplers) {                  \
        const std::vector<ID3D11SamplerState*> natives = NativeSamplers(samplers);                                     \
        m_context->Prefix##SetSamplers(start, static_cast<UINT>(natives.size()), natives.data());                      \
    }                                                                                                                  \
    void DeviceContextImpl::Set##Stage##ShaderResources(std::uint32_t start,                                           \
                                                        const std::vector<IShaderResourceView*>& views) {              \
        const std::vector<ID3D11ShaderResourceView*> natives = NativeViews(views);                                     \
        m_context->Prefix##SetShaderResources(start, static_cast<UINT>(natives.size()), natives.data());               \
    }
// Prefix and class must belong to the same stage. PSSetShader takes an ID3D11PixelShader, so a
// class whose GetNative returns another shader type does not compile.
ZR_STAGE(Vertex, VS, VertexShaderImpl)
ZR_STAGE(Pixel, PS, PixelShaderImpl)
ZR_STAGE(Geometry, GS, GeometryShaderImpl)
ZR_STAGE(Domain, DS, DomainShaderImpl)
ZR_STAGE(Hull, HS, HullShaderImpl)
ZR_STAGE(Compute, CS, ComputeShaderImpl)
#undef ZR_STAGE

void DeviceContextImpl::SetSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) {
    // The same list goes to all six stages, compute included, so a shader finds the sampler in the
    // same slot whichever stage it runs in.
    SetVertexShaderSamplers(start, samplers);
    SetHullShaderSamplers(start, samplers);
    SetDomainShaderSamplers(start, samplers);
    SetGeometryShaderSamplers(start, samplers);
    SetPixelShaderSamplers(start, samplers);
    SetComputeShaderSamplers(start, samplers);
}

void DeviceContextImpl::ClearSamplers(std::uint32_t start, std::uint32_t count) {
    // A D3D11 stage has 16 sampler slots, so the count is cut there. A caller can ask for
    // 0xFFFFFFFF from slot 0 to clear them all, and the list still holds just 16 nulls.
    SetSamplers(start, std::vector<ISamplerState*>(std::min<std::uint32_t>(count, 16), nullptr));
}

void DeviceContextImpl::SetShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) {
    SetVertexShaderResources(start, views);
    SetHullShaderResources(start, views);
    SetDomainShaderResources(start, views);
    SetGeometryShaderResources(start, views);
    SetPixelShaderResources(start, views);
    SetComputeShaderResources(start, views);
}

void DeviceContextImpl::ClearShaderResources(std::uint32_t start, std::uint32_t count) {
    // The same cut at the 128 resource slots of a stage: a count of 500 from slot 0 becomes 128
    // null views.
    SetShaderResources(start, std::vector<IShaderResourceView*>(std::min<std::uint32_t>(count, 128), nullptr));
}

// Sets the five graphics stages and leaves the compute shader alone. A null from one of the
// getters switches that stage off, so a shader from an earlier group does not stay active.
void DeviceContextImpl::SetShaderGroup(IShaderGroup* group) {
    auto* shaders = Core::PtrCast<ShaderGroupImpl>(group);
    SetVertexShader(shaders->GetVertexShader());
    SetGeometryShader(shaders->GetGeometryShader());
    SetHullShader(shaders->GetHullShader());
    SetDomainShader(shaders->GetDomainShader());
    SetPixelShader(shaders->GetPixelShader());
}

void DeviceContextImpl::SetInputLayout(IInputLayout* layout) {
    m_context->IASetInputLayout(Core::PtrCast<InputLayout>(layout)->GetNative());
}

// Entry i goes to input slot i, from slot 0 up. Slots past the end of the list keep their buffers:
// two bindings set after three leave slot 2 as it was. An empty list changes nothing.
void DeviceContextImpl::SetVertexBuffers(const std::vector<VertexBufferBinding>& bindings) {
    if (bindings.empty())
        return;
    std::vector<ID3D11Buffer*> buffers;
    std::vector<UINT> strides;
    std::vector<UINT> offsets;
    for (const VertexBufferBinding& binding : bindings) {
        buffers.push_back(Core::PtrCast<BufferImpl>(binding.Buffer)->GetNative());
        strides.push_back(binding.Stride);
        offsets.push_back(binding.Offset);
    }
    m_context->IASetVertexBuffers(0, static_cast<UINT>(buffers.size()), buffers.data(), strides.data(), offsets.data());
}

// Puts the same buffers into slots 0 and up of all six stages. An empty list leaves the bindings
// alone and does not clear them.
void DeviceContextImpl::SetConstantsBuffers(const std::vector<IBuffer*>& buffers) {
    if (buffers.empty())
        return;
    std::vector<ID3D11Buffer*> natives;
    for (IBuffer* buffer : buffers) {
        ID3D11Buffer* native = Core::PtrCast<BufferImpl>(buffer)->GetNative();
        // Checked for the whole list before the first bind, so one buffer without a native object
        // stops the call with no stage changed.
        if (native == nullptr)
            GraphicsHelpers::Fail("Graphics::D3D11::impl::DeviceContextImpl::SetConstantsBuffers",
                                  "ConstantsBuffers needs to be initialized!");
        natives.push_back(native);
    }
    const auto count = static_cast<UINT>(natives.size());
    m_context->VSSetConstantBuffers(0, count, natives.data());
    m_context->PSSetConstantBuffers(0, count, natives.data());
    m_context->GSSetConstantBuffers(0, count, natives.data());
    m_context->HSSetConstantBuffers(0, count, natives.data());
    m_context->DSSetConstantBuffers(0, count, natives.data());
    m_context->CSSetConstantBuffers(0, count, natives.data());
}

void DeviceContextImpl::SetIndexBuffer(IBuffer* buffer) {
    if (buffer == nullptr) {
        // With no buffer bound the format has no effect; the call just needs a valid one.
        m_context->IASetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT, 0);
        return;
    }
    // Indices are read as 32-bit values from offset 0, so the buffer has to hold 4 bytes per
    // index. A buffer of 16-bit indices would be read two at a time.
    m_context->IASetIndexBuffer(Core::PtrCast<BufferImpl>(buffer)->GetNative(), DXGI_FORMAT_R32_UINT, 0);
}

void DeviceContextImpl::SetPrimitiveTopology(PrimitiveTopology topology) {
    // Cast without a mapping, so the values of PrimitiveTopology have to equal those of
    // D3D11_PRIMITIVE_TOPOLOGY.
    m_context->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
}

// An empty draw is dropped here and never reaches the native context. The indexed and instanced
// calls do the same for their own count.
void DeviceContextImpl::Draw(std::uint32_t vertexCount, std::uint32_t startVertex) {
    if (vertexCount == 0)
        return;
    m_context->Draw(vertexCount, startVertex);
}

void DeviceContextImpl::DrawInstanced(std::uint32_t vertexCountPerInstance, std::uint32_t instanceCount,
                                      std::uint32_t startVertex, std::uint32_t startInstance) {
    if (instanceCount == 0)
        return;
    m_context->DrawInstanced(vertexCountPerInstance, instanceCount, startVertex, startInstance);
}

// The base vertex is added to each index after it is read: with baseVertex 100, index 5 fetches
// vertex 105. It is signed, so it can also shift downwards.
void DeviceContextImpl::DrawIndexed(std::uint32_t indexCount, std::uint32_t startIndex, std::int32_t baseVertex) {
    if (indexCount == 0)
        return;
    m_context->DrawIndexed(indexCount, startIndex, baseVertex);
}

void DeviceContextImpl::DrawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                                             std::uint32_t startIndex, std::int32_t baseVertex,
                                             std::uint32_t startInstance) {
    if (instanceCount == 0)
        return;
    // The start instance shifts the per-instance data: 10 instances from start 3 read entries 3 to
    // 12 when the data advances once per instance.
    m_context->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndex, baseVertex, startInstance);
}

// Copies through GDI device contexts, for pairs in which at least one side is a GDI target. The
// compatibility test comes before the first GetDC, so a refusal leaves no device context open.
bool DeviceContextImpl::GdiBlit(IRenderTarget* source, IRenderTarget* destination) {
    if (!source->IsGdiCompatible())
        GraphicsHelpers::Fail("Graphics::D3D11::impl::DeviceContextImpl::CopyRenderTarget",
                              "Source render target must be GDI compatible since destination is GdiRenderTarget!");
    HDC from = nullptr;
    HDC to = nullptr;
    source->GetDC(false, &from);
    destination->GetDC(true, &to);
    const int width = static_cast<int>(destination->GetWidth());
    const int height = static_cast<int>(destination->GetHeight());
    BOOL copied;
    // Equal sizes are copied pixel for pixel; otherwise the whole source is scaled to the whole
    // destination. A source of 800 by 600 is doubled in both directions to fill 1600 by 1200.
    if (source->GetWidth() == destination->GetWidth() && source->GetHeight() == destination->GetHeight())
        copied = BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
    else
        copied = StretchBlt(to, 0, 0, width, height, from, 0, 0, static_cast<int>(source->GetWidth()),
                            static_cast<int>(source->GetHeight()), SRCCOPY);
    // A failed blit is logged and not thrown, so both device contexts are still released below and
    // the caller learns of it through the false result.
    if (!copied) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "BitBlt failed: %d! Reason is probably access to the same HDC from multiple threads!",
                      static_cast<int>(GetLastError()));
        Platform::Logger::Log(Platform::Logger::LevelError,
                              "Graphics::D3D11::impl::DeviceContextImpl::CopyRenderTarget", __FILE__, __LINE__, text);
    }
    destination->ReleaseDC(nullptr);
    // By DXGI's convention a null rectangle marks the whole surface as changed and an empty one
    // marks nothing. The destination was written and the source was only read.
    RECT nothing{0, 0, 0, 0};
    source->ReleaseDC(&nothing);
    return copied != FALSE;
}

// Picks the copy route from the types of both targets. Native D3D11 copies return no result, so
// those routes answer true; false comes from a failed GDI blit. A pair without a route ends in
// Fail.
bool DeviceContextImpl::CopyRenderTarget(IRenderTarget* source, IRenderTarget* destination) {
    Core::CheckNotNull(source);
    Core::CheckNotNull(destination);
    const RenderTargetType from = source->GetType();
    const RenderTargetType to = destination->GetType();
    const bool toGdi = to == RenderTargetType::Software || to == RenderTargetType::GdiPlus;
    if (from == RenderTargetType::Texture) {
        auto* texture = Core::PtrCast<TextureRenderTargetImpl>(source);
        if (to == RenderTargetType::Texture) {
            auto* target = Core::PtrCast<TextureRenderTargetImpl>(destination);
            // Native calls take the destination first, the reverse of this method. Equal sample
            // counts need a plain copy, while several samples going into one need a resolve: 4 to
            // 4 takes the first branch, 4 to 1 the second.
            if (!source->IsMultisampled() || destination->IsMultisampled())
                m_context->CopyResource(target->GetTexture(), texture->GetTexture());
            else
                m_context->ResolveSubresource(target->GetTexture(), 0, texture->GetTexture(), 0,
                                              target->GetNativeDescription().Format);
        } else if (to == RenderTargetType::Dxgi) {
            Held<ID3D11Texture2D> surface{SurfaceTexture(destination)};
            if (!source->IsMultisampled()) {
                m_context->CopyResource(surface.Pointer, texture->GetTexture());
            } else {
                // The format for the resolve is read from the back buffer itself, as the DXGI
                // target is known here just by its surface.
                D3D11_TEXTURE2D_DESC desc{};
                surface.Pointer->GetDesc(&desc);
                m_context->ResolveSubresource(surface.Pointer, 0, texture->GetTexture(), 0, desc.Format);
            }
        } else if (toGdi) {
            return GdiBlit(source, destination);
        } else {
            GraphicsHelpers::Fail(
                "Graphics::D3D11::impl::DeviceContextImpl::CopyRenderTarget",
                "Unsupported destination render target implementation! Must be either Texture2D, Dxgi, Gdi or GdiPlus");
        }
        return true;
    }
    if (from == RenderTargetType::Dxgi) {
        if (to == RenderTargetType::Texture) {
            Held<ID3D11Texture2D> surface{SurfaceTexture(source)};
            m_context->CopyResource(Core::PtrCast<TextureRenderTargetImpl>(destination)->GetTexture(), surface.Pointer);
        } else if (to == RenderTargetType::Dxgi) {
            Held<ID3D11Texture2D> fromSurface{SurfaceTexture(source)};
            Held<ID3D11Texture2D> toSurface{SurfaceTexture(destination)};
            m_context->CopyResource(toSurface.Pointer, fromSurface.Pointer);
        } else if (toGdi) {
            return GdiBlit(source, destination);
        } else {
            GraphicsHelpers::Fail("Graphics::D3D11::impl::DeviceContextImpl::CopyRenderTarget",
                                  "Unsupported destination render target implementation!");
        }
        return true;
    }
    // Software and GdiPlus sources have no D3D11 texture to copy from, so GDI does the work
    // whatever the destination type.
    if (from == RenderTargetType::Software || from == RenderTargetType::GdiPlus)
        return GdiBlit(source, destination);
    GraphicsHelpers::Fail("Graphics::D3D11::impl::DeviceContextImpl::CopyRenderTarget",
                          "Unsupported source render target implementation!");
}

namespace {

[[noreturn]] void CopyNotSupported(const char* function) {
    GraphicsHelpers::Fail(function, "Resource copy is not supported.");
}

} // namespace

// Copies one whole subresource to the position x, y, z in the destination. Both sides must be
// Texture2DImpl.
void DeviceContextImpl::CopySubresourceRegion(IResource* source, std::uint32_t sourceSubresource,
                                              IResource* destination, std::uint32_t destinationSubresource,
                                              std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // dynamic_cast turns a null argument and a resource of another kind into null alike, so one
    // test covers both.
    auto* from = dynamic_cast<Texture2DImpl*>(source);
    auto* to = dynamic_cast<Texture2DImpl*>(destination);
    if (from == nullptr || to == nullptr)
        CopyNotSupported("Graphics::D3D11::impl::DeviceContextImpl::CopySubresourceRegion");
    m_context->CopySubresourceRegion(to->GetNative(), destinationSubresource, x, y, z, from->GetNative(),
                                     sourceSubresource, nullptr);
}

// Tries the pairs of resource kinds in turn, and the first match does the copy. The casts may all
// fail without harm; a pair that no test accepts, a null argument included, ends in
// CopyNotSupported.
void DeviceContextImpl::CopyResource(IResource* source, IResource* destination) {
    auto* toTexture = dynamic_cast<Texture2DImpl*>(destination);
    auto* fromTexture = dynamic_cast<Texture2DImpl*>(source);
    auto* fromTarget = dynamic_cast<IRenderTarget*>(source);
    auto* toTarget = dynamic_cast<IRenderTarget*>(destination);
    if (toTexture != nullptr && fromTexture != nullptr) {
        m_context->CopyResource(toTexture->GetNative(), fromTexture->GetNative());
        return;
    }
    // The back buffer texture is fetched anew for each copy and released at the end of the block.
    // A reference kept for longer would stop DXGI from resizing the swap chain.
    if (toTexture != nullptr && fromTarget != nullptr && fromTarget->GetType() == RenderTargetType::Dxgi) {
        Held<ID3D11Texture2D> surface{SurfaceTexture(fromTarget)};
        m_context->CopyResource(toTexture->GetNative(), surface.Pointer);
        return;
    }
    if (fromTexture != nullptr && toTarget != nullptr && toTarget->GetType() == RenderTargetType::Dxgi) {
        Held<ID3D11Texture2D> surface{SurfaceTexture(toTarget)};
        m_context->CopyResource(surface.Pointer, fromTexture->GetNative());
        return;
    }
    if (toTexture != nullptr && fromTarget != nullptr && fromTarget->GetType() == RenderTargetType::Texture) {
        m_context->CopyResource(toTexture->GetNative(),
                                Core::PtrCast<TextureRenderTargetImpl>(fromTarget)->GetTexture());
        return;
    }
    // Two render targets go through CopyRenderTarget, which adds the resolve and GDI routes. Its
    // result is dropped here, as this method returns nothing.
    if (toTarget != nullptr && fromTarget != nullptr) {
        CopyRenderTarget(fromTarget, toTarget);
        return;
    }
    CopyNotSupported("Graphics::D3D11::impl::DeviceContextImpl::CopyResource");
}

void DeviceContextImpl::ResolveResource(IResource* source, IResource* destination) {
    auto* from = dynamic_cast<Texture2DImpl*>(source);
    auto* to = dynamic_cast<Texture2DImpl*>(destination);
    if (from == nullptr || to == nullptr)
        CopyNotSupported("Graphics::D3D11::impl::DeviceContextImpl::ResolveResource");
    // Resolves subresource 0 into subresource 0, so other mip levels and array slices stay as they
    // are. D3D11 requires a multisampled source and a single-sampled destination.
    m_context->ResolveSubresource(to->GetNative(), 0, from->GetNative(), 0, to->GetNativeDescription().Format);
}

// The GPU's copy of a target cannot be read by the CPU directly, so the pixels go through a
// staging texture. The device must be the one behind this context, since D3D11 does not copy
// between devices.
void DeviceContextImpl::SaveRenderTargetToFile(IGraphicsDevice* device, IRenderTarget* target, const char* path) {
    Core::CheckNotNull(target);
    // Size and format repeat those of the target, as CopyResource demands. D3D11 allows a staging
    // texture no bind flags, hence the 0 between usage and CPU access.
    const D3D11_TEXTURE2D_DESC desc{target->GetWidth(),
                                    target->GetHeight(),
                                    1,
                                    1,
                                    static_cast<DXGI_FORMAT>(target->GetFormat()),
                                    {1, 0},
                                    D3D11_USAGE_STAGING,
                                    0,
                                    D3D11_CPU_ACCESS_READ,
                                    0};
    // Adopt takes over the reference that new created, so the texture is freed on leaving the
    // method, also when the copy or the save throws.
    Core::Ptr<Texture2DImpl> staging = Core::Ptr<Texture2DImpl>::Adopt(new Texture2DImpl(NativeDeviceOf(device), desc));
    CopyResource(target, staging.GetRaw());
    staging->SaveToFile(path);
}

// Null is refused, but a query of another implementation is passed over in silence. EndQuery and
// GetQueryData treat their argument in the same way.
void DeviceContextImpl::BeginQuery(IQuery* query) {
    auto* ours = dynamic_cast<Graphics::impl::QueryD3DImpl*>(Required(query));
    if (ours == nullptr)
        return;
    ID3D11Query* native = nullptr;
    // GetNative hands out a reference through the out pointer, which is why a Release follows the
    // call.
    ours->GetNative(&native);
    m_context->Begin(native);
    native->Release();
}

void DeviceContextImpl::EndQuery(IQuery* query) {
    auto* ours = dynamic_cast<Graphics::impl::QueryD3DImpl*>(Required(query));
    if (ours == nullptr)
        return;
    ID3D11Query* native = nullptr;
    ours->GetNative(&native);
    m_context->End(native);
    native->Release();
}

// Blocks until the GPU has the answer, so the query must have been ended with EndQuery first.
// Asking right after that can stall the CPU; asking some frames later usually costs little.
QueryData DeviceContextImpl::GetQueryData(IQuery* query) {
    auto* ours = dynamic_cast<Graphics::impl::QueryD3DImpl*>(Required(query));
    if (ours == nullptr)
        return {0, false};
    const QueryKind kind = ours->GetKind();
    // Kind 0 delivers one 64-bit value and kind 1 a frequency with a disjoint flag. The code below
    // knows no other layouts, so other kinds get a zero answer without a wait.
    if (kind != 0 && kind != 1)
        return {0, false};
    ID3D11Query* native = nullptr;
    ours->GetNative(&native);
    // The wait below can leave by an exception, so the release is tied to the scope here, unlike
    // in BeginQuery and EndQuery.
    Held<ID3D11Query> held{native};
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT pair{};
    std::uint64_t value = 0;
    // GetData writes straight into the matching local. Pointer and size have to be chosen by the
    // same test, since D3D11 checks the size against the query type.
    void* data = kind == 0 ? static_cast<void*>(&value) : static_cast<void*>(&pair);
    const UINT size = kind == 0 ? sizeof value : sizeof pair;
    HRESULT result;
    // Wait for the answer; a failing device ends the wait with its error.
    while ((result = m_context->GetData(native, data, size, 0)) != S_OK)
        GraphicsHelpers::ThrowIfFailed(result);
    GraphicsHelpers::ThrowIfFailed(m_context->GetData(native, data, size, 0));
    if (kind == 0)
        return {value, false};
    // The frequency takes the place of the value: 10000000 ticks per second without a break gives
    // {10000000, false}. True means that the counter was disturbed, so timestamps from that span
    // should not be compared.
    return {pair.Frequency, pair.Disjoint != 0};
}

} // namespace Graphics::D3D11::impl
