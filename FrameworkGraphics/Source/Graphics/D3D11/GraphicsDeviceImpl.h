/*
 * Declares the device object behind two interfaces, the library's general one and the one that
 * exposes native Direct3D pointers, along with the query wrapper it hands out. The device counts
 * its own references and deletes itself when the last one goes. Its public lock is forwarded to a
 * synchronization object supplied from outside, while a private mutex protects the cache of
 * shaders compiled from text. The native pointers are set during construction, and the inline
 * getters lend them out without adding references.
 */
#pragma once

#include "../Dxgi/GraphicsInfrastructureImpl.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>

namespace Graphics::impl {

// Takes over the caller's reference to a native query and keeps the kind it was created with. The
// pointer must not be null, because the destructor and GetNative use it unchecked; CreateQuery
// tests it before building one.
class QueryD3DImpl final : public Core::impl::ObjectImpl<IQuery> {
public:
    QueryD3DImpl(ID3D11Query* query, QueryKind kind) : m_query(query), m_kind(kind) {}
    ~QueryD3DImpl() override { m_query->Release(); }
    // Unlike the device's native getters, this one adds a reference, so the caller has to release
    // the result.
    void GetNative(ID3D11Query** query) override {
        m_query->AddRef();
        *query = m_query;
    }
    QueryKind GetKind() override { return m_kind; }

private:
    ID3D11Query* m_query;
    QueryKind m_kind;
};

// The Direct3D 11 device, made directly or over a Direct3D 12 device. Its lock is the
// infrastructure's.
class GraphicsDeviceImpl final : public IGraphicsDevice, public ID3DGraphicsDevice {
public:
    // With an adapter the preference is ignored; without one, 1 or 2 picks the first adapter of that type.
    GraphicsDeviceImpl(DeviceSynchronizationImpl* sync, IDXGIFactory4* factory, GraphicsAdapterImpl* adapter,
                       AdapterType preference, std::uint32_t debugMode, bool onD3D12);
    // Reached through Release when the count falls to zero.
    ~GraphicsDeviceImpl() override;
    // A copy would share the raw COM pointers without holding references to them.
    GraphicsDeviceImpl(const GraphicsDeviceImpl&) = delete;
    GraphicsDeviceImpl& operator=(const GraphicsDeviceImpl&) = delete;

    void AddReference() noexcept override { m_count.fetch_add(1); }
    void Release() noexcept override {
        // fetch_sub returns the value from before the subtraction, so 1 means this was the last
        // reference. The decrement and the test are one atomic step, so two threads releasing
        // together cannot both delete the object.
        if (m_count.fetch_sub(1) == 1)
            delete this;
    }
    // The creation methods do not take this lock themselves; code that needs several device calls
    // to run as a unit has to hold it. It is separate from the shader cache mutex.
    void Lock() override { m_sync->Lock(); }
    bool TryLock() noexcept override { return m_sync->TryLock(); }
    void Unlock() noexcept override { m_sync->Unlock(); }

    bool CreateDeferedDeviceContext(IDeviceContext** context) override;
    bool GetImmediateDeviceContext(IDeviceContext** context) override;
    // Reports 2 whenever the Direct3D 11 device exists, including when it runs over Direct3D 12.
    std::uint32_t GetDeviceKind() override { return m_device != nullptr ? 2 : 0; }
    bool CreateVertexBuffer(const Usage&, const CpuAccessFlags&, const void*, std::size_t, IBuffer**) override;
    bool CreateIndexBuffer(const Usage&, const CpuAccessFlags&, const void*, std::size_t, IBuffer**) override;
    bool CreateConstantBuffer(const Usage&, const CpuAccessFlags&, const void*, std::size_t, IBuffer**) override;
    bool CreateInputLayout(IInputLayout** layout) override;
    bool CreateTexture2D(const Texture2DDescription& description, ITexture2D** texture) override;
    bool CreateSampler(const SamplerDescription& description, ISamplerState** sampler) override;
    bool CreateVertexShaderFromSource(const char* source, IShader** shader) override;
    bool CreateGeometryShaderFromSource(const char* source, IShader** shader) override;
    bool CreateComputeShaderFromSource(const char* source, IShader** shader) override;
    bool CreatePixelShaderFromSource(const char* source, IShader** shader) override;
    // The Alt variants forward to the plain ones, so both use the same cache entry for the same
    // text.
    bool CreatePixelShaderFromSourceAlt(const char* source, IShader** shader) override {
        return CreatePixelShaderFromSource(source, shader);
    }
    bool CreateHullShaderFromSource(const char* source, IShader** shader) override;
    bool CreateHullShaderFromSourceAlt(const char* source, IShader** shader) override {
        return CreateHullShaderFromSource(source, shader);
    }
    bool CreateDomainShaderFromSource(const char* source, IShader** shader) override;
    bool CreateDomainShaderFromSourceAlt(const char* source, IShader** shader) override {
        return CreateDomainShaderFromSource(source, shader);
    }
    bool CreateVertexShader(const std::vector<std::uint8_t>& code, IShader** shader) override;
    bool CreateComputeShader(const std::vector<std::uint8_t>& code, IShader** shader) override;
    bool CreatePixelShader(const std::vector<std::uint8_t>& code, IShader** shader) override;
    bool CreateRenderTarget(IRenderTarget** target, std::uint32_t width, std::uint32_t height) override;
    bool CreateRenderTargetEx(IRenderTarget** target, std::uint32_t width, std::uint32_t height, PixelFormat format,
                              std::uint32_t sampleCount, SampleQuality quality) override;
    bool CreateDepthStencilBuffer(IDepthStencilBuffer** buffer, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t) override;
    bool CreateRenderTargetView(IResource* resource, IRenderTargetView** view) override;
    bool CreateDepthStencilView(IDepthStencilBuffer* buffer, IDepthStencilView** view) override;
    bool CreateShaderResourceView(IResource* resource, const PixelFormat& format, IShaderResourceView** view) override;
    bool OpenSharedResource(void* handle, IResource** resource) override;
    bool IsDebugDevice() override { return m_debugMode == DebugModeOn; }
    // Without a native device the answer is true, so this means "not known to be lost" rather than
    // "ready for use".
    bool IsDeviceIntact() override { return m_device == nullptr || !IsDeviceRemoved(); }
    // Direct3D reports success as the reason while the device works and a negative failure code
    // once it is lost, which is what the sign test looks for.
    bool IsDeviceRemoved() override { return m_device != nullptr && m_device->GetDeviceRemovedReason() < 0; }
    bool IsFeatureSupported(const DeviceFeature& feature) override;
    std::uint32_t GetSupportedMultisampleQuality(std::uint32_t sampleCount, PixelFormat format) override;
    IGraphicsAdapter* GetAdapter() override;
    // Holds the level reported by a direct Direct3D 11 creation; over Direct3D 12 it stays at the
    // initial value.
    std::uint32_t GetFeatureLevel() override { return m_featureLevel; }
    bool CreateQuery(IQuery** query, QueryKind kind) override;

    // This and the two getters below lend the pointer for as long as the device object lives. A
    // caller that keeps it longer must add a reference.
    ID3D11Device* GetNativeDevice() override { return m_device; }
    // Null unless the device was built over Direct3D 12.
    ID3D12Device* GetNativeDevice12() override { return m_device12; }
    IDXGIFactory4* GetNativeFactory() override { return m_factory; }
    IUnknown* GetNativeAuxiliary() override { return nullptr; }

    // The creation flags: BGRA support, plus the debug layer for debug mode 1.
    static std::uint32_t CreationFlags(std::uint32_t debugMode) noexcept;
    // After construction this is the type of the adapter recorded for the device, which can differ
    // from the type requested.
    AdapterType GetAdapterPreference() const noexcept { return m_preference; }

private:
    void InitializeD3D11Device();
    bool CreateBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data, std::size_t length,
                      std::uint32_t bindFlags, IBuffer** buffer);
    // Both templates are defined in the .cpp file, so they can be instantiated only there.
    template <class Shader, class Input>
    bool MakeShader(const Input& input, IShader** shader);
    // A shader made from text is compiled once per device: a shader keeps no state of its
    // own, so every caller of the same stage and text shares it.
    template <class Shader>
    bool MakeShaderFromSource(const char* source, IShader** shader);

    // Starts at 1: the creator holds the first reference and must not add another for itself.
    std::atomic<std::int32_t> m_count{1};
    // May be empty only until initialisation has chosen an adapter.
    Core::Ptr<GraphicsAdapterImpl> m_adapter;
    Core::Ptr<DeviceSynchronizationImpl> m_sync;
    // These three raw pointers each stand for one owned reference, released in the destructor or,
    // if construction fails, in the constructor's catch block.
    ID3D11Device* m_device = nullptr;
    ID3D12Device* m_device12 = nullptr;
    IDXGIFactory4* m_factory = nullptr;
    std::uint32_t m_debugMode;
    AdapterType m_preference;
    std::uint32_t m_featureLevel = 0x9300;
    bool m_onD3D12;
    // Guards the map below and stays locked while a missing shader is compiled.
    std::mutex m_shadersMutex;
    // Entries remain until the device is destroyed, so a program that generates many different
    // shader texts makes this map grow with each one.
    std::map<std::pair<std::type_index, std::string>, Core::Ptr<IShader>> m_sourceShaders;
};

} // namespace Graphics::impl
