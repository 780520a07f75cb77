/*
 * Creates the Direct3D 11 device, directly or on top of a Direct3D 12 device, and serves as the
 * factory for the objects made from it. Construction picks an adapter, makes the native device and
 * records which adapter was used. The creation methods then share one pattern: check the out
 * pointer, return false if there is no native device, build the wrapper and hand it to the caller.
 * Shaders made from source text take a different path, through a locked cache that lets callers
 * share a compiled shader. Some failures come back as false and others as exceptions, so callers
 * must be ready for both.
 */
#include "GraphicsDeviceImpl.h"

#include "RenderTargetImpl.h"
#include "Resources.h"
#include "Shaders.h"

#include <Graphics/GraphicsHelpers.h>

#include <Core/LogRecord.h>
#include <dx/Prismo.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace Graphics::impl {

namespace {

// Every device creation of the process, one at a time.
std::mutex& CreationMutex() {
    // A function-local static is initialised once even when several threads arrive together, and
    // being shared by all device objects it makes their creations wait for each other.
    static std::mutex mutex;
    return mutex;
}

} // namespace

GraphicsDeviceImpl::GraphicsDeviceImpl(DeviceSynchronizationImpl* sync, IDXGIFactory4* factory,
                                       GraphicsAdapterImpl* adapter, AdapterType preference, std::uint32_t debugMode,
                                       bool onD3D12)
    : m_adapter(adapter), m_sync(sync), m_factory(factory), m_debugMode(debugMode), m_preference(preference),
      m_onD3D12(onD3D12) {
    // The factory is kept as a raw COM pointer, so the object takes a reference of its own here
    // and gives it back in the destructor or in the catch block below.
    if (m_factory != nullptr)
        m_factory->AddRef();
    // When a constructor throws, the destructor of the object does not run. The three raw COM
    // pointers are therefore released by hand here, whereas the smart pointer members are cleaned
    // up by the language.
    try {
        InitializeD3D11Device();
    } catch (...) {
        if (m_device != nullptr)
            m_device->Release();
        if (m_device12 != nullptr)
            m_device12->Release();
        if (m_factory != nullptr)
            m_factory->Release();
        throw;
    }
}

GraphicsDeviceImpl::~GraphicsDeviceImpl() {
    // The cached shaders are dropped first, while the native device is still held. Left to the
    // automatic destruction of members, they would go only after the device reference had been
    // released.
    m_sourceShaders.clear();
    if (m_device != nullptr)
        m_device->Release();
    if (m_device12 != nullptr)
        m_device12->Release();
    if (m_factory != nullptr)
        m_factory->Release();
}

std::uint32_t GraphicsDeviceImpl::CreationFlags(std::uint32_t debugMode) noexcept {
    // BGRA support is requested in both cases; the debug layer is added for exactly one mode
    // value, so other nonzero modes do not turn it on.
    return D3D11_CREATE_DEVICE_BGRA_SUPPORT | (debugMode == DebugModeOn ? D3D11_CREATE_DEVICE_DEBUG : 0u);
}

void GraphicsDeviceImpl::InitializeD3D11Device() {
    // Held until the function returns, so it covers adapter enumeration as well as the creation
    // itself.
    std::lock_guard lock(CreationMutex());
    // Runs once per object: with either device present there is nothing left to do, and going on
    // would overwrite a held pointer.
    if (m_device != nullptr || m_device12 != nullptr)
        return;
    try {
        const UINT flags = CreationFlags(m_debugMode);
        const std::vector<Core::Ptr<GraphicsAdapterImpl>> adapters = GetAdaptersFromDxgi(m_factory);
        // The preference counts only when no adapter was given. The first match in enumeration
        // order wins: with the list hardware, software, hardware and a software preference, the
        // second entry is taken. Without a match the adapter stays empty and the default is used
        // below.
        if (!m_adapter && (m_preference == AdapterType::Hardware || m_preference == AdapterType::Software)) {
            for (const auto& adapter : adapters)
                if (adapter->GetAdapterType() == m_preference) {
                    m_adapter = adapter;
                    break;
                }
        }
        // A null native adapter asks Direct3D for its default one.
        IDXGIAdapter* native = m_adapter ? m_adapter->GetNative() : nullptr;
        if (m_onD3D12) {
            // Created into a local and moved to the member only after the check, so the member is
            // not touched by a failed call.
            ID3D12Device* device12 = nullptr;
            Prismo::Check(D3D12CreateDevice(native, D3D_FEATURE_LEVEL_11_0, ZR_UUIDOF(ID3D12Device),
                                            reinterpret_cast<void**>(&device12)));
            if (m_device12 != nullptr)
                m_device12->Release();
            // Stored before the Direct3D 11 layer is created: if that next step throws, the
            // constructor's catch block finds the pointer in the member and releases it.
            m_device12 = device12;
            // The level is not asked for: the device keeps 0x9300.
            Prismo::Check(
                D3D11On12CreateDevice(m_device12, flags, nullptr, 0, nullptr, 0, 1, &m_device, nullptr, nullptr));
        } else {
            D3D_FEATURE_LEVEL level{};
            // Direct3D 11 rejects an explicit adapter combined with a hardware driver type, so the
            // type must be unknown whenever an adapter is passed. Only the default case, with a
            // null adapter, names the hardware driver.
            Prismo::Check(D3D11CreateDevice(native,
                                            native != nullptr ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE,
                                            nullptr, flags, nullptr, 0, D3D11_SDK_VERSION, &m_device, &level, nullptr));
            m_featureLevel = level;
        }
        // Reached when the default adapter was used. The first enumerated adapter is recorded as
        // the device's adapter, and the list has to be checked first because front() on an empty
        // vector is undefined.
        if (!m_adapter) {
            if (adapters.empty())
                GraphicsHelpers::Fail("Graphics::impl::GraphicsDeviceImpl::InitializeD3D11Device",
                                      "DXGI is required for graphics device enumeration!");
            m_adapter = adapters.front();
        }
        // From here on the preference holds the type of the recorded adapter rather than the
        // request. Asking for software on a machine that lists only hardware adapters ends with
        // hardware.
        m_preference = m_adapter->GetAdapterType();
    } catch (const Prismo::Exception& e) {
        // Sixteen characters are enough for any 32-bit result: the longest, -2147483648, takes 11
        // plus the terminator. Failure codes print as negative decimals, so 0x887A0005 appears as
        // -2005270523.
        char code[16];
        std::snprintf(code, sizeof code, "%d", e.GetResult());
        Platform::Logger::Log(Platform::Logger::LevelError, "Graphics::impl::GraphicsDeviceImpl::InitializeD3D11Device",
                              __FILE__, __LINE__, code);
        // Only Prismo exceptions are logged and passed on as a result code; other exceptions leave
        // this function unchanged.
        GraphicsHelpers::ThrowIfFailed(e.GetResult());
    }
}

bool GraphicsDeviceImpl::CreateDeferedDeviceContext(IDeviceContext** context) {
    // The out pointer is checked before the device, here and in the other creation methods, so a
    // bad argument is dealt with even when there is no device.
    Core::CheckOutPointer(context);
    if (m_device == nullptr)
        return false;
    *context = new D3D11::impl::DeviceContextImpl(this, true);
    return true;
}
bool GraphicsDeviceImpl::GetImmediateDeviceContext(IDeviceContext** context) {
    // Builds a new wrapper on each call. Two calls give two objects, each belonging to its caller,
    // and neither is remembered by the device.
    Core::CheckOutPointer(context);
    if (m_device == nullptr)
        return false;
    *context = new D3D11::impl::DeviceContextImpl(this, false);
    return true;
}

bool GraphicsDeviceImpl::CreateBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data,
                                      std::size_t length, std::uint32_t bindFlags, IBuffer** buffer) {
    Core::CheckOutPointer(buffer);
    // The length is narrowed to 32 bits further down. Without this limit a length of 0x100000010
    // would be cut to 0x10 and only 16 bytes would be used.
    if (m_device == nullptr || length > 0xFFFFFFFFu)
        return false;
    // Immutable contents cannot be written after creation, so they have to be supplied now. This
    // case throws, while a missing device or an excessive length returns false.
    if (usage == Usage::Immutable && data == nullptr)
        throw std::runtime_error("Data must be valid for immutable objects!");
    // The new object sits in a smart pointer until it is complete. If SetData fails or throws, it
    // is released on the way out; on success Detach passes that one reference to the caller.
    Core::Ptr<D3D11::impl::BufferImpl> created =
        Core::Ptr<D3D11::impl::BufferImpl>::Adopt(new D3D11::impl::BufferImpl(m_device, usage, access, bindFlags));
    // With data the device buffer is made at once; the context is not needed for that.
    if (data != nullptr && !created->SetData(nullptr, data, static_cast<std::uint32_t>(length)))
        return false;
    *buffer = created.Detach();
    return true;
}
bool GraphicsDeviceImpl::CreateVertexBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data,
                                            std::size_t length, IBuffer** buffer) {
    // The vertex, index and constant variants differ only in the bind flag; checks and ownership
    // are those of CreateBuffer.
    return CreateBuffer(usage, access, data, length, D3D11_BIND_VERTEX_BUFFER, buffer);
}
bool GraphicsDeviceImpl::CreateIndexBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data,
                                           std::size_t length, IBuffer** buffer) {
    return CreateBuffer(usage, access, data, length, D3D11_BIND_INDEX_BUFFER, buffer);
}
bool GraphicsDeviceImpl::CreateConstantBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data,
                                              std::size_t length, IBuffer** buffer) {
    return CreateBuffer(usage, access, data, length, D3D11_BIND_CONSTANT_BUFFER, buffer);
}
bool GraphicsDeviceImpl::CreateInputLayout(IInputLayout** layout) {
    // The layout receives this wrapper rather than the native device that textures and samplers
    // get.
    Core::CheckOutPointer(layout);
    if (m_device == nullptr)
        return false;
    *layout = new D3D11::impl::InputLayout(this);
    return true;
}
bool GraphicsDeviceImpl::CreateTexture2D(const Texture2DDescription& description, ITexture2D** texture) {
    // The out pointer is assigned only after the constructor has finished, so an exception from it
    // leaves no half-built object with the caller.
    Core::CheckOutPointer(texture);
    if (m_device == nullptr)
        return false;
    *texture = new D3D11::impl::Texture2DImpl(m_device, description);
    return true;
}
bool GraphicsDeviceImpl::CreateSampler(const SamplerDescription& description, ISamplerState** sampler) {
    Core::CheckOutPointer(sampler);
    if (m_device == nullptr)
        return false;
    *sampler = new D3D11::impl::SamplerStateImpl(m_device, description);
    return true;
}

template <class Shader, class Input>
bool GraphicsDeviceImpl::MakeShader(const Input& input, IShader** shader) {
    // Serves the bytecode path, where the input is a byte vector. Nothing is cached: passing the
    // same bytes twice gives two separate shaders.
    Core::CheckOutPointer(shader);
    if (m_device == nullptr)
        return false;
    *shader = new Shader(this, input);
    return true;
}
template <class Shader>
bool GraphicsDeviceImpl::MakeShaderFromSource(const char* source, IShader** shader) {
    Core::CheckOutPointer(shader);
    if (m_device == nullptr)
        return false;
    // Must come before the cache lookup, since building a std::string from a null pointer is
    // undefined.
    Core::CheckNotNull(source);
    // Held through the compilation, so two threads asking for the same text cannot compile it
    // twice. The price is that different shaders of one device also compile one after another.
    std::lock_guard lock(m_shadersMutex);
    // The key compares the text itself, not its address, together with the shader class. The same
    // source used for a vertex and a pixel shader therefore gives two entries. operator[] inserts
    // an empty entry when the key is new, and references into a std::map stay valid while other
    // entries come and go.
    Core::Ptr<IShader>& kept = m_sourceShaders[{std::type_index(typeid(Shader)), std::string(source)}];
    if (kept.IsEmpty()) {
        // A failed compilation keeps nothing: the next call tries again and reports again.
        try {
            kept = Core::Ptr<IShader>::Adopt(new Shader(this, source));
        } catch (...) {
            // Removes the empty entry that the lookup inserted. The reference above dangles after
            // this, which is why the block rethrows at once.
            m_sourceShaders.erase({std::type_index(typeid(Shader)), std::string(source)});
            throw;
        }
    }
    *shader = Core::Ptr<IShader>(kept).Detach();
    // The caller received a reference of its own, detached from a temporary copy, so releasing it
    // leaves the cached one in place.
    return true;
}

bool GraphicsDeviceImpl::CreateVertexShaderFromSource(const char* source, IShader** shader) {
    return MakeShaderFromSource<D3D11::impl::VertexShaderImpl>(source, shader);
}
bool GraphicsDeviceImpl::CreateGeometryShaderFromSource(const char* source, IShader** shader) {
    return MakeShaderFromSource<D3D11::impl::GeometryShaderImpl>(source, shader);
}
bool GraphicsDeviceImpl::CreateComputeShaderFromSource(const char* source, IShader** shader) {
    return MakeShaderFromSource<D3D11::impl::ComputeShaderImpl>(source, shader);
}
bool GraphicsDeviceImpl::CreatePixelShaderFromSource(const char* source, IShader** shader) {
    return MakeShaderFromSource<D3D11::impl::PixelShaderImpl>(source, shader);
}
bool GraphicsDeviceImpl::CreateHullShaderFromSource(const char* source, IShader** shader) {
    return MakeShaderFromSource<D3D11::impl::HullShaderImpl>(source, shader);
}
bool GraphicsDeviceImpl::CreateDomainShaderFromSource(const char* source, IShader** shader) {
    return MakeShaderFromSource<D3D11::impl::DomainShaderImpl>(source, shader);
}
bool GraphicsDeviceImpl::CreateVertexShader(const std::vector<std::uint8_t>& code, IShader** shader) {
    return MakeShader<D3D11::impl::VertexShaderImpl>(code, shader);
}
bool GraphicsDeviceImpl::CreateComputeShader(const std::vector<std::uint8_t>& code, IShader** shader) {
    return MakeShader<D3D11::impl::ComputeShaderImpl>(code, shader);
}
bool GraphicsDeviceImpl::CreatePixelShader(const std::vector<std::uint8_t>& code, IShader** shader) {
    return MakeShader<D3D11::impl::PixelShaderImpl>(code, shader);
}
bool GraphicsDeviceImpl::CreateRenderTarget(IRenderTarget** target, std::uint32_t width, std::uint32_t height) {
    // The short form fixes the format to FormatB8G8R8A8 with one sample and no extra quality. It
    // also passes true as the last constructor argument, where the extended form passes false.
    Core::CheckOutPointer(target);
    if (m_device == nullptr)
        return false;
    *target =
        new D3D11::impl::TextureRenderTargetImpl(m_device, width, height, FormatB8G8R8A8, 1, SampleQuality::None, true);
    return true;
}
bool GraphicsDeviceImpl::CreateRenderTargetEx(IRenderTarget** target, std::uint32_t width, std::uint32_t height,
                                              PixelFormat format, std::uint32_t sampleCount, SampleQuality quality) {
    Core::CheckOutPointer(target);
    if (m_device == nullptr)
        return false;
    *target = new D3D11::impl::TextureRenderTargetImpl(m_device, width, height, format, sampleCount, quality, false);
    return true;
}
bool GraphicsDeviceImpl::CreateDepthStencilBuffer(IDepthStencilBuffer** buffer, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t sampleCount,
                                                  std::uint32_t quality) {
    // The quality arrives as a plain number and is cast to the enum without a range check, so the
    // value reaches the buffer's constructor as given.
    Core::CheckOutPointer(buffer);
    if (m_device == nullptr)
        return false;
    *buffer = new D3D11::impl::DepthStencilBufferImpl(m_device, width, height, sampleCount,
                                                      static_cast<SampleQuality>(quality));
    return true;
}
bool GraphicsDeviceImpl::CreateRenderTargetView(IResource* resource, IRenderTargetView** view) {
    // The caller may pass a general resource, but the view is built from a render target, hence
    // the cast on the way in.
    Core::CheckOutPointer(view);
    if (m_device == nullptr)
        return false;
    *view = new D3D11::impl::RenderTargetViewImpl(m_device, Core::PtrCast<IRenderTarget>(resource));
    return true;
}
bool GraphicsDeviceImpl::CreateDepthStencilView(IDepthStencilBuffer* buffer, IDepthStencilView** view) {
    Core::CheckOutPointer(view);
    if (m_device == nullptr)
        return false;
    *view = new D3D11::impl::DepthStencilViewImpl(m_device, buffer);
    return true;
}
bool GraphicsDeviceImpl::CreateShaderResourceView(IResource* resource, const PixelFormat& format,
                                                  IShaderResourceView** view) {
    Core::CheckOutPointer(view);
    if (m_device == nullptr)
        return false;
    *view = new D3D11::impl::ShaderResourceViewImpl(m_device, resource, format);
    return true;
}
bool GraphicsDeviceImpl::OpenSharedResource(void* handle, IResource** resource) {
    // A filled out pointer is refused, because overwriting it would lose the reference it holds. A
    // null out pointer is left to the next check, so the order of the two conditions matters.
    if (resource != nullptr && *resource != nullptr)
        throw std::runtime_error(
            "Must be nullptr to prevent memory leaks. Maybe default constructor initialized the object?");
    Core::CheckOutPointer(resource);
    if (m_device == nullptr || handle == nullptr)
        return false;
    // The handle is opened as a 2D texture. A handle to another kind of resource fails the
    // interface request and gives false.
    ID3D11Texture2D* texture = nullptr;
    if (m_device->OpenSharedResource(handle, ZR_UUIDOF(ID3D11Texture2D), reinterpret_cast<void**>(&texture)) < 0 ||
        texture == nullptr)
        return false;
    *resource = new D3D11::impl::Texture2DImpl(m_device, texture);
    return true;
}

bool GraphicsDeviceImpl::IsFeatureSupported(const DeviceFeature& feature) {
    if (m_device == nullptr)
        return false;
    // A failed capability query counts as unsupported, and so does a feature without a case here.
    switch (feature) {
    case DeviceFeature::Doubles: {
        D3D11_FEATURE_DATA_DOUBLES data{};
        return m_device->CheckFeatureSupport(D3D11_FEATURE_DOUBLES, &data, sizeof data) >= 0 &&
               data.DoublePrecisionFloatShaderOps != 0;
    }
    case DeviceFeature::ConcurrentCreates:
    case DeviceFeature::CommandLists: {
        // One driver query answers both threading questions. Only the two features named in the
        // labels get here and both are in the map, so at() finds its key.
        D3D11_FEATURE_DATA_THREADING data{};
        if (m_device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &data, sizeof data) < 0)
            return false;
        const std::map<DeviceFeature, bool> answers{
            {DeviceFeature::ConcurrentCreates, data.DriverConcurrentCreates != 0},
            {DeviceFeature::CommandLists, data.DriverCommandLists != 0}};
        return answers.at(feature);
    }
    case DeviceFeature::ComputeShadersOnD3D10: {
        D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS data{};
        return m_device->CheckFeatureSupport(D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS, &data, sizeof data) >= 0 &&
               data.ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x != 0;
    }
    default: return false;
    }
}

std::uint32_t GraphicsDeviceImpl::GetSupportedMultisampleQuality(std::uint32_t sampleCount, PixelFormat format) {
    // A sample count of zero is answered with 0 before the device is asked.
    if (m_device == nullptr || sampleCount == 0)
        return 0;
    UINT levels = 0;
    if (m_device->CheckMultisampleQualityLevels(static_cast<DXGI_FORMAT>(format), sampleCount, &levels) < 0) {
        char message[64];
        // The fixed text is 35 characters and a number adds at most 11, so the message fits in 64
        // with its terminator.
        std::snprintf(message, sizeof message, "This device does not support MSAA x%d", static_cast<int>(sampleCount));
        GraphicsHelpers::Fail("Graphics::impl::GraphicsDeviceImpl::GetSupportedMultisampleQuality", message);
    }
    // A count with quality levels supports the standard pattern; none, only quality 0.
    return levels > 0 && sampleCount > 1 ? static_cast<std::uint32_t>(SampleQuality::Standard) : 0u;
}

// Returns the member's raw pointer without adding a reference. Initialisation fills in an adapter
// when none was given.
IGraphicsAdapter* GraphicsDeviceImpl::GetAdapter() { return m_adapter.operator->(); }

bool GraphicsDeviceImpl::CreateQuery(IQuery** query, QueryKind kind) {
    Core::CheckOutPointer(query);
    if (m_device == nullptr)
        return false;
    // Kind 0 is a timestamp, kind 1 the disjoint query that goes with timestamps, and every other
    // value falls through to an event query.
    const D3D11_QUERY_DESC desc{kind == 0   ? D3D11_QUERY_TIMESTAMP
                                : kind == 1 ? D3D11_QUERY_TIMESTAMP_DISJOINT
                                            : D3D11_QUERY_EVENT,
                                0};
    ID3D11Query* native = nullptr;
    // The null test matters as much as the result code, since the wrapper releases its pointer
    // without checking it.
    if (m_device->CreateQuery(&desc, &native) < 0 || native == nullptr)
        return false;
    *query = new QueryD3DImpl(native, kind);
    return true;
}

} // namespace Graphics::impl
