#pragma once

// DXGI as the graphics layer gives it: a factory that lists adapters (EGL devices: a
// hardware renderer when one exists, Mesa's software rasteriser as the WARP adapter),
// their descriptions and outputs, and the DXGI result codes.

#include <Outside/Com/Unknwn.h>

#include <cstddef>

typedef size_t SIZE_T;

typedef struct _LUID {
    DWORD LowPart;
    LONG HighPart;
} LUID;

// Names the interface identifier of an interface of this layer.
template <class T>
struct ZRInterfaceId;
#define ZR_DEFINE_IID(type, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                                                \
    template <>                                                                                                        \
    struct ZRInterfaceId<type> {                                                                                       \
        static constexpr IID Value = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};                                   \
    }
#define ZR_UUIDOF(type) (ZRInterfaceId<type>::Value)

#define ZR_D3D_EXPORT extern "C" __attribute__((visibility("default")))

#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001L)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002L)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003L)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004L)
#define DXGI_ERROR_DEVICE_REMOVED ((HRESULT)0x887A0005L)
#define DXGI_ERROR_DEVICE_HUNG ((HRESULT)0x887A0006L)
#define DXGI_ERROR_DEVICE_RESET ((HRESULT)0x887A0007L)
#define DXGI_ERROR_WAS_STILL_DRAWING ((HRESULT)0x887A000AL)
#define DXGI_ERROR_DRIVER_INTERNAL_ERROR ((HRESULT)0x887A0020L)
#define DXGI_ERROR_SDK_COMPONENT_MISSING ((HRESULT)0x887A002DL)

// The pixel formats the graphics code names, in DXGI's numbering.
enum DXGI_FORMAT : UINT {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
    DXGI_FORMAT_R32G32B32A32_UINT = 3,
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
    DXGI_FORMAT_R16G16B16A16_UNORM = 11,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R32G32_UINT = 17,
    DXGI_FORMAT_R10G10B10A2_UNORM = 24,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
    DXGI_FORMAT_R8G8B8A8_UINT = 30,
    DXGI_FORMAT_R16G16_FLOAT = 34,
    DXGI_FORMAT_R32_TYPELESS = 39,
    DXGI_FORMAT_D32_FLOAT = 40,
    DXGI_FORMAT_R32_FLOAT = 41,
    DXGI_FORMAT_R32_UINT = 42,
    DXGI_FORMAT_R32_SINT = 43,
    DXGI_FORMAT_R24G8_TYPELESS = 44,
    DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
    DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
    DXGI_FORMAT_R8G8_UNORM = 49,
    DXGI_FORMAT_R16_FLOAT = 54,
    DXGI_FORMAT_R16_UNORM = 56,
    DXGI_FORMAT_R16_UINT = 57,
    DXGI_FORMAT_R8_UNORM = 61,
    DXGI_FORMAT_R8_UINT = 62,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
    DXGI_FORMAT_B8G8R8X8_UNORM = 88,
    DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91,
};

typedef struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
} DXGI_SAMPLE_DESC;

typedef struct DXGI_ADAPTER_DESC {
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    LUID AdapterLuid;
} DXGI_ADAPTER_DESC;

typedef struct DXGI_OUTPUT_DESC {
    WCHAR DeviceName[32];
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    UINT Rotation;
    void* Monitor;
} DXGI_OUTPUT_DESC;

struct __attribute__((visibility("default"))) IDXGIObject : IUnknown {
protected:
    ~IDXGIObject() = default;
};

struct __attribute__((visibility("default"))) IDXGIOutput : IDXGIObject {
    virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;

protected:
    ~IDXGIOutput() = default;
};

struct __attribute__((visibility("default"))) IDXGIAdapter : IDXGIObject {
    // Outputs are the displays attached to the adapter; an offscreen adapter has none.
    virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;

protected:
    ~IDXGIAdapter() = default;
};

typedef struct DXGI_SURFACE_DESC {
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
} DXGI_SURFACE_DESC;

// A surface (a 2-D texture of the device) and, for GDI-compatible textures of format 87,
// its GDI device context: GetDC hands out a context over a copy of the pixels, ReleaseDC
// writes them back. One context at a time; a second GetDC fails with DXGI_ERROR_INVALID_CALL.
struct __attribute__((visibility("default"))) IDXGISurface : IDXGIObject {
    virtual HRESULT GetDesc(DXGI_SURFACE_DESC* desc) = 0;

protected:
    ~IDXGISurface() = default;
};
struct __attribute__((visibility("default"))) IDXGISurface1 : IDXGISurface {
    virtual HRESULT GetDC(BOOL discard, HDC* dc) = 0;
    // Null rectangle: the whole surface changed.
    virtual HRESULT ReleaseDC(RECT* dirty) = 0;

protected:
    ~IDXGISurface1() = default;
};

#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x20
#define DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE 4
#define DXGI_PRESENT_DO_NOT_WAIT 0x8

enum DXGI_SCALING : UINT { DXGI_SCALING_STRETCH = 0, DXGI_SCALING_NONE = 1, DXGI_SCALING_ASPECT_RATIO_STRETCH = 2 };
enum DXGI_SWAP_EFFECT : UINT {
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
    DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
    DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
};
enum DXGI_ALPHA_MODE : UINT { DXGI_ALPHA_MODE_UNSPECIFIED = 0 };

typedef struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
} DXGI_RATIONAL;
typedef struct DXGI_MODE_DESC {
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    UINT ScanlineOrdering;
    UINT Scaling;
} DXGI_MODE_DESC;

typedef struct DXGI_SWAP_CHAIN_DESC1 {
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    BOOL Stereo;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage;
    UINT BufferCount;
    DXGI_SCALING Scaling;
    DXGI_SWAP_EFFECT SwapEffect;
    DXGI_ALPHA_MODE AlphaMode;
    UINT Flags;
} DXGI_SWAP_CHAIN_DESC1;
typedef struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC DXGI_SWAP_CHAIN_FULLSCREEN_DESC;

typedef struct DXGI_PRESENT_PARAMETERS {
    UINT DirtyRectsCount;
    RECT* pDirtyRects;
    RECT* pScrollRect;
    POINT* pScrollOffset;
} DXGI_PRESENT_PARAMETERS;

// A swap chain on a window of the window layer: Present copies back buffer 0 into the
// window's client area (the window layer shows it); a sync interval above 0 waits for the
// frame period of 60 Hz since the last present. Width and height 0 take the client size.
struct __attribute__((visibility("default"))) IDXGISwapChain1 : IDXGIObject {
    virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
    virtual HRESULT GetBuffer(UINT index, REFIID riid, void** surface) = 0;
    virtual HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
    virtual HRESULT ResizeTarget(const DXGI_MODE_DESC* mode) = 0;
    virtual HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) = 0;
    virtual HRESULT Present1(UINT syncInterval, UINT flags, const DXGI_PRESENT_PARAMETERS* parameters) = 0;
    virtual HRESULT GetHwnd(HWND* window) = 0;

protected:
    ~IDXGISwapChain1() = default;
};

struct __attribute__((visibility("default"))) IDXGIFactory4 : IDXGIObject {
    virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
    virtual HRESULT EnumWarpAdapter(REFIID riid, void** adapter) = 0;
    virtual HRESULT EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) = 0;
    // The device is the Direct3D 11 device of this layer.
    virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput* restrict,
                                           IDXGISwapChain1** swapChain) = 0;

protected:
    ~IDXGIFactory4() = default;
};

ZR_DEFINE_IID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
ZR_DEFINE_IID(IDXGIObject, 0xaec22fb8, 0x76f3, 0x4639, 0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e);
ZR_DEFINE_IID(IDXGIOutput, 0xae02eedb, 0xc735, 0x4690, 0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa);
ZR_DEFINE_IID(IDXGIAdapter, 0x2411e7e1, 0x12ac, 0x4ccf, 0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0);
ZR_DEFINE_IID(IDXGISurface, 0xcafcb56c, 0x6ac3, 0x4889, 0xbf, 0x47, 0x9e, 0x23, 0xbb, 0xd2, 0x60, 0xec);
ZR_DEFINE_IID(IDXGISurface1, 0x4ae63092, 0x6327, 0x4c1b, 0x80, 0xae, 0xbf, 0xe1, 0x2e, 0xa3, 0x2b, 0x86);
ZR_DEFINE_IID(IDXGISwapChain1, 0x790a45f7, 0x0d42, 0x4876, 0x98, 0x3a, 0x0a, 0x55, 0xcf, 0xe6, 0xf4, 0xaa);
ZR_DEFINE_IID(IDXGIFactory4, 0x1bc6ea02, 0xef36, 0x464f, 0xbf, 0x0c, 0x21, 0xca, 0x39, 0xe5, 0x16, 0x8a);

ZR_D3D_EXPORT HRESULT CreateDXGIFactory(REFIID riid, void** factory);

// The system's message for a result code of this layer ("" when it has none), as the
// message service of the platform gives it.
ZR_D3D_EXPORT const char* ZRDirect3D_GetResultText(HRESULT result);

// The surface's pixels as a device context whether or not it was made GDI-compatible: how
// Direct2D draws on a DXGI surface of any 32-bit format. Released with the surface's ReleaseDC;
// fails as GetDC does for a surface of another layer or a context already taken.
ZR_D3D_EXPORT HRESULT ZRDirect3D_GetSurfaceDrawingDC(IDXGISurface1* surface, BOOL discard, HDC* dc);
