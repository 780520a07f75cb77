/*
 * Wraps Direct3D 9 vertex and index buffers that grow on demand. The constructors create a first
 * buffer and report failure in a message box; Upload replaces a buffer that is too small and
 * copies the caller's data in through a lock. Capacities and counts are in elements and become
 * bytes at the device calls. A failed creation leaves the buffer pointer null, which Upload checks
 * before it locks.
 */
#include <ZR/Renderers/GraphicsEngine/DynamicBuffers.h>

#include <Outside/User/User.h>
// The controls need the window types first.
#include <Outside/User/Controls.h>

#include <cstring>
#include <limits>

namespace ZR::Renderers::GraphicsEngine {

namespace {

// Buffer sizes are 32-bit byte counts.
bool FitsBytes(std::uint64_t count, std::uint64_t size) {
    // The product is formed in 64 bits, so 32-bit counts cannot wrap: 1073741823 indices of 4
    // bytes fit, one more makes 2^32 and is refused.
    return count * size <= std::numeric_limits<std::uint32_t>::max();
}

} // namespace

template <class Vertex>
DynamicVertexBuffer<Vertex>::DynamicVertexBuffer(IDirect3DDevice9* device, std::uint32_t capacity) : m_device(device) {
    // A buffer of zero bytes cannot be created, so an empty request gets room for two elements.
    m_capacity = capacity == 0 ? 2 : capacity;
    m_count = 0;
    m_valid = true;
    if (FAILED(Create(m_capacity)))
        MessageBoxW(nullptr, u"CreateVertexBuffer error!", nullptr, MB_OK);
}

template <class Vertex>
DynamicVertexBuffer<Vertex>::~DynamicVertexBuffer() {
    if (m_buffer != nullptr)
        m_buffer->Release();
}

template <class Vertex>
HRESULT DynamicVertexBuffer<Vertex>::Create(std::uint32_t capacity) {
    if (m_device == nullptr || !FitsBytes(capacity, sizeof(Vertex)))
        return E_INVALIDARG;
    // Direct3D 9 requires resources in the default pool to be released before the device is reset.
    return m_device->CreateVertexBuffer(capacity * static_cast<UINT>(sizeof(Vertex)), Usage, Vertex::Format,
                                        D3DPOOL_DEFAULT, &m_buffer, nullptr);
}

template <class Vertex>
void DynamicVertexBuffer<Vertex>::Upload(const Vertex* vertices, std::uint32_t first, std::uint32_t count) {
    // While m_valid is off no vertices reach the device, but an empty upload still clears the
    // count.
    if (!m_valid) {
        if (count == 0)
            m_count = 0;
        return;
    }
    if (count == 0) {
        m_count = 0;
        return;
    }
    if (m_capacity < count) {
        // The old buffer goes first because Create overwrites the pointer, which would leak it.
        // Its content is not carried over.
        if (m_buffer != nullptr) {
            m_buffer->Release();
            m_buffer = nullptr;
        }
        m_capacity = count;
        m_count = 0;
        if (FAILED(Create(count)))
            m_buffer = nullptr; // silent when growing
    }
    m_count = m_capacity < count ? m_capacity : count;
    // The locked range must lie inside the buffer.
    if (m_buffer == nullptr || vertices == nullptr || static_cast<std::uint64_t>(first) + m_count > m_capacity)
        return;
    void* data = nullptr;
    const UINT size = m_count * static_cast<UINT>(sizeof(Vertex));
    // Discarding gives up the content of the whole buffer, not just the locked range, so vertices
    // from earlier uploads do not survive. Direct3D allows the flag only for buffers with dynamic
    // usage.
    if (FAILED(m_buffer->Lock(first * static_cast<UINT>(sizeof(Vertex)), size, &data, D3DLOCK_DISCARD)) ||
        data == nullptr)
        return;
    std::memcpy(data, vertices, size);
    m_buffer->Unlock();
}

// The member bodies are visible only here, so each further vertex type needs its own line or it
// fails to link.
template class DynamicVertexBuffer<TexturedVertex>;
template class DynamicVertexBuffer<ScreenVertex>;
template class DynamicVertexBuffer<ColouredVertex>;

DynamicIndexBuffer::DynamicIndexBuffer(IDirect3DDevice9* device, std::uint32_t capacity) : m_device(device) {
    m_capacity = capacity == 0 ? 2 : capacity;
    m_count = 0;
    if (FAILED(Create(m_capacity)))
        MessageBoxW(nullptr, u"CreateIndexBuffer error!", nullptr, MB_OK);
}

DynamicIndexBuffer::~DynamicIndexBuffer() {
    if (m_buffer != nullptr)
        m_buffer->Release();
}

HRESULT DynamicIndexBuffer::Create(std::uint32_t capacity) {
    if (m_device == nullptr || !FitsBytes(capacity, 4))
        return E_INVALIDARG;
    return m_device->CreateIndexBuffer(capacity * 4, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &m_buffer,
                                       nullptr);
}

void DynamicIndexBuffer::Upload(const std::uint32_t* indices, std::uint32_t count) {
    if (count == 0) {
        m_count = 0;
        return;
    }
    // Stores the pointer and not a copy; the memory remains the caller's. An empty upload leaves
    // the previous pointer in place.
    m_source = indices;
    if (m_capacity < count) {
        if (m_buffer != nullptr) {
            m_buffer->Release();
            m_buffer = nullptr;
        }
        if (FAILED(Create(count)))
            m_buffer = nullptr;
        m_capacity = count;
    }
    m_count = count;
    void* data = nullptr;
    // Offset and size 0 lock the entire buffer. No discard flag is passed, since the buffer is
    // created without dynamic usage.
    if (m_buffer == nullptr || indices == nullptr || FAILED(m_buffer->Lock(0, 0, &data, 0)) || data == nullptr)
        return;
    std::memcpy(data, indices, static_cast<std::size_t>(count) * 4);
    m_buffer->Unlock();
}

} // namespace ZR::Renderers::GraphicsEngine
