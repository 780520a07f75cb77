/*
 * Brings up Direct3D 9 for the renderer and keeps the swap chains made on it.
 * InitializeGraphicsDevice has to come first: it makes the Direct3D object and the device, sets
 * the render states and records the chain for the device's own swap chain. CreateChain then adds
 * further swap chains on that same device. Both work through the entry points given to the
 * constructor, and a Direct3D 12 device given there turns on the 9-on-12 layer. COM references are
 * counted by hand, so each raw pointer kept here is matched by one Release.
 */
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>

#include <Outside/User/User.h>
#include <Platform/AppResult.h>
#include <Platform/Logger.h>
#include <ZR/Renderers/Shared/HResult.h>

#include <stdexcept>

namespace ZR::Renderers::GraphicsEngine::impl {

namespace {

constexpr UINT SdkVersion = 32;
constexpr DWORD HardwareVertexProcessing = 0x40;

const char NoAdapter[] = "Compatible GPU Adapter was not found on the current machine. Ensure that at least one "
                         "display is connected or connect to this machine via RDP and try again.";

// Used by both device creation and CreateChain. The depth format takes effect only with
// EnableAutoDepthStencil, which is off here, so no depth surface comes with the back buffer.
D3DPRESENT_PARAMETERS PresentParameters(HWND deviceWindow, D3DFORMAT depthFormat) {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 0; // the device window's client size
    parameters.BackBufferHeight = 0;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.MultiSampleQuality = 0;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = deviceWindow;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = FALSE;
    parameters.AutoDepthStencilFormat = depthFormat;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = 0;
    // Present does not wait for the vertical blank.
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return parameters;
}

template <class T>
void ReleaseAndClear(T*& pointer) {
    // Clearing the pointer makes a second call do nothing, so a member can be released early and
    // again in a destructor.
    if (pointer != nullptr) {
        pointer->Release();
        pointer = nullptr;
    }
}

} // namespace

Direct3DEntryPoints SystemEntryPoints() noexcept { return {&Direct3DCreate9On12Ex, &Direct3DCreate9}; }

Chain::Chain(HWND owner, HWND device, Core::Ptr<impl::Camera> camera, IDirect3DDevice9* nativeDevice)
    : OwnerWindow(owner), DeviceWindow(device), Camera(std::move(camera)), NativeDevice(nativeDevice) {
    // The chain holds its own reference, so the native device outlives the GraphicsDevice for as
    // long as a chain is still in use.
    if (NativeDevice != nullptr)
        NativeDevice->AddRef();
}

Chain::~Chain() {
    ReleaseAndClear(NativeDevice);
    ReleaseAndClear(SwapChain);
    Camera = nullptr;
}

GraphicsDevice::GraphicsDevice(IUnknown* d3d12Device, const Direct3DEntryPoints& entryPoints)
    : m_d3d12(d3d12Device), m_9on12(d3d12Device != nullptr), m_entryPoints(entryPoints) {
    if (m_d3d12 != nullptr)
        m_d3d12->AddRef();
}

GraphicsDevice::~GraphicsDevice() {
    // The chains go first because each holds a swap chain and a reference to the device released
    // below.
    m_chains.clear();
    ReleaseAndClear(m_d3d12);
    ReleaseAndClear(m_direct3d);
    ReleaseAndClear(m_device);
}

// Tries the Ex interfaces first and plain Direct3D 9 second. Creation failures return E_FAIL, but
// a machine without an adapter throws std::runtime_error, so callers have to handle both.
HRESULT GraphicsDevice::InitializeGraphicsDevice(HWND focusWindow, HWND deviceWindow) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    D3D9ON12_ARGS overrides{};
    // The layer is asked for only when the constructor was given a Direct3D 12 device; otherwise
    // the same entry point is called with it switched off.
    overrides.Enable9On12 = m_9on12 ? TRUE : FALSE;
    overrides.pD3D12Device = m_d3d12;
    IDirect3D9Ex* direct3d = nullptr;
    const HRESULT created = m_entryPoints.Create9On12Ex(SdkVersion, &overrides, 1, &direct3d);
    // A success code with a null object also counts as failure, and is logged as E_FAIL.
    if (FAILED(created) || direct3d == nullptr) {
        Shared::DebugOutputHRESULTCode(FAILED(created) ? created : E_FAIL);
        Platform::Logger::AppResult(Platform::Logger::LevelError, "InitializeGraphicsDevice", __FILE__, __LINE__,
                                    "Failed to create D3D9 device infrastructure! OS does not implement this feature.");
        return E_FAIL;
    }
    if (direct3d->GetAdapterCount() == 0) {
        // The throw below skips the rest of the method, so the local reference has to be dropped
        // here.
        direct3d->Release();
        Platform::Logger::AppResult result(Platform::Logger::LevelFatal, "InitializeGraphicsDevice", __FILE__, __LINE__,
                                           "%s", NoAdapter);
        Platform::Logger::LogStackTrace();
        throw std::runtime_error(result.Message);
    }

    D3DPRESENT_PARAMETERS parameters = PresentParameters(deviceWindow, D3DFMT_D24S8);
    IDirect3DDevice9Ex* deviceEx = nullptr;
    const HRESULT hr = direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, focusWindow, HardwareVertexProcessing, &parameters,
                                                nullptr, &deviceEx);
    if (SUCCEEDED(hr) && deviceEx != nullptr) {
        // Kept as their plain Direct3D 9 interfaces.
        if (m_device != deviceEx) {
            // The new object replaces the old one together with its reference. Chains made earlier
            // keep the device they were built with.
            ReleaseAndClear(m_device);
            m_device = deviceEx;
        } else {
            // The same pointer came back with one more reference. Dropping it leaves exactly the
            // one that m_device stands for.
            deviceEx->Release();
        }
        if (m_direct3d != direct3d) {
            ReleaseAndClear(m_direct3d);
            m_direct3d = direct3d;
        } else {
            direct3d->Release();
        }
    } else {
        // The Ex object is of no use without an Ex device; the fallback makes its own Direct3D
        // object.
        direct3d->Release();
        Platform::Logger::AppResult(
            Platform::Logger::LevelError, "InitializeGraphicsDevice", __FILE__, __LINE__,
            "Failed to create D3D9 Graphics Device. CreateDeviceEx interface is not supported by the driver. Note "
            "that certain GPU vendors started to drop the support for D3D9. App will fallback to stock D3D9 and hope "
            "for translation layers to kick in. You can enable D3D12 translation layer by providing the D3D12 capable "
            "device to this implementation.");
        ReleaseAndClear(m_direct3d);
        m_direct3d = m_entryPoints.Create9(SdkVersion);
        // Without a Direct3D object there is nothing to make a device from.
        if (m_direct3d == nullptr) {
            Shared::DebugOutputHRESULTCodeDirectX(E_FAIL);
            return E_FAIL;
        }
        IDirect3DDevice9* device = nullptr;
        const HRESULT fallback =
            m_direct3d->CreateDevice(0, D3DDEVTYPE_HAL, focusWindow, HardwareVertexProcessing, &parameters, &device);
        if (FAILED(fallback) || device == nullptr) {
            Shared::DebugOutputHRESULTCodeDirectX(FAILED(fallback) ? fallback : E_FAIL);
            ReleaseAndClear(m_direct3d);
            return E_FAIL;
        }
        ReleaseAndClear(m_device);
        m_device = device;
    }

    // Needs m_device to be set, since SetDefaults uses it without a check.
    SetDefaults();

    auto chain = Core::MakeObject<Chain>(focusWindow, deviceWindow, Core::MakeObject<impl::Camera>(), m_device);
    // GetSwapChain adds a reference, which the chain's destructor gives back.
    m_device->GetSwapChain(0, &chain->SwapChain);
    m_chains.push_back(std::move(chain));
    return S_OK;
}

void GraphicsDevice::SetDefaults() {
    IDirect3DDevice9* d = m_device;
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // With a reference value of 0 the test passes for every alpha, 0 included, until one of the
    // two states is changed.
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    // Result = source * alpha + target * (1 - alpha): at alpha 0.25, a quarter of the new colour
    // over three quarters of the old.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    d->SetRenderState(D3DRS_AMBIENT, 0xFF000000u);
    d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
}

// On success the caller receives a reference of its own beside the one in m_chains. On failure
// *out stays null.
HRESULT GraphicsDevice::CreateChain(HWND ownerWindow, HWND deviceWindow, Chain** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    SetWindowPos(ownerWindow, nullptr, 0, 0, 100, 100, 0);
    D3DPRESENT_PARAMETERS parameters = PresentParameters(deviceWindow, D3DFMT_D16);
    auto chain = Core::MakeObject<Chain>(ownerWindow, deviceWindow, Core::MakeObject<impl::Camera>(), m_device);
    // Stays E_FAIL when no device has been created yet.
    HRESULT hr = E_FAIL;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_device != nullptr)
            hr = m_device->CreateAdditionalSwapChain(&parameters, &chain->SwapChain);
    }
    if (FAILED(hr))
        return hr; // the chain goes with its last reference
    m_chains.push_back(chain);
    *out = chain.Detach();
    return hr;
}

} // namespace ZR::Renderers::GraphicsEngine::impl
