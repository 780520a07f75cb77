/*
 * Presents Direct3D 11 interfaces on top of OpenGL: a device, plus the views, shaders, states and
 * queries that belong to it. Each child wrapper derives from Named, which pairs a GL name with the
 * function that deletes it, and through that from Child, which ties the child's callers to the
 * device's reference count. Views also pin the texture they look at from construction to
 * destruction. The device's GlContext is shared state: wrapper destructors take a Guard on it
 * before they call GL, so the device has to outlive its children's teardown.
 */
#pragma once

// The device, the children it makes and the views and states they are bound with.

#include "Formats.h"
#include "Objects.h"

#include <string>
#include <vector>

namespace ZrD3D {

// Named here just for a pointer member, so the class can stay incomplete in this header.
class Context;

class Device final : public Counted<ID3D11Device> {
public:
    // The context learns from the debug bit of the flags whether to run in debug mode; the flags
    // and level are also stored unchanged, and the two getters below return them as given.
    Device(const Renderer& renderer, UINT flags, D3D_FEATURE_LEVEL level)
        : Gl(renderer, (flags & D3D11_CREATE_DEVICE_DEBUG) != 0), m_flags(flags), m_level(level) {}
    ~Device() override;
    HRESULT Initialize();

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                         ID3D11Buffer** buffer) override;
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                            ID3D11Texture2D** texture) override;
    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view) override;
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** view) override;
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode, SIZE_T length,
                              ID3D11InputLayout** layout) override;
    HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11VertexShader** shader) override;
    HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                 ID3D11GeometryShader** shader) override;
    HRESULT CreateHullShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                             ID3D11HullShader** shader) override;
    HRESULT CreateDomainShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11DomainShader** shader) override;
    HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                              ID3D11PixelShader** shader) override;
    HRESULT CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                ID3D11ComputeShader** shader) override;
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override;
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) override;
    HRESULT CreateDeferredContext(UINT flags, ID3D11DeviceContext** context) override;
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) override;
    HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size) override;
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return m_level; }
    UINT GetCreationFlags() override { return m_flags; }
    HRESULT GetDeviceRemovedReason() override;
    void GetImmediateContext(ID3D11DeviceContext** context) override;
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** view) override;
    HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                      ID3D11UnorderedAccessView** view) override;
    HRESULT OpenSharedResource(HANDLE handle, REFIID riid, void** resource) override;

    // Public because the wrappers reach it through Owner().Gl to guard their GL calls, even while
    // they are being destroyed.
    GlContext Gl;
    // Draws pixels into multisampled textures (WritePixels); made on first use.
    GLuint WriteProgram = 0;
    GLuint WriteVertexArray = 0;
    // A removal reason set for tests (ZRDirect3D_RemoveDevice).
    std::atomic<HRESULT> Removed{S_OK};

private:
    bool Answers(REFIID riid) const override { return AnyOf(riid, {ZR_UUIDOF(ID3D11Device), ZR_UUIDOF(IUnknown)}); }
    template <class Object, class Interface>
    HRESULT MakeShader(GLenum stage, const void* bytecode, SIZE_T length, Interface** shader);

    UINT m_flags;
    D3D_FEATURE_LEVEL m_level;
    Context* m_immediate = nullptr;
};

// Child's members are defined here, after Device, because they call AddRef and Release on it and
// so need the complete class. With counts true the constructor takes the device reference that the
// last caller's Release gives back. With counts false none of the constructor, AddRef and Release
// touches the device's count, so such a child does not keep its device alive.
template <class Interface>
Child<Interface>::Child(Device& device, bool counts) : m_device(device), m_counts(counts) {
    if (m_counts)
        m_device.AddRef();
}
template <class Interface>
ULONG Child<Interface>::AddRef() {
    // Callers are counted apart from the object's total. An object can outlive its last caller,
    // and when a new caller then arrives, going from 0 to 1, the device reference that was given
    // up has to be taken again.
    if (m_callers++ == 0 && m_counts)
        m_device.AddRef();
    return this->Increment();
}
template <class Interface>
ULONG Child<Interface>::Release() {
    // Suppose one caller is left but the total is 2. The caller count falls to 0 and the total to
    // 1, so the object stays, the device loses this child's reference, and 1 is returned although
    // no caller remains.
    const bool lastCaller = --m_callers == 0;
    // The device and the flag are copied to locals before the count drops, because the object's
    // members are gone after the delete below and the final step still needs both.
    Device& device = m_device;
    const bool counts = m_counts;
    const ULONG left = this->Decrement();
    if (left == 0)
        delete this;
    // The device goes after its object, whose end still needs the device's context.
    if (lastCaller && counts)
        device.Release();
    return left;
}
template <class Interface>
void Child<Interface>::GetDevice(ID3D11Device** device) {
    if (device == nullptr)
        return;
    // The caller receives a reference of its own and has to release it.
    m_device.AddRef();
    *device = &m_device;
}

// A GL object deleted with its wrapper.
template <class Interface, void (*Delete)(GLuint)>
class Named : public Child<Interface> {
public:
    Named(Device& device, GLuint name) : Child<Interface>(device), Name(name) {}
    ~Named() override {
        // A GL name has meaning only within its context, so the delete runs under the owning
        // device's guard. This body runs after the derived class's destructor, so a view has
        // already unpinned its texture by the time its own GL object goes.
        GlContext::Guard guard(this->Owner().Gl);
        Delete(Name);
    }
    GLuint Name;

private:
    bool Answers(REFIID riid) const override {
        return this->AnyOf(riid, {ZR_UUIDOF(ID3D11DeviceChild), ZR_UUIDOF(IUnknown)});
    }
};

// Calls that judge their own GL calls by glGetError first take what earlier calls left:
// GL keeps an error until it is asked for, and a stale one would fail the next creation.
inline void ClearGlErrors() {
    // Stops at the first GL_NO_ERROR. The limit of 16 keeps the loop from hanging if glGetError
    // never reports a clean state, as can happen without a usable context.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// These adapters give every kind of object the one signature Named takes as a template argument;
// the plural GL calls want a count and an array instead. GL ignores the name 0 in each of them.
inline void DeleteProgram(GLuint name) { glDeleteProgram(name); }
inline void DeleteSampler(GLuint name) { glDeleteSamplers(1, &name); }
inline void DeleteFramebuffer(GLuint name) { glDeleteFramebuffers(1, &name); }
// For wrappers that own no GL object or only borrow another's name.
inline void DeleteNothing(GLuint) {}
inline void DeleteTexture(GLuint name) { glDeleteTextures(1, &name); }

// HLSL samples texture register t through sampler register s; the compiled code names each
// such pair on a line "// sampler tT sS", and a draw binds sampler s at texture t's unit.
struct SamplerPair {
    // The line "// sampler t2 s0" stands for Texture 2 and Sampler 0. The same sampler may appear
    // in several pairs, since HLSL can use one sampler with many textures.
    UINT Texture;
    UINT Sampler;
};
std::vector<SamplerPair> SamplerPairsOf(const std::string& code);

// A constant buffer the code lays out otherwise than HLSL packs it, from its line
// "// cbuffer bS SIZE H:G:N ...": N bytes at H in the bound buffer go to G in the code's.
struct ConstantLayout {
    UINT Slot = 0;
    UINT Size = 0;
    // One run of bytes to copy. A piece written 12:16:4 has Hlsl 12, Glsl 16 and Bytes 4: bytes 12
    // to 15 of the bound buffer land at 16 to 19 in the layout the code expects.
    struct Piece {
        UINT Hlsl;
        UINT Glsl;
        UINT Bytes;
    };
    std::vector<Piece> Pieces;
};
std::vector<ConstantLayout> ConstantLayoutsOf(const std::string& code);

template <class Interface>
class Shader final : public Named<Interface, DeleteProgram> {
public:
    // Takes over the program, which is deleted with the wrapper. The code text is parsed once here
    // and not kept; both resulting lists are const, so draws can read them without parsing again.
    Shader(Device& device, GLuint name, const std::string& code)
        : Named<Interface, DeleteProgram>(device, name), Pairs(SamplerPairsOf(code)),
          Constants(ConstantLayoutsOf(code)) {}
    const std::vector<SamplerPair> Pairs;
    const std::vector<ConstantLayout> Constants;
};

// A view pins its texture: the view's own callers keep the device.
class RenderTargetView final : public Named<ID3D11RenderTargetView, DeleteFramebuffer> {
public:
    RenderTargetView(Device& device, GLuint framebuffer, Texture2D& texture)
        : Named(device, framebuffer), Texture(texture) {
        Texture.Pin();
    }
    ~RenderTargetView() override { Texture.Unpin(); }
    void GetResource(ID3D11Resource** resource) override {
        // The reference is added for the caller, separately from the view's pin, so the texture
        // stays valid for the caller after the view is gone.
        Texture.AddRef();
        *resource = &Texture;
    }
    Texture2D& Texture;
};

// A depth-stencil view: a framebuffer with the texture as its depth and stencil attachment.
class DepthStencilView final : public Named<ID3D11DepthStencilView, DeleteFramebuffer> {
public:
    // The description arrives by reference and is returned by GetDesc as stored, so a creation
    // call given a null description has to work out a full one first.
    DepthStencilView(Device& device, GLuint framebuffer, Texture2D& texture, const D3D11_DEPTH_STENCIL_VIEW_DESC& desc)
        : Named(device, framebuffer), Texture(texture), Desc(desc) {
        Texture.Pin();
    }
    ~DepthStencilView() override { Texture.Unpin(); }
    void GetResource(ID3D11Resource** resource) override {
        Texture.AddRef();
        *resource = &Texture;
    }
    void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) override { *desc = Desc; }
    Texture2D& Texture;
    D3D11_DEPTH_STENCIL_VIEW_DESC Desc;
};

class ShaderResourceView final : public Named<ID3D11ShaderResourceView, DeleteNothing> {
public:
    // Borrows the texture's own GL name, hence DeleteNothing: deleting it here would destroy the
    // texture under its other users. The pin keeps the borrowed name valid.
    ShaderResourceView(Device& device, Texture2D& texture) : Named(device, texture.Name), Texture(texture) {
        Texture.Pin();
    }
    ~ShaderResourceView() override { Texture.Unpin(); }
    void GetResource(ID3D11Resource** resource) override {
        Texture.AddRef();
        *resource = &Texture;
    }
    Texture2D& Texture;
};

// An unordered-access view: a texture view of one mip level (and a range of slices), bound
// as an image of the compute stage.
class UnorderedAccessView final : public Named<ID3D11UnorderedAccessView, DeleteTexture> {
public:
    // The view is a GL texture name of its own, so it is deleted with this object, and the
    // underlying texture keeps its storage. Layered is true for a TEXTURE2DARRAY description and
    // false for any other dimension, such as plain TEXTURE2D.
    UnorderedAccessView(Device& device, GLuint view, Texture2D& texture, const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc,
                        GLenum internal)
        : Named(device, view), Texture(texture), Desc(desc), Internal(internal),
          Layered(desc.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE2DARRAY) {
        Texture.Pin();
    }
    ~UnorderedAccessView() override { Texture.Unpin(); }
    void GetResource(ID3D11Resource** resource) override {
        Texture.AddRef();
        *resource = &Texture;
    }
    void GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* desc) override { *desc = Desc; }
    Texture2D& Texture;
    D3D11_UNORDERED_ACCESS_VIEW_DESC Desc;
    GLenum Internal;
    bool Layered;
};

class SamplerState final : public Named<ID3D11SamplerState, DeleteSampler> {
public:
    SamplerState(Device& device, GLuint name, const D3D11_SAMPLER_DESC& desc) : Named(device, name), Desc(desc) {}
    void GetDesc(D3D11_SAMPLER_DESC* desc) override { *desc = Desc; }
    D3D11_SAMPLER_DESC Desc;
};

class InputLayout final : public Named<ID3D11InputLayout, DeleteNothing> {
public:
    // The attribute list is taken by value and moved in. There is no GL object behind a layout, so
    // the name is 0.
    InputLayout(Device& device, std::vector<Attribute> attributes)
        : Named(device, 0), Attributes(std::move(attributes)) {}
    std::vector<Attribute> Attributes;
};

// Blend, rasterizer and depth-stencil states are just their stored descriptions: nothing is
// created in GL, the name is 0 and there is nothing to delete.
template <class Interface, class Desc>
class State final : public Named<Interface, DeleteNothing> {
public:
    State(Device& device, const Desc& desc) : Named<Interface, DeleteNothing>(device, 0), Value(desc) {}
    void GetDesc(Desc* desc) override { *desc = Value; }
    Desc Value;
};
using BlendState = State<ID3D11BlendState, D3D11_BLEND_DESC>;
using RasterizerState = State<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using DepthStencilState = State<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;

class Query final : public Named<ID3D11Query, DeleteNothing> {
public:
    // Only a timestamp query makes a GL query object; for other kinds Timer stays 0. No guard is
    // taken here, so the device's context must already be current when a query is constructed.
    Query(Device& device, const D3D11_QUERY_DESC& desc) : Named(device, 0), Desc(desc) {
        if (desc.Query == D3D11_QUERY_TIMESTAMP)
            glCreateQueries(GL_TIMESTAMP, 1, &Timer);
    }
    ~Query() override {
        GlContext::Guard guard(Owner().Gl);
        if (Fence != nullptr)
            glDeleteSync(Fence);
        // For queries without a timer this passes the name 0, which GL silently ignores.
        glDeleteQueries(1, &Timer);
    }
    // The size in bytes of the result for this kind of query: 4 for an event's BOOL, 8 for a
    // timestamp, the whole structure for a disjoint query, and 0 for kinds not handled here.
    UINT GetDataSize() override {
        switch (Desc.Query) {
        case D3D11_QUERY_EVENT: return sizeof(BOOL);
        case D3D11_QUERY_TIMESTAMP: return sizeof(uint64_t);
        case D3D11_QUERY_TIMESTAMP_DISJOINT: return sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT);
        default: return 0;
        }
    }
    void GetDesc(D3D11_QUERY_DESC* desc) override { *desc = Desc; }
    D3D11_QUERY_DESC Desc;
    GLuint Timer = 0;
    GLsync Fence = nullptr;
};

Texture2D* AsTexture(ID3D11Resource* resource);
Buffer* AsBuffer(ID3D11Resource* resource);

} // namespace ZrD3D
