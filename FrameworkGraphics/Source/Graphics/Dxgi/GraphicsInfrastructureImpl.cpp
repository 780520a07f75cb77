/*
 * Lists the DXGI adapters and creates the devices and swap chains of the Direct3D, GDI, GDI+ and
 * OpenGL backends. One DXGI factory and one adapter list belong to each infrastructure; the list
 * holds the enumerated adapters first and WARP last. Devices created through GraphicsDeviceImpl
 * receive the infrastructure's lock object, so a lock taken on either side uses the same object.
 * The factory has to exist before the list can be built, and CreateGraphicsInfrastructure turns
 * exceptions raised on the way into false.
 */
#include "GraphicsInfrastructureImpl.h"

#include "AdapterChooser.h"

#include "../D3D11/GraphicsDeviceImpl.h"
#include "../OpenGL/OpenGLImpl.h"
#include "../SwapChains.h"

#include <Graphics/GraphicsHelpers.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>

#include <cwctype>
#include <mutex>
#include <string>

namespace Graphics::impl {

// The name array is zeroed and one element longer than the 128 units copied at most, so the copy
// ends in a null even when the description fills its array. Units are copied one by one because
// wchar_t need not have the width of a UTF-16 unit.
GraphicsAdapterImpl::GraphicsAdapterImpl(IDXGIAdapter* adapter, AdapterType type) : m_adapter(adapter), m_type(type) {
    m_adapter->AddRef();
    GraphicsHelpers::ThrowIfFailed(m_adapter->GetDesc(&m_desc));
    // The description is UTF-16; the interface hands out wide text.
    for (std::size_t i = 0; i < 128 && m_desc.Description[i] != 0; ++i)
        m_name[i] = static_cast<wchar_t>(m_desc.Description[i]);
}

GraphicsAdapterImpl::~GraphicsAdapterImpl() { m_adapter->Release(); }

// Packs the two halves into one number that can be compared: HighPart 1 and LowPart 5 give
// 0x0000000100000005.
std::uint64_t GraphicsAdapterImpl::GetAdapterLuid() {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(m_desc.AdapterLuid.HighPart)) << 32) |
           m_desc.AdapterLuid.LowPart;
}

// Walks the indexes upward until DXGI answers DXGI_ERROR_NOT_FOUND. Each adapter starts as
// Hardware and is changed to Software only if its name matches.
std::vector<Core::Ptr<GraphicsAdapterImpl>> GetAdaptersFromDxgi(IDXGIFactory4* factory) {
    std::vector<Core::Ptr<GraphicsAdapterImpl>> adapters;
    if (factory == nullptr) {
        Platform::Logger::Log(Platform::Logger::LevelError, "Graphics::impl::GetAdaptersFromDxgi", __FILE__, __LINE__,
                              "DXGI is required for graphics device enumeration!");
        return adapters;
    }
    // Kept in lower case because the adapter's name is lowered before the comparison.
    static const std::wstring BasicRenderDriver = L"microsoft basic render driver";
    for (UINT index = 0;; ++index) {
        IDXGIAdapter* native = nullptr;
        if (factory->EnumAdapters(index, &native) == DXGI_ERROR_NOT_FOUND)
            break;
        if (native == nullptr)
            continue;
        auto adapter = Core::Ptr<GraphicsAdapterImpl>::Adopt(new GraphicsAdapterImpl(native, AdapterType::Hardware));
        // EnumAdapters handed over a reference and the wrapper took its own, so the first one is
        // given back here.
        native->Release();
        std::wstring name = adapter->GetDescription();
        for (wchar_t& c : name)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        if (name == BasicRenderDriver)
            adapter->SetAdapterType(AdapterType::Software);
        adapters.push_back(adapter);
    }
    return adapters;
}

// The lock object has to be made first: RebuildAdapterList locks this infrastructure, which goes
// through m_sync.
GraphicsInfrastructureImpl::GraphicsInfrastructureImpl()
    : m_sync(Core::Ptr<DeviceSynchronizationImpl>::Adopt(new DeviceSynchronizationImpl)) {
    EnsureFactory();
    RebuildAdapterList();
}

GraphicsInfrastructureImpl::~GraphicsInfrastructureImpl() {
    // The wrappers drop their native adapters before the factory that listed them is released.
    m_adapters.clear();
    if (m_factory != nullptr)
        m_factory->Release();
}

// Does nothing once there is a factory, so it can be called repeatedly. IDXGIFactory4 is requested
// because RebuildAdapterList needs its EnumWarpAdapter.
void GraphicsInfrastructureImpl::EnsureFactory() {
    if (m_factory != nullptr)
        return;
    GraphicsHelpers::ThrowIfFailed(CreateDXGIFactory(ZR_UUIDOF(IDXGIFactory4), reinterpret_cast<void**>(&m_factory)));
}

// Builds the new list completely before swapping it in, so an exception on the way leaves the old
// list in place. The old wrappers lose the list's reference at the end, so a raw pointer from an
// earlier GetAdapter lasts only if someone else holds a reference. With one GPU and the basic
// render driver the result is Hardware, Software, then WARP as Software: three entries.
void GraphicsInfrastructureImpl::RebuildAdapterList() {
    Core::ObjectLock lock(*this);
    IDXGIAdapter* warpNative = nullptr;
    GraphicsHelpers::ThrowIfFailed(
        m_factory->EnumWarpAdapter(ZR_UUIDOF(IDXGIAdapter), reinterpret_cast<void**>(&warpNative)));
    auto warp = Core::Ptr<GraphicsAdapterImpl>::Adopt(new GraphicsAdapterImpl(warpNative, AdapterType::Software));
    warpNative->Release();
    std::vector<Core::Ptr<GraphicsAdapterImpl>> adapters = GetAdaptersFromDxgi(m_factory);
    adapters.push_back(warp);
    m_adapters.swap(adapters);
}

std::uint32_t GraphicsInfrastructureImpl::GetAdapterCount() { return static_cast<std::uint32_t>(m_adapters.size()); }

// Returns a borrowed pointer: the list keeps the reference and none is added for the caller. With
// three adapters index 3 fails with "Index out of bounds 3/3", and negative indexes fail the same
// way.
IGraphicsAdapter* GraphicsInfrastructureImpl::GetAdapter(std::int32_t index) {
    const auto count = static_cast<std::int32_t>(m_adapters.size());
    if (index < 0 || index >= count) {
        char message[64];
        std::snprintf(message, sizeof message, "Index out of bounds %i/%i", index, count);
        GraphicsHelpers::Fail("Graphics::impl::GraphicsInfrastructureImpl::GetAdapter", message);
    }
    return m_adapters[static_cast<std::size_t>(index)].GetRaw();
}

// No adapter is named here, so the device gets a null adapter together with the preference. The
// caller receives the new object's first reference.
bool GraphicsInfrastructureImpl::CreateGraphicsDevice(AdapterType preference, std::uint32_t debugMode, bool onD3D12,
                                                      IGraphicsDevice** device) {
    Core::ObjectLock lock(*this);
    if (device == nullptr)
        return false;
    *device = new GraphicsDeviceImpl(m_sync.GetRaw(), m_factory, nullptr, preference, debugMode, onD3D12);
    return true;
}

bool GraphicsInfrastructureImpl::CreateGraphicsDeviceOnAdapter(IGraphicsAdapter* adapter, std::uint32_t debugMode,
                                                               bool onD3D12, IGraphicsDevice** device) {
    Core::ObjectLock lock(*this);
    if (device == nullptr)
        return false;
    // The cast gives null for a null adapter and for one of another implementation; the device is
    // then made without a named adapter, with AdapterType::Any.
    auto* native = dynamic_cast<GraphicsAdapterImpl*>(adapter);
    *device = new GraphicsDeviceImpl(m_sync.GetRaw(), m_factory, native, AdapterType::Any, debugMode, onD3D12);
    return true;
}

bool GraphicsInfrastructureImpl::CreateGdiSwapChain(void* window, const SwapChainDescription& description,
                                                    ISwapChain** swapChain) {
    Core::CheckOutPointer(swapChain);
    *swapChain = new GdiSwapChainImpl(static_cast<HWND>(window), description);
    return true;
}
bool GraphicsInfrastructureImpl::CreateGdiPlusSwapChain(void* window, const SwapChainDescription& description,
                                                        ISwapChain** swapChain) {
    Core::CheckOutPointer(swapChain);
    // The Ptr owns the swap chain until its render target is in place, so an exception in between
    // releases it. Detach then passes that reference to the caller.
    auto created = Core::MakeObject<GdiPlusSwapChainImpl>(static_cast<HWND>(window), description);
    // Made with a target of no size; it gets one of the description's size.
    created->SetRenderTarget(Core::MakeObject<Details::impl::GdiPlusRenderTargetImpl>(
                                 created->GetWindowDC(), description.Width, description.Height)
                                 .GetRaw());
    *swapChain = created.Detach();
    return true;
}
bool GraphicsInfrastructureImpl::CreateDxgiSwapChain(IGraphicsDevice* device, void* window,
                                                     const SwapChainDescription& description, bool gdiCompatible,
                                                     ISwapChain** swapChain) {
    Core::CheckOutPointer(swapChain);
    *swapChain = new Dxgi::impl::DxgiSwapChainImpl(this, device, static_cast<HWND>(window), description, gdiCompatible);
    return true;
}
bool GraphicsInfrastructureImpl::CreateOpenGLDevice(void* window, const SwapChainDescription& description,
                                                    std::uint32_t flag, IGraphicsDevice** device,
                                                    IDeviceContext** context, ISwapChain** swapChain) {
    // One object plays all three roles. Each out pointer is filled from a Ptr of its own, so the
    // three interfaces are counted separately and the object lives until the last is released.
    auto created = Core::MakeObject<OpenGL::impl::OpenGLImpl>(static_cast<HWND>(window), description, flag != 0);
    Core::Ptr<IGraphicsDevice>(created).MoveTo(device);
    Core::Ptr<IDeviceContext>(created).MoveTo(context);
    Core::Ptr<ISwapChain>(created).MoveTo(swapChain);
    return true;
}

// The vector is filled in index order, so the dialog's row leads straight back to the adapter.
// Null means that the user made no choice; otherwise the pointer is borrowed, as with GetAdapter.
IGraphicsAdapter* GraphicsInfrastructureImpl::GetAdapterUI() {
    std::vector<IGraphicsAdapter*> adapters;
    for (std::uint32_t i = 0; i < GetAdapterCount(); ++i)
        adapters.push_back(GetAdapter(static_cast<std::int32_t>(i)));
    const int chosen = ChooseAdapter(adapters);
    return chosen < 0 ? nullptr : adapters[static_cast<std::size_t>(chosen)];
}

bool CreateGraphicsInfrastructure(IGraphicsInfrastructure** infrastructure) noexcept {
    if (infrastructure == nullptr)
        return false;
    // The function is noexcept, so an exception that escaped would end the process. The out
    // pointer is written only after everything has succeeded.
    try {
        auto created = Core::Ptr<GraphicsInfrastructureImpl>::Adopt(new GraphicsInfrastructureImpl);
        created->EnsureFactory();
        created->RebuildAdapterList();
        created.MoveTo(infrastructure);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Graphics::impl
