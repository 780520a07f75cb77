#pragma once

#include <Outside/Direct3D9/D3D9.h>

#include <cstdint>

namespace ZR::Renderers::GraphicsEngine {

// The vertex layouts of the engine's dynamic buffers.
struct TexturedVertex {
    static constexpr DWORD Format = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x142
    float x, y, z;
    std::uint32_t colour;
    float u, v;
};
struct ScreenVertex {
    static constexpr DWORD Format = D3DFVF_XYZRHW | D3DFVF_DIFFUSE; // 0x44
    float x, y, z, rhw;
    std::uint32_t colour;
};
struct ColouredVertex {
    static constexpr DWORD Format = D3DFVF_XYZ | D3DFVF_DIFFUSE; // 0x42
    float x, y, z;
    std::uint32_t colour;
};
static_assert(sizeof(TexturedVertex) == 24 && sizeof(ScreenVertex) == 20 && sizeof(ColouredVertex) == 16);

// A small vertex buffer in video memory, refilled with the discard flag and grown (never
// shrunk) when a larger upload arrives. Used on the thread that holds the device's lock.
template <class Vertex>
class DynamicVertexBuffer {
public:
    static constexpr DWORD Usage = D3DUSAGE_DYNAMIC | D3DUSAGE_POINTS | D3DUSAGE_WRITEONLY; // 0x248

    // A capacity of 0 gives 2. A failed creation shows "CreateVertexBuffer error!" and
    // leaves the buffer null.
    DynamicVertexBuffer(IDirect3DDevice9* device, std::uint32_t capacity);
    ~DynamicVertexBuffer();
    DynamicVertexBuffer(const DynamicVertexBuffer&) = delete;
    DynamicVertexBuffer& operator=(const DynamicVertexBuffer&) = delete;

    // A fixed group of 6 vertices (two triangles).
    void Upload(const Vertex* vertices) { Upload(vertices, 0, 6); }
    // count vertices into the buffer, starting at vertex first.
    void Upload(const Vertex* vertices, std::uint32_t first, std::uint32_t count);

    IDirect3DVertexBuffer9* GetBuffer() const noexcept { return m_buffer; }
    std::uint32_t GetCapacity() const noexcept { return m_capacity; }
    std::uint32_t GetCount() const noexcept { return m_count; }
    bool IsValid() const noexcept { return m_valid; }

private:
    HRESULT Create(std::uint32_t capacity);

    IDirect3DDevice9* m_device; // borrowed
    IDirect3DVertexBuffer9* m_buffer = nullptr;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_count = 0;
    bool m_valid = false;
};

// A small buffer of 32-bit indices, grown when a larger upload arrives.
class DynamicIndexBuffer {
public:
    DynamicIndexBuffer(IDirect3DDevice9* device, std::uint32_t capacity);
    ~DynamicIndexBuffer();
    DynamicIndexBuffer(const DynamicIndexBuffer&) = delete;
    DynamicIndexBuffer& operator=(const DynamicIndexBuffer&) = delete;

    void Upload(const std::uint32_t* indices, std::uint32_t count);

    IDirect3DIndexBuffer9* GetBuffer() const noexcept { return m_buffer; }
    std::uint32_t GetCapacity() const noexcept { return m_capacity; }
    std::uint32_t GetCount() const noexcept { return m_count; }

private:
    HRESULT Create(std::uint32_t capacity);

    IDirect3DDevice9* m_device; // borrowed
    IDirect3DIndexBuffer9* m_buffer = nullptr;
    const std::uint32_t* m_source = nullptr;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_count = 0;
};

extern template class DynamicVertexBuffer<TexturedVertex>;
extern template class DynamicVertexBuffer<ScreenVertex>;
extern template class DynamicVertexBuffer<ColouredVertex>;

} // namespace ZR::Renderers::GraphicsEngine
