/*
 * Defines the abstract layer between drawing code and the rendering back ends. An
 * IGraphicsInfrastructure lists adapters and creates devices and swap chains; a device creates
 * buffers, textures, shaders, states and views; a device context binds those and issues draws and
 * copies; a swap chain presents its render target. Creation calls mostly return a bool and hand
 * the object back through a pointer argument, so the result must be checked before the object is
 * used. The description structs carry the settings in, with defaults that work as a starting
 * point.
 */
#pragma once

// The interfaces through which every rendering back end is reached, with the description
// records and enumerations that travel through them. Callers reach operations by their
// order: keep it.

#include <Core/IObject.h>
#include <Outside/Direct3D/D3D12.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Graphics {

// Pixel formats are DXGI format numbers (28 R8G8B8A8_UNORM, 87 B8G8R8A8_UNORM, 41 R32_FLOAT...).
using PixelFormat = std::uint32_t;
inline constexpr PixelFormat FormatR8G8B8A8 = 28;
inline constexpr PixelFormat FormatB8G8R8A8 = 87;

// Matches D3D11_USAGE number for number. In Direct3D 11 immutable resources need their data at
// creation, dynamic ones are written by the CPU, and staging ones serve only for copying and
// reading back.
enum class Usage : std::uint32_t { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

// These are the layer's own bits, not Direct3D's, which are 0x10000 for write and 0x20000 for
// read, so they need converting. Being an unscoped enum, write | read gives an integer and needs a
// cast back.
enum CpuAccessFlags : std::uint32_t { CpuAccessNone = 0, CpuAccessWrite = 1, CpuAccessRead = 2 };

struct Texture2DDescription {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t MipLevels = 1;
    std::uint32_t ArraySize = 1;
    PixelFormat Format = FormatB8G8R8A8;
    // The field has the same name as its type, hence the qualified Graphics::Usage. In the
    // initialiser, a name before :: is looked up among types and namespaces only, so
    // Usage::Default still finds the enum.
    Graphics::Usage Usage = Usage::Default;
    CpuAccessFlags CpuAccess = CpuAccessNone;
};

// Direct3D 11's filter list in its order: four groups of nine (plain, comparison, minimum,
// maximum), each the eight min/mag/mip point-linear combinations and then anisotropic.
using TextureFilter = std::uint32_t;

// Starts at 1 like D3D11_TEXTURE_ADDRESS_MODE, so a zero-filled description holds no valid mode.
enum class TextureAddressMode : std::uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };

// Starts at 0 where Direct3D 11 starts at 1, so a plain cast would select the function before the
// intended one. LessEqual is 3 here and 4 there.
enum class ComparisonFunc : std::uint32_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7,
};

struct SamplerDescription {
    // Zero is the plain filter with point sampling for minification, magnification and mips. With
    // nine filters to a group, the anisotropic ones are 8, 17, 26 and 35.
    TextureFilter Filter = 0;
    TextureAddressMode AddressU = TextureAddressMode::Clamp;
    TextureAddressMode AddressV = TextureAddressMode::Clamp;
    TextureAddressMode AddressW = TextureAddressMode::Clamp;
    float MipLodBias = 0.0f;
    // Has an effect only with an anisotropic filter.
    std::uint32_t MaxAnisotropy = 1;
    // Consulted only by the comparison filters, so the default does no harm to ordinary sampling.
    ComparisonFunc Comparison = ComparisonFunc::Never;
    float BorderColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float MinLod = 0.0f;
    // The largest finite float, which leaves the mip range open at the top. Zero here would hold
    // sampling to the most detailed level.
    float MaxLod = 3.402823466e+38f;
};

// Names a sample pattern and not a numeric quality level; the Direct3D 11 helper turns Standard
// and Center into that API's special values 0xFFFFFFFF and 0xFFFFFFFE.
enum class SampleQuality : std::uint32_t { None = 0, Standard = 1, Center = 2 };

struct SwapChainDescription {
    // With a default for each argument this is also the default constructor, and as it isn't
    // explicit, a bare width converts to a description. The arguments put the size before the
    // format while the fields put the format first.
    SwapChainDescription(std::uint32_t width = 10, std::uint32_t height = 10, PixelFormat format = FormatR8G8B8A8,
                         std::uint32_t sampleCount = 1, SampleQuality quality = SampleQuality::None) noexcept
        : Format(format), Width(width), Height(height), SampleCount(sampleCount), Quality(quality) {}
    PixelFormat Format;
    std::uint32_t Width;
    std::uint32_t Height;
    std::uint32_t SampleCount;
    SampleQuality Quality;
    // No constructor argument reaches it, so it stays 0 unless assigned afterwards.
    std::uint32_t Reserved = 0;
};

// 1 a hardware adapter, 2 a software one (the basic render driver, WARP); as a preference 0 is any.
enum class AdapterType : std::uint32_t { Any = 0, Hardware = 1, Software = 2 };

// 0 timestamp, 1 timestamp-disjoint, anything else an event query.
using QueryKind = std::uint32_t;

enum class DeviceFeature : std::uint32_t {
    Doubles = 0,
    ConcurrentCreates = 1,
    CommandLists = 2,
    ComputeShadersOnD3D10 = 3,
};

// Device creation: 1 asks for the debug layer.
inline constexpr std::uint32_t DebugModeOn = 1;

// The interfaces name one another in their signatures, so these have to be known before their
// definitions.
struct ISwapChain;
struct IDeviceContext;
struct IGraphicsDevice;

struct IGraphicsAdapter : Core::IObject {
    virtual const wchar_t* GetDescription() = 0;
    virtual std::uint32_t GetVendorId() = 0;
    virtual std::uint32_t GetDeviceId() = 0;
    virtual std::uint32_t GetSubSysId() = 0;
    virtual std::uint32_t GetRevision() = 0;
    virtual std::size_t GetDedicatedVideoMemory() = 0;
    virtual std::size_t GetDedicatedSystemMemory() = 0;
    virtual std::size_t GetSharedSystemMemory() = 0;
    // A LUID identifies the adapter only until the system restarts, so compare it within a session
    // and don't store it.
    virtual std::uint64_t GetAdapterLuid() = 0;
    virtual AdapterType GetAdapterType() = 0;
};

// The entry point of the layer: pick an adapter or a preference, create a device, then create a
// swap chain for a window.
struct IGraphicsInfrastructure : Core::IObject {
    virtual std::uint32_t GetAdapterCount() = 0;
    // The index is signed although GetAdapterCount is unsigned, so a loop over the adapters needs
    // a cast on one side.
    virtual IGraphicsAdapter* GetAdapter(std::int32_t index) = 0;
    // Takes a kind of adapter and leaves the choice to the infrastructure, while
    // CreateGraphicsDeviceOnAdapter takes the adapter itself. Pass DebugModeOn as debugMode for
    // the debug layer.
    virtual bool CreateGraphicsDevice(AdapterType preference, std::uint32_t debugMode, bool onD3D12,
                                      IGraphicsDevice** device) = 0;
    virtual bool CreateGraphicsDeviceOnAdapter(IGraphicsAdapter* adapter, std::uint32_t debugMode, bool onD3D12,
                                               IGraphicsDevice** device) = 0;
    virtual bool CreateGdiSwapChain(void* window, const SwapChainDescription& description, ISwapChain** swapChain) = 0;
    virtual bool CreateGdiPlusSwapChain(void* window, const SwapChainDescription& description,
                                        ISwapChain** swapChain) = 0;
    virtual bool CreateDxgiSwapChain(IGraphicsDevice* device, void* window, const SwapChainDescription& description,
                                     bool gdiCompatible, ISwapChain** swapChain) = 0;
    // An OpenGL context is tied to a window's device context, so device, context and swap chain
    // come out of one call. The DXGI route instead creates the device first and passes it to
    // CreateDxgiSwapChain.
    virtual bool CreateOpenGLDevice(void* window, const SwapChainDescription& description, std::uint32_t flag,
                                    IGraphicsDevice** device, IDeviceContext** context, ISwapChain** swapChain) = 0;
    virtual IGraphicsAdapter* GetAdapterUI() = 0;
};

// Created by the device with a fixed kind, issued through BeginQuery and EndQuery, and read later
// with GetQueryData.
struct IQuery : Core::IObject {
    // The native query with a new reference.
    virtual void GetNative(ID3D11Query** query) = 0;
    virtual QueryKind GetKind() = 0;
};

// Adds nothing of its own. It is the common base that lets copies and view creation accept
// textures, render targets and depth buffers alike.
struct IResource : Core::IObject {};

struct ITexture2D : IResource {
    virtual std::uint32_t GetWidth() = 0;
    virtual std::uint32_t GetHeight() = 0;
    virtual const Texture2DDescription* GetDescription() = 0;
    // In Direct3D's numbering a subresource is mip + slice * mip levels: mip 1 of slice 2 in a
    // texture with 4 levels is 1 + 2 * 4 = 9.
    virtual bool SetData(IDeviceContext* context, const void* data, std::size_t length, std::uint32_t subresource) = 0;
    virtual bool SaveToFile(const char* path) = 0;
};

struct IShaderResourceView : Core::IObject {
    // Needs a context because the smaller levels are made by commands on the GPU, from the top
    // level. Call it after that level has been written.
    virtual void GenerateMips(IDeviceContext* context) = 0;
    virtual ID3D11ShaderResourceView* GetNative() = 0;
};

// A read-write view of a texture for compute shaders; a handle without operations of its own.
struct IUnorderedAccessView : Core::IObject {};

// Pipeline states; their operations come with the pipeline objects.
struct IState : Core::IObject {};

struct ISamplerState : IState {
    virtual const SamplerDescription* GetDescription() = 0;
};

// One handle type serves all stages, so the compiler accepts a pixel shader in SetVertexShader.
// The caller has to keep track of which stage a shader was made for.
struct IShader : Core::IObject {};
struct IShaderGroup : Core::IObject {};

struct IDeviceContext;

enum class RenderTargetType : std::uint32_t { Dxgi = 0, Software = 1, GdiPlus = 2, Texture = 3 };

// A surface to draw into: a window's GDI bitmap or GDI+ graphics, a swap chain's back buffer
// or a texture. One GDI device context at a time may be out per target.
struct IRenderTarget : IResource {
    // After a successful call, pair it with ReleaseDC before asking again, since only one may be
    // out for a target.
    virtual bool GetDC(bool discard, HDC* dc) = 0;
    // Null: the whole surface changed.
    virtual void ReleaseDC(RECT* dirty) = 0;
    // For a DXGI back buffer, views and other references to the old buffers must be released
    // first, or DXGI refuses the resize.
    virtual void ResizeBuffers(std::uint32_t width, std::uint32_t height) = 0;
    virtual RenderTargetType GetType() = 0;
    virtual std::uint32_t GetWidth() = 0;
    virtual std::uint32_t GetHeight() = 0;
    virtual PixelFormat GetFormat() = 0;
    virtual bool IsGdiCompatible() = 0;
    virtual bool IsMultisampled() = 0;
};
// Handles that the device context unwraps.
struct IRenderTargetView : Core::IObject {};
// Being a resource it can be copied, but CreateDepthStencilView asks for this type and not for any
// resource.
struct IDepthStencilBuffer : IResource {};
struct IDepthStencilView : Core::IObject {};
struct IBuffer : Core::IObject {
    // The offset comes before the size and both are 32-bit integers, so swapping them compiles.
    // The overload below leaves the offset out.
    virtual bool SetData(IDeviceContext* context, const void* data, std::uint32_t offset, std::uint32_t size) = 0;
    virtual bool SetData(IDeviceContext* context, const void* data, std::uint32_t size) = 0;
};
// A handle the device context binds.
struct IInputLayout : Core::IObject {};

// FillMode and CullMode carry Direct3D 11's own numbers, which is why they don't begin at 0.
enum class FillMode : std::uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : std::uint32_t { None = 1, Front = 2, Back = 3 };
// Zero stops depth writes only; the depth test still runs, which suits transparent surfaces drawn
// after opaque ones.
enum class DepthWriteMask : std::uint32_t { Zero = 0, All = 1 };
// Counts from 0 while Direct3D 11 counts from 1: SrcAlpha is 4 here and 5 there. The blend and
// stencil operations below are shifted by one in the same way.
enum class Blend : std::uint32_t {
    Zero = 0,
    One = 1,
    SrcColor = 2,
    InvSrcColor = 3,
    SrcAlpha = 4,
    InvSrcAlpha = 5,
    DestAlpha = 6,
    InvDestAlpha = 7,
    DestColor = 8,
    InvDestColor = 9,
};
// Subtract is source minus destination and RevSubtract the reverse. Min and Max ignore the blend
// factors.
enum class BlendOperation : std::uint32_t { Add = 0, Subtract = 1, RevSubtract = 2, Min = 3, Max = 4 };
// The Sat forms stop at the ends of the 8-bit range, while Incr takes 255 to 0 and Decr takes 0 to
// 255.
enum class StencilOperation : std::uint32_t {
    Keep = 0,
    Zero = 1,
    Replace = 2,
    IncrSat = 3,
    DecrSat = 4,
    Invert = 5,
    Incr = 6,
    Decr = 7,
};
// Direct3D 11's values; the patch lists with n control points are 32 + n.
enum class PrimitiveTopology : std::uint32_t {
    // Patch lists have no names here, so they are cast from the number: three control points make
    // 35.
    Undefined = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    LineListAdjacency = 10,
    LineStripAdjacency = 11,
    TriangleListAdjacency = 12,
    TriangleStripAdjacency = 13,
};
enum class InputElementSemantic : std::uint32_t {
    Position = 0,
    Color = 1,
    Normal = 2,
    TexCoord = 3,
    Binormal = 4,
    BlendIndices = 5,
    BlendWeight = 6,
    PointSize = 7,
    Tangent = 8,
    Index = 9,
};

// Solid fill with back faces culled and depth clipping on, as in Direct3D 11's own defaults.
struct RasterizerDescription {
    Graphics::FillMode FillMode = FillMode::Solid;
    Graphics::CullMode CullMode = CullMode::Back;
    // False makes clockwise triangles the front faces. With back faces culled, a mesh wound the
    // other way disappears unless this is set.
    bool FrontCounterClockwise = false;
    std::int32_t DepthBias = 0;
    float DepthBiasClamp = 0.0f;
    float SlopeScaledDepthBias = 0.0f;
    bool DepthClipEnable = true;
    bool ScissorEnable = false;
    bool MultisampleEnable = false;
    bool AntialiasedLineEnable = false;
};
// The defaults pass the test and keep the stored value in all cases, so enabling the stencil
// without further settings changes nothing.
struct StencilOperationDescription {
    StencilOperation StencilFailOp = StencilOperation::Keep;
    StencilOperation StencilDepthFailOp = StencilOperation::Keep;
    StencilOperation StencilPassOp = StencilOperation::Keep;
    ComparisonFunc StencilFunc = ComparisonFunc::Always;
};
struct DepthStencilDescription {
    bool DepthEnable = true;
    Graphics::DepthWriteMask DepthWriteMask = DepthWriteMask::All;
    // Greater, where Direct3D 11 itself defaults to Less. The larger depth wins, so the buffer has
    // to be cleared to 0; after a clear to 1 no fragment in the range 0 to 1 could pass.
    ComparisonFunc DepthFunc = ComparisonFunc::Greater;
    bool StencilEnable = false;
    // 255 lets all eight stencil bits take part. A narrower mask lets separate passes share the
    // buffer.
    std::uint8_t StencilReadMask = 255;
    std::uint8_t StencilWriteMask = 255;
    StencilOperationDescription FrontFace;
    StencilOperationDescription BackFace;
};
// One render target.
struct BlendDescription {
    bool BlendEnable = false;
    // One and Zero make the source replace the destination. Usual transparency takes SrcAlpha and
    // InvSrcAlpha: an alpha of 0.25 gives 0.25 of the source plus 0.75 of the destination.
    Blend SrcBlend = Blend::One;
    Blend DestBlend = Blend::Zero;
    BlendOperation BlendOp = BlendOperation::Add;
    Blend SrcBlendAlpha = Blend::One;
    Blend DestBlendAlpha = Blend::Zero;
    BlendOperation BlendOpAlpha = BlendOperation::Add;
    // The four lowest bits stand for red, green, blue and alpha, 1 + 2 + 4 + 8 = 15. Clearing the
    // highest of them, which leaves 7, protects the alpha channel.
    std::uint8_t RenderTargetWriteMask = 15;
    bool AlphaToCoverageEnable = false;
};

struct IRasterizerState : IState {
    virtual const RasterizerDescription* GetDescription() = 0;
};
struct IDepthStencilState : IState {
    virtual const DepthStencilDescription* GetDescription() = 0;
};
struct IBlendState : IState {
    virtual const BlendDescription* GetDescription() = 0;
};

// Single bits meant to be combined, so a new flag must take the next free bit.
enum class ClearFlags : std::uint32_t { Depth = 1, Stencil = 2 };
// A scoped enum has no | of its own. Depth | Stencil gives 3, which has no enumerator but is a
// valid value because the underlying type is fixed.
constexpr ClearFlags operator|(ClearFlags a, ClearFlags b) noexcept {
    return static_cast<ClearFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

struct VertexBufferBinding {
    // A raw pointer without a reference of its own, so the buffer must stay alive at least until
    // the binding has been handed over.
    IBuffer* Buffer = nullptr;
    std::uint32_t Stride = 0; // bytes
    std::uint32_t Offset = 0; // bytes
};

// Borrowed from the context's own references.
struct RenderTargetBinding {
    // To restore these views after another SetRenderTargets, take references first, because the
    // context's own may be the last ones.
    std::vector<IRenderTargetView*> RenderTargets;
    // Null when no depth buffer is bound.
    IDepthStencilView* DepthStencil = nullptr;
};

// An elapsed time is the difference of two timestamps divided by the tick frequency: 25,000 ticks
// at 25,000,000 per second are 1 ms. Discard it when Disjoint is set, since the clock wasn't
// steady between the two.
struct QueryData {
    std::uint64_t Value = 0;
    bool Disjoint = false;
};

struct ICommandList : Core::IObject {
    // Drops the recorded commands.
    virtual void Clear() = 0;
};

// Everything drawing does goes through a device context. Copy operations take the source
// first and the destination second.
struct IDeviceContext : virtual Core::IObject {
    virtual bool IsDeferred() = 0;
    virtual void Begin() = 0;
    virtual void End() = 0;
    virtual void Flush() = 0;
    // Hands out the recorded commands as a list, which ExecuteCommands then plays; DiscardCommands
    // drops them instead. This recording belongs to deferred contexts, which IsDeferred tells
    // apart.
    virtual void StoreCommands(ICommandList** list) = 0;
    virtual void DiscardCommands() = 0;
    virtual void ExecuteCommands(ICommandList* list) = 0;
    virtual void ClearState() = 0;
    virtual void ClearRenderTargetView(IRenderTargetView* view, float r, float g, float b, float a) = 0;
    virtual void ClearDepthStencilView(IDepthStencilView* view, ClearFlags flags, float depth,
                                       std::uint8_t stencil) = 0;
    virtual void SetBlendState(IBlendState* state) = 0;
    // The reference is what the stencil test compares with and what Replace writes. It is passed
    // here and not stored in the state, so one state can serve several values.
    virtual void SetDepthStencilState(IDepthStencilState* state, std::uint32_t stencilReference) = 0;
    virtual void SetRasterizerState(IRasterizerState* state) = 0;
    // Lets a pass keep the current state and set it back when it is done, as GetRenderTargets does
    // for the targets.
    virtual void GetRasterizerState(IRasterizerState** state) = 0;
    virtual void SetViewport(float x, float y, float width, float height, float minimumDepth, float maximumDepth) = 0;
    virtual void SetRenderTargets(const std::vector<IRenderTargetView*>& views, IDepthStencilView* depthStencil) = 0;
    virtual RenderTargetBinding GetRenderTargets() = 0;
    virtual void SetVertexShader(IShader* shader) = 0;
    // The first sampler goes to slot start and the rest follow: three samplers from start 2 fill
    // slots 2, 3 and 4. The other calls that take a start slot and a list count the same way.
    virtual void SetVertexShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) = 0;
    virtual void SetVertexShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) = 0;
    virtual void SetPixelShader(IShader* shader) = 0;
    virtual void SetPixelShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) = 0;
    virtual void SetPixelShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) = 0;
    virtual void SetGeometryShader(IShader* shader) = 0;
    virtual void SetGeometryShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) = 0;
    virtual void SetGeometryShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) = 0;
    virtual void SetDomainShader(IShader* shader) = 0;
    virtual void SetDomainShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) = 0;
    virtual void SetDomainShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) = 0;
    virtual void SetHullShader(IShader* shader) = 0;
    virtual void SetHullShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) = 0;
    virtual void SetHullShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) = 0;
    virtual void SetComputeShader(IShader* shader) = 0;
    virtual void SetComputeShaderSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) = 0;
    virtual void SetComputeShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) = 0;
    // Names no stage, unlike the setters above; the same goes for SetShaderResources and the
    // matching clear calls.
    virtual void SetSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) = 0;
    virtual void ClearSamplers(std::uint32_t start, std::uint32_t count) = 0;
    virtual void SetShaderResources(std::uint32_t start, const std::vector<IShaderResourceView*>& views) = 0;
    // Unbind a texture before rendering into it: Direct3D 11 does not allow a resource to be read
    // and written by the pipeline at once.
    virtual void ClearShaderResources(std::uint32_t start, std::uint32_t count) = 0;
    virtual void SetShaderGroup(IShaderGroup* group) = 0;
    virtual void SetInputLayout(IInputLayout* layout) = 0;
    // Takes the whole list with no start slot, so the position in the vector is what identifies a
    // buffer.
    virtual void SetVertexBuffers(const std::vector<VertexBufferBinding>& bindings) = 0;
    virtual void SetConstantsBuffers(const std::vector<IBuffer*>& buffers) = 0;
    // No index format is passed, so the caller can't choose the index width at this point.
    virtual void SetIndexBuffer(IBuffer* buffer) = 0;
    virtual void SetPrimitiveTopology(PrimitiveTopology topology) = 0;
    virtual void Draw(std::uint32_t vertexCount, std::uint32_t startVertex) = 0;
    virtual void DrawInstanced(std::uint32_t vertexCountPerInstance, std::uint32_t instanceCount,
                               std::uint32_t startVertex, std::uint32_t startInstance) = 0;
    // baseVertex is added to each index after it is read, so index 5 with a base of 100 fetches
    // vertex 105. It is signed and may be negative.
    virtual void DrawIndexed(std::uint32_t indexCount, std::uint32_t startIndex, std::int32_t baseVertex) = 0;
    virtual void DrawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                                      std::uint32_t startIndex, std::int32_t baseVertex,
                                      std::uint32_t startInstance) = 0;
    // The order of source and destination is the reverse of Direct3D 11's own copy calls, which
    // matters when moving code between the two.
    virtual bool CopyRenderTarget(IRenderTarget* source, IRenderTarget* destination) = 0;
    // x, y and z give the corner in the destination. There is no source box, so the source
    // subresource is copied as a whole.
    virtual void CopySubresourceRegion(IResource* source, std::uint32_t sourceSubresource, IResource* destination,
                                       std::uint32_t destinationSubresource, std::uint32_t x, std::uint32_t y,
                                       std::uint32_t z) = 0;
    virtual void CopyResource(IResource* source, IResource* destination) = 0;
    // Averages a multisampled source into a single-sampled destination, which is needed before
    // such an image can be shown or saved.
    virtual void ResolveResource(IResource* source, IResource* destination) = 0;
    virtual void SaveRenderTargetToFile(IGraphicsDevice* device, IRenderTarget* target, const char* path) = 0;
    // In Direct3D 11 a timestamp or an event is marked by the end call alone; a begin belongs to
    // queries that span a range, such as the disjoint one.
    virtual void BeginQuery(IQuery* query) = 0;
    virtual void EndQuery(IQuery* query) = 0;
    virtual QueryData GetQueryData(IQuery* query) = 0;
};

// Derives virtually from IObject, as the context and device interfaces do, so a class that
// implements several of them has a single IObject base. The price is that static_cast can't go
// from IObject down to them.
struct ISwapChain : virtual Core::IObject {
    virtual bool Present() = 0;
    virtual bool GetRenderTarget(IRenderTarget** target) = 0;
    virtual void Resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual const SwapChainDescription* GetDescription() = 0;
};

struct IGraphicsDevice : virtual Core::IObject {
    virtual bool CreateDeferedDeviceContext(IDeviceContext** context) = 0;
    virtual bool GetImmediateDeviceContext(IDeviceContext** context) = 0;
    virtual std::uint32_t GetDeviceKind() = 0;
    // The data fills the buffer at creation. An immutable buffer has no later chance to receive
    // any, so it must be given here.
    virtual bool CreateVertexBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data,
                                    std::size_t length, IBuffer** buffer) = 0;
    virtual bool CreateIndexBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data,
                                   std::size_t length, IBuffer** buffer) = 0;
    // Direct3D 11 wants the length to be a multiple of 16, which is why the constant blocks in C++
    // end in padding.
    virtual bool CreateConstantBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data,
                                      std::size_t length, IBuffer** buffer) = 0;
    virtual bool CreateInputLayout(IInputLayout** layout) = 0;
    virtual bool CreateTexture2D(const Texture2DDescription& description, ITexture2D** texture) = 0;
    virtual bool CreateSampler(const SamplerDescription& description, ISamplerState** sampler) = 0;
    // The FromSource calls take shader text as a zero-terminated string, while the overloads with
    // a byte vector below take compiled code.
    virtual bool CreateVertexShaderFromSource(const char* source, IShader** shader) = 0;
    virtual bool CreateGeometryShaderFromSource(const char* source, IShader** shader) = 0;
    virtual bool CreateComputeShaderFromSource(const char* source, IShader** shader) = 0;
    virtual bool CreatePixelShaderFromSource(const char* source, IShader** shader) = 0;
    virtual bool CreatePixelShaderFromSourceAlt(const char* source, IShader** shader) = 0;
    virtual bool CreateHullShaderFromSource(const char* source, IShader** shader) = 0;
    virtual bool CreateHullShaderFromSourceAlt(const char* source, IShader** shader) = 0;
    virtual bool CreateDomainShaderFromSource(const char* source, IShader** shader) = 0;
    virtual bool CreateDomainShaderFromSourceAlt(const char* source, IShader** shader) = 0;
    virtual bool CreateVertexShader(const std::vector<std::uint8_t>& code, IShader** shader) = 0;
    virtual bool CreateComputeShader(const std::vector<std::uint8_t>& code, IShader** shader) = 0;
    virtual bool CreatePixelShader(const std::vector<std::uint8_t>& code, IShader** shader) = 0;
    // The out pointer comes first here and in the depth buffer and query calls, unlike the other
    // creation calls, which put it last.
    virtual bool CreateRenderTarget(IRenderTarget** target, std::uint32_t width, std::uint32_t height) = 0;
    virtual bool CreateRenderTargetEx(IRenderTarget** target, std::uint32_t width, std::uint32_t height,
                                      PixelFormat format, std::uint32_t sampleCount, SampleQuality quality) = 0;
    virtual bool CreateDepthStencilBuffer(IDepthStencilBuffer** buffer, std::uint32_t a, std::uint32_t b,
                                          std::uint32_t c, std::uint32_t d) = 0;
    virtual bool CreateRenderTargetView(IResource* resource, IRenderTargetView** view) = 0;
    virtual bool CreateDepthStencilView(IDepthStencilBuffer* buffer, IDepthStencilView** view) = 0;
    // The format is given separately from the resource, because a view may read the same memory
    // under another compatible format.
    virtual bool CreateShaderResourceView(IResource* resource, const PixelFormat& format,
                                          IShaderResourceView** view) = 0;
    // The handle comes from a resource shared by another device. The result is only an IResource,
    // so the caller has to know what kind it opened.
    virtual bool OpenSharedResource(void* handle, IResource** resource) = 0;
    virtual bool IsDebugDevice() = 0;
    virtual bool IsDeviceIntact() = 0;
    virtual bool IsDeviceRemoved() = 0;
    virtual bool IsFeatureSupported(const DeviceFeature& feature) = 0;
    virtual std::uint32_t GetSupportedMultisampleQuality(std::uint32_t sampleCount, PixelFormat format) = 0;
    virtual IGraphicsAdapter* GetAdapter() = 0;
    virtual std::uint32_t GetFeatureLevel() = 0;
    virtual bool CreateQuery(IQuery** query, QueryKind kind) = 0;
};

// The native objects behind a Direct3D device, without a new reference.
struct ID3DGraphicsDevice : virtual Core::IObject {
    // Add a reference before keeping this beyond the life of the wrapping device, and don't
    // release it otherwise.
    virtual ID3D11Device* GetNativeDevice() = 0;
    virtual ID3D12Device* GetNativeDevice12() = 0;
    virtual IDXGIFactory4* GetNativeFactory() = 0;
    virtual IUnknown* GetNativeAuxiliary() = 0;
};

} // namespace Graphics
