/*
 * Declares the part of the Direct3D 11 API that callers program against: constants, description
 * structs and abstract interfaces, with no implementation. D3D11CreateDevice gives a device and
 * its immediate context. The device turns filled-in descriptions into buffers, textures, views,
 * shaders and state objects; a context binds those to slots, then draws, dispatches or copies with
 * what is bound. A deferred context records the same calls, FinishCommandList closes them into a
 * list, and ExecuteCommandList plays it. Objects are reference counted through IUnknown.
 */
#pragma once

// Direct3D 11 as the graphics layer gives it over OpenGL 4.5 core. Shader code handed
// to the Create...Shader operations is GLSL 4.50 source of one stage. A stage's constant
// buffer slot s is the uniform block binding D3D11_CBUFFER_BINDING(stage, s); its texture
// and sampler slot s the unit D3D11_TEXTURE_BINDING(stage, s); its unordered-access slot s the
// image unit D3D11_UNORDERED_ACCESS_BINDING(s); input element i is location i.

#include <Outside/Direct3D/Dxgi.h>

// The major version sits in the top hex digit and the minor in the next (0xb100 is 11.1), so
// levels can be compared as plain numbers.
enum D3D_FEATURE_LEVEL : UINT {
    D3D_FEATURE_LEVEL_9_1 = 0x9100,
    D3D_FEATURE_LEVEL_9_2 = 0x9200,
    D3D_FEATURE_LEVEL_9_3 = 0x9300,
    D3D_FEATURE_LEVEL_10_0 = 0xa000,
    D3D_FEATURE_LEVEL_10_1 = 0xa100,
    D3D_FEATURE_LEVEL_11_0 = 0xb000,
    D3D_FEATURE_LEVEL_11_1 = 0xb100,
    D3D_FEATURE_LEVEL_12_0 = 0xc000,
    D3D_FEATURE_LEVEL_12_1 = 0xc100,
};

enum D3D_DRIVER_TYPE : UINT {
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
    D3D_DRIVER_TYPE_NULL = 3,
    D3D_DRIVER_TYPE_SOFTWARE = 4,
    D3D_DRIVER_TYPE_WARP = 5,
};

enum D3D11_PRIMITIVE_TOPOLOGY : UINT {
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
    // Patch lists of 1 to 32 control points are 33 to 64.
    D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST = 33,
    // The value is 32 plus the control points of a patch, so a count without a name here, such as
    // 16, is reached by casting 48.
    D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST = 35,
    D3D11_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST = 36,
    D3D11_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST = 64,
};

#define D3D11_SDK_VERSION 7
#define D3D11_CREATE_DEVICE_SINGLETHREADED 0x1
#define D3D11_CREATE_DEVICE_DEBUG 0x2
#define D3D11_CREATE_DEVICE_BGRA_SUPPORT 0x20
// As an AlignedByteOffset this puts an element right after the one before it in the same slot:
// after a 12-byte element at offset 0 it means 12.
#define D3D11_APPEND_ALIGNED_ELEMENT 0xffffffff
// The same 14 is the stage factor in D3D11_CBUFFER_BINDING, and the 16 of the next two is that of
// D3D11_TEXTURE_BINDING; change them together or the ranges of neighbouring stages overlap.
#define D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT 14
#define D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT 16
#define D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT 16

// Stages in the order of their bindings: 0 vertex, 1 hull, 2 domain, 3 geometry, 4 pixel, 5 compute.
#define D3D11_CBUFFER_BINDING(stage, slot) ((stage)*14 + (slot))
// Pixel stage slot 2 is texture unit 4*16 + 2 = 66, and constant buffer slot 2 is binding 4*14 + 2
// = 58. A slot must stay below its factor: vertex texture slot 16 would land on hull slot 0. Six
// stages use 96 units and 84 bindings, the minimum OpenGL 4.5 promises for each.
#define D3D11_TEXTURE_BINDING(stage, slot) ((stage)*16 + (slot))
// Unordered-access views belong to the compute stage: slot s is image unit s.
#define D3D11_PS_CS_UAV_REGISTER_COUNT 8
// No stage factor is needed as one stage alone uses these; slots 0 to 7 fit the eight image units
// OpenGL 4.5 guarantees.
#define D3D11_UNORDERED_ACCESS_BINDING(slot) (slot)

enum D3D11_USAGE : UINT {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

// Bits to be combined in BindFlags. A texture that is drawn into and later sampled needs 0x20 |
// 0x8 = 0x28. The result of the OR is an integer, which is why the description fields are UINT and
// not this enum.
enum D3D11_BIND_FLAG : UINT {
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_STREAM_OUTPUT = 0x10,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
    D3D11_BIND_UNORDERED_ACCESS = 0x80,
};

enum D3D11_CPU_ACCESS_FLAG : UINT {
    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000,
};

// Modes, not bits: 3 happens to equal READ | WRITE, but 5 is not a mix of 4 and 1. Compare for
// equality rather than testing with a mask.
enum D3D11_MAP : UINT {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};
#define D3D11_MAP_FLAG_DO_NOT_WAIT 0x100000

enum D3D11_FEATURE : UINT {
    D3D11_FEATURE_THREADING = 0,
    D3D11_FEATURE_DOUBLES = 1,
    D3D11_FEATURE_FORMAT_SUPPORT = 2,
    D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS = 4,
};
// One of the answer structs of CheckFeatureSupport; the feature asked for decides which struct
// `data` must point to, and `size` is the size of that struct.
typedef struct D3D11_FEATURE_DATA_THREADING {
    BOOL DriverConcurrentCreates;
    BOOL DriverCommandLists;
} D3D11_FEATURE_DATA_THREADING;
typedef struct D3D11_FEATURE_DATA_DOUBLES {
    BOOL DoublePrecisionFloatShaderOps;
} D3D11_FEATURE_DATA_DOUBLES;
typedef struct D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS {
    BOOL ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x;
} D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS;

enum D3D11_QUERY : UINT {
    D3D11_QUERY_EVENT = 0,
    D3D11_QUERY_OCCLUSION = 1,
    D3D11_QUERY_TIMESTAMP = 2,
    D3D11_QUERY_TIMESTAMP_DISJOINT = 3,
};
typedef struct D3D11_QUERY_DESC {
    D3D11_QUERY Query;
    UINT MiscFlags;
} D3D11_QUERY_DESC;
// Two timestamps taken inside the disjoint query are turned into time by dividing their difference
// by Frequency: 2,000,000 ticks at 1,000,000,000 per second are 2 ms. When Disjoint is TRUE the
// clock was not steady and the timestamps have to be dropped.
typedef struct D3D11_QUERY_DATA_TIMESTAMP_DISJOINT {
    uint64_t Frequency;
    BOOL Disjoint;
} D3D11_QUERY_DATA_TIMESTAMP_DISJOINT;
// With this flag GetData does not push waiting commands to the GPU, so a loop that polls with it
// needs a Flush first, or the result may never come.
#define D3D11_ASYNC_GETDATA_DONOTFLUSH 0x1

typedef struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
} D3D11_BUFFER_DESC;

typedef struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    // In Direct3D 0 asks for the full chain down to 1x1: 256x64 gives 9 levels, as the longer side
    // decides.
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
} D3D11_TEXTURE2D_DESC;

enum D3D11_RESOURCE_MISC_FLAG : UINT {
    D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1,
    // Opened from another layer's handle (OpenSharedResource).
    D3D11_RESOURCE_MISC_SHARED = 0x2,
    // The texture offers a GDI device context through IDXGISurface1 (format 87 only).
    D3D11_RESOURCE_MISC_GDI_COMPATIBLE = 0x200,
};
enum D3D11_SRV_DIMENSION : UINT {
    D3D11_SRV_DIMENSION_UNKNOWN = 0,
    D3D11_SRV_DIMENSION_TEXTURE2D = 4,
    D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
};
// The 2-D members of the view description (mips and array slices).
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    // The range is a start and a count: MostDetailedMip 2 with MipLevels 3 shows mips 2, 3 and 4,
    // and the shader sees mip 2 as its level 0. The slice pair works the same way. These are plain
    // members for every dimension, unlike the union in the unordered-access description.
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT FirstArraySlice;
    UINT ArraySize;
};
enum D3D11_UAV_DIMENSION : UINT {
    D3D11_UAV_DIMENSION_UNKNOWN = 0,
    D3D11_UAV_DIMENSION_TEXTURE2D = 4,
    D3D11_UAV_DIMENSION_TEXTURE2DARRAY = 5,
};
typedef struct D3D11_TEX2D_UAV {
    UINT MipSlice;
} D3D11_TEX2D_UAV;
typedef struct D3D11_TEX2D_ARRAY_UAV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
} D3D11_TEX2D_ARRAY_UAV;
// The 2-D members of the view description.
typedef struct D3D11_UNORDERED_ACCESS_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_UAV_DIMENSION ViewDimension;
    // ViewDimension tells which member counts. Both begin with MipSlice, so that field can be read
    // through either; the slice range exists in the array member alone.
    union {
        D3D11_TEX2D_UAV Texture2D;
        D3D11_TEX2D_ARRAY_UAV Texture2DArray;
    };
} D3D11_UNORDERED_ACCESS_VIEW_DESC;
// Describes one subresource. For a texture with several mips or slices the Create call takes an
// array of these, all mips of slice 0 first, then those of slice 1.
typedef struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    // Bytes from one row to the next, padding included: rows of 100 four-byte pixels stored 512
    // bytes apart have a pitch of 512, not 400.
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
} D3D11_SUBRESOURCE_DATA;

typedef struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    // May be larger than the bytes of a row, so step from row to row by this value and copy each
    // row by itself.
    UINT RowPitch;
    UINT DepthPitch;
} D3D11_MAPPED_SUBRESOURCE;

enum D3D11_INPUT_CLASSIFICATION : UINT {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
};
// The position in the array sets the shader location, so reordering elements changes which GLSL
// input each one feeds even when their semantics stay the same.
typedef struct D3D11_INPUT_ELEMENT_DESC {
    const char* SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    // Instances drawn before the element moves on: with 2, instances 0 and 1 share the first
    // entry. It is 0 for per-vertex data.
    UINT InstanceDataStepRate;
} D3D11_INPUT_ELEMENT_DESC;

// Direct3D measures y from the top and OpenGL from the bottom: in a target 600 high, TopLeftY 100
// with Height 200 covers 300 to 500 in OpenGL's count.
typedef struct D3D11_VIEWPORT {
    float TopLeftX;
    float TopLeftY;
    float Width;
    float Height;
    float MinDepth;
    float MaxDepth;
} D3D11_VIEWPORT;
typedef RECT D3D11_RECT;
// The right, bottom and back edges are exclusive: left 16 and right 48 span 32 texels. A box on a
// 2-D texture needs front 0 and back 1; with back 0 it would be empty.
typedef struct D3D11_BOX {
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
} D3D11_BOX;

// The linear bits are 0x1 for mip, 0x4 for magnification and 0x10 for minification, which together
// make 0x15; anisotropic adds 0x40 to them.
enum D3D11_FILTER : UINT {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_ANISOTROPIC = 0x55,
};
enum D3D11_TEXTURE_ADDRESS_MODE : UINT {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
    D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};
// These follow the order of OpenGL's comparison constants, so GL_NEVER plus the value minus 1 is
// the match: LESS_EQUAL gives GL_NEVER + 3, which is GL_LEQUAL. Zero names no function.
enum D3D11_COMPARISON_FUNC : UINT {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};
typedef struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    float MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    // Matters only where an address mode is BORDER.
    float BorderColor[4];
    float MinLOD;
    float MaxLOD;
} D3D11_SAMPLER_DESC;

enum D3D11_FILL_MODE : UINT { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 };
enum D3D11_CULL_MODE : UINT { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 };
typedef struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    // FALSE makes clockwise triangles the front faces, the opposite of OpenGL's initial state.
    // Together with CullMode it decides which triangles vanish.
    BOOL FrontCounterClockwise;
    INT DepthBias;
    float DepthBiasClamp;
    float SlopeScaledDepthBias;
    // Direct3D's default state has this TRUE, so a description that is merely zeroed differs from
    // the default, and its fill and cull modes of 0 name no mode either.
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
} D3D11_RASTERIZER_DESC;

// Values 12 and 13 are not used, so a lookup table indexed by these needs entries for the gap.
enum D3D11_BLEND : UINT {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
    D3D11_BLEND_BLEND_FACTOR = 14,
    D3D11_BLEND_INV_BLEND_FACTOR = 15,
};
enum D3D11_BLEND_OP : UINT {
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5,
};
// The result is source * SrcBlend, BlendOp, target * DestBlend, with alpha worked out separately
// by the last three factors. SRC_ALPHA and INV_SRC_ALPHA with ADD at a source alpha of 0.25 give
// 0.25 * source + 0.75 * target.
typedef struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    // One bit per channel: red 1, green 2, blue 4, alpha 8. 15 writes them all, and a zeroed
    // description writes no colour at all.
    uint8_t RenderTargetWriteMask;
} D3D11_RENDER_TARGET_BLEND_DESC;
typedef struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    // While FALSE, RenderTarget[0] holds for all eight targets and the other entries are ignored.
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
} D3D11_BLEND_DESC;

enum D3D11_DEPTH_WRITE_MASK : UINT { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 };
// The SAT forms stop at the ends of the range and the plain ones wrap: on an 8-bit stencil of 255,
// INCR_SAT leaves 255 and INCR gives 0.
enum D3D11_STENCIL_OP : UINT {
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
    D3D11_STENCIL_OP_INCR_SAT = 4,
    D3D11_STENCIL_OP_DECR_SAT = 5,
    D3D11_STENCIL_OP_INVERT = 6,
    D3D11_STENCIL_OP_INCR = 7,
    D3D11_STENCIL_OP_DECR = 8,
};
typedef struct D3D11_DEPTH_STENCILOP_DESC {
    D3D11_STENCIL_OP StencilFailOp;
    D3D11_STENCIL_OP StencilDepthFailOp;
    D3D11_STENCIL_OP StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
} D3D11_DEPTH_STENCILOP_DESC;
// The stencil members are zero in a description that leaves them out: a zero stencil
// operation is taken as KEEP and a zero function as ALWAYS.
typedef struct D3D11_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    uint8_t StencilReadMask;
    uint8_t StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
} D3D11_DEPTH_STENCIL_DESC;

// Opaque to users of this header, who cannot fill one in and so pass null to
// CreateRenderTargetView for the resource's default view.
typedef struct D3D11_RENDER_TARGET_VIEW_DESC D3D11_RENDER_TARGET_VIEW_DESC;

enum D3D11_DSV_DIMENSION : UINT {
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
    D3D11_DSV_DIMENSION_TEXTURE2DMS = 6,
};
// The 2-D members of the view description.
typedef struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    UINT Flags;
    UINT MipSlice;
} D3D11_DEPTH_STENCIL_VIEW_DESC;

// Bits for ClearDepthStencilView: 0x1 | 0x2 clears both parts, while one alone leaves the other
// part's contents as they were.
enum D3D11_CLEAR_FLAG : UINT {
    D3D11_CLEAR_DEPTH = 0x1,
    D3D11_CLEAR_STENCIL = 0x2,
};

enum D3D11_DEVICE_CONTEXT_TYPE : UINT {
    D3D11_DEVICE_CONTEXT_IMMEDIATE = 0,
    D3D11_DEVICE_CONTEXT_DEFERRED = 1,
};
// Named only so that the shader calls keep Direct3D's signatures. Both are incomplete types here,
// so callers pass null, with an instance count of 0.
struct ID3D11ClassLinkage;
struct ID3D11ClassInstance;

struct ID3D11Device;

// Opens an interface whose body follows in braces. Default visibility keeps its type information
// one shared symbol even when libraries are built with hidden symbols, which dynamic_cast across
// library borders relies on.
#define ZR_D3D11_INTERFACE(name, base) struct __attribute__((visibility("default"))) name : base

ZR_D3D11_INTERFACE(ID3D11DeviceChild, IUnknown) {
    // By COM's rule the pointer handed back carries a reference that the caller must release; the
    // same goes for GetResource, GetImmediateContext and RSGetState.
    virtual void GetDevice(ID3D11Device * *device) = 0;

protected:
    // Protected, as in the interfaces below, so that `delete` on an interface pointer does not
    // compile and Release stays the way to end an object's life.
    ~ID3D11DeviceChild() = default;
};

enum D3D11_RESOURCE_DIMENSION : UINT {
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
};

ZR_D3D11_INTERFACE(ID3D11Resource, ID3D11DeviceChild) {
    // Tells buffers from textures, so that code holding a plain resource knows which interface to
    // go on with.
    virtual void GetType(D3D11_RESOURCE_DIMENSION * dimension) = 0;

protected:
    ~ID3D11Resource() = default;
};

ZR_D3D11_INTERFACE(ID3D11Buffer, ID3D11Resource) {
    virtual void GetDesc(D3D11_BUFFER_DESC * desc) = 0;

protected:
    ~ID3D11Buffer() = default;
};

ZR_D3D11_INTERFACE(ID3D11Texture2D, ID3D11Resource) {
    virtual void GetDesc(D3D11_TEXTURE2D_DESC * desc) = 0;

protected:
    ~ID3D11Texture2D() = default;
};

ZR_D3D11_INTERFACE(ID3D11View, ID3D11DeviceChild) {
    virtual void GetResource(ID3D11Resource * *resource) = 0;

protected:
    ~ID3D11View() = default;
};

ZR_D3D11_INTERFACE(ID3D11RenderTargetView, ID3D11View) {
protected:
    ~ID3D11RenderTargetView() = default;
};
ZR_D3D11_INTERFACE(ID3D11DepthStencilView, ID3D11View) {
    virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC * desc) = 0;

protected:
    ~ID3D11DepthStencilView() = default;
};
ZR_D3D11_INTERFACE(ID3D11ShaderResourceView, ID3D11View) {
protected:
    ~ID3D11ShaderResourceView() = default;
};
ZR_D3D11_INTERFACE(ID3D11UnorderedAccessView, ID3D11View) {
    virtual void GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC * desc) = 0;

protected:
    ~ID3D11UnorderedAccessView() = default;
};

// For interfaces that add no method of their own. Each still becomes a distinct type, so handing a
// pixel shader to VSSetShader fails to compile. The semicolon comes from the place of use.
#define ZR_D3D11_CHILD(name)                                                                                           \
    ZR_D3D11_INTERFACE(name, ID3D11DeviceChild) {                                                                      \
    protected:                                                                                                         \
        ~name() = default;                                                                                             \
    }
ZR_D3D11_CHILD(ID3D11VertexShader);
ZR_D3D11_CHILD(ID3D11PixelShader);
ZR_D3D11_CHILD(ID3D11GeometryShader);
ZR_D3D11_CHILD(ID3D11ComputeShader);
ZR_D3D11_CHILD(ID3D11HullShader);
ZR_D3D11_CHILD(ID3D11DomainShader);
ZR_D3D11_CHILD(ID3D11InputLayout);
#undef ZR_D3D11_CHILD

ZR_D3D11_INTERFACE(ID3D11SamplerState, ID3D11DeviceChild) {
    virtual void GetDesc(D3D11_SAMPLER_DESC * desc) = 0;

protected:
    ~ID3D11SamplerState() = default;
};
ZR_D3D11_INTERFACE(ID3D11RasterizerState, ID3D11DeviceChild) {
    virtual void GetDesc(D3D11_RASTERIZER_DESC * desc) = 0;

protected:
    ~ID3D11RasterizerState() = default;
};
ZR_D3D11_INTERFACE(ID3D11BlendState, ID3D11DeviceChild) {
    virtual void GetDesc(D3D11_BLEND_DESC * desc) = 0;

protected:
    ~ID3D11BlendState() = default;
};
ZR_D3D11_INTERFACE(ID3D11DepthStencilState, ID3D11DeviceChild) {
    virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC * desc) = 0;

protected:
    ~ID3D11DepthStencilState() = default;
};

ZR_D3D11_INTERFACE(ID3D11Asynchronous, ID3D11DeviceChild) {
    // The number of bytes GetData writes for this object, and so the least its `data` buffer must
    // hold.
    virtual UINT GetDataSize() = 0;

protected:
    ~ID3D11Asynchronous() = default;
};
ZR_D3D11_INTERFACE(ID3D11Query, ID3D11Asynchronous) {
    virtual void GetDesc(D3D11_QUERY_DESC * desc) = 0;

protected:
    ~ID3D11Query() = default;
};

// Commands a deferred context recorded, for ExecuteCommandList.
ZR_D3D11_INTERFACE(ID3D11CommandList, ID3D11DeviceChild) {
    virtual UINT GetContextFlags() = 0;

protected:
    ~ID3D11CommandList() = default;
};

// Callers reach these methods by their position in the vtable, so after one is moved, inserted or
// removed, the implementation and all its callers must be rebuilt together.
ZR_D3D11_INTERFACE(ID3D11DeviceContext, ID3D11DeviceChild) {
    // Here and in the other slot setters entry i goes to slot start + i: start 2 and count 3 fill
    // slots 2 to 4. A null entry empties its slot, and slots outside the range keep what they had.
    virtual void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void PSSetShader(ID3D11PixelShader * shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void VSSetShader(ID3D11VertexShader * shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    // baseVertex is added to each index after it is read, so index 5 with base 100 fetches vertex
    // 105. It is signed and may be negative, while startIndex counts indices and not bytes.
    virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
    virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
    // The pointer in `mapped` is good until the matching Unmap, which must come before a draw or
    // copy uses the resource. With D3D11_MAP_FLAG_DO_NOT_WAIT a busy resource gives an error
    // instead of a wait, so check the result before touching pData.
    virtual HRESULT Map(ID3D11Resource * resource, UINT subresource, D3D11_MAP type, UINT flags,
                        D3D11_MAPPED_SUBRESOURCE * mapped) = 0;
    virtual void Unmap(ID3D11Resource * resource, UINT subresource) = 0;
    virtual void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void IASetInputLayout(ID3D11InputLayout * layout) = 0;
    // The three arrays run in parallel, one buffer, stride and offset per slot, with strides and
    // offsets in bytes.
    virtual void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                    const UINT* offsets) = 0;
    virtual void IASetIndexBuffer(ID3D11Buffer * buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                               UINT startInstance) = 0;
    virtual void GSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void GSSetShader(ID3D11GeometryShader * shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    virtual void VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    // Needed for queries that span commands, such as occlusion and disjoint ones. Event and
    // timestamp queries mark a single point and take End alone.
    virtual void Begin(ID3D11Asynchronous * async) = 0;
    virtual void End(ID3D11Asynchronous * async) = 0;
    // Gives S_FALSE while the result is not ready. That passes SUCCEEDED, so compare with S_OK
    // before reading `data`.
    virtual HRESULT GetData(ID3D11Asynchronous * async, void* data, UINT size, UINT flags) = 0;
    // The void pointer drops type checks and base-class adjustment: convert an implementation
    // object to ID3D11DepthStencilView* before passing it, or the address may be wrong.
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, void* depthStencilView) = 0;
    // Each bit of sampleMask lets one sample through; 0xffffffff keeps them all and 0 discards
    // everything drawn.
    virtual void OMSetBlendState(ID3D11BlendState * state, const float blendFactor[4], UINT sampleMask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState * state, UINT stencilRef) = 0;
    virtual void RSSetState(ID3D11RasterizerState * state) = 0;
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    virtual void RSSetScissorRects(UINT count, const D3D11_RECT* rects) = 0;
    // The destination comes first. Both must match in type and size, since nothing is scaled or
    // converted.
    virtual void CopyResource(ID3D11Resource * destination, ID3D11Resource * source) = 0;
    virtual void UpdateSubresource(ID3D11Resource * destination, UINT subresource, const D3D11_BOX* box,
                                   const void* data, UINT rowPitch, UINT depthPitch) = 0;
    virtual void ClearRenderTargetView(ID3D11RenderTargetView * view, const float color[4]) = 0;
    virtual void CSSetShader(ID3D11ComputeShader * shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    // Counts work groups, not pixels. With a local size of 8 an image 1921 wide needs (1921 + 7) /
    // 8 = 241 groups; dividing without rounding up would miss the last column.
    virtual void Dispatch(UINT x, UINT y, UINT z) = 0;
    virtual void ClearState() = 0;
    virtual void Flush() = 0;
    // Fills the lower mips from the view's first one; the texture must have been made with
    // D3D11_RESOURCE_MISC_GENERATE_MIPS.
    virtual void GenerateMips(ID3D11ShaderResourceView * view) = 0;
    // The stages the operations above leave out.
    virtual void HSSetShader(ID3D11HullShader * shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void DSSetShader(ID3D11DomainShader * shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void HSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void DSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void HSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void DSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void CSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void GSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void HSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void DSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void CSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex, INT baseVertex,
                                      UINT startInstance) = 0;
    // The depth-stencil view of OMSetRenderTargets is an ID3D11DepthStencilView (or null).
    virtual void ClearDepthStencilView(ID3D11DepthStencilView * view, UINT flags, float depth, uint8_t stencil) = 0;
    // A subresource number is mip + slice * mip levels: mip 1 of slice 2 in a texture of 5 levels
    // is 11. x, y and z place the box's near corner in the destination; a null box copies the
    // whole source subresource.
    virtual void CopySubresourceRegion(ID3D11Resource * destination, UINT destinationSubresource, UINT x, UINT y,
                                       UINT z, ID3D11Resource * source, UINT sourceSubresource,
                                       const D3D11_BOX* sourceBox) = 0;
    // Averages a multisampled source into a single-sample destination, which is needed before it
    // can be read as an ordinary texture.
    virtual void ResolveSubresource(ID3D11Resource * destination, UINT destinationSubresource, ID3D11Resource * source,
                                    UINT sourceSubresource, DXGI_FORMAT format) = 0;
    virtual void RSGetState(ID3D11RasterizerState * *state) = 0;
    virtual D3D11_DEVICE_CONTEXT_TYPE GetType() = 0;
    virtual UINT GetContextFlags() = 0;
    // With restoreState FALSE the context comes out with its state cleared, so everything must be
    // bound again before the next draw.
    virtual void ExecuteCommandList(ID3D11CommandList * list, BOOL restoreState) = 0;
    // Ends the recording of a deferred context and hands the commands over; an immediate context
    // has none to give and fails the call.
    virtual HRESULT FinishCommandList(BOOL restoreState, ID3D11CommandList * *list) = 0;
    // The initial counts (of append and consume buffers) are ignored: views are of textures.
    virtual void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                           const UINT* initialCounts) = 0;

protected:
    ~ID3D11DeviceContext() = default;
};

// The Create operations report failure through the HRESULT and hand the new object out through the
// last parameter, with one reference for the caller to release.
ZR_D3D11_INTERFACE(ID3D11Device, IUnknown) {
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                 ID3D11Buffer** buffer) = 0;
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                    ID3D11Texture2D** texture) = 0;
    virtual HRESULT CreateShaderResourceView(ID3D11Resource * resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource * resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view) = 0;
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                                      SIZE_T length, ID3D11InputLayout** layout) = 0;
    // Despite its name `bytecode` points to GLSL text, with `length` in bytes.
    virtual HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                       ID3D11VertexShader** shader) = 0;
    virtual HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                         ID3D11GeometryShader** shader) = 0;
    virtual HRESULT CreateHullShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                     ID3D11HullShader** shader) = 0;
    virtual HRESULT CreateDomainShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                       ID3D11DomainShader** shader) = 0;
    virtual HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                      ID3D11PixelShader** shader) = 0;
    virtual HRESULT CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                        ID3D11ComputeShader** shader) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
    virtual HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) = 0;
    virtual HRESULT CreateDeferredContext(UINT flags, ID3D11DeviceContext * *context) = 0;
    // A count of 0 levels means the format cannot be used with that many samples; otherwise valid
    // Quality values run from 0 to levels - 1.
    virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT * levels) = 0;
    virtual HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
    virtual UINT GetCreationFlags() = 0;
    // S_OK while the device works. After a removal it gives the cause, and the device with all it
    // made has to be created anew.
    virtual HRESULT GetDeviceRemovedReason() = 0;
    virtual void GetImmediateContext(ID3D11DeviceContext * *context) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D11Resource * resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** view) = 0;
    // Of a texture made with D3D11_BIND_UNORDERED_ACCESS, one sample, in a format of the
    // texture's own layout; without a description, mip 0 of all its slices.
    virtual HRESULT CreateUnorderedAccessView(ID3D11Resource * resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                              ID3D11UnorderedAccessView** view) = 0;
    // A texture that another graphics layer of the process shares through a handle (a
    // Direct3D 9Ex render target): a 2-D texture of one level and one sample.
    virtual HRESULT OpenSharedResource(HANDLE handle, REFIID riid, void** resource) = 0;

protected:
    ~ID3D11Device() = default;
};

// These are the ids Direct3D publishes. QueryInterface finds an interface by comparing all 16
// bytes, so a single changed digit makes the request fail.
ZR_DEFINE_IID(ID3D11DeviceChild, 0x1841e5c8, 0x16b0, 0x489b, 0xbc, 0xc8, 0x44, 0xcf, 0xb0, 0xd5, 0xde, 0xae);
ZR_DEFINE_IID(ID3D11Resource, 0xdc8e63f3, 0xd12b, 0x4952, 0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d);
ZR_DEFINE_IID(ID3D11Buffer, 0x48570b85, 0xd1ee, 0x4fcd, 0xa2, 0x50, 0xeb, 0x35, 0x07, 0x22, 0xb0, 0x37);
ZR_DEFINE_IID(ID3D11Texture2D, 0x6f15aaf2, 0xd208, 0x4e89, 0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c);
ZR_DEFINE_IID(ID3D11Device, 0xdb6f6ddb, 0xac77, 0x4e88, 0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40);
ZR_DEFINE_IID(ID3D11DepthStencilView, 0x9fdac92a, 0x1876, 0x48c3, 0xaf, 0xad, 0x25, 0xb9, 0x4f, 0x84, 0xa9, 0xb6);
ZR_DEFINE_IID(ID3D11CommandList, 0xa24bc4d1, 0x769e, 0x43f7, 0x80, 0x13, 0x98, 0xff, 0x56, 0x6c, 0x18, 0xe2);
ZR_DEFINE_IID(ID3D11DeviceContext, 0xc0bfa96c, 0xe089, 0x44fb, 0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda);

// For tests: from now on the device gives `reason` (a DXGI_ERROR_DEVICE_* code) as its
// removal reason, as a device the driver lost does; FALSE for a device of another kind.
ZR_D3D_EXPORT BOOL ZRDirect3D_RemoveDevice(ID3D11Device* device, HRESULT reason);
// For tests: while set, CopyResource on the context throws (a std::runtime_error), as a
// failing graphics stack does; FALSE for a context of another kind.
ZR_D3D_EXPORT BOOL ZRDirect3D_FailCopies(ID3D11DeviceContext* context, BOOL fail);

// In Direct3D featureLevels is a list in order of preference, and chosenLevel receives the first
// one the device can give. A caller that passes an adapter must use D3D_DRIVER_TYPE_UNKNOWN, and
// sdkVersion is D3D11_SDK_VERSION.
ZR_D3D_EXPORT HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                                        const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount, UINT sdkVersion,
                                        ID3D11Device** device, D3D_FEATURE_LEVEL* chosenLevel,
                                        ID3D11DeviceContext** immediateContext);
