/*
 * Presents the renderers listed by ZRDirect3D_GetRenderer as Direct3D 9 adapters and hands out the
 * root object that answers for them. The creation functions check their arguments and the SDK
 * version, then make one Direct3D object, whose device methods pass on to ZrD3D9::CreateDevice
 * with a flag that tells plain from Ex. Adapter numbers index a single list, built on first use
 * and unchanged afterwards, which AdapterCount and AdapterDisplay also read.
 */
#include "Layer9.h"

#include <Outside/Direct3D/Renderers.h>

#include <vector>

namespace ZrD3D9 {

namespace {

// A software renderer counts only when there is no hardware: software, GPU A, GPU B gives A, B,
// while software alone gives that one adapter. Of several software renderers the last is kept. The
// list may be empty.
std::vector<EGLDisplay> ListAdapters() {
    std::vector<EGLDisplay> hardware;
    EGLDisplay software = EGL_NO_DISPLAY;
    const UINT count = ZRDirect3D_GetRendererCount();
    for (UINT i = 0; i < count; ++i) {
        void* display = nullptr;
        BOOL isSoftware = FALSE;
        // A renderer that cannot be read is passed over, so adapter numbers may differ from
        // renderer indices.
        if (!ZRDirect3D_GetRenderer(i, &display, &isSoftware, nullptr))
            continue;
        if (isSoftware)
            software = display;
        else
            hardware.push_back(display);
    }
    if (hardware.empty() && software != EGL_NO_DISPLAY)
        hardware.push_back(software);
    return hardware;
}

const std::vector<EGLDisplay>& Adapters() {
    // Initialised once, even with several threads arriving together; the reference stays valid
    // until the process ends.
    static const std::vector<EGLDisplay> adapters = ListAdapters();
    return adapters;
}

// One class serves both interfaces; m_ex changes nothing but the interface ids that Answers
// accepts.
class Direct3D final : public Counted<IDirect3D9Ex> {
public:
    explicit Direct3D(bool ex) : m_ex(ex) {}

    UINT GetAdapterCount() override { return AdapterCount(); }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        if (caps == nullptr || adapter >= AdapterCount() || type != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        FillCaps(adapter, caps);
        return S_OK;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override {
        if (device == nullptr)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        // CreateDevice fills an Ex pointer, which converts to its base interface on assignment. It
        // starts as null so that a failure that writes nothing still gives the caller null.
        IDirect3DDevice9Ex* created = nullptr;
        const HRESULT hr = ZrD3D9::CreateDevice(this, false, adapter, type, focus, behaviour, parameters, &created);
        *device = created;
        return hr;
    }
    HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                           D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode,
                           IDirect3DDevice9Ex** device) override {
        if (device == nullptr)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        // Windowed devices only: a full-screen mode has nothing to switch here.
        if (fullscreenMode != nullptr)
            return D3DERR_INVALIDCALL;
        return ZrD3D9::CreateDevice(this, true, adapter, type, focus, behaviour, parameters, device);
    }
    // The count is zeroed before any check, so each failure reports no quality levels. Bad
    // adapters and device types are invalid calls; a format or sample count not offered is merely
    // unavailable.
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                       D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) override {
        if (qualityLevels != nullptr)
            *qualityLevels = 0;
        if (adapter >= AdapterCount() || type != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        const bool colour = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8B8G8R8 ||
                            format == D3DFMT_X8B8G8R8;
        const bool depth = format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D16;
        if (!colour && !depth)
            return D3DERR_NOTAVAILABLE;
        bool offered = samples == D3DMULTISAMPLE_NONE;
        // Nonmaskable sampling is offered as soon as the adapter supports at least one sample
        // count.
        if (samples == D3DMULTISAMPLE_NONMASKABLE)
            offered = !SupportedSamples(adapter).empty();
        // The enumerators equal their sample counts: D3DMULTISAMPLE_4_SAMPLES is 4 and matches a
        // listed 4.
        for (const UINT count : SupportedSamples(adapter))
            offered = offered || count == static_cast<UINT>(samples);
        if (!offered)
            return D3DERR_NOTAVAILABLE;
        if (qualityLevels != nullptr)
            *qualityLevels = 1;
        return S_OK;
    }

private:
    bool Answers(REFIID riid) const override {
        if (m_ex)
            return AnyOf(riid, {ZR_UUIDOF(IDirect3D9Ex), ZR_UUIDOF(IDirect3D9), IID_IUnknown});
        return AnyOf(riid, {ZR_UUIDOF(IDirect3D9), IID_IUnknown});
    }
    bool m_ex;
};

// The top bit, which the SDK header sets for debug builds, is ignored.
bool KnownVersion(UINT sdkVersion) { return (sdkVersion & 0x7FFFFFFFu) == D3D_SDK_VERSION; }

} // namespace

UINT AdapterCount() { return static_cast<UINT>(Adapters().size()); }

EGLDisplay AdapterDisplay(UINT adapter) { return adapter < Adapters().size() ? Adapters()[adapter] : EGL_NO_DISPLAY; }

} // namespace ZrD3D9

// Null is the only sign of failure here; the Ex variant returns a reason.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (!ZrD3D9::KnownVersion(sdkVersion))
        return nullptr;
    return new ZrD3D9::Direct3D(false);
}

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** direct3d) {
    if (direct3d == nullptr)
        return D3DERR_INVALIDCALL;
    *direct3d = nullptr;
    if (!ZrD3D9::KnownVersion(sdkVersion))
        return D3DERR_NOTAVAILABLE;
    *direct3d = new ZrD3D9::Direct3D(true);
    return S_OK;
}

// Entries that do not enable 9On12 have no effect, so with none enabled this equals
// Direct3DCreate9Ex. One enabled entry refuses the whole call.
HRESULT Direct3DCreate9On12Ex(UINT sdkVersion, D3D9ON12_ARGS* overrides, UINT overrideCount, IDirect3D9Ex** direct3d) {
    if (direct3d == nullptr || (overrideCount > 0 && overrides == nullptr))
        return D3DERR_INVALIDCALL;
    *direct3d = nullptr;
    for (UINT i = 0; i < overrideCount; ++i)
        if (overrides[i].Enable9On12)
            return D3DERR_NOTAVAILABLE;
    return Direct3DCreate9Ex(sdkVersion, direct3d);
}

void ZRDirect3D9_SetTestFailures(DWORD failures) { ZrD3D9::SetTestFailures(failures); }

// HRESULT is signed, so the cast lets failure codes match the unsigned labels. An unknown code
// gives an empty string, never null, and the caller frees nothing.
const char* ZRDirect3D9_GetResultText(HRESULT result) {
    switch (static_cast<uint32_t>(result)) {
    case 0x00000000u: return "The operation completed successfully.";
    case 0x80004001u: return "Not implemented";
    case 0x80004002u: return "No such interface supported";
    case 0x80004003u: return "Invalid pointer";
    case 0x80004005u: return "Unspecified error";
    case 0x8007000Eu: return "Not enough memory resources are available to complete this operation.";
    case 0x80070057u: return "The parameter is incorrect.";
    case 0x88760818u: return "Wrong texture format";
    case 0x88760819u: return "Unsupported color operation";
    case 0x88760866u: return "Not found";
    case 0x88760867u: return "More data";
    case 0x88760868u: return "Device lost";
    case 0x88760869u: return "Device not reset";
    case 0x8876086Au: return "Not available";
    case 0x8876017Cu: return "Out of video memory";
    case 0x8876086Bu: return "Invalid device";
    case 0x8876086Cu: return "Invalid call";
    case 0x88760827u: return "Driver internal error";
    case 0x8876021Cu: return "Was still drawing";
    default: return "";
    }
}
