/*
 * Declares the binary interface between callers and the layer: constants, plain structures and
 * abstract COM interfaces. A caller gets an IDirect3D9 or IDirect3D9Ex from an exported function,
 * creates a device from it, and has the device create buffers, textures and surfaces. State set on
 * the device stays in force for the draws that follow, and Present shows the result. The order of
 * virtual methods fixes their table slots, and a method added to a base shifts those of the
 * interfaces derived from it, so callers and layer must be built from the same declarations.
 */
#pragma once

// Direct3D 9Ex as the map engine uses it, over OpenGL 4.5 through EGL on the renderers of
// the Direct3D layer: the Direct3D objects (9Ex and plain 9), devices, swap chains,
// render targets and surfaces, vertex and index buffers, textures, render, texture-stage
// and sampler states and the fixed-function pipeline for the vertex formats in use
// (position or transformed position, diffuse colour, one texture coordinate set), drawn
// through shaders generated per vertex format and state. There is no 9-on-12.

#include <Outside/Direct3D/Dxgi.h>
#include <Outside/WinDef.h>

#define D3D_SDK_VERSION 32

// The top bit of 0x88760000 makes these codes failures to FAILED. For example, 2156 is 0x86C, so
// D3DERR_INVALIDCALL is 0x8876086C.
#define MAKE_D3DHRESULT(code) ((HRESULT)(0x88760000u | (code)))
#define D3DERR_WRONGTEXTUREFORMAT MAKE_D3DHRESULT(2072)
#define D3DERR_UNSUPPORTEDCOLOROPERATION MAKE_D3DHRESULT(2073)
#define D3DERR_NOTFOUND MAKE_D3DHRESULT(2150)
#define D3DERR_MOREDATA MAKE_D3DHRESULT(2151)
#define D3DERR_DEVICELOST MAKE_D3DHRESULT(2152)
#define D3DERR_DEVICENOTRESET MAKE_D3DHRESULT(2153)
#define D3DERR_NOTAVAILABLE MAKE_D3DHRESULT(2154)
#define D3DERR_OUTOFVIDEOMEMORY MAKE_D3DHRESULT(380)
#define D3DERR_INVALIDDEVICE MAKE_D3DHRESULT(2155)
#define D3DERR_INVALIDCALL MAKE_D3DHRESULT(2156)
#define D3DERR_DRIVERINTERNALERROR MAKE_D3DHRESULT(2087)
#define D3DERR_WASSTILLDRAWING MAKE_D3DHRESULT(540)

typedef DWORD D3DCOLOR;
// Keeps the low eight bits of each argument, so 256 wraps to 0 rather than clamping to 255.
// D3DCOLOR_ARGB(255, 255, 128, 0) gives 0xFFFF8000.
#define D3DCOLOR_ARGB(a, r, g, b) ((D3DCOLOR)((((a)&0xff) << 24) | (((r)&0xff) << 16) | (((g)&0xff) << 8) | ((b)&0xff)))

typedef enum _D3DDEVTYPE {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
    D3DDEVTYPE_NULLREF = 4
} D3DDEVTYPE;

// Colour names list channels from the highest bits down. On a little-endian machine A8R8G8B8
// therefore lies in memory as B, G, R, A, and A8B8G8R8 as R, G, B, A, the order of GL_RGBA bytes.
// An X8 format has the same layout, but its top byte carries no alpha.
typedef enum _D3DFORMAT {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_A8 = 28,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_L8 = 50,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
} D3DFORMAT;

// A type of 2 or more is that many samples per pixel.
typedef enum _D3DMULTISAMPLE_TYPE {
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_NONMASKABLE = 1,
    D3DMULTISAMPLE_2_SAMPLES = 2,
    D3DMULTISAMPLE_4_SAMPLES = 4,
    D3DMULTISAMPLE_8_SAMPLES = 8,
    D3DMULTISAMPLE_16_SAMPLES = 16,
} D3DMULTISAMPLE_TYPE;
typedef enum _D3DSWAPEFFECT { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 } D3DSWAPEFFECT;
typedef enum _D3DPOOL { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 } D3DPOOL;
typedef enum _D3DRESOURCETYPE {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
} D3DRESOURCETYPE;
typedef enum _D3DBACKBUFFER_TYPE { D3DBACKBUFFER_TYPE_MONO = 0 } D3DBACKBUFFER_TYPE;

// DEFAULT is zero, so it has to be tested by equality; a bit test can never find it.
#define D3DPRESENT_INTERVAL_DEFAULT 0x00000000L
#define D3DPRESENT_INTERVAL_ONE 0x00000001L
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000L

#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x00000020L
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x00000040L
#define D3DCREATE_MIXED_VERTEXPROCESSING 0x00000080L
#define D3DCREATE_MULTITHREADED 0x00000004L

#define D3DUSAGE_RENDERTARGET 0x00000001L
#define D3DUSAGE_DEPTHSTENCIL 0x00000002L
#define D3DUSAGE_WRITEONLY 0x00000008L
#define D3DUSAGE_POINTS 0x00000040L
#define D3DUSAGE_DYNAMIC 0x00000200L

// These are promises by the caller. READONLY means nothing is written, DISCARD gives up the old
// contents, so whatever is drawn later must be written again, and NOOVERWRITE leaves alone the
// data that earlier draws may still be using.
#define D3DLOCK_READONLY 0x00000010L
#define D3DLOCK_DISCARD 0x00002000L
#define D3DLOCK_NOOVERWRITE 0x00001000L

// The bits combine, and each one decides whether the matching colour, z or stencil argument of
// Clear is used.
#define D3DCLEAR_TARGET 0x00000001L
#define D3DCLEAR_ZBUFFER 0x00000002L
#define D3DCLEAR_STENCIL 0x00000004L

// Flexible vertex formats.
#define D3DFVF_XYZ 0x002
// Position already in target pixels, with the reciprocal of w as a fourth float; such vertices
// bypass the world, view and projection matrices. A vertex has this or D3DFVF_XYZ, not both.
#define D3DFVF_XYZRHW 0x004
#define D3DFVF_NORMAL 0x010
#define D3DFVF_PSIZE 0x020
#define D3DFVF_DIFFUSE 0x040
#define D3DFVF_SPECULAR 0x080
// A count of one coordinate set held in a bit field, not a flag. Components lie in memory in the
// order of these values: D3DFVF_XYZ, DIFFUSE and TEX1 make 0x142, with 12 bytes of position, 4 of
// colour and 8 of coordinates, a stride of 24.
#define D3DFVF_TEX1 0x100

typedef struct _D3DPRESENT_PARAMETERS_ {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    // AutoDepthStencilFormat matters only when this is set; the device then comes with a depth
    // surface of its own.
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
} D3DPRESENT_PARAMETERS;

// Stays an incomplete type, so code using only this header can pass a pointer, such as null, but
// cannot build a value.
typedef struct D3DDISPLAYMODEEX D3DDISPLAYMODEEX;

// X and Y count from the top left of the target, whereas GL counts from the bottom left, so a
// viewport has to be flipped by the target height.
typedef struct _D3DVIEWPORT9 {
    DWORD X;
    DWORD Y;
    DWORD Width;
    DWORD Height;
    float MinZ;
    float MaxZ;
} D3DVIEWPORT9;

// Used with row vectors, so a translation sits in m[3][0] to m[3][2]. The same sixteen floats,
// read as a column-major GL matrix for column vectors, give the same transform without a
// transpose.
typedef struct _D3DMATRIX {
    float m[4][4];
} D3DMATRIX;

// The right and bottom edges are exclusive: x1 = 10 and x2 = 30 cover 20 pixels, 10 to 29.
typedef struct _D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
} D3DRECT;

typedef struct _D3DLOCKED_RECT {
    // Bytes from one row to the next, which may exceed the row's own pixels. In a 32-bit format
    // the pixel at (x, y) is at pBits + y * Pitch + x * 4.
    INT Pitch;
    void* pBits;
} D3DLOCKED_RECT;

typedef struct _D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
} D3DSURFACE_DESC;

typedef struct _D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    // In bytes. The buffer does not know its stride, which is given later to SetStreamSource.
    UINT Size;
    DWORD FVF;
} D3DVERTEXBUFFER_DESC;

typedef struct _D3DINDEXBUFFER_DESC {
    // Gives the width of an index: a Size of 12 holds six with D3DFMT_INDEX16 but three with
    // D3DFMT_INDEX32.
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
} D3DINDEXBUFFER_DESC;

// The capabilities the engine reads.
typedef struct _D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    // A mask of D3DPRESENT_INTERVAL bits, so test it with & for the interval wanted.
    DWORD PresentationIntervals;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD MaxAnisotropy;
    float MaxPointSize;
    DWORD MaxPrimitiveCount;
    DWORD MaxVertexIndex;
    DWORD MaxStreams;
    DWORD MaxSimultaneousTextures;
} D3DCAPS9;

// Draw calls count primitives, not vertices. For n primitives a point list reads n vertices, a
// line list 2n, a line strip n + 1, a triangle list 3n, and a triangle strip or fan n + 2; four
// triangles take 12 vertices as a list but 6 as a strip.
typedef enum _D3DPRIMITIVETYPE {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
} D3DPRIMITIVETYPE;

// Positions go through world, then view, then projection. The values are sparse keys, so they do
// not suit a small array index.
typedef enum _D3DTRANSFORMSTATETYPE {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_WORLD = 256,
} D3DTRANSFORMSTATETYPE;

// Keys for SetRenderState, whose value is always a DWORD; its meaning, be it a switch, an enum
// value, a colour or float bits, depends on the key.
typedef enum _D3DRENDERSTATETYPE {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_STENCILENABLE = 52,
    // The colour that texture stages read through D3DTA_TFACTOR.
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    // Takes the bits of a float, not a converted integer: size 1.0 is passed as 0x3F800000. The
    // minimum, maximum and scale factors work the same way.
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSIZE_MIN = 155,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_POINTSCALE_A = 158,
    D3DRS_POINTSCALE_B = 159,
    D3DRS_POINTSCALE_C = 160,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_POINTSIZE_MAX = 166,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_ANTIALIASEDLINEENABLE = 176,
    D3DRS_BLENDOP = 171,
} D3DRENDERSTATETYPE;

enum { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
// Names the winding that is dropped, as seen on screen, not the one that is kept.
enum { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
// The order matches GL's comparison constants, which start at 0x0200, so value n corresponds to
// 0x0200 + n - 1: D3DCMP_LESSEQUAL, 4, is GL_LEQUAL, 0x0203. Reordering would break that relation.
enum {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8
};
// Factors for D3DRS_SRCBLEND and D3DRS_DESTBLEND. With SRCALPHA and INVSRCALPHA, a source alpha of
// 0.25 gives 0.25 of the source plus 0.75 of the target. Values 3 to 10 run parallel to GL's
// factors from 0x0300, but ZERO and ONE do not follow that offset.
enum {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10
};

// A stage combines its two arguments with its operation, separately for colour and alpha, and
// passes the result to the next stage.
typedef enum _D3DTEXTURESTAGESTATETYPE {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    // Selects the vertex coordinate set a stage samples with, which need not equal the stage
    // number.
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_CONSTANT = 32, // the stage's own constant colour, read by D3DTA_CONSTANT
} D3DTEXTURESTAGESTATETYPE;

enum {
    // As a colour operation this ends the chain: later stages have no effect.
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    // Doubles the product and clamps it: 0.5 times 0.75 gives 0.75, and 0.75 times 0.75 gives 1.
    D3DTOP_MODULATE2X = 5,
    D3DTOP_ADD = 7,
};
// These are numbers, not flags: TFACTOR is 3, which does not mean CURRENT together with TEXTURE.
// At stage 0 there is no earlier result, so CURRENT reads the diffuse colour.
#define D3DTA_DIFFUSE 0x00000000
#define D3DTA_CURRENT 0x00000001
#define D3DTA_TEXTURE 0x00000002
#define D3DTA_TFACTOR 0x00000003
#define D3DTA_CONSTANT 0x00000006

typedef enum _D3DSAMPLERSTATETYPE {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MAXANISOTROPY = 10,
} D3DSAMPLERSTATETYPE;

enum { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4 };
// One set of values serves the magnification, minification and mip filters. GL joins the last two:
// LINEAR with mip LINEAR is GL_LINEAR_MIPMAP_LINEAR, while mip NONE leaves plain GL_LINEAR,
// reading only the top level.
enum { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3 };

// Declared early because the resource and device interfaces below take pointers to these before
// they are defined.
struct IDirect3D9;
struct IDirect3DDevice9;

// The destructor is protected and not virtual, here and in the interfaces below, so deleting
// through an interface pointer does not compile and lifetime goes through Release. Default
// visibility lets the type information be shared across library boundaries.
struct __attribute__((visibility("default"))) IDirect3DResource9 : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;

protected:
    ~IDirect3DResource9() = default;
};

struct __attribute__((visibility("default"))) IDirect3DSurface9 : IDirect3DResource9 {
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // By Direct3D's convention a null rect locks the whole surface, and with a rect pBits points
    // at its top left pixel. The pointer is valid only until UnlockRect.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
    // A GDI device context over a copy of the pixels (32-bit colour surfaces with one
    // sample); ReleaseDC writes what was drawn back.
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;

protected:
    ~IDirect3DSurface9() = default;
};

struct __attribute__((visibility("default"))) IDirect3DBaseTexture9 : IDirect3DResource9 {
    virtual DWORD GetLevelCount() = 0;

protected:
    ~IDirect3DBaseTexture9() = default;
};

// Locks apply per level, so unlock the same level that was locked. Level 1 of a 256 by 128 texture
// is 128 by 64.
struct __attribute__((visibility("default"))) IDirect3DTexture9 : IDirect3DBaseTexture9 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;

protected:
    ~IDirect3DTexture9() = default;
};

struct __attribute__((visibility("default"))) IDirect3DVertexBuffer9 : IDirect3DResource9 {
    // Offset and size are in bytes, and by Direct3D's convention zero for both means the whole
    // buffer. The data pointer must not be used after Unlock.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;

protected:
    ~IDirect3DVertexBuffer9() = default;
};

struct __attribute__((visibility("default"))) IDirect3DIndexBuffer9 : IDirect3DResource9 {
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;

protected:
    ~IDirect3DIndexBuffer9() = default;
};

// Derives from IUnknown rather than IDirect3DResource9, so it declares GetDevice itself and cannot
// be passed where a resource is wanted.
struct __attribute__((visibility("default"))) IDirect3DSwapChain9 : IUnknown {
    virtual HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirty,
                            DWORD flags) = 0;
    // The last presented picture, copied into a system-memory surface of the chain's size.
    virtual HRESULT GetFrontBufferData(IDirect3DSurface9* destination) = 0;
    // Under COM rules the surface comes back with a reference the caller must release; the same
    // holds for the other getters that return an interface.
    virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) = 0;

protected:
    ~IDirect3DSwapChain9() = default;
};

// Holds the current targets, buffers, textures and states. A draw uses whatever is set at that
// moment, so its vertex format, stream, indices and states have to be set before the call.
struct __attribute__((visibility("default"))) IDirect3DDevice9 : IUnknown {
    virtual HRESULT GetDirect3D(IDirect3D9** direct3d) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** chain) = 0;
    virtual HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** chain) = 0;
    virtual UINT GetNumberOfSwapChains() = 0;
    virtual HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirty) = 0;
    virtual HRESULT GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, HANDLE* shared) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, HANDLE* shared) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, HANDLE* shared) = 0;
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                       DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                              IDirect3DSurface9** surface, HANDLE* shared) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, HANDLE* shared) = 0;
    // Copies from the graphics side to memory the CPU can lock, so the destination is a
    // D3DPOOL_SYSTEMMEM surface of the same size and format.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) = 0;
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // A count of 0 with null rects clears the whole viewport.
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
    // Takes effect only while D3DRS_SCISSORTESTENABLE is on.
    virtual HRESULT SetScissorRect(const RECT* rect) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    // The base is added to every index read: index 2 with base 100 fetches vertex 102. The minimum
    // and vertex count describe the range before that addition. startIndex counts indices, so 6
    // starts at byte 12 of a 16-bit buffer.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                         UINT numVertices, UINT startIndex, UINT primitiveCount) = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT GetFVF(DWORD* fvf) = 0;
    // Vertex n starts at offset + n * stride bytes, so the stride must agree with the layout given
    // to SetFVF.
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
    // Copies a rectangle of one render target into another (null: all of it), resolving a
    // multisampled source, which must then keep its size. D3DTEXF_NONE and D3DTEXF_POINT
    // take the nearest pixel, D3DTEXF_LINEAR blends.
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                const RECT* destinationRect, DWORD filter) = 0;

protected:
    ~IDirect3DDevice9() = default;
};

// Adds a present call with flags; the plain Present inherited from the base takes none.
struct __attribute__((visibility("default"))) IDirect3DDevice9Ex : IDirect3DDevice9 {
    virtual HRESULT PresentEx(const RECT* source, const RECT* destination, HWND window, const void* dirty,
                              DWORD flags) = 0;

protected:
    ~IDirect3DDevice9Ex() = default;
};

struct __attribute__((visibility("default"))) IDirect3D9 : IUnknown {
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;
    // Whether render targets of a format may have `type` samples: S_OK with the number of
    // quality levels (1), else D3DERR_NOTAVAILABLE. Objects that do not check offer none.
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                               D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) {
        (void)adapter, (void)type, (void)format, (void)windowed;
        // The pointer is optional. It is written before the answer is chosen, so the caller finds
        // 0 there on either outcome.
        if (qualityLevels != nullptr)
            *qualityLevels = 0;
        // One sample per pixel needs no support, so it is accepted; D3DMULTISAMPLE_4_SAMPLES, for
        // instance, gets D3DERR_NOTAVAILABLE unless the method is overridden.
        return samples == D3DMULTISAMPLE_NONE ? S_OK : D3DERR_NOTAVAILABLE;
    }

protected:
    ~IDirect3D9() = default;
};

struct __attribute__((visibility("default"))) IDirect3D9Ex : IDirect3D9 {
    virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                   D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode,
                                   IDirect3DDevice9Ex** device) = 0;

protected:
    ~IDirect3D9Ex() = default;
};

// QueryInterface tells interfaces apart by these values alone, so they must stay unique and
// unchanged for callers already built with them.
ZR_DEFINE_IID(IDirect3D9, 0x81bdcbca, 0x64d4, 0x426d, 0xae, 0x8d, 0xad, 0x01, 0x47, 0xf4, 0x27, 0x5c);
ZR_DEFINE_IID(IDirect3D9Ex, 0x02177241, 0x69fc, 0x400c, 0x8f, 0xf1, 0x93, 0xa4, 0x4d, 0xf6, 0x86, 0x1d);
ZR_DEFINE_IID(IDirect3DDevice9, 0xd0223b96, 0xbf7a, 0x43fd, 0x92, 0xbd, 0xa4, 0x3b, 0x0d, 0x82, 0xb9, 0xeb);
ZR_DEFINE_IID(IDirect3DDevice9Ex, 0xb18b10ce, 0x2649, 0x405a, 0x87, 0x0f, 0x95, 0xf7, 0x77, 0xd4, 0x31, 0x3a);
ZR_DEFINE_IID(IDirect3DSwapChain9, 0x794950f2, 0xadfc, 0x458a, 0x90, 0x5e, 0x10, 0xa1, 0x0b, 0x0b, 0x50, 0x3b);
ZR_DEFINE_IID(IDirect3DResource9, 0x05eec05d, 0x8f7d, 0x4362, 0xb9, 0x99, 0xd1, 0xba, 0xf3, 0x57, 0xc7, 0x04);
ZR_DEFINE_IID(IDirect3DSurface9, 0x0cfbaf3a, 0x9ff6, 0x429a, 0x99, 0xb3, 0xa2, 0x79, 0x6a, 0xf8, 0xb8, 0x9b);
ZR_DEFINE_IID(IDirect3DBaseTexture9, 0x580ca87e, 0x1d3c, 0x4d54, 0x99, 0x1d, 0xb7, 0xd3, 0xe3, 0xc2, 0x98, 0xce);
ZR_DEFINE_IID(IDirect3DTexture9, 0x85c31227, 0x3de5, 0x4f00, 0x9b, 0x3a, 0xf1, 0x1a, 0xc3, 0x8c, 0x18, 0xb5);
ZR_DEFINE_IID(IDirect3DVertexBuffer9, 0xb64bb1b5, 0xfd70, 0x4df6, 0xbf, 0x91, 0x19, 0xd0, 0xa1, 0x24, 0x55, 0xe3);
ZR_DEFINE_IID(IDirect3DIndexBuffer9, 0x7c9dd65e, 0xd3f7, 0x4529, 0xac, 0xee, 0x78, 0x58, 0x30, 0xac, 0xde, 0x35);

// The override record of the 9-on-12 creation function.
typedef struct _D3D9ON12_ARGS {
    BOOL Enable9On12;
    IUnknown* pD3D12Device;
    IUnknown* ppD3D12Queues[2];
    // How many entries of the two-element queue array are in use.
    UINT NumQueues;
    UINT NodeMask;
} D3D9ON12_ARGS;

// C linkage keeps the names unmangled, so they can be looked up by plain name, and default
// visibility exports them even from a library built with hidden symbols.
#define ZR_D3D9_EXPORT extern "C" __attribute__((visibility("default")))

// Has no result code to return, so failure shows as a null pointer; the Ex variant reports an
// HRESULT and returns the object through its argument.
ZR_D3D9_EXPORT IDirect3D9* Direct3DCreate9(UINT sdkVersion);
ZR_D3D9_EXPORT HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** direct3d);
// With 9-on-12 asked for, D3DERR_NOTAVAILABLE: this layer has no Direct3D 12 back end for it.
ZR_D3D9_EXPORT HRESULT Direct3DCreate9On12Ex(UINT sdkVersion, D3D9ON12_ARGS* overrides, UINT overrideCount,
                                             IDirect3D9Ex** direct3d);
// The system's text of a result code of this layer ("" when it has none).
ZR_D3D9_EXPORT const char* ZRDirect3D9_GetResultText(HRESULT result);

// For tests: failures the layer gives from now on, for every device of the process, until
// cleared (0): presents answer D3DERR_OUTOFVIDEOMEMORY, CreateVertexBuffer answers
// D3DERR_OUTOFVIDEOMEMORY, device creation answers D3DERR_NOTAVAILABLE.
#define ZRD3D9_FAIL_PRESENT 0x1u
// The values are separate bits and can be combined: failing presents and device creation together
// is 0x5.
#define ZRD3D9_FAIL_CREATE_VERTEX_BUFFER 0x2u
#define ZRD3D9_FAIL_CREATE_DEVICE 0x4u
// The setting is process-wide, so a test that leaves it on also affects the devices of the tests
// after it.
ZR_D3D9_EXPORT void ZRDirect3D9_SetTestFailures(DWORD failures);
