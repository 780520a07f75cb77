/*
 * Finds the EGL devices of the machine and presents them as DXGI adapters. Renderers() runs the
 * search once and keeps the list for the life of the process; adapters and lookups refer to its
 * entries instead of copying them. A caller goes from CreateDXGIFactory to the factory and on to
 * an adapter, and RendererOf leads back from an adapter to its entry. ChooseLevel stands apart and
 * needs no renderer.
 */
#include "Layer.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ZrD3D {

namespace {

const char16_t BasicRenderDriver[] = u"Microsoft Basic Render Driver";

// Turns each byte into one UTF-16 unit, and null into an empty string. The unsigned cast stops
// high bytes from sign-extending: 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string Widen(const char* text) {
    std::u16string result;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        result.push_back(static_cast<unsigned char>(*p));
    return result;
}

// Matches whole names in a space-separated list, since strstr alone would accept the start of a
// longer name. Looking for "EGL_A" in "EGL_AB EGL_A" rejects the first hit, which is followed by
// 'B', and accepts the second.
bool HasExtension(const char* list, const char* name) {
    if (list == nullptr)
        return false;
    const size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name))
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    return false;
}

SIZE_T HalfOfSystemMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0)
        return 0;
    // Both factors are widened before multiplying: 2097152 pages of 4096 bytes are 8 GiB, so 4 GiB
    // is returned.
    return static_cast<SIZE_T>(pages) * static_cast<SIZE_T>(size) / 2;
}

std::vector<Renderer> FindRenderers() {
    std::vector<Renderer> hardware;
    std::vector<Renderer> software;
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto deviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Without all three entry points the list stays empty, and CreateDXGIFactory then reports
    // DXGI_ERROR_UNSUPPORTED.
    if (queryDevices == nullptr || deviceString == nullptr || platformDisplay == nullptr)
        return {};
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!queryDevices(16, devices, &count))
        return {};
    // Forcing software rendering hides the hardware renderers, as on a machine without them.
    const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    // Unset, empty and "0" leave hardware enabled; any other text, even "false", forces software.
    const bool softwareOnly = forced != nullptr && *forced != '\0' && std::strcmp(forced, "0") != 0;
    for (EGLint i = 0; i < count; ++i) {
        const bool isSoftware = HasExtension(deviceString(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software");
        if (!isSoftware && softwareOnly)
            continue;
        EGLDisplay display = platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        // A device that cannot be opened is skipped, so one broken driver does not hide the
        // others.
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
            continue;
        Renderer renderer;
        renderer.Display = display;
        renderer.Software = isSoftware;
        // A software device reports a fixed identity whatever its driver says. A hardware one
        // takes its EGL vendor string as name and keeps both ids at 0.
        if (isSoftware) {
            renderer.Name = BasicRenderDriver;
            renderer.VendorId = 0x1414;
            renderer.DeviceId = 0x8c;
            renderer.SharedSystemMemory = HalfOfSystemMemory();
            software.push_back(renderer);
        } else {
            const char* vendor = eglQueryString(display, EGL_VENDOR);
            renderer.Name = Widen(vendor != nullptr ? vendor : "OpenGL renderer");
            renderer.SharedSystemMemory = HalfOfSystemMemory();
            hardware.push_back(renderer);
        }
    }
    // Only the first software device is kept, and it goes last, so hardware indices start at 0.
    std::vector<Renderer> all = hardware;
    if (!software.empty())
        all.push_back(software.front());
    // Identifiers follow list position and start at 0x1001, because the increment comes first;
    // they are unique within this list only.
    LONG luid = 0x1000;
    for (Renderer& renderer : all)
        renderer.Luid = LUID{static_cast<DWORD>(++luid), 0};
    return all;
}

class Adapter final : public Counted<IDXGIAdapter> {
public:
    // Keeps a reference, so the argument must be an entry of Renderers(), which outlives the
    // adapter, and not a temporary.
    explicit Adapter(const Renderer& renderer) : m_renderer(renderer) {}
    const Renderer& Target() const noexcept { return m_renderer; }

    HRESULT EnumOutputs(UINT, IDXGIOutput** output) override {
        if (output == nullptr)
            return E_INVALIDARG;
        *output = nullptr;
        return DXGI_ERROR_NOT_FOUND;
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
        if (desc == nullptr)
            return E_INVALIDARG;
        std::memset(desc, 0, sizeof *desc);
        // A longer name is cut at 127 units; the memset above supplies the terminating zero.
        const size_t length = std::min<size_t>(m_renderer.Name.size(), 127);
        std::memcpy(desc->Description, m_renderer.Name.data(), length * sizeof(char16_t));
        desc->VendorId = m_renderer.VendorId;
        desc->DeviceId = m_renderer.DeviceId;
        desc->DedicatedVideoMemory = m_renderer.DedicatedVideoMemory;
        desc->SharedSystemMemory = m_renderer.SharedSystemMemory;
        desc->AdapterLuid = m_renderer.Luid;
        return S_OK;
    }

private:
    bool Answers(REFIID riid) const override {
        return AnyOf(riid, {ZR_UUIDOF(IDXGIAdapter), ZR_UUIDOF(IDXGIObject), ZR_UUIDOF(IUnknown)});
    }
    const Renderer& m_renderer;
};

class Factory final : public Counted<IDXGIFactory4> {
public:
    // The index counts the filtered list: with two hardware renderers and a software one, 0 and 1
    // succeed and 2 gives DXGI_ERROR_NOT_FOUND.
    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
        if (adapter == nullptr)
            return E_INVALIDARG;
        *adapter = nullptr;
        // A machine without a hardware renderer lists the software one, as the basic render driver.
        std::vector<const Renderer*> listed;
        for (const Renderer& renderer : Renderers())
            if (!renderer.Software)
                listed.push_back(&renderer);
        if (listed.empty() && SoftwareRenderer() != nullptr)
            listed.push_back(SoftwareRenderer());
        if (index >= listed.size())
            return DXGI_ERROR_NOT_FOUND;
        *adapter = new Adapter(*listed[index]);
        return S_OK;
    }
    // Offers the software renderer even when hardware exists and EnumAdapters leaves it out.
    HRESULT EnumWarpAdapter(REFIID riid, void** adapter) override {
        if (adapter == nullptr)
            return E_INVALIDARG;
        *adapter = nullptr;
        if (SoftwareRenderer() == nullptr)
            return DXGI_ERROR_UNSUPPORTED;
        // QueryInterface takes the caller's reference and Release drops the creating one, so an
        // adapter that does not answer to riid is freed here.
        auto* warp = new Adapter(*SoftwareRenderer());
        const HRESULT result = warp->QueryInterface(riid, adapter);
        warp->Release();
        return result;
    }
    // Searches the whole list, so the software renderer is found too; an unknown identifier gives
    // E_INVALIDARG.
    HRESULT EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) override {
        if (adapter == nullptr)
            return E_INVALIDARG;
        *adapter = nullptr;
        for (const Renderer& renderer : Renderers()) {
            if (renderer.Luid.LowPart == luid.LowPart && renderer.Luid.HighPart == luid.HighPart) {
                auto* found = new Adapter(renderer);
                const HRESULT result = found->QueryInterface(riid, adapter);
                found->Release();
                return result;
            }
        }
        return E_INVALIDARG;
    }
    HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput*,
                                   IDXGISwapChain1** swapChain) override {
        // Windows only: there are no outputs to go full screen on.
        if (fullscreen != nullptr) {
            if (swapChain != nullptr)
                *swapChain = nullptr;
            return DXGI_ERROR_UNSUPPORTED;
        }
        return CreateSwapChain(device, window, desc, swapChain);
    }

private:
    bool Answers(REFIID riid) const override {
        return AnyOf(riid, {ZR_UUIDOF(IDXGIFactory4), ZR_UUIDOF(IDXGIObject), ZR_UUIDOF(IUnknown)});
    }
};

} // namespace

// The static is initialised once even when threads race for the first call. The list never changes
// afterwards, which keeps pointers to its entries valid; a later change of the environment has no
// effect.
const std::vector<Renderer>& Renderers() {
    static const std::vector<Renderer> renderers = FindRenderers();
    return renderers;
}

const Renderer* SoftwareRenderer() {
    for (const Renderer& renderer : Renderers())
        if (renderer.Software)
            return &renderer;
    return nullptr;
}

const Renderer* RendererOf(IUnknown* adapter) {
    IDXGIAdapter* dxgi = nullptr;
    if (adapter == nullptr || FAILED(adapter->QueryInterface(ZR_UUIDOF(IDXGIAdapter), reinterpret_cast<void**>(&dxgi))))
        return nullptr;
    // Another implementation can answer to IDXGIAdapter as well; the cast yields null for it.
    auto* ours = dynamic_cast<Adapter*>(dxgi);
    const Renderer* renderer = ours != nullptr ? &ours->Target() : nullptr;
    // The result points into Renderers(), not into the adapter, so it survives this release.
    dxgi->Release();
    return renderer;
}

// Takes the first acceptable level in the caller's order, not the highest: {12_0, 11_0} gives
// 11_0, but {10_0, 11_0} gives 10_0. The default list starts at 11_0, so 11_1 has to be asked for.
D3D_FEATURE_LEVEL ChooseLevel(const D3D_FEATURE_LEVEL* levels, UINT count) {
    static const D3D_FEATURE_LEVEL defaults[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                                 D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    if (levels == nullptr || count == 0) {
        levels = defaults;
        count = 6;
    }
    for (UINT i = 0; i < count; ++i)
        if (levels[i] <= HighestLevel && levels[i] >= D3D_FEATURE_LEVEL_9_1)
            return levels[i];
    return static_cast<D3D_FEATURE_LEVEL>(0);
}

} // namespace ZrD3D

HRESULT CreateDXGIFactory(REFIID riid, void** factory) {
    if (factory == nullptr)
        return E_INVALIDARG;
    *factory = nullptr;
    if (ZrD3D::Renderers().empty())
        return DXGI_ERROR_UNSUPPORTED;
    auto* created = new ZrD3D::Factory();
    const HRESULT result = created->QueryInterface(riid, factory);
    created->Release();
    return result;
}
