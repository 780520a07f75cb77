#pragma once

#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <vector>

namespace Graphics::impl {

// The lock an infrastructure shares with every device made from it.
class DeviceSynchronizationImpl final : public Core::impl::ObjectImpl<Core::IObject> {};

class GraphicsAdapterImpl final : public Core::impl::ObjectImpl<IGraphicsAdapter> {
public:
    // Takes one reference to the native adapter and reads its description.
    GraphicsAdapterImpl(IDXGIAdapter* adapter, AdapterType type);
    ~GraphicsAdapterImpl() override;

    const wchar_t* GetDescription() override { return m_name; }
    std::uint32_t GetVendorId() override { return m_desc.VendorId; }
    std::uint32_t GetDeviceId() override { return m_desc.DeviceId; }
    std::uint32_t GetSubSysId() override { return m_desc.SubSysId; }
    std::uint32_t GetRevision() override { return m_desc.Revision; }
    std::size_t GetDedicatedVideoMemory() override { return m_desc.DedicatedVideoMemory; }
    std::size_t GetDedicatedSystemMemory() override { return m_desc.DedicatedSystemMemory; }
    std::size_t GetSharedSystemMemory() override { return m_desc.SharedSystemMemory; }
    std::uint64_t GetAdapterLuid() override;
    AdapterType GetAdapterType() override { return m_type; }

    void SetAdapterType(AdapterType type) noexcept { m_type = type; }
    IDXGIAdapter* GetNative() const noexcept { return m_adapter; }
    const DXGI_ADAPTER_DESC& GetNativeDescription() const noexcept { return m_desc; }

private:
    IDXGIAdapter* m_adapter;
    DXGI_ADAPTER_DESC m_desc{};
    wchar_t m_name[129]{};
    AdapterType m_type;
};

// The system's adapters in DXGI's order; "Microsoft Basic Render Driver" (any letter case) is a
// software adapter. Without a factory: an ERROR line and no adapters.
std::vector<Core::Ptr<GraphicsAdapterImpl>> GetAdaptersFromDxgi(IDXGIFactory4* factory);

class GraphicsInfrastructureImpl final : public Core::impl::ObjectImpl<IGraphicsInfrastructure> {
public:
    GraphicsInfrastructureImpl();
    ~GraphicsInfrastructureImpl() override;

    // The lock is the one shared with the devices.
    void Lock() override { m_sync->Lock(); }
    bool TryLock() noexcept override { return m_sync->TryLock(); }
    void Unlock() noexcept override { m_sync->Unlock(); }

    void EnsureFactory();
    // The system's adapters, then WARP.
    void RebuildAdapterList();

    std::uint32_t GetAdapterCount() override;
    IGraphicsAdapter* GetAdapter(std::int32_t index) override;
    bool CreateGraphicsDevice(AdapterType preference, std::uint32_t debugMode, bool onD3D12,
                              IGraphicsDevice** device) override;
    bool CreateGraphicsDeviceOnAdapter(IGraphicsAdapter* adapter, std::uint32_t debugMode, bool onD3D12,
                                       IGraphicsDevice** device) override;
    bool CreateGdiSwapChain(void* window, const SwapChainDescription& description, ISwapChain** swapChain) override;
    bool CreateGdiPlusSwapChain(void* window, const SwapChainDescription& description, ISwapChain** swapChain) override;
    bool CreateDxgiSwapChain(IGraphicsDevice* device, void* window, const SwapChainDescription& description,
                             bool gdiCompatible, ISwapChain** swapChain) override;
    bool CreateOpenGLDevice(void* window, const SwapChainDescription& description, std::uint32_t flag,
                            IGraphicsDevice** device, IDeviceContext** context, ISwapChain** swapChain) override;
    IGraphicsAdapter* GetAdapterUI() override;

private:
    Core::Ptr<DeviceSynchronizationImpl> m_sync;
    IDXGIFactory4* m_factory = nullptr;
    std::vector<Core::Ptr<GraphicsAdapterImpl>> m_adapters;
};

// Creates an infrastructure with its factory and adapter list; false (nothing stored) on any failure.
bool CreateGraphicsInfrastructure(IGraphicsInfrastructure** infrastructure) noexcept;

} // namespace Graphics::impl
