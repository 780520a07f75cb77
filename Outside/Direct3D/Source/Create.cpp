/*
 * Turns the caller's choice of adapter, driver type and feature levels into a Renderer and a
 * level, and hands both to CreateDevice. The Direct3D 12 device does no rendering of its own: it
 * carries a reference to a renderer, which D3D11On12CreateDevice takes out again to host a
 * Direct3D 11 device on it. The entry points set their interface outputs to null before testing
 * anything, so a refused argument does not leave a stale pointer behind.
 */
#include "Layer.h"

namespace {

using namespace ZrD3D;

// The Direct3D 12 device: the renderer of an adapter, hosting 11-on-12 devices.
class Device12 final : public Counted<ID3D12Device> {
public:
    explicit Device12(const Renderer& renderer) : Target(renderer) {}
    UINT GetNodeCount() override { return 1; }
    LUID GetAdapterLuid() override { return Target.Luid; }
    // Held by reference and not counted, so the renderer has to outlive the device.
    const Renderer& Target;

private:
    bool Answers(REFIID riid) const override { return AnyOf(riid, {ZR_UUIDOF(ID3D12Device), ZR_UUIDOF(IUnknown)}); }
};

// The first renderer that is not software wins. The result may be null, which callers have to
// test, and it points into the list from Renderers(), so that list must stay in place.
const Renderer* DefaultRenderer() {
    for (const Renderer& renderer : Renderers())
        if (!renderer.Software)
            return &renderer;
    return SoftwareRenderer();
}

} // namespace

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* chosenLevel,
                          ID3D11DeviceContext** immediateContext) {
    if (device != nullptr)
        *device = nullptr;
    if (immediateContext != nullptr)
        *immediateContext = nullptr;
    if (sdkVersion != D3D11_SDK_VERSION || software != nullptr || (featureLevels == nullptr && levelCount != 0))
        return E_INVALIDARG;
    // An adapter goes with the unknown driver type, and only with it.
    const Renderer* renderer = nullptr;
    if (adapter != nullptr) {
        if (driverType != D3D_DRIVER_TYPE_UNKNOWN)
            return E_INVALIDARG;
        renderer = RendererOf(adapter);
        if (renderer == nullptr)
            return E_INVALIDARG;
    } else if (driverType == D3D_DRIVER_TYPE_HARDWARE) {
        renderer = DefaultRenderer();
    } else if (driverType == D3D_DRIVER_TYPE_WARP) {
        renderer = SoftwareRenderer();
    } else {
        return E_INVALIDARG;
    }
    if (renderer == nullptr)
        return DXGI_ERROR_UNSUPPORTED;
    const D3D_FEATURE_LEVEL level = ChooseLevel(featureLevels, levelCount);
    if (level == 0)
        return E_INVALIDARG;
    if (chosenLevel != nullptr)
        *chosenLevel = level;
    // The level has been written by now, so a caller without interface outputs can ask which level
    // it would get. S_FALSE tells that no device was made.
    if (device == nullptr && immediateContext == nullptr)
        return S_FALSE;
    return CreateDevice(*renderer, flags, level, device, immediateContext);
}

HRESULT D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimumLevel, REFIID riid, void** device) {
    if (device != nullptr)
        *device = nullptr;
    if (minimumLevel < D3D_FEATURE_LEVEL_11_0)
        return E_INVALIDARG;
    const Renderer* renderer = adapter != nullptr ? RendererOf(adapter) : DefaultRenderer();
    // Without a renderer, a named adapter was a bad argument, while a default choice means nothing
    // here can render.
    if (renderer == nullptr)
        return adapter != nullptr ? E_INVALIDARG : DXGI_ERROR_UNSUPPORTED;
    if (minimumLevel > HighestLevel)
        return E_INVALIDARG;
    if (device == nullptr)
        return S_FALSE;
    auto* created = new Device12(*renderer);
    // A successful query adds the caller's reference, and the Release below drops the one from
    // creation. With an unknown riid that Release destroys the device.
    const HRESULT result = created->QueryInterface(riid, device);
    created->Release();
    return result;
}

HRESULT D3D11On12CreateDevice(IUnknown* device12, UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount,
                              IUnknown* const*, UINT queueCount, UINT nodeMask, ID3D11Device** device,
                              ID3D11DeviceContext** immediateContext, D3D_FEATURE_LEVEL* chosenLevel) {
    if (device != nullptr)
        *device = nullptr;
    if (immediateContext != nullptr)
        *immediateContext = nullptr;
    ID3D12Device* hosted = nullptr;
    if (device12 == nullptr ||
        FAILED(device12->QueryInterface(ZR_UUIDOF(ID3D12Device), reinterpret_cast<void**>(&hosted))))
        return E_INVALIDARG;
    // Only a device from D3D12CreateDevice passes this cast. The renderer lives outside the
    // device, so its pointer remains good after the Release.
    auto* ours = dynamic_cast<Device12*>(hosted);
    const Renderer* renderer = ours != nullptr ? &ours->Target : nullptr;
    hosted->Release();
    // There is one node, so masks 0 and 1 pass, while 2 fails as 2 & ~1 = 2.
    if (renderer == nullptr || (nodeMask & ~1u) != 0 || (featureLevels == nullptr && levelCount != 0))
        return E_INVALIDARG;
    (void)queueCount;
    const D3D_FEATURE_LEVEL level = ChooseLevel(featureLevels, levelCount);
    if (level == 0)
        return E_INVALIDARG;
    if (chosenLevel != nullptr)
        *chosenLevel = level;
    return CreateDevice(*renderer, flags, level, device, immediateContext);
}
